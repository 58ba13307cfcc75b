/*
 * Splits each kernel frame into what the engine must judge and what merely passes, handing both to
 * the sink while the frame is walked. Keys and buttons become one event each at their place in the
 * frame, while wheel events are gathered and delivered as a single scroll at the end. Stretches
 * with no platform meaning go out untranslated before the next translated event, so their order is
 * kept. The modifier flags live in the translator and each key updates them before its event is
 * stamped, so frames must arrive in the order they were read. Partial wheel motion belongs to the
 * caller's per-device state.
 */
#include "EvdevTranslator.h"

#include "EvdevKeyTable.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace brindlewave {
namespace {

constexpr uint16_t firstModifierKeyCode = 54;
constexpr uint16_t capsLockKeyCode = 57;
constexpr uint16_t lastModifierKeyCode = 63;

constexpr int32_t keyReleased = 0;
constexpr int32_t keyPressed = 1;
constexpr int32_t keyRepeated = 2;

// The code must lie from 54 to 63, which map to bits 0 to 9; a lower code would shift by a
// negative count, which is undefined.
uint32_t modifierBit(uint16_t keyCode) {
    return 1u << (keyCode - firstModifierKeyCode);
}

bool isWheelEvent(const input_event& event) {
    return event.type == EV_REL &&
           (event.code == REL_WHEEL || event.code == REL_HWHEEL || event.code == REL_WHEEL_HI_RES ||
            event.code == REL_HWHEEL_HI_RES);
}

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The partial motion since the last notch; the kernel starts its own count afresh when the
// wheel turns back, and so does this.
void accumulate(int32_t& remainder, int64_t motion) {
    // With 90 gathered, a motion of 30 gives 120, but a motion of -30 gives -30 rather than 60.
    // Zero motion changes nothing.
    if ((remainder > 0 && motion < 0) || (remainder < 0 && motion > 0)) {
        remainder = 0;
    }
    remainder = clampToInt32(remainder + motion);
}

// A frame's wheel motion, summed per axis in the kernel's signs.
struct WheelMotion {
    // Sums are 64 bits wide so that adding several 32-bit values from one frame cannot overflow.
    // The notch flags are kept apart from the sums because two opposite notches add up to zero and
    // still count as notches.
    int64_t vertical = 0;
    int64_t horizontal = 0;
    int64_t verticalHighRes = 0;
    int64_t horizontalHighRes = 0;
    bool verticalNotch = false;
    bool horizontalNotch = false;
    bool highRes = false;

    void add(const input_event& event) {
        switch (event.code) {
        case REL_WHEEL:
            vertical += event.value;
            verticalNotch = true;
            break;
        case REL_HWHEEL:
            horizontal += event.value;
            horizontalNotch = true;
            break;
        case REL_WHEEL_HI_RES:
            verticalHighRes += event.value;
            highRes = true;
            break;
        default:
            horizontalHighRes += event.value;
            highRes = true;
            break;
        }
    }

    // A notch on either axis makes the event discrete; an axis without one keeps gathering its
    // partial motion. Without any notch, high-resolution motion is a continuous scroll.
    PlatformEvent scrollEvent(uint64_t flags, EvdevWheelState& wheel) const {
        // A frame with one notch up and 120 high-resolution units is discrete with delta 1, since
        // the 120 describes the same movement. A frame with only 30 units to the right is
        // continuous, with -30 on axis 2. The remainders are updated either way but do not enter
        // the event.
        const bool continuous = highRes && !verticalNotch && !horizontalNotch;
        if (verticalNotch) {
            wheel.verticalRemainder = 0;
        } else {
            accumulate(wheel.verticalRemainder, verticalHighRes);
        }
        if (horizontalNotch) {
            wheel.horizontalRemainder = 0;
        } else {
            accumulate(wheel.horizontalRemainder, horizontalHighRes);
        }
        PlatformEvent event;
        event.type = EventType::scrollWheel;
        event.flags = flags;
        event.setField(EventField::scrollWheelEventDeltaAxis1,
                       continuous ? verticalHighRes : vertical);
        // The kernel counts right as positive, the platform left.
        event.setField(EventField::scrollWheelEventDeltaAxis2,
                       -(continuous ? horizontalHighRes : horizontal));
        event.setField(EventField::scrollWheelEventIsContinuous, continuous ? 1 : 0);
        return event;
    }
};

// Enough for one of each wheel code, twice; further ones pass untranslated.
constexpr std::size_t maxWheelEvents = 8;

} // namespace

void EvdevTranslator::setCapsLock(bool on) {
    // Sets the state outright instead of turning it over, so repeating a call with the same value
    // is harmless.
    flags_ = on ? (flags_ | EventFlags::alphaShift) : (flags_ & ~EventFlags::alphaShift);
}

void EvdevTranslator::releaseModifiers() {
    // The held keys must be cleared together with the flags: a stale bit would keep its flag set
    // after the twin key is next pressed and released.
    modifierKeysDown_ = 0;
    flags_ &= EventFlags::alphaShift;
}

void EvdevTranslator::translateFrame(std::span<const input_event> frame, EvdevWheelState& wheel,
                                     EvdevFrameSink& sink) {
    // Wheel events may lie apart in the frame, yet the sink takes one contiguous span, so they are
    // copied here. That span points into this local array and is valid only during the sink's
    // call.
    std::array<input_event, maxWheelEvents> wheelEvents{};
    std::size_t wheelCount = 0;
    WheelMotion motion;

    std::size_t runStart = 0;
    // Hands over the pending events before index end, then skips the event at end, which the
    // caller delivers itself. For a frame of scan code, key, pointer motion and wheel, the sink
    // gets the scan code, the key, the motion and lastly the scroll.
    const auto endRun = [&](std::size_t end) {
        if (end > runStart) {
            sink.untranslated(frame.subspan(runStart, end - runStart));
        }
        runStart = end + 1;
    };

    for (std::size_t i = 0; i < frame.size(); ++i) {
        const input_event& raw = frame[i];
        // When the array is full, a further wheel event falls through to the type test below and
        // stays in the current run, so its motion is not part of the scroll.
        if (isWheelEvent(raw) && wheelCount < wheelEvents.size()) {
            endRun(i);
            wheelEvents[wheelCount++] = raw;
            motion.add(raw);
            continue;
        }
        if (raw.type != EV_KEY) {
            continue;
        }
        const std::optional<PlatformEvent> event = translateKey(raw);
        // A key without a translation does not end the run; it leaves with its neighbours as
        // untranslated.
        if (event) {
            endRun(i);
            sink.translated(*event, frame.subspan(i, 1));
        }
    }
    // Flushes the tail before the scroll is sent. If the last event was taken out of the run,
    // nothing is pending and the sink is not called.
    endRun(frame.size());

    if (wheelCount > 0) {
        // The scroll carries the flags as they stand after all keys of this frame, even those that
        // followed the wheel events.
        sink.translated(motion.scrollEvent(flags_, wheel),
                        std::span<const input_event>(wheelEvents.data(), wheelCount));
    }
}

std::optional<PlatformEvent> EvdevTranslator::translateKey(const input_event& raw) {
    if (raw.value != keyReleased && raw.value != keyPressed && raw.value != keyRepeated) {
        return std::nullopt;
    }
    // Buttons are looked up before keys because both arrive as EV_KEY. Buttons beyond the first
    // two share one event type and are told apart by the number field.
    if (const std::optional<int32_t> button = EvdevKeyTable::buttonNumberForEvdevCode(raw.code)) {
        if (raw.value == keyRepeated) {
            return std::nullopt;
        }
        const bool down = raw.value == keyPressed;
        PlatformEvent event;
        switch (*button) {
        case 0:
            event.type = down ? EventType::leftMouseDown : EventType::leftMouseUp;
            break;
        case 1:
            event.type = down ? EventType::rightMouseDown : EventType::rightMouseUp;
            break;
        default:
            event.type = down ? EventType::otherMouseDown : EventType::otherMouseUp;
            break;
        }
        event.flags = flags_;
        event.setField(EventField::mouseEventClickState, 1);
        event.setField(EventField::mouseEventButtonNumber, *button);
        return event;
    }
    const std::optional<uint16_t> keyCode = EvdevKeyTable::keyCodeForEvdevCode(raw.code);
    if (!keyCode) {
        return std::nullopt;
    }
    PlatformEvent event;
    event.setField(EventField::keyboardEventKeycode, *keyCode);
    if (const uint64_t flag = EventFlags::forModifierKeyCode(*keyCode); flag != 0) {
        // A held modifier's repeats mean nothing to the platform.
        if (raw.value == keyRepeated) {
            return std::nullopt;
        }
        // Must come before the flags are copied, so that the event shows the state after the
        // change: a press carries its own flag, and a release lacks it unless a twin is still
        // down.
        updateModifier(*keyCode, flag, raw.value == keyPressed);
        event.type = EventType::flagsChanged;
        event.flags = flags_;
        return event;
    }
    event.type = raw.value == keyReleased ? EventType::keyUp : EventType::keyDown;
    event.flags = flags_;
    event.setField(EventField::keyboardEventAutorepeat, raw.value == keyRepeated ? 1 : 0);
    return event;
}

void EvdevTranslator::updateModifier(uint16_t keyCode, uint64_t flag, bool down) {
    const uint32_t bit = modifierBit(keyCode);
    modifierKeysDown_ = down ? (modifierKeysDown_ | bit) : (modifierKeysDown_ & ~bit);
    if (keyCode == capsLockKeyCode) {
        // A lock: each press turns it over, the release leaves it.
        if (down) {
            flags_ ^= flag;
        }
        // Going on to the twin test would clear the lock as soon as the key is released.
        return;
    }
    // Gathers the bits of the keys that share this flag. With both twins down, releasing one
    // leaves the other's bit in the mask and the flag stays; releasing the second clears it.
    uint32_t twins = 0;
    for (uint16_t code = firstModifierKeyCode; code <= lastModifierKeyCode; ++code) {
        if (EventFlags::forModifierKeyCode(code) == flag) {
            twins |= modifierBit(code);
        }
    }
    flags_ = (modifierKeysDown_ & twins) != 0 ? (flags_ | flag) : (flags_ & ~flag);
}

} // namespace brindlewave
