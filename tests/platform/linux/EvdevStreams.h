/*
 * Builds lists of input_event, cuts them into frames, runs the frames through a translator and
 * writes down what comes out as text. Small helpers make single events, frames() joins them and
 * adds the frame ends, and translate() feeds the result to the translator with a sink that turns
 * each call into one line. Those lines are what tests compare, so a change to the wording or order
 * in the describe functions changes the expected tables too.
 */
#pragma once

// Recorded kernel streams of three devices, and a text form of what the translator and the
// encoder make of them, so that tests read as tables.

#include "engine/PlatformEvent.h"
#include "linux/EvdevTranslator.h"

#include <initializer_list>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <span>
#include <string>
#include <vector>

namespace brindlewave::evdevstreams {

using Stream = std::vector<input_event>;

// The event starts zeroed, so its time stamp is 0 and plays no part in a test.
inline input_event ev(uint16_t type, uint16_t code, int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}
// Value 1 is a press, 0 a release and 2 the kernel's autorepeat.
inline input_event key(uint16_t code, int32_t value) {
    return ev(EV_KEY, code, value);
}
inline input_event rel(uint16_t code, int32_t value) {
    return ev(EV_REL, code, value);
}
// Scan codes are written in hex in the streams but printed in decimal: 0x70004 appears as 458756.
inline input_event scan(int32_t value) {
    return ev(EV_MSC, MSC_SCAN, value);
}

// Each inner list is one frame; its SYN_REPORT is added.
inline Stream frames(std::initializer_list<std::initializer_list<input_event>> list) {
    // An empty inner list still gives a frame, which is a lone SYN_REPORT.
    Stream stream;
    for (const auto& frame : list) {
        stream.insert(stream.end(), frame.begin(), frame.end());
        stream.push_back(ev(EV_SYN, SYN_REPORT, 0));
    }
    return stream;
}

// A keyboard as the kernel reports it: the scan code ahead of each key event.
inline Stream keyboardTypingWithShift() {
    return frames({
        {scan(0x700e1), key(KEY_LEFTSHIFT, 1)},
        {scan(0x70004), key(KEY_A, 1)},
        {scan(0x70004), key(KEY_A, 0)},
        {scan(0x700e1), key(KEY_LEFTSHIFT, 0)},
        {scan(0x70005), key(KEY_B, 1)},
        {scan(0x70005), key(KEY_B, 0)},
    });
}

// The two shifts overlap, so the flag has to outlast the release of the left one: the first C
// still has Shift, the second, after both are up, has not.
inline Stream keyboardBothShifts() {
    return frames({
        {key(KEY_LEFTSHIFT, 1)},
        {key(KEY_RIGHTSHIFT, 1)},
        {key(KEY_LEFTSHIFT, 0)},
        {key(KEY_C, 1)},
        {key(KEY_C, 0)},
        {key(KEY_RIGHTSHIFT, 0)},
        {key(KEY_C, 1)},
        {key(KEY_C, 0)},
    });
}

// Two full taps with an A after each: the first tap turns the lock on, the second turns it off.
inline Stream keyboardCapsLock() {
    return frames({
        {scan(0x70039), key(KEY_CAPSLOCK, 1)},
        {scan(0x70039), key(KEY_CAPSLOCK, 0)},
        {key(KEY_A, 1)},
        {key(KEY_A, 0)},
        {scan(0x70039), key(KEY_CAPSLOCK, 1)},
        {scan(0x70039), key(KEY_CAPSLOCK, 0)},
        {key(KEY_A, 1)},
        {key(KEY_A, 0)},
    });
}

inline Stream keyboardAutorepeat() {
    return frames({
        {key(KEY_LEFTCTRL, 1)},
        {key(KEY_LEFTCTRL, 2)},
        {key(KEY_J, 1)},
        {key(KEY_J, 2)},
        {key(KEY_J, 2)},
        {key(KEY_J, 0)},
        {key(KEY_LEFTCTRL, 0)},
    });
}

// Two keys in one frame, LED and other codes between them.
inline Stream keyboardBusyFrame() {
    return frames({
        {scan(0x7001d), key(KEY_Z, 1), scan(0x7001b), key(KEY_X, 1), ev(EV_LED, LED_NUML, 1)},
        {key(KEY_Z, 0), key(KEY_X, 0), ev(EV_MSC, MSC_TIMESTAMP, 1000)},
    });
}

// A mouse with side buttons and a high-resolution wheel.
inline Stream mouseMotionAndButtons() {
    return frames({
        {rel(REL_X, 5), rel(REL_Y, -3)},
        {scan(0x90001), key(BTN_LEFT, 1)},
        {scan(0x90001), key(BTN_LEFT, 0)},
        {key(BTN_RIGHT, 1), rel(REL_X, 1)},
        {key(BTN_RIGHT, 0)},
        {key(BTN_MIDDLE, 1)},
        {key(BTN_MIDDLE, 0)},
        {scan(0x90004), key(BTN_SIDE, 1)},
        {scan(0x90004), key(BTN_SIDE, 0)},
        {key(BTN_EXTRA, 1)},
        {key(BTN_EXTRA, 0)},
        {key(BTN_TASK, 1)},
        {key(BTN_TASK, 0)},
    });
}

// A notch is 120 high-resolution units. The three frames of 40 add up to one, so the last of them
// also has the REL_WHEEL step. The second frame puts motion between the wheel events, and the last
// moves both axes by less than a notch.
inline Stream mouseHighResWheel() {
    return frames({
        {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120)},
        {rel(REL_X, 2), rel(REL_WHEEL, -1), rel(REL_Y, 1), rel(REL_WHEEL_HI_RES, -120)},
        {rel(REL_WHEEL_HI_RES, 40)},
        {rel(REL_WHEEL_HI_RES, 40)},
        {rel(REL_WHEEL_HI_RES, 40), rel(REL_WHEEL, 1)},
        {rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 120)},
        {rel(REL_HWHEEL_HI_RES, -30)},
        {rel(REL_WHEEL_HI_RES, 15), rel(REL_HWHEEL_HI_RES, 15)},
    });
}

// A plain wheel mouse without high resolution.
inline Stream mouseLowResWheel() {
    return frames({
        {rel(REL_WHEEL, -1)},
        {rel(REL_HWHEEL, -2)},
    });
}

// Shift on the keyboard while the mouse clicks and scrolls: the flags are seat-wide.
inline Stream keyboardAndMouse() {
    return frames({
        {key(KEY_LEFTSHIFT, 1)},
        {key(BTN_LEFT, 1)},
        {key(BTN_LEFT, 0)},
        {rel(REL_WHEEL, 1)},
        {key(KEY_LEFTSHIFT, 0)},
    });
}

// A keyboard with media keys; play/pause has no code in the catalog's numbering.
inline Stream mediaKeyboard() {
    return frames({
        {scan(0xc00e9), key(KEY_VOLUMEUP, 1)},
        {scan(0xc00e9), key(KEY_VOLUMEUP, 0)},
        {key(KEY_VOLUMEDOWN, 1)},
        {key(KEY_VOLUMEDOWN, 0)},
        {key(KEY_MUTE, 1)},
        {key(KEY_MUTE, 0)},
        {scan(0xc00cd), key(KEY_PLAYPAUSE, 1)},
        {scan(0xc00cd), key(KEY_PLAYPAUSE, 0)},
    });
}

// Calls fn(frame) for each frame of a stream, without its SYN_REPORT.
template <typename Fn> void forEachFrame(const Stream& stream, Fn fn) {
    // start is the first index of the current frame. With two events and their SYN_REPORT at index
    // 2, fn gets indexes 0 and 1, and start becomes 3. Events after the last SYN_REPORT are not
    // handed out. The span points into the stream, so fn must copy what it wants to keep.
    std::size_t start = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i].type == EV_SYN && stream[i].code == SYN_REPORT) {
            fn(std::span<const input_event>(stream).subspan(start, i - start));
            start = i + 1;
        }
    }
}

inline std::string describe(const input_event& event) {
    // libevdev returns null for a code it has no name for; type and code are then shown as numbers
    // with a colon between them.
    const char* name = libevdev_event_code_get_name(event.type, event.code);
    const std::string code =
        name != nullptr ? name : std::to_string(event.type) + ":" + std::to_string(event.code);
    return code + " " + std::to_string(event.value);
}

inline std::string describe(std::span<const input_event> events) {
    std::string text;
    for (const input_event& event : events) {
        text += (text.empty() ? "" : ", ") + describe(event);
    }
    return text;
}

inline std::string describeFlags(uint64_t flags) {
    // The order of this table is the order in the text, whatever order the keys were pressed in.
    static constexpr std::pair<uint64_t, const char*> names[] = {
        {EventFlags::shift, "shift"},      {EventFlags::control, "control"},
        {EventFlags::alternate, "option"}, {EventFlags::command, "command"},
        {EventFlags::alphaShift, "caps"},  {EventFlags::secondaryFn, "fn"},
    };
    std::string text;
    for (const auto& [flag, name] : names) {
        if ((flags & flag) != 0) {
            text += (text.empty() ? "" : "+") + std::string(name);
            flags &= ~flag;
        }
    }
    // Named bits have been cleared by now, so what is left is unknown to the table and is shown as
    // a number rather than lost.
    if (flags != 0) {
        text += (text.empty() ? "" : "+") + std::to_string(flags);
    }
    return text.empty() ? "none" : text;
}

inline std::string describe(const PlatformEvent& event) {
    std::string text;
    switch (event.type) {
    case EventType::leftMouseDown:
        text = "leftMouseDown";
        break;
    case EventType::leftMouseUp:
        text = "leftMouseUp";
        break;
    case EventType::rightMouseDown:
        text = "rightMouseDown";
        break;
    case EventType::rightMouseUp:
        text = "rightMouseUp";
        break;
    case EventType::otherMouseDown:
        text = "otherMouseDown";
        break;
    case EventType::otherMouseUp:
        text = "otherMouseUp";
        break;
    case EventType::keyDown:
        text = "keyDown";
        break;
    case EventType::keyUp:
        text = "keyUp";
        break;
    case EventType::flagsChanged:
        text = "flagsChanged";
        break;
    case EventType::scrollWheel:
        text = "scrollWheel";
        break;
    default:
        text = "type" + std::to_string(static_cast<uint32_t>(event.type));
        break;
    }
    static constexpr std::pair<EventField, const char*> names[] = {
        {EventField::mouseEventClickState, "click"},
        {EventField::mouseEventButtonNumber, "button"},
        {EventField::keyboardEventKeycode, "key"},
        {EventField::keyboardEventAutorepeat, "repeat"},
        {EventField::scrollWheelEventDeltaAxis1, "dy"},
        {EventField::scrollWheelEventDeltaAxis2, "dx"},
        {EventField::scrollWheelEventIsContinuous, "continuous"},
        {EventField::eventSourceUserData, "user"},
    };
    for (const auto& [field, name] : names) {
        // Fields that were not set are left out, so a line tests a field's presence along with its
        // value: repeat=0 stands on keyDown lines but not on flagsChanged lines.
        if (event.hasField(field)) {
            text += " " + std::string(name) + "=" + std::to_string(event.field(field));
        }
    }
    text += " flags=" + describeFlags(event.flags);
    // Shown only when it differs from the default, so an expected line without a location also
    // checks that none was filled in.
    if (event.location != EventLocation{}) {
        text += " at " + std::to_string(event.location.x) + "," + std::to_string(event.location.y);
    }
    return text;
}

// One line per sink call: "<event> <- <raw events>" or "pass <raw events>".
class RecordingSink : public EvdevFrameSink {
public:
    std::vector<std::string> lines;
    std::vector<PlatformEvent> events;
    // Runs parallel to events: the raw input of events[i] is rawOfEvents[i]. Untranslated input
    // adds to lines alone.
    std::vector<Stream> rawOfEvents;

    void translated(const PlatformEvent& event, std::span<const input_event> raw) override {
        lines.push_back(describe(event) + " <- " + describe(raw));
        events.push_back(event);
        // raw is a view of memory that the sink does not own, so the events are copied.
        rawOfEvents.emplace_back(raw.begin(), raw.end());
    }
    void untranslated(std::span<const input_event> raw) override {
        lines.push_back("pass " + describe(raw));
    }
};

inline RecordingSink translate(EvdevTranslator& translator, EvdevWheelState& wheel,
                               const Stream& stream) {
    // The sink is new for each call, while translator and wheel belong to the caller and carry
    // held modifiers, Caps Lock and wheel remainders on to the next call.
    RecordingSink sink;
    forEachFrame(stream, [&](std::span<const input_event> frame) {
        translator.translateFrame(frame, wheel, sink);
    });
    return sink;
}

} // namespace brindlewave::evdevstreams
