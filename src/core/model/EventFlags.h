#pragma once

#include <cstdint>

namespace brindlewave {

// Bits of the platform event flag word.
namespace EventFlags {
inline constexpr uint64_t alphaShift = 0x10000; // Caps Lock
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t alternate = 0x80000; // Option
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t secondaryFn = 0x800000;

// The flag a modifier key's catalog code stands for (both sides of a pair share one); 0 for
// other keys.
constexpr uint64_t forModifierKeyCode(uint16_t keyCode) {
    switch (keyCode) {
    case 54:
    case 55:
        return command;
    case 56:
    case 60:
        return shift;
    case 57:
        return alphaShift;
    case 58:
    case 61:
        return alternate;
    case 59:
    case 62:
        return control;
    case 63:
        return secondaryFn;
    default:
        return 0;
    }
}
} // namespace EventFlags

} // namespace brindlewave
