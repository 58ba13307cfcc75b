#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace brindlewave {

// SIGTERM and SIGINT end the process with status 0 after every registered handler has run (the
// engine releases held keys, the store finishes its writes). The signals are taken by a thread of
// their own, never by a signal handler, so handlers may lock and post as usual.
class TerminationSignals {
public:
    static TerminationSignals& shared();

    // Blocks both signals in the calling thread, which must be the main thread before it starts
    // any other, so every later thread inherits the mask; then starts the waiting thread.
    // Calling it again does nothing.
    void install();

    // Handlers run in registration order, on the signal thread. The token's value removes it.
    uint64_t addHandler(std::function<void()> handler);
    void removeHandler(uint64_t token);

    // What a signal does, callable directly (tests): runs the handlers and exits with status 0.
    [[noreturn]] void terminate();

private:
    TerminationSignals() = default;

    std::mutex mutex_;
    std::map<uint64_t, std::function<void()>> handlers_;
    uint64_t nextToken_ = 1;
    bool isInstalled_ = false;
};

} // namespace brindlewave
