#include "EventSynthesizer.h"

#include "support/Text.h"

#include <thread>

namespace brindlewave {

struct EventSynthesizer::MacroPlayback {
    std::shared_ptr<EventSynthesizer> synthesizer;
    std::vector<MacroStep> steps;
    std::size_t next = 0;
    CancellationToken token;
    std::function<void()> completion;
};

EventSynthesizer::EventSynthesizer(std::shared_ptr<PlatformEventServices> services,
                                   std::shared_ptr<TaskPool> pool)
    : services_(std::move(services))
    , pool_(std::move(pool)) {}

bool EventSynthesizer::isSynthesized(const PlatformEvent& event) {
    return event.field(EventField::eventSourceUserData) == synthesizedEventTag;
}

EventSource* EventSynthesizer::source() {
    std::call_once(sourceOnce_, [this] { source_ = services_->eventSourceCreate(); });
    return source_.get();
}

EventLocation EventSynthesizer::pointerLocation() {
    const std::optional<PlatformEvent> probe = services_->eventCreate();
    return probe ? probe->location : EventLocation{};
}

void EventSynthesizer::postMarked(PlatformEvent& event, ModifierMask modifiers) {
    event.flags = modifiers.cgEventFlags();
    event.setField(EventField::eventSourceUserData, synthesizedEventTag);
    services_->post(event);
}

void EventSynthesizer::postKey(uint16_t keyCode, ModifierMask modifiers, bool isDown,
                               bool isRepeat) {
    std::optional<PlatformEvent> event = services_->keyboardEventCreate(source(), keyCode, isDown);
    if (!event) {
        return;
    }
    if (isRepeat) {
        event->setField(EventField::keyboardEventAutorepeat, 1);
    }
    postMarked(*event, modifiers);
}

void EventSynthesizer::postKeyTap(uint16_t keyCode, ModifierMask modifiers) {
    postKey(keyCode, modifiers, true, false);
    postKey(keyCode, modifiers, false, false);
}

void EventSynthesizer::postMouseButton(int32_t buttonNumber, ModifierMask modifiers, bool isDown,
                                       std::optional<EventLocation> at) {
    const EventLocation location = at ? *at : pointerLocation();
    EventType type;
    MouseButtonArgument argument;
    switch (buttonNumber) {
    case 0:
        type = isDown ? EventType::leftMouseDown : EventType::leftMouseUp;
        argument = MouseButtonArgument::left;
        break;
    case 1:
        type = isDown ? EventType::rightMouseDown : EventType::rightMouseUp;
        argument = MouseButtonArgument::right;
        break;
    default:
        type = isDown ? EventType::otherMouseDown : EventType::otherMouseUp;
        argument = MouseButtonArgument::center;
        break;
    }
    std::optional<PlatformEvent> event =
        services_->mouseEventCreate(source(), type, location, argument);
    if (!event) {
        return;
    }
    if (buttonNumber >= 2) {
        event->setField(EventField::mouseEventButtonNumber, buttonNumber);
    }
    if (isDown) {
        event->setField(EventField::mouseEventClickState, 1);
    }
    postMarked(*event, modifiers);
}

void EventSynthesizer::postMouseClick(int32_t buttonNumber, ModifierMask modifiers,
                                      std::optional<EventLocation> at) {
    postMouseButton(buttonNumber, modifiers, true, at);
    postMouseButton(buttonNumber, modifiers, false, at);
}

std::string EventSynthesizer::typeUnicodeText(std::string_view text) {
    const std::u16string units = text::toUTF16(text);
    if (units.empty()) {
        return {};
    }
    const std::u16string untypable = services_->untypableCharacters(units);
    for (std::size_t start = 0; start < units.size(); start += typingChunkUnits) {
        if (start > 0) {
            std::this_thread::sleep_for(typingChunkPause);
        }
        const std::u16string_view chunk =
            std::u16string_view(units).substr(start, typingChunkUnits);
        std::optional<PlatformEvent> down = services_->keyboardEventCreate(source(), 0, true);
        std::optional<PlatformEvent> up = services_->keyboardEventCreate(source(), 0, false);
        if (!down || !up) {
            continue;
        }
        for (PlatformEvent* event : {&*down, &*up}) {
            event->unicodeString.assign(chunk);
            postMarked(*event, ModifierMask());
        }
    }
    return text::toUTF8(untypable);
}

void EventSynthesizer::playMacro(std::vector<MacroStep> steps, CancellationToken token,
                                 std::function<void()> completion) {
    auto playback = std::make_shared<MacroPlayback>();
    playback->synthesizer = shared_from_this();
    playback->steps = std::move(steps);
    playback->token = std::move(token);
    playback->completion = std::move(completion);
    continueMacro(playback);
}

void EventSynthesizer::continueMacro(const std::shared_ptr<MacroPlayback>& playback) {
    while (playback->next < playback->steps.size()) {
        const MacroStep& step = playback->steps[playback->next++];
        playback->synthesizer->postKeyTap(step.keyCode, step.modifiers);
        if (step.delayAfterMs >= 1 && !playback->token.isCancelled()) {
            auto wait = playback->synthesizer->pool_->postAfter(
                std::chrono::milliseconds(step.delayAfterMs),
                [playback] { continueMacro(playback); });
            playback->token.onCancel([wait] { wait->fireNow(); });
            return;
        }
    }
    if (playback->completion) {
        playback->completion();
    }
}

} // namespace brindlewave
