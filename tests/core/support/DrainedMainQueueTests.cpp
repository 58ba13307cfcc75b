#include "support/DrainedMainQueue.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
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
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST(DrainedMainQueue, WaitForWork) {
    DrainedMainQueue queue;
    EXPECT_FALSE(queue.waitForWork(10ms));

    bool ran = false;
    std::jthread poster([&] {
        std::this_thread::sleep_for(20ms);
        queue.post([&] { ran = true; });
    });
    EXPECT_TRUE(queue.waitForWork(60s));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_TRUE(ran);

    // Work already waiting is reported at once.
    queue.post([] {});
    EXPECT_TRUE(queue.waitForWork(0ms));
}

} // namespace
} // namespace brindlewave
