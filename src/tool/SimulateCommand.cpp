#include "SimulationScript.h"
#include "ToolCommand.h"
#include "actions/DesktopServices.h"
#include "environment/AppEnvironment.h"
#include "model/JsonCoding.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "sim/SimulatedInputSystem.h"
#include "storage/RuleStore.h"
#include "support/DrainedMainQueue.h"
#include "support/Files.h"
#include "support/TerminationSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

namespace brindlewave::tool {
namespace {

using nlohmann::ordered_json;

constexpr auto actionsTimeout = std::chrono::seconds(10);

// Standard output is written from the main thread, the input system's dispatcher, the input's
// thread (captures) and action tasks: one line at a time, each flushed so that a reader sees it at
// once.
class OutputLines {
public:
    void print(const ordered_json& line) {
        std::string text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        text += '\n';
        std::lock_guard lock(mutex_);
        if (!isClosed_) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }

    // The last line: an action that outlives the wait for it prints nothing after it.
    void printLast(const ordered_json& line) {
        print(line);
        std::lock_guard lock(mutex_);
        isClosed_ = true;
    }

    void flush() {
        std::lock_guard lock(mutex_);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
    bool isClosed_ = false;
};

// Opening applications and documents is reported instead of performed.
class RecordingDesktop final : public DesktopServices {
public:
    explicit RecordingDesktop(std::shared_ptr<OutputLines> output)
        : output_(std::move(output)) {}

    std::optional<std::string> openApplication(const std::string& path) override {
        output_->print({{"opened", {{"app", path}}}});
        return std::nullopt;
    }
    bool openURL(const std::string& uri) override {
        output_->print({{"opened", {{"url", uri}}}});
        return true;
    }
    bool fileExists(const std::string& path) override {
        std::error_code error;
        return std::filesystem::exists(path, error);
    }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }

private:
    std::shared_ptr<OutputLines> output_;
};

std::string hexadecimal(uint64_t value) {
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A folder of its own in the temporary folder, removed with the object.
class PrivateFolder {
public:
    static Expected<PrivateFolder, InputProblem> create() {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "brindlewave-simulate-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) {
            return InputProblem{"cannot create a temporary folder"};
        }
        return PrivateFolder(pattern);
    }

    PrivateFolder(PrivateFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})) {}
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    ~PrivateFolder() { remove(path_); }

    const std::filesystem::path& path() const { return path_; }

    static void remove(const std::filesystem::path& path) {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }

private:
    explicit PrivateFolder(std::filesystem::path path)
        : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// What the status line shows; a line is printed only when it changes.
struct StatusReport {
    bool isTapActive = false;
    std::string lastStatusMessage;
    bool tapRunning = false;
    uint64_t mask = 0;
    friend bool operator==(const StatusReport&, const StatusReport&) = default;
};

class Simulation {
public:
    // `folder` holds the rules copy; a terminating signal removes it, since no destructor runs
    // then.
    Simulation(const std::filesystem::path& folder, const std::filesystem::path& rulesFile,
               std::shared_ptr<OutputLines> output)
        : output_(std::move(output))
        , input_(std::make_shared<SimulatedInputSystem>())
        , probe_(std::make_shared<SimulatedPermissionProbe>(true, true))
        , mainQueue_(std::make_shared<DrainedMainQueue>()) {
        input_->setRecordsDeliveries(false);
        input_->setDeliverySink([output = output_](const SimulatedInputSystem::Delivery& delivery) {
            output->print({{"delivered", script::encodeEvent(delivery.event)},
                           {"synthetic", delivery.synthetic}});
        });
        environment_ = AppEnvironment::create({input_,
                                               input_,
                                               probe_,
                                               std::make_shared<RecordingDesktop>(output_),
                                               mainQueue_,
                                               rulesFile,
                                               {}});
        // Runs after the store's and the engine's own handlers, which finish the writes and stop
        // the input: what that stop posts is printed before the process ends.
        terminationHandler_ = TerminationSignals::shared().addHandler(
            [weakInput = std::weak_ptr(input_), output = output_, folder] {
                if (const auto input = weakInput.lock()) {
                    input->waitUntilIdle();
                }
                output->flush();
                PrivateFolder::remove(folder);
            });
    }

    ~Simulation() {
        TerminationSignals::shared().removeHandler(terminationHandler_);
        // Nothing is printed after the last line.
        input_->setDeliverySink({});
        environment_->engine().cancelCapturingInput();
        environment_->engine().stop();
        std::ignore = environment_->actionExecutor().waitForRunningActions(actionsTimeout);
        mainQueue_->drain();
        environment_.reset();
        mainQueue_->drain();
    }

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    void play(const script::Step& step) {
        std::visit([this](const auto& value) { perform(value); }, step);
        settle();
    }

    // Returns false when actions were still running when the time ran out.
    bool finish() {
        const bool finished = environment_->actionExecutor().waitForRunningActions(actionsTimeout);
        settle();
        output_->printLast({{"end",
                             {{"rules", environment_->ruleStore().rules().size()},
                              {"isEngineEnabled", environment_->ruleStore().isEngineEnabled()},
                              {"activity", environment_->activityLogger().entries().size()}}}});
        return finished;
    }

    // Until a whole round finds nothing left to do: the input stream and the handler calls, the
    // engine's remap reports, then the main queue, whose work may feed the other two again.
    void settle() {
        do {
            input_->waitUntilIdle();
            environment_->engine().flushRemapLog();
            std::ignore = environment_->actionExecutor().waitForCancelledActions(actionsTimeout);
        } while (mainQueue_->drain() > 0);
        report();
    }

private:
    void perform(const script::InjectEvent& step) { input_->inject(step.event); }

    // Main-queue timers that come due meanwhile run too (the permission poll). Each wake-up
    // settles first, so that events an action posted are printed before the entry it logs.
    void perform(const script::Wait& step) {
        const auto deadline = std::chrono::steady_clock::now() + step.duration;
        for (;;) {
            settle();
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return;
            }
            mainQueue_->waitForWork(deadline - now);
        }
    }

    void perform(const script::Capture& step) {
        InputEngine& engine = environment_->engine();
        if (step.command == script::Capture::Command::start) {
            engine.startCapturingInput([output = output_](const InputTrigger& trigger) {
                output->print({{"captured", ordered_json::parse(jsonText(trigger))}});
            });
        } else {
            engine.cancelCapturingInput();
        }
    }

    void perform(const script::SetPermission& step) {
        if (step.permission == script::SetPermission::Permission::accessibility) {
            probe_->setAccessibilityTrusted(step.isGranted);
        } else {
            probe_->setInputMonitoringGranted(step.isGranted);
        }
        environment_->permissionManager().refreshStatus();
    }

    void perform(const script::SetEngineEnabled& step) {
        environment_->ruleStore().setIsEngineEnabled(step.isEnabled);
    }

    void perform(const script::TimeOut&) { input_->timeOut(); }

    void perform(const script::StopEngine&) { environment_->engine().stop(); }

    void perform(const script::Quit&) { environment_->shutDown(); }

    void perform(const script::SetFocus& step) {
        environment_->engine().setFocusedApplication(step.application);
        if (!reportedFocus_ || *reportedFocus_ != step.application) {
            reportedFocus_ = step.application;
            output_->print({{"focus", step.application ? ordered_json(*step.application)
                                                       : ordered_json(nullptr)}});
        }
    }

    void perform(const script::ReplaceRules& step) {
        // The line decoder has decoded the document already.
        std::ignore = environment_->ruleStore().importJSONData(step.document, true);
    }

    void report() {
        if (environment_->panicAlertTriggered()) {
            output_->print({{"panic", true}});
            // As a user dismissing the notice would: the next stop shows it again.
            environment_->setPanicAlertTriggered(false);
        }
        reportActivity();
        reportStatus();
    }

    void reportActivity() {
        const auto& entries = environment_->activityLogger().entries();
        std::size_t fresh = 0;
        while (fresh < entries.size() &&
               (!newestReported_ || entries[fresh].id != *newestReported_)) {
            ++fresh;
        }
        // Newest first in the log, oldest first here.
        for (std::size_t index = fresh; index-- > 0;) {
            const ActivityLogEntry& entry = entries[index];
            output_->print(
                {{"activity",
                  {{"ruleName", entry.ruleName},
                   {"triggerDisplay", entry.triggerDisplay},
                   {"actionSummary", entry.actionSummary},
                   {"isError", entry.isError},
                   {"detailOutput", entry.detailOutput ? ordered_json(*entry.detailOutput)
                                                       : ordered_json(nullptr)}}}});
        }
        if (!entries.empty()) {
            newestReported_ = entries.front().id;
        }
    }

    void reportStatus() {
        const InputEngine& engine = environment_->engine();
        StatusReport status{engine.isTapActive(), engine.lastStatusMessage(), engine.hasTap(),
                            engine.currentMask()};
        if (lastStatus_ == status) {
            return;
        }
        output_->print({{"status",
                         {{"isTapActive", status.isTapActive},
                          {"lastStatusMessage", status.lastStatusMessage},
                          {"tapRunning", status.tapRunning},
                          {"mask", hexadecimal(status.mask)}}}});
        lastStatus_ = std::move(status);
    }

    std::shared_ptr<OutputLines> output_;
    std::shared_ptr<SimulatedInputSystem> input_;
    std::shared_ptr<SimulatedPermissionProbe> probe_;
    std::shared_ptr<DrainedMainQueue> mainQueue_;
    std::shared_ptr<AppEnvironment> environment_;
    uint64_t terminationHandler_ = 0;
    std::optional<StatusReport> lastStatus_;
    std::optional<Uuid> newestReported_;
    // What the last focus line said; nothing printed yet when empty.
    std::optional<std::optional<std::string>> reportedFocus_;
};

// The private copy of the rules: the named file must exist and decode; the user's own file may be
// absent, and the store then writes its starter rules into the copy.
std::optional<InputProblem> copyRules(const Arguments& arguments,
                                      const std::filesystem::path& copy) {
    const std::filesystem::path source = rulesFileLocation(arguments);
    std::error_code error;
    if (!arguments.value("--rules") && !std::filesystem::exists(source, error) && !error) {
        return std::nullopt;
    }
    auto bytes = readInputFile(source);
    if (!bytes) {
        return bytes.error();
    }
    if (const auto document = PersistedConfiguration::decode(bytes.value()); !document) {
        return InputProblem{document.error().description()};
    }
    if (const std::error_code written = files::writeFileAtomically(copy, bytes.value())) {
        return InputProblem{"cannot write " + copy.string() + ": " + written.message()};
    }
    return std::nullopt;
}

} // namespace

int runSimulate(std::span<const std::string_view> arguments) {
    const auto parsed = parseArguments(arguments, {symbolsFlag}, {"--rules"});
    if (!parsed || parsed->operands.size() > 1) {
        return usageError(simulateUsage);
    }
    applyKeyNameStyle(*parsed);
    std::ifstream scriptFile;
    std::istream* script = &std::cin;
    if (!parsed->operands.empty() && parsed->operands.front() != "-") {
        const std::filesystem::path path = parsed->operands.front();
        scriptFile.open(path, std::ios::binary);
        if (!scriptFile) {
            return inputError("cannot read " + path.string() + ": " +
                              std::generic_category().message(errno));
        }
        script = &scriptFile;
    }

    auto folder = PrivateFolder::create();
    if (!folder) {
        return inputError(folder.error().message);
    }
    const std::filesystem::path rulesCopy = folder->path() / "rules.json";
    if (const auto problem = copyRules(parsed.value(), rulesCopy)) {
        return inputError(problem->message);
    }
    const auto output = std::make_shared<OutputLines>();
    int status = exitSuccess;
    bool actionsFinished = true;
    {
        Simulation simulation(folder->path(), rulesCopy, output);
        simulation.settle();
        std::string line;
        for (std::size_t number = 1; std::getline(*script, line); ++number) {
            if (script::isBlankLine(line)) {
                continue;
            }
            auto step = script::decodeLine(line);
            if (!step) {
                status = inputError("line " + std::to_string(number) + ": " + step.error().message);
                break;
            }
            simulation.play(step.value());
        }
        if (status == exitSuccess) {
            actionsFinished = simulation.finish();
        }
    }
    if (!actionsFinished) {
        // A command still running holds threads that must not meet the static destructors.
        output->flush();
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

} // namespace brindlewave::tool
