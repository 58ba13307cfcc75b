#pragma once

#include "support/DrainedMainQueue.h"
#include "support/MainQueue.h"

namespace brindlewave {

// The service's main queue: work runs on the epoll loop's thread, which an eventfd wakes when work
// is posted from the tap thread or elsewhere.
class LoopMainQueue final : public MainQueue {
public:
    LoopMainQueue();
    ~LoopMainQueue() override;

    LoopMainQueue(const LoopMainQueue&) = delete;
    LoopMainQueue& operator=(const LoopMainQueue&) = delete;

    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Readable while work is waiting.
    int wakeFd() const { return wakeFd_; }
    // Loop thread: runs what is ready and returns the milliseconds until the next timer, -1 when
    // there is none.
    int runReady();

private:
    void wake() const;

    DrainedMainQueue queue_;
    int wakeFd_;
};

} // namespace brindlewave
