/*
 * Pairs a work queue that knows timers with an eventfd, so that posting from another thread ends
 * the epoll loop's wait. Posting queues first and writes the descriptor second, while runReady()
 * clears the descriptor first and drains second. Work posted in between therefore leaves the
 * descriptor readable for another turn.
 */
#include "LoopMainQueue.h"

#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brindlewave {

LoopMainQueue::LoopMainQueue()
    : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ < 0) {
        throw std::runtime_error("eventfd failed");
    }
}

LoopMainQueue::~LoopMainQueue() {
    ::close(wakeFd_);
}

void LoopMainQueue::post(std::function<void()> work) {
    queue_.post(std::move(work));
    wake();
}

void LoopMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    queue_.postAfter(delay, std::move(work));
    // The new timer may be due before the timeout the loop is sleeping on, so the loop must wake
    // to work out a shorter one.
    wake();
}

void LoopMainQueue::wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

int LoopMainQueue::runReady() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
    queue_.drain();
    const auto untilTimer = queue_.timeUntilNextTimer();
    if (!untilTimer) {
        return -1;
    }
    // Rounded up, so the loop never wakes just before a timer is due and spins.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*untilTimer).count());
}

} // namespace brindlewave
