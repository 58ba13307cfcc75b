/*
 * Keeps a list of callbacks in a state object and calls them in subscription order when a change
 * is announced. The publisher owns that state, while a subscription holds it weakly together with
 * an id, so ending a subscription after its publisher has gone does nothing. No lock guards the
 * list, so calls must not overlap across threads.
 */
#include "ChangePublisher.h"

#include <algorithm>

namespace brindlewave {

ChangePublisher::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_))
    , id_(other.id_) {
    other.id_ = 0;
}

ChangePublisher::Subscription&
ChangePublisher::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ChangePublisher::Subscription::~Subscription() {
    cancel();
}

void ChangePublisher::Subscription::cancel() {
    if (auto state = state_.lock()) {
        std::erase_if(state->subscribers, [this](const Subscriber& s) { return s.id == id_; });
    }
    state_.reset();
    id_ = 0;
}

ChangePublisher::Subscription ChangePublisher::subscribe(std::function<void()> willChange) {
    const uint64_t id = state_->nextID++;
    state_->subscribers.push_back(
        {id, std::make_shared<std::function<void()>>(std::move(willChange))});
    return Subscription(state_, id);
}

void ChangePublisher::announce() const {
    // A subscriber may subscribe or unsubscribe others while being called: walk a copy.
    const auto state = state_;
    // The copy shares each callable through its shared_ptr, so a callback that ends its own
    // subscription does not destroy the function being run. Subscribers added meanwhile wait for
    // the next announcement.
    const std::vector<Subscriber> current = state->subscribers;
    for (const Subscriber& subscriber : current) {
        const bool stillSubscribed =
            std::any_of(state->subscribers.begin(), state->subscribers.end(),
                        [&](const Subscriber& s) { return s.id == subscriber.id; });
        if (stillSubscribed) {
            (*subscriber.willChange)();
        }
    }
}

} // namespace brindlewave
