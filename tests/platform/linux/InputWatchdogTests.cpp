/*
 * These tests check when a watchdog decides that a call has run too long and calls its let-go
 * callback. Each test builds a watchdog with a limit and a callback, then brackets a pretend call
 * with callStarted() and callEnded(); the latter returns true only if the call was not let go.
 * Limits are chosen far from the waits around them: 10 s where nothing may fire, 10 or 20 ms where
 * an overrun is wanted.
 */
#include "linux/InputWatchdog.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

// Counts the watchdog's let-go calls and lets the test wait for one.
struct LetGoRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            changed.notify_all();
        };
    }
    // The predicate asks for at least `wanted` and is tested before waiting, so a let-go that came
    // earlier is not missed. On timeout the result is false.
    bool waitForCount(int wanted, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return count >= wanted; });
    }
    int current() {
        std::lock_guard lock(mutex);
        return count;
    }
};

TEST(InputWatchdogTest, CallsThatEndInTimeAreLeftAlone) {
    LetGoRecorder letGo;
    InputWatchdog watchdog(10s, letGo.callback());
    for (int i = 0; i < 1000; ++i) {
        watchdog.callStarted();
        EXPECT_TRUE(watchdog.callEnded());
    }
    EXPECT_EQ(letGo.current(), 0);
}

TEST(InputWatchdogTest, AnOverrunningCallIsLetGoOnceWhileItStillRuns) {
    LetGoRecorder letGo;
    InputWatchdog watchdog(20ms, letGo.callback());
    watchdog.callStarted();
    // The call is still running: the watchdog acts without waiting for it.
    ASSERT_TRUE(letGo.waitForCount(1));
    // A further 100 ms is five times the limit, so a watchdog that fired repeatedly would push the
    // count past 1.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(letGo.current(), 1);
    EXPECT_FALSE(watchdog.callEnded());

    // The next call is timed afresh, and a later overrun is caught again.
    watchdog.callStarted();
    EXPECT_TRUE(watchdog.callEnded());
    EXPECT_EQ(letGo.current(), 1);
    watchdog.callStarted();
    ASSERT_TRUE(letGo.waitForCount(2));
    EXPECT_FALSE(watchdog.callEnded());
}

TEST(InputWatchdogTest, TheEndOfAnOverrunCallWaitsForTheLetGoToFinish) {
    std::atomic<bool> letGoFinished{false};
    std::atomic<bool> letGoStarted{false};
    InputWatchdog watchdog(10ms, [&] {
        letGoStarted = true;
        std::this_thread::sleep_for(200ms);
        letGoFinished = true;
    });
    watchdog.callStarted();
    while (!letGoStarted) {
        std::this_thread::sleep_for(1ms);
    }
    // The let-go has only begun its 200 ms sleep here, so callEnded() has to block for the flag
    // below to be set.
    EXPECT_FALSE(watchdog.callEnded());
    EXPECT_TRUE(letGoFinished);
}

} // namespace
} // namespace brindlewave
