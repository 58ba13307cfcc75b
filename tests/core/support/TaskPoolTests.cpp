/*
 * Checks when and where a pool runs its tasks: immediate ones on its threads, delayed ones when
 * due, when fired early through their handle, or at the latest when the pool is destroyed.
 * Promises signal that a task has run, and pools with a single thread make the order of tasks
 * predictable. The last test covers cancellation handlers.
 */
#include "support/CancellationToken.h"
#include "support/TaskPool.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsPostedTasksOnItsThreads) {
    TaskPool pool("test.pool", 2);
    std::promise<std::thread::id> ranOn;
    pool.post([&] { ranOn.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
}

TEST(TaskPool, DelayedTasksWaitWithoutHoldingAThread) {
    std::promise<void> late;
    std::promise<void> early;
    TaskPool pool("test.pool", 1); // destroyed first: it runs the late task on its way out
    pool.postAfter(10s, [&] { late.set_value(); });
    // The only thread is free while the first task waits.
    pool.post([&] { early.set_value(); });
    EXPECT_EQ(early.get_future().wait_for(5s), std::future_status::ready);
    // The late task is still waiting here. It runs when the pool is destroyed, so its promise has
    // to outlive the pool.
    EXPECT_EQ(late.get_future().wait_for(50ms), std::future_status::timeout);
}

TEST(TaskPool, DelayedTasksRunInDueOrder) {
    TaskPool pool("test.pool", 1);
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    // Posted first but due last, so running in the order of posting would give 2, 1.
    pool.postAfter(60ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
        done.set_value();
    });
    pool.postAfter(20ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(TaskPool, FireNowRunsAWaitingTaskOnceAtOnce) {
    TaskPool pool("test.pool", 1);
    std::atomic<int> runs = 0;
    std::promise<void> ran;
    auto task = pool.postAfter(1h, [&] {
        ++runs;
        ran.set_value();
    });
    // Brings the task forward from an hour away; the five-second limit below shows that it did not
    // wait for its due time.
    task->fireNow();
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
    task->fireNow();
    std::promise<void> after;
    // With one thread, this marker shows that the work queued before it is over, so a second run
    // caused by the repeated fireNow() would have been counted.
    pool.post([&] { after.set_value(); });
    after.get_future().wait();
    EXPECT_EQ(runs, 1);
}

TEST(TaskPool, DelaysBeyondTheClocksRangeSaturate) {
    using std::chrono::milliseconds;
    using Duration = TaskPool::Clock::duration;
    constexpr auto msMax = std::numeric_limits<milliseconds::rep>::max();
    constexpr auto msMin = std::numeric_limits<milliseconds::rep>::min();
    // With a clock that counts nanoseconds in 64 bits, the range ends near 9.22e18.
    // 9,300,000,000,000 ms are 9.3e18 ns, just beyond it, so the result stays at the maximum
    // instead of wrapping to a negative value.
    const std::pair<milliseconds, Duration> cases[] = {
        {milliseconds(35), 35ms},
        {milliseconds(-5), -5ms},
        {milliseconds(3'600'000), 1h},
        {milliseconds(9'300'000'000'000), Duration::max()},
        {milliseconds(msMax), Duration::max()},
        {milliseconds(msMin), Duration::min()},
    };
    for (const auto& [delay, expected] : cases) {
        EXPECT_EQ(TaskPool::saturatingClockDuration(delay), expected) << delay.count() << " ms";
    }

    // With one thread, tasks run in due order: one whose due time wrapped into the past would
    // run before the short one.
    std::atomic<int> farRuns = 0;
    std::promise<void> shortRan;
    TaskPool pool("test.pool", 1);
    std::vector<std::shared_ptr<TaskPool::DelayedTask>> far;
    for (const milliseconds delay : {milliseconds(9'300'000'000'000), milliseconds(msMax)}) {
        far.push_back(pool.postAfter(delay, [&] { ++farRuns; }));
    }
    // Already in the clock's own unit, so nothing is converted; here it is adding the delay to the
    // present time that must not overflow.
    far.push_back(pool.postAfter(Duration::max(), [&] { ++farRuns; }));
    pool.postAfter(1ms, [&] { shortRan.set_value(); });
    shortRan.get_future().wait();
    EXPECT_EQ(farRuns, 0);
    // Still waiting, so they can be made to run.
    for (const auto& task : far) {
        task->fireNow();
    }
    std::promise<void> after;
    pool.post([&] { after.set_value(); });
    after.get_future().wait();
    // Two delays from the loop and the one of Duration::max().
    EXPECT_EQ(farRuns, 3);
}

TEST(TaskPool, DestructionRunsWaitingTasksAndOutlivedHandlesAreHarmless) {
    std::atomic<int> runs = 0;
    std::shared_ptr<TaskPool::DelayedTask> handle;
    {
        TaskPool pool("test.pool", 2);
        handle = pool.postAfter(1h, [&] { ++runs; });
        pool.post([&] { ++runs; });
    }
    // The destructor does not wait the hour: it runs the delayed task early, along with the posted
    // one.
    EXPECT_EQ(runs, 2);
    // The handle shares ownership of the task and may outlive the pool; firing it now must not run
    // the task again.
    handle->fireNow();
    EXPECT_EQ(runs, 2);
}

TEST(CancellationToken, HandlersRunOnceWhenCancelledOrAtOnceAfterwards) {
    CancellationToken token;
    // Copies share one state, so cancelling through the token shows in the copy.
    const CancellationToken copy = token;
    int calls = 0;
    token.onCancel([&] { ++calls; });
    EXPECT_FALSE(copy.isCancelled());
    token.cancel();
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(calls, 1);
    // Registered after the cancellation, the handler runs before onCancel() returns, which is why
    // the count is already 2 on the next line.
    token.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace brindlewave
