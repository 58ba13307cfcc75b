#pragma once

#include "engine/PlatformEventServices.h"

#include <chrono>
#include <linux/input.h>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace brindlewave {

class KeyboardLayoutTyper;
class UinputOutputDevice;

// The input services of a Linux desktop, under Wayland and X11 alike, at the kernel's level: a
// tap grabs the keyboards (and, when its mask has button or scroll types, the mice) under
// /dev/input, reads them on its run loop's thread, and re-emits what passes through one
// long-lived uinput device, which also carries every posted event. Our own device is never
// grabbed, so posted events do not come back through the tap.
class EvdevEventServices final : public PlatformEventServices {
public:
    struct Options {
        std::string inputDirectory = "/dev/input";
        std::string uinputPath = "/dev/uinput";
        // A callback running longer than this has its devices ungrabbed at once.
        std::chrono::milliseconds callbackTimeout{1000};
    };

    EvdevEventServices();
    explicit EvdevEventServices(Options options);
    // Releases every key and button still down on the output device.
    ~EvdevEventServices() override;

    EvdevEventServices(const EvdevEventServices&) = delete;
    EvdevEventServices& operator=(const EvdevEventServices&) = delete;

    std::shared_ptr<EventTap> tapCreate(uint64_t eventMask, TapCallback callback,
                                        void* userInfo) override;
    void tapEnable(EventTap& tap, bool enable) override;
    bool tapIsEnabled(EventTap& tap) override;
    void tapInvalidate(EventTap& tap) override;

    std::shared_ptr<RunLoopSource> runLoopSourceCreate(EventTap& tap) override;
    std::shared_ptr<RunLoop> runLoopGetCurrent() override;
    void runLoopAddSource(RunLoop& runLoop, RunLoopSource& source) override;
    void runLoopRemoveSource(RunLoop& runLoop, RunLoopSource& source) override;
    void runLoopRun() override;
    void runLoopStop(RunLoop& runLoop) override;

    std::shared_ptr<EventSource> eventSourceCreate() override;
    std::optional<PlatformEvent> keyboardEventCreate(EventSource* source, uint16_t keyCode,
                                                     bool keyDown) override;
    std::optional<PlatformEvent> mouseEventCreate(EventSource* source, EventType type,
                                                  EventLocation location,
                                                  MouseButtonArgument button) override;
    // The pointer's place is not known at this level: (0, 0).
    std::optional<PlatformEvent> eventCreate() override;
    // Writes the event to the output device, creating the device on first use; a key-down event
    // carrying text types the text with the keyboard layout's strokes.
    void post(const PlatformEvent& event) override;
    std::u16string untypableCharacters(std::u16string_view text) override;

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;

    // Every key and button that is down on the output device goes up.
    void releaseAllOutput();

private:
    class Tap;
    class Source;
    class Loop;
    friend class EvdevTapRun;

    // Creates the output device on first use.
    UinputOutputDevice* outputDeviceLocked();
    bool hasOutputDevice();
    void writeOutput(std::span<const input_event> events);
    void typeText(std::u16string_view text);
    const KeyboardLayoutTyper* typer();
    static Tap& asTap(EventTap& tap);

    Options options_;
    std::mutex outputLock_;
    std::unique_ptr<UinputOutputDevice> output_;
    bool outputFailed_ = false;
    std::once_flag typerOnce_;
    std::unique_ptr<KeyboardLayoutTyper> typer_;
};

} // namespace brindlewave
