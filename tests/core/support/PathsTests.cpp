/*
 * Compares path splitting, tilde expansion, file URLs and UTF conversion with literal results; the
 * tilde test also relies on HOME being set and on root living in /root.
 */
#include "support/Paths.h"
#include "support/Text.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace brindlewave {
namespace {

TEST(Paths, LastPathComponent) {
    const struct {
        const char* path;
        const char* component;
    } cases[] = {
        {"/usr/share/applications/x.desktop", "x.desktop"},
        {"/a/b/", "b"},
        {"/", "/"},
        {"//", "/"},
        {"name", "name"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::lastPathComponent(c.path), c.component) << c.path;
    }
}

TEST(Paths, ExpandsOnlyALeadingTilde) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(paths::expandingTildeInPath("~"), home);
    EXPECT_EQ(paths::expandingTildeInPath("~/x y"), std::string(home) + "/x y");
    EXPECT_EQ(paths::expandingTildeInPath("/a/~/b"), "/a/~/b");
    EXPECT_EQ(paths::expandingTildeInPath("~root/x"), "/root/x");
    EXPECT_EQ(paths::expandingTildeInPath("~no-such-user-here/x"), "~no-such-user-here/x");
}

TEST(Paths, FileURLsArePercentEscaped) {
    EXPECT_EQ(paths::fileURLForPath("/tmp/My File#1.txt"), "file:///tmp/My%20File%231.txt");
}

TEST(Text, UTF16RoundTripsAndReplacesLoneSurrogates) {
    const std::string text = "a€👩‍👩‍👧\n";
    const std::u16string units = text::toUTF16(text);
    // The letter and the euro sign take one unit each, the family eight (three surrogate pairs and
    // two joiners) and the newline one, 11 in all.
    EXPECT_EQ(units.size(), 1u + 1u + 8u + 1u);
    EXPECT_EQ(text::toUTF8(units), text);
    // The x cannot complete the high surrogate, so U+FFFD takes its place and the x is kept.
    EXPECT_EQ(text::toUTF8(u"\xD800x"), "\xEF\xBF\xBDx");
}

} // namespace
} // namespace brindlewave
