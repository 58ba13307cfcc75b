/*
 * Pins the text of modifiers, keys, mouse buttons, scroll directions, triggers and actions in the
 * two styles, mostly side by side. Modifiers print in one fixed order whatever order they were
 * given in, and the trigger or action then joins that text to the name of its input. A style
 * passed as an argument wins; without one the text follows process-wide state, which guards change
 * and put back in nested order. The first test expects that state to start as names, so a guard
 * must not outlive its test.
 */
#include "model/KeyCodeCatalog.h"
#include "model/KeyNameStyle.h"
#include "model/MappingAction.h"
#include "model/MappingRule.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace brindlewave {
namespace {

constexpr ModifierMask control = ModifierMask::control;
constexpr ModifierMask option = ModifierMask::option;
constexpr ModifierMask shift = ModifierMask::shift;
constexpr ModifierMask command = ModifierMask::command;
constexpr KeyNameStyle names = KeyNameStyle::names;
constexpr KeyNameStyle symbols = KeyNameStyle::symbols;

TEST(KeyNameStyleTest, LinuxNamesUntilSetAndAScopePutsThePreviousStyleBack) {
    EXPECT_EQ(currentKeyNameStyle(), names);
    {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of the
        // statement, and the style would already be back for the checks below.
        const ScopedKeyNameStyle scope(symbols);
        EXPECT_EQ(currentKeyNameStyle(), symbols);
        EXPECT_EQ(InputTrigger(TriggerInput::key(8), command).displayString(), "⌘C");
        {
            const ScopedKeyNameStyle inner(names);
            EXPECT_EQ(InputTrigger(TriggerInput::key(8), command).displayString(), "Super+C");
        }
        // Back to symbols, the style the inner guard found, not to the names the process started
        // with.
        EXPECT_EQ(currentKeyNameStyle(), symbols);
    }
    EXPECT_EQ(currentKeyNameStyle(), names);
}

TEST(KeyNameStyleTest, ModifiersReadCtrlAltShiftSuperInThatOrder) {
    // Inside this struct symbols and names are expected texts; outside it the same words are the
    // style constants above, so displayString(symbols) is compared with c.symbols.
    struct Case {
        ModifierMask mask;
        std::string_view symbols, names;
    };
    const Case cases[] = {
        {{}, "", ""},
        {control, "⌃", "Ctrl"},
        {option, "⌥", "Alt"},
        {shift, "⇧", "Shift"},
        {command, "⌘", "Super"},
        {{command, shift}, "⇧⌘", "Shift+Super"},
        {{command, control}, "⌃⌘", "Ctrl+Super"},
        {{command, shift, option, control}, "⌃⌥⇧⌘", "Ctrl+Alt+Shift+Super"},
        // Bits beyond the four members have no name in either style.
        {ModifierMask(uint64_t{0x10 | 2}), "⌥", "Alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(c.mask.displayString(symbols), c.symbols);
        EXPECT_EQ(c.mask.displayString(names), c.names);
        // symbolsString takes no style and must give the symbols text even while the process-wide
        // style is names, as it is here.
        EXPECT_EQ(c.mask.symbolsString(), c.symbols);
    }
}

TEST(KeyNameStyleTest, ModifierKeysAreNamedBySide) {
    struct Case {
        uint16_t code;
        std::string_view symbols, names;
    };
    // The left key does not have the lower code in each pair: 55 and 54 are left and right, while
    // the other pairs run upwards, such as 56 and 60.
    const Case cases[] = {
        {55, "Left ⌘", "Left Super"}, {54, "Right ⌘", "Right Super"},
        {56, "Left ⇧", "Left Shift"}, {60, "Right ⇧", "Right Shift"},
        {58, "Left ⌥", "Left Alt"},   {61, "Right ⌥", "Right Alt"},
        {59, "Left ⌃", "Left Ctrl"},  {62, "Right ⌃", "Right Ctrl"},
        {57, "Caps ⇪", "Caps Lock"},  {63, "Fn", "Fn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(c.code, symbols), c.symbols);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(c.code, names), c.names);
    }
    // A modifier key with others held: the others, then the key.
    EXPECT_EQ(InputTrigger(TriggerInput::key(61), {control, option}).displayString(names),
              "Ctrl+Right Alt");
    EXPECT_EQ(InputTrigger(TriggerInput::key(61), {control, option}).displayString(symbols),
              "⌃Right ⌥");
}

// Every key of the catalog by its Linux name, in the catalog's order.
TEST(KeyNameStyleTest, EveryCatalogKeyHasItsPCName) {
    // The two styles can give one word to different keys: code 51 is "Backspace" here and "Delete
    // ⌫" in symbols, while "Delete" here is code 117, the "Forward Delete ⌦" of the other style.
    // So a name identifies a key only together with its style.
    const std::vector<std::pair<uint16_t, std::string_view>> expected{
        // Letters
        {0, "A"},
        {11, "B"},
        {8, "C"},
        {2, "D"},
        {14, "E"},
        {3, "F"},
        {5, "G"},
        {4, "H"},
        {34, "I"},
        {38, "J"},
        {40, "K"},
        {37, "L"},
        {46, "M"},
        {45, "N"},
        {31, "O"},
        {35, "P"},
        {12, "Q"},
        {15, "R"},
        {1, "S"},
        {17, "T"},
        {32, "U"},
        {9, "V"},
        {13, "W"},
        {7, "X"},
        {16, "Y"},
        {6, "Z"},
        // Numbers and symbols
        {29, "0"},
        {18, "1"},
        {19, "2"},
        {20, "3"},
        {21, "4"},
        {23, "5"},
        {22, "6"},
        {26, "7"},
        {28, "8"},
        {25, "9"},
        {27, "-"},
        {24, "="},
        {33, "["},
        {30, "]"},
        {42, "\\"},
        {41, ";"},
        {39, "'"},
        {43, ","},
        {47, "."},
        {44, "/"},
        {50, "`"},
        // Navigation and editing
        {36, "Enter"},
        {48, "Tab"},
        {49, "Space"},
        {51, "Backspace"},
        {117, "Delete"},
        {53, "Esc"},
        {123, "Left"},
        {124, "Right"},
        {125, "Down"},
        {126, "Up"},
        {115, "Home"},
        {119, "End"},
        {116, "Page Up"},
        {121, "Page Down"},
        // Modifiers
        {55, "Left Super"},
        {54, "Right Super"},
        {56, "Left Shift"},
        {60, "Right Shift"},
        {58, "Left Alt"},
        {61, "Right Alt"},
        {59, "Left Ctrl"},
        {62, "Right Ctrl"},
        {57, "Caps Lock"},
        {63, "Fn"},
        // Function keys
        {122, "F1"},
        {120, "F2"},
        {99, "F3"},
        {118, "F4"},
        {96, "F5"},
        {97, "F6"},
        {98, "F7"},
        {100, "F8"},
        {101, "F9"},
        {109, "F10"},
        {103, "F11"},
        {111, "F12"},
        {105, "F13"},
        {107, "F14"},
        {113, "F15"},
        {106, "F16"},
        {64, "F17"},
        {79, "F18"},
        {80, "F19"},
        {90, "F20"},
        // Keypad
        {82, "Keypad 0"},
        {83, "Keypad 1"},
        {84, "Keypad 2"},
        {85, "Keypad 3"},
        {86, "Keypad 4"},
        {87, "Keypad 5"},
        {88, "Keypad 6"},
        {89, "Keypad 7"},
        {91, "Keypad 8"},
        {92, "Keypad 9"},
        {65, "Keypad ."},
        {67, "Keypad *"},
        {69, "Keypad +"},
        {71, "Num Lock"},
        {75, "Keypad /"},
        {76, "Keypad Enter"},
        {78, "Keypad -"},
        {81, "Keypad ="},
    };
    const auto& keys = KeyCodeCatalog::allKeys(names);
    // One index runs over both lists, so unequal lengths must end the test before the loop reads
    // past the shorter one.
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        SCOPED_TRACE(expected[index].second);
        EXPECT_EQ(keys[index].code, expected[index].first);
        EXPECT_EQ(keys[index].name, expected[index].second);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(expected[index].first, names),
                  expected[index].second);
    }
}

TEST(KeyNameStyleTest, PCKeysOutsideTheCatalogAreNamedOnlyInTheLinuxStyle) {
    // These ten codes have names in the lookup but no entry in the catalog list, so having a name
    // is no proof that allKeys holds the key. In symbols they fall back to the number, as in "Key
    // #72".
    const std::map<uint16_t, std::string_view> named{
        {72, "Volume Up"}, {73, "Volume Down"}, {74, "Mute"},    {93, "Yen"},   {94, "Ro"},
        {95, "Keypad ,"},  {102, "Muhenkan"},   {104, "Henkan"}, {110, "Menu"}, {114, "Insert"},
    };
    for (const auto& [code, name] : named) {
        SCOPED_TRACE(code);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(code, names), name);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(code, symbols),
                  "Key #" + std::to_string(code));
    }
    // Codes without a key, and the reserved codes of kernel keys outside the vocabulary.
    for (const uint16_t code : {10, 127, 200, 1188, 65535}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(code, names),
                  "Key #" + std::to_string(code));
    }
    // A key without a name still takes its modifiers, with the number in place of the name.
    EXPECT_EQ(InputTrigger(TriggerInput::key(1188), control).displayString(names),
              "Ctrl+Key #1188");
}

TEST(KeyNameStyleTest, MouseButtonsAndScrollJoinTheirModifiersWithAPlus) {
    struct Case {
        InputTrigger trigger;
        std::string_view symbols, names;
    };
    // Symbols put " + " between modifiers and a button or scroll, whereas a key follows its
    // modifiers directly, as in "⌘C"; names use a bare "+" in both cases. With no modifiers there
    // is no separator in either style. The names style also drops the arrow, so "↑ Scroll Up"
    // becomes "Scroll Up".
    const Case cases[] = {
        {{TriggerInput::mouseButton(0), {}}, "Left Click", "Left Click"},
        {{TriggerInput::mouseButton(1), control}, "⌃ + Right Click", "Ctrl+Right Click"},
        {{TriggerInput::mouseButton(2), option}, "⌥ + Middle Click", "Alt+Middle Click"},
        {{TriggerInput::mouseButton(3), {control, shift}}, "⌃⇧ + Mouse 4", "Ctrl+Shift+Mouse 4"},
        {{TriggerInput::mouseButton(4), command}, "⌘ + Mouse 5", "Super+Mouse 5"},
        {{TriggerInput::mouseButton(2147483647), {}}, "Mouse 2147483648", "Mouse 2147483648"},
        {{TriggerInput::scrollWheel(ScrollDirection::up), {}}, "↑ Scroll Up", "Scroll Up"},
        {{TriggerInput::scrollWheel(ScrollDirection::down), shift},
         "⇧ + ↓ Scroll Down",
         "Shift+Scroll Down"},
        {{TriggerInput::scrollWheel(ScrollDirection::left), {control, option}},
         "⌃⌥ + ← Scroll Left",
         "Ctrl+Alt+Scroll Left"},
        {{TriggerInput::scrollWheel(ScrollDirection::right), command},
         "⌘ + → Scroll Right",
         "Super+Scroll Right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(c.trigger.displayString(symbols), c.symbols);
        EXPECT_EQ(c.trigger.displayString(names), c.names);
    }
}

TEST(KeyNameStyleTest, TheEmergencyShortcut) {
    // The shortcut built as an ordinary trigger. In names its text equals the shortcut text, but
    // in symbols the trigger spells out the key's full name, "Escape ⎋", where the shortcut text
    // has just "⎋". The two are therefore compared with each other in names alone.
    const InputTrigger panic(TriggerInput::key(53), {control, option, command});
    EXPECT_EQ(emergencyShortcutText(names), "Ctrl+Alt+Super+Esc");
    EXPECT_EQ(panic.displayString(names), emergencyShortcutText(names));
    EXPECT_EQ(emergencyShortcutText(symbols), "⌃⌥⌘⎋");
    EXPECT_EQ(panic.displayString(symbols), "⌃⌥⌘Escape ⎋");

    // A styled constant is built when read.
    const StyledText text([](KeyNameStyle style) { return emergencyShortcutText(style) + "!"; });
    EXPECT_EQ(text, std::string("Ctrl+Alt+Super+Esc!"));
    const ScopedKeyNameStyle scope(symbols);
    EXPECT_EQ(text, std::string("⌃⌥⌘⎋!"));
    EXPECT_EQ(std::string(text), "⌃⌥⌘⎋!");
    // An explicit style overrides the guard, which still has symbols in force.
    EXPECT_EQ(text(names), "Ctrl+Alt+Super+Esc!");
    std::ostringstream printed;
    printed << text;
    EXPECT_EQ(printed.str(), "⌃⌥⌘⎋!");
}

TEST(KeyNameStyleTest, SummariesAndTargetsOfKeyActions) {
    // Each step gets a random id and a delay of 35; neither shows up in the texts compared below.
    auto macro = [](std::initializer_list<std::pair<uint16_t, ModifierMask>> keys) {
        MappingAction::KeyMacro steps;
        for (const auto& [code, modifiers] : keys) {
            steps.steps.emplace_back(Uuid::random(), code, modifiers, 35);
        }
        return MappingAction{steps};
    };
    struct Case {
        MappingAction action;
        std::string_view summary, target;
    };
    // For a single key or button the two texts agree. A macro tells them apart: the summary shows
    // four of its five steps joined by arrows and ends in "(+1)", the target shows three joined by
    // spaces and ends in "+2".
    const Case cases[] = {
        {{MappingAction::RemapKey{0, {command, shift}}}, "Shift+Super+A", "Shift+Super+A"},
        {{MappingAction::RemapKey{51, {}}}, "Backspace", "Backspace"},
        {{MappingAction::RemapKey{123, {control, option}}}, "Ctrl+Alt+Left", "Ctrl+Alt+Left"},
        {{MappingAction::RemapMouseButton{1, option}}, "Alt+Right Click", "Alt+Right Click"},
        {macro({{8, control}, {9, control}, {36, {}}, {53, {}}, {117, shift}}),
         "Ctrl+C → Ctrl+V → Enter → Esc (+1)", "Ctrl+C Ctrl+V Enter +2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(c.action.summary(names), c.summary);
        EXPECT_EQ(c.action.conciseTargetDisplay(names).text, c.target);
    }
}

} // namespace
} // namespace brindlewave
