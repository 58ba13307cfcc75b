/*
 * Builds an activity entry's texts from a rule or from the fixed emergency shortcut. Each text is
 * composed for one key-name style, so it goes stale when the style changes; rebuildTexts then
 * composes the texts again from the source kept beside the entry, using the same helpers, and
 * replaces them only if one differs.
 */
#include "ActivityLogEntry.h"

namespace brindlewave {
namespace {

const InputTrigger& emergencyTrigger() {
    static const InputTrigger trigger(
        TriggerInput::key(53),
        {ModifierMask::control, ModifierMask::option, ModifierMask::command});
    return trigger;
}

// The trigger, and where the rule applies when not everywhere: "Super+A · in Terminal".
std::string triggerText(const MappingRule& rule, KeyNameStyle style) {
    std::string text = rule.trigger.displayString(style);
    if (!rule.scope.isEverywhere()) {
        text += " · " + rule.scope.compactSummary();
    }
    return text;
}

} // namespace

ActivityLogEntry ActivityLogEntry::forRule(const MappingRule& rule, bool isError,
                                           std::optional<std::string> detailOutput) {
    // The timestamp is taken when the entry is built, so a remap that goes through the relay is
    // dated when its batch is processed, not when the key was pressed.
    return ActivityLogEntry{Uuid::random(),         Date::now(),
                            rule.displayTitle(),    triggerText(rule, currentKeyNameStyle()),
                            rule.action.summary(),  isError,
                            std::move(detailOutput)};
}

ActivityLogEntry ActivityLogEntry::emergencyStop() {
    // Read once, so that the name and the trigger agree even if the style changes in between.
    const KeyNameStyle style = currentKeyNameStyle();
    return ActivityLogEntry{Uuid::random(),
                            Date::now(),
                            emergencyStopRuleName(style),
                            emergencyStopTriggerDisplay(style),
                            emergencyStopActionSummary,
                            true,
                            emergencyStopDetail};
}

std::string ActivityLogEntry::emergencyStopRuleName(KeyNameStyle style) {
    return "Emergency Stop (" + emergencyShortcutText(style) + ")";
}

std::string ActivityLogEntry::emergencyStopTriggerDisplay(KeyNameStyle style) {
    return emergencyTrigger().displayString(style);
}

bool ActivityLogEntry::rebuildTexts(const Source& source, KeyNameStyle style) {
    std::string name;
    std::string trigger;
    std::string summary;
    if (source.rule) {
        name = source.rule->displayTitle(style);
        trigger = triggerText(*source.rule, style);
        summary = source.rule->action.summary(style);
    } else if (source.isEmergencyStop) {
        name = emergencyStopRuleName(style);
        trigger = emergencyStopTriggerDisplay(style);
        // This text is the same in every style; carrying it over keeps it from counting as a
        // change below.
        summary = actionSummary;
    } else {
        return false;
    }
    // Nothing has been written yet, so returning false leaves the entry as it was. Id, timestamp,
    // error flag and detail stay the same either way.
    if (name == ruleName && trigger == triggerDisplay && summary == actionSummary) {
        return false;
    }
    ruleName = std::move(name);
    triggerDisplay = std::move(trigger);
    actionSummary = std::move(summary);
    return true;
}

} // namespace brindlewave
