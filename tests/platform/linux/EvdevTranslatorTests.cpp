/*
 * Feeds recorded event streams to the translator and compares the sink's lines with tables of
 * expected text. One parameterised test serves the keyboard, mouse and media tables; the separate
 * tests below it look at state that the lines do not show, such as wheel remainders, or that is
 * set from outside, such as Caps Lock. The translator keeps modifiers and Caps Lock between
 * frames, and the wheel state keeps partial notches, so the order of frames matters within a test.
 */
#include "EvdevStreams.h"
#include "linux/EvdevTranslator.h"
#include "model/KeyCodeCatalog.h"

#include <gtest/gtest.h>

namespace brindlewave {
namespace {

using namespace evdevstreams;

// The name becomes part of the test's name, so it may hold letters, digits and underscores and
// must differ from the others in its table. The expected lines stand in the order of the sink
// calls.
struct StreamCase {
    const char* name;
    Stream stream;
    std::vector<std::string> expected;
};

// googletest finds this overload through the argument's namespace and prints the name; without it
// a failing case would be shown as raw bytes.
void PrintTo(const StreamCase& streamCase, std::ostream* os) {
    *os << streamCase.name;
}

class TranslatedStream : public testing::TestWithParam<StreamCase> {};

TEST_P(TranslatedStream, GivesTheRecordedEventsAndRawSpans) {
    // New for each case, so no held modifier or wheel remainder leaks from one case into the next.
    EvdevTranslator translator;
    EvdevWheelState wheel;
    const RecordingSink sink = translate(translator, wheel, GetParam().stream);
    // Compares the whole list, so a missing, extra or reordered call fails, and that includes
    // events that are merely passed on.
    EXPECT_EQ(sink.lines, GetParam().expected);
}

// A modifier gives flagsChanged with the flags as they are after it: the press of KEY_LEFTSHIFT
// already has shift, its release has none. Other keys give keyDown or keyUp with the flags held at
// that moment. Value 2 on KEY_J is a keyDown with repeat=1, while on KEY_LEFTCTRL it passes
// untranslated. Each translated line comes from exactly one raw event, and scan codes, LED and
// time stamp events pass in their place between them, so the order of the frame is kept.
const StreamCase keyboardCases[] = {
    {"TypingWithShift",
     keyboardTypingWithShift(),
     {
         "pass MSC_SCAN 458977",
         "flagsChanged key=56 flags=shift <- KEY_LEFTSHIFT 1",
         "pass MSC_SCAN 458756",
         "keyDown key=0 repeat=0 flags=shift <- KEY_A 1",
         "pass MSC_SCAN 458756",
         "keyUp key=0 repeat=0 flags=shift <- KEY_A 0",
         "pass MSC_SCAN 458977",
         "flagsChanged key=56 flags=none <- KEY_LEFTSHIFT 0",
         "pass MSC_SCAN 458757",
         "keyDown key=11 repeat=0 flags=none <- KEY_B 1",
         "pass MSC_SCAN 458757",
         "keyUp key=11 repeat=0 flags=none <- KEY_B 0",
     }},
    {"BothShiftsThenOneReleased",
     keyboardBothShifts(),
     {
         "flagsChanged key=56 flags=shift <- KEY_LEFTSHIFT 1",
         "flagsChanged key=60 flags=shift <- KEY_RIGHTSHIFT 1",
         "flagsChanged key=56 flags=shift <- KEY_LEFTSHIFT 0",
         "keyDown key=8 repeat=0 flags=shift <- KEY_C 1",
         "keyUp key=8 repeat=0 flags=shift <- KEY_C 0",
         "flagsChanged key=60 flags=none <- KEY_RIGHTSHIFT 0",
         "keyDown key=8 repeat=0 flags=none <- KEY_C 1",
         "keyUp key=8 repeat=0 flags=none <- KEY_C 0",
     }},
    {"CapsLockTogglesOnPress",
     keyboardCapsLock(),
     {
         "pass MSC_SCAN 458809",
         "flagsChanged key=57 flags=caps <- KEY_CAPSLOCK 1",
         "pass MSC_SCAN 458809",
         "flagsChanged key=57 flags=caps <- KEY_CAPSLOCK 0",
         "keyDown key=0 repeat=0 flags=caps <- KEY_A 1",
         "keyUp key=0 repeat=0 flags=caps <- KEY_A 0",
         "pass MSC_SCAN 458809",
         "flagsChanged key=57 flags=none <- KEY_CAPSLOCK 1",
         "pass MSC_SCAN 458809",
         "flagsChanged key=57 flags=none <- KEY_CAPSLOCK 0",
         "keyDown key=0 repeat=0 flags=none <- KEY_A 1",
         "keyUp key=0 repeat=0 flags=none <- KEY_A 0",
     }},
    {"AutorepeatOfKeysButNotOfModifiers",
     keyboardAutorepeat(),
     {
         "flagsChanged key=59 flags=control <- KEY_LEFTCTRL 1",
         "pass KEY_LEFTCTRL 2",
         "keyDown key=38 repeat=0 flags=control <- KEY_J 1",
         "keyDown key=38 repeat=1 flags=control <- KEY_J 2",
         "keyDown key=38 repeat=1 flags=control <- KEY_J 2",
         "keyUp key=38 repeat=0 flags=control <- KEY_J 0",
         "flagsChanged key=59 flags=none <- KEY_LEFTCTRL 0",
     }},
    {"TwoKeysInOneFrame",
     keyboardBusyFrame(),
     {
         "pass MSC_SCAN 458781",
         "keyDown key=6 repeat=0 flags=none <- KEY_Z 1",
         "pass MSC_SCAN 458779",
         "keyDown key=7 repeat=0 flags=none <- KEY_X 1",
         "pass LED_NUML 1",
         "keyUp key=6 repeat=0 flags=none <- KEY_Z 0",
         "keyUp key=7 repeat=0 flags=none <- KEY_X 0",
         "pass MSC_TIMESTAMP 1000",
     }},
};
// Gives names such as Keyboard/TranslatedStream.GivesTheRecordedEventsAndRawSpans/TypingWithShift,
// by which a filter can pick a single case.
INSTANTIATE_TEST_SUITE_P(Keyboard, TranslatedStream, testing::ValuesIn(keyboardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Untranslated neighbours pass as one span, like REL_X 5, REL_Y -3; a wheel event between them
// splits it. A frame's wheel events are gathered into one scroll, sent last, which is discrete
// once a notch is among them: 40 units with REL_WHEEL 1 give dy=1, not 41. Horizontal steps change
// sign, so REL_HWHEEL -2 gives dx=2. One scroll takes eight wheel events: the ninth passes, and dy
// is the sum of 1 to 8, 36. Button value 2 and key value 3 pass too.
const StreamCase mouseCases[] = {
    {"MotionPassesButtonsTranslate",
     mouseMotionAndButtons(),
     {
         "pass REL_X 5, REL_Y -3",
         "pass MSC_SCAN 589825",
         "leftMouseDown click=1 button=0 flags=none <- BTN_LEFT 1",
         "pass MSC_SCAN 589825",
         "leftMouseUp click=1 button=0 flags=none <- BTN_LEFT 0",
         "rightMouseDown click=1 button=1 flags=none <- BTN_RIGHT 1",
         "pass REL_X 1",
         "rightMouseUp click=1 button=1 flags=none <- BTN_RIGHT 0",
         "otherMouseDown click=1 button=2 flags=none <- BTN_MIDDLE 1",
         "otherMouseUp click=1 button=2 flags=none <- BTN_MIDDLE 0",
         "pass MSC_SCAN 589828",
         "otherMouseDown click=1 button=3 flags=none <- BTN_SIDE 1",
         "pass MSC_SCAN 589828",
         "otherMouseUp click=1 button=3 flags=none <- BTN_SIDE 0",
         "otherMouseDown click=1 button=4 flags=none <- BTN_EXTRA 1",
         "otherMouseUp click=1 button=4 flags=none <- BTN_EXTRA 0",
         "otherMouseDown click=1 button=7 flags=none <- BTN_TASK 1",
         "otherMouseUp click=1 button=7 flags=none <- BTN_TASK 0",
     }},
    {"HighResolutionWheel",
     mouseHighResWheel(),
     {
         // A whole notch: discrete, in notches.
         "scrollWheel dy=1 dx=0 continuous=0 flags=none <- REL_WHEEL 1, REL_WHEEL_HI_RES 120",
         // The frame's other events first, then its one scroll.
         "pass REL_X 2",
         "pass REL_Y 1",
         "scrollWheel dy=-1 dx=0 continuous=0 flags=none <- REL_WHEEL -1, REL_WHEEL_HI_RES -120",
         // Partial motion: continuous, in high-resolution units.
         "scrollWheel dy=40 dx=0 continuous=1 flags=none <- REL_WHEEL_HI_RES 40",
         "scrollWheel dy=40 dx=0 continuous=1 flags=none <- REL_WHEEL_HI_RES 40",
         "scrollWheel dy=1 dx=0 continuous=0 flags=none <- REL_WHEEL_HI_RES 40, REL_WHEEL 1",
         // The kernel counts right as positive, the platform left.
         "scrollWheel dy=0 dx=-1 continuous=0 flags=none <- REL_HWHEEL 1, REL_HWHEEL_HI_RES 120",
         "scrollWheel dy=0 dx=30 continuous=1 flags=none <- REL_HWHEEL_HI_RES -30",
         "scrollWheel dy=15 dx=-15 continuous=1 flags=none <- REL_WHEEL_HI_RES 15, "
         "REL_HWHEEL_HI_RES 15",
     }},
    {"LowResolutionWheel",
     mouseLowResWheel(),
     {
         "scrollWheel dy=-1 dx=0 continuous=0 flags=none <- REL_WHEEL -1",
         "scrollWheel dy=0 dx=2 continuous=0 flags=none <- REL_HWHEEL -2",
     }},
    {"KeyboardFlagsReachTheMouse",
     keyboardAndMouse(),
     {
         "flagsChanged key=56 flags=shift <- KEY_LEFTSHIFT 1",
         "leftMouseDown click=1 button=0 flags=shift <- BTN_LEFT 1",
         "leftMouseUp click=1 button=0 flags=shift <- BTN_LEFT 0",
         "scrollWheel dy=1 dx=0 continuous=0 flags=shift <- REL_WHEEL 1",
         "flagsChanged key=56 flags=none <- KEY_LEFTSHIFT 0",
     }},
    {"TouchAndGamepadCodesPass",
     frames({
         {key(BTN_TOUCH, 1), key(BTN_TOOL_FINGER, 1), ev(EV_ABS, ABS_X, 100)},
         {key(BTN_SOUTH, 1), key(BTN_LEFT, 1)},
         {key(BTN_LEFT, 2), key(KEY_A, 3)},
     }),
     {
         "pass BTN_TOUCH 1, BTN_TOOL_FINGER 1, ABS_X 100",
         "pass BTN_SOUTH 1",
         "leftMouseDown click=1 button=0 flags=none <- BTN_LEFT 1",
         "pass BTN_LEFT 2, KEY_A 3",
     }},
    {"MoreWheelEventsThanAFrameHolds",
     frames({{rel(REL_WHEEL_HI_RES, 1), rel(REL_WHEEL_HI_RES, 2), rel(REL_WHEEL_HI_RES, 3),
              rel(REL_WHEEL_HI_RES, 4), rel(REL_WHEEL_HI_RES, 5), rel(REL_WHEEL_HI_RES, 6),
              rel(REL_WHEEL_HI_RES, 7), rel(REL_WHEEL_HI_RES, 8), rel(REL_WHEEL_HI_RES, 9)}}),
     {
         "pass REL_WHEEL_HI_RES 9",
         "scrollWheel dy=36 dx=0 continuous=1 flags=none <- REL_WHEEL_HI_RES 1, "
         "REL_WHEEL_HI_RES 2, REL_WHEEL_HI_RES 3, REL_WHEEL_HI_RES 4, REL_WHEEL_HI_RES 5, "
         "REL_WHEEL_HI_RES 6, REL_WHEEL_HI_RES 7, REL_WHEEL_HI_RES 8",
     }},
};
INSTANTIATE_TEST_SUITE_P(Mouse, TranslatedStream, testing::ValuesIn(mouseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The volume and mute keys have catalog codes, 72 to 74. KEY_PLAYPAUSE is kernel key 164 and gets
// the reserved base of 1024 added, hence 1188; it is still translated like an ordinary key and not
// passed through.
const StreamCase mediaCases[] = {
    {"VolumeKeysAndAKeyOutsideTheCatalog",
     mediaKeyboard(),
     {
         "pass MSC_SCAN 786665",
         "keyDown key=72 repeat=0 flags=none <- KEY_VOLUMEUP 1",
         "pass MSC_SCAN 786665",
         "keyUp key=72 repeat=0 flags=none <- KEY_VOLUMEUP 0",
         "keyDown key=73 repeat=0 flags=none <- KEY_VOLUMEDOWN 1",
         "keyUp key=73 repeat=0 flags=none <- KEY_VOLUMEDOWN 0",
         "keyDown key=74 repeat=0 flags=none <- KEY_MUTE 1",
         "keyUp key=74 repeat=0 flags=none <- KEY_MUTE 0",
         "pass MSC_SCAN 786637",
         "keyDown key=1188 repeat=0 flags=none <- KEY_PLAYPAUSE 1",
         "pass MSC_SCAN 786637",
         "keyUp key=1188 repeat=0 flags=none <- KEY_PLAYPAUSE 0",
     }},
};
INSTANTIATE_TEST_SUITE_P(Media, TranslatedStream, testing::ValuesIn(mediaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EvdevTranslator, AKeyOutsideTheCatalogIsShownByItsReservedCode) {
    EvdevTranslator translator;
    EvdevWheelState wheel;
    const RecordingSink sink = translate(translator, wheel, frames({{key(KEY_PLAYPAUSE, 1)}}));
    // Ends the test when the count is wrong, as events[0] below would otherwise read past the end.
    ASSERT_EQ(sink.events.size(), 1u);
    const auto code = static_cast<uint16_t>(sink.events[0].field(EventField::keyboardEventKeycode));
    EXPECT_EQ(KeyCodeCatalog::displayNameForKeyCode(code), "Key #1188");
}

// The remainders outlast a frame, so each step starts from the one before: 40 + 40 = 80, then the
// notch sets vertical to 0 while horizontal goes on from -30 to -60. The 20 in the other direction
// then gives 20, not -40. Remainders keep the kernel's sign, whereas the dx of a scroll event is
// reversed.
TEST(EvdevTranslator, PartialWheelMotionGathersUntilANotch) {
    EvdevTranslator translator;
    EvdevWheelState wheel;
    struct Step {
        Stream frame;
        int32_t vertical;
        int32_t horizontal;
    };
    const Step steps[] = {
        {frames({{rel(REL_WHEEL_HI_RES, 40)}}), 40, 0},
        {frames({{rel(REL_WHEEL_HI_RES, 40), rel(REL_HWHEEL_HI_RES, -30)}}), 80, -30},
        // A notch on one axis ends that axis' count only.
        {frames({{rel(REL_WHEEL_HI_RES, 40), rel(REL_WHEEL, 1), rel(REL_HWHEEL_HI_RES, -30)}}), 0,
         -60},
        // Turning back starts afresh, as the kernel does.
        {frames({{rel(REL_HWHEEL_HI_RES, 20)}}), 0, 20},
        {frames({{rel(REL_WHEEL_HI_RES, -50)}}), -50, 20},
        {frames({{rel(REL_HWHEEL, 1)}}), -50, 0},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The returned sink is dropped, because this test is about the state left in wheel.
        translate(translator, wheel, steps[i].frame);
        EXPECT_EQ(wheel.verticalRemainder, steps[i].vertical);
        EXPECT_EQ(wheel.horizontalRemainder, steps[i].horizontal);
    }
}

// Caps Lock is a toggle that can be on before the first event arrives, so it is set from outside,
// while the other flags follow keys that are held. The test moves through one translator from
// start to end, and each block relies on the state the one before it left.
TEST(EvdevTranslator, CapsLockStartsFromTheLedAndSurvivesAModifierReset) {
    EvdevTranslator translator;
    EvdevWheelState wheel;
    translator.setCapsLock(true);
    RecordingSink sink = translate(
        translator, wheel, frames({{key(KEY_RIGHTALT, 1)}, {key(KEY_FN, 1)}, {key(KEY_Q, 1)}}));
    // The last line belongs to Q, the third frame. The flags stand in the order of the
    // describeFlags table, so caps comes before fn.
    EXPECT_EQ(sink.lines.back(), "keyDown key=12 repeat=0 flags=option+caps+fn <- KEY_Q 1");

    // Clears the Alt and Fn flags although the stream has not released those keys, and leaves Caps
    // Lock as it was.
    translator.releaseModifiers();
    EXPECT_EQ(translator.flags(), EventFlags::alphaShift);
    // The release of a key that was down before the reset changes nothing more.
    sink = translate(translator, wheel, frames({{key(KEY_RIGHTALT, 0)}, {key(KEY_CAPSLOCK, 1)}}));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "flagsChanged key=61 flags=caps <- KEY_RIGHTALT 0",
                              "flagsChanged key=57 flags=none <- KEY_CAPSLOCK 1",
                          }));

    // setCapsLock puts the state to the given value instead of toggling it, and it works even
    // though the stream has not released the Caps Lock key.
    translator.setCapsLock(true);
    EXPECT_EQ(translator.flags(), EventFlags::alphaShift);
    translator.setCapsLock(false);
    EXPECT_EQ(translator.flags(), 0u);
}

// Caps Lock is not in this table: its flag outlasts the release, so the expectation of no flags
// after the second event would not hold for it.
TEST(EvdevTranslator, EveryModifierKeySetsItsFlag) {
    const struct {
        uint16_t code;
        uint16_t keyCode;
        uint64_t flag;
    } modifiers[] = {
        {KEY_LEFTMETA, 55, EventFlags::command},  {KEY_RIGHTMETA, 54, EventFlags::command},
        {KEY_LEFTSHIFT, 56, EventFlags::shift},   {KEY_RIGHTSHIFT, 60, EventFlags::shift},
        {KEY_LEFTALT, 58, EventFlags::alternate}, {KEY_RIGHTALT, 61, EventFlags::alternate},
        {KEY_LEFTCTRL, 59, EventFlags::control},  {KEY_RIGHTCTRL, 62, EventFlags::control},
        {KEY_FN, 63, EventFlags::secondaryFn},
    };
    for (const auto& modifier : modifiers) {
        SCOPED_TRACE(modifier.keyCode);
        // New for each key, so the flags can be compared as a whole: the press must set this one
        // flag and no other, and the release must bring them back to 0.
        EvdevTranslator translator;
        EvdevWheelState wheel;
        const RecordingSink sink = translate(
            translator, wheel, frames({{key(modifier.code, 1)}, {key(modifier.code, 0)}}));
        ASSERT_EQ(sink.events.size(), 2u);
        // Press and release have the same type and key code; what tells them apart is the flags,
        // which are checked after the loop.
        for (const PlatformEvent& event : sink.events) {
            EXPECT_EQ(event.type, EventType::flagsChanged);
            EXPECT_EQ(event.field(EventField::keyboardEventKeycode), modifier.keyCode);
        }
        EXPECT_EQ(sink.events[0].flags, modifier.flag);
        EXPECT_EQ(sink.events[1].flags, 0u);
    }
}

} // namespace
} // namespace brindlewave
