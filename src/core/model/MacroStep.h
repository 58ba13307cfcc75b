#pragma once

#include "ModifierMask.h"
#include "support/Uuid.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brindlewave {

// One key press of a macro, with the pause that follows it.
struct MacroStep {
    Uuid id;
    uint16_t keyCode = 0;
    ModifierMask modifiers;
    int64_t delayAfterMs = 0;

    // The longest pause a step may hold; a stored document with a longer one is not read, so no
    // deadline is ever computed from an absurd value.
    static constexpr int64_t maximumDelayMs = 3'600'000;

    // A negative delay becomes 0, a longer one than the maximum becomes the maximum.
    MacroStep(Uuid id, uint16_t keyCode, ModifierMask modifiers, int64_t delayAfterMs);
    // Takes the values exactly as stored: decoding keeps a negative delay (checked against the
    // maximum before).
    static MacroStep stored(Uuid id, uint16_t keyCode, ModifierMask modifiers,
                            int64_t delayAfterMs);

    // The modifiers, then the key's name ("⌘C", or "Super+C").
    std::string displayString(KeyNameStyle style = currentKeyNameStyle()) const;

    friend bool operator==(const MacroStep&, const MacroStep&) = default;

private:
    struct StoredTag {};
    MacroStep(StoredTag, Uuid id, uint16_t keyCode, ModifierMask modifiers, int64_t delayAfterMs)
        : id(id)
        , keyCode(keyCode)
        , modifiers(modifiers)
        , delayAfterMs(delayAfterMs) {}
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::MacroStep> {
    size_t operator()(const brindlewave::MacroStep& step) const noexcept;
};
