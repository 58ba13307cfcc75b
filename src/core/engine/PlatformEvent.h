#pragma once

#include "model/EventFlags.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brindlewave {

// Event type numbers of the platform's input stream; bit n of an event mask selects type n.
enum class EventType : uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    // The input source let go after a handler call ran too long.
    tapDisabledByTimeout = 0xFFFFFFFE,
};

constexpr uint64_t eventMaskBit(EventType type) {
    return uint64_t{1} << static_cast<uint32_t>(type);
}

// Integer fields an event carries, by their platform numbers.
enum class EventField : uint32_t {
    mouseEventClickState = 1,
    mouseEventButtonNumber = 3,
    keyboardEventAutorepeat = 8,
    keyboardEventKeycode = 9,
    scrollWheelEventDeltaAxis1 = 11, // vertical, positive up
    scrollWheelEventDeltaAxis2 = 12, // horizontal, positive left
    eventSourceUserData = 42,
    scrollWheelEventIsContinuous = 88,
};

struct EventLocation {
    double x = 0;
    double y = 0;
    friend bool operator==(const EventLocation&, const EventLocation&) = default;
};

// One input event as the engine sees it: a plain value, fixed in size apart from the text that
// typed-text events carry.
struct PlatformEvent {
    static constexpr std::array<EventField, 8> allFields = {
        EventField::mouseEventClickState,       EventField::mouseEventButtonNumber,
        EventField::keyboardEventAutorepeat,    EventField::keyboardEventKeycode,
        EventField::scrollWheelEventDeltaAxis1, EventField::scrollWheelEventDeltaAxis2,
        EventField::eventSourceUserData,        EventField::scrollWheelEventIsContinuous,
    };

    EventType type = EventType::keyDown;
    uint64_t flags = 0;
    EventLocation location;
    std::u16string unicodeString; // keyboard events only

    int64_t field(EventField field) const { return values_[slot(field)]; }
    void setField(EventField field, int64_t value) {
        values_[slot(field)] = value;
        setMask_ |= static_cast<uint8_t>(1u << slot(field));
    }
    bool hasField(EventField field) const { return (setMask_ >> slot(field)) & 1u; }

    // The slot of a field number, or none for a number the model does not know.
    static std::optional<EventField> fieldForNumber(uint32_t number);

    friend bool operator==(const PlatformEvent&, const PlatformEvent&) = default;

private:
    static constexpr std::size_t slot(EventField field) {
        for (std::size_t i = 0; i < allFields.size(); ++i) {
            if (allFields[i] == field) {
                return i;
            }
        }
        return 0;
    }

    std::array<int64_t, allFields.size()> values_{};
    uint8_t setMask_ = 0;
};

inline std::optional<EventField> PlatformEvent::fieldForNumber(uint32_t number) {
    for (EventField field : allFields) {
        if (static_cast<uint32_t>(field) == number) {
            return field;
        }
    }
    return std::nullopt;
}

} // namespace brindlewave
