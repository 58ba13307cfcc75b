#include "BatchTimer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace brindlewave {

BatchTimer::BatchTimer(std::chrono::milliseconds delay)
    // A zero time would disarm the timer instead.
    : delay_(std::max(delay, std::chrono::milliseconds(1)))
    , fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    }
}

BatchTimer::~BatchTimer() {
    ::close(fd_);
}

void BatchTimer::arm() {
    // Acquire-release on both sides: a report that finds the timer armed is seen by the reader's
    // next batch.
    if (isArmed_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(delay_.count() / 1000);
    due.it_value.tv_nsec = static_cast<long>(delay_.count() % 1000 * 1'000'000);
    timerfd_settime(fd_, 0, &due, nullptr);
}

void BatchTimer::fireNow() {
    isArmed_.store(true, std::memory_order_release);
    itimerspec due{};
    due.it_value.tv_nsec = 1;
    timerfd_settime(fd_, 0, &due, nullptr);
}

void BatchTimer::wait() const {
    pollfd due{fd_, POLLIN, 0};
    while (::poll(&due, 1, -1) < 0 && errno == EINTR) {
    }
}

void BatchTimer::acknowledge() {
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(fd_, &expirations, sizeof expirations);
    isArmed_.exchange(false, std::memory_order_acq_rel);
}

} // namespace brindlewave
