/*
 * Checks two small building blocks: a result type that holds either a value or an error, and a
 * hasher that takes fields one at a time through chained combine calls. parseName serves as a
 * sample function that returns both kinds of result.
 */
#include "support/Expected.h"
#include "support/Hashing.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unordered_set>

namespace brindlewave {
namespace {

enum class ParseError { empty, tooLong };

// Both error and value convert implicitly to the return type, which works because their types
// differ. Eight characters are still accepted; nine are too long.
Expected<std::string, ParseError> parseName(const std::string& text) {
    if (text.empty()) {
        return ParseError::empty;
    }
    if (text.size() > 8) {
        return ParseError::tooLong;
    }
    return text;
}

TEST(Expected, HoldsEitherTheValueOrTheError) {
    const auto good = parseName("caps");
    ASSERT_TRUE(good);
    EXPECT_TRUE(good.hasValue());
    EXPECT_EQ(good.value(), "caps");
    EXPECT_EQ(good->size(), 4u);

    const auto bad = parseName("");
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), ParseError::empty);
    EXPECT_EQ(parseName("far too long").error(), ParseError::tooLong);
}

TEST(Expected, ValueCanBeMovedOut) {
    Expected<std::unique_ptr<int>, ParseError> result(std::make_unique<int>(5));
    // unique_ptr cannot be copied, so value must be called on an rvalue to hand over ownership.
    std::unique_ptr<int> taken = std::move(result).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 5);
}

TEST(Hasher, FeedsFieldsInOrder) {
    const auto hash = [](auto first, auto second) {
        return Hasher().combine(first).combine(second).finalize();
    };
    EXPECT_EQ(hash(1, 2), hash(1, 2));
    EXPECT_NE(hash(1, 2), hash(2, 1));
    // Both pairs join to "abc", so the hash must also depend on where one field ends and the next
    // begins.
    EXPECT_NE(hash(std::string_view("ab"), std::string_view("c")),
              hash(std::string_view("a"), std::string_view("bc")));
    // Even a zero must change the state, or a field holding zero would hash like a missing one.
    EXPECT_NE(Hasher().combine(0).finalize(), Hasher().finalize());

    // Small neighbouring values, as key codes are, do not collide.
    std::unordered_set<size_t> seen;
    for (uint16_t keyCode = 0; keyCode < 1024; ++keyCode) {
        for (uint64_t mask : {uint64_t{0}, uint64_t{1} << 17, uint64_t{1} << 20}) {
            seen.insert(Hasher().combine(keyCode).combine(mask).finalize());
        }
    }
    // 1024 key codes with three masks each give 3072 inputs, and the set keeps them all only if no
    // two hashes are equal.
    EXPECT_EQ(seen.size(), 1024u * 3);
}

} // namespace
} // namespace brindlewave
