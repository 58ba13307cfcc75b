#pragma once

#include "model/InputTrigger.h"
#include "model/MappingRule.h"
#include "model/RuleScope.h"
#include "support/Uuid.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brindlewave {

// The enabled rules of one trigger in the order they are tried: those only in some applications,
// then those everywhere except some, then those everywhere; list order within each.
struct TriggerRules {
    struct Entry {
        MappingRule rule;
        // The scope's applications, interned and sorted.
        std::vector<ApplicationIndex> applications;

        bool appliesIn(ApplicationFocus focus) const;
    };
    std::vector<Entry> entries;
    // For each application of the only-lists, its first entry, sorted by application; the
    // except-lists and the rules for everywhere follow from `firstUnlisted` on.
    std::vector<std::pair<ApplicationIndex, uint32_t>> firstOnlyEntry;
    std::size_t firstUnlisted = 0;

    // The rule the trigger fires with this focus, or null. No allocation; a binary search
    // however many applications the only-lists name.
    const MappingRule* firing(ApplicationFocus focus) const;
    // Fills the index above from the entries.
    void index();
};

using RuleTable = std::unordered_map<InputTrigger, TriggerRules>;

// The engine's immutable view of the rules: the enabled rules by trigger, and the engine switch.
// The table is shared, never changed after it is built.
struct RuleSnapshot {
    bool isEnabled = false;
    std::shared_ptr<const RuleTable> rulesByTrigger;

    RuleSnapshot(bool isEnabled, std::shared_ptr<const RuleTable> rulesByTrigger);

    static RuleSnapshot empty();

    // The rule a trigger fires with this focus, or null. No allocation.
    const MappingRule* rule(const InputTrigger& trigger,
                            ApplicationFocus focus = ApplicationFocus::unknown()) const;

    struct Build;
    // Two enabled rules on one trigger conflict when both can apply in one application: both
    // everywhere, or scoped to lists that share an application. A rule scoped to an application
    // wins over one for every application there, without conflict. Among conflicting rules the
    // first in list order wins; every one of them is reported.
    static Build build(const std::vector<MappingRule>& rules, bool isEngineEnabled);
};

struct RuleSnapshot::Build {
    RuleSnapshot snapshot;
    std::unordered_set<Uuid> conflictingRuleIDs;
};

} // namespace brindlewave
