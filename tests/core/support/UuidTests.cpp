#include "support/Uuid.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unordered_set>

namespace brindlewave {
namespace {

TEST(Uuid, RandomIsVersion4WithRFCVariant) {
    for (int i = 0; i < 64; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 0b10);
        const std::string text = id.uuidString();
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}

TEST(Uuid, TextIsUpperCaseHyphenatedAndRoundTrips) {
    const Uuid id(std::array<uint8_t, 16>{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe,
                                          0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10});
    EXPECT_EQ(id.uuidString(), "01234567-89AB-CDEF-FEDC-BA9876543210");
    EXPECT_EQ(Uuid::parse(id.uuidString()), id);
    EXPECT_EQ(Uuid::parse("01234567-89ab-cdef-fedc-ba9876543210"), id);
    EXPECT_EQ(Uuid::parse("01234567-89Ab-cDeF-FEDC-ba9876543210"), id);

    EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), Uuid());

    const Uuid random = Uuid::random();
    EXPECT_EQ(random.uuidString().size(), 36u);
    EXPECT_EQ(Uuid::parse(random.uuidString()), random);
}

TEST(Uuid, RandomValuesAreDistinctAndHashApart) {
    std::set<Uuid> ids;
    std::unordered_set<size_t> hashes;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        ids.insert(id);
        hashes.insert(std::hash<Uuid>{}(id));
    }
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_GT(hashes.size(), 990u);
}

TEST(Uuid, ParseRejectsAnythingButTheCanonicalShape) {
    const char* const bad[] = {
        "",
        "01234567-89AB-CDEF-FEDC-BA987654321",     // one digit short
        "01234567-89AB-CDEF-FEDC-BA98765432100",   // one digit long
        "{1234567-89AB-CDEF-FEDC-BA987654321}",    // braces, right length
        "0123456789ABCDEFFEDCBA9876543210",        // no hyphens, short
        "0123456-789AB-CDEF-FEDC-BA9876543210",    // first hyphen early
        "01234567-89ABC-DEF-FEDC-BA9876543210",    // second hyphen late
        "01234567-89AB-CDEFF-EDC-BA9876543210",    // third hyphen late
        "01234567-89AB-CDEF-FEDCB-A9876543210",    // fourth hyphen late
        "01234567-89AB-CDEF-FEDC-BA98765432-0",    // hyphen among the last digits
        "01234567_89AB_CDEF_FEDC_BA9876543210",    // wrong separator
        "0123456G-89AB-CDEF-FEDC-BA9876543210",    // G is not hex
        "01234567-89AB-CDEF-FEDC-BA987654321g",    // nor is g, at the very end
        "01234567-89AB-CDEF-FEDC-BA98765432 0",    // space
        "+1234567-89AB-CDEF-FEDC-BA9876543210",    // sign
        "0x234567-89AB-CDEF-FEDC-BA9876543210",    // prefix
        "01234567-89AB-CDEF-FEDC-BA987654321\xC3", // stray UTF-8 byte
    };
    for (const char* text : bad) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << '"' << text << '"';
    }
    // An embedded NUL must not end the text early.
    const std::string withNul("01234567-89AB-CDEF-FEDC-BA98765432\0"
                              "0",
                              36);
    EXPECT_EQ(Uuid::parse(withNul), std::nullopt);
}

} // namespace
} // namespace brindlewave
