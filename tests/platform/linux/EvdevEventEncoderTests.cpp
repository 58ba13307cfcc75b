/*
 * Feeds platform events and a set of held keys to the encoder and compares the kernel events it
 * writes, rendered as text, and the keys held afterwards. The tables cover single events; later
 * tests check the longest outputs against the buffer size and whole typed strokes. The last test
 * closes the circle: recorded kernel streams go through the translator, and its events go back
 * through the encoder, with one key state carried along each stream.
 */
#include "EvdevStreams.h"
#include "linux/EvdevEventEncoder.h"
#include "linux/EvdevKeyTable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace brindlewave {
namespace {

using namespace evdevstreams;

constexpr uint64_t shift = EventFlags::shift;
constexpr uint64_t control = EventFlags::control;
constexpr uint64_t option = EventFlags::alternate;
constexpr uint64_t command = EventFlags::command;

// The autorepeat field is set only for a repeat, so an ordinary event is also a test of the field
// being absent.
PlatformEvent keyEvent(EventType type, int64_t keyCode, uint64_t flags, bool repeat = false) {
    PlatformEvent event;
    event.type = type;
    event.flags = flags;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    if (repeat) {
        event.setField(EventField::keyboardEventAutorepeat, 1);
    }
    return event;
}

PlatformEvent buttonEvent(EventType type, int64_t button, uint64_t flags) {
    PlatformEvent event;
    event.type = type;
    event.flags = flags;
    event.setField(EventField::mouseEventButtonNumber, button);
    return event;
}

// The unit depends on `continuous`: whole wheel steps when false, high-resolution units when true.
PlatformEvent scrollEvent(int64_t vertical, int64_t horizontal, bool continuous, uint64_t flags) {
    PlatformEvent event;
    event.type = EventType::scrollWheel;
    event.flags = flags;
    event.setField(EventField::scrollWheelEventDeltaAxis1, vertical);
    event.setField(EventField::scrollWheelEventDeltaAxis2, horizontal);
    event.setField(EventField::scrollWheelEventIsContinuous, continuous ? 1 : 0);
    return event;
}

// Key code 0 would come out as KEY_A, so an empty encoding shows that the text, not the code,
// decided.
PlatformEvent textEvent() {
    PlatformEvent event = keyEvent(EventType::keyDown, 0, 0);
    event.unicodeString = u"é";
    return event;
}

PlatformEvent notice() {
    PlatformEvent event;
    event.type = EventType::tapDisabledByTimeout;
    return event;
}

EvdevKeyState held(std::initializer_list<uint16_t> codes) {
    EvdevKeyState keys;
    for (uint16_t code : codes) {
        keys.set(code);
    }
    return keys;
}

// `keys` goes in and out: the encoder reads what is held and updates it to match what it wrote.
// Only the first `count` entries of the buffer are filled, so only those are described.
std::string encodeToText(const PlatformEvent& event, EvdevKeyState& keys) {
    std::array<input_event, EvdevEventEncoder::maxEvents> out{};
    const std::size_t count = EvdevEventEncoder::encode(event, keys, out);
    EXPECT_LE(count, out.size());
    return describe(std::span<const input_event>(out.data(), count));
}

// One row: the keys held before, the event, the text of the kernel events it must give, and the
// keys held after. An empty `expected` means nothing may be written, and then `after` equals
// `before`.
struct EncodeCase {
    const char* name;
    EvdevKeyState before;
    PlatformEvent event;
    std::string expected;
    EvdevKeyState after;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of EncodeCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const EncodeCase& encodeCase, std::ostream* os) {
    *os << encodeCase.name;
}

class Encoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, WritesTheKernelEventsAndKeepsTheKeyState) {
    // A copy, because encoding changes it; the second check below relies on the first having run.
    EvdevKeyState keys = GetParam().before;
    EXPECT_EQ(encodeToText(GetParam().event, keys), GetParam().expected);
    EXPECT_EQ(keys, GetParam().after);
}

// The flags name the modifiers that must be in effect for the key. Missing ones are pressed and
// surplus ones lifted in one report, the key follows in its own, and a third undoes the changes in
// reverse order. For Command-C with Control held: Control up and Meta down, then C down, then Meta
// up and Control down, which leaves Control and C held. Either key of a pair satisfies its flag,
// but a flag that is absent requires both to be lifted. A key without a code writes nothing, not
// even the modifier changes.
const EncodeCase keyCases[] = {
    {"PlainKey", {}, keyEvent(EventType::keyDown, 0, 0), "KEY_A 1, SYN_REPORT 0", held({KEY_A})},
    {"KeyUp", held({KEY_A}), keyEvent(EventType::keyUp, 0, 0), "KEY_A 0, SYN_REPORT 0", {}},
    {"Autorepeat", held({KEY_A}), keyEvent(EventType::keyDown, 0, 0, true), "KEY_A 2, SYN_REPORT 0",
     held({KEY_A})},
    {"MissingShiftPressedAroundTheKey",
     {},
     keyEvent(EventType::keyDown, 0, shift),
     "KEY_LEFTSHIFT 1, SYN_REPORT 0, KEY_A 1, SYN_REPORT 0, KEY_LEFTSHIFT 0, SYN_REPORT 0",
     held({KEY_A})},
    {"CommandCWhileTheUserHoldsControl", held({KEY_LEFTCTRL}),
     keyEvent(EventType::keyDown, 8, command),
     "KEY_LEFTCTRL 0, KEY_LEFTMETA 1, SYN_REPORT 0, KEY_C 1, SYN_REPORT 0, KEY_LEFTMETA 0, "
     "KEY_LEFTCTRL 1, SYN_REPORT 0",
     held({KEY_LEFTCTRL, KEY_C})},
    {"HeldRightShiftAlreadyGivesShift", held({KEY_RIGHTSHIFT}),
     keyEvent(EventType::keyDown, 0, shift), "KEY_A 1, SYN_REPORT 0",
     held({KEY_RIGHTSHIFT, KEY_A})},
    {"BothHeldShiftsReleasedForAPlainKey", held({KEY_LEFTSHIFT, KEY_RIGHTSHIFT}),
     keyEvent(EventType::keyUp, 0, 0),
     "KEY_LEFTSHIFT 0, KEY_RIGHTSHIFT 0, SYN_REPORT 0, KEY_A 0, SYN_REPORT 0, KEY_RIGHTSHIFT 1, "
     "KEY_LEFTSHIFT 1, SYN_REPORT 0",
     held({KEY_LEFTSHIFT, KEY_RIGHTSHIFT})},
    {"AllFourClasses",
     {},
     keyEvent(EventType::keyDown, 49, shift | control | option | command),
     "KEY_LEFTSHIFT 1, KEY_LEFTCTRL 1, KEY_LEFTALT 1, KEY_LEFTMETA 1, SYN_REPORT 0, KEY_SPACE 1, "
     "SYN_REPORT 0, KEY_LEFTMETA 0, KEY_LEFTALT 0, KEY_LEFTCTRL 0, KEY_LEFTSHIFT 0, SYN_REPORT 0",
     held({KEY_SPACE})},
    {"CapsLockAndFnAreNeverMoved", held({KEY_FN}),
     keyEvent(EventType::keyDown, 0, EventFlags::alphaShift), "KEY_A 1, SYN_REPORT 0",
     held({KEY_FN, KEY_A})},
    {"AModifierKeyItselfIsNotWrapped", held({KEY_LEFTCTRL}), keyEvent(EventType::keyDown, 56, 0),
     "KEY_LEFTSHIFT 1, SYN_REPORT 0", held({KEY_LEFTCTRL, KEY_LEFTSHIFT})},
    {"ReservedCode",
     {},
     keyEvent(EventType::keyDown, EvdevKeyTable::reservedKeyCodeBase + KEY_PLAYPAUSE, 0),
     "KEY_PLAYPAUSE 1, SYN_REPORT 0",
     held({KEY_PLAYPAUSE})},
    {"CodeWithoutAKey", held({KEY_LEFTCTRL}), keyEvent(EventType::keyDown, 127, command), "",
     held({KEY_LEFTCTRL})},
    {"CodeOutOfRange", {}, keyEvent(EventType::keyDown, -1, 0), "", {}},
    {"TypedTextIsTheBackendsToType", held({KEY_LEFTCTRL}), textEvent(), "", held({KEY_LEFTCTRL})},
    {"Notice", {}, notice(), "", {}},
};
// The case name becomes part of the test's name, so it must be unique within its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, Encoding, testing::ValuesIn(keyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In these cases the held keys decide the direction: a modifier already down is released, one that
// is up is pressed, whatever the flag says. With both Control keys held, key code 59 still carries
// the control flag, yet must give KEY_LEFTCTRL 0. No other modifiers are moved around such an
// event.
const EncodeCase flagsChangedCases[] = {
    {"ModifierPressed",
     {},
     keyEvent(EventType::flagsChanged, 59, control),
     "KEY_LEFTCTRL 1, SYN_REPORT 0",
     held({KEY_LEFTCTRL})},
    {"ReleasedWhileTheTwinKeepsTheFlag", held({KEY_LEFTCTRL, KEY_RIGHTCTRL}),
     keyEvent(EventType::flagsChanged, 59, control), "KEY_LEFTCTRL 0, SYN_REPORT 0",
     held({KEY_RIGHTCTRL})},
    {"ReleasedWithTheFlag",
     held({KEY_RIGHTMETA}),
     keyEvent(EventType::flagsChanged, 54, 0),
     "KEY_RIGHTMETA 0, SYN_REPORT 0",
     {}},
    {"FnPressed",
     {},
     keyEvent(EventType::flagsChanged, 63, EventFlags::secondaryFn),
     "KEY_FN 1, SYN_REPORT 0",
     held({KEY_FN})},
    // The Caps Lock flag is the lock: the press that unlocks comes without it.
    {"CapsLockPressToUnlock",
     {},
     keyEvent(EventType::flagsChanged, 57, 0),
     "KEY_CAPSLOCK 1, SYN_REPORT 0",
     held({KEY_CAPSLOCK})},
    {"CapsLockReleaseWhileLocked",
     held({KEY_CAPSLOCK}),
     keyEvent(EventType::flagsChanged, 57, EventFlags::alphaShift),
     "KEY_CAPSLOCK 0, SYN_REPORT 0",
     {}},
    {"NotAModifierKey", {}, keyEvent(EventType::flagsChanged, 0, shift), "", {}},
};
INSTANTIATE_TEST_SUITE_P(FlagsChanged, Encoding, testing::ValuesIn(flagsChangedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Buttons and wheel steps are wrapped in modifier changes just as keys are, but a scroll leaves
// nothing held. A discrete step counts 120 in high resolution, so 2 gives 240 and 2; a continuous
// value is passed on as it is, without the low-resolution event. The horizontal sign is flipped:
// -1 becomes 120 and 1. In the huge case neither the maximum times 120 nor the negated minimum
// fits an int64_t, so limiting to 32 bits cannot wait until after the arithmetic.
const EncodeCase pointerCases[] = {
    {"LeftDownWithCommand",
     {},
     buttonEvent(EventType::leftMouseDown, 0, command),
     "KEY_LEFTMETA 1, SYN_REPORT 0, BTN_LEFT 1, SYN_REPORT 0, KEY_LEFTMETA 0, SYN_REPORT 0",
     held({BTN_LEFT})},
    // The type names left and right; the button field of a created event says nothing.
    {"RightUp",
     held({BTN_RIGHT}),
     buttonEvent(EventType::rightMouseUp, 2, 0),
     "BTN_RIGHT 0, SYN_REPORT 0",
     {}},
    {"MiddleDown",
     {},
     buttonEvent(EventType::otherMouseDown, 2, 0),
     "BTN_MIDDLE 1, SYN_REPORT 0",
     held({BTN_MIDDLE})},
    {"BackButtonWithOptionHeldByTheUser", held({KEY_RIGHTALT}),
     buttonEvent(EventType::otherMouseDown, 3, 0),
     "KEY_RIGHTALT 0, SYN_REPORT 0, BTN_SIDE 1, SYN_REPORT 0, KEY_RIGHTALT 1, SYN_REPORT 0",
     held({KEY_RIGHTALT, BTN_SIDE})},
    {"ButtonWithoutACode", {}, buttonEvent(EventType::otherMouseUp, 40, 0), "", {}},
    {"DiscreteScroll",
     {},
     scrollEvent(2, -1, false, 0),
     "REL_WHEEL_HI_RES 240, REL_WHEEL 2, REL_HWHEEL_HI_RES 120, REL_HWHEEL 1, SYN_REPORT 0",
     {}},
    {"ContinuousScrollOnlyInHighResolution",
     {},
     scrollEvent(-30, 45, true, 0),
     "REL_WHEEL_HI_RES -30, REL_HWHEEL_HI_RES -45, SYN_REPORT 0",
     {}},
    {"ScrollWithControlForZoom",
     {},
     scrollEvent(1, 0, false, control),
     "KEY_LEFTCTRL 1, SYN_REPORT 0, REL_WHEEL_HI_RES 120, REL_WHEEL 1, SYN_REPORT 0, "
     "KEY_LEFTCTRL 0, SYN_REPORT 0",
     {}},
    {"ScrollWithoutMotion", held({KEY_LEFTCTRL}), scrollEvent(0, 0, false, 0), "",
     held({KEY_LEFTCTRL})},
    {"HugeScrollIsClamped",
     {},
     scrollEvent(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), false,
                 0),
     "REL_WHEEL_HI_RES 2147483647, REL_WHEEL 2147483647, REL_HWHEEL_HI_RES 2147483647, "
     "REL_HWHEEL 2147483647, SYN_REPORT 0",
     {}},
};
INSTANTIATE_TEST_SUITE_P(Pointer, Encoding, testing::ValuesIn(pointerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EvdevEventEncoder, TheLongestEncodingFits) {
    const EvdevKeyState allModifiers =
        held({KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
              KEY_LEFTMETA, KEY_RIGHTMETA});
    EvdevKeyState keys = allModifiers;
    std::array<input_event, EvdevEventEncoder::maxEvents> out{};
    // No flags are set, so all eight held modifiers are surplus: 8 lifted and a report, 4 wheel
    // events and a report, 8 pressed again and a report, 23 in all. maxEvents must not fall below
    // that.
    EXPECT_EQ(EvdevEventEncoder::encode(scrollEvent(1, 1, false, 0), keys, out),
              8u + 1 + 4 + 1 + 8 + 1);
    EXPECT_EQ(keys, allModifiers);
}

// A typed character: the modifier changes are never in the key's reports, and the keys end as
// they were.
TEST(EvdevEventEncoder, TypedStrokeMovesModifiersInReportsOfTheirOwn) {
    // `modifiers` lists what the stroke needs, in the order of pressing; they are released in
    // reverse. There is no separate state for afterwards, since a stroke includes the key's
    // release and must end where it began.
    struct StrokeCase {
        const char* name;
        EvdevKeyState before;
        uint16_t key;
        std::vector<uint16_t> modifiers;
        std::string expected;
    };
    // A modifier that is both held and needed is not touched: in the last case Shift stays down
    // and only Meta is lifted and put back.
    const StrokeCase cases[] = {
        {"plain", {}, KEY_A, {}, "KEY_A 1, SYN_REPORT 0, KEY_A 0, SYN_REPORT 0"},
        {"shifted",
         {},
         KEY_A,
         {KEY_LEFTSHIFT},
         "KEY_LEFTSHIFT 1, SYN_REPORT 0, KEY_A 1, SYN_REPORT 0, KEY_A 0, SYN_REPORT 0, "
         "KEY_LEFTSHIFT 0, SYN_REPORT 0"},
        {"level three",
         {},
         KEY_E,
         {KEY_RIGHTALT, KEY_LEFTSHIFT},
         "KEY_RIGHTALT 1, KEY_LEFTSHIFT 1, SYN_REPORT 0, KEY_E 1, SYN_REPORT 0, KEY_E 0, "
         "SYN_REPORT 0, KEY_LEFTSHIFT 0, KEY_RIGHTALT 0, SYN_REPORT 0"},
        {"held control lifted",
         held({KEY_LEFTCTRL}),
         KEY_A,
         {},
         "KEY_LEFTCTRL 0, SYN_REPORT 0, KEY_A 1, SYN_REPORT 0, KEY_A 0, SYN_REPORT 0, "
         "KEY_LEFTCTRL 1, SYN_REPORT 0"},
        {"held shift kept",
         held({KEY_LEFTSHIFT, KEY_LEFTMETA}),
         KEY_A,
         {KEY_LEFTSHIFT},
         "KEY_LEFTMETA 0, SYN_REPORT 0, KEY_A 1, SYN_REPORT 0, KEY_A 0, SYN_REPORT 0, "
         "KEY_LEFTMETA 1, SYN_REPORT 0"},
    };
    for (const StrokeCase& stroke : cases) {
        SCOPED_TRACE(stroke.name);
        // A fresh state and buffer for each case, so that no case depends on the one before.
        EvdevKeyState keys = stroke.before;
        std::array<input_event, EvdevEventEncoder::maxEvents> out{};
        const std::size_t count =
            EvdevEventEncoder::encodeStroke(stroke.key, stroke.modifiers, keys, out);
        EXPECT_EQ(describe(std::span<const input_event>(out.data(), count)), stroke.expected);
        EXPECT_EQ(keys, stroke.before);
    }
    // Every held modifier lifted and four of the layout's pressed still fit.
    EvdevKeyState keys = held({KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL,
                               KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA});
    const EvdevKeyState before = keys;
    const uint16_t many[] = {KEY_LEFTSHIFT, KEY_RIGHTALT, KEY_LEFTCTRL, KEY_LEFTMETA, KEY_FN};
    std::array<input_event, EvdevEventEncoder::maxEvents> out{};
    const std::size_t count = EvdevEventEncoder::encodeStroke(KEY_A, many, keys, out);
    // Four of the listed modifiers are already down and stay. The other four held ones are lifted,
    // then a report, key down and up with a report each, four pressed again and a report: 14. No
    // event is counted for KEY_FN.
    EXPECT_EQ(count, 4u + 1 + 2 + 2 + 4 + 1);
    EXPECT_EQ(keys, before);
}

// Kernel events, translated and posted again, come out as the same key and wheel events.
TEST(EvdevEventEncoder, PostingTranslatedEventsReproducesTheStream) {
    const std::pair<const char*, Stream> streams[] = {
        {"typing", keyboardTypingWithShift()},
        {"shifts", keyboardBothShifts()},
        {"caps", keyboardCapsLock()},
        {"repeat", keyboardAutorepeat()},
        {"busy", keyboardBusyFrame()},
        {"buttons", mouseMotionAndButtons()},
        {"wheel", mouseHighResWheel()},
        {"low-res wheel", mouseLowResWheel()},
        {"keyboard and mouse", keyboardAndMouse()},
        {"media", mediaKeyboard()},
    };
    // What posting must reproduce: keys, and the wheel in the unit the event carries.
    const auto meaning = [](const PlatformEvent& event, std::span<const input_event> events) {
        // A discrete event is compared by its low-resolution wheel events and a continuous one by
        // its high-resolution ones, because the encoder writes both for the first and only the
        // latter for the second.
        const bool continuous = event.field(EventField::scrollWheelEventIsContinuous) != 0;
        Stream kept;
        for (const input_event& raw : events) {
            // Codes are numbered separately for each event type, and KEY_0 has the same number as
            // REL_WHEEL_HI_RES. This value therefore means something only for EV_REL, and the
            // condition below accepts keys before looking at it.
            const bool highRes = raw.code == REL_WHEEL_HI_RES || raw.code == REL_HWHEEL_HI_RES;
            if (raw.type == EV_KEY || (raw.type == EV_REL && highRes == continuous)) {
                kept.push_back(raw);
            }
        }
        // Order within a report is not part of the meaning, so both sides are sorted by code
        // before they are compared.
        std::sort(kept.begin(), kept.end(),
                  [](const input_event& a, const input_event& b) { return a.code < b.code; });
        return describe(kept);
    };
    for (const auto& [name, stream] : streams) {
        SCOPED_TRACE(name);
        // The translator and wheel state carry over between events, so each stream starts with new
        // ones.
        EvdevTranslator translator;
        EvdevWheelState wheel;
        const RecordingSink sink = translate(translator, wheel, stream);
        // Without this, a stream that translated to nothing would pass with the loop below never
        // entered.
        ASSERT_FALSE(sink.events.empty());
        // Kept for the whole stream, not for each event. After a Shift press has been encoded, a
        // letter with the shift flag finds Shift held and adds nothing; with an empty state the
        // encoder would wrap the letter in extra Shift events and the comparison would fail.
        EvdevKeyState keys;
        for (std::size_t i = 0; i < sink.events.size(); ++i) {
            std::array<input_event, EvdevEventEncoder::maxEvents> out{};
            const std::size_t count = EvdevEventEncoder::encode(sink.events[i], keys, out);
            // The sink's events, raw events and lines share one index. The same event selects the
            // wheel unit on both sides.
            EXPECT_EQ(meaning(sink.events[i], std::span<const input_event>(out.data(), count)),
                      meaning(sink.events[i], sink.rawOfEvents[i]))
                << sink.lines[i];
        }
    }
}

} // namespace
} // namespace brindlewave
