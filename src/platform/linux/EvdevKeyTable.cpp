#include "EvdevKeyTable.h"

#include <array>
#include <cstddef>
#include <linux/input-event-codes.h>

namespace brindlewave::EvdevKeyTable {
namespace {

struct KeyPair {
    uint16_t evdevCode;
    uint16_t keyCode;
};

// Every catalog key, then the vocabulary's other keys that PC keyboards have, so that a rule
// stored with their codes elsewhere means the same key here. One kernel key per code, so that
// both directions agree.
constexpr KeyPair keyPairs[] = {
    // Letters
    {KEY_A, 0},
    {KEY_S, 1},
    {KEY_D, 2},
    {KEY_F, 3},
    {KEY_H, 4},
    {KEY_G, 5},
    {KEY_Z, 6},
    {KEY_X, 7},
    {KEY_C, 8},
    {KEY_V, 9},
    {KEY_B, 11},
    {KEY_Q, 12},
    {KEY_W, 13},
    {KEY_E, 14},
    {KEY_R, 15},
    {KEY_Y, 16},
    {KEY_T, 17},
    {KEY_O, 31},
    {KEY_U, 32},
    {KEY_I, 34},
    {KEY_P, 35},
    {KEY_L, 37},
    {KEY_J, 38},
    {KEY_K, 40},
    {KEY_N, 45},
    {KEY_M, 46},
    // Numbers and symbols
    {KEY_1, 18},
    {KEY_2, 19},
    {KEY_3, 20},
    {KEY_4, 21},
    {KEY_6, 22},
    {KEY_5, 23},
    {KEY_EQUAL, 24},
    {KEY_9, 25},
    {KEY_7, 26},
    {KEY_MINUS, 27},
    {KEY_8, 28},
    {KEY_0, 29},
    {KEY_RIGHTBRACE, 30},
    {KEY_LEFTBRACE, 33},
    {KEY_APOSTROPHE, 39},
    {KEY_SEMICOLON, 41},
    {KEY_BACKSLASH, 42},
    {KEY_COMMA, 43},
    {KEY_SLASH, 44},
    {KEY_DOT, 47},
    {KEY_GRAVE, 50},
    // Navigation and editing
    {KEY_ENTER, 36},
    {KEY_TAB, 48},
    {KEY_SPACE, 49},
    {KEY_BACKSPACE, 51},
    {KEY_ESC, 53},
    {KEY_DELETE, 117},
    {KEY_HOME, 115},
    {KEY_PAGEUP, 116},
    {KEY_END, 119},
    {KEY_PAGEDOWN, 121},
    {KEY_LEFT, 123},
    {KEY_RIGHT, 124},
    {KEY_DOWN, 125},
    {KEY_UP, 126},
    // Modifiers; AltGr is the right Option key.
    {KEY_RIGHTMETA, 54},
    {KEY_LEFTMETA, 55},
    {KEY_LEFTSHIFT, 56},
    {KEY_CAPSLOCK, 57},
    {KEY_LEFTALT, 58},
    {KEY_LEFTCTRL, 59},
    {KEY_RIGHTSHIFT, 60},
    {KEY_RIGHTALT, 61},
    {KEY_RIGHTCTRL, 62},
    {KEY_FN, 63},
    // Function keys
    {KEY_F1, 122},
    {KEY_F2, 120},
    {KEY_F3, 99},
    {KEY_F4, 118},
    {KEY_F5, 96},
    {KEY_F6, 97},
    {KEY_F7, 98},
    {KEY_F8, 100},
    {KEY_F9, 101},
    {KEY_F10, 109},
    {KEY_F11, 103},
    {KEY_F12, 111},
    {KEY_F13, 105},
    {KEY_F14, 107},
    {KEY_F15, 113},
    {KEY_F16, 106},
    {KEY_F17, 64},
    {KEY_F18, 79},
    {KEY_F19, 80},
    {KEY_F20, 90},
    // Keypad; Num Lock sits where the keypad's Clear key is.
    {KEY_KPDOT, 65},
    {KEY_KPASTERISK, 67},
    {KEY_KPPLUS, 69},
    {KEY_NUMLOCK, 71},
    {KEY_KPSLASH, 75},
    {KEY_KPENTER, 76},
    {KEY_KPMINUS, 78},
    {KEY_KPEQUAL, 81},
    {KEY_KP0, 82},
    {KEY_KP1, 83},
    {KEY_KP2, 84},
    {KEY_KP3, 85},
    {KEY_KP4, 86},
    {KEY_KP5, 87},
    {KEY_KP6, 88},
    {KEY_KP7, 89},
    {KEY_KP8, 91},
    {KEY_KP9, 92},
    // Outside the catalog, shown as "Key #N". Help sits where extended PC keyboards have Insert,
    // and those keyboards have no Help key, so Insert takes its code. The JIS conversion keys
    // take the Eisu and Kana codes of the keys in the same places beside the space bar.
    {KEY_102ND, 10},
    {KEY_VOLUMEUP, 72},
    {KEY_VOLUMEDOWN, 73},
    {KEY_MUTE, 74},
    {KEY_YEN, 93},
    {KEY_RO, 94},
    {KEY_KPCOMMA, 95},
    {KEY_MUHENKAN, 102},
    {KEY_HENKAN, 104},
    {KEY_COMPOSE, 110},
    {KEY_INSERT, 114},
};

constexpr uint16_t noCode = 0xFFFF;
// Every code of the vocabulary is below this.
constexpr std::size_t keyCodeCount = 128;

struct Lookup {
    std::array<uint16_t, KEY_CNT> keyCodeByEvdev{};
    std::array<uint16_t, keyCodeCount> evdevByKeyCode{};
    bool oneToOne = true;
};

constexpr Lookup makeLookup() {
    Lookup lookup;
    lookup.keyCodeByEvdev.fill(noCode);
    lookup.evdevByKeyCode.fill(noCode);
    for (const KeyPair& pair : keyPairs) {
        if (pair.keyCode >= keyCodeCount || lookup.keyCodeByEvdev[pair.evdevCode] != noCode ||
            lookup.evdevByKeyCode[pair.keyCode] != noCode) {
            lookup.oneToOne = false;
        } else {
            lookup.keyCodeByEvdev[pair.evdevCode] = pair.keyCode;
            lookup.evdevByKeyCode[pair.keyCode] = pair.evdevCode;
        }
    }
    return lookup;
}

constexpr Lookup lookup = makeLookup();
static_assert(lookup.oneToOne, "each kernel key and each key code appears once");
static_assert(reservedKeyCodeBase >= keyCodeCount && reservedKeyCodeBase + KEY_MAX <= 0xFFFF);

// The BTN_* blocks inside the KEY_* space.
constexpr bool isButtonCode(uint16_t code) {
    return (code >= BTN_MISC && code < KEY_OK) || (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
           code >= BTN_TRIGGER_HAPPY;
}

constexpr bool isKeyCode(uint16_t code) {
    return code != KEY_RESERVED && code <= KEY_MAX && !isButtonCode(code);
}

// The mouse block: hid-input puts a mouse's first sixteen buttons here.
constexpr uint16_t firstMouseButton = BTN_MOUSE;
constexpr uint16_t mouseButtonCount = BTN_JOYSTICK - BTN_MOUSE;

constexpr uint16_t firstModifierKeyCode = 54;
constexpr uint16_t lastModifierKeyCode = 63;

} // namespace

std::optional<uint16_t> keyCodeForEvdevCode(uint16_t evdevCode) {
    if (!isKeyCode(evdevCode)) {
        return std::nullopt;
    }
    const uint16_t keyCode = lookup.keyCodeByEvdev[evdevCode];
    if (keyCode != noCode) {
        return keyCode;
    }
    return static_cast<uint16_t>(reservedKeyCodeBase + evdevCode);
}

std::optional<uint16_t> evdevCodeForKeyCode(uint16_t keyCode) {
    if (keyCode < keyCodeCount) {
        const uint16_t evdevCode = lookup.evdevByKeyCode[keyCode];
        return evdevCode != noCode ? std::optional<uint16_t>(evdevCode) : std::nullopt;
    }
    if (keyCode < reservedKeyCodeBase) {
        return std::nullopt;
    }
    // Only the reserved codes that keyCodeForEvdevCode hands out.
    const auto evdevCode = static_cast<uint16_t>(keyCode - reservedKeyCodeBase);
    if (!isKeyCode(evdevCode) || lookup.keyCodeByEvdev[evdevCode] != noCode) {
        return std::nullopt;
    }
    return evdevCode;
}

std::optional<int32_t> buttonNumberForEvdevCode(uint16_t evdevCode) {
    if (evdevCode < firstMouseButton || evdevCode >= firstMouseButton + mouseButtonCount) {
        return std::nullopt;
    }
    return static_cast<int32_t>(evdevCode - firstMouseButton);
}

std::optional<uint16_t> evdevCodeForButtonNumber(int32_t buttonNumber) {
    if (buttonNumber < 0 || buttonNumber >= mouseButtonCount) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(firstMouseButton + buttonNumber);
}

bool isModifierEvdevCode(uint16_t evdevCode) {
    const std::optional<uint16_t> keyCode = keyCodeForEvdevCode(evdevCode);
    return keyCode && *keyCode >= firstModifierKeyCode && *keyCode <= lastModifierKeyCode;
}

} // namespace brindlewave::EvdevKeyTable
