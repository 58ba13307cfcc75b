/*
 * Checks that JsonWriter produces the same text, byte for byte, as nlohmann's dump with slashes
 * escaped, and reports the same message when a string is not valid UTF-8. Each check runs a
 * callback against a fresh writer and compares the resulting string with one built from an
 * ordered_json value at run time; two short expectations are literals instead. Errors are turned
 * into strings with a shared prefix, so one equality check covers both success and failure. Fixed
 * tables pin the known boundaries, and seeded random input looks for differences between them.
 */
#include "model/JsonWriter.h"

#include <bit>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace brindlewave {
namespace {

using nlohmann::ordered_json;
using Layout = JsonWriter::Layout;

// What documents were written as before the writer: nlohmann's dump with every '/' escaped
// afterwards (slashes occur only inside strings).
std::string nlohmannText(const ordered_json& value, Layout layout) {
    // An indent of 2 puts members on their own lines; -1 selects the one-line form without
    // whitespace.
    const std::string dumped = value.dump(layout == Layout::indented ? 2 : -1);
    std::string escaped;
    for (const char c : dumped) {
        // The string a/b comes out as a\/b. Backslashes that dump already wrote are copied
        // unchanged, so nothing is escaped twice.
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Runs the callback on a new writer and returns what it produced. The callback has to close every
// container it opens, since nothing here does so afterwards. An exception from the writer passes
// through and the partial text is lost with it.
std::string written(const std::function<void(JsonWriter&)>& write,
                    Layout layout = Layout::compact) {
    std::string text;
    JsonWriter writer(text, layout);
    write(writer);
    return text;
}

// The writer's text for a string, or the message of the error it threw.
std::string writtenString(const std::string& text) {
    try {
        return written([&](JsonWriter& writer) { writer.string(text); });
    } catch (const EncodingError& error) {
        // The prefix must match the one in nlohmannString, because the two results are compared as
        // whole strings.
        return "error: " + error.description;
    }
}

// The reference counterpart of writtenString: dump throws on invalid UTF-8, and its what() text
// becomes the expected message.
std::string nlohmannString(const std::string& text) {
    try {
        return nlohmannText(ordered_json(text), Layout::compact);
    } catch (const ordered_json::exception& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(JsonWriterTest, EscapesTextAsDocumentsWereAlwaysWritten) {
    std::string everyAsciiCharacter;
    // Starts at 0, so the string holds a real NUL along with the other control characters, the
    // quote, the slash, the backslash and DEL.
    for (int c = 0; c < 0x80; ++c) {
        everyAsciiCharacter += static_cast<char>(c);
    }
    // The last entry passes its length, 12, explicitly; built from the literal alone it would end
    // at the NUL after four characters.
    const std::string cases[] = {
        "",
        everyAsciiCharacter,
        "/usr/share/applications/x.desktop",
        "https://example.com/a?b=c//d",
        "echo \"a\\b\" | tr '/' '\\\\'\r\n\t",
        // Two-, three- and four-byte characters, C1 controls, line separators and astral
        // emoji are written as they are.
        "Grüße “quoted” \u0080\u009F\u2028\u2029 \uFEFF 👩‍👩‍👧 \U0010FFFF "
        "\U00010000",
        std::string("nul \0 inside", 12),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(writtenString(text), nlohmannString(text));
    }
    // Member names take the same escaping.
    EXPECT_EQ(written([](JsonWriter& writer) {
                  writer.beginObject();
                  writer.key("a/\"b\"\n");
                  writer.boolean(true);
                  writer.endObject();
              }),
              R"({"a\/\"b\"\n":true})");
}

// Every way UTF-8 can be broken, and random bytes besides: the same text or the same error
// message (users saw it as the reason a save failed).
TEST(JsonWriterTest, RejectsInvalidUtf8WithTheMessageUsersSawBefore) {
    const std::string cases[] = {
        "\xFF\xFE",         // never valid
        "ab\x80",           // lone continuation byte
        "\xC0\xAF",         // overlong '/'
        "\xC1\xBF",         // overlong
        "\xE0\x9F\xBF",     // overlong three-byte form
        "\xED\xA0\x80",     // surrogate
        "\xF0\x8F\xBF\xBF", // overlong four-byte form
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF5\x80\x80\x80", // lead byte beyond U+10FFFF
        "\xC3(",            // continuation missing before more text
        "x\xE2\x82",        // cut short at the end
        "\xF0\x9F\x98",     // cut short at the end
        "\xE2\x82\xAC\xE2", // cut short after a valid character
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string result = writtenString(text);
        // Equality alone would also hold if both sides accepted the bytes, so this makes sure that
        // each case really is rejected.
        EXPECT_TRUE(result.starts_with("error: ")) << result;
        EXPECT_EQ(result, nlohmannString(text));
    }

    // Bytes drawn mostly from the ranges where the rules above change.
    std::mt19937 random(16);
    // Values sit on either side of a change in treatment: 0x1F is the last control character that
    // must be escaped, 0x7F and 0x80 divide ASCII from continuation bytes, and 0x9F and 0xA0
    // divide the second bytes allowed after 0xED from those allowed after 0xE0.
    const unsigned char interesting[] = {0x00, 0x1F, 0x22, 0x2F, 0x41, 0x5C, 0x7F, 0x80,
                                         0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                                         0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Lengths run from 0 to 7, which includes the empty string and leaves room for a four-byte
        // character with broken bytes around it.
        const std::size_t length = random() % 8;
        for (std::size_t i = 0; i < length; ++i) {
            text +=
                static_cast<char>(random() % 2 == 0 ? interesting[random() % std::size(interesting)]
                                                    : random() % 256);
        }
        // Stops at the first mismatch instead of reporting thousands, and prints the bytes in
        // escaped form because they may not be readable text.
        ASSERT_EQ(writtenString(text), nlohmannString(text)) << testing::PrintToString(text);
    }
}

TEST(JsonWriterTest, SpellsNumbersAsDocumentsWereAlwaysWritten) {
    // Covers the sign of negative zero, the switch between plain and exponent notation (0.0001 but
    // 1e-05), the extremes of the range, and infinities and NaN, which JSON cannot express and
    // dump writes as null.
    const double doubles[] = {0.0,
                              -0.0,
                              0.5,
                              -1234.25,
                              786931200.0,
                              786931200.125,
                              1e15,
                              1e16,
                              123456789012345678.0,
                              1e-4,
                              1e-5,
                              0.1,
                              1.0 / 3.0,
                              -1e23,
                              1e300,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const double value : doubles) {
        SCOPED_TRACE(value);
        EXPECT_EQ(written([&](JsonWriter& writer) { writer.number(value); }),
                  ordered_json(value).dump());
    }
    // Any bit pattern, and dates around now with sub-second parts.
    std::mt19937_64 random(16);
    for (int round = 0; round < 100000; ++round) {
        // Even rounds reinterpret 64 random bits, so subnormals and NaNs can turn up. Odd rounds
        // divide a number below 2^52 by 2^22, giving 0 up to 2^30 in steps of 2^-22, and so land
        // between 700000000 and about 1773741824 with a fractional part.
        const double value = round % 2 == 0 ? std::bit_cast<double>(random())
                                            : 7e8 + static_cast<double>(random() % (1ull << 52)) /
                                                        static_cast<double>(1ull << 22);
        ASSERT_EQ(written([&](JsonWriter& writer) { writer.number(value); }),
                  ordered_json(value).dump())
            << std::bit_cast<uint64_t>(value);
    }

    // The minimum matters because its magnitude, 9223372036854775808, does not fit in int64_t, so
    // simply negating it would overflow.
    const int64_t signedValues[] = {0, -1, 35, std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max()};
    for (const int64_t value : signedValues) {
        EXPECT_EQ(written([&](JsonWriter& writer) { writer.signedInteger(value); }),
                  ordered_json(value).dump());
    }
    // The maximum lies above the int64_t range and would come out as -1 if it passed through a
    // signed conversion.
    const uint64_t unsignedValues[] = {0, 65535, std::numeric_limits<uint64_t>::max()};
    for (const uint64_t value : unsignedValues) {
        EXPECT_EQ(written([&](JsonWriter& writer) { writer.unsignedInteger(value); }),
                  ordered_json(value).dump());
    }
}

// Nesting, empty containers and a member written only when it is set, in both layouts.
TEST(JsonWriterTest, LaysOutValuesAsNlohmannDumpDid) {
    // The optional member comes first, so "command" is either the first member, with no comma
    // before it, or the second, with one.
    for (const bool optionalMemberIsSet : {false, true}) {
        ordered_json expected = ordered_json::object();
        if (optionalMemberIsSet) {
            expected["allowsOverlap"] = true;
        }
        // ordered_json keeps insertion order, so these assignments must follow the order of the
        // key calls below.
        expected["command"] = "ls /";
        expected["empty"] = {{"array", ordered_json::array()}, {"object", ordered_json::object()}};
        // Arrays and objects are named explicitly because a bare braced list of string-and-value
        // pairs would be read as an object, as it is for "empty" above.
        expected["list"] = ordered_json::array(
            {1, ordered_json::array({ordered_json::array(), "x"}),
             ordered_json::object({{"a", ordered_json::array({false, -2.5})}})});

        // Must describe the same document as expected. With the optional member unset, the compact
        // text is {"command":"ls
        // \/","empty":{"array":[],"object":{}},"list":[1,[[],"x"],{"a":[false,-2.5]}]}.
        auto write = [&](JsonWriter& writer) {
            writer.beginObject();
            if (optionalMemberIsSet) {
                writer.key("allowsOverlap");
                writer.boolean(true);
            }
            writer.key("command");
            writer.string("ls /");
            writer.key("empty");
            writer.beginObject();
            writer.key("array");
            writer.beginArray();
            writer.endArray();
            writer.key("object");
            writer.beginObject();
            writer.endObject();
            writer.endObject();
            writer.key("list");
            writer.beginArray();
            writer.unsignedInteger(1);
            writer.beginArray();
            // An empty array as first element checks that the following "x" still gets its comma
            // although nothing was written inside the brackets.
            writer.beginArray();
            writer.endArray();
            writer.string("x");
            writer.endArray();
            writer.beginObject();
            writer.key("a");
            writer.beginArray();
            writer.boolean(false);
            writer.number(-2.5);
            writer.endArray();
            writer.endObject();
            writer.endArray();
            writer.endObject();
        };
        for (const Layout layout : {Layout::compact, Layout::indented}) {
            SCOPED_TRACE(optionalMemberIsSet);
            EXPECT_EQ(written(write, layout), nlohmannText(expected, layout));
        }
    }
    // Empty containers at the top.
    for (const Layout layout : {Layout::compact, Layout::indented}) {
        // Both layouts must give the same two characters: an empty container gets no line break or
        // indentation even when indented.
        EXPECT_EQ(written(
                      [](JsonWriter& writer) {
                          writer.beginObject();
                          writer.endObject();
                      },
                      layout),
                  "{}");
    }
}

} // namespace
} // namespace brindlewave
