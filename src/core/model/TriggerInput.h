#pragma once

#include "KeyNameStyle.h"
#include "ScrollDirection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace brindlewave {

// One physical input: a key, a mouse button or a scroll direction. The variant's index is the
// case index fed first when hashing.
struct TriggerInput {
    struct Key {
        uint16_t keyCode = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct MouseButton {
        int32_t buttonNumber = 0; // 0 left, 1 right, 2 middle, 3 and up further buttons
        friend bool operator==(const MouseButton&, const MouseButton&) = default;
    };
    struct ScrollWheel {
        ScrollDirection direction = ScrollDirection::up;
        friend bool operator==(const ScrollWheel&, const ScrollWheel&) = default;
    };

    std::variant<Key, MouseButton, ScrollWheel> value;

    static TriggerInput key(uint16_t keyCode) { return {Key{keyCode}}; }
    static TriggerInput mouseButton(int32_t buttonNumber) { return {MouseButton{buttonNumber}}; }
    static TriggerInput scrollWheel(ScrollDirection direction) { return {ScrollWheel{direction}}; }

    const Key* asKey() const { return std::get_if<Key>(&value); }
    const MouseButton* asMouseButton() const { return std::get_if<MouseButton>(&value); }
    const ScrollWheel* asScrollWheel() const { return std::get_if<ScrollWheel>(&value); }

    // The input alone, without modifiers. A scroll reads "↑ Scroll Up" in the glyph form and
    // "Scroll Up" in the Linux style, where the arrow would sit oddly after "Ctrl+".
    std::string displayName(KeyNameStyle style = currentKeyNameStyle()) const;

    friend bool operator==(const TriggerInput&, const TriggerInput&) = default;
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::TriggerInput> {
    size_t operator()(const brindlewave::TriggerInput& input) const noexcept;
};
