#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace brindlewave {

// Watches the handler calls of one reading thread from a thread of its own: a call running past
// the deadline has `letGo` run at once, on the watchdog's thread, so the keyboard never dies with
// a stalled handler. Starting and ending a call take no lock.
class InputWatchdog {
public:
    InputWatchdog(std::chrono::milliseconds timeout, std::function<void()> letGo);
    ~InputWatchdog();

    InputWatchdog(const InputWatchdog&) = delete;
    InputWatchdog& operator=(const InputWatchdog&) = delete;

    // One call at a time, from the reading thread.
    void callStarted();
    // False when the call overran: `letGo` ran for it, and has finished when this returns.
    [[nodiscard]] bool callEnded();

private:
    void watch();

    // Odd while a call runs; a call given up on is marked with this bit.
    static constexpr uint64_t overrunBit = uint64_t{1} << 63;

    const std::chrono::milliseconds timeout_;
    const std::function<void()> letGo_;
    std::atomic<uint64_t> sequence_{0};
    std::atomic<int64_t> callStartedNanos_{0};
    // Held while `letGo` runs, so an overrun call's end waits for it.
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace brindlewave
