#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brindlewave {

// Asks asynchronous work to finish early. Copies share one state.
class CancellationToken {
public:
    CancellationToken()
        : state_(std::make_shared<State>()) {}

    void cancel() {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->isCancelled) {
                return;
            }
            state_->isCancelled = true;
            handlers.swap(state_->handlers);
        }
        for (auto& handler : handlers) {
            handler();
        }
    }

    bool isCancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->isCancelled;
    }

    // Runs `handler` when the token is cancelled, or at once if it already is.
    void onCancel(std::function<void()> handler) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->isCancelled) {
                state_->handlers.push_back(std::move(handler));
                return;
            }
        }
        handler();
    }

private:
    struct State {
        std::mutex mutex;
        bool isCancelled = false;
        std::vector<std::function<void()>> handlers;
    };
    std::shared_ptr<State> state_;
};

} // namespace brindlewave
