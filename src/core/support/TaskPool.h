#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindlewave {

// A few worker threads for short tasks, with delayed tasks that wait without holding a thread.
class TaskPool {
    struct State;

public:
    using Clock = std::chrono::steady_clock;

    // A delayed task that has not run yet can be made to run at once.
    class DelayedTask {
    public:
        void fireNow();

    private:
        friend class TaskPool;
        std::weak_ptr<State> state_;
        std::multimap<Clock::time_point, std::shared_ptr<DelayedTask>>::iterator position_;
        std::function<void()> work_;
        bool isScheduled_ = false;
    };

    TaskPool(std::string label, std::size_t threadCount);
    // Delayed tasks still waiting run at once, queued tasks finish, then the threads end.
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);
    // A delay too long for the clock waits until the clock's end instead of wrapping around.
    std::shared_ptr<DelayedTask> postAfter(Clock::duration delay, std::function<void()> task);
    template <typename Rep, typename Period>
    std::shared_ptr<DelayedTask> postAfter(std::chrono::duration<Rep, Period> delay,
                                           std::function<void()> task) {
        return postAfter(saturatingClockDuration(delay), std::move(task));
    }

    // A coarser duration in the clock's units, held at the ends of their range instead of
    // overflowing (a million hours of milliseconds does not fit in nanoseconds).
    template <typename Rep, typename Period>
    static Clock::duration saturatingClockDuration(std::chrono::duration<Rep, Period> delay) {
        using Source = std::chrono::duration<Rep, Period>;
        constexpr auto longest = std::chrono::duration_cast<Source>(Clock::duration::max());
        constexpr auto shortest = std::chrono::duration_cast<Source>(Clock::duration::min());
        if (delay >= longest) {
            return Clock::duration::max();
        }
        if (delay <= shortest) {
            return Clock::duration::min();
        }
        return std::chrono::duration_cast<Clock::duration>(delay);
    }

private:
    // Shared with the threads, so a thread that outlives the pool (its last owner let go inside
    // one of its tasks) still finds it.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> ready;
        std::multimap<Clock::time_point, std::shared_ptr<DelayedTask>> delayed;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
};

} // namespace brindlewave
