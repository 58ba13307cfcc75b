/*
 * Turns a list of rules into counts per kind of action plus the commands, applications and
 * addresses they would start, then renders that as text. of() gathers the data in one pass over
 * the rules, and text() only formats what of() stored. Disabled rules are not filtered out, so
 * they are counted and listed as well.
 */
#include "ImportSummary.h"

#include <array>
#include <variant>

namespace brindlewave {
namespace {

// A command may hold line breaks: each further line is indented under its first.
std::string indented(const std::string& text, const std::string& indent) {
    std::string result;
    for (const char c : text) {
        result += c;
        if (c == '\n') {
            result += indent;
        }
    }
    return result;
}

void appendSection(std::string& text, const char* heading,
                   const std::vector<ImportSummary::Item>& items) {
    if (items.empty()) {
        return;
    }
    // The break comes before the heading and before each item, never after, so the text has no
    // trailing line break and an empty section leaves no gap.
    text += '\n';
    text += heading;
    for (const ImportSummary::Item& item : items) {
        // For trigger F5 and a command of two lines, a and b, this gives "  F5: a" and then "
        // b".
        text += "\n  " + item.trigger + ": " + indented(item.target, "    ");
        if (item.passesThroughOriginal) {
            text += " (the original input still goes through)";
        }
    }
}

} // namespace

ImportSummary ImportSummary::of(const std::vector<MappingRule>& rules, KeyNameStyle style) {
    ImportSummary summary;
    summary.ruleCount = rules.size();
    std::array<std::size_t, ActionCategory::allCases().size()> counts{};
    for (const MappingRule& rule : rules) {
        // The variant's position serves as the category's number, so the action's alternatives and
        // the category values must keep the same order.
        ++counts[rule.action.value.index()];
        const auto item = [&](std::string target) {
            return Item{rule.trigger.displayString(style), std::move(target),
                        rule.passThroughOriginal};
        };
        if (const auto* shell = std::get_if<MappingAction::RunShellCommand>(&rule.action.value)) {
            summary.commands.push_back(item(shell->command));
        } else if (const auto* app = std::get_if<MappingAction::LaunchApp>(&rule.action.value)) {
            // The path is shown even when there is a name, since the name alone does not tell what
            // would start: "Notes (/opt/notes)".
            summary.applications.push_back(item(
                app->appName.empty() ? app->appPath : app->appName + " (" + app->appPath + ")"));
        } else if (const auto* open =
                       std::get_if<MappingAction::OpenURLOrFile>(&rule.action.value)) {
            summary.addresses.push_back(item(open->target));
        }
    }
    for (const ActionCategory category : ActionCategory::allCases()) {
        if (const std::size_t count = counts[category.value()]; count > 0) {
            summary.countsByKind.push_back({category, count});
        }
    }
    return summary;
}

std::string ImportSummary::text() const {
    // With no rules the result is just "0 rules": no counts follow and the three sections add
    // nothing.
    std::string text = std::to_string(ruleCount) + (ruleCount == 1 ? " rule" : " rules");
    for (std::size_t index = 0; index < countsByKind.size(); ++index) {
        text += index == 0 ? ": " : ", ";
        text += std::to_string(countsByKind[index].count) + " " +
                std::string(countsByKind[index].category.rawValue());
    }
    appendSection(text, "Commands it would run:", commands);
    appendSection(text, "Applications it would open:", applications);
    appendSection(text, "Files and addresses it would open:", addresses);
    return text;
}

} // namespace brindlewave
