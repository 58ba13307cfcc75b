/*
 * Pins down how subscriptions behave when announce runs their callables. Each subscribe returns a
 * token that owns the subscription, so destroying, cancelling or overwriting the token ends it,
 * and moving the token carries it along. The harder cases change the set of subscribers, or
 * destroy the publisher, from inside a callable that announce is running.
 */
#include "support/ChangePublisher.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindlewave {
namespace {

TEST(ChangePublisher, AnnounceCallsEverySubscriberOnceInOrder) {
    ChangePublisher publisher;
    std::string calls;
    auto a = publisher.subscribe([&] { calls += 'a'; });
    auto b = publisher.subscribe([&] { calls += 'b'; });
    EXPECT_EQ(calls, "");
    publisher.announce();
    EXPECT_EQ(calls, "ab");
    publisher.announce();
    EXPECT_EQ(calls, "abab");
    EXPECT_EQ(publisher.subscriberCount(), 2u);
}

TEST(ChangePublisher, SubscriptionEndsWithItsToken) {
    ChangePublisher publisher;
    int kept = 0, dropped = 0, cancelled = 0;
    auto keep = publisher.subscribe([&] { ++kept; });
    // The tokens end in different ways: cancel by an explicit call, scoped by leaving its block
    // after one announcement. Only keep hears the second one, hence counts of 2, 1 and 1.
    auto cancel = publisher.subscribe([&] { ++cancelled; });
    {
        auto scoped = publisher.subscribe([&] { ++dropped; });
        publisher.announce();
    }
    cancel.cancel();
    cancel.cancel(); // harmless twice
    publisher.announce();
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(publisher.subscriberCount(), 1u);
}

TEST(ChangePublisher, SubscriptionCancelledDuringAnnounceIsNotCalled) {
    ChangePublisher publisher;
    std::vector<std::string> calls;
    // Declared empty before first so that its callable can refer to it, then assigned afterwards
    // so that it comes later in the calling order. When first cancels it, announce has already
    // begun but has not reached it.
    ChangePublisher::Subscription second;
    auto first = publisher.subscribe([&] {
        calls.push_back("first");
        second.cancel();
    });
    second = publisher.subscribe([&] { calls.push_back("second"); });
    auto third = publisher.subscribe([&] { calls.push_back("third"); });
    publisher.announce();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
}

TEST(ChangePublisher, SubscriberMayEndItsOwnSubscriptionWhileCalled) {
    ChangePublisher publisher;
    int calls = 0;
    std::optional<ChangePublisher::Subscription> self;
    // The callable (and what it captures) must survive its token going mid-call.
    auto witness = std::make_shared<int>(7);
    // The callable holds its own copy of witness and reads it after resetting its token. The total
    // is 7 rather than 14 because the second announcement finds no subscriber, and a use count of
    // 1 shows that the callable was destroyed in the end.
    self = publisher.subscribe([&, witness] {
        self.reset();
        calls += *witness;
    });
    publisher.announce();
    publisher.announce();
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(witness.use_count(), 1);
}

TEST(ChangePublisher, SubscriptionAddedDuringAnnounceWaitsForTheNextOne) {
    ChangePublisher publisher;
    int late = 0;
    std::vector<ChangePublisher::Subscription> added;
    auto adder = publisher.subscribe([&] {
        // Without this check the second announcement would add yet another subscription.
        if (added.empty()) {
            added.push_back(publisher.subscribe([&] { ++late; }));
        }
    });
    publisher.announce();
    EXPECT_EQ(late, 0);
    publisher.announce();
    EXPECT_EQ(late, 1);
}

TEST(ChangePublisher, MovedTokensKeepTheSubscription) {
    ChangePublisher publisher;
    int aCalls = 0, bCalls = 0;
    auto original = publisher.subscribe([&] { ++aCalls; });
    ChangePublisher::Subscription moved(std::move(original));
    original.cancel(); // the moved-from token no longer owns anything
    original = ChangePublisher::Subscription();
    publisher.announce();
    EXPECT_EQ(aCalls, 1);

    // Assigning over a live token ends the subscription it held.
    auto other = publisher.subscribe([&] { ++bCalls; });
    // The subscription behind bCalls ends here, and other now owns the one behind aCalls, so one
    // subscriber remains.
    other = std::move(moved);
    publisher.announce();
    EXPECT_EQ(aCalls, 2);
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(publisher.subscriberCount(), 1u);

    std::vector<ChangePublisher::Subscription> tokens;
    tokens.push_back(std::move(other));
    tokens.resize(10); // reallocation moves the live token
    publisher.announce();
    EXPECT_EQ(aCalls, 3);
    tokens.clear();
    publisher.announce();
    EXPECT_EQ(aCalls, 3);
    EXPECT_EQ(publisher.subscriberCount(), 0u);
}

TEST(ChangePublisher, TokensMayOutliveThePublisher) {
    auto witness = std::make_shared<int>(0);
    ChangePublisher::Subscription kept;
    ChangePublisher::Subscription cancelledLater;
    {
        ChangePublisher publisher;
        kept = publisher.subscribe([witness] {});
        cancelledLater = publisher.subscribe([witness] {});
        // One reference is the local variable and two are the copies captured by the callables.
        EXPECT_EQ(witness.use_count(), 3);
    }
    // The subscribers went with the publisher; the tokens are now inert (ASan checks the rest).
    EXPECT_EQ(witness.use_count(), 1);
    cancelledLater.cancel();
    ChangePublisher::Subscription moved(std::move(kept));
}

TEST(ChangePublisher, PublisherDestroyedByASubscriberDuringAnnounce) {
    auto publisher = std::make_unique<ChangePublisher>();
    int later = 0;
    auto destroyer = publisher->subscribe([&] { publisher.reset(); });
    auto afterwards = publisher->subscribe([&] { ++later; });
    // The callable empties the unique_ptr in the middle of the call, so announce must finish
    // without relying on the publisher object. The raw pointer dangles from then on and is not
    // used again.
    ChangePublisher* raw = publisher.get();
    raw->announce();
    EXPECT_EQ(publisher, nullptr);
    EXPECT_EQ(later, 1); // tokens still live, so their subscribers are still called
}

} // namespace
} // namespace brindlewave
