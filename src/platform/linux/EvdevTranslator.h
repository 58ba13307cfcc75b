#pragma once

#include "engine/PlatformEvent.h"

#include <cstdint>
#include <linux/input.h>
#include <optional>
#include <span>

namespace brindlewave {

// Receives one frame's translation, in order. No allocation happens on the way.
class EvdevFrameSink {
public:
    virtual ~EvdevFrameSink() = default;
    // An event for the engine and the raw events it was made of; passing it re-emits them.
    virtual void translated(const PlatformEvent& event, std::span<const input_event> raw) = 0;
    // Raw events with no platform meaning (pointer motion, MSC_SCAN, other codes): they pass.
    virtual void untranslated(std::span<const input_event> raw) = 0;
};

// Per-device state a translation needs: the wheel's partial high-resolution motion since its
// last notch, in the kernel's signs (up and right positive).
struct EvdevWheelState {
    int32_t verticalRemainder = 0;
    int32_t horizontalRemainder = 0;
};

// Turns kernel input frames into platform events. The modifier flags are seat-wide, so one
// translator serves every device of a tap; it is used from one thread.
class EvdevTranslator {
public:
    // One frame: the events up to, not including, its SYN_REPORT.
    void translateFrame(std::span<const input_event> frame, EvdevWheelState& wheel,
                        EvdevFrameSink& sink);

    // The flag word as it stands (Shift, Control, Option, Command, Caps Lock, Fn).
    uint64_t flags() const { return flags_; }
    // Caps Lock's lock state, read from a keyboard's LED when its grab begins.
    void setCapsLock(bool on);
    // Every modifier up, Caps Lock kept: after the devices were ungrabbed, or resynchronised.
    void releaseModifiers();

private:
    // None for a key event with no platform meaning (a modifier's repeat, a BTN_* code that is no
    // mouse button, an unknown value).
    std::optional<PlatformEvent> translateKey(const input_event& raw);
    void updateModifier(uint16_t keyCode, uint64_t flag, bool down);

    uint64_t flags_ = 0;
    // Which modifier keys are down, by their catalog bit, so a twin key keeps the flag set.
    uint32_t modifierKeysDown_ = 0;
};

} // namespace brindlewave
