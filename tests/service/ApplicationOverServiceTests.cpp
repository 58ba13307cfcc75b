/*
 * Runs the application core with its engine talking over a socket to an input service that sits on
 * simulated input. makeEnvironment() stores the rules in a file and builds the environment from
 * it, while start() and stopService() control the service separately, so tests can choose which
 * comes first. There is no running main loop: work for the main thread waits in mainQueue until
 * settleUntil() drains it. Tests therefore wait for a status before playing keys, then compare the
 * deliveries the simulated input reports.
 */
#include "ServiceInputEngine.h"
#include "ServiceOutputSink.h"
#include "ServiceTestSupport.h"
#include "environment/AppEnvironment.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "support/Files.h"

#include <algorithm>

namespace brindlewave::testing {
namespace {

// A desktop with nothing running and no icon names, where any file exists and any URL opens.
class NoDesktop final : public DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return true; }
    bool fileExists(const std::string&) override { return true; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }
};

// The application's whole core with the engine in the service: what the lead wires in the
// application, over the simulated input system behind the service.
class ApplicationOverServiceTests : public ServiceFixture {
protected:
    // Runs before the members and the fixture base are destroyed, so the engine stops while its
    // client, queue and socket path still exist. The environment is null if a test ended before
    // creating it.
    ~ApplicationOverServiceTests() override {
        if (environment) {
            environment->engine().stop();
        }
    }

    void makeEnvironment(const std::vector<MappingRule>& rules) {
        const std::filesystem::path rulesFile =
            std::filesystem::path(socketPath).parent_path() / "rules.json";
        const auto bytes = PersistedConfiguration{1, true, rules}.rulesFileForm();
        // The write returns an error when it fails, so an empty result means success. The
        // environment receives only the file's path, so the rules must be on disk before it is
        // created.
        ASSERT_FALSE(files::writeFileAtomically(rulesFile, bytes.value()));
        environment = AppEnvironment::create(
            {nullptr, output, std::make_shared<SimulatedPermissionProbe>(true, true),
             std::make_shared<NoDesktop>(), mainQueue, rulesFile,
             ServiceInputEngine::factory(client)});
    }

    // Runs the application's main thread until the condition holds.
    template <typename Condition> bool settleUntil(Condition condition) {
        // The condition is tested before the deadline, so one that holds in the end counts even if
        // the last drain ran late.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // The short limit makes the condition be tested again even when nothing is queued,
            // which matters for conditions that watch the simulated input rather than the main
            // queue.
            mainQueue->waitForWork(std::chrono::milliseconds(20));
            mainQueue->drain();
        }
        return true;
    }
    bool settleUntilStatus(const std::string& message) {
        return settleUntil([&] { return environment->engine().lastStatusMessage() == message; });
    }

    // The output shares the engine's client, so typed text and rules travel over one connection.
    // The client must be declared first because the output is built from it.
    std::shared_ptr<InputServiceClient> client = std::make_shared<InputServiceClient>(socketPath);
    std::shared_ptr<ServiceOutputSink> output = std::make_shared<ServiceOutputSink>(client);
    std::shared_ptr<DrainedMainQueue> mainQueue = std::make_shared<DrainedMainQueue>();
    std::shared_ptr<AppEnvironment> environment;

    const MappingRule remap =
        makeRule({TriggerInput::key(keyA), {}}, {MappingAction::RemapKey{keyB, {}}}, "A to B");
};

TEST_F(ApplicationOverServiceTests, remapsHappenInTheServiceAndQuickActionsHere) {
    start();
    const MappingRule typing =
        makeRule({TriggerInput::key(keyC), {}}, {MappingAction::TypeText{"hi"}}, "Greeting");
    makeEnvironment({remap, typing});
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    EXPECT_TRUE(environment->engine().isTapActive());
    // The mask reported through the service must equal the one computed here from the same two
    // rules.
    EXPECT_EQ(
        environment->engine().currentMask(),
        EventTapEngine::eventMask(RuleSnapshot::build({remap, typing}, true).snapshot, false));
    EXPECT_TRUE(client->isConnected());

    // Key A has code 0 and key B code 11, so a remapped press reads "down 11 posted" while an
    // untouched one reads "down 0". The word "posted" marks events that were synthesized.
    EXPECT_EQ(play({keyDown(keyA), keyUp(keyA)}),
              (std::vector<std::string>{"down 11 posted", "up 11 posted"}));
    // The result is ignored because the text comes later: the action has to start from the main
    // queue, run in the executor and post back to the service. The condition below pushes each of
    // these stages along on every pass.
    play({keyDown(keyC), keyUp(keyC)});
    // The quick action ran here and typed through the service's output.
    ASSERT_TRUE(settleUntil([&] {
        environment->actionExecutor().waitForRunningActions(std::chrono::milliseconds(10));
        input->waitUntilIdle();
        for (const auto& delivery : input->delivered()) {
            if (delivery.event.unicodeString == u"hi" && delivery.synthetic) {
                return true;
            }
        }
        return false;
    }));
    environment->engine().flushRemapLog();
    ASSERT_TRUE(settleUntil([&] { return environment->activityLogger().entries().size() == 2; }));
    std::vector<std::string> names;
    for (const ActivityLogEntry& entry : environment->activityLogger().entries()) {
        names.push_back(entry.ruleName);
    }
    // Sorted because the remap and the quick action are logged by separate routes, and the test
    // does not depend on which entry comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A to B", "Greeting"}));
}

TEST_F(ApplicationOverServiceTests, theFocusReachesTheRulesInTheService) {
    start();
    MappingRule inTerminal = remap;
    inTerminal.scope = RuleScope::only({"org.gnome.Terminal"});
    makeEnvironment({inTerminal});
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    const std::vector<std::string> passed = {"down 0", "up 0"};
    const std::vector<std::string> remapped = {"down 11 posted", "up 11 posted"};
    // No focus has been reported yet, and a rule limited to certain applications does not apply
    // while the focus is unknown.
    EXPECT_EQ(play({keyDown(keyA), keyUp(keyA)}), passed);

    // The frame travels on its own; the keys go through once the service has it.
    environment->engine().setFocusedApplication("org.gnome.Terminal");
    // Each try plays a full press and release, so no key stays held between tries. Until the focus
    // arrives the pair comes back as "down 0", "up 0" and the loop tries again.
    EXPECT_TRUE(settleUntil([&] { return play({keyDown(keyA), keyUp(keyA)}) == remapped; }));
    environment->engine().setFocusedApplication("firefox");
    EXPECT_TRUE(settleUntil([&] { return play({keyDown(keyA), keyUp(keyA)}) == passed; }));
    environment->engine().setFocusedApplication("org.gnome.Terminal");
    EXPECT_TRUE(settleUntil([&] { return play({keyDown(keyA), keyUp(keyA)}) == remapped; }));
    environment->engine().forgetFocusedApplication();
    EXPECT_TRUE(settleUntil([&] { return play({keyDown(keyA), keyUp(keyA)}) == passed; }));
}

TEST_F(ApplicationOverServiceTests, aCaptureComesBackFromTheService) {
    start();
    makeEnvironment({});
    // With no rules the engine stands by. Starting a capture is what makes it active further down.
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusStandby));
    // Guards the captured list between the engine's callback and the test's reads.
    std::mutex lock;
    std::vector<InputTrigger> captured;
    environment->engine().startCapturingInput([&](const InputTrigger& trigger) {
        std::lock_guard guard(lock);
        captured.push_back(trigger);
    });
    // The key must wait for this status, or it could pass through before the service is capturing.
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    play({keyDown(keyC, shiftFlag)});
    ASSERT_TRUE(settleUntil([&] {
        std::lock_guard guard(lock);
        return !captured.empty();
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(captured, std::vector<InputTrigger>{
                            InputTrigger(TriggerInput::key(keyC), ModifierMask::shift)});
}

TEST_F(ApplicationOverServiceTests, anEmergencyStopInTheServicePausesTheApplication) {
    start();
    makeEnvironment({remap});
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    play({keyDown(keyEscape, controlFlag | optionFlag | commandFlag)});
    // The stop is detected in the service and reaches the application as a message, so the alert
    // appears only after the main queue has been drained. The application then turns its own
    // switch off, which the next check confirms.
    ASSERT_TRUE(settleUntil([&] { return environment->panicAlertTriggered(); }));
    EXPECT_FALSE(environment->ruleStore().isEngineEnabled());
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusPaused));
    EXPECT_EQ(play({keyDown(keyA)}), std::vector<std::string>{"down 0"});
}

TEST_F(ApplicationOverServiceTests, withoutTheServiceTheApplicationWaitsAndFindsItLater) {
    makeEnvironment({remap});
    // Nothing is listening on the socket, and the failed attempt is already visible when creation
    // returns, so no settling is needed here.
    EXPECT_EQ(environment->engine().lastStatusMessage(), EventTapEngine::statusWaiting);
    EXPECT_FALSE(environment->engine().isTapActive());
    EXPECT_FALSE(client->isConnected());
    ASSERT_TRUE(client->lastDisconnect());
    EXPECT_EQ(client->lastDisconnect()->reason, InputServiceClient::DisconnectReason::noService);

    start();
    // Asking for a sync makes the engine try the connection again at once instead of leaving it to
    // a later retry.
    EXPECT_TRUE(environment->engine().syncWithRules());
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    EXPECT_EQ(play({keyDown(keyA), keyUp(keyA)}),
              (std::vector<std::string>{"down 11 posted", "up 11 posted"}));
}

TEST_F(ApplicationOverServiceTests, aRestartedServiceGetsTheRulesAgain) {
    start();
    makeEnvironment({remap});
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    stopService();
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusWaiting));
    EXPECT_EQ(client->lastDisconnect()->reason, InputServiceClient::DisconnectReason::serviceGone);
    // The new service has not been given any rules, so it can become active only after the engine
    // has connected again and sent them.
    start();
    // No rule changed: the engine looks for the service again by itself.
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    EXPECT_EQ(play({keyDown(keyA), keyUp(keyA)}),
              (std::vector<std::string>{"down 11 posted", "up 11 posted"}));
}

TEST_F(ApplicationOverServiceTests, anotherConnectionOfTheUserTakesOverForGood) {
    start();
    makeEnvironment({remap});
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusActive));
    ClientLog log;
    auto other = connect(log);
    ASSERT_TRUE(settleUntilStatus(EventTapEngine::statusWaiting));
    // This reason separates a takeover from a service that went away: after serviceGone the engine
    // reconnects by itself, but here it must not, or the two clients would keep replacing each
    // other.
    EXPECT_EQ(client->lastDisconnect()->reason, InputServiceClient::DisconnectReason::replaced);
    EXPECT_FALSE(environment->engine().hasTap());
    EXPECT_TRUE(other->isConnected()) << "the application does not take the service back";
    // The wait is longer than one reconnect delay, so a scheduled retry would fall due within it
    // and run in the drain. Such a retry would replace the other client and fail the last check.
    mainQueue->waitForWork(ServiceInputEngine::reconnectDelay + std::chrono::milliseconds(500));
    mainQueue->drain();
    EXPECT_TRUE(other->isConnected());
}

} // namespace
} // namespace brindlewave::testing
