/*
 * Pins the mapping between the kernel's key and button numbers and the application's own key codes
 * and button numbers, in both directions. The catalog's keys are walked first, then chosen pairs,
 * then the whole kernel range, so a changed entry can show up from either side. Kernel keys that
 * the catalog lacks get a code made of a reserved base plus the kernel number. A lookup without an
 * answer gives nullopt.
 */
#include "linux/EvdevKeyTable.h"
#include "model/KeyCodeCatalog.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <set>

namespace brindlewave {
namespace {

using namespace EvdevKeyTable;

TEST(EvdevKeyTable, EveryCatalogKeyHasOneKernelKeyBothWays) {
    const auto& keys = KeyCodeCatalog::allKeys();
    // Fixes the count, since the loop below would also pass on an empty catalog.
    ASSERT_EQ(keys.size(), 109u);
    std::set<uint16_t> kernelKeys;
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        const std::optional<uint16_t> evdevCode = evdevCodeForKeyCode(key.code);
        ASSERT_TRUE(evdevCode.has_value());
        EXPECT_EQ(keyCodeForEvdevCode(*evdevCode), key.code);
        EXPECT_EQ(isModifierEvdevCode(*evdevCode), KeyCodeCatalog::isModifierKey(key.code));
        kernelKeys.insert(*evdevCode);
    }
    // Two catalog keys on one kernel key would leave the set smaller than the catalog.
    EXPECT_EQ(kernelKeys.size(), keys.size());
}

// The choices a PC keyboard makes: where two kernel keys could serve, the one in that place.
TEST(EvdevKeyTable, KernelKeysOfTheDebatableCodes) {
    const std::pair<uint16_t, uint16_t> pairs[] = {
        {KEY_LEFTMETA, 55}, {KEY_RIGHTMETA, 54}, {KEY_LEFTSHIFT, 56},  {KEY_RIGHTSHIFT, 60},
        {KEY_LEFTALT, 58},  {KEY_RIGHTALT, 61},  {KEY_LEFTCTRL, 59},   {KEY_RIGHTCTRL, 62},
        {KEY_CAPSLOCK, 57}, {KEY_FN, 63},        {KEY_BACKSPACE, 51},  {KEY_DELETE, 117},
        {KEY_ENTER, 36},    {KEY_KPENTER, 76},   {KEY_NUMLOCK, 71},    {KEY_KPEQUAL, 81},
        {KEY_GRAVE, 50},    {KEY_F13, 105},      {KEY_F20, 90},        {KEY_INSERT, 114},
        {KEY_102ND, 10},    {KEY_VOLUMEUP, 72},  {KEY_VOLUMEDOWN, 73}, {KEY_MUTE, 74},
        {KEY_KPCOMMA, 95},  {KEY_YEN, 93},       {KEY_RO, 94},
    };
    for (const auto& [evdevCode, keyCode] : pairs) {
        SCOPED_TRACE(evdevCode);
        EXPECT_EQ(keyCodeForEvdevCode(evdevCode), keyCode);
        EXPECT_EQ(evdevCodeForKeyCode(keyCode), evdevCode);
    }
    // Help has no key of its own on PC keyboards; Insert has its code.
    EXPECT_EQ(keyCodeForEvdevCode(KEY_HELP), reservedKeyCodeBase + KEY_HELP);
}

// Runs one past KEY_MAX to cover the first number out of range. The buttons are not one block:
// they are BTN_MISC up to KEY_OK, the four D-pad codes, and BTN_TRIGGER_HAPPY onwards, with keys
// between them. Each key must get a code of its own that leads back to it.
TEST(EvdevKeyTable, EveryKernelKeyRoundTripsAndButtonsAreNoKeys) {
    std::set<uint16_t> keyCodes;
    for (uint16_t code = 0; code <= KEY_MAX + 1; ++code) {
        const bool button = (code >= BTN_MISC && code < KEY_OK) ||
                            (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
                            code >= BTN_TRIGGER_HAPPY;
        const std::optional<uint16_t> keyCode = keyCodeForEvdevCode(code);
        if (code == KEY_RESERVED || code > KEY_MAX || button) {
            EXPECT_FALSE(keyCode.has_value()) << code;
            continue;
        }
        ASSERT_TRUE(keyCode.has_value()) << code;
        EXPECT_EQ(evdevCodeForKeyCode(*keyCode), code);
        EXPECT_TRUE(keyCodes.insert(*keyCode).second) << "shared code " << *keyCode;
        // A code from the base up must be the exact sum, as with KEY_PLAYPAUSE: 1024 + 164 = 1188.
        // Lower codes belong to the catalog's numbering.
        if (*keyCode >= reservedKeyCodeBase) {
            EXPECT_EQ(*keyCode, reservedKeyCodeBase + code);
        }
    }
}

// Going back from a reserved code fails wherever going forward would not produce it: KEY_A has a
// catalog code, BTN_LEFT is a button, KEY_RESERVED is no key and KEY_MAX + 1 is out of range.
TEST(EvdevKeyTable, CodesWithoutAKernelKey) {
    // In the catalog's numbering but not on any PC key.
    EXPECT_EQ(evdevCodeForKeyCode(127), std::nullopt);
    EXPECT_EQ(evdevCodeForKeyCode(reservedKeyCodeBase - 1), std::nullopt);
    // Reserved codes stand only for kernel keys without a catalog code.
    EXPECT_EQ(evdevCodeForKeyCode(reservedKeyCodeBase + KEY_A), std::nullopt);
    EXPECT_EQ(evdevCodeForKeyCode(reservedKeyCodeBase + KEY_RESERVED), std::nullopt);
    EXPECT_EQ(evdevCodeForKeyCode(reservedKeyCodeBase + BTN_LEFT), std::nullopt);
    EXPECT_EQ(evdevCodeForKeyCode(reservedKeyCodeBase + KEY_MAX + 1), std::nullopt);
    EXPECT_EQ(evdevCodeForKeyCode(0xFFFF), std::nullopt);
    EXPECT_EQ(evdevCodeForKeyCode(reservedKeyCodeBase + KEY_PLAYPAUSE), KEY_PLAYPAUSE);
    EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(*keyCodeForEvdevCode(KEY_PLAYPAUSE)),
              "Key #1188");
}

TEST(EvdevKeyTable, MouseButtonsBothWays) {
    const uint16_t buttons[] = {BTN_LEFT,  BTN_RIGHT,   BTN_MIDDLE, BTN_SIDE,
                                BTN_EXTRA, BTN_FORWARD, BTN_BACK,   BTN_TASK};
    // The index in the array is the button number, so its order matters: forward is 5 and back is
    // 6.
    for (int32_t number = 0; number < 8; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(evdevCodeForButtonNumber(number), buttons[number]);
        EXPECT_EQ(buttonNumberForEvdevCode(buttons[number]), number);
        EXPECT_EQ(keyCodeForEvdevCode(buttons[number]), std::nullopt);
    }
    EXPECT_EQ(evdevCodeForButtonNumber(-1), std::nullopt);
    // Counting on from BTN_LEFT, 0x110, number 16 would land on BTN_JOYSTICK, 0x120, which is no
    // mouse button.
    EXPECT_EQ(evdevCodeForButtonNumber(16), std::nullopt);
    EXPECT_EQ(buttonNumberForEvdevCode(BTN_JOYSTICK), std::nullopt);
    EXPECT_EQ(buttonNumberForEvdevCode(BTN_TOUCH), std::nullopt);
    EXPECT_EQ(buttonNumberForEvdevCode(BTN_0), std::nullopt);
    EXPECT_EQ(buttonNumberForEvdevCode(KEY_A), std::nullopt);
}

// Caps Lock and Fn count as modifiers like the left and right pairs; Num Lock and Compose do not.
TEST(EvdevKeyTable, ModifierKeys) {
    for (uint16_t code : {KEY_LEFTMETA, KEY_RIGHTMETA, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTALT,
                          KEY_RIGHTALT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_CAPSLOCK, KEY_FN}) {
        EXPECT_TRUE(isModifierEvdevCode(code)) << code;
    }
    for (uint16_t code : {KEY_A, KEY_INSERT, KEY_NUMLOCK, KEY_COMPOSE, BTN_LEFT, KEY_RESERVED}) {
        EXPECT_FALSE(isModifierEvdevCode(code)) << code;
    }
}

} // namespace
} // namespace brindlewave
