/*
 * Turns one posted event, or one typed key stroke, into input_event records in a caller's fixed
 * array and keeps the caller's key bitset in step. Both entry points write through a Writer, whose
 * key() updates the bitset, so later steps of an encoding see what earlier ones moved. Ordinary
 * keys, buttons and scrolls go between a ModifierWrap's constructor, which moves modifiers to
 * match the flags, and its restore(), which has to be called before the count is read. Modifier
 * keys themselves go out without a wrap. A count of zero means nothing was written and the bitset
 * is untouched.
 */
#include "EvdevEventEncoder.h"

#include "EvdevKeyTable.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace brindlewave {
namespace {

// The kernel's high-resolution wheel units in one notch.
constexpr int64_t highResPerNotch = 120;

// One flag bit and the two keys that satisfy it. Either side held is enough; the left one is
// pressed when neither is.
struct ModifierClass {
    uint64_t flag;
    uint16_t left;
    uint16_t right;
};

// The classes a posted event's flags set; Caps Lock and Fn are locks or keyboard-internal and
// are never moved for an event.
constexpr std::array<ModifierClass, 4> modifierClasses{{
    {EventFlags::shift, KEY_LEFTSHIFT, KEY_RIGHTSHIFT},
    {EventFlags::control, KEY_LEFTCTRL, KEY_RIGHTCTRL},
    {EventFlags::alternate, KEY_LEFTALT, KEY_RIGHTALT},
    {EventFlags::command, KEY_LEFTMETA, KEY_RIGHTMETA},
}};

// Wider than modifierClasses: Caps Lock and Fn have a flag here, so a flagsChanged event for them
// is encoded although a wrap leaves them alone. Zero marks a code that is no modifier.
uint64_t flagForModifierEvdevCode(uint16_t code) {
    switch (code) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
        return EventFlags::shift;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
        return EventFlags::control;
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
        return EventFlags::alternate;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
        return EventFlags::command;
    case KEY_CAPSLOCK:
        return EventFlags::alphaShift;
    case KEY_FN:
        return EventFlags::secondaryFn;
    default:
        return 0;
    }
}

// Saturates instead of wrapping, so a huge scroll keeps its direction: 3000000000 becomes
// 2147483647, where a bare cast would turn negative.
int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The range is checked before the narrowing cast; 65537 would otherwise be looked up as key code
// 1.
std::optional<uint16_t> evdevKeyOf(const PlatformEvent& event) {
    const int64_t keyCode = event.field(EventField::keyboardEventKeycode);
    if (keyCode < 0 || keyCode > std::numeric_limits<uint16_t>::max()) {
        return std::nullopt;
    }
    return EvdevKeyTable::evdevCodeForKeyCode(static_cast<uint16_t>(keyCode));
}

// Left and right are told by the event type alone and their number field is not read. Other
// buttons go by the number.
std::optional<uint16_t> evdevButtonOf(const PlatformEvent& event) {
    switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
        return BTN_LEFT;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
        return BTN_RIGHT;
    default: {
        const int64_t number = event.field(EventField::mouseEventButtonNumber);
        if (number < 0 || number > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
        return EvdevKeyTable::evdevCodeForButtonNumber(static_cast<int32_t>(number));
    }
    }
}

// Appends records and mirrors key changes in the bitset. The index is not checked, so an encoding
// has to fit maxEvents by its construction. The longest wrapped scroll takes 8 modifier moves and
// a report, 4 wheel records and a report, then 8 moves and a report: 23.
class Writer {
public:
    Writer(EvdevKeyState& keys, std::span<input_event, EvdevEventEncoder::maxEvents> out)
        : keys_(keys)
        , out_(out) {}

    void write(uint16_t type, uint16_t code, int32_t value) {
        input_event& event = out_[count_++];
        // Clears the time fields too, so nothing left in the caller's array is carried along.
        event = input_event{};
        event.type = type;
        event.code = code;
        event.value = value;
    }
    // A repeat leaves the key's state as it is, as it does in the kernel.
    void key(uint16_t code, int32_t value) {
        write(EV_KEY, code, value);
        if (value != 2) {
            keys_.set(code, value != 0);
        }
    }
    void sync() { write(EV_SYN, SYN_REPORT, 0); }
    std::size_t count() const { return count_; }
    EvdevKeyState& keys() { return keys_; }

private:
    EvdevKeyState& keys_;
    std::span<input_event, EvdevEventEncoder::maxEvents> out_;
    std::size_t count_ = 0;
};

// The output's modifier keys made to match a flag word for one event, then put back.
class ModifierWrap {
public:
    // Works out the moves from the key state, then writes them in one report. With Shift wanted
    // and right Shift held, nothing moves; with neither held, left Shift is pressed; with Shift
    // unwanted and both held, both are released. If the held keys match already, no report is
    // written.
    ModifierWrap(Writer& writer, uint64_t flags)
        : writer_(writer) {
        for (std::size_t i = 0; i < modifierClasses.size(); ++i) {
            const ModifierClass& modifier = modifierClasses[i];
            const bool wanted = (flags & modifier.flag) != 0;
            for (const uint16_t code : {modifier.left, modifier.right}) {
                if (!wanted && writer_.keys().test(code)) {
                    moved_[movedCount_++] = {code, false};
                }
            }
            if (wanted && !writer_.keys().test(modifier.left) &&
                !writer_.keys().test(modifier.right)) {
                moved_[movedCount_++] = {modifier.left, true};
            }
        }
        for (std::size_t i = 0; i < movedCount_; ++i) {
            writer_.key(moved_[i].code, moved_[i].pressed ? 1 : 0);
        }
        if (movedCount_ > 0) {
            writer_.sync();
        }
    }

    // Undoes the moves in reverse order with the opposite values, so the modifiers end as the
    // constructor found them. No destructor does this: a path that skips the call leaves them
    // moved.
    void restore() {
        for (std::size_t i = movedCount_; i > 0; --i) {
            writer_.key(moved_[i - 1].code, moved_[i - 1].pressed ? 0 : 1);
        }
        if (movedCount_ > 0) {
            writer_.sync();
        }
    }

private:
    struct Move {
        uint16_t code = 0;
        bool pressed = false;
    };
    Writer& writer_;
    // A class adds at most two moves, when both sides are released.
    std::array<Move, modifierClasses.size() * 2> moved_{};
    std::size_t movedCount_ = 0;
};

// Asked before a wrap is built, since a scroll of zero on both axes would move modifiers for
// nothing.
bool hasScrollMotion(const PlatformEvent& event) {
    return event.field(EventField::scrollWheelEventDeltaAxis1) != 0 ||
           event.field(EventField::scrollWheelEventDeltaAxis2) != 0;
}

void writeScroll(Writer& writer, const PlatformEvent& event) {
    // Clamping first keeps the 64-bit arithmetic below from overflowing: the negation of
    // -2147483648 and the product with 120 both fit.
    const int64_t vertical = clampToInt32(event.field(EventField::scrollWheelEventDeltaAxis1));
    // The platform counts left as positive, the kernel right.
    const int64_t horizontal =
        -int64_t{clampToInt32(event.field(EventField::scrollWheelEventDeltaAxis2))};
    const bool continuous = event.field(EventField::scrollWheelEventIsContinuous) != 0;
    const auto axis = [&](int64_t value, uint16_t notchCode, uint16_t highResCode) {
        if (value == 0) {
            return;
        }
        // A continuous delta is passed on unscaled as high-resolution units, with no notch record
        // beside it.
        if (continuous) {
            writer.write(EV_REL, highResCode, clampToInt32(value));
            return;
        }
        // One wheel move in both forms: a delta of -3 gives -360 high-resolution units and -3
        // notches.
        writer.write(EV_REL, highResCode, clampToInt32(value * highResPerNotch));
        writer.write(EV_REL, notchCode, clampToInt32(value));
    };
    axis(vertical, REL_WHEEL, REL_WHEEL_HI_RES);
    axis(horizontal, REL_HWHEEL, REL_HWHEEL_HI_RES);
}

constexpr std::array<uint16_t, 8> modifierEvdevCodes = {
    KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL,
    KEY_LEFTALT,   KEY_RIGHTALT,   KEY_LEFTMETA, KEY_RIGHTMETA,
};

} // namespace

// With left Ctrl held and a stroke that needs left Shift, the reports are Ctrl up with Shift down,
// key down, key up, then Shift up with Ctrl down: ten records in all.
std::size_t EvdevEventEncoder::encodeStroke(uint16_t key, std::span<const uint16_t> modifiers,
                                            EvdevKeyState& keys,
                                            std::span<input_event, maxEvents> out) {
    Writer writer(keys, out);
    // Modifiers past the fourth are dropped, which keeps the pressed ones within their four slots.
    modifiers = modifiers.first(std::min<std::size_t>(modifiers.size(), 4));
    const auto wanted = [&](uint16_t code) {
        return std::find(modifiers.begin(), modifiers.end(), code) != modifiers.end();
    };
    // The user's held modifiers would change what the key types: lifted around it.
    std::array<uint16_t, modifierEvdevCodes.size()> lifted{};
    std::size_t liftedCount = 0;
    for (const uint16_t code : modifierEvdevCodes) {
        // A held modifier that the stroke wants stays down and is not pressed again below.
        if (keys.test(code) && !wanted(code)) {
            lifted[liftedCount++] = code;
            writer.key(code, 0);
        }
    }
    std::array<uint16_t, 4> pressed{};
    std::size_t pressedCount = 0;
    for (const uint16_t code : modifiers) {
        // The test sees the keys just written, so a modifier listed twice is pressed and released
        // once.
        if (!keys.test(code)) {
            pressed[pressedCount++] = code;
            writer.key(code, 1);
        }
    }
    const bool moved = liftedCount > 0 || pressedCount > 0;
    if (moved) {
        writer.sync();
    }
    writer.key(key, 1);
    writer.sync();
    writer.key(key, 0);
    writer.sync();
    for (std::size_t i = pressedCount; i > 0; --i) {
        writer.key(pressed[i - 1], 0);
    }
    for (std::size_t i = 0; i < liftedCount; ++i) {
        writer.key(lifted[i], 1);
    }
    if (moved) {
        writer.sync();
    }
    return writer.count();
}

std::size_t EvdevEventEncoder::encode(const PlatformEvent& event, EvdevKeyState& keys,
                                      std::span<input_event, maxEvents> out) {
    Writer writer(keys, out);
    switch (event.type) {
    case EventType::keyDown:
    case EventType::keyUp: {
        // The backend types text itself, as key strokes of the active layout.
        if (!event.unicodeString.empty()) {
            return 0;
        }
        const std::optional<uint16_t> code = evdevKeyOf(event);
        if (!code) {
            return 0;
        }
        // Key up is 0, a first press 1 and an autorepeat 2, as the kernel reports keys.
        int32_t value = 0;
        if (event.type == EventType::keyDown) {
            value = event.field(EventField::keyboardEventAutorepeat) != 0 ? 2 : 1;
        }
        // A wrap would press or release modifiers around the very key that is changing them.
        if (EvdevKeyTable::isModifierEvdevCode(*code)) {
            writer.key(*code, value);
            writer.sync();
            return writer.count();
        }
        // V posted with the command flag and nothing held gives left Meta down, V down and left
        // Meta up, each followed by a report: six records.
        ModifierWrap wrap(writer, event.flags);
        writer.key(*code, value);
        writer.sync();
        wrap.restore();
        return writer.count();
    }
    case EventType::flagsChanged: {
        const std::optional<uint16_t> code = evdevKeyOf(event);
        const uint64_t flag = code ? flagForModifierEvdevCode(*code) : 0;
        if (flag == 0) {
            return 0;
        }
        // The flag covers both sides of a class, so it cannot tell which key moved. With both
        // Shifts down and the left one let go, the flag is still set, but the left key is known to
        // be down, so this is its release.
        bool down = (event.flags & flag) != 0 && !keys.test(*code);
        // Caps Lock's flag is the lock, not the key: its press and release alternate.
        if (*code == KEY_CAPSLOCK) {
            down = !keys.test(*code);
        }
        writer.key(*code, down ? 1 : 0);
        writer.sync();
        return writer.count();
    }
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp: {
        const std::optional<uint16_t> code = evdevButtonOf(event);
        if (!code) {
            return 0;
        }
        const bool down = event.type == EventType::leftMouseDown ||
                          event.type == EventType::rightMouseDown ||
                          event.type == EventType::otherMouseDown;
        // The modifiers are put back after this one event, so a click's press and release each
        // bring their own.
        ModifierWrap wrap(writer, event.flags);
        writer.key(*code, down ? 1 : 0);
        writer.sync();
        wrap.restore();
        return writer.count();
    }
    case EventType::scrollWheel: {
        if (!hasScrollMotion(event)) {
            return 0;
        }
        ModifierWrap wrap(writer, event.flags);
        writeScroll(writer, event);
        writer.sync();
        wrap.restore();
        return writer.count();
    }
    default:
        return 0;
    }
}

} // namespace brindlewave
