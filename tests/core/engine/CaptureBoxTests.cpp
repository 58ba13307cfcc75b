/*
 * Exercises a holder for one capture handler that is called at most once. The tests install
 * handlers, complete with a Command chord, and compare the return values with what the handlers
 * saw. Everything runs on one thread, so each effect can be asserted right after the call that
 * caused it.
 */
#include "engine/CaptureBox.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

const InputTrigger commandK(TriggerInput::key(40), ModifierMask::command);

TEST(CaptureBox, DeliversAtMostOneTriggerPerCapture) {
    CaptureBox box;
    EXPECT_FALSE(box.complete(commandK));

    std::vector<InputTrigger> received;
    box.install([&](const InputTrigger& trigger) { received.push_back(trigger); });
    EXPECT_TRUE(box.isCapturing());
    EXPECT_TRUE(box.complete(commandK));
    EXPECT_FALSE(box.isCapturing());
    EXPECT_FALSE(box.complete(commandK));
    EXPECT_EQ(received, std::vector<InputTrigger>{commandK});
}

TEST(CaptureBox, ALaterHandlerReplacesAnEarlierOneUncalled) {
    CaptureBox box;
    int first = 0;
    int second = 0;
    box.install([&](const InputTrigger&) { ++first; });
    box.install([&](const InputTrigger&) { ++second; });
    box.complete(commandK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // A cleared handler is dropped uncalled, so the second clear has nothing left to remove and
    // reports false.
    box.install([&](const InputTrigger&) { ++first; });
    EXPECT_TRUE(box.clear());
    EXPECT_FALSE(box.clear());
    EXPECT_FALSE(box.complete(commandK));
    EXPECT_EQ(first, 0);
}

TEST(CaptureBox, ACompletionClearsThePendingModifier) {
    CaptureBox box;
    box.install([](const InputTrigger&) {});
    box.notePendingStandaloneModifier(56);
    box.complete(commandK);
    EXPECT_EQ(box.takePendingStandaloneModifier(), std::nullopt);

    // Taking the pending key code also empties it, hence the nullopt on the second take.
    box.notePendingStandaloneModifier(60);
    EXPECT_EQ(box.takePendingStandaloneModifier(), 60);
    EXPECT_EQ(box.takePendingStandaloneModifier(), std::nullopt);
}

TEST(CaptureBox, TheHandlerMayStartTheNextCapture) {
    CaptureBox box;
    int calls = 0;
    box.install([&](const InputTrigger&) {
        ++calls;
        box.install([&](const InputTrigger&) { ++calls; }); // no lock is held here
    });
    // The first completion must not wipe out the handler installed during it, or the second would
    // find nobody and calls would stay at 1.
    box.complete(commandK);
    EXPECT_TRUE(box.isCapturing());
    box.complete(commandK);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace brindlewave
