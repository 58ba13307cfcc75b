#pragma once

#include "model/InputTrigger.h"
#include "model/MappingRule.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// The texts and choices the views derive from rules and service state: plain functions, so they
// are tested without a window.
namespace RulePresentation {

inline constexpr std::size_t panelRuleLimit = 5;

// Enabled rules before disabled ones, older before newer within each (a stable sort), cut to
// the first five when there are six or more.
std::vector<const MappingRule*> panelDisplayedRules(const std::vector<MappingRule>& rules);
std::size_t activeCount(const std::vector<MappingRule>& rules);
// "None set up yet", or "2 of 3 enabled".
std::string panelSubtitle(std::size_t ruleCount, std::size_t activeCount);
// Only with six rules or more: "See All (7)".
std::optional<std::string> seeAllText(std::size_t ruleCount);

enum class StatusDot { orange, green, secondary };
struct StatusChip {
    std::string label;
    StatusDot dot = StatusDot::secondary;
    friend bool operator==(const StatusChip&, const StatusChip&) = default;
};
// "Needs Access" (orange), "Active" (green) or "Paused" (secondary).
StatusChip panelStatusChip(bool isAccessibilityGranted, bool isEngineEnabled);
// The master card is active with the switch on and Accessibility granted.
bool isMasterActive(bool isAccessibilityGranted, bool isEngineEnabled);
// What a gear menu item does. Items are told apart by this, never by their text.
enum class MenuCommand {
    divider,
    openWindow,
    toggleEngine,
    allowInputAccess,
    startAtLogin,
    showModifierSymbols,
    quit,
};
struct MenuItem {
    MenuCommand command = MenuCommand::divider;
    std::string text; // empty for the divider
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
// The two settings' items are switches.
bool isSwitch(MenuCommand command);
// The gear menu's items in order.
std::vector<MenuItem> panelMenuItems(bool isAccessibilityGranted, bool isEngineEnabled);

// The panel row's title: the trimmed name, or the action's concise target text when the trimmed
// name is empty or holds "→".
std::string panelTitleText(const MappingRule& rule);
// The main window row's note: the trimmed name when it is not empty and holds no "→".
std::optional<std::string> optionalCustomNote(std::string_view name);
// The trigger keycap's symbol: none for keys, "mouse" for buttons, "scroll" for scrolling.
std::optional<std::string> triggerSymbol(const InputTrigger& trigger);

} // namespace RulePresentation

} // namespace brindlewave
