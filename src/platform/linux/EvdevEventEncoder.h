#pragma once

#include "engine/PlatformEvent.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <linux/input.h>
#include <span>

namespace brindlewave {

// Which keys and buttons are down on the output device, by KEY_*/BTN_* code.
using EvdevKeyState = std::bitset<KEY_CNT>;

// Turns an event the program posts into kernel events for the output device. The output's
// modifier keys are made to match the event's flags around it: missing ones are pressed, extra
// ones released, and both are put back after the event, so the applications see exactly the
// posted flags and the user's held modifiers afterwards. Posted pointer events act at the
// pointer's current place, so their location is not used.
class EvdevEventEncoder {
public:
    // Room for the longest encoding: four modifiers pressed or released, up to eight held
    // modifier keys moved, the event, and their restoration, with SYN_REPORTs.
    static constexpr std::size_t maxEvents = 48;

    // Writes the encoding of `event` into `out` and returns how many were written: 0 for an
    // event with no kernel form (a key code without a key, a typed-text event, a notice).
    // `keys` is the output's state before; the encoding's effect on it is applied.
    static std::size_t encode(const PlatformEvent& event, EvdevKeyState& keys,
                              std::span<input_event, maxEvents> out);

    // Writes one typed character: the key with the layout's modifiers (at most four are used)
    // in place of the ones held. Modifier changes go in reports of their own before and after
    // the key, since some toolkits misread a report that moves a modifier together with a key.
    static std::size_t encodeStroke(uint16_t key, std::span<const uint16_t> modifiers,
                                    EvdevKeyState& keys, std::span<input_event, maxEvents> out);
};

} // namespace brindlewave
