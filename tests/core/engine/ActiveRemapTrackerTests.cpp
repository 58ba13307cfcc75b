/*
 * Feeds the tracker chosen key codes, flags and clock readings and checks what it decides: whether
 * a modifier went down or up, whether a scroll may fire, whether to recover from a timeout, and
 * which remap was recorded for an input. The fixture's clock returns `now`, so a test moves time
 * by changing that field instead of sleeping. Recorded remaps and pressed modifiers go with
 * clearAll(), while the timeout history outlives it.
 */
#include "engine/ActiveRemapTracker.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

constexpr uint64_t shiftFlag = 0x20000;

class ActiveRemapTrackerTest : public ::testing::Test {
protected:
    // In seconds. Declared before the tracker, so it already has its value if the clock is read
    // during construction.
    double now = 1000;
    ActiveRemapTracker tracker{[this] { return now; }};
};

TEST_F(ActiveRemapTrackerTest, ModifierPressesAndReleasesFollowTheKeysNotTheFlags) {
    EXPECT_TRUE(tracker.updateModifierPressState(56, shiftFlag));  // left Shift down
    EXPECT_TRUE(tracker.updateModifierPressState(60, shiftFlag));  // right Shift down
    // The other Shift keeps the flag set, so the flag alone would look like a press. The
    // remembered press of key 56 makes this a release.
    EXPECT_FALSE(tracker.updateModifierPressState(56, shiftFlag)); // left up, right still held
    EXPECT_FALSE(tracker.updateModifierPressState(60, 0));         // right up

    EXPECT_TRUE(tracker.updateModifierPressState(57, 0x10000)); // Caps Lock
    EXPECT_FALSE(tracker.updateModifierPressState(57, 0x10000));

    EXPECT_FALSE(tracker.updateModifierPressState(53, shiftFlag)); // not a modifier key
    EXPECT_FALSE(tracker.updateModifierPressState(63, 0));         // Fn without its flag
}

TEST_F(ActiveRemapTrackerTest, ContinuousScrollingIsPacedPerDirection) {
    now = 0;
    EXPECT_TRUE(tracker.shouldFireScroll(ScrollDirection::up, true));
    now = 0.05;
    // The firing of the other direction 0.05 s earlier does not hold this one back.
    EXPECT_TRUE(tracker.shouldFireScroll(ScrollDirection::down, true));
    now = 0.1;
    EXPECT_FALSE(tracker.shouldFireScroll(ScrollDirection::up, true));
    now = 0.2;
    EXPECT_TRUE(tracker.shouldFireScroll(ScrollDirection::up, true)); // 0.2 s after the firing
    // Discrete notches always fire and do not move the pacing.
    EXPECT_TRUE(tracker.shouldFireScroll(ScrollDirection::up, false));
    now = 0.25;
    // Only 0.05 s after the continuous firing at 0.2, less than the 0.1 s refused above.
    EXPECT_FALSE(tracker.shouldFireScroll(ScrollDirection::up, true));
}

TEST_F(ActiveRemapTrackerTest, RecoversOnlyFromTheFirstTimeoutInThreeSeconds) {
    EXPECT_TRUE(tracker.shouldRecoverFromTimeout()); // t = 0
    now += 10;
    EXPECT_TRUE(tracker.shouldRecoverFromTimeout()); // t = 10
    now += 2;
    EXPECT_FALSE(tracker.shouldRecoverFromTimeout()); // t = 12
    now += 2.5;
    // Refused timeouts enter the history too: the last one granted, at 10, is already 4.5 s old.
    EXPECT_FALSE(tracker.shouldRecoverFromTimeout()); // t = 14.5: the one at 12 is recent
    now += 3;
    EXPECT_FALSE(tracker.shouldRecoverFromTimeout()); // t = 17.5: 14.5 is exactly 3 s old
    now += 3.5;
    // t = 21: the previous timeout, at 17.5, is 3.5 s old and no longer blocks.
    EXPECT_TRUE(tracker.shouldRecoverFromTimeout());
}

TEST_F(ActiveRemapTrackerTest, RemapsAreTakenByTheirBareInputAndClearedTogether) {
    const ActiveRemapTracker::ActiveRemap toC{MappingAction::RemapKey{8, ModifierMask::command},
                                              false};
    const ActiveRemapTracker::ActiveRemap toRight{MappingAction::RemapMouseButton{1, {}}, true};
    tracker.record(TriggerInput::key(0), toC);
    tracker.record(TriggerInput::mouseButton(3), toRight);
    tracker.updateModifierPressState(55, 0x100000);

    // Button 3 is recorded, key 3 is not: the kind of input is part of the match.
    EXPECT_EQ(tracker.take(TriggerInput::key(3)), std::nullopt);
    EXPECT_EQ(tracker.take(TriggerInput::key(0)), toC);
    EXPECT_EQ(tracker.take(TriggerInput::key(0)), std::nullopt);

    tracker.record(TriggerInput::key(0), toC);
    // Called only to put a recent timeout into the history for the last check.
    tracker.shouldRecoverFromTimeout();
    const auto cleared = tracker.clearAll();
    // Key 0, recorded again, and button 3, never taken.
    EXPECT_EQ(cleared.size(), 2u);
    EXPECT_TRUE(tracker.clearAll().empty());
    EXPECT_TRUE(tracker.updateModifierPressState(55, 0x100000)); // the pressed set was reset too
    EXPECT_FALSE(tracker.shouldRecoverFromTimeout());            // the history survives
}

TEST_F(ActiveRemapTrackerTest, APressReplacesTheEntryOfItsInputAndTheTableStaysBounded) {
    const ActiveRemapTracker::ActiveRemap first{MappingAction::RemapKey{1, {}}, false};
    const ActiveRemapTracker::ActiveRemap second{MappingAction::RemapKey{2, {}}, false};
    tracker.record(TriggerInput::key(0), first);
    tracker.record(TriggerInput::key(0), second);
    EXPECT_EQ(tracker.take(TriggerInput::key(0)), second);

    // Distinct inputs, none taken, so replacing entries cannot keep the count down; only the
    // table's own bound can.
    for (int i = 0; i < 100; ++i) {
        tracker.record(TriggerInput::mouseButton(i), first);
    }
    EXPECT_EQ(tracker.clearAll().size(), ActiveRemapTracker::capacity);
}

} // namespace
} // namespace brindlewave
