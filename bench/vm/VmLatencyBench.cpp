// Latency of the Linux backend on a real kernel, run as root inside the test VM: from a key
// written into a "physical" uinput keyboard to its event read from the output device, for
// Brindlewave (the whole core deciding, in the application's process and in the input service)
// and for a minimal forwarder that copies the grabbed device to a plain uinput device, measured
// in the same run. Emulation inflates every figure; the ratio is what carries over. The machine
// running the VM may be busy: the in-process forwarder and Brindlewave are set up side by side
// and measured in turns, event by event, so that a stall of the VM hits both alike and the p99
// ratio means something.
#include "EventNodes.h"
#include "ServiceInputEngine.h"
#include "ServiceOutputSink.h"
#include "environment/AppEnvironment.h"
#include "linux/EvdevInputSource.h"
#include "linux/UinputOutputSink.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "support/DrainedMainQueue.h"
#include "support/Uuid.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brindlewave::AppEnvironment;

constexpr int warmUpEvents = 200;
constexpr int measuredEvents = 4000;

// The measured keys meet 100 rules scoped to applications, none of them the focused one: half on
// the remapped key itself, so its decision looks past them to the rule for every application.
constexpr const char* focusedApplication = "org.example.Editor";
std::vector<brindlewave::MappingRule> scopedRules() {
    using namespace brindlewave;
    std::vector<MappingRule> rules;
    for (int index = 0; index < 100; ++index) {
        const uint16_t keyCode = index % 2 == 0 ? 0 : static_cast<uint16_t>(12 + index % 20);
        const std::string application = "org.example.App" + std::to_string(index);
        MappingRule rule{Uuid::random(),
                         "",
                         true,
                         InputTrigger(TriggerInput::key(keyCode), {}),
                         {MappingAction::RemapKey{8, {}}},
                         false,
                         Date{}};
        rule.scope = index % 4 == 1 ? RuleScope::except({application, focusedApplication})
                                    : RuleScope::only({application});
        rules.push_back(std::move(rule));
    }
    return rules;
}

// A uinput keyboard with the keys the measurement uses.
class Keyboard {
public:
    explicit Keyboard(const char* name) {
        libevdev* prototype = libevdev_new();
        libevdev_set_name(prototype, name);
        libevdev_set_id_bustype(prototype, BUS_USB);
        for (unsigned code = KEY_ESC; code <= KEY_F12; ++code) {
            libevdev_enable_event_code(prototype, EV_KEY, code, nullptr);
        }
        const int error =
            libevdev_uinput_create_from_device(prototype, LIBEVDEV_UINPUT_OPEN_MANAGED, &device_);
        libevdev_free(prototype);
        if (error != 0) {
            throw std::runtime_error(std::string("cannot create ") + name);
        }
        const auto deadline = Clock::now() + 2s;
        while (!std::filesystem::exists(node()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    ~Keyboard() { libevdev_uinput_destroy(device_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    std::string node() const {
        const char* node = libevdev_uinput_get_devnode(device_);
        return node ? node : "";
    }
    int fd() const { return libevdev_uinput_get_fd(device_); }
    void key(unsigned code, int value) {
        libevdev_uinput_write_event(device_, EV_KEY, code, value);
        libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
    }

private:
    libevdev_uinput* device_ = nullptr;
};

int openNode(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + node);
    }
    return fd;
}

// Blocks until the key event arrives on `fd`; false after a second without it.
bool awaitKey(int fd, unsigned code, int value) {
    input_event events[64];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            return false;
        }
        const ssize_t length = ::read(fd, events, sizeof events);
        if (length <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof(input_event)); ++i) {
            if (events[i].type == EV_KEY && events[i].code == code && events[i].value == value) {
                return true;
            }
        }
    }
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
};

// One path from a key written into a physical keyboard to its event on an output device.
// Alternates presses and releases (the input core drops a repeated value).
class Probe {
public:
    Probe(Keyboard& physical, unsigned inCode, int outputFd, unsigned outCode)
        : physical_(physical)
        , inCode_(inCode)
        , outputFd_(outputFd)
        , outCode_(outCode) {
        samples_.reserve(measuredEvents);
    }

    // Times one event from the write to its arrival; kept unless `warmingUp`.
    void step(bool warmingUp) {
        const int value = sent_++ % 2 == 0 ? 1 : 0;
        const auto start = Clock::now();
        physical_.key(inCode_, value);
        if (!awaitKey(outputFd_, outCode_, value)) {
            throw std::runtime_error("event " + std::to_string(sent_) + " never came out");
        }
        const auto elapsed = Clock::now() - start;
        if (!warmingUp) {
            samples_.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        }
    }

    Figures figures() {
        std::sort(samples_.begin(), samples_.end());
        const auto at = [&](double share) {
            return samples_[std::min(samples_.size() - 1,
                                     static_cast<std::size_t>(share * samples_.size()))];
        };
        return {at(0.50), at(0.99)};
    }

private:
    Keyboard& physical_;
    unsigned inCode_;
    int outputFd_;
    unsigned outCode_;
    int sent_ = 0;
    std::vector<double> samples_;
};

// Each probe in turn, event by event. `between` runs after each event, untimed.
template <typename Between>
void measureInTurns(std::initializer_list<Probe*> probes, Between between) {
    for (int i = 0; i < warmUpEvents + measuredEvents; ++i) {
        for (Probe* probe : probes) {
            probe->step(i < warmUpEvents);
            between();
        }
    }
}

// Copies what the grabbed device gives to the plain uinput device until `stop` is readable.
void forward(int input, int output, int stop) {
    input_event events[64];
    for (;;) {
        pollfd ready[2] = {{input, POLLIN, 0}, {stop, POLLIN, 0}};
        ::poll(ready, 2, -1);
        if (ready[1].revents != 0) {
            return;
        }
        const ssize_t length = ::read(input, events, sizeof events);
        if (length > 0 && ::write(output, events, length) != length) {
            return;
        }
    }
}

// Reads the grabbed device and writes what it read to a plain uinput device, nothing else: on a
// thread of this process, or in a process of its own, as a service is, so that every event
// crosses between processes twice, which emulation makes dear.
class Forwarder {
public:
    explicit Forwarder(bool inOwnProcess)
        : physical_("Bench forwarder's keyboard")
        , forwarded_("Bench forwarded keyboard") {
        input_ = openNode(physical_.node());
        if (::ioctl(input_, EVIOCGRAB, 1) != 0) {
            throw std::runtime_error("cannot grab the forwarder's keyboard");
        }
        output_ = openNode(forwarded_.node());
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (inOwnProcess) {
            process_ = ::fork();
            if (process_ == 0) {
                forward(input_, forwarded_.fd(), stop_);
                ::_exit(0);
            }
            // The grab belongs to the open file, which the child shares.
        } else {
            thread_.emplace([this] { forward(input_, forwarded_.fd(), stop_); });
        }
    }
    ~Forwarder() {
        const uint64_t one = 1;
        std::ignore = ::write(stop_, &one, sizeof one);
        if (thread_) {
            thread_->join();
        } else {
            ::waitpid(process_, nullptr, 0);
        }
        ::close(stop_);
        ::close(output_);
        ::close(input_);
    }
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    Probe probe() { return Probe(physical_, KEY_A, output_, KEY_A); }

private:
    Keyboard physical_;
    Keyboard forwarded_;
    int input_ = -1;
    int output_ = -1;
    int stop_ = -1;
    std::optional<std::thread> thread_;
    pid_t process_ = -1;
};

class NoDesktop final : public brindlewave::DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    bool fileExists(const std::string&) override { return false; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }
};

struct BrindlewaveFigures {
    Figures passThrough;
    Figures remap;
};

// Waits until the physical keyboard's keys come out of `outputFd`: until the grab is in place
// they reach the system directly.
void awaitGrab(Keyboard& physical, int outputFd) {
    const auto deadline = Clock::now() + 3s;
    while (Clock::now() < deadline) {
        physical.key(KEY_F12, 1);
        physical.key(KEY_F12, 0);
        if (awaitKey(outputFd, KEY_F12, 0)) {
            return;
        }
    }
    throw std::runtime_error("the physical keyboard was never grabbed");
}

// The core composed on the real backend as the application does, with one rule, A to B: C
// passes through the decision, A is remapped. It reads only its own keyboard, linked into a
// folder of its own, so that the forwarder's devices stay out of its way.
class InProcessBrindlewave {
public:
    InProcessBrindlewave()
        : physical_("Bench physical keyboard") {
        using namespace brindlewave;
        char folderPattern[] = "/tmp/vm-bench-XXXXXX";
        if (::mkdtemp(folderPattern) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        folder_ = folderPattern;
        std::filesystem::create_directory(folder_ / "input");
        std::filesystem::create_symlink(physical_.node(), folder_ / "input" / "event0");
        std::ofstream(folder_ / "rules.json")
            << R"({"version": 1, "isEngineEnabled": true, "rules": []})";

        output_ = std::make_shared<UinputOutputSink>();
        mainQueue_ = std::make_shared<DrainedMainQueue>();
        AppEnvironment::Platform platform;
        EvdevInputSource::Options inputOptions;
        inputOptions.inputDirectory = (folder_ / "input").string();
        platform.input = std::make_shared<EvdevInputSource>(output_, inputOptions);
        platform.output = output_;
        platform.permissionProbe = std::make_shared<SimulatedPermissionProbe>(true, true);
        platform.desktop = std::make_shared<NoDesktop>();
        platform.mainQueue = mainQueue_;
        platform.rulesFile = folder_ / "rules.json";
        environment_ = AppEnvironment::create(std::move(platform));
        environment_->ruleStore().addRule(MappingRule{Uuid::random(),
                                                      "",
                                                      true,
                                                      InputTrigger(TriggerInput::key(0), {}),
                                                      {MappingAction::RemapKey{11, {}}},
                                                      false,
                                                      Date{}});
        for (MappingRule& rule : scopedRules()) {
            environment_->ruleStore().addRule(std::move(rule));
        }
        environment_->engine().setFocusedApplication(focusedApplication);
        // The engine takes the rule on a later main-loop turn; until then it stands by.
        const auto isActive = [&] {
            return environment_->engine().lastStatusMessage() == "Active";
        };
        const auto deadline = Clock::now() + 3s;
        while (mainQueue_->drain(), !isActive() && Clock::now() < deadline) {
            mainQueue_->waitForWork(20ms);
        }
        if (!isActive()) {
            throw std::runtime_error("the engine did not start: " +
                                     environment_->engine().lastStatusMessage());
        }
        // The output device is made on first use.
        if (!output_->isAvailable()) {
            throw std::runtime_error("the output device cannot be made");
        }
        const std::optional<std::string> node =
            brindlewave::bench::findEventNode("Brindlewave virtual input");
        if (!node) {
            throw std::runtime_error("no output device");
        }
        outputFd_ = openNode(*node);
        awaitGrab(physical_, outputFd_);
    }
    ~InProcessBrindlewave() {
        ::close(outputFd_);
        environment_->engine().stop();
        mainQueue_->drain();
        environment_->ruleStore().waitForPendingWrites();
        environment_.reset();
        mainQueue_->drain();
        output_.reset();
        std::filesystem::remove_all(folder_);
    }
    InProcessBrindlewave(const InProcessBrindlewave&) = delete;
    InProcessBrindlewave& operator=(const InProcessBrindlewave&) = delete;

    Probe passThroughProbe() { return Probe(physical_, KEY_C, outputFd_, KEY_C); }
    Probe remapProbe() { return Probe(physical_, KEY_A, outputFd_, KEY_B); }
    // The activity log's work, out of the timed path.
    void pump() {
        environment_->engine().flushRemapLog();
        mainQueue_->drain();
    }

private:
    Keyboard physical_;
    std::filesystem::path folder_;
    std::shared_ptr<brindlewave::UinputOutputSink> output_;
    std::shared_ptr<brindlewave::DrainedMainQueue> mainQueue_;
    std::shared_ptr<AppEnvironment> environment_;
    int outputFd_ = -1;
};

// Counts what the service reports, as the application's reports would take them.
class CountingReports final : public brindlewave::EngineReports {
public:
    void quickActionFired(std::shared_ptr<const brindlewave::MappingRule>) override { ++count; }
    void remapPerformed(std::shared_ptr<const brindlewave::MappingRule>) override { ++count; }
    void flush() override {}
    std::atomic<uint64_t> count{0};
};

// brindlewave-inputd listening on a socket of its own, serving root: the benchmark is its client.
class ServiceDaemon {
public:
    ServiceDaemon(const std::string& program, const std::filesystem::path& folder)
        : socketPath_((folder / "input.socket").string()) {
        const std::string configPath = (folder / "inputd.conf").string();
        std::ofstream(configPath) << "allowed-users = 0\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), program.c_str(), "--listen", socketPath_.c_str(), "--config",
                    configPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            throw std::runtime_error("cannot start " + program);
        }
    }
    ~ServiceDaemon() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ServiceDaemon(const ServiceDaemon&) = delete;
    ServiceDaemon& operator=(const ServiceDaemon&) = delete;

    const std::string& socketPath() const { return socketPath_; }

private:
    std::string socketPath_;
    pid_t pid_ = -1;
};

// The same rule, decided by the input service in its own process, with the application's client
// connected and holding the rules as the application does.
BrindlewaveFigures measureThroughService(const std::string& program) {
    using namespace brindlewave;
    Keyboard physical("Bench physical keyboard");
    char folderPattern[] = "/tmp/vm-bench-service-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    const std::filesystem::path folder = folderPattern;
    BrindlewaveFigures figures;
    {
        ServiceDaemon daemon(program, folder);
        auto client = std::make_shared<InputServiceClient>(daemon.socketPath());
        auto posting = std::make_shared<ServiceOutputSink>(client);
        auto reports = std::make_shared<CountingReports>();
        auto mainQueue = std::make_shared<DrainedMainQueue>();
        const MappingRule aToB{Uuid::random(),
                               "",
                               true,
                               InputTrigger(TriggerInput::key(0), {}),
                               {MappingAction::RemapKey{11, {}}},
                               false,
                               Date{}};
        std::vector<MappingRule> rules = scopedRules();
        rules.push_back(aToB);
        auto snapshotBox =
            std::make_shared<RuleSnapshotBox>(RuleSnapshot::build(rules, true).snapshot);
        auto engine = ServiceInputEngine::create(client, snapshotBox, reports, mainQueue);
        engine->setFocusedApplication(focusedApplication);
        // The service binds its socket a moment after it starts.
        const auto isActive = [&] { return engine->lastStatusMessage() == "Active"; };
        const auto deadline = Clock::now() + 5s;
        while (mainQueue->drain(), !isActive() && Clock::now() < deadline) {
            if (!client->isConnected()) {
                engine->syncWithRules();
            }
            mainQueue->waitForWork(20ms);
        }
        if (!isActive()) {
            throw std::runtime_error("the service did not start: " + engine->lastStatusMessage());
        }
        // The service makes its output device on the first post; a release of a key that is up
        // shows nothing.
        PlatformEvent release;
        release.type = EventType::keyUp;
        release.setField(EventField::keyboardEventKeycode, 8);
        posting->post(release);
        const std::optional<std::string> node =
            brindlewave::bench::findEventNode("Brindlewave virtual input");
        if (!node) {
            throw std::runtime_error("the service made no output device");
        }
        const int output = openNode(*node);
        awaitGrab(physical, output);
        Probe passThrough(physical, KEY_C, output, KEY_C);
        Probe remap(physical, KEY_A, output, KEY_B);
        // Measured in turns too, so that both share whatever the machine does meanwhile.
        measureInTurns({&passThrough, &remap}, [&] { mainQueue->drain(); });
        figures.passThrough = passThrough.figures();
        figures.remap = remap.figures();
        ::close(output);
        engine->stop();
        mainQueue->drain();
    }
    std::filesystem::remove_all(folder);
    return figures;
}

// A figure of a run beside its floor from the same run, as a ratio.
void printRatio(const char* name, double figure, double floor) {
    std::printf("RESULT %s=%.2f\n", name, figure / floor);
}

} // namespace

int main() {
    try {
        // Set where the VM holds the input service's executable; without it, only the
        // application's own process is measured.
        const char* serviceProgram = std::getenv("BRINDLEWAVE_INPUTD");
        Figures forwarder;
        BrindlewaveFigures brindlewave;
        {
            Forwarder threadForwarder(false);
            InProcessBrindlewave inProcess;
            Probe forwarded = threadForwarder.probe();
            Probe passThrough = inProcess.passThroughProbe();
            Probe remap = inProcess.remapProbe();
            measureInTurns({&forwarded, &passThrough, &remap}, [&] { inProcess.pump(); });
            forwarder = forwarded.figures();
            brindlewave = {passThrough.figures(), remap.figures()};
        }
        // The service grabs every keyboard it finds, the forwarder's too: measured apart.
        Figures processForwarder;
        std::optional<BrindlewaveFigures> service;
        if (serviceProgram != nullptr) {
            {
                Forwarder ownProcess(true);
                Probe forwarded = ownProcess.probe();
                measureInTurns({&forwarded}, [] {});
                processForwarder = forwarded.figures();
            }
            service = measureThroughService(serviceProgram);
        }
        std::printf("Key latency in the VM, microseconds, %d events each (presses and releases "
                    "alternating)\n",
                    measuredEvents);
        std::printf("%-36s %10s %10s\n", "", "p50", "p99");
        std::printf("%-36s %10.1f %10.1f\n", "minimal forwarder", forwarder.p50, forwarder.p99);
        std::printf("%-36s %10.1f %10.1f\n", "Brindlewave, pass-through",
                    brindlewave.passThrough.p50, brindlewave.passThrough.p99);
        std::printf("%-36s %10.1f %10.1f\n", "Brindlewave, remapped key", brindlewave.remap.p50,
                    brindlewave.remap.p99);
        if (service) {
            std::printf("%-36s %10.1f %10.1f\n", "minimal forwarder, own process",
                        processForwarder.p50, processForwarder.p99);
            std::printf("%-36s %10.1f %10.1f\n", "input service, pass-through",
                        service->passThrough.p50, service->passThrough.p99);
            std::printf("%-36s %10.1f %10.1f\n", "input service, remapped key", service->remap.p50,
                        service->remap.p99);
        }
        std::printf("Targets: p50 ratios at most 1.2, p99 ratios at most 1.5 (in-process against "
                    "the forwarder on a thread, measured in turns; the service against the "
                    "forwarder in its own process, measured before it).\n");
        printRatio("remap_p50_ratio", brindlewave.remap.p50, forwarder.p50);
        printRatio("pass_p50_ratio", brindlewave.passThrough.p50, forwarder.p50);
        printRatio("pass_p99_ratio", brindlewave.passThrough.p99, forwarder.p99);
        printRatio("remap_p99_ratio", brindlewave.remap.p99, forwarder.p99);
        if (service) {
            printRatio("service_remap_p50_ratio", service->remap.p50, processForwarder.p50);
            printRatio("service_pass_p50_ratio", service->passThrough.p50, processForwarder.p50);
            printRatio("service_pass_p99_ratio", service->passThrough.p99, processForwarder.p99);
            printRatio("service_remap_p99_ratio", service->remap.p99, processForwarder.p99);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vm_latency_bench: %s\n", error.what());
        return 1;
    }
}
