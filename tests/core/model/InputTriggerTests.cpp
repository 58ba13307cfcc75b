/*
 * Pins down how scroll directions, modifier masks and input triggers are stored, compared, hashed
 * and shown as text. A trigger pairs an input (key, mouse button or scroll wheel) with a mask, and
 * the tests build up from the mask operations to whole triggers. A recurring theme is the
 * difference between the constructor, which removes a modifier key's own member from the mask, and
 * the stored form, which keeps the bits as given. Most tests walk a local table and use a scoped
 * trace to name the failing row.
 */
#include "model/EventFlags.h"
#include "model/InputTrigger.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace brindlewave {
namespace {

constexpr ModifierMask control = ModifierMask::control;
constexpr ModifierMask option = ModifierMask::option;
constexpr ModifierMask shift = ModifierMask::shift;
constexpr ModifierMask command = ModifierMask::command;

TEST(ScrollDirectionTest, CasesCarryTheirTexts) {
    struct Case {
        ScrollDirection direction;
        std::string_view raw, name, symbol;
    };
    // The order matters, because the loop compares row i with the i-th entry of allCases().
    const Case cases[] = {
        {ScrollDirection::up, "up", "Scroll Up", "↑ Scroll Up"},
        {ScrollDirection::down, "down", "Scroll Down", "↓ Scroll Down"},
        {ScrollDirection::left, "left", "Scroll Left", "← Scroll Left"},
        {ScrollDirection::right, "right", "Scroll Right", "→ Scroll Right"},
    };
    const auto all = ScrollDirection::allCases();
    // An ASSERT is needed here: a longer list would make the loop read past the end of the table.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& expected = cases[i];
        SCOPED_TRACE(expected.raw);
        EXPECT_EQ(all[i], expected.direction);
        EXPECT_EQ(expected.direction.rawValue(), expected.raw);
        EXPECT_EQ(expected.direction.displayName(), expected.name);
        EXPECT_EQ(expected.direction.symbol(), expected.symbol);
        EXPECT_EQ(ScrollDirection::fromRawValue(expected.raw), expected.direction);
    }
    // Raw values match exactly, so a capital letter, an empty text or a trailing space gives no
    // direction.
    EXPECT_EQ(ScrollDirection::fromRawValue("Up"), std::nullopt);
    EXPECT_EQ(ScrollDirection::fromRawValue(""), std::nullopt);
    EXPECT_EQ(ScrollDirection::fromRawValue("up "), std::nullopt);
}

TEST(ModifierMaskTest, SymbolsFollowTheFixedOrder) {
    // The members are listed in varying order below, but the text keeps the order control, option,
    // shift, command.
    EXPECT_EQ(ModifierMask().symbolsString(), "");
    EXPECT_EQ((ModifierMask{command, shift, option, control}).symbolsString(), "⌃⌥⇧⌘");
    EXPECT_EQ((ModifierMask{command, shift}).symbolsString(), "⇧⌘");
    EXPECT_EQ((ModifierMask{command, control}).symbolsString(), "⌃⌘");
    // Bits beyond the four members are kept but have no symbol.
    EXPECT_EQ(ModifierMask(uint64_t{0x10 | 2}).symbolsString(), "⌥");
}

TEST(ModifierMaskTest, SetOperations) {
    const ModifierMask controlOptionCommand{control, option, command};
    // The raw value is the sum of the member bits: control 1, option 2 and command 8 give 11.
    // Shift is 4. These numbers are also what the JSON form stores.
    EXPECT_EQ(controlOptionCommand.rawValue, 11u);
    EXPECT_TRUE(controlOptionCommand.contains(ModifierMask{control, command}));
    EXPECT_FALSE(controlOptionCommand.contains(shift));
    EXPECT_TRUE(ModifierMask{option}.isSubset(controlOptionCommand));
    EXPECT_EQ(controlOptionCommand - option, (ModifierMask{control, command}));
    // In bits, 11 & 6 leaves 2, which is option alone.
    EXPECT_EQ((controlOptionCommand & ModifierMask{option, shift}), option);
    EXPECT_TRUE(ModifierMask().isEmpty());
    EXPECT_FALSE(shift.isEmpty());
}

TEST(ModifierMaskTest, ConvertsFromAndToPlatformFlags) {
    struct Case {
        uint64_t flags;
        ModifierMask mask;
    };
    const Case cases[] = {
        {0, {}},
        {EventFlags::control, control},
        {EventFlags::alternate, option},
        {EventFlags::shift, shift},
        {EventFlags::command, command},
        {EventFlags::control | EventFlags::alternate | EventFlags::command,
         {control, option, command}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each row is checked in both directions, so a member mapped to the wrong flag shows up
        // even if the reverse mapping has the same mistake.
        EXPECT_EQ(ModifierMask::fromCGFlags(c.flags), c.mask);
        EXPECT_EQ(c.mask.cgEventFlags(), c.flags);
    }
    // Caps Lock, Fn, the numeric pad bit and device-dependent left/right bits are dropped.
    EXPECT_EQ(ModifierMask::fromCGFlags(EventFlags::alphaShift | EventFlags::secondaryFn |
                                        0x200000 | 0x1 | 0x8 | EventFlags::shift),
              shift);
    // Bits other than the members have no platform flag.
    EXPECT_EQ(ModifierMask(uint64_t{0xF0}).cgEventFlags(), 0u);
}

TEST(ModifierMaskTest, StripsOnlyTheKeysOwnMember) {
    // Starting from the full mask makes any member removed by mistake visible.
    const ModifierMask all{control, option, shift, command};
    struct Case {
        uint16_t keyCode;
        ModifierMask removed;
    };
    // Two key codes own each member. The last four codes own none, so the mask has to come back
    // whole.
    const Case cases[] = {
        {56, shift},   {60, shift},   {58, option}, {61, option}, {59, control}, {62, control},
        {54, command}, {55, command}, {57, {}},     {63, {}},     {53, {}},      {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(all.strippingIntrinsicModifier(c.keyCode), all - c.removed);
    }
}

TEST(InputTriggerTest, InitializerNormalisesOnlyKeyInputs) {
    struct Case {
        TriggerInput input;
        ModifierMask given;
        ModifierMask stored;
    };
    // Button 56 has the same number as a key that owns shift, yet keeps shift: the input's case
    // decides, not its number. Key 60 with command and shift loses only shift and keeps command.
    const Case cases[] = {
        {TriggerInput::key(56), shift, {}},
        {TriggerInput::key(57), shift, shift},
        {TriggerInput::key(60), {command, shift}, command},
        {TriggerInput::key(58), {control, option}, control},
        {TriggerInput::key(55), command, {}},
        {TriggerInput::mouseButton(0), command, command},
        {TriggerInput::mouseButton(56), shift, shift},
        {TriggerInput::scrollWheel(ScrollDirection::down), shift, shift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.given.rawValue) + " " + c.input.displayName());
        const InputTrigger trigger(c.input, c.given);
        EXPECT_EQ(trigger.input, c.input);
        EXPECT_EQ(trigger.modifiers, c.stored);
    }
}

TEST(InputTriggerTest, StoredTriggerKeepsTheKeysOwnMemberAndDiffersFromNormalised) {
    const InputTrigger stored = InputTrigger::stored(TriggerInput::key(56), shift);
    EXPECT_EQ(stored.modifiers, shift);
    // The stored trigger holds raw value 4 and the constructed one holds 0, so they are different
    // values although they name the same key.
    EXPECT_NE(stored, InputTrigger(TriggerInput::key(56), shift));
}

TEST(InputTriggerTest, EqualityAndHashingCoverInputCaseAndEveryBit) {
    const std::hash<InputTrigger> hash;
    const InputTrigger plainA(TriggerInput::key(0), {});
    const InputTrigger shiftA(TriggerInput::key(0), shift);
    const InputTrigger key3(TriggerInput::key(3), {});
    const InputTrigger button3(TriggerInput::mouseButton(3), {});
    EXPECT_NE(plainA, shiftA);
    // Unequal values may share a hash in general. These checks pin that the modifiers, and below
    // the input case, take part in it for these values.
    EXPECT_NE(hash(plainA), hash(shiftA));
    EXPECT_NE(key3, button3);
    EXPECT_NE(hash(key3), hash(button3));
    // A bit outside the four members still counts for equality, so stored masks that differ only
    // there are not merged.
    EXPECT_NE(InputTrigger::stored(TriggerInput::key(0), ModifierMask(uint64_t{0x100})), plainA);
    EXPECT_EQ(hash(InputTrigger(TriggerInput::key(0), shift)), hash(shiftA));

    std::unordered_set<InputTrigger> triggers{plainA, shiftA, key3, button3};
    triggers.insert(InputTrigger(TriggerInput::key(0), {}));
    // Five insertions leave four entries, because the last one equals plainA.
    EXPECT_EQ(triggers.size(), 4u);
    EXPECT_TRUE(triggers.contains(InputTrigger(TriggerInput::mouseButton(3), {})));
}

TEST(TriggerInputTest, HashFeedsCaseIndexThenPayload) {
    const std::hash<TriggerInput> hash;
    // Both payloads are 2, so only the case index can tell the two hashes apart.
    EXPECT_NE(hash(TriggerInput::key(2)), hash(TriggerInput::mouseButton(2)));
    EXPECT_NE(hash(TriggerInput::scrollWheel(ScrollDirection::up)),
              hash(TriggerInput::scrollWheel(ScrollDirection::down)));
    EXPECT_EQ(hash(TriggerInput::key(7)), hash(TriggerInput::key(7)));
}

TEST(InputTriggerTest, DisplayTextsInBothStyles) {
    // Each row gives the whole trigger text and the input alone, first with symbols, then with
    // names. The separator depends on both: "⇧⌘A" for a key, "⌥ + Mouse 4" for a button, and a
    // plain "+" throughout in the names style. Buttons without a name of their own are counted
    // from one, so button 3 reads "Mouse 4".
    struct Case {
        InputTrigger trigger;
        std::string_view symbols, symbolsInput;
        std::string_view names, namesInput;
    };
    const Case cases[] = {
        {{TriggerInput::key(0), {command, shift}}, "⇧⌘A", "A", "Shift+Super+A", "A"},
        {{TriggerInput::key(53), {control, option, command}},
         "⌃⌥⌘Escape ⎋",
         "Escape ⎋",
         "Ctrl+Alt+Super+Esc",
         "Esc"},
        {{TriggerInput::key(200), {}}, "Key #200", "Key #200", "Key #200", "Key #200"},
        {{TriggerInput::key(61), control}, "⌃Right ⌥", "Right ⌥", "Ctrl+Right Alt", "Right Alt"},
        {{TriggerInput::mouseButton(3), option},
         "⌥ + Mouse 4",
         "Mouse 4",
         "Alt+Mouse 4",
         "Mouse 4"},
        {{TriggerInput::mouseButton(2), command},
         "⌘ + Middle Click",
         "Middle Click",
         "Super+Middle Click",
         "Middle Click"},
        {{TriggerInput::mouseButton(7), {}}, "Mouse 8", "Mouse 8", "Mouse 8", "Mouse 8"},
        {{TriggerInput::scrollWheel(ScrollDirection::up), {}},
         "↑ Scroll Up",
         "↑ Scroll Up",
         "Scroll Up",
         "Scroll Up"},
        {{TriggerInput::scrollWheel(ScrollDirection::down), shift},
         "⇧ + ↓ Scroll Down",
         "↓ Scroll Down",
         "Shift+Scroll Down",
         "Scroll Down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbols);
        EXPECT_EQ(c.trigger.displayString(KeyNameStyle::symbols), c.symbols);
        EXPECT_EQ(c.trigger.input.displayName(KeyNameStyle::symbols), c.symbolsInput);
        EXPECT_EQ(c.trigger.displayString(KeyNameStyle::names), c.names);
        EXPECT_EQ(c.trigger.input.displayName(KeyNameStyle::names), c.namesInput);
        // Without a style: the process's.
        const ScopedKeyNameStyle symbols(KeyNameStyle::symbols);
        // The scoped style object has to be alive during this call, since the call passes no style
        // itself.
        EXPECT_EQ(c.trigger.displayString(), c.symbols);
    }
}

TEST(InputTriggerTest, PanicShortcutAndUnmodifiedLeftClick) {
    // Going through stored() lets raw bits such as 0x100 reach the trigger unchanged.
    auto key = [](uint16_t code, uint64_t raw) {
        return InputTrigger::stored(TriggerInput::key(code), ModifierMask(raw));
    };
    // Control, option and command (1 + 2 + 8 = 11) must all be present, and extra bits do no harm:
    // 15 adds shift, and 0x100 is no member at all. The value 9 fails because option is absent.
    EXPECT_TRUE(key(53, 11).isPanicShortcut());
    EXPECT_TRUE(key(53, 15).isPanicShortcut());
    EXPECT_TRUE(key(53, 11 | 0x100).isPanicShortcut());
    EXPECT_FALSE(key(53, 9).isPanicShortcut());
    EXPECT_FALSE(key(53, 0).isPanicShortcut());
    EXPECT_FALSE(key(52, 11).isPanicShortcut());
    EXPECT_FALSE(
        InputTrigger(TriggerInput::mouseButton(53), {control, option, command}).isPanicShortcut());

    // Unlike the panic shortcut, this needs a mask of exactly zero; even the unknown bit 0x100
    // makes it false.
    EXPECT_TRUE(InputTrigger(TriggerInput::mouseButton(0), {}).isUnmodifiedLeftClick());
    EXPECT_FALSE(InputTrigger(TriggerInput::mouseButton(0), command).isUnmodifiedLeftClick());
    EXPECT_FALSE(InputTrigger::stored(TriggerInput::mouseButton(0), ModifierMask(uint64_t{0x100}))
                     .isUnmodifiedLeftClick());
    EXPECT_FALSE(InputTrigger(TriggerInput::mouseButton(1), {}).isUnmodifiedLeftClick());
    EXPECT_FALSE(InputTrigger(TriggerInput::key(0), {}).isUnmodifiedLeftClick());
}

} // namespace
} // namespace brindlewave
