#include "InputWatchdog.h"

namespace brindlewave {

namespace {

using Clock = std::chrono::steady_clock;

int64_t nanosSinceEpoch(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace

InputWatchdog::InputWatchdog(std::chrono::milliseconds timeout, std::function<void()> letGo)
    : timeout_(timeout)
    , letGo_(std::move(letGo))
    , thread_([this] { watch(); }) {}

InputWatchdog::~InputWatchdog() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void InputWatchdog::callStarted() {
    callStartedNanos_.store(nanosSinceEpoch(Clock::now()));
    sequence_.fetch_add(1);
}

bool InputWatchdog::callEnded() {
    const uint64_t running = sequence_.load();
    uint64_t expected = running;
    if ((running & overrunBit) == 0 && sequence_.compare_exchange_strong(expected, running + 1)) {
        return true;
    }
    // The watchdog marked the call: wait until it has let go.
    std::lock_guard guard(lock_);
    sequence_.store((expected & ~overrunBit) + 1);
    return false;
}

// Wakes once a timeout while idle, and at the deadline of a running call: a call is caught at
// most one timeout after it started.
void InputWatchdog::watch() {
    std::unique_lock guard(lock_);
    while (!ending_) {
        uint64_t sequence = sequence_.load();
        auto wakeAt = Clock::now() + timeout_;
        if (sequence % 2 == 1 && (sequence & overrunBit) == 0) {
            const auto deadline =
                Clock::time_point(std::chrono::nanoseconds(callStartedNanos_.load())) + timeout_;
            if (Clock::now() < deadline) {
                wakeAt = deadline;
            } else if (sequence_.compare_exchange_strong(sequence, sequence | overrunBit)) {
                letGo_();
            }
        }
        wake_.wait_until(guard, wakeAt, [this] { return ending_; });
    }
}

} // namespace brindlewave
