#pragma once

#include "ModifierMask.h"
#include "TriggerInput.h"

#include <functional>
#include <string>

namespace brindlewave {

// The input that fires a rule, with the exact set of modifiers held with it. Equality (input and
// every modifier bit) is the key of the engine's rule table.
struct InputTrigger {
    TriggerInput input;
    ModifierMask modifiers;

    // The constructor for triggers built from live input: a modifier key's own member is removed,
    // since the key's own flag is already set in its event.
    InputTrigger(TriggerInput input, ModifierMask modifiers);

    // Takes both values exactly as stored (the rules file): no normalisation.
    static InputTrigger stored(TriggerInput input, ModifierMask modifiers);

    // "⇧⌘A", "⌥ + Mouse 4" in the glyph form; "Shift+Super+A", "Alt+Mouse 4" in the Linux style.
    std::string displayString(KeyNameStyle style = currentKeyNameStyle()) const;
    // Control-Option-Command-Escape, whatever further bits are held.
    bool isPanicShortcut() const;
    bool isUnmodifiedLeftClick() const;

    friend bool operator==(const InputTrigger&, const InputTrigger&) = default;

private:
    struct StoredTag {};
    InputTrigger(StoredTag, TriggerInput input, ModifierMask modifiers)
        : input(input)
        , modifiers(modifiers) {}
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::InputTrigger> {
    size_t operator()(const brindlewave::InputTrigger& trigger) const noexcept;
};
