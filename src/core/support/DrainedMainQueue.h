#pragma once

#include "MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace brindlewave {

// A main queue whose work runs only when its owner drains it: tests and the tool use it to
// decide exactly when main-thread work happens. Its timers follow a clock of its own: the real
// steady clock, or, for tests, a manual one that moves only when told.
class DrainedMainQueue final : public MainQueue {
public:
    enum class ClockMode { real, manual };

    explicit DrainedMainQueue(ClockMode mode = ClockMode::real);

    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Manual clock only (std::logic_error otherwise): moves the clock forward. Nothing runs
    // until the next drain().
    void advanceClock(std::chrono::milliseconds by);

    // Runs what is ready until nothing is: posted work first, in posting order, then timers that
    // are due, earliest first (equal times in posting order), including whatever that work posts
    // or schedules. Never sleeps. Returns how many items ran.
    std::size_t drain();

    // True when nothing is ready to run; timers not yet due do not count.
    bool isEmpty() const;

    // How long until the earliest timer is due (zero when it already is); none without timers.
    std::optional<std::chrono::steady_clock::duration> timeUntilNextTimer() const;

    // Waits until work is posted or a timer is due, or the timeout passes; true when work is
    // ready. Under the manual clock only advanceClock() makes a timer due.
    template <typename Duration> bool waitForWork(Duration timeout) {
        return waitForWorkUntil(std::chrono::steady_clock::now() +
                                std::chrono::ceil<std::chrono::steady_clock::duration>(timeout));
    }

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    bool waitForWorkUntil(TimePoint deadline);
    TimePoint nowLocked() const;
    bool hasReadyWorkLocked() const;

    const ClockMode mode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    // A multimap keeps timers with equal due times in the order they were scheduled.
    std::multimap<TimePoint, std::function<void()>> timers_;
    TimePoint manualNow_{};
};

} // namespace brindlewave
