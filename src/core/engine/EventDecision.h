#pragma once

#include "ActiveRemapTracker.h"
#include "CaptureBox.h"
#include "DecisionEffect.h"
#include "InputSource.h"
#include "storage/RuleSnapshot.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

namespace brindlewave {

// What happens to one input event: pass or swallow it, and what to post and report besides.
// Synchronous and without side effects beyond the held remaps and the capture state it is given,
// so the runner can call it on its tap thread and tests can call it without one. Allocates
// nothing and reads time only through the tracker's clock. The effects are plain values, cheap
// to make and drop on every event; the rules they name belong to the snapshot decided on.
class EventDecision {
public:
    static_assert(std::is_trivially_copyable_v<DecisionEffect> &&
                      std::is_trivially_destructible_v<DecisionEffect>,
                  "every event makes and drops an outcome: its effects must stay plain values");
    // A remap's press posts its target and reports the remap; nothing needs more.
    static constexpr std::size_t maxEffects = 2;

    class Outcome {
    public:
        TapDecision tapDecision = TapDecision::pass;

        // In the order they are to be carried out.
        std::span<const DecisionEffect> effects() const { return {effects_.data(), count_}; }
        void add(DecisionEffect effect);

    private:
        std::array<DecisionEffect, maxEffects> effects_;
        std::size_t count_ = 0;
    };

    EventDecision(ActiveRemapTracker& tracker, CaptureBox& captureBox)
        : tracker_(tracker)
        , captureBox_(captureBox) {}

    // The focus picks among rules scoped to applications.
    Outcome decide(const PlatformEvent& event, const RuleSnapshot& snapshot,
                   ApplicationFocus focus);

    // Vertical unless the horizontal delta is strictly larger; none when both are 0.
    static std::optional<ScrollDirection> scrollDirection(const PlatformEvent& event);
    // The post that lets a held target go, with the target's own modifiers, never the held ones.
    // Without a location a button goes up at the pointer's current place.
    static DecisionEffect release(const ActiveRemapTracker::ActiveRemap& remap,
                                  std::optional<EventLocation> location);

private:
    // Each adds its effects to `outcome` and answers for the incoming event.
    TapDecision dispatch(const PlatformEvent& event, const RuleSnapshot& snapshot,
                         Outcome& outcome);
    TapDecision decideTriggerDown(const InputTrigger& trigger, const TriggerInput& source,
                                  bool isRepeat, const PlatformEvent& event,
                                  const RuleSnapshot& snapshot, Outcome& outcome);
    TapDecision decideTriggerUp(const TriggerInput& source, const PlatformEvent& event,
                                Outcome& outcome);
    TapDecision decideMouseDown(int32_t button, ModifierMask modifiers, const PlatformEvent& event,
                                const RuleSnapshot& snapshot, Outcome& outcome);
    TapDecision decideKeyDown(ModifierMask modifiers, const PlatformEvent& event,
                              const RuleSnapshot& snapshot, Outcome& outcome);
    TapDecision decideFlagsChanged(ModifierMask modifiers, const PlatformEvent& event,
                                   const RuleSnapshot& snapshot, Outcome& outcome);
    TapDecision decideScroll(ModifierMask modifiers, const PlatformEvent& event,
                             const RuleSnapshot& snapshot, Outcome& outcome);

    // The rule a trigger fires: none while the switch is off or the table is empty.
    const MappingRule* firingRule(const RuleSnapshot& snapshot, const InputTrigger& trigger) const;

    ActiveRemapTracker& tracker_;
    CaptureBox& captureBox_;
    // The focus of the event being decided.
    ApplicationFocus focus_ = ApplicationFocus::unknown();
};

} // namespace brindlewave
