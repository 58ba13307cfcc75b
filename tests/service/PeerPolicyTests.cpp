/*
 * Checks how configuration text becomes a decision about which user ids are served. Control passes
 * through two steps: parse turns the text into a list of entries, and fromEntries resolves them
 * with a lookup function into a policy, whose refusal gives nothing for a served user and a reason
 * for others. Either step can fail with an error text, which the tests search for the telling part
 * only.
 */
#include "ConfiguredUsersPeerPolicy.h"

#include <gtest/gtest.h>
#include <map>

namespace brindlewave {
namespace {

TEST(ConfiguredUsersPeerPolicyTests, readsTheAllowedUsersLines) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    };
    // Empty pieces between commas vanish, a # cuts off the rest of its line, and a repeated
    // setting adds entries instead of replacing the earlier ones.
    const std::vector<Case> cases = {
        {"", {}},
        {"# nobody yet\n\n", {}},
        {"allowed-users = alice, 1001", {"alice", "1001"}},
        {"  allowed-users=alice,,bob ,  # the rest is a comment, carol\n", {"alice", "bob"}},
        {"allowed-users = alice\r\nallowed-users = 1002\n", {"alice", "1002"}},
        {"allowed-users =", {}},
    };
    for (const Case& entry : cases) {
        const auto parsed = ConfiguredUsersPeerPolicy::parse(entry.text);
        ASSERT_TRUE(parsed) << entry.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), entry.entries) << entry.text;
    }
}

TEST(ConfiguredUsersPeerPolicyTests, aLineItCannotReadIsAnError) {
    for (const char* text : {"allowed-user = alice", "alice, bob", "\nallowed-users alice",
                             "[service]\nallowed-users = alice"}) {
        const auto parsed = ConfiguredUsersPeerPolicy::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error().find("line "), std::string::npos) << parsed.error();
    }
    EXPECT_NE(ConfiguredUsersPeerPolicy::parse("\n\nbad").error().find("line 3"),
              std::string::npos);
}

TEST(ConfiguredUsersPeerPolicyTests, onlyTheNamedUsersAreServed) {
    const std::map<std::string, uid_t> users = {{"alice", 1000}, {"bob", 1001}};
    const auto lookup = [&](const std::string& name) -> std::optional<uid_t> {
        const auto found = users.find(name);
        return found == users.end() ? std::nullopt : std::optional<uid_t>(found->second);
    };
    // The lookup has no user for 2000, so that entry can only be taken as a numeric id.
    auto policy = ConfiguredUsersPeerPolicy::fromEntries({"alice", "2000"}, lookup);
    ASSERT_TRUE(policy) << policy.error();
    EXPECT_FALSE(policy->refusal(1000));
    EXPECT_FALSE(policy->refusal(2000));
    const std::optional<std::string> refusal = policy->refusal(1001);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("1001"), std::string::npos) << *refusal;
    EXPECT_TRUE(policy->refusal(0)) << "root is not special";

    // One unresolved name fails the whole policy, even though alice resolves.
    const auto unknown = ConfiguredUsersPeerPolicy::fromEntries({"alice", "mallory"}, lookup);
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("mallory"), std::string::npos);
}

} // namespace
} // namespace brindlewave
