#pragma once

#include <chrono>
#include <functional>

namespace brindlewave {

// Posts work to the main thread, where all observable state changes. Callable from any thread;
// work runs in the order it was posted.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    // Runs the work on the main thread once at least `delay` has passed; a delay below zero counts
    // as zero. Timers cannot be cancelled: a timer that may outlive its purpose checks on firing
    // whether it is still wanted.
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

} // namespace brindlewave
