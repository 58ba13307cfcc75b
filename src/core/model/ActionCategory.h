#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace brindlewave {

// The kind of an action, with the name and symbol shown beside it. Identified by its raw value.
class ActionCategory {
public:
    enum Case : uint8_t {
        remapKey,
        remapMouse,
        launchApp,
        runShell,
        openURLOrFile,
        typeText,
        keyMacro
    };

    constexpr ActionCategory(Case value)
        : value_(value) {}
    constexpr Case value() const { return value_; }

    std::string_view rawValue() const; // the display name, "Remap to Key" …
    std::string_view id() const { return rawValue(); }
    // One of the names in SymbolName.h.
    std::string_view symbolName() const;
    // The discrete actions run by the executor: every case after `remapMouse`.
    constexpr bool isQuickAction() const { return value_ > remapMouse; }

    // Exactly the seven raw values, case-sensitive.
    static std::optional<ActionCategory> fromRawValue(std::string_view rawValue);
    static constexpr std::array<ActionCategory, 7> allCases() {
        return {remapKey, remapMouse, launchApp, runShell, openURLOrFile, typeText, keyMacro};
    }

    friend constexpr bool operator==(ActionCategory, ActionCategory) = default;

private:
    Case value_;
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::ActionCategory> {
    size_t operator()(brindlewave::ActionCategory category) const noexcept {
        return std::hash<std::string_view>{}(category.rawValue());
    }
};
