/*
 * Plays events through the running engine and checks what reaches the applications, what is logged
 * and when the tap exists. Rules go in through the fixture, input is injected one event at a time,
 * and posted events come back marked "posted" beside the originals that passed. Log entries are
 * read only after settle, because they arrive later than the deliveries.
 */
#include "EngineTestSupport.h"

#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint16_t keyA = 0, keyB = 11, keyC = 8, keyK = 40, keyX = 7, escape = 53, f1 = 122;

class EventProcessingTest : public EngineFixture {};

TEST_F(EventProcessingTest, ARemappedKeyIsReplacedPressForPress) {
    setRules({rule(InputTrigger(TriggerInput::key(keyA), {}), remapKey(keyB))});

    EXPECT_THAT(play({keyDown(keyA)}), ElementsAre("down 11 posted"));
    EXPECT_THAT(play({keyDown(keyA, 0, true), keyDown(keyA, 0, true)}),
                ElementsAre("down 11 repeat posted", "down 11 repeat posted"));
    EXPECT_THAT(play({keyUp(keyA)}), ElementsAre("up 11 posted"));
    settle();
    ASSERT_EQ(logger->entries().size(), 1u); // once per press, never for repeats or releases
    EXPECT_EQ(logger->entries()[0].ruleName, "A → B");
    EXPECT_FALSE(logger->entries()[0].isError);
    EXPECT_EQ(play({keyUp(keyA)}), std::vector<std::string>{"up 0"}); // nothing in force any more
}

TEST_F(EventProcessingTest, PassThroughLetsTheOriginalThroughToo) {
    setRules({rule(InputTrigger(TriggerInput::key(keyA), {}), remapKey(keyB), true)});
    // The original arrives before its replacement, at the press and at the release.
    EXPECT_THAT(play({keyDown(keyA), keyUp(keyA)}),
                ElementsAre("down 0", "down 11 posted", "up 0", "up 11 posted"));
}

TEST_F(EventProcessingTest, TheReleaseFollowsThePressWhateverTheModifiersDid) {
    setRules({rule(InputTrigger(TriggerInput::key(keyA), ModifierMask::command), remapKey(f1))});
    // The repeat comes after Command is up, so it passes as a plain A, while key 122 stays down
    // until A is released.
    EXPECT_THAT(
        play({flagsChanged(55, commandFlag), keyDown(keyA, commandFlag), flagsChanged(55, 0),
              keyDown(keyA, 0, true), keyUp(keyA)}),
        ElementsAre("flags 55 ⌘", "down 122 posted", "flags 55", "down 0 repeat", "up 122 posted"));
}

TEST_F(EventProcessingTest, TargetsCarryTheirOwnModifiersNeverTheHeldOnes) {
    setRules({rule(InputTrigger(TriggerInput::key(keyA), ModifierMask::shift),
                   remapKey(keyC, ModifierMask::command))});
    // The held Shift does not leak into the output, and Command is attached to the posted events
    // without a flags event of its own.
    EXPECT_THAT(play({keyDown(keyA, shiftFlag | 0x10000), keyUp(keyA, shiftFlag)}),
                ElementsAre("down 8 ⌘ posted", "up 8 ⌘ posted"));
    // The entry names keys as Linux does, and keeps its rule to name them again in glyphs.
    settle();
    ASSERT_EQ(logger->entries().size(), 1u);
    EXPECT_EQ(logger->entries()[0].ruleName, "Shift+A → Super+C");
    logger->rebuildTexts(KeyNameStyle::symbols);
    EXPECT_EQ(logger->entries()[0].ruleName, "⇧A → ⌘C");
    EXPECT_EQ(logger->entries()[0].triggerDisplay, "⇧A");
    EXPECT_EQ(logger->entries()[0].actionSummary, "⌘C");
}

TEST_F(EventProcessingTest, ADiscreteActionFiresOncePerPress) {
    // This command really runs, on the task pool.
    setRules({rule(InputTrigger(TriggerInput::key(keyK), {}),
                   {MappingAction::RunShellCommand{"exit 0"}})});
    EXPECT_THAT(play({keyDown(keyK), keyDown(keyK, 0, true), keyUp(keyK)}),
                ElementsAre("up 40")); // the press and its repeat swallowed, the release passes
    // Waits for the command to finish, without which the exit code might not be in the log yet.
    settle();
    ASSERT_EQ(logger->entries().size(), 1u);
    EXPECT_EQ(logger->entries()[0].detailOutput, "Exit code 0");
}

TEST_F(EventProcessingTest, MouseButtonsRemapAtTheirLocation) {
    setRules({rule(InputTrigger(TriggerInput::mouseButton(3), {}),
                   {MappingAction::RemapMouseButton{1, ModifierMask::option}}),
              rule(InputTrigger(TriggerInput::mouseButton(4), {}),
                   remapKey(keyC, ModifierMask::command))});
    // Button 1 is the right button, so it is posted with the right button's event types, 3 for
    // down and 4 for up.
    EXPECT_THAT(play({mouse(EventType::otherMouseDown, 3), mouse(EventType::otherMouseUp, 3)}),
                ElementsAre("mouse3 1 ⌥ posted", "mouse4 1 ⌥ posted"));
    EXPECT_THAT(play({mouse(EventType::otherMouseDown, 4), mouse(EventType::otherMouseUp, 4)}),
                ElementsAre("down 8 ⌘ posted", "up 8 ⌘ posted"));
}

TEST_F(EventProcessingTest, StandaloneModifierRulesFireOnTheirOwnPressAndRelease) {
    setRules({rule(InputTrigger(TriggerInput::key(54), {}), remapKey(f1))});
    // Both flags events are swallowed, so applications see a normal key stroke and no change of
    // modifiers.
    EXPECT_THAT(play({flagsChanged(54, commandFlag), flagsChanged(54, 0)}),
                ElementsAre("down 122 posted", "up 122 posted"));
    // Another modifier held makes another trigger.
    EXPECT_THAT(play({flagsChanged(56, shiftFlag), flagsChanged(54, commandFlag | shiftFlag),
                      flagsChanged(54, shiftFlag), flagsChanged(56, 0)}),
                ElementsAre("flags 56 ⇧", "flags 54 ⇧⌘", "flags 54 ⇧", "flags 56"));
}

TEST_F(EventProcessingTest, ScrollTriggersFirePerNotchAndPaceSmoothScrolling) {
    setRules(
        {rule(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::up), {}), remapKey(keyX)),
         rule(InputTrigger(TriggerInput::scrollWheel(ScrollDirection::right), {}), remapKey(keyC),
              true)});
    EXPECT_THAT(play({scroll(1), scroll(3, -3)}),
                ElementsAre("down 7 posted", "up 7 posted", "down 7 posted", "up 7 posted"));
    // The clock has not moved between the two, so only the first fires. The notches just before do
    // not count towards the pacing.
    EXPECT_THAT(play({scroll(2, 0, true), scroll(2, 0, true)}),
                ElementsAre("down 7 posted", "up 7 posted"));
    // More than the 0.2 s that must lie between two smooth scrolls in one direction.
    now += 0.25;
    EXPECT_THAT(play({scroll(2, 0, true)}), ElementsAre("down 7 posted", "up 7 posted"));
    EXPECT_THAT(play({scroll(1, -2)}), ElementsAre("scroll 1", "down 8 posted", "up 8 posted"));
    // A scroll without direction, and one in a direction that has no rule, both pass.
    EXPECT_THAT(play({scroll(0, 0), scroll(-1)}), ElementsAre("scroll 0", "scroll -1"));
    settle();
    // Two notches up, two smooth scrolls that fired and one scroll right. The smooth scroll held
    // back leaves no entry.
    EXPECT_EQ(logger->entries().size(), 5u);
}

TEST_F(EventProcessingTest, OurOwnEventsPassUntouched) {
    setRules({rule(InputTrigger(TriggerInput::key(keyA), {}), remapKey(keyB))});
    PlatformEvent marked = keyDown(keyA);
    marked.setField(EventField::eventSourceUserData, EventSynthesizer::synthesizedEventTag);
    // Without the tag this press would come out as "down 11 posted".
    EXPECT_THAT(play({marked}), ElementsAre("down 0"));
}

TEST_F(EventProcessingTest, NothingFiresWithTheSwitchOffOrWithoutARule) {
    setRules({rule(InputTrigger(TriggerInput::key(54), {}), remapKey(keyB)),
              rule(InputTrigger(TriggerInput::mouseButton(4), {}), remapKey(keyB))},
             false);
    // With the switch off and no capture there is nothing to tap for, so input does not go through
    // the engine at all.
    EXPECT_FALSE(engine->hasTap());
    engine->startCapturingInput([](const InputTrigger&) {});
    mainQueue->drain(); // a capture runs the tap although the switch is off
    ASSERT_TRUE(engine->hasTap());
    // Chosen so that the capture stays open: a modifier's press is only noted, and a button's
    // release is not taken. Both also belong to rules, which must rest while the switch is off.
    EXPECT_THAT(play({flagsChanged(54, commandFlag), mouse(EventType::otherMouseUp, 4)}),
                ElementsAre("flags 54 ⌘", "mouse26 4"));
    engine->cancelCapturingInput();
    mainQueue->drain();
    EXPECT_FALSE(engine->hasTap());

    setRules({rule(InputTrigger(TriggerInput::key(keyA), {}), remapKey(keyB))});
    // Key 11 is only a target here, and A with Shift is a different trigger from A alone.
    EXPECT_THAT(play({keyDown(keyB), keyDown(keyA, shiftFlag)}),
                ElementsAre("down 11", "down 0 ⇧"));
}

TEST_F(EventProcessingTest, TheEmergencyShortcutStopsEverythingAndNoRuleCanTakeIt) {
    const uint64_t panicFlags = controlFlag | optionFlag | commandFlag;
    setRules({rule(InputTrigger(TriggerInput::key(escape), ModifierMask(11)), remapKey(keyB)),
              rule(InputTrigger(TriggerInput::key(keyA), {}), remapKey(keyC))});
    // The press leaves a remap in force that the emergency stop has to end.
    play({keyDown(keyA)}); // C held

    // Escape itself is swallowed. The only delivery is the release of the held C, without which
    // applications would see that key stuck down after the engine has gone.
    EXPECT_THAT(play({keyDown(escape, panicFlags | shiftFlag)}), ElementsAre("up 8 posted"));
    EXPECT_EQ(panics, 1);
    EXPECT_FALSE(engine->hasTap());
    EXPECT_FALSE(input->isRunning());
    EXPECT_THAT(play({keyDown(keyA)}), ElementsAre("down 0")); // the tap is gone

    // The rules in the box are still enabled, so a sync is enough to start the engine again after
    // a panic.
    engine->syncWithRules();
    bool captured = false;
    engine->startCapturingInput([&](const InputTrigger&) { captured = true; });
    mainQueue->drain();
    // Nothing is held this time, so no release is posted, and the shortcut itself reaches neither
    // the applications nor the capture.
    EXPECT_THAT(play({keyDown(escape, panicFlags)}), IsEmpty());
    EXPECT_FALSE(captured);
    EXPECT_EQ(panics, 2);
}

TEST_F(EventProcessingTest, ScrollDirectionsFromTheDeltas) {
    const struct {
        int64_t vertical, horizontal;
        std::optional<ScrollDirection> direction;
    } cases[] = {
        {0, 0, std::nullopt},           {3, -3, ScrollDirection::up},
        {-1, 0, ScrollDirection::down}, {1, -2, ScrollDirection::right},
        {0, 5, ScrollDirection::left},
    };
    // No rules or tap are involved, since the direction is worked out from the event alone. Two
    // zero deltas give no direction, which is why such scrolls match no trigger.
    for (const auto& c : cases) {
        EXPECT_EQ(EventTapEngine::scrollDirection(scroll(c.vertical, c.horizontal)), c.direction)
            << c.vertical << ", " << c.horizontal;
    }
}

} // namespace
} // namespace brindlewave
