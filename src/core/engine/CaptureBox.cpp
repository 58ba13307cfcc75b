/*
 * Holds one handler for the next captured input, plus the modifier key that may turn out to be the
 * whole capture. Installing, completing and clearing each reset that modifier, so it cannot leak
 * into a later capture.
 */
#include "CaptureBox.h"

#include <utility>

namespace brindlewave {

bool CaptureBox::complete(const InputTrigger& trigger) {
    Handler handler;
    {
        std::lock_guard lock(lock_);
        // Swapping under the lock lets just one of two racing callers get the handler.
        handler.swap(handler_);
        pendingStandaloneModifier_.reset();
        isCapturing_ = false;
    }
    if (!handler) {
        return false;
    }
    // With the lock released, the handler may install the next capture itself.
    handler(trigger);
    return true;
}

bool CaptureBox::isCapturing() const {
    return isCapturing_;
}

void CaptureBox::install(Handler handler) {
    {
        std::lock_guard lock(lock_);
        handler_.swap(handler);
        pendingStandaloneModifier_.reset();
        // Installing an empty handler ends the capture.
        isCapturing_ = static_cast<bool>(handler_);
    }
    // `handler` now holds the replaced one, dropped here outside the lock.
}

bool CaptureBox::clear() {
    Handler dropped;
    {
        std::lock_guard lock(lock_);
        dropped.swap(handler_);
        pendingStandaloneModifier_.reset();
        isCapturing_ = false;
    }
    return static_cast<bool>(dropped);
}

void CaptureBox::notePendingStandaloneModifier(uint16_t keyCode) {
    std::lock_guard lock(lock_);
    pendingStandaloneModifier_ = keyCode;
}

std::optional<uint16_t> CaptureBox::takePendingStandaloneModifier() {
    std::lock_guard lock(lock_);
    return std::exchange(pendingStandaloneModifier_, std::nullopt);
}

} // namespace brindlewave
