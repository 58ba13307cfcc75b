#pragma once

#include "engine/PlatformEvent.h"

#include <cstdint>
#include <string_view>

struct libevdev;

namespace brindlewave {

// What a device node is to the input source, from its capabilities and name.
enum class EvdevDeviceKind {
    // Touchpads, touchscreens, tablets, joysticks, power buttons: left to the system.
    other,
    // Has letter keys; a keyboard with a pointing stick is a keyboard first.
    keyboard,
    // Relative motion or a wheel, with buttons, and no absolute axes.
    pointer,
    // The program's own output device: reading it would bring posted events back.
    ownOutput,
};

// What a change in the input folder means for the source.
enum class EvdevNodeChange { ignore, appeared, removed };

// Which devices a read needs and when one may be taken. No I/O: the source asks the kernel and
// acts on the answers.
namespace EvdevGrabPolicy {

inline constexpr uint64_t pointerTypesMask =
    eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp) |
    eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp) |
    eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp) |
    eventMaskBit(EventType::scrollWheel);

EvdevDeviceKind classify(const libevdev* device);

// Keyboards always (the emergency stop is read from them); pointers only when the mask has
// button or scroll types; nothing else, never our own device.
bool needs(EvdevDeviceKind kind, uint64_t eventMask);

// The number of an input folder entry named eventN; -1 for any other name.
int eventNodeNumber(std::string_view name);

// An inotify change of the input folder (its mask and entry name). Access rights often come
// after the node itself, with an attribute change, so that counts as appearing too.
EvdevNodeChange nodeChange(uint32_t inotifyMask, std::string_view name);

// Takes the device only while none of its keys is down, checked before and after the grab: a key
// pressed before the grab would have its release come to us, and stay down for the system.
// `Device` has anyKeyDown(), grab() and ungrab(). True when the device is held.
template <typename Device> bool grabWhenIdle(Device& device) {
    if (device.anyKeyDown() || !device.grab()) {
        return false;
    }
    if (device.anyKeyDown()) {
        device.ungrab();
        return false;
    }
    return true;
}

} // namespace EvdevGrabPolicy

} // namespace brindlewave
