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

    // Types the text in chunks of 16 UTF-16 units with 2 ms pauses between chunks, blocking the
    // calling thread. Returns the characters the system cannot type (its keyboard layout has no
    // key for them); they are skipped.
    std::string typeUnicodeText(std::string_view text);

    // Posts each step's key tap, then waits its delay without holding a thread. Once `token` is
    // cancelled, waits end at once and the remaining steps are posted back to back.
    // `completion` runs when the last step and its delay are done.
    void playMacro(std::vector<MacroStep> steps, CancellationToken token,
                   std::function<void()> completion);

private:
    struct MacroPlayback;

    void postMarked(PlatformEvent& event, ModifierMask modifiers);
    static void continueMacro(const std::shared_ptr<MacroPlayback>& playback);

    std::shared_ptr<OutputSink> output_;
    std::shared_ptr<TaskPool> pool_;
};

} // namespace brindlewave
