/*
 * Checks how application names written in different forms are reduced to one comparison key, and
 * how a scope describes its applications. Interning follows the key, so names that share a key
 * give equal results. The key is for matching: summaries keep the capitals of the names they were
 * given.
 */
#include "model/RuleScope.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

TEST(RuleScope, ApplicationsAreComparedByOneKey) {
    // The ".desktop" ending goes first, then a dotted name keeps its last part, in lower case and
    // without outer spaces. A closing dot leaves no last part, so "trailing." stays whole, and
    // hyphens do not split a name.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"org.gnome.Terminal", "terminal"},
        {"org.gnome.Terminal.desktop", "terminal"},
        {"firefox.desktop", "firefox"},
        {" Firefox ", "firefox"},
        {"org.mozilla.firefox", "firefox"},
        {"gnome-terminal-server", "gnome-terminal-server"},
        {"Code", "code"},
        {".desktop", "desktop"},
        {"trailing.", "trailing."},
        {"", ""},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(applicationKey(name), key) << name;
    }
    EXPECT_EQ(internApplication("org.gnome.Terminal"), internApplication("TERMINAL.desktop"));
    EXPECT_NE(internApplication("org.gnome.Terminal"), internApplication("gnome-terminal"));
}

TEST(RuleScope, SummariesNameTheApplications) {
    // The full summary lists the names as given; the compact one shortens the first and counts the
    // rest, so three applications give "+2".
    const struct {
        RuleScope scope;
        std::string summary, compact;
    } cases[] = {
        {RuleScope::everywhere(), "", ""},
        {RuleScope::only({"org.gnome.Terminal.desktop"}), "only in org.gnome.Terminal.desktop",
         "in Terminal"},
        {RuleScope::only({"org.gnome.Terminal", "firefox", "gedit"}),
         "only in org.gnome.Terminal, firefox, gedit", "in Terminal +2"},
        {RuleScope::except({"firefox"}), "except in firefox", "not in firefox"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.scope.summary(), c.summary);
        EXPECT_EQ(c.scope.compactSummary(), c.compact);
    }
}

} // namespace
} // namespace brindlewave
