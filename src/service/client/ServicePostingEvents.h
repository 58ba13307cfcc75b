#pragma once

#include "InputServiceClient.h"
#include "engine/PlatformEventServices.h"

#include <memory>

namespace brindlewave {

class EvdevEventServices;

// The application's input services when the input service holds the devices: posted events go
// to the service, events are made as the Linux backend makes them, and typing is checked against
// this system's keyboard layout. There is no tap here: the service runs it.
class ServicePostingEvents final : public PlatformEventServices {
public:
    explicit ServicePostingEvents(std::shared_ptr<InputServiceClient> client);
    ~ServicePostingEvents() override;

    // None: the service decides per event.
    std::shared_ptr<EventTap> tapCreate(uint64_t eventMask, TapCallback callback,
                                        void* userInfo) override;
    void tapEnable(EventTap& tap, bool enable) override;
    bool tapIsEnabled(EventTap& tap) override;
    void tapInvalidate(EventTap& tap) override;
    std::shared_ptr<RunLoopSource> runLoopSourceCreate(EventTap& tap) override;
    std::shared_ptr<RunLoop> runLoopGetCurrent() override;
    void runLoopAddSource(RunLoop& runLoop, RunLoopSource& source) override;
    void runLoopRemoveSource(RunLoop& runLoop, RunLoopSource& source) override;
    // Returns at once: there is nothing to run.
    void runLoopRun() override;
    void runLoopStop(RunLoop& runLoop) override;

    std::shared_ptr<EventSource> eventSourceCreate() override;
    std::optional<PlatformEvent> keyboardEventCreate(EventSource* source, uint16_t keyCode,
                                                     bool keyDown) override;
    std::optional<PlatformEvent> mouseEventCreate(EventSource* source, EventType type,
                                                  EventLocation location,
                                                  MouseButtonArgument button) override;
    std::optional<PlatformEvent> eventCreate() override;
    // Sent to the service, which posts it on its output device; dropped while not connected.
    void post(const PlatformEvent& event) override;
    std::u16string untypableCharacters(std::u16string_view text) override;

    // Connected and welcomed: the service serves this user.
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;

private:
    std::shared_ptr<InputServiceClient> client_;
    // Never tapped and never posted through: it only makes events and knows the layout.
    std::unique_ptr<EvdevEventServices> local_;
};

} // namespace brindlewave
