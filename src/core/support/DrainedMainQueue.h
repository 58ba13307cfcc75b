#pragma once

#include "MainQueue.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace brindlewave {

// A main queue whose work runs only when its owner drains it: tests and the tool use it to
// decide exactly when main-thread work happens.
class DrainedMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;

    // Runs posted work, including work posted while draining, until none is left; returns how
    // many items ran.
    std::size_t drain();

    bool isEmpty() const;

    // Waits until some work is posted or the timeout passes; true when work is waiting.
    template <typename Duration> bool waitForWork(Duration timeout) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, timeout, [this] { return !work_.empty(); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

} // namespace brindlewave
