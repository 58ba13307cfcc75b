#pragma once

#include <cstdint>
#include <optional>

namespace brindlewave {

// The one table between the kernel's input codes (KEY_*, BTN_*) and the stored vocabulary: the
// catalog's key codes and the mouse button numbers.
namespace EvdevKeyTable {

// Kernel keys with no catalog code get this base plus their KEY_* code: stable across runs, and
// far above every catalog code.
inline constexpr uint16_t reservedKeyCodeBase = 0x400;

// The catalog's code for a KEY_* code (PC keys that the catalog does not name but its numbering
// has, such as the volume keys, get that code), or reservedKeyCodeBase + code. None for
// KEY_RESERVED, BTN_* codes and codes beyond KEY_MAX.
std::optional<uint16_t> keyCodeForEvdevCode(uint16_t evdevCode);
// The KEY_* code that a catalog or reserved code stands for; none for codes without a key.
std::optional<uint16_t> evdevCodeForKeyCode(uint16_t keyCode);

// Mouse buttons: BTN_LEFT 0, BTN_RIGHT 1, BTN_MIDDLE 2, BTN_SIDE 3, BTN_EXTRA 4, then the rest of
// the mouse range in BTN_* order (BTN_FORWARD 5, BTN_BACK 6, BTN_TASK 7).
std::optional<int32_t> buttonNumberForEvdevCode(uint16_t evdevCode);
std::optional<uint16_t> evdevCodeForButtonNumber(int32_t buttonNumber);

// The catalog's modifier key codes, for the KEY_* codes of modifier keys.
bool isModifierEvdevCode(uint16_t evdevCode);

} // namespace EvdevKeyTable

} // namespace brindlewave
