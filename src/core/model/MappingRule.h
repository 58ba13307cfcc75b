#pragma once

#include "InputTrigger.h"
#include "MappingAction.h"
#include "RuleScope.h"
#include "support/Date.h"
#include "support/Uuid.h"

#include <functional>
#include <string>

namespace brindlewave {

// A trigger bound to an action, with a name, a switch, a pass-through flag and where it applies.
struct MappingRule {
    Uuid id;
    std::string name;
    bool isEnabled = false;
    InputTrigger trigger;
    MappingAction action;
    bool passThroughOriginal = false;
    Date createdAt;
    RuleScope scope = {};

    // The trimmed name, or "<trigger> → <action summary>" when it is blank.
    std::string displayTitle(KeyNameStyle style = currentKeyNameStyle()) const;

    friend bool operator==(const MappingRule&, const MappingRule&) = default;
};

} // namespace brindlewave

template <> struct std::hash<brindlewave::MappingRule> {
    size_t operator()(const brindlewave::MappingRule& rule) const noexcept;
};
