/*
 * Derives the panel's rule order, texts, status and menu from its arguments alone, keeping no
 * state between calls. panelRuleLimit governs both the cut in panelDisplayedRules and the
 * appearance of seeAllText, so the "See All" text shows up exactly when rules have been left out.
 * A name that holds the arrow is treated like an empty one, both for the panel's title and for the
 * note.
 */
#include "RulePresentation.h"

#include "model/SymbolName.h"
#include "support/Text.h"

#include <algorithm>

namespace brindlewave::RulePresentation {
namespace {

constexpr std::string_view arrow = "→";

std::string_view trimmedName(std::string_view name) {
    return text::trimmingWhitespaceAndNewlines(name);
}

} // namespace

// The pointers lead into the given vector, so the result is usable only while that vector lives
// and is not changed.
std::vector<const MappingRule*> panelDisplayedRules(const std::vector<MappingRule>& rules) {
    std::vector<const MappingRule*> sorted;
    sorted.reserve(rules.size());
    for (const auto& rule : rules) {
        sorted.push_back(&rule);
    }
    // A disabled rule made first, then enabled ones made third and second, come out as second,
    // third, first. Equal dates keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const MappingRule* a, const MappingRule* b) {
        if (a->isEnabled != b->isEnabled) {
            return a->isEnabled;
        }
        return a->createdAt < b->createdAt;
    });
    if (sorted.size() > panelRuleLimit) {
        sorted.resize(panelRuleLimit);
    }
    return sorted;
}

std::size_t activeCount(const std::vector<MappingRule>& rules) {
    return static_cast<std::size_t>(std::count_if(
        rules.begin(), rules.end(), [](const MappingRule& rule) { return rule.isEnabled; }));
}

std::string panelSubtitle(std::size_t ruleCount, std::size_t activeCount) {
    if (ruleCount == 0) {
        return "None set up yet";
    }
    return std::to_string(activeCount) + " of " + std::to_string(ruleCount) + " enabled";
}

std::optional<std::string> seeAllText(std::size_t ruleCount) {
    if (ruleCount <= panelRuleLimit) {
        return std::nullopt;
    }
    return "See All (" + std::to_string(ruleCount) + ")";
}

StatusChip panelStatusChip(bool isAccessibilityGranted, bool isEngineEnabled) {
    // Access is tested first, so without it the chip reads "Needs Access" even while the engine is
    // switched on.
    if (!isAccessibilityGranted) {
        return {"Needs Access", StatusDot::orange};
    }
    if (isEngineEnabled) {
        return {"Active", StatusDot::green};
    }
    return {"Paused", StatusDot::secondary};
}

bool isMasterActive(bool isAccessibilityGranted, bool isEngineEnabled) {
    return isAccessibilityGranted && isEngineEnabled;
}

bool isSwitch(MenuCommand command) {
    return command == MenuCommand::startAtLogin || command == MenuCommand::showModifierSymbols;
}

// Seven entries with access granted, eight without; the extra one comes third, right after the
// engine's item.
std::vector<MenuItem> panelMenuItems(bool isAccessibilityGranted, bool isEngineEnabled) {
    std::vector<MenuItem> items{
        {MenuCommand::openWindow, "Open Brindlewave…"},
        {MenuCommand::toggleEngine, isEngineEnabled ? "Pause All Shortcuts" : "Resume Shortcuts"}};
    if (!isAccessibilityGranted) {
        items.push_back({MenuCommand::allowInputAccess, "Allow Input Access…"});
    }
    // A default-made MenuItem is a divider with no text.
    items.push_back({});
    items.push_back({MenuCommand::startAtLogin, "Start at login"});
    items.push_back({MenuCommand::showModifierSymbols, "Show modifier symbols"});
    items.push_back({});
    items.push_back({MenuCommand::quit, "Quit Brindlewave"});
    return items;
}

std::string panelTitleText(const MappingRule& rule) {
    const auto name = trimmedName(rule.name);
    // " Copy " gives "Copy", but "A → B" gives the action's target text.
    if (name.empty() || name.find(arrow) != std::string_view::npos) {
        return rule.action.conciseTargetDisplay().text;
    }
    return std::string(name);
}

std::optional<std::string> optionalCustomNote(std::string_view name) {
    const auto trimmed = trimmedName(name);
    if (trimmed.empty() || trimmed.find(arrow) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::optional<std::string> triggerSymbol(const InputTrigger& trigger) {
    if (trigger.input.asMouseButton() != nullptr) {
        return std::string(symbol::mouse);
    }
    if (trigger.input.asScrollWheel() != nullptr) {
        return std::string(symbol::scroll);
    }
    return std::nullopt;
}

} // namespace brindlewave::RulePresentation
