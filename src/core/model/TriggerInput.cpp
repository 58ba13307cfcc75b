/*
 * Names a single trigger input in the chosen style and hashes it, in both cases by testing which
 * alternative the variant holds.
 */
#include "TriggerInput.h"

#include "KeyCodeCatalog.h"
#include "support/Hashing.h"

namespace brindlewave {

std::string TriggerInput::displayName(KeyNameStyle style) const {
    if (const Key* key = asKey()) {
        return KeyCodeCatalog::displayNameForKeyCode(key->keyCode, style);
    }
    if (const MouseButton* button = asMouseButton()) {
        return KeyCodeCatalog::displayNameForMouseButton(button->buttonNumber);
    }
    // With key and button ruled out, only the scroll alternative remains, so std::get finds it.
    const ScrollDirection direction = std::get<ScrollWheel>(value).direction;
    return std::string(style == KeyNameStyle::symbols ? direction.symbol()
                                                      : direction.displayName());
}

} // namespace brindlewave

size_t std::hash<brindlewave::TriggerInput>::operator()(
    const brindlewave::TriggerInput& input) const noexcept {
    using namespace brindlewave;
    Hasher hasher;
    // Key code 1 and button number 1 are different inputs; the case index fed first tells them
    // apart.
    hasher.combine(input.value.index());
    if (const auto* key = input.asKey()) {
        hasher.combine(key->keyCode);
    } else if (const auto* button = input.asMouseButton()) {
        hasher.combine(button->buttonNumber);
    } else if (const auto* scroll = input.asScrollWheel()) {
        // A direction is hashed by its raw text, so the order of the enum does not affect this
        // part.
        hasher.combine(scroll->direction.rawValue());
    }
    return hasher.finalize();
}
