/*
 * Builds the application's environment on real uinput and evdev devices and drives it from the
 * test's own thread. Work for the main queue runs only while something pumps or drains it, so
 * waits for the engine go through pumpUntil. The fixture's start runs in a needed order: the
 * application is built, its output device opened, the rules added, and then probe events are sent
 * until they come out of that device. Teardown stops the engine and lets actions and writes finish
 * before the environment is let go.
 */
#include "VmEngine.h"

#include "permissions/SimulatedPermissionProbe.h"

#include <cstdlib>
#include <fstream>

namespace brindlewave::vm {

using Clock = std::chrono::steady_clock;

std::optional<std::string> RecordingDesktop::openApplication(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Applications and URLs share one list, in the order of the calls.
    opened_.push_back(path);
    return std::nullopt;
}

bool RecordingDesktop::openURL(const std::string& uri) {
    std::lock_guard lock(mutex_);
    opened_.push_back(uri);
    return true;
}

bool RecordingDesktop::fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Returns a copy made under the lock, so the caller can walk it while more calls are recorded.
std::vector<std::string> RecordingDesktop::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// Each call draws a new random id, so two rules with the same trigger and action remain distinct.
MappingRule makeRule(InputTrigger trigger, MappingAction action) {
    return MappingRule{Uuid::random(),    "",    true,  std::move(trigger),
                       std::move(action), false, Date{}};
}

MappingRule keyRemap(uint16_t from, uint16_t to, ModifierMask modifiers) {
    return makeRule(InputTrigger(TriggerInput::key(from), modifiers),
                    {MappingAction::RemapKey{to, {}}});
}

TemporaryFolder::TemporaryFolder() {
    // mkdtemp overwrites the six X characters in place, hence a mutable string rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "vm-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Application::Application(const std::filesystem::path& folder)
    : output_(std::make_shared<UinputOutputSink>())
    , desktop_(std::make_shared<RecordingDesktop>())
    , mainQueue_(std::make_shared<DrainedMainQueue>()) {
    // Without a file the store would write its starter rules.
    const auto rulesFile = folder / "rules.json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the environment is created.
    std::ofstream(rulesFile) << R"({"version": 1, "isEngineEnabled": true, "rules": []})";
    AppEnvironment::Platform platform;
    // The input source and the platform share one sink, the same object that output() hands to
    // tests.
    platform.input = std::make_shared<EvdevInputSource>(output_);
    platform.output = output_;
    platform.permissionProbe = std::make_shared<SimulatedPermissionProbe>(true, true);
    platform.desktop = desktop_;
    platform.mainQueue = mainQueue_;
    platform.rulesFile = rulesFile;
    environment_ = AppEnvironment::create(std::move(platform));
}

// The order matters: input stops first so that no new actions start, then running actions get up
// to ten seconds. The first drain comes before the wait for writes so that writes it causes are
// waited for too; the last runs what was queued during teardown.
Application::~Application() {
    environment_->engine().cancelCapturingInput();
    environment_->engine().stop();
    std::ignore = environment_->actionExecutor().waitForRunningActions(10s);
    mainQueue_->drain();
    environment_->ruleStore().waitForPendingWrites();
    environment_.reset();
    mainQueue_->drain();
}

::testing::AssertionResult Application::addRules(const std::vector<MappingRule>& rules) {
    for (const MappingRule& rule : rules) {
        environment_->ruleStore().addRule(rule);
    }
    // One main-loop turn later the engine synchronises with the store.
    if (!pumpUntil([&] { return engine().lastStatusMessage() == "Active"; })) {
        return ::testing::AssertionFailure()
               << "the engine did not start: " << engine().lastStatusMessage();
    }
    return ::testing::AssertionSuccess();
}

// The condition is tested after the drain, so it sees the effects of that work, and before the
// deadline, so a zero timeout still gets one turn. The short wait lets a condition that changes
// without queued work be noticed.
bool Application::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        engine().flushRemapLog();
        mainQueue_->drain();
        if (done()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        mainQueue_->waitForWork(20ms);
    }
}

void Application::pumpFor(std::chrono::milliseconds period) {
    const auto deadline = Clock::now() + period;
    // The extra second keeps the outer limit from ending the wait first: for 500 ms the condition
    // holds at 500 and the limit is 1500.
    pumpUntil([&] { return Clock::now() >= deadline; }, period + 1s);
}

EventReader openOutput(UinputOutputSink& output) {
    if (!output.isAvailable()) {
        ADD_FAILURE() << "the output device cannot be made";
        // An empty path cannot be opened, so the caller gets a reader whose isOpen() is false.
        return EventReader("");
    }
    const std::optional<std::string> node = findEventNode(outputDeviceName);
    if (!node) {
        ADD_FAILURE() << "no device named " << outputDeviceName << " appeared";
        return EventReader("");
    }
    EventReader reader(*node);
    EXPECT_TRUE(reader.isOpen()) << *node;
    reader.drain(50ms);
    return reader;
}

::testing::AssertionResult waitUntilGrabbed(VirtualDevice& device, EventReader& direct,
                                            EventReader& output,
                                            const std::vector<InputEvent>& probe) {
    const auto deadline = Clock::now() + 3s;
    while (Clock::now() < deadline) {
        // One frame per event puts a key's press and release in separate reports.
        for (const InputEvent& event : probe) {
            device.frame({event});
        }
        // A mismatch only returns a result and records no test failure, so attempts can be
        // repeated. A silent keyboard attempt takes about 340 ms, which allows some nine in three
        // seconds.
        if (output.expectSequence(probe, 300ms)) {
            direct.drain(20ms);
            return ::testing::AssertionSuccess();
        }
        // Clears late probe events that would otherwise upset the next attempt's comparison. They
        // stay in the readers' histories, so everSaw may report KEY_F12 after a start.
        output.drain(20ms);
        direct.drain(20ms);
    }
    return ::testing::AssertionFailure() << device.node() << " was never grabbed";
}

// Members are initialised in the order of their declaration, so the devices exist before the
// readers open their nodes.
VmEngineTest::VmEngineTest()
    : keyboard(VirtualDevice::keyboard("VM test keyboard"))
    , mouse(VirtualDevice::mouse("VM test mouse"))
    , keyboardDirect(keyboard.node())
    , mouseDirect(mouse.node()) {}

// A failed ASSERT returns from this method only; the test body goes on unless it checks for a
// fatal failure.
void VmEngineTest::start(const std::vector<MappingRule>& rules, bool grabsMouse) {
    app = std::make_unique<Application>(folder.path());
    output.emplace(openOutput(app->output()));
    ASSERT_TRUE(output->isOpen());
    ASSERT_TRUE(app->addRules(rules));
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));
    if (grabsMouse) {
        ASSERT_TRUE(waitUntilGrabbed(mouse, mouseDirect, *output, mouseProbe));
    }
}

} // namespace brindlewave::vm
