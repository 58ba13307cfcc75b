/*
 * Turns one input event into a pass or swallow answer and up to two effects, which it only names
 * and leaves to the caller to carry out. decide stores the focus and calls dispatch, which deals
 * with tap time-outs and synthesized events first and then sends the rest to a method for its
 * kind. While a capture is in progress, presses and scrolls feed the capture box instead of the
 * rules. Otherwise a press looks up a rule and records its remap in the tracker, and the release
 * works from that record alone.
 */
#include "EventDecision.h"

#include "EventSynthesizer.h"

#include <cassert>

namespace brindlewave {
namespace {

TapDecision passOrSwallow(bool passThrough) {
    return passThrough ? TapDecision::pass : TapDecision::swallow;
}

uint16_t keyCodeOf(const PlatformEvent& event) {
    return static_cast<uint16_t>(event.field(EventField::keyboardEventKeycode));
}

int32_t buttonNumberOf(const PlatformEvent& event) {
    return static_cast<int32_t>(event.field(EventField::mouseEventButtonNumber));
}

} // namespace

const MappingRule* EventDecision::firingRule(const RuleSnapshot& snapshot,
                                             const InputTrigger& trigger) const {
    // The table pointer is followed unchecked, so an enabled snapshot must carry a table, even if
    // it is empty.
    if (!snapshot.isEnabled || snapshot.rulesByTrigger->empty()) {
        return nullptr;
    }
    return snapshot.rule(trigger, focus_);
}

void EventDecision::Outcome::add(DecisionEffect effect) {
    // The assert checks nothing when NDEBUG is defined, so a path that adds a third effect needs a
    // larger maxEffects.
    assert(count_ < maxEffects);
    effects_[count_++] = std::move(effect);
}

EventDecision::Outcome EventDecision::decide(const PlatformEvent& event,
                                             const RuleSnapshot& snapshot, ApplicationFocus focus) {
    // Must be set before dispatch, since firingRule reads it from the member. It is written
    // without a lock, so decide must not run on two threads at once.
    focus_ = focus;
    Outcome outcome;
    outcome.tapDecision = dispatch(event, snapshot, outcome);
    return outcome;
}

TapDecision EventDecision::dispatch(const PlatformEvent& event, const RuleSnapshot& snapshot,
                                    Outcome& outcome) {
    switch (event.type) {
    case EventType::tapDisabledByTimeout:
        // A lone time-out turns the tap back on, while a second within the window stops the
        // engine: time-outs at 10.0 and 12.0 give ReenableTap, then Panic.
        if (tracker_.shouldRecoverFromTimeout()) {
            outcome.add({DecisionEffect::ReenableTap{}});
        } else {
            outcome.add({DecisionEffect::Panic{}});
        }
        return TapDecision::pass;
    default:
        break;
    }
    // The engine's own posts must not meet the rules again: with A mapped to B and B to A, each
    // post would set off the next. The check also keeps them out of the tracker and the capture.
    if (EventSynthesizer::isSynthesized(event)) {
        return TapDecision::pass;
    }
    const ModifierMask modifiers = ModifierMask::fromCGFlags(event.flags);
    switch (event.type) {
    case EventType::leftMouseDown:
        return decideMouseDown(0, modifiers, event, snapshot, outcome);
    case EventType::leftMouseUp:
        return decideTriggerUp(TriggerInput::mouseButton(0), event, outcome);
    case EventType::rightMouseDown:
        return decideMouseDown(1, modifiers, event, snapshot, outcome);
    case EventType::rightMouseUp:
        return decideTriggerUp(TriggerInput::mouseButton(1), event, outcome);
    case EventType::otherMouseDown:
        return decideMouseDown(buttonNumberOf(event), modifiers, event, snapshot, outcome);
    case EventType::otherMouseUp:
        return decideTriggerUp(TriggerInput::mouseButton(buttonNumberOf(event)), event, outcome);
    case EventType::keyDown:
        return decideKeyDown(modifiers, event, snapshot, outcome);
    case EventType::keyUp:
        if (captureBox_.isCapturing()) {
            return TapDecision::swallow;
        }
        return decideTriggerUp(TriggerInput::key(keyCodeOf(event)), event, outcome);
    case EventType::flagsChanged:
        return decideFlagsChanged(modifiers, event, snapshot, outcome);
    case EventType::scrollWheel:
        return decideScroll(modifiers, event, snapshot, outcome);
    default:
        return TapDecision::pass;
    }
}

TapDecision EventDecision::decideMouseDown(int32_t button, ModifierMask modifiers,
                                           const PlatformEvent& event, const RuleSnapshot& snapshot,
                                           Outcome& outcome) {
    const TriggerInput input = TriggerInput::mouseButton(button);
    const InputTrigger trigger(input, modifiers);
    if (!captureBox_.isCapturing()) {
        return decideTriggerDown(trigger, input, false, event, snapshot, outcome);
    }
    // A plain left click still works the program's own controls while recording.
    if (trigger.isUnmodifiedLeftClick()) {
        return TapDecision::pass;
    }
    // This does not end the capture by itself: the box goes on capturing until complete is called
    // on it.
    outcome.add({DecisionEffect::CompleteCapture{trigger}});
    return TapDecision::swallow;
}

TapDecision EventDecision::decideKeyDown(ModifierMask modifiers, const PlatformEvent& event,
                                         const RuleSnapshot& snapshot, Outcome& outcome) {
    const bool isRepeat = event.field(EventField::keyboardEventAutorepeat) != 0;
    const TriggerInput input = TriggerInput::key(keyCodeOf(event));
    const InputTrigger trigger(input, modifiers);
    // Before any rule and during captures too: no rule can take the emergency shortcut over.
    if (trigger.isPanicShortcut()) {
        // Drops the waiting handler uncalled, so the shortcut is not recorded as a trigger.
        captureBox_.clear();
        outcome.add({DecisionEffect::Panic{}});
        return TapDecision::swallow;
    }
    if (!captureBox_.isCapturing()) {
        return decideTriggerDown(trigger, input, isRepeat, event, snapshot, outcome);
    }
    // A repeat is swallowed but not recorded, so a key held since before the capture began does
    // not complete it.
    if (!isRepeat) {
        outcome.add({DecisionEffect::CompleteCapture{trigger}});
    }
    return TapDecision::swallow;
}

// A modifier can be a trigger alone or part of a combination, which its press cannot tell. During
// a capture the press is therefore only noted, and the release decides. If another key goes down
// in between, decideKeyDown completes the capture with that key and the modifiers held.
TapDecision EventDecision::decideFlagsChanged(ModifierMask modifiers, const PlatformEvent& event,
                                              const RuleSnapshot& snapshot, Outcome& outcome) {
    const uint16_t keyCode = keyCodeOf(event);
    // Called before the capture check, so the tracker's record of held modifiers stays right
    // through a capture.
    const bool isDown = tracker_.updateModifierPressState(keyCode, event.flags);
    const TriggerInput input = TriggerInput::key(keyCode);
    if (!captureBox_.isCapturing()) {
        // A code the tracker does not know as a modifier also comes back false and takes the
        // release path, where it passes unless a remap is recorded for it.
        return isDown ? decideTriggerDown(InputTrigger(input, modifiers), input, false, event,
                                          snapshot, outcome)
                      : decideTriggerUp(input, event, outcome);
    }
    if (isDown) {
        captureBox_.notePendingStandaloneModifier(keyCode);
        return TapDecision::pass;
    }
    // Only the modifier pressed last can match, and the take empties the note either way. Press X,
    // then Y: releasing Y first captures Y with the modifiers in that event's flags, while
    // releasing X first captures nothing, and neither does the later release of Y.
    if (captureBox_.takePendingStandaloneModifier() == keyCode) {
        outcome.add({DecisionEffect::CompleteCapture{InputTrigger(input, modifiers)}});
        return TapDecision::swallow;
    }
    return TapDecision::pass;
}

TapDecision EventDecision::decideScroll(ModifierMask modifiers, const PlatformEvent& event,
                                        const RuleSnapshot& snapshot, Outcome& outcome) {
    const std::optional<ScrollDirection> direction = scrollDirection(event);
    // An event without movement passes even during a capture and does not complete it.
    if (!direction) {
        return TapDecision::pass;
    }
    const bool isContinuous = event.field(EventField::scrollWheelEventIsContinuous) != 0;
    const InputTrigger trigger(TriggerInput::scrollWheel(*direction), modifiers);
    if (captureBox_.isCapturing()) {
        outcome.add({DecisionEffect::CompleteCapture{trigger}});
        return TapDecision::swallow;
    }
    // Looked up before the pacing check, so a scroll that matches no rule does not use up the
    // pacing time of one that does.
    const MappingRule* rule = firingRule(snapshot, trigger);
    if (rule == nullptr) {
        return TapDecision::pass;
    }
    // A scroll has no release: it fires a whole stroke or click, paced for smooth scrolling.
    if (!tracker_.shouldFireScroll(*direction, isContinuous)) {
        // A scroll held back by pacing is passed or swallowed just like one that fires, so a rule
        // that swallows lets no scrolling through between two strokes.
        return passOrSwallow(rule->passThroughOriginal);
    }
    if (const auto* key = std::get_if<MappingAction::RemapKey>(&rule->action.value)) {
        outcome.add({DecisionEffect::PostKeyTap{key->keyCode, key->modifiers}});
        outcome.add({DecisionEffect::RemapPerformed{rule}});
    } else if (const auto* button =
                   std::get_if<MappingAction::RemapMouseButton>(&rule->action.value)) {
        // Nothing is recorded in the tracker for a scroll, because the click already includes its
        // own release.
        outcome.add({DecisionEffect::PostMouseClick{button->buttonNumber, button->modifiers,
                                                    std::nullopt}});
        outcome.add({DecisionEffect::RemapPerformed{rule}});
    } else {
        outcome.add({DecisionEffect::QuickActionFired{rule}});
    }
    return passOrSwallow(rule->passThroughOriginal);
}

// Handles the press of a key, modifier or button outside a capture. The first press reports the
// rule and, for a remap, records the target under the bare input, so that the release finds it
// even if the modifiers have changed by then.
TapDecision EventDecision::decideTriggerDown(const InputTrigger& trigger,
                                             const TriggerInput& source, bool isRepeat,
                                             const PlatformEvent& event,
                                             const RuleSnapshot& snapshot, Outcome& outcome) {
    const MappingRule* rule = firingRule(snapshot, trigger);
    if (rule == nullptr) {
        return TapDecision::pass;
    }
    // A held remap repeats its own target, even when another rule would fire now (the focus
    // moved to another application meanwhile).
    if (const std::optional<ActiveRemapTracker::ActiveRemap> held =
            isRepeat ? tracker_.find(source) : std::nullopt) {
        // A held button target has nothing to repeat, so then only the pass or swallow answer
        // chosen at the press applies.
        if (const auto* key = std::get_if<MappingAction::RemapKey>(&held->action)) {
            outcome.add({DecisionEffect::PostKey{key->keyCode, key->modifiers, true, true}});
        }
        return passOrSwallow(held->passThrough);
    }
    if (const auto* key = std::get_if<MappingAction::RemapKey>(&rule->action.value)) {
        if (!isRepeat) {
            // Stores the target and the pass flag by value, so the release does not depend on the
            // rule still existing or being unchanged.
            tracker_.record(source, {*key, rule->passThroughOriginal});
            outcome.add({DecisionEffect::RemapPerformed{rule}});
        }
        // The target repeats with the physical key.
        outcome.add({DecisionEffect::PostKey{key->keyCode, key->modifiers, true, isRepeat}});
    } else if (const auto* button =
                   std::get_if<MappingAction::RemapMouseButton>(&rule->action.value)) {
        if (!isRepeat) {
            tracker_.record(source, {*button, rule->passThroughOriginal});
            outcome.add({DecisionEffect::RemapPerformed{rule}});
            // Posted at the place of the incoming event, not wherever the pointer has moved to
            // since.
            outcome.add({DecisionEffect::PostMouseButton{button->buttonNumber, button->modifiers,
                                                         true, event.location}});
        }
    } else if (!isRepeat) {
        outcome.add({DecisionEffect::QuickActionFired{rule}});
    }
    return passOrSwallow(rule->passThroughOriginal);
}

// Looks at neither the snapshot nor the focus: a rule switched off or edited while the input is
// held still gets its target released.
TapDecision EventDecision::decideTriggerUp(const TriggerInput& source, const PlatformEvent& event,
                                           Outcome& outcome) {
    // Taking removes the entry, so a second release of the same input posts nothing and passes.
    const std::optional<ActiveRemapTracker::ActiveRemap> remap = tracker_.take(source);
    if (!remap) {
        return TapDecision::pass;
    }
    outcome.add(release(*remap, event.location));
    // Answers as the press did, so an application sees both halves of the original input or
    // neither.
    return passOrSwallow(remap->passThrough);
}

DecisionEffect EventDecision::release(const ActiveRemapTracker::ActiveRemap& remap,
                                      std::optional<EventLocation> location) {
    if (const auto* button = std::get_if<MappingAction::RemapMouseButton>(&remap.action)) {
        // Built in place: GCC 12 takes a copy of a temporary holding an empty optional for a
        // read of uninitialised memory once this is inlined.
        DecisionEffect effect;
        auto& post = effect.value.emplace<DecisionEffect::PostMouseButton>();
        post.buttonNumber = button->buttonNumber;
        post.modifiers = button->modifiers;
        post.isDown = false;
        post.at = location;
        return effect;
    }
    // The variant has just two alternatives and the button returned above, so this get cannot
    // throw unless a third is added.
    const auto& key = std::get<MappingAction::RemapKey>(remap.action);
    return {DecisionEffect::PostKey{key.keyCode, key.modifiers, false, false}};
}

std::optional<ScrollDirection> EventDecision::scrollDirection(const PlatformEvent& event) {
    const int64_t vertical = event.field(EventField::scrollWheelEventDeltaAxis1);
    const int64_t horizontal = event.field(EventField::scrollWheelEventDeltaAxis2);
    if (vertical == 0 && horizontal == 0) {
        return std::nullopt;
    }
    const auto magnitude = [](int64_t value) {
        // Converts before negating, because the lowest int64_t has no positive counterpart and
        // negating it signed would overflow. For -5 the unsigned negation wraps round to 5.
        return value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    };
    // Compares sizes without signs, and a tie counts as vertical: vertical -3 with horizontal 5
    // gives left, vertical 3 with horizontal -3 gives up.
    if (magnitude(vertical) < magnitude(horizontal)) {
        return horizontal > 0 ? ScrollDirection::left : ScrollDirection::right;
    }
    return vertical > 0 ? ScrollDirection::up : ScrollDirection::down;
}

} // namespace brindlewave
