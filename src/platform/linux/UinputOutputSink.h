#pragma once

#include "LinuxInputAccess.h"
#include "engine/OutputSink.h"

#include <chrono>
#include <cstddef>
#include <linux/input.h>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace brindlewave {

class KeyboardLayoutTyper;
struct EvdevLights;
class UinputOutputDevice;

// How fast typed text leaves: one kernel event per `eventInterval` on average, and after a pause
// at most `burstEvents` ahead of that. A zero interval writes as fast as possible.
struct TypingPace {
    // The kernel keeps 128 events for each reader of this device, and a reader that lets them
    // pile up gets SYN_DROPPED and loses them; compositors read once per display frame. At 4
    // events a millisecond a 16 ms frame gets 64, with the burst and one character at most 90:
    // a frame may come 9 ms late. A character is 4 events, 8 with Shift (1000 and 500 a second).
    // Measured in the VM: 6 a millisecond still loses nothing, 8 loses keys at 16 ms.
    std::chrono::nanoseconds eventInterval = std::chrono::microseconds(250);
    std::size_t burstEvents = 16;
};

// The program's output on Linux: one long-lived uinput device, made on first use, which carries
// what the input source passes on and every posted event; texts are typed with the keyboard
// layout's strokes. Any thread: calls are serialised inside.
class UinputOutputSink final : public OutputSink {
public:
    struct Options {
        std::string uinputPath = LinuxInputAccess::defaultUinputPath;
        TypingPace typingPace;
    };

    UinputOutputSink();
    explicit UinputOutputSink(Options options);
    // Releases every key and button still down.
    ~UinputOutputSink() override;

    UinputOutputSink(const UinputOutputSink&) = delete;
    UinputOutputSink& operator=(const UinputOutputSink&) = delete;

    void post(const PlatformEvent& event) override;
    void releaseAll() override;
    std::u16string untypableCharacters(std::u16string_view text) override;

    // Makes the device on first use; false when it cannot be made (tried once).
    bool isAvailable();
    // Writes kernel events as they are, in one write; the caller ends frames with SYN_REPORT.
    // On the gathering thread they are gathered instead.
    void write(std::span<const input_event> events);

    // From now on what the calling thread writes and posts is gathered, whole frames in order,
    // and written in one call by sendGathered(), or just before anything another thread writes.
    // The input source's thread gathers a read batch: a remapped key and the frame it came in
    // then cost one write(2). One thread at a time.
    void beginGathering();
    // Writes what was gathered; the calling thread goes on gathering.
    void sendGathered();
    // Writes what was gathered and stops gathering.
    void endGathering();

    // Makes the device on first use; readable when the desktop sets a lock light on it, -1 when
    // there is no device.
    int lightsFd();
    // What the desktop has set on the lock lights since the last call; true when one changed.
    bool readLights(EvdevLights& lights);

private:
    // Makes the device on first use.
    UinputOutputDevice* deviceLocked();
    // Gathers on the gathering thread, writes on any other.
    void writeLocked(UinputOutputDevice& device, std::span<const input_event> events);
    void typeText(std::u16string_view text);
    const KeyboardLayoutTyper* typer();

    const Options options_;
    std::mutex lock_;
    std::unique_ptr<UinputOutputDevice> device_;
    // When the typed events so far are due at the pace; shared by texts typed at once, since
    // they fill the same readers' buffers.
    std::chrono::steady_clock::time_point typingDue_;
    bool deviceFailed_ = false;
    std::thread::id gatheringThread_;
    std::once_flag typerOnce_;
    std::unique_ptr<KeyboardLayoutTyper> typer_;
};

} // namespace brindlewave
