/*
 * Holds the key table and answers name lookups from it. The table is expanded once per style into
 * lists that live as long as the process; the lookup maps are built from those lists and hold
 * views of their strings, so the lists must never change after they are built. A code is looked up
 * in the map of the requested style and falls back to a numbered name. Mouse buttons have two
 * separate sets of names, a fixed list for choosing and a computed short form.
 */
#include "KeyCodeCatalog.h"

#include "support/Hashing.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace brindlewave {
namespace {

struct Key {
    std::string_view name;
    uint16_t code;
    // The name Linux desktops print, where it differs from the glyph form.
    std::string_view pcName = {};
};

// The initializer_list does not own its keys, so a Group is only good while the array it was built
// from exists; makeAllKeys copies the names into strings before that array goes away.
struct Group {
    std::string_view category;
    std::initializer_list<Key> keys;
};

std::vector<KeyCodeCatalog::KeyInfo> makeAllKeys(KeyNameStyle style) {
    // The order of groups, and of keys within them, is the order allKeys returns.
    const Group groups[] = {
        {"Letters", {{"A", 0},  {"B", 11}, {"C", 8},  {"D", 2},  {"E", 14}, {"F", 3},  {"G", 5},
                     {"H", 4},  {"I", 34}, {"J", 38}, {"K", 40}, {"L", 37}, {"M", 46}, {"N", 45},
                     {"O", 31}, {"P", 35}, {"Q", 12}, {"R", 15}, {"S", 1},  {"T", 17}, {"U", 32},
                     {"V", 9},  {"W", 13}, {"X", 7},  {"Y", 16}, {"Z", 6}}},
        {"Numbers & Symbols",
         {{"0", 29},  {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22},
          {"7", 26},  {"8", 28}, {"9", 25}, {"-", 27}, {"=", 24}, {"[", 33}, {"]", 30},
          {"\\", 42}, {";", 41}, {"'", 39}, {",", 43}, {".", 47}, {"/", 44}, {"`", 50}}},
        {"Navigation & Editing",
         {{"Return ↩", 36, "Enter"},
          {"Tab ⇥", 48, "Tab"},
          {"Space", 49},
          // The key above Return deletes backwards; PC keyboards call it Backspace and give
          // "Delete" to the forward key.
          {"Delete ⌫", 51, "Backspace"},
          {"Forward Delete ⌦", 117, "Delete"},
          {"Escape ⎋", 53, "Esc"},
          {"← Left", 123, "Left"},
          {"→ Right", 124, "Right"},
          {"↓ Down", 125, "Down"},
          {"↑ Up", 126, "Up"},
          {"Home", 115},
          {"End", 119},
          {"Page Up", 116},
          {"Page Down", 121}}},
        {"Modifiers",
         {{"Left ⌘", 55, "Left Super"},
          {"Right ⌘", 54, "Right Super"},
          {"Left ⇧", 56, "Left Shift"},
          {"Right ⇧", 60, "Right Shift"},
          {"Left ⌥", 58, "Left Alt"},
          {"Right ⌥", 61, "Right Alt"},
          {"Left ⌃", 59, "Left Ctrl"},
          {"Right ⌃", 62, "Right Ctrl"},
          {"Caps ⇪", 57, "Caps Lock"},
          {"Fn", 63}}},
        {"Function Keys", {{"F1", 122},  {"F2", 120},  {"F3", 99},   {"F4", 118},  {"F5", 96},
                           {"F6", 97},   {"F7", 98},   {"F8", 100},  {"F9", 101},  {"F10", 109},
                           {"F11", 103}, {"F12", 111}, {"F13", 105}, {"F14", 107}, {"F15", 113},
                           {"F16", 106}, {"F17", 64},  {"F18", 79},  {"F19", 80},  {"F20", 90}}},
        {"Keypad",
         {{"Keypad 0", 82},
          {"Keypad 1", 83},
          {"Keypad 2", 84},
          {"Keypad 3", 85},
          {"Keypad 4", 86},
          {"Keypad 5", 87},
          {"Keypad 6", 88},
          {"Keypad 7", 89},
          {"Keypad 8", 91},
          {"Keypad 9", 92},
          {"Keypad .", 65},
          {"Keypad *", 67},
          {"Keypad +", 69},
          // PC keypads have Num Lock where this one has Clear, and the two share the code.
          {"Keypad Clear", 71, "Num Lock"},
          {"Keypad /", 75},
          {"Keypad Enter", 76},
          {"Keypad -", 78},
          {"Keypad =", 81}}},
    };

    std::vector<KeyCodeCatalog::KeyInfo> keys;
    // The sum of the groups: 26 + 21 + 14 + 10 + 20 + 18. It only saves reallocations; a key added
    // to the table is still stored if this number stays as it is.
    keys.reserve(109);
    for (const Group& group : groups) {
        for (const Key& key : group.keys) {
            // A key without a pcName reads the same in both styles: code 49 is "Space" either way,
            // while code 51 is "Backspace" or "Delete ⌫".
            const std::string_view name =
                style == KeyNameStyle::names && !key.pcName.empty() ? key.pcName : key.name;
            keys.push_back({key.code, std::string(name), std::string(group.category)});
        }
    }
    return keys;
}

// PC keys outside the catalog that the Linux key table gives codes of the vocabulary: named in
// the Linux style, "Key #<code>" in the glyph form as before.
constexpr std::pair<uint16_t, std::string_view> pcKeysOutsideTheCatalog[] = {
    {72, "Volume Up"}, {73, "Volume Down"}, {74, "Mute"},    {93, "Yen"},   {94, "Ro"},
    {95, "Keypad ,"},  {102, "Muhenkan"},   {104, "Henkan"}, {110, "Menu"}, {114, "Insert"},
};

// Names by code, pointing into allKeys(style), which lives as long as the process.
std::unordered_map<uint16_t, std::string_view> makeNamesByCode(KeyNameStyle style) {
    // Must stay a reference: the map keeps views of these names, which would dangle if the list
    // were a local copy.
    const auto& keys = KeyCodeCatalog::allKeys(style);
    std::unordered_map<uint16_t, std::string_view> map;
    map.reserve(keys.size() + std::size(pcKeysOutsideTheCatalog));
    for (const auto& key : keys) {
        map.emplace(key.code, key.name);
    }
    if (style == KeyNameStyle::names) {
        for (const auto& [code, name] : pcKeysOutsideTheCatalog) {
            // emplace leaves an existing entry alone, so a catalog name would win over one from
            // this list for the same code.
            map.emplace(code, name);
        }
    }
    return map;
}

// The first call for either style builds both maps, and static initialization makes that happen
// once even when threads race. Building them completes the lists in allKeys first, so at process
// exit the maps are destroyed before the strings they point to.
const std::unordered_map<uint16_t, std::string_view>& namesByCode(KeyNameStyle style) {
    static const std::unordered_map<uint16_t, std::string_view> names =
        makeNamesByCode(KeyNameStyle::names);
    static const std::unordered_map<uint16_t, std::string_view> symbols =
        makeNamesByCode(KeyNameStyle::symbols);
    return style == KeyNameStyle::symbols ? symbols : names;
}

} // namespace

const std::vector<KeyCodeCatalog::KeyInfo>& KeyCodeCatalog::allKeys(KeyNameStyle style) {
    // Both styles are built on the first call, whichever is asked for, and callers share the same
    // two lists by reference.
    static const std::vector<KeyInfo> names = makeAllKeys(KeyNameStyle::names);
    static const std::vector<KeyInfo> symbols = makeAllKeys(KeyNameStyle::symbols);
    return style == KeyNameStyle::symbols ? symbols : names;
}

std::string KeyCodeCatalog::displayNameForKeyCode(uint16_t keyCode, KeyNameStyle style) {
    const auto& names = namesByCode(style);
    // Code 36 gives "Enter" or "Return ↩" by style; code 200 is in neither map and becomes "Key
    // #200".
    if (const auto found = names.find(keyCode); found != names.end()) {
        return std::string(found->second);
    }
    return "Key #" + std::to_string(keyCode);
}

const std::array<uint16_t, 10>& KeyCodeCatalog::modifierKeyCodes() {
    // The same codes as the "Modifiers" group of the table, Caps Lock and Fn included. The two are
    // not linked, so a modifier added to one must be added to the other.
    static constexpr std::array<uint16_t, 10> codes{54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    return codes;
}

bool KeyCodeCatalog::isModifierKey(uint16_t keyCode) {
    const auto& codes = modifierKeyCodes();
    return std::find(codes.begin(), codes.end(), keyCode) != codes.end();
}

const std::vector<KeyCodeCatalog::MouseButtonInfo>& KeyCodeCatalog::commonMouseButtons() {
    // Only buttons 3 and 4 are named differently here than by displayNameForMouseButton, which
    // leaves out "(Back)" and "(Forward)".
    static const std::vector<MouseButtonInfo> buttons{
        {0, "Left Click"},        {1, "Right Click"}, {2, "Middle Click"}, {3, "Mouse 4 (Back)"},
        {4, "Mouse 5 (Forward)"}, {5, "Mouse 6"},     {6, "Mouse 7"},      {7, "Mouse 8"},
    };
    return buttons;
}

// Button numbers start at 0 but the shown numbers at 1, so 3 becomes "Mouse 4" and 2147483647
// becomes "Mouse 2147483648".
std::string KeyCodeCatalog::displayNameForMouseButton(int32_t buttonNumber) {
    switch (buttonNumber) {
    case 0:
        return "Left Click";
    case 1:
        return "Right Click";
    case 2:
        return "Middle Click";
    default:
        // In 64 bits, so that the largest button number still gets its successor.
        return "Mouse " + std::to_string(int64_t{buttonNumber} + 1);
    }
}

} // namespace brindlewave

// Combines the same three fields that the defaulted equality compares, so equal entries hash
// alike. The name is one of them, so a key whose name differs between styles gives unequal
// entries.
size_t std::hash<brindlewave::KeyCodeCatalog::KeyInfo>::operator()(
    const brindlewave::KeyCodeCatalog::KeyInfo& info) const noexcept {
    return brindlewave::Hasher()
        .combine(info.code)
        .combine(info.name)
        .combine(info.category)
        .finalize();
}
