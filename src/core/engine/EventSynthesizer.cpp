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

EventSynthesizer::EventSynthesizer(std::shared_ptr<OutputSink> output,
                                   std::shared_ptr<TaskPool> pool)
    : output_(std::move(output))
    , pool_(std::move(pool)) {}

bool EventSynthesizer::isSynthesized(const PlatformEvent& event) {
    return event.field(EventField::eventSourceUserData) == synthesizedEventTag;
}

namespace {

PlatformEvent keyboardEvent(uint16_t keyCode, bool isDown) {
    PlatformEvent event;
    event.type = isDown ? EventType::keyDown : EventType::keyUp;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    return event;
}

} // namespace

void EventSynthesizer::postMarked(PlatformEvent& event, ModifierMask modifiers) {
    event.flags = modifiers.cgEventFlags();
    event.setField(EventField::eventSourceUserData, synthesizedEventTag);
    output_->post(event);
}

void EventSynthesizer::postKey(uint16_t keyCode, ModifierMask modifiers, bool isDown,
                               bool isRepeat) {
    PlatformEvent event = keyboardEvent(keyCode, isDown);
    if (isRepeat) {
        event.setField(EventField::keyboardEventAutorepeat, 1);
    }
    postMarked(event, modifiers);
}

void EventSynthesizer::postKeyTap(uint16_t keyCode, ModifierMask modifiers) {
    postKey(keyCode, modifiers, true, false);
    postKey(keyCode, modifiers, false, false);
}

void EventSynthesizer::postMouseButton(int32_t buttonNumber, ModifierMask modifiers, bool isDown,
                                       std::optional<EventLocation> at) {
    PlatformEvent event;
    event.location = at ? *at : output_->pointerLocation();
    // Every button event carries its button: left 0, right 1, any other its own number, with
    // the middle button (2) standing in for a number that names no button.
    int64_t buttonField = buttonNumber;
    switch (buttonNumber) {
    case 0:
        event.type = isDown ? EventType::leftMouseDown : EventType::leftMouseUp;
        break;
    case 1:
        event.type = isDown ? EventType::rightMouseDown : EventType::rightMouseUp;
        break;
    default:
        event.type = isDown ? EventType::otherMouseDown : EventType::otherMouseUp;
        buttonField = buttonNumber >= 2 ? buttonNumber : 2;
        break;
    }
    event.setField(EventField::mouseEventButtonNumber, buttonField);
    if (isDown) {
        event.setField(EventField::mouseEventClickState, 1);
    }
    postMarked(event, modifiers);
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
    const std::u16string untypable = output_->untypableCharacters(units);
    for (std::size_t start = 0; start < units.size(); start += typingChunkUnits) {
        if (start > 0) {
            std::this_thread::sleep_for(typingChunkPause);
        }
        const std::u16string_view chunk =
            std::u16string_view(units).substr(start, typingChunkUnits);
        for (const bool isDown : {true, false}) {
            PlatformEvent event = keyboardEvent(0, isDown);
            event.unicodeString.assign(chunk);
            postMarked(event, ModifierMask());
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
