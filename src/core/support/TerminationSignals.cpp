/*
 * Process termination becomes an ordinary function call: both signals are blocked, and one
 * detached thread collects them with sigwait. That thread then calls terminate(), which runs the
 * registered handlers and ends the process.
 */
#include "TerminationSignals.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brindlewave {

TerminationSignals& TerminationSignals::shared() {
    static auto* instance = new TerminationSignals(); // never destroyed: exit may race with it
    return *instance;
}

void TerminationSignals::install() {
    {
        std::lock_guard lock(mutex_);
        if (isInstalled_) {
            return;
        }
        isInstalled_ = true;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocking comes before the thread starts, so it inherits the mask; sigwait needs the signals
    // blocked, or their default action could end the process first.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([this, signals] {
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        terminate();
    }).detach();
}

uint64_t TerminationSignals::addHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    const uint64_t token = nextToken_++;
    handlers_.emplace(token, std::move(handler));
    return token;
}

void TerminationSignals::removeHandler(uint64_t token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(token);
}

void TerminationSignals::terminate() {
    // Handlers run from a copy without the lock, so they may add or remove handlers themselves.
    // One removed after the copy is made still runs.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [token, handler] : handlers_) {
            handlers.push_back(handler);
        }
    }
    for (auto& handler : handlers) {
        handler();
    }
    // Static destructors are skipped on purpose: the main thread is still running.
    ::_exit(0);
}

} // namespace brindlewave
