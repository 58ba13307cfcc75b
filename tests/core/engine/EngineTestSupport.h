/*
 * Builds input events, turns deliveries into short texts, and wires the engine to simulated input,
 * permissions and a main queue that tests drain themselves. A test sets rules, plays events and
 * compares the returned texts, then calls settle before it reads logs or anything else that
 * arrives through the executor or the main queue. Time stands still unless a test changes the
 * fixture's clock.
 */
#pragma once

#include "actions/LocalEngineReports.h"
#include "engine/EventTapEngine.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "sim/SimulatedInputSystem.h"
#include "support/DrainedMainQueue.h"

#include <gtest/gtest.h>
#include <sstream>

namespace brindlewave::testing {

// Single bits in the layout of CGEventFlags, so they can be combined with a bitwise or.
// ModifierMask::fromCGFlags reads the same layout back when a delivery is described.
inline constexpr uint64_t commandFlag = 0x100000;
inline constexpr uint64_t shiftFlag = 0x20000;
inline constexpr uint64_t controlFlag = 0x40000;
inline constexpr uint64_t optionFlag = 0x80000;

inline PlatformEvent keyEvent(EventType type, uint16_t keyCode, uint64_t flags = 0,
                              bool isRepeat = false) {
    PlatformEvent event;
    event.type = type;
    event.flags = flags;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    // The field is written only for repeats. A first press leaves it unset, which reads as 0.
    if (isRepeat) {
        event.setField(EventField::keyboardEventAutorepeat, 1);
    }
    return event;
}
inline PlatformEvent keyDown(uint16_t keyCode, uint64_t flags = 0, bool isRepeat = false) {
    return keyEvent(EventType::keyDown, keyCode, flags, isRepeat);
}
inline PlatformEvent keyUp(uint16_t keyCode, uint64_t flags = 0) {
    return keyEvent(EventType::keyUp, keyCode, flags);
}
// The key code says which modifier key moved, and the flags give the state after the move.
// Pressing Command is therefore flagsChanged(55, commandFlag) and letting it go is
// flagsChanged(55, 0).
inline PlatformEvent flagsChanged(uint16_t keyCode, uint64_t flags) {
    return keyEvent(EventType::flagsChanged, keyCode, flags);
}
inline PlatformEvent mouse(EventType type, int32_t button = 0, uint64_t flags = 0) {
    PlatformEvent event;
    event.type = type;
    event.flags = flags;
    // A fixed place that tests of button targets can expect, as in "at 10,20".
    event.location = {10, 20};
    // Left and right events are told apart by their type alone, so the button argument has no
    // effect for them.
    if (type == EventType::otherMouseDown || type == EventType::otherMouseUp) {
        event.setField(EventField::mouseEventButtonNumber, button);
    }
    return event;
}
// Positive vertical values scroll up and positive horizontal values scroll left.
inline PlatformEvent scroll(int64_t vertical, int64_t horizontal = 0, bool isContinuous = false,
                            uint64_t flags = 0) {
    PlatformEvent event;
    event.type = EventType::scrollWheel;
    event.flags = flags;
    event.setField(EventField::scrollWheelEventDeltaAxis1, vertical);
    event.setField(EventField::scrollWheelEventDeltaAxis2, horizontal);
    if (isContinuous) {
        event.setField(EventField::scrollWheelEventIsContinuous, 1);
    }
    return event;
}

// "down 8 ⌘ posted": what reached the applications, in a form tests can compare.
inline std::string describe(const SimulatedInputSystem::Delivery& delivery) {
    const PlatformEvent& event = delivery.event;
    std::ostringstream text;
    switch (event.type) {
    case EventType::keyDown:
        text << "down " << event.field(EventField::keyboardEventKeycode);
        break;
    case EventType::keyUp:
        text << "up " << event.field(EventField::keyboardEventKeycode);
        break;
    case EventType::flagsChanged:
        text << "flags " << event.field(EventField::keyboardEventKeycode);
        break;
    case EventType::scrollWheel:
        text << "scroll " << event.field(EventField::scrollWheelEventDeltaAxis1);
        break;
    // The number joined to "mouse" is the event type and the one after the space is the button. A
    // posted press of the right button reads "mouse3 1".
    default:
        text << "mouse" << static_cast<uint32_t>(event.type) << " "
             << event.field(EventField::mouseEventButtonNumber);
        break;
    }
    const std::string symbols = ModifierMask::fromCGFlags(event.flags).symbolsString();
    if (!symbols.empty()) {
        text << " " << symbols;
    }
    if (event.field(EventField::keyboardEventAutorepeat) != 0) {
        text << " repeat";
    }
    // Separates what the engine posted from originals that passed through, which may otherwise
    // read the same.
    if (delivery.synthetic) {
        text << " posted";
    }
    return text.str();
}

// What reached the applications since the last call, described, once the input has caught up.
inline std::vector<std::string> takeDelivered(SimulatedInputSystem& input) {
    // Waiting comes first because posted events can still be under way after the input was
    // injected. Clearing at the end keeps them out of the next call's result.
    input.waitUntilIdle();
    std::vector<std::string> described;
    for (const auto& delivery : input.delivered()) {
        described.push_back(describe(delivery));
    }
    input.clearDelivered();
    return described;
}

// The whole core of the event path on a simulated input system, with a manual clock.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        // Sanitizers and a busy machine slow calls down; only a real stall may make the input let
        // go.
        input->setCallbackTimeout(std::chrono::seconds(10));
        engine->setOnPanicTriggered([this] { ++panics; });
    }
    // Stops the engine while all members are still alive. Its clock and its panic handler both use
    // this fixture.
    ~EngineFixture() override { engine->stop(); }

    // Each rule is enabled and gets its own random id, so several can go into one set.
    static MappingRule rule(InputTrigger trigger, MappingAction action,
                            bool passThroughOriginal = false) {
        return MappingRule{Uuid::random(),      "",    true, trigger, std::move(action),
                           passThroughOriginal, Date{}};
    }
    static MappingAction remapKey(uint16_t keyCode, ModifierMask modifiers = {}) {
        return {MappingAction::RemapKey{keyCode, modifiers}};
    }

    void setRules(const std::vector<MappingRule>& rules, bool isEngineEnabled = true) {
        // The new snapshot has to be in the box before the engine is told to sync, or the engine
        // would act on the old rules.
        box->write(RuleSnapshot::build(rules, isEngineEnabled).snapshot);
        engine->syncWithRules();
    }

    // Plays the user's input, one event after the other has been dealt with, as a person would,
    // and returns what reached the applications meanwhile.
    std::vector<std::string> play(const std::vector<PlatformEvent>& events) {
        for (const PlatformEvent& event : events) {
            input->inject(event);
            input->waitUntilIdle();
        }
        return delivered();
    }

    std::vector<std::string> delivered() { return takeDelivered(*input); }

    // Lets the main thread run what the engine and the relay handed to it.
    void settle() {
        // Each step can produce work for the next: input leads to log entries and actions, and
        // those hand results to the main queue. Draining it earlier could miss some of them.
        input->waitUntilIdle();
        engine->flushRemapLog();
        EXPECT_TRUE(executor->waitForRunningActions(std::chrono::seconds(10)));
        mainQueue->drain();
    }

    // Read by the engine's clock function, in seconds. It moves only when a test changes it.
    double now = 5000;
    int panics = 0;
    std::shared_ptr<SimulatedInputSystem> input = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<SimulatedPermissionProbe> permissions =
        std::make_shared<SimulatedPermissionProbe>(true, true);
    std::shared_ptr<DrainedMainQueue> mainQueue = std::make_shared<DrainedMainQueue>();
    std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>("test.engine", 2);
    std::shared_ptr<EventSynthesizer> synthesizer = std::make_shared<EventSynthesizer>(input, pool);
    std::shared_ptr<ActivityLogger> logger = std::make_shared<ActivityLogger>();
    std::shared_ptr<ActionExecutor> executor =
        std::make_shared<ActionExecutor>(logger, mainQueue, synthesizer, nullptr, pool);
    std::shared_ptr<RuleSnapshotBox> box = std::make_shared<RuleSnapshotBox>(RuleSnapshot::empty());
    // Members are initialised in the order of their declaration, and this one uses most of those
    // above. Moved further up, it would read pointers that do not exist yet.
    std::shared_ptr<EventTapEngine> engine = EventTapEngine::create(
        box, std::make_shared<LocalEngineReports>(executor, logger, mainQueue),
        {input, synthesizer, permissions, mainQueue, [this] { return now; }});
};

} // namespace brindlewave::testing
