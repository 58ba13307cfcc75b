/*
 * Gives a rule its title for display and its hash. The title comes from the rule's own name or,
 * failing that, from its trigger and action; the hash covers each field that the defaulted
 * equality compares, so a new field belongs there too.
 */
#include "MappingRule.h"

#include "support/Hashing.h"
#include "support/Text.h"

namespace brindlewave {

std::string MappingRule::displayTitle(KeyNameStyle style) const {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(name);
    if (!trimmed.empty()) {
        return std::string(trimmed);
    }
    return trigger.displayString(style) + " → " + action.summary(style);
}

} // namespace brindlewave

size_t std::hash<brindlewave::MappingRule>::operator()(
    const brindlewave::MappingRule& rule) const noexcept {
    // The name is hashed as stored, not trimmed as in the title, because equality also sees the
    // surrounding spaces.
    brindlewave::Hasher hasher;
    hasher.combine(rule.id)
        .combine(rule.name)
        .combine(rule.isEnabled)
        .combine(rule.trigger)
        .combine(rule.action)
        .combine(rule.passThroughOriginal)
        .combine(rule.createdAt)
        .combine(rule.scope.kind)
        .combine(rule.scope.applications.size());
    for (const std::string& application : rule.scope.applications) {
        hasher.combine(std::string_view(application));
    }
    return hasher.finalize();
}
