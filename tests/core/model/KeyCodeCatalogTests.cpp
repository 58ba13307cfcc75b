/*
 * Checks the lookup tables that turn key codes and mouse button numbers into display text, in both
 * naming styles. The list of keys and the lookup by code are two routes to the same names, so one
 * test walks the list and asks the lookup for each entry. Calls that give no style read
 * process-wide state, which a scoped guard sets for the rest of a test. Positions in the list
 * matter as well as its content, since tests index into it directly.
 */
#include "model/KeyCodeCatalog.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace brindlewave {
namespace {

TEST(KeyCodeCatalogTest, HoldsTheKeysInCategoryOrder) {
    const auto& keys = KeyCodeCatalog::allKeys(KeyNameStyle::symbols);
    // Stops the test on a wrong size, because the checks below index as far as entry 108.
    ASSERT_EQ(keys.size(), 109u);
    // The Linux names name the same keys, in the same order and categories.
    const auto& named = KeyCodeCatalog::allKeys(KeyNameStyle::names);
    ASSERT_EQ(named.size(), keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        EXPECT_EQ(named[index].code, keys[index].code);
        EXPECT_EQ(named[index].category, keys[index].category);
    }

    // Categories follow one another, each standing together, with these sizes.
    const std::vector<std::pair<std::string, std::size_t>> expectedGroups{
        {"Letters", 26},   {"Numbers & Symbols", 21}, {"Navigation & Editing", 14},
        {"Modifiers", 10}, {"Function Keys", 20},     {"Keypad", 18},
    };
    std::vector<std::pair<std::string, std::size_t>> groups;
    for (const auto& key : keys) {
        // A new group opens whenever the category differs from the one before, so a category split
        // in two would show up as two groups and fail the comparison. The sizes also give the
        // positions used further down: 26 letters fill 0 to 25, the next 21 keys fill 26 to 46.
        if (groups.empty() || groups.back().first != key.category) {
            groups.emplace_back(key.category, 0);
        }
        ++groups.back().second;
    }
    EXPECT_EQ(groups, expectedGroups);

    std::set<uint16_t> codes;
    for (const auto& key : keys) {
        codes.insert(key.code);
    }
    EXPECT_EQ(codes.size(), keys.size()) << "key codes must be unique";

    // Spot checks along the list, including the first and last entry of every category.
    const std::vector<std::pair<std::size_t, KeyCodeCatalog::KeyInfo>> entries{
        {0, {0, "A", "Letters"}},
        {1, {11, "B", "Letters"}},
        {25, {6, "Z", "Letters"}},
        {26, {29, "0", "Numbers & Symbols"}},
        {40, {42, "\\", "Numbers & Symbols"}},
        {46, {50, "`", "Numbers & Symbols"}},
        {47, {36, "Return ↩", "Navigation & Editing"}},
        {51, {117, "Forward Delete ⌦", "Navigation & Editing"}},
        {60, {121, "Page Down", "Navigation & Editing"}},
        {61, {55, "Left ⌘", "Modifiers"}},
        {69, {57, "Caps ⇪", "Modifiers"}},
        {70, {63, "Fn", "Modifiers"}},
        {71, {122, "F1", "Function Keys"}},
        {90, {90, "F20", "Function Keys"}},
        {91, {82, "Keypad 0", "Keypad"}},
        {104, {71, "Keypad Clear", "Keypad"}},
        {108, {81, "Keypad =", "Keypad"}},
    };
    for (const auto& [index, info] : entries) {
        SCOPED_TRACE(index);
        EXPECT_EQ(keys[index], info);
    }
}

TEST(KeyCodeCatalogTest, NamesKeyCodes) {
    const std::pair<uint16_t, std::string_view> cases[] = {
        {0, "A"},
        {50, "`"},
        {42, "\\"},
        {63, "Fn"},
        {117, "Forward Delete ⌦"},
        {53, "Escape ⎋"},
        {123, "← Left"},
        {60, "Right ⇧"},
        {62, "Right ⌃"},
        {48, "Tab ⇥"},
        {51, "Delete ⌫"},
        {127, "Key #127"},
        {200, "Key #200"},
        {65535, "Key #65535"},
    };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(code, KeyNameStyle::symbols), name);
    }
    for (const KeyNameStyle style : {KeyNameStyle::symbols, KeyNameStyle::names}) {
        for (const auto& key : KeyCodeCatalog::allKeys(style)) {
            EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(key.code, style), key.name);
        }
    }
    // The process's style when none is given.
    const ScopedKeyNameStyle symbols(KeyNameStyle::symbols);
    EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(53), "Escape ⎋");
    EXPECT_EQ(KeyCodeCatalog::allKeys()[50].name, "Delete ⌫");
}

TEST(KeyCodeCatalogTest, ModifierKeysAreExactly54Through63) {
    // The counter is wider than a key code: a uint16_t would wrap from 65535 to 0 and the loop
    // would never end.
    for (uint32_t code = 0; code <= std::numeric_limits<uint16_t>::max(); ++code) {
        const bool expected = code >= 54 && code <= 63;
        ASSERT_EQ(KeyCodeCatalog::isModifierKey(static_cast<uint16_t>(code)), expected) << code;
    }
    // The two iterators come from two calls, so the function must hand out the same container both
    // times, not a fresh copy.
    std::set<uint16_t> codes(KeyCodeCatalog::modifierKeyCodes().begin(),
                             KeyCodeCatalog::modifierKeyCodes().end());
    EXPECT_EQ(codes.size(), 10u);
    for (const auto& key : KeyCodeCatalog::allKeys()) {
        EXPECT_EQ(KeyCodeCatalog::isModifierKey(key.code), key.category == "Modifiers") << key.name;
    }
}

TEST(KeyCodeCatalogTest, NamesMouseButtons) {
    // Buttons past the three named ones show one more than their value: 3 gives "Mouse 4", and -1
    // gives "Mouse 0" by the same rule. The sum must not overflow, since the largest int32_t,
    // 2147483647, has to give 2147483648.
    const std::pair<int32_t, std::string_view> cases[] = {
        {0, "Left Click"},
        {1, "Right Click"},
        {2, "Middle Click"},
        {3, "Mouse 4"},
        {4, "Mouse 5"},
        {5, "Mouse 6"},
        {10, "Mouse 11"},
        {-1, "Mouse 0"},
        {std::numeric_limits<int32_t>::max(), "Mouse 2147483648"},
        {std::numeric_limits<int32_t>::min(), "Mouse -2147483647"},
    };
    for (const auto& [button, name] : cases) {
        SCOPED_TRACE(button);
        EXPECT_EQ(KeyCodeCatalog::displayNameForMouseButton(button), name);
    }

    // The list adds a hint for buttons 3 and 4 that the plain lookup leaves out: "Mouse 4 (Back)"
    // against "Mouse 4".
    const std::vector<KeyCodeCatalog::MouseButtonInfo> expected{
        {0, "Left Click"},        {1, "Right Click"}, {2, "Middle Click"}, {3, "Mouse 4 (Back)"},
        {4, "Mouse 5 (Forward)"}, {5, "Mouse 6"},     {6, "Mouse 7"},      {7, "Mouse 8"},
    };
    EXPECT_EQ(KeyCodeCatalog::commonMouseButtons(), expected);
}

TEST(KeyCodeCatalogTest, KeyInfoHashCoversEveryField) {
    const std::hash<KeyCodeCatalog::KeyInfo> hash;
    const KeyCodeCatalog::KeyInfo a{0, "A", "Letters"};
    EXPECT_EQ(hash(a), hash(KeyCodeCatalog::KeyInfo{0, "A", "Letters"}));
    // Each of these three variants changes one field of a, so a hash that skipped that field would
    // come out equal here.
    EXPECT_NE(hash(a), hash(KeyCodeCatalog::KeyInfo{1, "A", "Letters"}));
    EXPECT_NE(hash(a), hash(KeyCodeCatalog::KeyInfo{0, "B", "Letters"}));
    EXPECT_NE(hash(a), hash(KeyCodeCatalog::KeyInfo{0, "A", "Keypad"}));
}

} // namespace
} // namespace brindlewave
