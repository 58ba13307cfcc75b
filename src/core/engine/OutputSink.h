#pragma once

#include "PlatformEvent.h"

#include <string>
#include <string_view>

namespace brindlewave {

// Where the program's own events go: at the hardware level, past every input source, ours
// included. Any thread.
class OutputSink {
public:
    virtual ~OutputSink() = default;

    // Posts the event; a key-down event carrying text types the text instead, with the keyboard
    // layout's strokes. Dropped when there is no output.
    virtual void post(const PlatformEvent& event) = 0;
    // Every key and button the sink holds down goes up.
    virtual void releaseAll() = 0;
    // The characters of a text that typing cannot produce here (the keyboard layout has no key
    // for them); empty where any text can be typed.
    virtual std::u16string untypableCharacters(std::u16string_view text) = 0;
    // Where a posted button event lands when it names no place.
    virtual EventLocation pointerLocation() const { return {}; }
};

} // namespace brindlewave
