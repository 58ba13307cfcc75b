#pragma once

#include "PlatformEvent.h"

#include <cstdint>

namespace brindlewave {

// What the handler does with an event it was given.
enum class TapDecision { pass, swallow };

// Receives the input a source reads, on the source's own thread.
class InputHandler {
public:
    virtual ~InputHandler() = default;

    // Called for every event whose type is in the source's mask, before the system sees it, and
    // with a tapDisabledByTimeout notice after the source let go of the devices because a call
    // ran too long. Must return quickly; it may post events and call the source's resume() or
    // stop().
    virtual TapDecision handleInput(const PlatformEvent& event) = 0;
};

// The system's input, read before the desktop gets it: while started, the devices the mask needs
// are held by the source, and what the handler passes goes on to the system.
class InputSource {
public:
    virtual ~InputSource() = default;

    // Starts reading on a thread of the source's own and calls `handler` there; the handler must
    // outlive the run. False (and nothing held) when the devices or the output cannot be taken.
    // A running source is stopped first.
    virtual bool start(uint64_t eventMask, InputHandler& handler) = 0;
    // After a time-out: take the devices again. Any thread.
    virtual void resume() = 0;
    // Any thread, any number of times. Lets every device go and releases what the output holds;
    // once it returns the handler is not called again, except that a call from the handler itself
    // returns at once and its run ends after that call.
    virtual void stop() = 0;

    virtual bool isRunning() const = 0;
    // The mask of the running read; 0 when stopped.
    virtual uint64_t eventMask() const = 0;
};

} // namespace brindlewave
