#include "EventTapEngine.h"

#include "engine/PlatformEvent.h"

namespace brindlewave {

uint64_t EventTapEngine::eventMask(const RuleSnapshot& snapshot, bool capturing) {
    bool wantsLeft = false;
    bool wantsRight = capturing;
    bool wantsOther = capturing;
    bool wantsScroll = capturing;
    for (const auto& [trigger, rule] : *snapshot.rulesByTrigger) {
        if (const auto* button = trigger.input.asMouseButton()) {
            switch (button->buttonNumber) {
            case 0:
                wantsLeft = true;
                break;
            case 1:
                wantsRight = true;
                break;
            default:
                wantsOther = true;
                break;
            }
        } else if (trigger.input.asScrollWheel()) {
            wantsScroll = true;
        }
    }
    uint64_t mask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp) |
                    eventMaskBit(EventType::flagsChanged);
    if (wantsLeft) {
        mask |= eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp);
    }
    if (wantsRight) {
        mask |= eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp);
    }
    if (wantsOther) {
        mask |= eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp);
    }
    if (wantsScroll) {
        mask |= eventMaskBit(EventType::scrollWheel);
    }
    return mask;
}

} // namespace brindlewave
