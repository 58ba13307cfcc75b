#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace brindlewave {

// Tells subscribers that an observable object is about to change. Announcements are made on the
// main thread before the new value is stored; subscribers that need the new value read it later
// (after the current main-queue turn), as observers of such objects do.
class ChangePublisher {
    struct Subscriber {
        uint64_t id;
        std::shared_ptr<std::function<void()>> willChange;
    };
    struct State {
        uint64_t nextID = 1;
        std::vector<Subscriber> subscribers;
    };

public:
    // Keeps a subscription alive; the subscription ends when the token goes.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

        void cancel();

    private:
        friend class ChangePublisher;
        Subscription(std::weak_ptr<State> state, uint64_t id)
            : state_(std::move(state))
            , id_(id) {}

        std::weak_ptr<State> state_;
        uint64_t id_ = 0;
    };

    ChangePublisher() = default;
    // Subscriptions belong to one publisher: it is neither copied nor moved.
    ChangePublisher(const ChangePublisher&) = delete;
    ChangePublisher& operator=(const ChangePublisher&) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void()> willChange);

    // Calls every subscriber once; subscriptions ended during the call are not called.
    void announce() const;

    std::size_t subscriberCount() const { return state_->subscribers.size(); }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace brindlewave
