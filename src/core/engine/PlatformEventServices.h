#pragma once

#include "InputSource.h"
#include "PlatformEvent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace brindlewave {

// Called on the tap's run-loop thread for every event of its mask, before delivery, and with the
// disabled notices. Must return quickly; it may post events, which come back through the tap.
using TapCallback = TapDecision (*)(void* userInfo, const PlatformEvent& event);

// Button argument of a created mouse event.
enum class MouseButtonArgument : int32_t { left = 0, right = 1, center = 2 };

// Backend-owned handles. Their inner working is the backend's business.
class EventTap {
public:
    virtual ~EventTap() = default;
};
class RunLoopSource {
public:
    virtual ~RunLoopSource() = default;
};
class RunLoop {
public:
    virtual ~RunLoop() = default;
};
class EventSource {
public:
    virtual ~EventSource() = default;
};

// The system's input services: an input hook that may swallow events, run loops for its thread,
// event creation and posting, and the two permissions. Fields and flags of an event are plain
// members of PlatformEvent. Everything may be called from any thread unless noted.
class PlatformEventServices {
public:
    virtual ~PlatformEventServices() = default;

    // None without the Accessibility permission, or when the system refuses. The callback is
    // called with `userInfo`, which the tap does not own.
    virtual std::shared_ptr<EventTap> tapCreate(uint64_t eventMask, TapCallback callback,
                                                void* userInfo) = 0;
    virtual void tapEnable(EventTap& tap, bool enable) = 0;
    virtual bool tapIsEnabled(EventTap& tap) = 0;
    // After this the callback is never called again for this tap.
    virtual void tapInvalidate(EventTap& tap) = 0;

    virtual std::shared_ptr<RunLoopSource> runLoopSourceCreate(EventTap& tap) = 0;
    // The calling thread's run loop, created on first use.
    virtual std::shared_ptr<RunLoop> runLoopGetCurrent() = 0;
    virtual void runLoopAddSource(RunLoop& runLoop, RunLoopSource& source) = 0;
    virtual void runLoopRemoveSource(RunLoop& runLoop, RunLoopSource& source) = 0;
    // Runs the calling thread's run loop until runLoopStop() is called for it.
    virtual void runLoopRun() = 0;
    virtual void runLoopStop(RunLoop& runLoop) = 0;

    // The HID system state source; none when it cannot be made.
    virtual std::shared_ptr<EventSource> eventSourceCreate() = 0;
    // A key down or up for the key code, flags 0. `source` may be null.
    virtual std::optional<PlatformEvent> keyboardEventCreate(EventSource* source, uint16_t keyCode,
                                                             bool keyDown) = 0;
    virtual std::optional<PlatformEvent> mouseEventCreate(EventSource* source, EventType type,
                                                          EventLocation location,
                                                          MouseButtonArgument button) = 0;
    // An empty event: its location is the pointer's current place.
    virtual std::optional<PlatformEvent> eventCreate() = 0;
    // At the hardware level: the event passes every tap, ours included, with its fields intact.
    virtual void post(const PlatformEvent& event) = 0;
    // The characters of a text that typing cannot produce here (the keyboard layout has no key
    // for them); empty where any text can be typed.
    virtual std::u16string untypableCharacters(std::u16string_view text) = 0;

    // Accessibility: may the process post events and swallow input.
    virtual bool isProcessTrusted() = 0;
    virtual bool isProcessTrustedWithPrompt() = 0;
    // Input Monitoring: may the process read input.
    virtual bool preflightListenEventAccess() = 0;
    virtual bool requestListenEventAccess() = 0;
};

} // namespace brindlewave
