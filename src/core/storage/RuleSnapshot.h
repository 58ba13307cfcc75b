#pragma once

#include "model/InputTrigger.h"
#include "model/MappingRule.h"
#include "support/Uuid.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brindlewave {

using RuleTable = std::unordered_map<InputTrigger, MappingRule>;

// The engine's immutable view of the rules: the enabled rules by trigger, and the engine switch.
// The table is shared, never changed after it is built.
struct RuleSnapshot {
    bool isEnabled = false;
    std::shared_ptr<const RuleTable> rulesByTrigger;

    RuleSnapshot(bool isEnabled, std::shared_ptr<const RuleTable> rulesByTrigger);

    static RuleSnapshot empty();

    // The rule for a trigger, or null. No allocation.
    const MappingRule* rule(const InputTrigger& trigger) const;

    struct Build;
    // Enabled rules enter the table in list order; the first rule of a shared trigger wins, and
    // every enabled rule on that trigger, the winner too, is reported as conflicting.
    static Build build(const std::vector<MappingRule>& rules, bool isEngineEnabled);
};

struct RuleSnapshot::Build {
    RuleSnapshot snapshot;
    std::unordered_set<Uuid> conflictingRuleIDs;
};

} // namespace brindlewave
