/*
 * Creates macro steps, with the delay either clamped or kept as stored, and gives their display
 * text and hash.
 */
#include "MacroStep.h"

#include "KeyCodeCatalog.h"
#include "support/Hashing.h"

#include <algorithm>

namespace brindlewave {

// A delay of -5 becomes 0, and 4,000,000 becomes 3,600,000.
MacroStep::MacroStep(Uuid id, uint16_t keyCode, ModifierMask modifiers, int64_t delayAfterMs)
    : id(id)
    , keyCode(keyCode)
    , modifiers(modifiers)
    , delayAfterMs(std::clamp<int64_t>(delayAfterMs, 0, maximumDelayMs)) {}

MacroStep MacroStep::stored(Uuid id, uint16_t keyCode, ModifierMask modifiers,
                            int64_t delayAfterMs) {
    // The tag selects the private constructor, which does not clamp.
    return MacroStep(StoredTag{}, id, keyCode, modifiers, delayAfterMs);
}

std::string MacroStep::displayString(KeyNameStyle style) const {
    return modifiers.withKeyName(KeyCodeCatalog::displayNameForKeyCode(keyCode, style), style);
}

} // namespace brindlewave

size_t
std::hash<brindlewave::MacroStep>::operator()(const brindlewave::MacroStep& step) const noexcept {
    // Covers all four fields equality compares, so equal steps hash alike.
    return brindlewave::Hasher()
        .combine(step.id)
        .combine(step.keyCode)
        .combine(step.modifiers.rawValue)
        .combine(step.delayAfterMs)
        .finalize();
}
