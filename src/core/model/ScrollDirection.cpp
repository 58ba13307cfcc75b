/*
 * Maps each scroll direction to its stored, plain and arrowed texts, and parses the stored one
 * back. The switches have no default; the return after each covers a value outside the four cases,
 * which then reads as up.
 */
#include "ScrollDirection.h"

namespace brindlewave {

std::string_view ScrollDirection::rawValue() const {
    switch (value_) {
    case up:
        return "up";
    case down:
        return "down";
    case left:
        return "left";
    case right:
        return "right";
    }
    return "up";
}

std::string_view ScrollDirection::displayName() const {
    switch (value_) {
    case up:
        return "Scroll Up";
    case down:
        return "Scroll Down";
    case left:
        return "Scroll Left";
    case right:
        return "Scroll Right";
    }
    return "Scroll Up";
}

std::string_view ScrollDirection::symbol() const {
    switch (value_) {
    case up:
        return "↑ Scroll Up";
    case down:
        return "↓ Scroll Down";
    case left:
        return "← Scroll Left";
    case right:
        return "→ Scroll Right";
    }
    return "↑ Scroll Up";
}

std::optional<ScrollDirection> ScrollDirection::fromRawValue(std::string_view rawValue) {
    // Compares against rawValue() itself, so parsing and writing cannot drift apart. "left"
    // matches on the third pass; "Left" or an empty string matches none.
    for (ScrollDirection direction : allCases()) {
        if (direction.rawValue() == rawValue) {
            return direction;
        }
    }
    return std::nullopt;
}

} // namespace brindlewave
