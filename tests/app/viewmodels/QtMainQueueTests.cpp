/*
 * Checks the queue that carries work from any thread to the Qt GUI thread. A test posts closures
 * made by a WorkLog, turns the event loop with qWaitFor until they have run, and then compares the
 * logged texts and the thread they ran on. The checks cover posting order, lower bounds for
 * delays, and dropping what is still pending when the queue is destroyed. The tests run on the GUI
 * thread, so nothing posted can run until they let the loop turn.
 */
#include "viewmodels/QtMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gmock/gmock.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlewave {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int waitLimitMs = 10000; // a bound for waiting only, never an expectation

// Work only ever runs on the GUI thread, so the log needs no lock there; the lock covers the
// posting threads' reads in the checks.
class WorkLog {
public:
    // The closure owns its text but refers to the log by pointer, so the log has to outlive any
    // queue that may still run the work.
    std::function<void()> entry(std::string text) {
        return [this, text = std::move(text)] {
            const std::lock_guard lock(mutex_);
            entries_.push_back(text);
            // Once false it stays false, so one entry on a wrong thread is not covered up by later
            // ones. With no entries it is true, which is why the tests wait for entries first.
            ranOnGuiThread_ = ranOnGuiThread_ &&
                              QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    std::vector<std::string> entries() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }
    // Takes the lock through entries() alone. Locking here as well would deadlock, since
    // std::mutex cannot be locked twice by one thread.
    std::size_t size() const { return entries().size(); }
    bool ranOnGuiThread() const {
        const std::lock_guard lock(mutex_);
        return ranOnGuiThread_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    bool ranOnGuiThread_ = true;
};

// Joining each thread before the next post gives all posts one definite order, so the six entries
// can be compared as a single list.
TEST(QtMainQueueTest, PostsFromOtherThreadsRunOnTheGuiThreadInPostingOrder) {
    QtMainQueue queue;
    WorkLog log;
    queue.post(log.entry("main 1"));
    std::thread([&] {
        for (int index = 0; index < 3; ++index) {
            queue.post(log.entry("first " + std::to_string(index)));
        }
    }).join();
    std::thread([&] { queue.post(log.entry("second")); }).join();
    queue.post(log.entry("main 2"));
    EXPECT_EQ(log.size(), 0u); // never inline

    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 6; }, waitLimitMs));
    EXPECT_THAT(log.entries(),
                ElementsAre("main 1", "first 0", "first 1", "first 2", "second", "main 2"));
    EXPECT_TRUE(log.ranOnGuiThread());
}

TEST(QtMainQueueTest, ConcurrentPostersKeepTheirOwnOrder) {
    QtMainQueue queue;
    WorkLog log;
    constexpr int perThread = 200;
    std::thread first([&] {
        for (int index = 0; index < perThread; ++index) {
            queue.post(log.entry("a" + std::to_string(index)));
        }
    });
    std::thread second([&] {
        for (int index = 0; index < perThread; ++index) {
            queue.post(log.entry("b" + std::to_string(index)));
        }
    });
    first.join();
    second.join();
    // Both threads have ended, so 400 entries are certain to arrive. How the two series mix is
    // left open, and the letters separate them again below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 2 * perThread; }, waitLimitMs));

    std::vector<std::string> fromFirst;
    std::vector<std::string> fromSecond;
    for (const auto& entry : log.entries()) {
        (entry[0] == 'a' ? fromFirst : fromSecond).push_back(entry);
    }
    std::vector<std::string> expectedFirst;
    std::vector<std::string> expectedSecond;
    for (int index = 0; index < perThread; ++index) {
        expectedFirst.push_back("a" + std::to_string(index));
        expectedSecond.push_back("b" + std::to_string(index));
    }
    EXPECT_THAT(fromFirst, ElementsAreArray(expectedFirst));
    EXPECT_THAT(fromSecond, ElementsAreArray(expectedSecond));
    EXPECT_TRUE(log.ranOnGuiThread());
}

TEST(QtMainQueueTest, DelayedWorkWaitsAtLeastItsDelayAndNegativeCountsAsZero) {
    QtMainQueue queue;
    WorkLog log;
    QElapsedTimer clock;
    clock.start();
    // -1 stands for not run yet, since a measured time is at least 0.
    qint64 lateRanAfter = -1;
    // Posted first but due last. It writes to its own variable and not to the log, so the wait for
    // two entries does not include it. The clock started before the post, so the reading cannot be
    // shorter than the real delay.
    queue.postAfter(40ms, [&] { lateRanAfter = clock.elapsed(); });
    // A negative delay must not put the work ahead of or behind its turn: treated as zero, it runs
    // before the zero delay that was posted after it.
    queue.postAfter(-5s, log.entry("negative"));
    queue.postAfter(0ms, log.entry("zero"));
    EXPECT_EQ(log.size(), 0u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 2; }, waitLimitMs));
    EXPECT_THAT(log.entries(), ElementsAre("negative", "zero"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lateRanAfter >= 0; }, waitLimitMs));
    EXPECT_GE(lateRanAfter, 40); // the contract's lower bound, not a speed check
}

TEST(QtMainQueueTest, DelayedWorkFromAnotherThreadRunsOnTheGuiThread) {
    QtMainQueue queue;
    WorkLog log;
    // The posting thread has no event loop and has normally ended before the delay is over, so the
    // timer must not depend on that thread.
    std::thread([&] { queue.postAfter(1ms, log.entry("later")); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 1; }, waitLimitMs));
    EXPECT_TRUE(log.ranOnGuiThread());
}

TEST(QtMainQueueTest, WorkStillQueuedWhenTheQueueGoesIsDropped) {
    // Declared outside the block so that it is still valid if dropped work should run after all,
    // and the failure shows as an entry.
    WorkLog log;
    {
        QtMainQueue queue;
        queue.post(log.entry("posted"));
        queue.postAfter(0ms, log.entry("delayed"));
        // A delayed post from another thread may still be on its way to the GUI thread when the
        // queue is destroyed, so it is tested apart from the local one.
        std::thread([&] { queue.postAfter(0ms, log.entry("delayed elsewhere")); }).join();
    }
    // A marker posted afterwards proves that the loop turned past the dropped work.
    bool turned = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { turned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, waitLimitMs));
    // One more pass for zero-delay timers, which the loop may handle after the posted marker.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 0u);
}

} // namespace
} // namespace brindlewave
