#include "ActionCategory.h"

namespace brindlewave {

std::string_view ActionCategory::rawValue() const {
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
    return "Remap to Key";
}

std::string_view ActionCategory::systemImage() const {
    switch (value_) {
    case remapKey:
        return "keyboard";
    case remapMouse:
        return "computermouse";
    case launchApp:
        return "app.badge";
    case runShell:
        return "terminal";
    case openURLOrFile:
        return "safari";
    case typeText:
        return "text.cursor";
    case keyMacro:
        return "bolt.horizontal.fill";
    }
    return "keyboard";
}

std::optional<ActionCategory> ActionCategory::fromRawValue(std::string_view rawValue) {
    for (ActionCategory category : allCases()) {
        if (category.rawValue() == rawValue) {
            return category;
        }
    }
    return std::nullopt;
}

} // namespace brindlewave
