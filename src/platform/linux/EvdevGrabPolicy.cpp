/*
 * Sorts input devices and input folder changes into the few cases a reader must act on, keeping no
 * state between calls. A device's name and capabilities give its kind, which is then weighed
 * against the event mask to tell whether the device is needed. Folder changes take a separate
 * path: the entry name is parsed first, and the inotify mask counts only for event nodes.
 */
#include "EvdevGrabPolicy.h"

#include "EvdevDevice.h"

#include <charconv>
#include <cstring>
#include <libevdev/libevdev.h>
#include <sys/inotify.h>

namespace brindlewave {

namespace {

// All five keys must be present, so a device with just a few keys, such as a keypad or a power
// button, does not pass.
bool hasLetterKeys(const libevdev* device) {
    for (unsigned code : {KEY_A, KEY_E, KEY_Q, KEY_Z, KEY_SPACE}) {
        if (!libevdev_has_event_code(device, EV_KEY, code)) {
            return false;
        }
    }
    return true;
}

bool isRelativePointer(const libevdev* device) {
    if (libevdev_has_event_type(device, EV_ABS)) {
        return false;
    }
    const bool moves = libevdev_has_event_code(device, EV_REL, REL_X) &&
                       libevdev_has_event_code(device, EV_REL, REL_Y);
    // Either wheel is enough, so a device that scrolls but lacks X and Y motion still passes if it
    // has a left button.
    const bool scrolls = libevdev_has_event_code(device, EV_REL, REL_WHEEL) ||
                         libevdev_has_event_code(device, EV_REL, REL_HWHEEL);
    return (moves || scrolls) && libevdev_has_event_code(device, EV_KEY, BTN_LEFT);
}

} // namespace

EvdevDeviceKind EvdevGrabPolicy::classify(const libevdev* device) {
    const char* name = libevdev_get_name(device);
    // Tested before the capabilities, because an output device able to send letter keys would
    // otherwise count as a keyboard and be grabbed.
    if (name != nullptr && std::strcmp(name, outputDeviceName) == 0) {
        return EvdevDeviceKind::ownOutput;
    }
    if (hasLetterKeys(device)) {
        return EvdevDeviceKind::keyboard;
    }
    if (isRelativePointer(device)) {
        return EvdevDeviceKind::pointer;
    }
    return EvdevDeviceKind::other;
}

bool EvdevGrabPolicy::needs(EvdevDeviceKind kind, uint64_t eventMask) {
    switch (kind) {
    case EvdevDeviceKind::keyboard:
        return true;
    case EvdevDeviceKind::pointer:
        return (eventMask & pointerTypesMask) != 0;
    case EvdevDeviceKind::other:
    case EvdevDeviceKind::ownOutput:
        return false;
    }
    return false;
}

int EvdevGrabPolicy::eventNodeNumber(std::string_view name) {
    constexpr std::string_view prefix = "event";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return -1;
    }
    // The whole rest must be a non-negative int: "event12" gives 12, while "event1x" stops early,
    // "event-1" parses as negative and an overflowing number sets an error, so all three give -1.
    int number = -1;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
    return error == std::errc{} && stop == end && number >= 0 ? number : -1;
}

EvdevNodeChange EvdevGrabPolicy::nodeChange(uint32_t inotifyMask, std::string_view name) {
    if (eventNodeNumber(name) < 0) {
        return EvdevNodeChange::ignore;
    }
    // Removal is tested first, so a mask holding both kinds of bits counts as removed.
    if ((inotifyMask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        return EvdevNodeChange::removed;
    }
    if ((inotifyMask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) != 0) {
        return EvdevNodeChange::appeared;
    }
    return EvdevNodeChange::ignore;
}

} // namespace brindlewave
