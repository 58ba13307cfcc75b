#include "RuleSnapshot.h"

namespace brindlewave {

RuleSnapshot::RuleSnapshot(bool isEnabled, std::shared_ptr<const RuleTable> rulesByTrigger)
    : isEnabled(isEnabled)
    , rulesByTrigger(std::move(rulesByTrigger)) {}

RuleSnapshot RuleSnapshot::empty() {
    static const auto emptyTable = std::make_shared<const RuleTable>();
    return RuleSnapshot(false, emptyTable);
}

const MappingRule* RuleSnapshot::rule(const InputTrigger& trigger) const {
    const auto found = rulesByTrigger->find(trigger);
    return found == rulesByTrigger->end() ? nullptr : &found->second;
}

RuleSnapshot::Build RuleSnapshot::build(const std::vector<MappingRule>& rules,
                                        bool isEngineEnabled) {
    auto table = std::make_shared<RuleTable>();
    table->reserve(rules.size());
    std::unordered_set<Uuid> conflicts;
    for (const MappingRule& rule : rules) {
        if (!rule.isEnabled) {
            continue;
        }
        // The table itself remembers the first rule seen on each trigger.
        const auto [existing, inserted] = table->try_emplace(rule.trigger, rule);
        if (!inserted) {
            conflicts.insert(existing->second.id);
            conflicts.insert(rule.id);
        }
    }
    return Build{RuleSnapshot(isEngineEnabled, std::move(table)), std::move(conflicts)};
}

} // namespace brindlewave
