/*
 * Exercises a queue whose work runs only when its owner calls drain, on the thread that calls it.
 * Other threads may post work or timers, and waitForWork blocks until something is ready or a
 * timeout passes. Timers follow the real clock by default; in manual mode they move only with
 * advanceClock, which lets most timer tests check exact times without sleeping. The count drain
 * returns covers posted work and timers alike.
 */
#include "support/DrainedMainQueue.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

TEST(DrainedMainQueue, RunsWorkOnlyWhenDrainedInPostingOrder) {
    DrainedMainQueue queue;
    std::vector<int> order;
    EXPECT_TRUE(queue.isEmpty());
    for (int i = 0; i < 5; ++i) {
        // The loop counter is captured by value; a reference would dangle by the time the work
        // runs.
        queue.post([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.drain(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(DrainedMainQueue, WorkPostedWhileDrainingRunsInTheSameDrainAfterWhatWasQueued) {
    DrainedMainQueue queue;
    std::vector<std::string> order;
    MainQueue& main = queue; // callers only see the interface
    main.post([&] {
        order.push_back("first");
        main.post([&] {
            order.push_back("nested");
            main.post([&] { order.push_back("nested again"); });
        });
    });
    main.post([&] { order.push_back("second"); });
    // The count includes work added during the drain: two items were queued at the start, and each
    // nested post adds one more. The nested item goes behind "second", which was already waiting.
    EXPECT_EQ(queue.drain(), 4u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "nested", "nested again"}));
    EXPECT_TRUE(queue.isEmpty());
}

TEST(DrainedMainQueue, AcceptsWorkFromManyThreadsKeepingEachThreadsOrder) {
    constexpr int threadCount = 4;
    constexpr int postsPerThread = 500;
    DrainedMainQueue queue;
    // Touched only by drained work, that is, on this thread.
    std::vector<std::vector<int>> seen(threadCount);
    std::size_t ran = 0;
    {
        // Declared inside the block so that the jthreads join at its end. After that no post can
        // still be on its way, and the final drain must bring the total to 4 * 500 = 2000.
        std::vector<std::jthread> posters;
        for (int t = 0; t < threadCount; ++t) {
            posters.emplace_back([&queue, &seen, t] {
                for (int i = 0; i < postsPerThread; ++i) {
                    queue.post([&seen, t, i] { seen[t].push_back(i); });
                }
            });
        }
        // Drain while the others post, as the main thread would.
        for (int round = 0; round < 100; ++round) {
            ran += queue.drain();
        }
    }
    ran += queue.drain();
    EXPECT_EQ(ran, std::size_t{threadCount * postsPerThread});
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), std::size_t{postsPerThread});
        // Each thread posts rising numbers, so a sorted list of the right size shows that its own
        // order was kept. Order between threads is not checked.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST(DrainedMainQueue, WaitForWork) {
    DrainedMainQueue queue;
    EXPECT_FALSE(queue.waitForWork(10ms));

    bool ran = false;
    // Declared after the queue and the flag it uses, so it is joined before they are destroyed.
    // The work itself runs in drain on this thread, so the flag needs no lock.
    std::jthread poster([&] {
        std::this_thread::sleep_for(20ms);
        queue.post([&] { ran = true; });
    });
    // The long timeout is only a limit for a hung test; the wait should end as soon as the post
    // arrives, after about 20 ms.
    EXPECT_TRUE(queue.waitForWork(60s));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_TRUE(ran);

    // Work already waiting is reported at once.
    queue.post([] {});
    EXPECT_TRUE(queue.waitForWork(0ms));
}

TEST(DrainedMainQueue, TimersRunWhenDueInDueOrderAfterPostedWork) {
    DrainedMainQueue queue(DrainedMainQueue::ClockMode::manual);
    MainQueue& main = queue;
    std::vector<std::string> order;
    EXPECT_EQ(queue.timeUntilNextTimer(), std::nullopt);
    main.postAfter(30ms, [&] { order.push_back("30"); });
    main.postAfter(10ms, [&] { order.push_back("10a"); });
    main.postAfter(20ms, [&] { order.push_back("20"); });
    main.postAfter(10ms, [&] { order.push_back("10b"); });
    // A negative delay counts as already due rather than as an error.
    main.postAfter(-5ms, [&] { order.push_back("past"); });
    main.post([&] { order.push_back("posted"); });

    // The past timer is due at once, after posted work.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "past"}));
    EXPECT_EQ(queue.timeUntilNextTimer(), std::chrono::steady_clock::duration(10ms));
    EXPECT_TRUE(queue.isEmpty()); // pending timers are not ready work

    queue.advanceClock(9ms);
    EXPECT_EQ(queue.drain(), 0u);
    EXPECT_EQ(queue.timeUntilNextTimer(), std::chrono::steady_clock::duration(1ms));
    queue.advanceClock(1ms);
    EXPECT_FALSE(queue.isEmpty());
    // The clock now stands at 10 ms, so both 10 ms timers are due, and timers with equal due times
    // keep their posting order: 10a, then 10b.
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(order.back(), "10b");

    // Far past both remaining timers: one drain runs them in due order, not posting order.
    queue.advanceClock(100ms);
    // At 110 ms the 20 ms timer is 90 ms overdue, yet the time left is reported as zero, not as a
    // negative value.
    EXPECT_EQ(queue.timeUntilNextTimer(), std::chrono::steady_clock::duration::zero());
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "past", "10a", "10b", "20", "30"}));
    EXPECT_EQ(queue.timeUntilNextTimer(), std::nullopt);
}

TEST(DrainedMainQueue, WorkScheduledByTimersRunsInTheSameDrainOnlyWhenReady) {
    DrainedMainQueue queue(DrainedMainQueue::ClockMode::manual);
    MainQueue& main = queue;
    std::vector<std::string> order;
    // A re-armed timer, as a repeating poll is built.
    std::function<void()> tick = [&] {
        order.push_back("tick");
        main.post([&] { order.push_back("posted by tick"); });
        main.postAfter(0ms, [&] { order.push_back("due at once"); });
        main.postAfter(10ms, tick);
    };
    main.postAfter(10ms, tick);
    queue.advanceClock(10ms);
    // The tick, its posted work and its zero-delay timer run now. The re-armed tick is due at 20
    // ms while the clock stays at 10 ms, so the drain ends instead of looping forever.
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"tick", "posted by tick", "due at once"}));
    // The clock did not move while draining, so the re-armed tick waits a whole interval.
    EXPECT_EQ(queue.timeUntilNextTimer(), std::chrono::steady_clock::duration(10ms));
    queue.advanceClock(10ms);
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order.size(), 6u);
}

TEST(DrainedMainQueue, OnlyTheManualClockCanBeAdvanced) {
    DrainedMainQueue queue;
    EXPECT_THROW(queue.advanceClock(1ms), std::logic_error);
}

TEST(DrainedMainQueue, RealClockTimersWaitAtLeastTheirDelay) {
    DrainedMainQueue queue;
    bool ranLate = false;
    // Posted first but due last, so the next timer reported below must be chosen by due time, not
    // by posting order.
    queue.postAfter(1h, [&] { ranLate = true; });
    // Read before the 20 ms timer is posted, so the time measured from here cannot be shorter than
    // the timer's own delay.
    const auto start = std::chrono::steady_clock::now();
    bool ran = false;
    queue.postAfter(20ms, [&] { ran = true; });
    const auto untilNext = queue.timeUntilNextTimer();
    ASSERT_TRUE(untilNext.has_value());
    // Only an upper bound can be checked, because real time passes between posting and asking.
    EXPECT_LE(*untilNext, std::chrono::steady_clock::duration(20ms));

    // A due timer counts as work for a waiter, even though nothing was posted.
    while (!ran) {
        ASSERT_TRUE(queue.waitForWork(60s));
        queue.drain();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_FALSE(ranLate);
    // The one-hour timer is still pending, but a timer that is not yet due must not end the wait
    // early.
    EXPECT_FALSE(queue.waitForWork(5ms));
}

TEST(DrainedMainQueue, WaitForWorkWakesWhenTheManualClockMakesATimerDue) {
    DrainedMainQueue queue(DrainedMainQueue::ClockMode::manual);
    bool ran = false;
    queue.postAfter(1500ms, [&] { ran = true; });
    // The timeout here runs in real time even though the timers follow the manual clock, so this
    // returns false after 10 ms with the timer still pending.
    EXPECT_FALSE(queue.waitForWork(10ms));

    std::jthread advancer([&] {
        std::this_thread::sleep_for(20ms);
        // Nothing is posted here, so advancing the clock must itself wake the waiting thread.
        queue.advanceClock(1500ms);
    });
    EXPECT_TRUE(queue.waitForWork(60s));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_TRUE(ran);
}

TEST(DrainedMainQueue, AcceptsTimersFromManyThreadsWhileTheClockMoves) {
    constexpr int threadCount = 4;
    constexpr int timersPerThread = 300;
    DrainedMainQueue queue(DrainedMainQueue::ClockMode::manual);
    std::size_t ran = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&queue, t] {
                for (int i = 0; i < timersPerThread; ++i) {
                    // Delays run from 0 to 6 ms, while only the first thread moves the clock, by
                    // 300 ms in total.
                    queue.postAfter(std::chrono::milliseconds(i % 7), [] {});
                    if (t == 0) {
                        queue.advanceClock(1ms);
                    }
                    (void)queue.timeUntilNextTimer();
                }
            });
        }
        for (int round = 0; round < 100; ++round) {
            ran += queue.drain();
        }
    }
    // All threads have joined. A timer posted last is at most 6 ms ahead of the clock, so 10 ms
    // makes each remaining one due, and the total must be 4 * 300 = 1200.
    queue.advanceClock(10ms);
    ran += queue.drain();
    EXPECT_EQ(ran, std::size_t{threadCount * timersPerThread});
    EXPECT_EQ(queue.timeUntilNextTimer(), std::nullopt);
}

} // namespace
} // namespace brindlewave
