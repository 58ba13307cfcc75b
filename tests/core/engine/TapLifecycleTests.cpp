/*
 * Drives an engine over a simulated input system and checks when it hooks input, what status it
 * reports and what it releases when it lets go. A synchronisation derives an event mask from the
 * rules, bit n standing for event type n, and then installs, keeps, replaces or drops the tap.
 * Events played through the tap are read back as text, with "posted" marking those the engine made
 * itself. Starting, completing or cancelling a capture changes the mask on a later main-queue
 * turn, so the queue is drained before the mask is looked at.
 */
#include "EngineTestSupport.h"

#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TapLifecycleTest : public EngineFixture {
protected:
    // The first value says that the engine is in the state it should be in, not that input is
    // hooked: Standby counts as active although hasTap() is false there.
    void expectStatus(bool active, const std::string& message) {
        EXPECT_EQ(engine->isTapActive(), active);
        EXPECT_EQ(engine->lastStatusMessage(), message);
    }
    std::vector<MappingRule> keyRule() {
        return {rule(InputTrigger(TriggerInput::key(0), {}), remapKey(11))};
    }
};

TEST_F(TapLifecycleTest, StatusFollowsTheSwitchTheRulesAndThePermission) {
    expectStatus(false, "Idle");

    EXPECT_TRUE(engine->syncWithRules()); // switch off, no rules
    expectStatus(true, "Paused — zero input overhead");
    setRules({}, true);
    expectStatus(true, "Standby — enable a shortcut to activate");
    EXPECT_FALSE(engine->hasTap());

    setRules(keyRule());
    expectStatus(true, "Active");
    // Bits 10, 11 and 12: key down, key up and modifier changes.
    EXPECT_EQ(input->eventMask(), 0x1C00u);

    permissions->setAccessibilityTrusted(false);
    EXPECT_FALSE(engine->syncWithRules());
    expectStatus(false, "Waiting for input access");
    EXPECT_FALSE(input->isRunning());
}

TEST_F(TapLifecycleTest, AnUnchangedStatusAnnouncesNothing) {
    setRules(keyRule());
    int announcements = 0;
    auto subscription = engine->objectWillChange().subscribe([&] { ++announcements; });
    engine->syncWithRules();
    EXPECT_EQ(announcements, 0);
}

TEST_F(TapLifecycleTest, InputThatCannotBeTakenIsReportedAndTriedAgainOnTheNextSync) {
    input->setRefusesStart(true);
    // Written to the box directly, because setRules would synchronise as well and the result of
    // the refused start could not be checked here.
    box->write(RuleSnapshot::build(keyRule(), true).snapshot);
    EXPECT_FALSE(engine->syncWithRules());
    expectStatus(false, "Waiting for input access");
    EXPECT_FALSE(engine->hasTap());

    input->setRefusesStart(false);
    EXPECT_TRUE(engine->syncWithRules());
    expectStatus(true, "Active");
    EXPECT_EQ(engine->currentMask(), 0x1C00u);
}

TEST_F(TapLifecycleTest, AMaskChangeReplacesTheTapAndReleasesHeldTargets) {
    setRules(keyRule());
    EXPECT_THAT(play({keyDown(0)}), ElementsAre("down 11 posted")); // B held

    engine->syncWithRules(); // same mask: the run goes on and B stays held
    EXPECT_THAT(delivered(), IsEmpty());

    auto rules = keyRule();
    rules.push_back(
        rule(InputTrigger(TriggerInput::mouseButton(0), ModifierMask::command), remapKey(8)));
    setRules(rules);
    EXPECT_THAT(delivered(), ElementsAre("up 11 posted"));
    // The new rule adds bits 1 and 2, left button down and up, to 0x1C00. A changed mask means a
    // new tap, so the up for key 11 has to be posted at the change: the later release of A no
    // longer brings it.
    EXPECT_EQ(input->eventMask(), 0x1C06u);
    EXPECT_THAT(play({keyUp(0)}), ElementsAre("up 0")); // its remap already ended
}

TEST_F(TapLifecycleTest, StopReleasesHeldTargetsOnce) {
    setRules({rule(InputTrigger(TriggerInput::key(0), {}), remapKey(8, ModifierMask::command)),
              rule(InputTrigger(TriggerInput::mouseButton(3), {}),
                   {MappingAction::RemapMouseButton{4, {}}})});
    input->setPointerLocation({300, 400});
    play({keyDown(0), mouse(EventType::otherMouseDown, 3)});

    engine->stop();
    auto released = delivered();
    // The order in which held targets are released is left open, so the list is sorted before it
    // is compared. Each release carries its target's own modifiers.
    std::sort(released.begin(), released.end());
    EXPECT_THAT(released, ElementsAre("mouse26 4 posted", "up 8 ⌘ posted"));
    engine->stop();
    EXPECT_THAT(delivered(), IsEmpty());
    EXPECT_FALSE(engine->hasTap());
}

TEST_F(TapLifecycleTest, TimeoutsRecoverOnceInThreeSeconds) {
    setRules(keyRule());
    input->timeOut();
    input->waitUntilIdle();
    EXPECT_TRUE(engine->hasTap());
    EXPECT_THAT(play({keyDown(0), keyUp(0)}), ElementsAre("down 11 posted", "up 11 posted"));

    now += 4; // beyond three seconds: recovers again
    input->timeOut();
    input->waitUntilIdle();
    EXPECT_THAT(play({keyDown(0)}), ElementsAre("down 11 posted"));
    EXPECT_EQ(panics, 0);

    // The three seconds count from the latest recovery, not the first. The timeouts fall at 0, 4
    // and 5 seconds: the second comes 4 after the first and recovers, the third only 1 after the
    // second, so the engine gives up.
    now += 1; // within three seconds: gives up, releasing what it held
    input->timeOut();
    input->waitUntilIdle();
    EXPECT_EQ(panics, 1);
    EXPECT_FALSE(engine->hasTap());
    EXPECT_THAT(delivered(), ElementsAre("up 11 posted"));
}

TEST_F(TapLifecycleTest, CapturesCompleteOnceAndGiveBackTheRulesMask) {
    setRules(keyRule());
    std::vector<InputTrigger> captured;
    engine->startCapturingInput([&](const InputTrigger& trigger) { captured.push_back(trigger); });
    mainQueue->drain();
    // The capture adds bits 3, 4, 22, 25 and 26 to the rules' 0x1C00: right button, scroll wheel
    // and other buttons. The left button's bits 1 and 2 are not among them.
    EXPECT_EQ(input->eventMask(), 0x6401C18u);

    // Command passes, K completes with Command and is swallowed, K's release is processed.
    EXPECT_THAT(play({flagsChanged(55, commandFlag), keyDown(40, commandFlag), keyUp(40),
                      flagsChanged(55, 0)}),
                ElementsAre("flags 55 ⌘", "up 40", "flags 55"));
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], InputTrigger::stored(TriggerInput::key(40), ModifierMask::command));
    mainQueue->drain();
    EXPECT_EQ(input->eventMask(), 0x1C00u);
}

TEST_F(TapLifecycleTest, WhatACaptureTakes) {
    // A capture's own mask leaves out the left button, so this rule is what brings left clicks to
    // the engine. Without it the Control-left-click case would have nothing to take.
    setRules({rule(InputTrigger(TriggerInput::mouseButton(0), ModifierMask::option), remapKey(1))});
    // An event missing from passed was swallowed by the capture, and an empty trigger means that
    // the capture is still open. A lone modifier completes on its release, because until then
    // another key may follow and turn it into that key's modifier.
    const struct {
        const char* what;
        std::vector<PlatformEvent> events;
        std::vector<std::string> passed;
        std::optional<InputTrigger> trigger;
    } cases[] = {
        {"right Shift alone",
         {flagsChanged(60, shiftFlag), flagsChanged(60, 0)},
         {"flags 60 ⇧"},
         InputTrigger::stored(TriggerInput::key(60), {})},
        {"Shift held while A",
         {flagsChanged(56, shiftFlag), keyDown(0, shiftFlag), keyUp(0, shiftFlag),
          flagsChanged(56, 0)},
         {"flags 56 ⇧", "up 0 ⇧", "flags 56"}, // the capture is over once A completed it
         InputTrigger::stored(TriggerInput::key(0), ModifierMask::shift)},
        {"scroll down with Shift",
         {scroll(-2, 0, false, shiftFlag)},
         {},
         InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::down),
                              ModifierMask::shift)},
        {"plain left click",
         {mouse(EventType::leftMouseDown), mouse(EventType::leftMouseUp)},
         {"mouse1 0", "mouse2 0"},
         std::nullopt},
        {"Control-left-click",
         {mouse(EventType::leftMouseDown, 0, controlFlag)},
         {},
         InputTrigger::stored(TriggerInput::mouseButton(0), ModifierMask::control)},
        {"a repeat", {keyDown(0, 0, true)}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<InputTrigger> captured;
        engine->startCapturingInput([&](const InputTrigger& trigger) { captured = trigger; });
        mainQueue->drain();
        EXPECT_EQ(play(c.events), c.passed);
        EXPECT_EQ(captured, c.trigger);
        // Ends the captures that a case left open, the plain left click and the repeat, so that
        // they do not take the next case's events.
        engine->cancelCapturingInput();
        mainQueue->drain();
    }
}

TEST_F(TapLifecycleTest, OnlyTheLastCaptureIsCalledAndCancellingCallsNone) {
    setRules({}, true);
    int first = 0, second = 0;
    engine->startCapturingInput([&](const InputTrigger&) { ++first; });
    engine->startCapturingInput([&](const InputTrigger&) { ++second; });
    mainQueue->drain();
    EXPECT_TRUE(engine->hasTap());
    play({keyDown(1)});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    mainQueue->drain();
    EXPECT_FALSE(engine->hasTap()); // back to standby

    engine->startCapturingInput([&](const InputTrigger&) { ++first; });
    mainQueue->drain();
    engine->cancelCapturingInput();
    // The one item is the synchronisation that takes the tap down again, since no rule needs it.
    EXPECT_EQ(mainQueue->drain(), 1u);
    play({keyDown(1)});
    EXPECT_EQ(first, 0);
    engine->cancelCapturingInput(); // nothing in progress: no synchronisation
    EXPECT_EQ(mainQueue->drain(), 0u);
}

} // namespace
} // namespace brindlewave
