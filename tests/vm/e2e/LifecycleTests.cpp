// The engine's life on real devices: the emergency stop, a key held at start, devices that come
// and go.
#include "VmEngine.h"

#include <algorithm>

namespace brindlewave::vm {
namespace {

TEST_F(VmEngineTest, TheEmergencyChordStopsEverythingAndLetsInputFlow) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    for (const uint16_t modifier : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTMETA}) {
        keyboard.press(modifier);
    }
    keyboard.press(KEY_ESC);

    EXPECT_TRUE(app->pumpUntil([&] { return app->environment().panicAlertTriggered(); }));
    EXPECT_TRUE(app->pumpUntil([&] { return !app->engine().hasTap(); }));
    EXPECT_FALSE(app->environment().ruleStore().isEngineEnabled());
    const auto& entries = app->environment().activityLogger().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ruleName, AppEnvironment::panicRuleName);

    output->drain();
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_ESC));
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});

    // Ungrabbed: the keys go to the system as they are, the remap no longer applies.
    for (const uint16_t key : {KEY_ESC, KEY_LEFTMETA, KEY_LEFTALT, KEY_LEFTCTRL}) {
        keyboard.release(key);
    }
    keyboard.type(KEY_A);
    EXPECT_TRUE(keyboardDirect.expectSequence({{EV_KEY, KEY_ESC, 0},
                                               {EV_KEY, KEY_LEFTMETA, 0},
                                               {EV_KEY, KEY_LEFTALT, 0},
                                               {EV_KEY, KEY_LEFTCTRL, 0},
                                               {EV_KEY, KEY_A, 1},
                                               {EV_KEY, KEY_A, 0}}));
    EXPECT_TRUE(output->expectNothingWithin(200ms));
    EXPECT_TRUE(canGrab(keyboard.node()));
}

TEST_F(VmEngineTest, AKeyHeldAtStartDelaysTheGrabUntilItIsReleased) {
    keyboard.press(KEY_D);
    ASSERT_TRUE(keyboardDirect.expectNext(EV_KEY, KEY_D, 1));

    app = std::make_unique<Application>(folder.path());
    output.emplace(openOutput(app->output()));
    ASSERT_TRUE(app->addRules({keyRemap(keys::a, keys::b)}));

    // Still held: other keys of the device reach the system directly, and nothing of the device
    // comes out of the output device.
    app->pumpFor(300ms);
    keyboard.type(KEY_C);
    EXPECT_TRUE(keyboardDirect.expectSequence({{EV_KEY, KEY_C, 1}, {EV_KEY, KEY_C, 0}}));
    EXPECT_TRUE(output->expectNothingWithin(200ms));

    keyboard.release(KEY_D);
    EXPECT_TRUE(keyboardDirect.expectNext(EV_KEY, KEY_D, 0));
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));

    keyboard.type(KEY_A);
    EXPECT_TRUE(output->expectSequence({{EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}}));
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_D));
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_C));
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
}

TEST_F(VmEngineTest, KeyboardsPluggedInAndRemovedWhileRunning) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));

    std::optional<VirtualDevice> second(VirtualDevice::keyboard("VM test second keyboard"));
    EventReader secondDirect(second->node());
    ASSERT_TRUE(waitUntilGrabbed(*second, secondDirect, *output, keyboardProbe));
    second->type(KEY_A);
    EXPECT_TRUE(output->expectSequence({{EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}}));

    // Unplugged in the middle of a remap: the target is not left held.
    second->press(KEY_A);
    EXPECT_TRUE(output->expectNext(EV_KEY, KEY_B, 1));
    second.reset();
    app->pumpFor(300ms);
    EXPECT_TRUE(app->engine().isTapActive());
    EXPECT_EQ(app->engine().lastStatusMessage(), "Active");
    EXPECT_TRUE(app->environment().ruleStore().isEngineEnabled());

    keyboard.type(KEY_A);
    EXPECT_TRUE(
        output->expectSequence({{EV_KEY, KEY_B, 0}, {EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}}, 1s));
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
}

} // namespace
} // namespace brindlewave::vm
