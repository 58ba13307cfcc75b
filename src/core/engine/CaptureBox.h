#pragma once

#include "model/InputTrigger.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace brindlewave {

// The one-shot slot through which the tap hands the next input to the recorder. A capture is in
// progress exactly while a handler is installed. The lock is never held while a handler runs.
class CaptureBox {
public:
    using Handler = std::function<void(const InputTrigger&)>;

    // Takes the handler and calls it (outside the lock); false when no capture was in progress.
    bool complete(const InputTrigger& trigger);

    bool isCapturing() const;
    // Replaces any earlier handler without calling it.
    void install(Handler handler);
    // Drops the handler uncalled; true when one was installed.
    bool clear();

    void notePendingStandaloneModifier(uint16_t keyCode);
    std::optional<uint16_t> takePendingStandaloneModifier();

private:
    mutable std::mutex lock_;
    Handler handler_;
    // Mirrors whether a handler is set, written under the lock: every event asks, and a capture
    // is rare, so the question costs no lock.
    std::atomic<bool> isCapturing_ = false;
    std::optional<uint16_t> pendingStandaloneModifier_;
};

} // namespace brindlewave
