#pragma once

#include "engine/InputSource.h"
#include "engine/OutputSink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlewave {

// An input system inside the process, for tests, benchmarks and the tool's simulations. The
// user's input and posted events share one stream; a dispatcher hands each event of the mask to
// the handler on the source's own thread, then delivers what was not swallowed, as the desktop's
// input system would. Posted events come back through the handler, marked as they were posted.
//
// Everything may be called from any thread. Destroying the system drops events still in the
// stream undelivered.
class SimulatedInputSystem final : public InputSource, public OutputSink {
public:
    // One event that reached the applications, and whether it was posted rather than injected.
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

    // False while refusing (setRefusesStart).
    bool start(uint64_t eventMask, InputHandler& handler) override;
    void resume() override;
    // Waits for a handler call running on the source's thread; from the handler itself it
    // returns at once. An event whose call has not begun goes on undecided.
    void stop() override;
    bool isRunning() const override;
    uint64_t eventMask() const override;

    // Enters the stream behind everything queued so far.
    void post(const PlatformEvent& event) override;
    // Nothing is held here: every event is delivered as it comes.
    void releaseAll() override {}
    // Every character types here: the text rides on the event.
    std::u16string untypableCharacters(std::u16string_view) override { return {}; }
    EventLocation pointerLocation() const override;

    // The user's input: enters the stream behind everything queued so far.
    void inject(const PlatformEvent& event);
    void setPointerLocation(EventLocation location);

    // How long a handler call may take before the source lets go: that event and every one after
    // it pass undecided until resume(), and the handler gets the time-out notice once the slow
    // call has returned.
    void setCallbackTimeout(std::chrono::milliseconds timeout);
    // Lets go and sends the notice as a call that ran too long would.
    void timeOut();
    // The devices cannot be taken: start() fails.
    void setRefusesStart(bool refuses);

    // Returns once the stream is empty and no event or notice is being handed out or waits for
    // the handler. Never call it from the handler or the delivery sink.
    void waitUntilIdle();

    std::vector<Delivery> delivered() const;
    void clearDelivered();
    // Off for long runs (benchmarks) that only need the sink.
    void setRecordsDeliveries(bool records);
    // Called on the dispatcher thread for every delivery, in order, with no lock held.
    void setDeliverySink(DeliverySink sink);

private:
    struct StreamItem {
        PlatformEvent event;
        bool synthetic = false;
    };
    // The call the dispatcher waits for; the handler's thread runs it.
    struct Call {
        enum class State { none, queued, running, finished };
        State state = State::none;
        uint64_t number = 0;
        PlatformEvent event;
        TapDecision decision = TapDecision::pass;
    };

    void enqueue(const PlatformEvent& event, bool synthetic);
    void dispatch();
    void runHandler();
    // Whether the event passes, asking the handler when the run wants it.
    bool decide(std::unique_lock<std::mutex>& lock, const PlatformEvent& event);
    void letGoLocked();
    bool isIdleLocked() const;

    mutable std::mutex mutex_;
    // Anything a waiting thread looks at has changed.
    std::condition_variable changed_;

    std::deque<StreamItem> stream_;
    bool dispatching_ = false;
    bool stopping_ = false;

    InputHandler* handler_ = nullptr;
    uint64_t mask_ = 0;
    bool refusesStart_ = false;
    bool letGo_ = false;
    bool noticePending_ = false;
    Call call_;
    // The handler's thread is inside a call.
    bool handlerBusy_ = false;

    std::vector<Delivery> delivered_;
    bool recordsDeliveries_ = true;
    std::shared_ptr<const DeliverySink> sink_;
    std::chrono::milliseconds callbackTimeout_ = defaultCallbackTimeout;
    EventLocation pointer_;

    std::thread handlerThread_;
    std::thread dispatcher_;
};

} // namespace brindlewave
