#pragma once

#include "model/MappingAction.h"
#include "model/ScrollDirection.h"
#include "model/TriggerInput.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace brindlewave {

// State the event decision needs across events: remaps in force by physical input, modifier keys
// held, scroll pacing and recent tap time-outs. Used on the tap thread for every event, so
// recording and taking allocate nothing.
class ActiveRemapTracker {
public:
    // A remap in force: only the two remap actions are ever stored.
    struct ActiveRemap {
        std::variant<MappingAction::RemapKey, MappingAction::RemapMouseButton> action;
        bool passThrough = false;
        friend bool operator==(const ActiveRemap&, const ActiveRemap&) = default;
    };

    // Seconds on a wall clock; tests pass their own.
    using Clock = std::function<double()>;
    static double systemTime();

    // Far more inputs than hands can hold at once; a press beyond this many replaces the oldest.
    static constexpr std::size_t capacity = 64;
    static constexpr double scrollPacingSeconds = 0.2;
    static constexpr double timeoutWindowSeconds = 3.0;

    explicit ActiveRemapTracker(Clock clock = systemTime)
        : clock_(std::move(clock)) {}

    // Under the bare input, replacing an earlier entry for it.
    void record(const TriggerInput& source, const ActiveRemap& remap);
    std::optional<ActiveRemap> take(const TriggerInput& source);
    // The remap in force for the input, left in force.
    std::optional<ActiveRemap> find(const TriggerInput& source);

    // True for a press of a modifier key, false for a release or a key that is no modifier.
    bool updateModifierPressState(uint16_t keyCode, uint64_t flags);
    bool shouldFireScroll(ScrollDirection direction, bool isContinuous);
    // True unless another time-out came within the last 3 seconds.
    bool shouldRecoverFromTimeout();
    // Every remap that was in force; the time-out history survives.
    std::vector<ActiveRemap> clearAll();

private:
    struct Entry {
        TriggerInput source{TriggerInput::Key{}};
        ActiveRemap remap{MappingAction::RemapKey{}, false};
        uint64_t order = 0;
    };

    Clock clock_;
    std::mutex lock_;
    std::array<Entry, capacity> entries_;
    std::size_t entryCount_ = 0;
    uint64_t nextOrder_ = 0;
    uint16_t pressedModifiers_ = 0; // bit n: key code 54 + n
    std::array<std::optional<double>, 4> lastScrollFireTime_{};
    std::vector<double> recentTimeoutTimestamps_;
};

} // namespace brindlewave
