#include "support/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace brindlewave::text {
namespace {

// Named so that the tables read as what they contain.
constexpr std::string_view nbsp = "\u00A0";
constexpr std::string_view lineSeparator = "\u2028";
constexpr std::string_view ideographicSpace = "\u3000";
constexpr std::string_view family =
    "\U0001F469\u200D\U0001F469\u200D\U0001F467";               // 👩‍👩‍👧
constexpr std::string_view germanFlag = "\U0001F1E9\U0001F1EA"; // 🇩🇪
constexpr std::string_view frenchFlag = "\U0001F1EB\U0001F1F7"; // 🇫🇷
constexpr std::string_view eAcute = "e\u0301";                  // decomposed é

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (std::string_view part : parts) {
        result += part;
    }
    return result;
}

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(Text, TrimmingWhitespaceAndNewlines) {
    const TextCase cases[] = {
        {"  hello  ", "hello"},
        {"\t\r\nhello\r\n\t", "hello"},
        {"\v\fhello\x0B", "hello"},
        {"\u0085hello\u0085", "hello"},
        {cat({nbsp, "hello", nbsp}), "hello"},
        {cat({lineSeparator, "hello", lineSeparator}), "hello"},
        {cat({ideographicSpace, "hello", ideographicSpace}), "hello"},
        {cat({" \n", nbsp, "a ", ideographicSpace, nbsp, lineSeparator, "\tb", ideographicSpace}),
         cat({"a ", ideographicSpace, nbsp, lineSeparator, "\tb"})},
        {cat({" \t", nbsp, lineSeparator, ideographicSpace, "\r\n"}), ""},
        {"", ""},
        {"hello", "hello"},
        // Multi-byte characters that are not blank stay, at either end.
        {cat({" ", eAcute, "\u65E5", " "}), cat({eAcute, "\u65E5"})},
        {cat({nbsp, family, nbsp}), std::string(family)},
        // Malformed bytes are kept and never read as the blank they resemble.
        {"\xA0", "\xA0"},             // a lone continuation byte of U+00A0
        {" \xC2 ", "\xC2"},           // a lead byte without its continuation
        {"\x80\xC2\xA0", "\x80"},     // a stray byte before a real U+00A0
        {"\xE2\x80 x", "\xE2\x80 x"}, // U+2028 cut short
        {" \xFF\xFE ", "\xFF\xFE"},
        {"x\xC2\xA0\xA0", "x\xC2\xA0\xA0"}, // U+00A0 followed by a stray byte
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.input), c.expected) << '"' << c.input << '"';
    }
}

TEST(Text, FirstLine) {
    const TextCase cases[] = {
        {"one\ntwo", "one"},
        {"one\r\ntwo\r\n", "one"},
        {cat({"one", lineSeparator, "two"}), "one"},
        {"one\u2029two", "one"},
        {"one\u0085two", "one"},
        {"one\rtwo", "one"},
        {"one\vtwo", "one"},
        {"one\ftwo", "one"},
        {"\nsecond", ""},
        {"only", "only"},
        {"", ""},
        // 0x85 as a continuation byte (Å, U+2005) is not a line break.
        {"\u00C5x\u2005y\nz", "\u00C5x\u2005y"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(firstLine(c.input), c.expected) << '"' << c.input << '"';
    }
}

TEST(Text, CharacterCountUsesUserPerceivedCharacters) {
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {std::string(eAcute), 1},
        {cat({"caf", eAcute, "s"}), 5},
        {std::string(family), 1},
        {cat({"a", family, "b"}), 3},
        {"\U0001F44D\U0001F3FD", 1}, // thumbs up with a skin tone
        {std::string(germanFlag), 1},
        {cat({germanFlag, frenchFlag}), 2},
        {cat({germanFlag, frenchFlag.substr(0, 4)}), 2}, // an unpaired regional indicator
        {"\r\n", 1},
        {"a\r\nb", 3},
        {"\n\r", 2},
        {"\u65E5\u672C", 2},
        // Each malformed byte counts as one character of its own.
        {"\xFF\xFE", 2},
        {"a\xC3", 2},
        {"\xE2\x82", 2},
        {"\x80"
         "abc",
         4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(characterCount(c.text), c.count) << '"' << c.text << '"';
    }
}

TEST(Text, CharacterPrefixNeverSplitsACharacter) {
    const struct {
        std::string text;
        std::size_t count;
        std::string prefix;
    } cases[] = {
        {cat({"caf", eAcute, "s"}), 4, cat({"caf", eAcute})},
        {cat({family, "x"}), 1, std::string(family)},
        {cat({germanFlag, frenchFlag}), 1, std::string(germanFlag)},
        {"a\r\nb", 2, "a\r\n"},
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {std::string(family), 5, std::string(family)},
        {"", 3, ""},
        {"\xFF\xFE", 1, "\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(characterPrefix(c.text, c.count), c.prefix)
            << '"' << c.text << "\" count " << c.count;
    }
}

// Prefixes agree with counting for every length, malformed text included.
TEST(Text, CharacterPrefixAgreesWithCharacterCount) {
    const std::string samples[] = {
        cat({"a", eAcute, family, "\r\n", germanFlag, frenchFlag, "\u0301z"}),
        "\xF0\x9F\x91\xC3\xA9\xE2\x80\x8D\xFF\r\n\x80",
    };
    for (const std::string& text : samples) {
        const std::size_t total = characterCount(text);
        ASSERT_GT(total, 0u);
        ASSERT_LE(total, text.size());
        std::size_t previousLength = 0;
        for (std::size_t n = 0; n <= total + 1; ++n) {
            const std::string_view prefix = characterPrefix(text, n);
            EXPECT_TRUE(std::string_view(text).starts_with(prefix));
            EXPECT_EQ(characterCount(prefix), std::min(n, total)) << "n = " << n;
            EXPECT_GE(prefix.size(), previousLength);
            previousLength = prefix.size();
        }
        EXPECT_EQ(characterPrefix(text, total), text);
    }
}

TEST(Text, ReplacingOccurrences) {
    const struct {
        std::string text, of, with, expected;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"aaa", "aa", "b", "ba"},   // left to right, without overlaps
        {"a.b", ".", "..", "a..b"}, // the replacement is not searched again
        {"abc", "", "x", "abc"},    // nothing to look for
        {"abc", "z", "x", "abc"},
        {"abc", "abc", "", ""},
        {"--", "-", "", ""},
        {"", "a", "b", ""},
        {"\u00FCber \u00FC", "\u00FC", "ue", "ueber ue"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacingOccurrences(c.text, c.of, c.with), c.expected)
            << '"' << c.text << "\" of \"" << c.of << "\" with \"" << c.with << '"';
    }
}

} // namespace
} // namespace brindlewave::text
