/*
 * Holds posted work and timers in two containers under one mutex and runs them on whichever thread
 * calls drain(). Each change signals a condition variable, so a waiting thread looks again at what
 * is ready. Functions whose names end in Locked expect the caller to hold the mutex already.
 */
#include "DrainedMainQueue.h"

#include <algorithm>
#include <stdexcept>

namespace brindlewave {

DrainedMainQueue::DrainedMainQueue(ClockMode mode)
    : mode_(mode) {}

void DrainedMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    changed_.notify_all();
}

void DrainedMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // The due time is fixed here. On the manual clock, a 50 ms timer set at 0 is still waiting
        // after an advance of 49 and is due at exactly 50.
        timers_.emplace(nowLocked() + std::max(delay, std::chrono::milliseconds::zero()),
                        std::move(work));
    }
    // A waiter may have to wake earlier for this timer than for the one it was waiting for.
    changed_.notify_all();
}

void DrainedMainQueue::advanceClock(std::chrono::milliseconds by) {
    if (mode_ != ClockMode::manual) {
        throw std::logic_error("advanceClock needs the manual clock");
    }
    {
        std::lock_guard lock(mutex_);
        manualNow_ += std::max(by, std::chrono::milliseconds::zero());
    }
    changed_.notify_all();
}

std::size_t DrainedMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            // Posted work is looked at first in every round, so a due timer waits for as long as
            // running work keeps posting more.
            if (!work_.empty()) {
                next = std::move(work_.front());
                work_.pop_front();
            } else if (!timers_.empty() && timers_.begin()->first <= nowLocked()) {
                next = std::move(timers_.begin()->second);
                timers_.erase(timers_.begin());
            } else {
                return ran;
            }
        }
        // Run without the mutex, because the work may itself call post() or postAfter(), which
        // lock it.
        next();
        ++ran;
    }
}

bool DrainedMainQueue::isEmpty() const {
    std::lock_guard lock(mutex_);
    return !hasReadyWorkLocked();
}

std::optional<std::chrono::steady_clock::duration> DrainedMainQueue::timeUntilNextTimer() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) {
        return std::nullopt;
    }
    return std::max(timers_.begin()->first - nowLocked(), std::chrono::steady_clock::duration{});
}

bool DrainedMainQueue::waitForWorkUntil(TimePoint deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tested before the deadline, so a zero timeout still reports work that is ready.
        if (hasReadyWorkLocked()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        TimePoint wakeAt = deadline;
        // The manual clock moves only in advanceClock(), which wakes us.
        if (mode_ == ClockMode::real && !timers_.empty()) {
            wakeAt = std::min(wakeAt, timers_.begin()->first);
        }
        // A wake-up proves nothing by itself: it may be spurious or concern a timer not yet due,
        // so the loop tests again.
        changed_.wait_until(lock, wakeAt);
    }
}

DrainedMainQueue::TimePoint DrainedMainQueue::nowLocked() const {
    return mode_ == ClockMode::real ? std::chrono::steady_clock::now() : manualNow_;
}

bool DrainedMainQueue::hasReadyWorkLocked() const {
    return !work_.empty() || (!timers_.empty() && timers_.begin()->first <= nowLocked());
}

} // namespace brindlewave
