#pragma once

#include "storage/RuleSnapshot.h"

#include <cstdint>

namespace brindlewave {

// Owns the system-wide event tap. So far: the choice of event types the tap asks for.
class EventTapEngine {
public:
    // Key down, key up and flags changed always; the button pairs and scrolling only as the
    // snapshot's triggers (or a capture in progress) call for them.
    static uint64_t eventMask(const RuleSnapshot& snapshot, bool capturing);
};

} // namespace brindlewave
