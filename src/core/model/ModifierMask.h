#pragma once

#include "KeyNameStyle.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brindlewave {

// The modifier keys held with a trigger or a synthesized key. Bits beyond the four members are
// kept as stored and take part in equality.
struct ModifierMask {
    uint64_t rawValue = 0;

    static const ModifierMask control; // 1, "⌃"
    static const ModifierMask option;  // 2, "⌥"
    static const ModifierMask shift;   // 4, "⇧"
    static const ModifierMask command; // 8, "⌘"

    constexpr ModifierMask() = default;
    constexpr explicit ModifierMask(uint64_t raw)
        : rawValue(raw) {}
    constexpr ModifierMask(std::initializer_list<ModifierMask> members) {
        for (ModifierMask member : members) {
            rawValue |= member.rawValue;
        }
    }

    // From the platform event flag word: only Control, Option, Shift and Command count.
    static ModifierMask fromCGFlags(uint64_t cgFlags);
    // The platform flags of exactly the members present.
    uint64_t cgEventFlags() const;

    // Member symbols in the fixed order ⌃⌥⇧⌘, without separators, whatever the style.
    std::string symbolsString() const;
    // The members as the style names them: "⌃⇧" for symbols, "Ctrl+Shift" (Ctrl, Alt, Shift,
    // Super in that order) for names.
    std::string displayString(KeyNameStyle style = currentKeyNameStyle()) const;
    // The members held with a key, then the key: "⇧⌘A", or "Shift+Super+A".
    std::string withKeyName(std::string_view keyName,
                            KeyNameStyle style = currentKeyNameStyle()) const;
    // The members held with a mouse button or a scroll: "⌃⇧ + Mouse 4", or "Ctrl+Shift+Mouse 4".
    std::string withPointerInputName(std::string_view inputName,
                                     KeyNameStyle style = currentKeyNameStyle()) const;

    // Without the member that the key itself stands for (left/right Shift, Option, Control,
    // Command); every other key code leaves the mask unchanged.
    ModifierMask strippingIntrinsicModifier(uint16_t keyCode) const;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(ModifierMask other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isSubset(ModifierMask of) const { return of.contains(*this); }

    constexpr ModifierMask operator|(ModifierMask other) const {
        return ModifierMask(rawValue | other.rawValue);
    }
    constexpr ModifierMask operator&(ModifierMask other) const {
        return ModifierMask(rawValue & other.rawValue);
    }
    constexpr ModifierMask operator-(ModifierMask other) const {
        return ModifierMask(rawValue & ~other.rawValue);
    }
    ModifierMask& operator|=(ModifierMask other) { return *this = *this | other; }
    ModifierMask& operator-=(ModifierMask other) { return *this = *this - other; }

    friend constexpr bool operator==(ModifierMask, ModifierMask) = default;
};

inline constexpr ModifierMask ModifierMask::control{uint64_t{1}};
inline constexpr ModifierMask ModifierMask::option{uint64_t{2}};
inline constexpr ModifierMask ModifierMask::shift{uint64_t{4}};
inline constexpr ModifierMask ModifierMask::command{uint64_t{8}};

} // namespace brindlewave

template <> struct std::hash<brindlewave::ModifierMask> {
    size_t operator()(brindlewave::ModifierMask mask) const noexcept {
        return std::hash<uint64_t>{}(mask.rawValue);
    }
};
