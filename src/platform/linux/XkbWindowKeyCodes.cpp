/*
 * Turns a window's native scan code into a key code by way of the evdev code.
 */
#include "XkbWindowKeyCodes.h"

#include "EvdevKeyTable.h"

#include <limits>

namespace brindlewave {

std::optional<uint16_t> XkbWindowKeyCodes::keyCodeForScanCode(int nativeScanCode) const {
    constexpr int xkbOffset = 8;
    const int evdevCode = nativeScanCode - xkbOffset;
    // 38 becomes 30; 8 and below give nothing, and the upper bound keeps the cast from wrapping.
    if (evdevCode <= 0 || evdevCode > std::numeric_limits<uint16_t>::max()) {
        return std::nullopt;
    }
    return EvdevKeyTable::keyCodeForEvdevCode(static_cast<uint16_t>(evdevCode));
}

} // namespace brindlewave
