#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlewave {

class ScrollDirection {
public:
    enum Case : uint8_t { up, down, left, right };

    constexpr ScrollDirection(Case value)
        : value_(value) {}
    constexpr Case value() const { return value_; }

    std::string_view rawValue() const;    // "up", "down", "left", "right"
    std::string_view displayName() const; // "Scroll Up" …
    std::string_view symbol() const;      // "↑ Scroll Up" …: the arrow, a space, the name

    // Exactly the four raw values, case-sensitive.
    static std::optional<ScrollDirection> fromRawValue(std::string_view rawValue);
    static constexpr std::array<ScrollDirection, 4> allCases() { return {up, down, left, right}; }

    friend constexpr bool operator==(ScrollDirection, ScrollDirection) = default;

private:
    Case value_;
};

} // namespace brindlewave
