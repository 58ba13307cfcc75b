#pragma once

#include "OutputSink.h"
#include "model/MacroStep.h"
#include "model/ModifierMask.h"
#include "support/CancellationToken.h"
#include "support/TaskPool.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// Makes and posts the program's own events. Every one carries the marker in its user-data
// field, so the tap recognises it and lets it through instead of remapping it again.
class EventSynthesizer : public std::enable_shared_from_this<EventSynthesizer> {
public:
    // "BRWV" read as a big-endian 32-bit number.
    static constexpr int64_t synthesizedEventTag = 0x42525756;
    static constexpr std::size_t typingChunkUnits = 16;
    static constexpr auto typingChunkPause = std::chrono::microseconds(2000);

    // `pool` runs the waits between macro steps. Always held by a shared pointer.
    EventSynthesizer(std::shared_ptr<OutputSink> output, std::shared_ptr<TaskPool> pool);

    static bool isSynthesized(const PlatformEvent& event);

    // These allocate nothing and never wait: the tap thread calls them.
    void postKey(uint16_t keyCode, ModifierMask modifiers, bool isDown, bool isRepeat);
    void postKeyTap(uint16_t keyCode, ModifierMask modifiers);
    // Without a location the event goes to the pointer's current place.
    void postMouseButton(int32_t buttonNumber, ModifierMask modifiers, bool isDown,
                         std::optional<EventLocation> at);
    void postMouseClick(int32_t buttonNumber, ModifierMask modifiers,
                        std::optional<EventLocation> at);

    // Types the text in chunks of 16 UTF-16 units, waiting the chunk pause between chunks
    // without holding a thread, so long texts leave the pool to other work. `completion` gets
    // the characters the keyboard layout cannot type (they are skipped) once the last chunk is
    // posted or the typing was cancelled through `token`.
    void typeUnicodeText(std::string_view text, CancellationToken token,
                         std::function<void(std::string skipped)> completion);

    // Posts each step's key tap, then waits its delay without holding a thread. Once `token` is
    // cancelled, waits end at once and no further step is posted. `completion` runs when the
    // last step and its delay are done, or after the cancellation.
    void playMacro(std::vector<MacroStep> steps, CancellationToken token,
                   std::function<void()> completion);

    // Cancels `token` and returns once no tap or chunk of typing or a macro under it is being
    // posted: after it, they post nothing more, and none leaves a key down.
    void cancelPlayback(CancellationToken token);

private:
    struct MacroPlayback;
    struct TypingPlayback;

    void postMarked(PlatformEvent& event, ModifierMask modifiers);
    static void continueMacro(const std::shared_ptr<MacroPlayback>& playback);
    static void continueTyping(const std::shared_ptr<TypingPlayback>& playback);
    // Runs `post` unless `token` is cancelled; false when it was.
    template <typename Post> bool postUnlessCancelled(const CancellationToken& token, Post post);

    std::shared_ptr<OutputSink> output_;
    std::shared_ptr<TaskPool> pool_;
    // Shared by every tap of a playback while it posts, taken exclusively by a cancellation:
    // a tap is posted whole (down and up) or not at all.
    std::shared_mutex playbackPosting_;
};

} // namespace brindlewave
