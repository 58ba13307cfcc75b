#pragma once

#include <functional>

namespace brindlewave {

// Posts work to the main thread, where all observable state changes. Callable from any thread;
// work runs in the order it was posted.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

} // namespace brindlewave
