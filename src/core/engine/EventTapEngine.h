#pragma once

#include "ActiveRemapTracker.h"
#include "CaptureBox.h"
#include "EngineReports.h"
#include "EventDecision.h"
#include "EventSynthesizer.h"
#include "InputEngine.h"
#include "InputSource.h"
#include "permissions/PermissionProbe.h"
#include "storage/RuleSnapshotBox.h"
#include "support/ChangePublisher.h"
#include "support/MainQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brindlewave {

// Runs the system-wide input through the event decision: starts the input source with the mask
// the rules need, carries out what the decision asks for each event on the source's thread,
// follows the rules through syncWithRules(), and always releases what it holds when stopped.
class EventTapEngine final : public InputEngine,
                             private InputHandler,
                             public std::enable_shared_from_this<EventTapEngine> {
public:
    // The platform pieces the engine works over.
    struct Platform {
        std::shared_ptr<InputSource> input;
        std::shared_ptr<EventSynthesizer> synthesizer;
        std::shared_ptr<const PermissionProbe> permissions;
        std::shared_ptr<MainQueue> mainQueue;
        ActiveRemapTracker::Clock clock = ActiveRemapTracker::systemTime;
    };

    static constexpr const char* statusIdle = "Idle";
    static constexpr const char* statusActive = "Active";
    static constexpr const char* statusPaused = "Paused — zero input overhead";
    static constexpr const char* statusStandby = "Standby — enable a shortcut to activate";
    static constexpr const char* statusWaiting = "Waiting for input access";

    // Always held by a shared pointer: captures and termination hold it weakly.
    static std::shared_ptr<EventTapEngine> create(std::shared_ptr<RuleSnapshotBox> snapshotBox,
                                                  std::shared_ptr<EngineReports> reports,
                                                  Platform platform);
    ~EventTapEngine();

    EventTapEngine(const EventTapEngine&) = delete;
    EventTapEngine& operator=(const EventTapEngine&) = delete;

    // Published on the main thread, announced before each change.

    // Main thread. Starts, re-masks or stops the input as the snapshot, a capture and the
    // Accessibility permission call for; false when the permission is missing or the input
    // cannot be taken.
    bool syncWithRules() override;
    bool start() { return syncWithRules(); }
    // Any thread, any number of times: stops the input, then releases every held target.
    void stop() override;

    static uint64_t eventMask(const RuleSnapshot& snapshot, bool capturing);
    // Vertical unless the horizontal delta is strictly larger; none when both are 0.
    static std::optional<ScrollDirection> scrollDirection(const PlatformEvent& event);

    // Main thread. The handler is called once, on the input's thread, with the next input.
    void startCapturingInput(CaptureBox::Handler handler) override;
    void cancelCapturingInput() override;

    // Called after an emergency stop or an unrecovered time-out, possibly on the input's thread.
    // Set it before the first synchronisation.
    void setOnPanicTriggered(std::function<void()> onPanicTriggered) override;

    // The decision for one event, carried out; the input source calls it on its thread.
    TapDecision handleInput(const PlatformEvent& event) override;

    // Returns once every rule fired so far has been handed to the reports.
    void setFocusedApplication(std::optional<std::string_view> application) override;
    void forgetFocusedApplication() override;

    void flushRemapLog() override { reports_->flush(); }

    // What the running input was started with (0 when stopped); for tests and the tool.
    uint64_t currentMask() const override;
    bool hasTap() const override;

private:
    EventTapEngine(std::shared_ptr<RuleSnapshotBox> snapshotBox,
                   std::shared_ptr<EngineReports> reports, Platform platform);

    // Carries out what the decision named on `snapshot`, on the thread that decided.
    void apply(const DecisionEffect& effect, const RuleSnapshot& snapshot);
    // False for an effect that is no post.
    bool post(const DecisionEffect& effect);
    void panic();

    void scheduleSync();
    void installTerminationSafetyHooks();

    std::shared_ptr<RuleSnapshotBox> snapshotBox_;
    std::shared_ptr<EngineReports> reports_;
    Platform platform_;
    CaptureBox captureBox_;
    ActiveRemapTracker tracker_;
    EventDecision decision_{tracker_, captureBox_};
    // An ApplicationFocus, written on the main thread and read with each event.
    std::atomic<int64_t> focus_{ApplicationFocus::unknown().raw()};
    std::function<void()> onPanicTriggered_;
    uint64_t terminationHandler_ = 0;
};

} // namespace brindlewave
