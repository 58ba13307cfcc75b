// What comes out of the output device for input written into the physical devices, with the
// real engine deciding.
#include "VmEngine.h"

#include <set>
#include <thread>

namespace brindlewave::vm {
namespace {

enum class Device { keyboard, mouse };

struct Step {
    Device device;
    InputEvent event;
    // Written in one frame with the step before, as a keyboard reports keys it scanned together.
    bool inFrameBefore = false;
};

Step onKeyboard(uint16_t code, int32_t value) {
    return {Device::keyboard, {EV_KEY, code, value}};
}

// An output event other than a modifier key's, with the modifier keys down on the output device
// when it came: the backend may lift and restore modifiers around posted events as it likes.
struct Expected {
    InputEvent event;
    std::set<uint16_t> modifiersHeld = {};
};

struct RemapCase {
    const char* name;
    std::vector<MappingRule> rules;
    std::vector<Step> input;
    // Nothing but modifier keys may come in between or follow.
    std::vector<Expected> expected;
    bool grabsMouse = false;
};

bool isModifier(const InputEvent& event) {
    static const std::set<uint16_t> modifiers{KEY_LEFTCTRL,   KEY_RIGHTCTRL, KEY_LEFTSHIFT,
                                              KEY_RIGHTSHIFT, KEY_LEFTALT,   KEY_RIGHTALT,
                                              KEY_LEFTMETA,   KEY_RIGHTMETA};
    return event.type == EV_KEY && modifiers.contains(event.code);
}

std::string describe(const std::set<uint16_t>& modifiers) {
    std::string text = "{";
    for (const uint16_t code : modifiers) {
        text += " " + describe(InputEvent{EV_KEY, code, 1});
    }
    return text + " }";
}

// What else arrives, for failure messages.
std::string rest(EventReader& output) {
    std::string text;
    while (const std::optional<InputEvent> read = output.next(500ms)) {
        text += (text.empty() ? "; then " : ", ") + describe(*read);
    }
    return text;
}

::testing::AssertionResult expectOutput(EventReader& output,
                                        const std::vector<Expected>& expected) {
    std::set<uint16_t> held;
    auto follow = [&](const InputEvent& event) {
        if (event.value == 0) {
            held.erase(event.code);
        } else {
            held.insert(event.code);
        }
    };
    for (const Expected& next : expected) {
        std::optional<InputEvent> read;
        while ((read = output.next()) && isModifier(*read)) {
            follow(*read);
        }
        if (!read) {
            return ::testing::AssertionFailure()
                   << "expected " << describe(next.event) << ", got nothing";
        }
        if (*read != next.event || held != next.modifiersHeld) {
            return ::testing::AssertionFailure()
                   << "expected " << describe(next.event) << " with "
                   << describe(next.modifiersHeld) << ", got " << describe(*read) << " with "
                   << describe(held) << rest(output);
        }
    }
    while (const std::optional<InputEvent> read = output.next(300ms)) {
        if (!isModifier(*read)) {
            return ::testing::AssertionFailure()
                   << "unexpected " << describe(*read) << rest(output);
        }
        follow(*read);
    }
    if (!held.empty()) {
        return ::testing::AssertionFailure() << "left held: " << describe(held);
    }
    return ::testing::AssertionSuccess();
}

std::ostream& operator<<(std::ostream& stream, const RemapCase& testCase) {
    return stream << testCase.name;
}

MappingRule sideButtonToX() {
    return makeRule(InputTrigger(TriggerInput::mouseButton(3), {}),
                    {MappingAction::RemapKey{keys::x, {}}});
}

MappingRule commandScrollUpToC() {
    return makeRule(
        InputTrigger(TriggerInput::scrollWheel(ScrollDirection::up), ModifierMask::command),
        {MappingAction::RemapKey{keys::c, {}}});
}

std::vector<RemapCase> remapCases() {
    return {
        {"KeyRemap",
         {keyRemap(keys::a, keys::b)},
         {onKeyboard(KEY_A, 1), onKeyboard(KEY_A, 0)},
         {{{EV_KEY, KEY_B, 1}}, {{EV_KEY, KEY_B, 0}}}},
        {"UnmappedKeyPassesThrough",
         {keyRemap(keys::a, keys::b)},
         {onKeyboard(KEY_C, 1), onKeyboard(KEY_C, 0)},
         {{{EV_KEY, KEY_C, 1}}, {{EV_KEY, KEY_C, 0}}}},
        {"RemapWithAModifierHeld",
         {keyRemap(keys::j, keys::leftArrow, ModifierMask::control)},
         {onKeyboard(KEY_LEFTCTRL, 1), onKeyboard(KEY_J, 1), onKeyboard(KEY_J, 0),
          onKeyboard(KEY_LEFTCTRL, 0)},
         {{{EV_KEY, KEY_LEFT, 1}}, {{EV_KEY, KEY_LEFT, 0}}}},
        // The modifier passes and the key is remapped in one read: the posted key still finds
        // the modifier down on the output, and lifts it around itself.
        {"RemapInTheFrameOfItsModifier",
         {keyRemap(keys::j, keys::leftArrow, ModifierMask::control)},
         {onKeyboard(KEY_LEFTCTRL, 1),
          {Device::keyboard, {EV_KEY, KEY_J, 1}, true},
          onKeyboard(KEY_J, 0),
          onKeyboard(KEY_LEFTCTRL, 0)},
         {{{EV_KEY, KEY_LEFT, 1}}, {{EV_KEY, KEY_LEFT, 0}}}},
        {"ModifiersPassThroughWithUnmappedKeys",
         {keyRemap(keys::j, keys::leftArrow, ModifierMask::control)},
         {onKeyboard(KEY_LEFTSHIFT, 1), onKeyboard(KEY_J, 1), onKeyboard(KEY_J, 0),
          onKeyboard(KEY_LEFTSHIFT, 0)},
         {{{EV_KEY, KEY_J, 1}, {KEY_LEFTSHIFT}}, {{EV_KEY, KEY_J, 0}, {KEY_LEFTSHIFT}}}},
        {"DiscreteTriggerIsSwallowed",
         {makeRule(InputTrigger(TriggerInput::key(keys::f5), {}),
                   {MappingAction::RunShellCommand{"true"}})},
         {onKeyboard(KEY_F5, 1), onKeyboard(KEY_F5, 0)},
         {}},
        {"MouseButtonToKey",
         {sideButtonToX()},
         {{Device::mouse, {EV_KEY, BTN_SIDE, 1}}, {Device::mouse, {EV_KEY, BTN_SIDE, 0}}},
         {{{EV_KEY, KEY_X, 1}}, {{EV_KEY, KEY_X, 0}}},
         true},
        {"MouseMotionAndOtherButtonsPassThrough",
         {sideButtonToX()},
         {{Device::mouse, {EV_REL, REL_X, 5}},
          {Device::mouse, {EV_REL, REL_Y, -3}},
          {Device::mouse, {EV_KEY, BTN_LEFT, 1}},
          {Device::mouse, {EV_KEY, BTN_LEFT, 0}}},
         {{{EV_REL, REL_X, 5}},
          {{EV_REL, REL_Y, -3}},
          {{EV_KEY, BTN_LEFT, 1}},
          {{EV_KEY, BTN_LEFT, 0}}},
         true},
        {"WheelWithoutTheModifierPassesThrough",
         {commandScrollUpToC()},
         {{Device::mouse, {EV_REL, REL_WHEEL, 1}}},
         {{{EV_REL, REL_WHEEL_HI_RES, 120}}, {{EV_REL, REL_WHEEL, 1}}},
         true},
        {"WheelWithAModifierToKey",
         {commandScrollUpToC()},
         {onKeyboard(KEY_LEFTMETA, 1),
          {Device::mouse, {EV_REL, REL_WHEEL, 1}},
          onKeyboard(KEY_LEFTMETA, 0)},
         {{{EV_KEY, KEY_C, 1}}, {{EV_KEY, KEY_C, 0}}},
         true},
    };
}

class RemapTest : public VmEngineTest, public ::testing::WithParamInterface<RemapCase> {};

TEST_P(RemapTest, OutputMatches) {
    const RemapCase& testCase = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(testCase.rules, testCase.grabsMouse));

    std::optional<Device> previous;
    for (std::size_t i = 0; i < testCase.input.size(); ++i) {
        const Step& step = testCase.input[i];
        // The backend reads each device in turn: frames written to two devices within
        // microseconds may be taken in either order, which no hand switching devices can do.
        if (previous && *previous != step.device) {
            std::this_thread::sleep_for(100ms);
        }
        previous = step.device;
        VirtualDevice& device = step.device == Device::keyboard ? keyboard : mouse;
        std::vector<InputEvent> frame{step.event};
        while (i + 1 < testCase.input.size() && testCase.input[i + 1].inFrameBefore) {
            frame.push_back(testCase.input[++i].event);
        }
        // Real mice send the high-resolution wheel with the classic one, in one frame.
        if (step.event.type == EV_REL && step.event.code == REL_WHEEL) {
            frame.insert(frame.begin(), {EV_REL, REL_WHEEL_HI_RES, step.event.value * 120});
        }
        device.frame(frame);
    }
    EXPECT_TRUE(expectOutput(*output, testCase.expected));
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
    // Grabbed devices: nothing reaches the system except through the output device.
    EXPECT_TRUE(keyboardDirect.expectNothingWithin(10ms));
    if (testCase.grabsMouse) {
        EXPECT_TRUE(mouseDirect.expectNothingWithin(10ms));
    }
}

INSTANTIATE_TEST_SUITE_P(Vm, RemapTest, ::testing::ValuesIn(remapCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VmEngineTest, ADiscreteTriggerRunsItsActionOnce) {
    ASSERT_NO_FATAL_FAILURE(start({makeRule(InputTrigger(TriggerInput::key(keys::f5), {}),
                                            {MappingAction::OpenURLOrFile{"example.org"}})}));
    keyboard.type(KEY_F5);
    EXPECT_TRUE(app->pumpUntil([&] { return !app->desktop().opened().empty(); }));
    app->pumpFor(200ms);
    EXPECT_EQ(app->desktop().opened().size(), 1u);
    EXPECT_TRUE(output->expectNothingWithin(100ms));
}

} // namespace
} // namespace brindlewave::vm
