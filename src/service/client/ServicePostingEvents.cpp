/*
 * Splits the work between two helpers: local_ builds events and checks text, while client_ carries
 * finished events away and its connection state answers the access questions. An event is
 * therefore created through local_ first and then handed to post. The tap and run loop calls do
 * nothing, and those that would create something return null.
 */
#include "ServicePostingEvents.h"

#include "linux/EvdevEventServices.h"

namespace brindlewave {

ServicePostingEvents::ServicePostingEvents(std::shared_ptr<InputServiceClient> client)
    : client_(std::move(client))
    , local_(std::make_unique<EvdevEventServices>()) {}

// Defined here, where EvdevEventServices is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ServicePostingEvents::~ServicePostingEvents() = default;

// The callback is dropped and will not be called, so callers must treat null as having no tap.
std::shared_ptr<EventTap> ServicePostingEvents::tapCreate(uint64_t, TapCallback, void*) {
    return nullptr;
}

void ServicePostingEvents::tapEnable(EventTap&, bool) {}

bool ServicePostingEvents::tapIsEnabled(EventTap&) {
    return false;
}

void ServicePostingEvents::tapInvalidate(EventTap&) {}

std::shared_ptr<RunLoopSource> ServicePostingEvents::runLoopSourceCreate(EventTap&) {
    return nullptr;
}

std::shared_ptr<RunLoop> ServicePostingEvents::runLoopGetCurrent() {
    return nullptr;
}

void ServicePostingEvents::runLoopAddSource(RunLoop&, RunLoopSource&) {}

void ServicePostingEvents::runLoopRemoveSource(RunLoop&, RunLoopSource&) {}

void ServicePostingEvents::runLoopRun() {}

void ServicePostingEvents::runLoopStop(RunLoop&) {}

std::shared_ptr<EventSource> ServicePostingEvents::eventSourceCreate() {
    return local_->eventSourceCreate();
}

std::optional<PlatformEvent>
ServicePostingEvents::keyboardEventCreate(EventSource* source, uint16_t keyCode, bool keyDown) {
    return local_->keyboardEventCreate(source, keyCode, keyDown);
}

std::optional<PlatformEvent> ServicePostingEvents::mouseEventCreate(EventSource* source,
                                                                    EventType type,
                                                                    EventLocation location,
                                                                    MouseButtonArgument button) {
    return local_->mouseEventCreate(source, type, location, button);
}

std::optional<PlatformEvent> ServicePostingEvents::eventCreate() {
    return local_->eventCreate();
}

void ServicePostingEvents::post(const PlatformEvent& event) {
    // The interface returns nothing, so a failed send is not reported to the caller.
    [[maybe_unused]] const bool sent = client_->post(event);
}

std::u16string ServicePostingEvents::untypableCharacters(std::u16string_view text) {
    return local_->untypableCharacters(text);
}

bool ServicePostingEvents::isProcessTrusted() {
    // Asked anew at each call, so the answer follows the connection as it drops or comes back.
    return client_->isConnected();
}

bool ServicePostingEvents::isProcessTrustedWithPrompt() {
    return isProcessTrusted();
}

bool ServicePostingEvents::preflightListenEventAccess() {
    return isProcessTrusted();
}

bool ServicePostingEvents::requestListenEventAccess() {
    return isProcessTrusted();
}

} // namespace brindlewave
