/*
 * Checks that queued tasks run one at a time, in order, on a thread of the queue's own, and that
 * nothing queued is lost at destruction. Tasks write into locals of the test by reference, so each
 * test drains the queue, through sync() or the destructor, before it reads them. The last test
 * ties the thread's name to the queue's label.
 */
#include "support/SerialQueue.h"
#include "support/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <pthread.h>
#include <set>
#include <thread>
#include <vector>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksInOrderOnOneThreadOfItsOwn) {
    SerialQueue queue("org.brindlewave.test");
    EXPECT_EQ(queue.label(), "org.brindlewave.test");
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        // The index is captured by value, since the loop has moved on by the time the task runs.
        queue.async([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    queue.sync();
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(SerialQueue, TasksNeverOverlap) {
    SerialQueue queue("overlap");
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    // Queued from several threads at once, so a second worker would show up here.
    {
        std::vector<std::jthread> producers;
        for (int t = 0; t < 4; ++t) {
            producers.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    queue.async([&] {
                        // The count is 1 here unless another task is between its own increment and
                        // decrement; the yield gives such a task a chance to get in.
                        const int now = ++running;
                        mostAtOnce = std::max(mostAtOnce.load(), now);
                        std::this_thread::yield();
                        --running;
                    });
                }
            });
        }
    }
    queue.sync();
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(SerialQueue, SyncWaitsForEveryEarlierTask) {
    SerialQueue queue("sync");
    queue.sync(); // nothing queued: returns at once

    bool slowDone = false; // plain on purpose: sync() must order it (TSan)
    int count = 0;
    queue.async([&] {
        std::this_thread::sleep_for(50ms);
        slowDone = true;
    });
    for (int i = 0; i < 10; ++i) {
        queue.async([&] { ++count; });
    }
    queue.sync();
    EXPECT_TRUE(slowDone);
    EXPECT_EQ(count, 10);
}

TEST(SerialQueue, DestructorFinishesEveryQueuedTask) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran = 0;
    std::atomic<bool> followUpRan = false;
    {
        SerialQueue queue("teardown");
        // Hold the worker so that the rest is still queued when the destructor starts.
        queue.async([released] { released.wait(); });
        for (int i = 0; i < 1000; ++i) {
            queue.async([&] { ++ran; });
        }
        queue.async([&] { queue.async([&] { followUpRan = true; }); });
        // Released only once everything is queued. Without this the worker would stay blocked and
        // the destructor would never finish.
        release.set_value();
    }
    EXPECT_EQ(ran, 1000);
    EXPECT_TRUE(followUpRan);
}

TEST(SerialQueue, ThreadNameIsTheEndOfTheLabel) {
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"", ""},
        {"rules", "rules"},
        {"exactly15chars!", "exactly15chars!"},
        {"sixteen chars!!!", "ixteen chars!!!"},
        {"com.brindlewave.rules-io", "lewave.rules-io"},
    };
    // Linux thread names hold 15 bytes and a terminator, so the last 15 are kept:
    // "com.brindlewave.rules-io" has 24 characters and loses its first nine, "com.brind".
    for (const auto& c : cases) {
        EXPECT_EQ(threadNameForLabel(c.label), c.name) << c.label;
    }

    SerialQueue queue("com.brindlewave.rules-io");
    char name[16] = {};
    queue.async([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    queue.sync();
    EXPECT_STREQ(name, threadNameForLabel(queue.label()).c_str());
}

} // namespace
} // namespace brindlewave
