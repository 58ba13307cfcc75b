/*
 * Maps each action category to its display name and symbol, and finds a category again from its
 * name. The name is also the identity used for lookup and hashing, so rewording one changes which
 * strings fromRawValue() accepts.
 */
#include "ActionCategory.h"

#include "SymbolName.h"

namespace brindlewave {

std::string_view ActionCategory::rawValue() const {
    // Without a default label, the compiler can warn when a new case is missing here.
    switch (value_) {
    case remapKey:
        return "Remap to Key";
    case remapMouse:
        return "Remap to Mouse";
    case launchApp:
        return "Launch / Focus App";
    case runShell:
        return "Run Shell Command";
    case openURLOrFile:
        return "Open URL or File";
    case typeText:
        return "Type Text Snippet";
    case keyMacro:
        return "Multi-Key Macro";
    }
    // Reached only by a value outside the enum, which is then named like remapKey.
    return "Remap to Key";
}

std::string_view ActionCategory::symbolName() const {
    switch (value_) {
    case remapKey:
        return symbol::keyboard;
    case remapMouse:
        return symbol::mouse;
    case launchApp:
        return symbol::app;
    case runShell:
        return symbol::terminal;
    case openURLOrFile:
        return symbol::web;
    case typeText:
        return symbol::text;
    case keyMacro:
        return symbol::macro;
    }
    return symbol::keyboard;
}

std::optional<ActionCategory> ActionCategory::fromRawValue(std::string_view rawValue) {
    // The comparison is exact: "remap to key" matches nothing and gives none.
    for (ActionCategory category : allCases()) {
        if (category.rawValue() == rawValue) {
            return category;
        }
    }
    return std::nullopt;
}

} // namespace brindlewave
