#pragma once

#include "ActionCategory.h"
#include "MacroStep.h"
#include "ModifierMask.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brindlewave {

// The short text, symbol and application path of an action's target, as keycaps and rows show.
struct ConciseTargetDisplay {
    std::string text;
    std::optional<std::string> icon; // a name of SymbolName.h
    std::optional<std::string> appPath;
    friend bool operator==(const ConciseTargetDisplay&, const ConciseTargetDisplay&) = default;
};

// What a rule does. The variant's index is the case index (and the category's index).
struct MappingAction {
    struct RemapKey {
        uint16_t keyCode = 0;
        ModifierMask modifiers;
        friend bool operator==(const RemapKey&, const RemapKey&) = default;
    };
    struct RemapMouseButton {
        int32_t buttonNumber = 0;
        ModifierMask modifiers;
        friend bool operator==(const RemapMouseButton&, const RemapMouseButton&) = default;
    };
    struct LaunchApp {
        std::string appPath;
        std::string appName;
        friend bool operator==(const LaunchApp&, const LaunchApp&) = default;
    };
    struct RunShellCommand {
        std::string command;
        // When set, a run may start while earlier ones of the same rule still run (up to the
        // overall limit); otherwise a second fire is refused as still running.
        bool allowsOverlap = false;
        friend bool operator==(const RunShellCommand&, const RunShellCommand&) = default;
    };
    struct OpenURLOrFile {
        std::string target;
        friend bool operator==(const OpenURLOrFile&, const OpenURLOrFile&) = default;
    };
    struct TypeText {
        std::string text;
        friend bool operator==(const TypeText&, const TypeText&) = default;
    };
    struct KeyMacro {
        std::vector<MacroStep> steps;
        friend bool operator==(const KeyMacro&, const KeyMacro&) = default;
    };

    std::variant<RemapKey, RemapMouseButton, LaunchApp, RunShellCommand, OpenURLOrFile, TypeText,
                 KeyMacro>
        value;

    ActionCategory category() const { return static_cast<ActionCategory::Case>(value.index()); }
    // The one-line description shown in titles, the activity log and search.
    std::string summary(KeyNameStyle style = currentKeyNameStyle()) const;
    ConciseTargetDisplay conciseTargetDisplay(KeyNameStyle style = currentKeyNameStyle()) const;

    friend bool operator==(const MappingAction&, const MappingAction&) = default;
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::MappingAction> {
    size_t operator()(const brindlewave::MappingAction& action) const noexcept;
};
