/*
 * Drives a permission manager against a simulated probe and a manually clocked queue, so that poll
 * timing, callbacks and the order of system requests are checked without waiting for real
 * intervals. A test sets the probe's answers, creates the manager, moves the clock, and then reads
 * the manager's flags, the callback counter and the probe's recorded calls. Advancing the clock
 * only makes a timer due; draining the queue runs it on the test's own thread, so the two go in
 * that order. Resets run on a second thread, which a hook and a promise can hold back to expose
 * the state in between.
 */
#include "permissions/PermissionManager.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "support/DrainedMainQueue.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;
using Call = SimulatedPermissionProbe::Call;

class PermissionManagerTest : public ::testing::Test {
protected:
    // Hands over whatever probe the fixture holds at this moment, so a test sets the probe's
    // initial answers, or swaps the probe, before calling this.
    std::shared_ptr<PermissionManager> makeManager() {
        auto manager = PermissionManager::create(probe, queue);
        // Attached after create() returns, so the counter covers only what happens from here on.
        // The lambda points at the fixture, which outlives a manager held in a test body.
        manager->setOnAccessibilityGranted([this] { ++grantedCallbacks; });
        return manager;
    }

    // One poll interval passes and whatever came due runs.
    void tick() {
        queue->advanceClock(PermissionManager::pollInterval);
        queue->drain();
    }

    // Shared with the manager, so a test can change the answers while the manager runs. A probe
    // left as constructed reports neither permission as granted.
    std::shared_ptr<SimulatedPermissionProbe> probe = std::make_shared<SimulatedPermissionProbe>();
    // In manual mode time moves only through advanceClock(), which makes the exact 1500 ms checks
    // below repeatable.
    std::shared_ptr<DrainedMainQueue> queue =
        std::make_shared<DrainedMainQueue>(DrainedMainQueue::ClockMode::manual);
    int grantedCallbacks = 0;
};

TEST_F(PermissionManagerTest, GrantedAtStartPublishesBothAndNeverPolls) {
    probe->setAccessibilityTrusted(true);
    probe->setInputMonitoringGranted(true);
    auto manager = makeManager();
    EXPECT_TRUE(manager->isAccessibilityGranted());
    EXPECT_TRUE(manager->isInputMonitoringGranted());
    EXPECT_FALSE(manager->isPolling());
    EXPECT_EQ(queue->timeUntilNextTimer(), std::nullopt);

    tick();
    // The single query is the one made at start. A hidden timer would have raised the count to 2
    // during the tick.
    EXPECT_EQ(probe->callCount(Call::accessibilityQuery), 1u);
    // Access that was already there at start is not a new grant, so it does not call back.
    EXPECT_EQ(grantedCallbacks, 0);
}

TEST_F(PermissionManagerTest, MissingAtStartPollsUntilGrantedThenCallsBackOnceAndStops) {
    auto manager = makeManager();
    EXPECT_FALSE(manager->isAccessibilityGranted());
    EXPECT_TRUE(manager->isPolling());
    // The first poll is due a full interval after start, not at once, because the start has
    // already queried.
    EXPECT_EQ(queue->timeUntilNextTimer(), std::chrono::steady_clock::duration(1500ms));

    // Not a moment early.
    queue->advanceClock(1499ms);
    queue->drain();
    EXPECT_EQ(probe->callCount(Call::accessibilityQuery), 1u);
    queue->advanceClock(1ms);
    queue->drain();
    EXPECT_EQ(probe->callCount(Call::accessibilityQuery), 2u);

    // Every interval asks again while it is missing.
    tick();
    tick();
    // One query at start, one at 1500 ms and one for each of the two ticks make 4.
    EXPECT_EQ(probe->callCount(Call::accessibilityQuery), 4u);
    EXPECT_EQ(grantedCallbacks, 0);

    // Nothing tells the manager of this change; only the next poll finds it.
    probe->setAccessibilityTrusted(true);
    probe->setInputMonitoringGranted(true);
    tick();
    EXPECT_TRUE(manager->isAccessibilityGranted());
    EXPECT_TRUE(manager->isInputMonitoringGranted());
    EXPECT_EQ(grantedCallbacks, 1);
    EXPECT_FALSE(manager->isPolling());
    EXPECT_EQ(queue->timeUntilNextTimer(), std::nullopt);

    tick();
    manager->refreshStatus();
    EXPECT_EQ(grantedCallbacks, 1);
    // The granting tick made query 5 and the explicit refresh query 6. The tick between them added
    // none, since polling had stopped.
    EXPECT_EQ(probe->callCount(Call::accessibilityQuery), 6u);
}

TEST_F(PermissionManagerTest, RevokedWhileRunningPollsAgainAndCallsBackOnTheNextGrant) {
    probe->setAccessibilityTrusted(true);
    auto manager = makeManager();

    probe->setAccessibilityTrusted(false);
    // Polling ended with access granted at start, so a refresh from outside is what notices the
    // loss and starts the timer again.
    manager->refreshStatus();
    EXPECT_FALSE(manager->isAccessibilityGranted());
    EXPECT_TRUE(manager->isPolling());
    EXPECT_EQ(queue->timeUntilNextTimer(), std::chrono::steady_clock::duration(1500ms));

    // Refreshes from elsewhere while polling neither call back nor add a second timer.
    manager->refreshStatus();
    tick();
    // Start, two refreshes and one tick make 4. A second timer from the repeated refresh would
    // have made the tick query twice.
    EXPECT_EQ(probe->callCount(Call::accessibilityQuery), 4u);
    EXPECT_EQ(grantedCallbacks, 0);

    probe->setAccessibilityTrusted(true);
    tick();
    EXPECT_EQ(grantedCallbacks, 1);
    EXPECT_FALSE(manager->isPolling());

    // And once more round the cycle.
    probe->setAccessibilityTrusted(false);
    // With no timer armed, this tick leaves the loss unseen, and the manager still holds the old
    // granted state until the refresh below.
    tick();
    EXPECT_FALSE(manager->isPolling()); // nothing polls until a refresh looks
    manager->refreshStatus();
    probe->setAccessibilityTrusted(true);
    tick();
    EXPECT_EQ(grantedCallbacks, 2);
}

// A request counts as an answer to the user, so it calls back even without a change from missing
// to granted. Two requests therefore give two callbacks, unlike refreshes, which call back only on
// a change.
TEST_F(PermissionManagerTest, RequestWhenTrustedCallsBackEveryTimeAndOpensNothing) {
    probe->setAccessibilityTrusted(true);
    auto manager = makeManager();
    manager->requestAccessibilityPermission();
    manager->requestAccessibilityPermission();
    EXPECT_EQ(grantedCallbacks, 2);
    EXPECT_EQ(probe->callCount(Call::accessibilityPrompt), 2u);
    EXPECT_EQ(probe->callCount(Call::accessibilityHelpOpened), 0u);
    EXPECT_FALSE(manager->isPolling());
}

TEST_F(PermissionManagerTest, RequestWhenUntrustedOpensTheHelpAndKeepsPolling) {
    auto manager = makeManager();
    // Drops the queries made at start, so the list below holds only what the request does.
    probe->clearCalls();
    manager->requestAccessibilityPermission();
    EXPECT_EQ(probe->calls(),
              (std::vector<Call>{Call::accessibilityPrompt, Call::accessibilityHelpOpened}));
    EXPECT_FALSE(manager->isAccessibilityGranted());
    EXPECT_EQ(grantedCallbacks, 0);
    EXPECT_TRUE(manager->isPolling());
    // The request neither restarts nor doubles the timer: no time has passed, so the whole
    // interval is still left.
    EXPECT_EQ(queue->timeUntilNextTimer(), std::chrono::steady_clock::duration(1500ms));
}

TEST_F(PermissionManagerTest, APromptThatGrantsCallsBackOnceAndTheNextTickStopsPolling) {
    auto manager = makeManager();
    probe->setPromptGrantsAccessibility(true);
    manager->requestAccessibilityPermission();
    EXPECT_TRUE(manager->isAccessibilityGranted());
    EXPECT_EQ(grantedCallbacks, 1);
    EXPECT_EQ(probe->callCount(Call::accessibilityHelpOpened), 0u);
    // The request leaves the running poll alone.
    EXPECT_TRUE(manager->isPolling());

    // This poll finds access already recorded as granted by the request, so it stops the timer
    // without a second callback.
    tick();
    EXPECT_FALSE(manager->isPolling());
    EXPECT_EQ(queue->timeUntilNextTimer(), std::nullopt);
    EXPECT_EQ(grantedCallbacks, 1);
}

TEST_F(PermissionManagerTest, InputMonitoringRequestOpensTheHelpOnlyWhenStillMissing) {
    struct Case {
        std::string name;
        bool grantedBefore;
        bool requestGrants;
        bool opensHelp;
    };
    const std::vector<Case> cases = {
        {"already granted", true, false, false},
        {"granted by the request", false, true, false},
        {"still missing", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh probe per case keeps grants and settings from leaking into the next one. It must
        // be in place before makeManager(), which reads the fixture's member.
        probe = std::make_shared<SimulatedPermissionProbe>(true, c.grantedBefore);
        probe->setRequestGrantsInputMonitoring(c.requestGrants);
        auto manager = makeManager();
        probe->clearCalls();
        manager->requestInputMonitoringPermission();
        // In these three cases the flag ends up true exactly when the help stays closed, so one
        // column serves both checks.
        EXPECT_EQ(manager->isInputMonitoringGranted(), !c.opensHelp);
        // The request is made even when access is already granted. Both permissions are then
        // queried again, and that fresh answer decides whether the help opens.
        std::vector<Call> expected = {Call::inputMonitoringRequest, Call::accessibilityQuery,
                                      Call::inputMonitoringQuery};
        if (c.opensHelp) {
            expected.push_back(Call::inputMonitoringHelpOpened);
        }
        EXPECT_EQ(probe->calls(), expected);
    }
}

TEST_F(PermissionManagerTest, EveryRefreshAnnouncesBeforeEachAssignment) {
    auto manager = makeManager();
    std::vector<std::pair<bool, bool>> seenAtAnnouncement;
    auto subscription = manager->objectWillChange().subscribe([&] {
        seenAtAnnouncement.emplace_back(manager->isAccessibilityGranted(),
                                        manager->isInputMonitoringGranted());
    });

    // Nothing changed, yet both flags are assigned and announced.
    manager->refreshStatus();
    EXPECT_EQ(seenAtAnnouncement.size(), 2u);

    // Observers see the old values: announcements come first.
    probe->setAccessibilityTrusted(true);
    probe->setInputMonitoringGranted(true);
    seenAtAnnouncement.clear();
    manager->refreshStatus();
    // Accessibility is assigned first. The first announcement sees both flags old, and the second
    // sees the new accessibility flag beside the old input monitoring flag.
    EXPECT_EQ(seenAtAnnouncement,
              (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}));

    // A poll tick is a refresh too.
    probe->setAccessibilityTrusted(false);
    manager->refreshStatus();
    // The refresh above was needed to start polling; clearing here leaves only the announcements
    // of the tick.
    seenAtAnnouncement.clear();
    tick();
    EXPECT_EQ(seenAtAnnouncement.size(), 2u);
}

TEST_F(PermissionManagerTest, ResetRunsBeforeResetFirstThenAsksAgainOnlyAfterTheResetReturns) {
    probe->setAccessibilityTrusted(true);
    auto manager = makeManager();
    probe->clearCalls();

    // Two promises tie the threads together: one holds the reset inside its hook until the test
    // lets go, the other reports which thread the reset runs on.
    std::promise<void> releaseReset;
    std::shared_future<void> released = releaseReset.get_future().share();
    std::promise<std::thread::id> resetThread;
    probe->setResetHook([&resetThread, released] {
        resetThread.set_value(std::this_thread::get_id());
        released.wait();
    });
    std::vector<std::string> events;
    const auto mainThread = std::this_thread::get_id();
    manager->setOnAccessibilityGranted([&] {
        events.push_back(std::this_thread::get_id() == mainThread ? "granted on main"
                                                                  : "granted elsewhere");
    });

    manager->resetAndRequestAccessibilityPermission([&] {
        events.push_back("before reset");
        // The callback runs before the probe is touched, so anything that must precede the reset
        // can be done in it.
        EXPECT_TRUE(probe->calls().empty());
    });
    // It has already run when the call returns, so it runs synchronously on the calling thread.
    EXPECT_EQ(events, (std::vector<std::string>{"before reset"}));
    auto resetStarted = resetThread.get_future();
    ASSERT_EQ(resetStarted.wait_for(60s), std::future_status::ready);
    EXPECT_NE(resetStarted.get(), mainThread);

    // While the reset is held, the main thread neither refreshes nor asks.
    queue->drain();
    EXPECT_TRUE(probe->calls().empty());
    EXPECT_TRUE(manager->isAccessibilityGranted());

    // The user grants access again at the prompt that follows the reset.
    probe->setPromptGrantsAccessibility(true);
    releaseReset.set_value();
    ASSERT_TRUE(queue->waitForWork(60s));
    // Refresh and prompt arrive as one piece of work, so nothing else on the queue can come
    // between them.
    EXPECT_EQ(queue->drain(), 1u);
    // The refresh must come before the prompt: it records the lost access, so that the grant at
    // the prompt starts from a true state. As the prompt grants, no help is opened.
    EXPECT_EQ(probe->calls(),
              (std::vector<Call>{Call::accessibilityReset, Call::accessibilityQuery,
                                 Call::inputMonitoringQuery, Call::accessibilityPrompt}));
    EXPECT_TRUE(manager->isAccessibilityGranted());
    EXPECT_EQ(events, (std::vector<std::string>{"before reset", "granted on main"}));
    // The refresh saw the revoked access and started polling; the next tick stops it.
    EXPECT_TRUE(manager->isPolling());
    tick();
    EXPECT_FALSE(manager->isPolling());
}

TEST_F(PermissionManagerTest, ResetWithoutAGrantLeavesTheHelpOpenAndPolls) {
    probe->setAccessibilityTrusted(true);
    auto manager = makeManager();
    // The callback before the reset is optional and left out here.
    manager->resetAndRequestAccessibilityPermission();
    ASSERT_TRUE(queue->waitForWork(60s));
    queue->drain();
    // The prompt grants nothing by default, so the loss caused by the reset remains.
    EXPECT_FALSE(manager->isAccessibilityGranted());
    EXPECT_EQ(probe->callCount(Call::accessibilityHelpOpened), 1u);
    EXPECT_TRUE(manager->isPolling());
    EXPECT_EQ(grantedCallbacks, 0);
}

TEST_F(PermissionManagerTest, AFailedGrantIsPublishedAtTheNextPollAndClearedOnceGranted) {
    auto manager = makeManager();
    EXPECT_EQ(manager->accessError(), "");
    int announcements = 0;
    const auto subscription = manager->objectWillChange().subscribe([&] { ++announcements; });

    probe->setLastError("The administrator password was not given.");
    tick();
    EXPECT_EQ(manager->accessError(), "The administrator password was not given.");
    // The two flags a refresh always assigns, and the error that changed.
    EXPECT_EQ(announcements, 3);

    tick();
    // The second failing tick adds only the two flag announcements, 3 + 2 = 5.
    EXPECT_EQ(announcements, 5) << "an error that stays is not announced again";

    probe->setAccessibilityTrusted(true);
    tick();
    EXPECT_EQ(manager->accessError(), "") << "a stale error would sit beside a working access";
}

TEST_F(PermissionManagerTest, NothingHappensOnceTheManagerIsGone) {
    auto manager = makeManager();
    ASSERT_TRUE(manager->isPolling());

    std::promise<void> releaseReset;
    std::shared_future<void> released = releaseReset.get_future().share();
    probe->setResetHook([released] { released.wait(); });
    manager->resetAndRequestAccessibilityPermission();
    // Drops the test's reference while a poll is pending and the reset may still be held. Neither
    // may keep the manager alive or use it afterwards.
    manager.reset();
    // The held reset is recorded only once its hook returns, so it still shows up after this
    // clearing.
    probe->clearCalls();

    // The pending poll tick and the finished reset find no manager.
    probe->setAccessibilityTrusted(true);
    releaseReset.set_value();
    ASSERT_TRUE(queue->waitForWork(60s));
    // Well past the 1500 ms at which the pending poll falls due, so that poll does get its turn.
    queue->advanceClock(10s);
    queue->drain();
    EXPECT_EQ(probe->calls(), (std::vector<Call>{Call::accessibilityReset}));
    EXPECT_EQ(grantedCallbacks, 0);
    // A lapsed tick does not re-arm itself.
    EXPECT_EQ(queue->timeUntilNextTimer(), std::nullopt);
}

} // namespace
} // namespace brindlewave
