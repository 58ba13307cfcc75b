/*
 * Compiles the ordered rule list into a table keyed by trigger, so that an input event needs one
 * lookup plus a choice by focused application. build() sorts each trigger's entries by how narrow
 * their scope is, reports the ids of rules that compete, and then indexes the entries; firing()
 * relies on that order and index. A narrower scope beats a wider one, and within one scope kind
 * the earlier rule wins.
 */
#include "RuleSnapshot.h"

#include <algorithm>

namespace brindlewave {
namespace {

// Lower ranks are tried first: listed applications, then all but the listed ones, then everywhere.
int rank(RuleScope::Kind kind) {
    switch (kind) {
    case RuleScope::Kind::only:
        return 0;
    case RuleScope::Kind::except:
        return 1;
    case RuleScope::Kind::everywhere:
        break;
    }
    return 2;
}

// The binary search needs a sorted list; build() sorts each entry's applications before anything
// is compared.
bool contains(const std::vector<ApplicationIndex>& sorted, ApplicationIndex application) {
    return std::binary_search(sorted.begin(), sorted.end(), application);
}

// Whether some application has both rules apply. Other applications always exist, so two
// except-lists always meet.
bool canBothApply(const TriggerRules::Entry& a, const TriggerRules::Entry& b) {
    const RuleScope::Kind kindA = a.rule.scope.kind;
    const RuleScope::Kind kindB = b.rule.scope.kind;
    if (kindA == RuleScope::Kind::everywhere || kindB == RuleScope::Kind::everywhere) {
        // An everywhere rule is the fallback behind narrower ones, so it competes only with
        // another everywhere rule, not with an only or except rule.
        return kindA == kindB;
    }
    if (kindA == RuleScope::Kind::except && kindB == RuleScope::Kind::except) {
        return true;
    }
    if (kindA == RuleScope::Kind::only && kindB == RuleScope::Kind::only) {
        return std::any_of(a.applications.begin(), a.applications.end(),
                           [&](ApplicationIndex app) { return contains(b.applications, app); });
    }
    const TriggerRules::Entry& only = kindA == RuleScope::Kind::only ? a : b;
    const TriggerRules::Entry& except = kindA == RuleScope::Kind::only ? b : a;
    // One listed application outside the exceptions is enough: only {3, 5} meets except {3}
    // through 5, while only {3} does not meet it.
    return std::any_of(only.applications.begin(), only.applications.end(),
                       [&](ApplicationIndex app) { return !contains(except.applications, app); });
}

} // namespace

bool TriggerRules::Entry::appliesIn(ApplicationFocus focus) const {
    switch (rule.scope.kind) {
    case RuleScope::Kind::everywhere:
        return true;
    case RuleScope::Kind::only: {
        const std::optional<ApplicationIndex> application = focus.application();
        return application && contains(applications, *application);
    }
    case RuleScope::Kind::except: {
        const std::optional<ApplicationIndex> application = focus.application();
        // With an unknown focus the rule holds back, since an excepted application might be in
        // front. A known focus that has no index is in no list, so the rule applies.
        return focus.isKnown() && !(application && contains(applications, *application));
    }
    }
    return false;
}

const MappingRule* TriggerRules::firing(ApplicationFocus focus) const {
    if (const std::optional<ApplicationIndex> application = focus.application()) {
        const auto found =
            std::lower_bound(firstOnlyEntry.begin(), firstOnlyEntry.end(), *application,
                             [](const std::pair<ApplicationIndex, uint32_t>& item,
                                ApplicationIndex wanted) { return item.first < wanted; });
        // lower_bound gives the first item not below the wanted one, which may belong to a larger
        // application index, hence the equality check.
        if (found != firstOnlyEntry.end() && found->first == *application) {
            return &entries[found->second].rule;
        }
    }
    // The entries before firstUnlisted are all only-rules, already settled by the lookup above.
    // The first match wins, and except entries come before an everywhere one.
    for (std::size_t index = firstUnlisted; index < entries.size(); ++index) {
        if (entries[index].appliesIn(focus)) {
            return &entries[index].rule;
        }
    }
    return nullptr;
}

void TriggerRules::index() {
    firstOnlyEntry.clear();
    firstUnlisted = 0;
    // Counts the leading only-entries, so it depends on build() having placed them first.
    while (firstUnlisted < entries.size() &&
           entries[firstUnlisted].rule.scope.kind == RuleScope::Kind::only) {
        for (const ApplicationIndex application : entries[firstUnlisted].applications) {
            firstOnlyEntry.emplace_back(application, static_cast<uint32_t>(firstUnlisted));
        }
        ++firstUnlisted;
    }
    // By application, then entry: unique keeps each application's first entry.
    std::sort(firstOnlyEntry.begin(), firstOnlyEntry.end());
    // If entry 0 lists applications 4 and 7 and entry 1 lists 7, the sorted pairs are (4,0),
    // (7,0), (7,1), and (7,1) is dropped: the earlier rule keeps application 7.
    firstOnlyEntry.erase(
        std::unique(firstOnlyEntry.begin(), firstOnlyEntry.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first; }),
        firstOnlyEntry.end());
}

RuleSnapshot::RuleSnapshot(bool isEnabled, std::shared_ptr<const RuleTable> rulesByTrigger)
    : isEnabled(isEnabled)
    , rulesByTrigger(std::move(rulesByTrigger)) {}

RuleSnapshot RuleSnapshot::empty() {
    // Built on first use and then shared by the empty snapshots, so the table pointer is not null
    // and rule() can search without a check.
    static const auto emptyTable = std::make_shared<const RuleTable>();
    return RuleSnapshot(false, emptyTable);
}

const MappingRule* RuleSnapshot::rule(const InputTrigger& trigger, ApplicationFocus focus) const {
    const auto found = rulesByTrigger->find(trigger);
    // The result points into the table, so it stays valid only while something still holds that
    // table. isEnabled plays no part in this lookup.
    return found == rulesByTrigger->end() ? nullptr : found->second.firing(focus);
}

RuleSnapshot::Build RuleSnapshot::build(const std::vector<MappingRule>& rules,
                                        bool isEngineEnabled) {
    auto table = std::make_shared<RuleTable>();
    table->reserve(rules.size());
    std::unordered_set<Uuid> conflicts;
    for (const MappingRule& rule : rules) {
        if (!rule.isEnabled) {
            // A disabled rule neither fires nor counts as a conflict.
            continue;
        }
        TriggerRules::Entry entry{rule, {}};
        for (const std::string& application : rule.scope.applications) {
            entry.applications.push_back(internApplication(application));
        }
        std::sort(entry.applications.begin(), entry.applications.end());
        std::vector<TriggerRules::Entry>& entries = (*table)[rule.trigger].entries;
        bool isShadowed = false;
        for (const TriggerRules::Entry& existing : entries) {
            if (canBothApply(existing, entry)) {
                // Both ids are reported even if the new rule is then left out as shadowed, so the
                // pair still shows up as conflicting.
                conflicts.insert(existing.rule.id);
                conflicts.insert(rule.id);
                isShadowed = isShadowed || rule.scope.isEverywhere();
            }
        }
        // A second rule for every application could never fire.
        if (isShadowed) {
            continue;
        }
        // After every entry of its rank or a lower one, so list order decides within a rank.
        const auto position =
            std::find_if(entries.begin(), entries.end(), [&](const TriggerRules::Entry& other) {
                return rank(other.rule.scope.kind) > rank(rule.scope.kind);
            });
        // With [only A, everywhere] in place, a new only B lands between them: behind A, ahead of
        // the fallback.
        entries.insert(position, std::move(entry));
    }
    for (auto& [trigger, rules] : *table) {
        // Must wait until the last insertion, because the index stores positions that a later
        // insertion would shift.
        rules.index();
    }
    return Build{RuleSnapshot(isEngineEnabled, std::move(table)), std::move(conflicts)};
}

} // namespace brindlewave
