#pragma once

#include <atomic>
#include <chrono>

namespace brindlewave {

// A one-shot timer that the first report of a batch arms, so that the reports after it pay no
// system call. The reader polls fd(), then calls acknowledge() before it takes the batch: a report
// made after that arms the timer for the next one.
class BatchTimer {
public:
    // Throws std::system_error when the kernel gives no timer.
    explicit BatchTimer(std::chrono::milliseconds delay);
    ~BatchTimer();
    BatchTimer(const BatchTimer&) = delete;
    BatchTimer& operator=(const BatchTimer&) = delete;

    int fd() const { return fd_; }
    // Any thread; lock-free.
    void arm();
    // Makes the timer due at once, armed or not: a batch that cannot wait, or a reader to stop.
    void fireNow();
    void acknowledge();
    // Blocks until the timer is due (for a reader that waits on nothing else).
    void wait() const;

private:
    const std::chrono::milliseconds delay_;
    const int fd_;
    std::atomic<bool> isArmed_{false};
};

} // namespace brindlewave
