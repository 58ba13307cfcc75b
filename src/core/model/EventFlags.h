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
} // namespace EventFlags

} // namespace brindlewave
