/*
 * Turns key, mouse, text and macro requests into platform events and hands them to the output
 * sink. Each event passes through postMarked, which sets its flags and the marker that
 * isSynthesized later looks for. Single keys and clicks are posted directly and take no lock. Text
 * and macros run as playbacks: a shared state object is carried from one continuation to the next
 * through the task pool, so no thread is held during a pause. Playbacks post under a shared lock
 * that cancelPlayback takes exclusively, which is how a cancellation waits for a tap already
 * begun.
 */
#include "EventSynthesizer.h"

#include "support/Text.h"

namespace brindlewave {

// State of one macro run, owned by whichever continuation is pending. It holds the synthesizer
// strongly, so a run that is waiting keeps the synthesizer alive until its completion.
struct EventSynthesizer::MacroPlayback {
    std::shared_ptr<EventSynthesizer> synthesizer;
    std::vector<MacroStep> steps;
    std::size_t next = 0;
    CancellationToken token;
    std::function<void()> completion;
};

struct EventSynthesizer::TypingPlayback {
    std::shared_ptr<EventSynthesizer> synthesizer;
    // An owned copy: the caller's string_view may be gone by the time later chunks are posted.
    std::u16string units;
    std::size_t next = 0;
    CancellationToken token;
    std::function<void(std::string)> completion;
    std::string skipped;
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

// Replaces whatever flags the event had with exactly these modifiers. Posting around this method
// would leave the marker off, and the event could then be remapped again.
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

// Left and right have event types of their own; other numbers share the "other" types and are told
// apart by the button field. For example, 4 posts otherMouseDown with field 4, while -1 posts it
// with field 2.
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

// Without a location the pointer is read separately for the press and the release, so the two can
// differ if it moves in between.
void EventSynthesizer::postMouseClick(int32_t buttonNumber, ModifierMask modifiers,
                                      std::optional<EventLocation> at) {
    postMouseButton(buttonNumber, modifiers, true, at);
    postMouseButton(buttonNumber, modifiers, false, at);
}

template <typename Post>
bool EventSynthesizer::postUnlessCancelled(const CancellationToken& token, Post post) {
    // The token is checked with the lock already held. Checked before locking, a cancellation
    // could finish between the check and the post, and a tap would go out after cancelPlayback had
    // returned. The lock is shared, so several playbacks can post at once.
    std::shared_lock lock(playbackPosting_);
    if (token.isCancelled()) {
        return false;
    }
    post();
    return true;
}

void EventSynthesizer::cancelPlayback(CancellationToken token) {
    // Cancelling comes before locking: a tap that gets the shared lock after this wait must
    // already find the token cancelled. It also keeps the exclusive lock from being held while the
    // token's cancel callbacks run. Calling this from inside a playback's post would wait for
    // itself.
    token.cancel();
    // Waits out the taps already under way; later ones see the cancellation.
    std::unique_lock lock(playbackPosting_);
}

// The first chunk is posted on the calling thread, so a text of up to 16 units, or an empty one,
// has run its completion before this returns.
void EventSynthesizer::typeUnicodeText(std::string_view text, CancellationToken token,
                                       std::function<void(std::string skipped)> completion) {
    auto playback = std::make_shared<TypingPlayback>();
    playback->synthesizer = shared_from_this();
    playback->units = text::toUTF16(text);
    playback->token = std::move(token);
    playback->completion = std::move(completion);
    if (!playback->units.empty()) {
        // Worked out once for the whole text, so the completion gets the full list even when the
        // typing is cancelled partway.
        playback->skipped = text::toUTF8(output_->untypableCharacters(playback->units));
    }
    continueTyping(playback);
}

// Posts one chunk per call and schedules itself for the rest. A text of 40 units goes out as 16,
// 16 and 8 with two pauses; after the third chunk nothing is left, so the completion follows
// without a pause.
void EventSynthesizer::continueTyping(const std::shared_ptr<TypingPlayback>& playback) {
    EventSynthesizer& synthesizer = *playback->synthesizer;
    if (playback->next < playback->units.size()) {
        const std::u16string_view chunk =
            std::u16string_view(playback->units).substr(playback->next, typingChunkUnits);
        playback->next += chunk.size();
        const bool posted = synthesizer.postUnlessCancelled(playback->token, [&] {
            for (const bool isDown : {true, false}) {
                // The text travels in unicodeString on both the press and the release; the key
                // code stays 0 and no modifiers are set.
                PlatformEvent event = keyboardEvent(0, isDown);
                event.unicodeString.assign(chunk);
                synthesizer.postMarked(event, ModifierMask());
            }
        });
        // The pause is short: a cancellation is seen at the next chunk without waking it.
        if (posted && playback->next < playback->units.size()) {
            synthesizer.pool_->postAfter(typingChunkPause,
                                         [playback] { continueTyping(playback); });
            return;
        }
    }
    if (playback->completion) {
        playback->completion(std::move(playback->skipped));
    }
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

// Runs steps in a loop until one asks for a delay. With delays of 0, 50 and 0 ms, the first two
// taps go out in one call, and the third, with the completion, in the call made 50 ms later. A
// delay after the last step is waited out too, before the completion.
void EventSynthesizer::continueMacro(const std::shared_ptr<MacroPlayback>& playback) {
    EventSynthesizer& synthesizer = *playback->synthesizer;
    while (playback->next < playback->steps.size()) {
        const MacroStep& step = playback->steps[playback->next++];
        const bool posted = synthesizer.postUnlessCancelled(
            playback->token, [&] { synthesizer.postKeyTap(step.keyCode, step.modifiers); });
        if (!posted) {
            break;
        }
        if (step.delayAfterMs >= 1) {
            auto wait = synthesizer.pool_->postAfter(std::chrono::milliseconds(step.delayAfterMs),
                                                     [playback] { continueMacro(playback); });
            // Cancelling ends the wait early. The continuation then finds the token cancelled,
            // posts nothing more and goes straight to the completion.
            playback->token.onCancel([wait] { wait->fireNow(); });
            return;
        }
    }
    if (playback->completion) {
        playback->completion();
    }
}

} // namespace brindlewave
