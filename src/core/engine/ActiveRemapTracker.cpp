/*
 * Remembers between input events which remaps are in force, which modifier keys are down, when a
 * smooth scroll last fired and when the tap recently timed out. The live remaps fill the first
 * entryCount_ places of a fixed array in no set order; a press records one and its release takes
 * it out again. One mutex guards this state, and the clock is called before the mutex is locked.
 */
#include "ActiveRemapTracker.h"

#include "model/EventFlags.h"

#include <algorithm>
#include <chrono>

namespace brindlewave {
namespace {

constexpr uint16_t firstModifierKeyCode = 54;

} // namespace

double ActiveRemapTracker::systemTime() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void ActiveRemapTracker::record(const TriggerInput& source, const ActiveRemap& remap) {
    std::lock_guard lock(lock_);
    const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(entryCount_);
    // Reusing the slot of an equal source keeps one entry per input, so a single take leaves
    // nothing behind.
    auto slot = std::find_if(entries_.begin(), end,
                             [&](const Entry& entry) { return entry.source == source; });
    if (slot == end) {
        if (entryCount_ < capacity) {
            // Here slot is the first unused element, and raising the count makes it live.
            ++entryCount_;
        } else {
            // The array is not in press order once take has filled a gap, so the oldest entry is
            // the one with the lowest number.
            slot = std::min_element(entries_.begin(), end, [](const Entry& a, const Entry& b) {
                return a.order < b.order;
            });
        }
    }
    *slot = Entry{source, remap, nextOrder_++};
}

std::optional<ActiveRemapTracker::ActiveRemap>
ActiveRemapTracker::take(const TriggerInput& source) {
    std::lock_guard lock(lock_);
    const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(entryCount_);
    const auto found = std::find_if(entries_.begin(), end,
                                    [&](const Entry& entry) { return entry.source == source; });
    if (found == end) {
        return std::nullopt;
    }
    // Copied out first, because the last entry now overwrites this slot: taking index 0 of three
    // moves index 2 there and leaves two.
    const ActiveRemap remap = found->remap;
    *found = entries_[--entryCount_];
    return remap;
}

std::optional<ActiveRemapTracker::ActiveRemap>
ActiveRemapTracker::find(const TriggerInput& source) {
    std::lock_guard lock(lock_);
    const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(entryCount_);
    const auto found = std::find_if(entries_.begin(), end,
                                    [&](const Entry& entry) { return entry.source == source; });
    return found == end ? std::nullopt : std::optional(found->remap);
}

bool ActiveRemapTracker::updateModifierPressState(uint16_t keyCode, uint64_t flags) {
    const uint64_t flag = EventFlags::forModifierKeyCode(keyCode);
    if (flag == 0) {
        return false;
    }
    // Only codes 54 to 69 fit the 16 bits, so other codes must have returned above; code 56 gives
    // 1 << 2 = 4.
    const auto bit = static_cast<uint16_t>(1u << (keyCode - firstModifierKeyCode));
    std::lock_guard lock(lock_);
    const bool isPressed = (pressedModifiers_ & bit) != 0;
    if (!isPressed && (flags & flag) != 0) {
        pressedModifiers_ |= bit;
        return true;
    }
    // A release even while the flag stays set: the twin key on the other side is still held.
    pressedModifiers_ &= static_cast<uint16_t>(~bit);
    return false;
}

bool ActiveRemapTracker::shouldFireScroll(ScrollDirection direction, bool isContinuous) {
    if (!isContinuous) {
        return true;
    }
    const double now = clock_();
    std::lock_guard lock(lock_);
    std::optional<double>& last = lastScrollFireTime_[direction.value()];
    // Only a scroll that fires moves the stored time, so steady scrolling still fires: after one
    // at 10.0, 10.1 is refused and 10.25 fires.
    if (last && now - *last < scrollPacingSeconds) {
        return false;
    }
    last = now;
    return true;
}

bool ActiveRemapTracker::shouldRecoverFromTimeout() {
    const double now = clock_();
    std::lock_guard lock(lock_);
    std::erase_if(recentTimeoutTimestamps_,
                  [&](double time) { return time < now - timeoutWindowSeconds; });
    // Read before this time-out is added, or it would count itself. Time-outs at 10, 12 and 16
    // give true, false, true.
    const bool noneRemained = recentTimeoutTimestamps_.empty();
    recentTimeoutTimestamps_.push_back(now);
    return noneRemained;
}

std::vector<ActiveRemapTracker::ActiveRemap> ActiveRemapTracker::clearAll() {
    std::vector<ActiveRemap> remaps;
    // Reserved before locking, so the pushes below do not allocate under the lock.
    remaps.reserve(capacity);
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < entryCount_; ++i) {
        remaps.push_back(entries_[i].remap);
    }
    entryCount_ = 0;
    pressedModifiers_ = 0;
    lastScrollFireTime_ = {};
    return remaps;
}

} // namespace brindlewave
