#pragma once

#include "model/MappingRule.h"

#include <memory>

namespace brindlewave {

// Where the engine hands what its rules did. In the application a quick action runs and a remap
// is logged; in the input service both go to the connected client. Called on the tap thread:
// an implementation must not wait or allocate on the way to its own queue.
class EngineReports {
public:
    virtual ~EngineReports() = default;

    // A rule whose action is neither a key nor a button remap fired.
    virtual void quickActionFired(std::shared_ptr<const MappingRule> rule) = 0;
    // A key or button remap was performed.
    virtual void remapPerformed(std::shared_ptr<const MappingRule> rule) = 0;
    // Returns once every report made so far has been handed on.
    virtual void flush() = 0;
};

} // namespace brindlewave
