/*
 * Checks which event types the tap asks for, given a rule table and whether a capture is open, and
 * how a platform event keeps its fields. The mask tests build a snapshot from rules that differ
 * only in their trigger and compare the result with a literal bit pattern.
 */
#include "engine/EventTapEngine.h"
#include "engine/PlatformEvent.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

// The action is the same for all, because only the trigger should influence the mask.
MappingRule ruleFor(TriggerInput input) {
    return MappingRule{Uuid::random(),
                       "",
                       true,
                       InputTrigger(input, {}),
                       {MappingAction::RemapKey{8, ModifierMask::command}},
                       false,
                       Date{}};
}

TEST(EventMask, CallsForExactlyTheEventTypesTheTriggersNeed) {
    // Bit n stands for event type n. Key down, key up and flags changed are 10 to 12, giving
    // 0x1C00, which is asked for even without rules. The left button adds 0x6, the right 0x18,
    // scrolling 0x400000 and the other buttons 0x6000000. A capture adds all of these except the
    // left button, which still takes a rule of its own.
    const struct {
        const char* what;
        std::vector<TriggerInput> inputs;
        bool capturing;
        uint64_t mask;
    } cases[] = {
        {"keys only", {TriggerInput::key(0)}, false, 0x1C00},
        {"no rules", {}, false, 0x1C00},
        {"left click", {TriggerInput::key(0), TriggerInput::mouseButton(0)}, false, 0x1C06},
        {"right click", {TriggerInput::mouseButton(1)}, false, 0x1C18},
        {"middle and further buttons",
         {TriggerInput::mouseButton(2), TriggerInput::mouseButton(7)},
         false,
         0x6001C00},
        {"scrolling", {TriggerInput::scrollWheel(ScrollDirection::down)}, false, 0x401C00},
        {"every kind",
         {TriggerInput::mouseButton(0), TriggerInput::mouseButton(1), TriggerInput::mouseButton(3),
          TriggerInput::scrollWheel(ScrollDirection::up)},
         false,
         0x6401C1E},
        {"capturing with keys only", {TriggerInput::key(0)}, true, 0x6401C18},
        {"capturing with a left-click rule", {TriggerInput::mouseButton(0)}, true, 0x6401C1E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MappingRule> rules;
        for (const TriggerInput& input : c.inputs) {
            rules.push_back(ruleFor(input));
        }
        // The switch does not matter: the mask follows the table.
        const auto snapshot = RuleSnapshot::build(rules, false).snapshot;
        EXPECT_EQ(EventTapEngine::eventMask(snapshot, c.capturing), c.mask);
    }
}

TEST(EventMask, DisabledRulesCallForNothing) {
    auto rule = ruleFor(TriggerInput::mouseButton(0));
    // Enabled, this rule would add the left button and give 0x1C06.
    rule.isEnabled = false;
    EXPECT_EQ(EventTapEngine::eventMask(RuleSnapshot::build({rule}, true).snapshot, false),
              0x1C00u);
}

TEST(PlatformEvent, RemembersWhichFieldsWereSet) {
    PlatformEvent event;
    // An unset field reads as 0, so only hasField can tell it from one that was set to 0.
    EXPECT_FALSE(event.hasField(EventField::keyboardEventKeycode));
    event.setField(EventField::keyboardEventKeycode, 53);
    event.setField(EventField::eventSourceUserData, -7);
    EXPECT_EQ(event.field(EventField::keyboardEventKeycode), 53);
    EXPECT_EQ(event.field(EventField::eventSourceUserData), -7);
    EXPECT_EQ(event.field(EventField::scrollWheelEventIsContinuous), 0);
    EXPECT_TRUE(event.hasField(EventField::eventSourceUserData));
    EXPECT_FALSE(event.hasField(EventField::mouseEventButtonNumber));
    // Fields are looked up by their Core Graphics number. A number without a counterpart here
    // gives nullopt.
    EXPECT_EQ(PlatformEvent::fieldForNumber(88), EventField::scrollWheelEventIsContinuous);
    EXPECT_EQ(PlatformEvent::fieldForNumber(2), std::nullopt);
}

} // namespace
} // namespace brindlewave
