/*
 * Sends output events to the input service and remembers which keys and buttons they leave
 * pressed. post() records an event only after the client accepts it, and releaseAll() turns the
 * record into release events. The record is guarded by a lock; text checks use a separate layout
 * object built on first use.
 */
#include "ServiceOutputSink.h"

#include "linux/KeyboardLayoutTyper.h"

#include <vector>

namespace brindlewave {

namespace {

std::optional<EventType> upTypeOfButton(EventType down) {
    switch (down) {
    case EventType::leftMouseDown:
        return EventType::leftMouseUp;
    case EventType::rightMouseDown:
        return EventType::rightMouseUp;
    case EventType::otherMouseDown:
        return EventType::otherMouseUp;
    default:
        return std::nullopt;
    }
}

} // namespace

ServiceOutputSink::ServiceOutputSink(std::shared_ptr<InputServiceClient> client)
    : client_(std::move(client)) {}

ServiceOutputSink::~ServiceOutputSink() = default;

void ServiceOutputSink::post(const PlatformEvent& event) {
    // An event that was not sent pressed nothing, so it must not be tracked.
    if (client_->post(event)) {
        track(event);
    }
}

void ServiceOutputSink::track(const PlatformEvent& event) {
    // Typed text goes down and up inside the service.
    if (!event.unicodeString.empty()) {
        return;
    }
    const int64_t button = event.field(EventField::mouseEventButtonNumber);
    std::lock_guard guard(lock_);
    switch (event.type) {
    case EventType::keyDown:
        keysDown_.insert(event.field(EventField::keyboardEventKeycode));
        break;
    case EventType::keyUp:
        keysDown_.erase(event.field(EventField::keyboardEventKeycode));
        break;
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
        // Stored under the up type so that the matching release finds it: otherMouseDown with
        // number 4 is kept as (otherMouseUp, 4), the very pair the up event erases. Repeated downs
        // leave one entry.
        buttonsDown_.emplace(*upTypeOfButton(event.type), button);
        break;
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseUp:
        buttonsDown_.erase({event.type, button});
        break;
    default:
        break;
    }
}

void ServiceOutputSink::releaseAll() {
    // Collected under the lock but sent after it is released, so sending never holds up track().
    std::vector<PlatformEvent> releases;
    {
        std::lock_guard guard(lock_);
        for (const int64_t keyCode : keysDown_) {
            PlatformEvent up;
            up.type = EventType::keyUp;
            up.setField(EventField::keyboardEventKeycode, keyCode);
            releases.push_back(up);
        }
        for (const auto& [type, button] : buttonsDown_) {
            PlatformEvent up;
            up.type = type;
            up.setField(EventField::mouseEventButtonNumber, button);
            releases.push_back(up);
        }
        keysDown_.clear();
        buttonsDown_.clear();
    }
    // Goes straight to the client, as the sets are already empty and there is nothing left to
    // track.
    for (const PlatformEvent& release : releases) {
        [[maybe_unused]] const bool sent = client_->post(release);
    }
}

std::u16string ServiceOutputSink::untypableCharacters(std::u16string_view text) {
    // Concurrent first callers wait here until the one layout object is ready.
    std::call_once(typerOnce_, [this] { typer_ = KeyboardLayoutTyper::createForSystemLayout(); });
    return brindlewave::untypableCharacters(typer_.get(), text);
}

} // namespace brindlewave
