#pragma once

#include "engine/PlatformEventServices.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlewave {

// Why the input system turned a tap off; each has its own notice event type.
enum class TapDisableReason { timeout, userInput };

// An input system inside the process, for tests, benchmarks and the tool's simulations. The
// user's input and posted events share one stream, which a dispatcher thread hands to the taps on
// their run-loop threads and then to delivery, as the desktop's input system would.
//
// Call everything from any thread, except where noted. The system must outlive every thread that
// runs one of its run loops; destroying it ends those runs, and events still in the stream are
// dropped undelivered.
class SimulatedInputSystem final : public PlatformEventServices {
public:
    // One event that passed every tap, and whether it was posted rather than injected.
    struct Delivery {
        PlatformEvent event;
        bool synthetic = false;
        friend bool operator==(const Delivery&, const Delivery&) = default;
    };
    using DeliverySink = std::function<void(const Delivery&)>;

    static constexpr std::chrono::milliseconds defaultCallbackTimeout{1000};

    SimulatedInputSystem();
    ~SimulatedInputSystem() override;

    SimulatedInputSystem(const SimulatedInputSystem&) = delete;
    SimulatedInputSystem& operator=(const SimulatedInputSystem&) = delete;

    std::shared_ptr<EventTap> tapCreate(uint64_t eventMask, TapCallback callback,
                                        void* userInfo) override;
    void tapEnable(EventTap& tap, bool enable) override;
    bool tapIsEnabled(EventTap& tap) override;
    // Waits for a callback of this tap running on another thread; from the tap's own callback it
    // returns at once.
    void tapInvalidate(EventTap& tap) override;

    std::shared_ptr<RunLoopSource> runLoopSourceCreate(EventTap& tap) override;
    std::shared_ptr<RunLoop> runLoopGetCurrent() override;
    void runLoopAddSource(RunLoop& runLoop, RunLoopSource& source) override;
    void runLoopRemoveSource(RunLoop& runLoop, RunLoopSource& source) override;
    void runLoopRun() override;
    // A stop that comes before the run ends the next run at once, so a racing stop never leaves
    // the loop's thread stuck.
    void runLoopStop(RunLoop& runLoop) override;

    std::shared_ptr<EventSource> eventSourceCreate() override;
    std::optional<PlatformEvent> keyboardEventCreate(EventSource* source, uint16_t keyCode,
                                                     bool keyDown) override;
    std::optional<PlatformEvent> mouseEventCreate(EventSource* source, EventType type,
                                                  EventLocation location,
                                                  MouseButtonArgument button) override;
    std::optional<PlatformEvent> eventCreate() override;
    void post(const PlatformEvent& event) override;
    // Every character types here: the text rides on the event.
    std::u16string untypableCharacters(std::u16string_view text) override;

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;

    // The user's input: enters the stream behind everything queued so far.
    void inject(const PlatformEvent& event);
    void setPointerLocation(EventLocation location);
    EventLocation pointerLocation() const;

    // Turns the tap off at once and sends the matching notice to its callback on its run loop.
    void disableTap(EventTap& tap, TapDisableReason reason);
    // How long a callback may take before its tap is disabled and the event passes on.
    void setCallbackTimeout(std::chrono::milliseconds timeout);

    void setAccessibilityTrusted(bool trusted);
    void setInputMonitoringGranted(bool granted);
    void setRefusesTapCreation(bool refuses);
    void setFailsRunLoopSourceCreation(bool fails);
    // Event and event-source creation.
    void setFailsEventCreation(bool fails);

    // Returns once the stream is empty, no event is being handed out, and no callback or notice
    // is running or queued on a run loop that runs, or that a live tap is attached to. Never call
    // it from a tap callback or the delivery sink.
    void waitUntilIdle();

    std::vector<Delivery> delivered() const;
    void clearDelivered();
    // Off for long runs (benchmarks) that only need the sink.
    void setRecordsDeliveries(bool records);
    // Called on the dispatcher thread for every delivery, in order, with no lock held.
    void setDeliverySink(DeliverySink sink);

    // Taps created and neither invalidated nor released, in creation order.
    std::size_t liveTapCount() const;
    std::vector<uint64_t> liveTapMasks() const;
    // The same taps, for tests that act on them (disableTap).
    std::vector<std::shared_ptr<EventTap>> liveTaps() const;

private:
    class Tap;
    class Source;
    class Loop;
    struct Task;
    struct StreamItem {
        PlatformEvent event;
        bool synthetic = false;
    };

    static Tap* asTap(EventTap& tap);
    void enqueue(const PlatformEvent& event, bool synthetic);
    std::shared_ptr<Loop> currentLoop();
    void dispatch();
    TapDecision callTap(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Tap>& tap,
                        const PlatformEvent& event);
    void runTask(std::unique_lock<std::mutex>& lock, Loop& loop, const std::shared_ptr<Task>& task);
    void scheduleLocked(const std::shared_ptr<Task>& task);
    void unscheduleLocked(Task& task);
    void sendNoticeLocked(const std::shared_ptr<Tap>& tap, EventType type);
    void resolveQueuedCallLocked(const Tap& tap);
    void detachTasksLocked(Tap& tap, Loop& loop);
    void collectLiveTapsLocked(std::vector<std::shared_ptr<Tap>>& out);
    bool isIdleLocked() const;
    PlatformEvent newEventLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable streamChanged_;
    // The dispatcher's call to a tap has finished.
    std::condition_variable callFinished_;
    // Something that idleness, an invalidation or the destructor waits for may have happened.
    std::condition_variable changed_;

    std::deque<StreamItem> stream_;
    bool dispatching_ = false;
    bool stopping_ = false;
    std::shared_ptr<Task> currentCall_;
    std::vector<std::weak_ptr<Tap>> taps_;
    std::vector<std::shared_ptr<Loop>> loops_;
    int runningLoops_ = 0;

    std::vector<Delivery> delivered_;
    bool recordsDeliveries_ = true;
    std::shared_ptr<const DeliverySink> sink_;

    std::chrono::milliseconds callbackTimeout_ = defaultCallbackTimeout;
    EventLocation pointer_;
    bool accessibilityTrusted_ = true;
    bool inputMonitoringGranted_ = true;
    bool refusesTapCreation_ = false;
    bool failsRunLoopSourceCreation_ = false;
    bool failsEventCreation_ = false;

    std::thread dispatcher_;
};

} // namespace brindlewave
