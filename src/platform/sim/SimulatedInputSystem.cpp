/*
 * Runs a stream of input events through an optional handler on two threads that share one mutex
 * and one condition variable. The dispatcher takes events one at a time, and decide() places a
 * wanted event in `call_` and waits there for the answer. The handler's thread picks the call up,
 * runs the handler with the mutex released and writes the decision back. If the answer is late,
 * the source lets go: events pass unasked until resume(), and a notice is queued for the handler.
 */
#include "SimulatedInputSystem.h"

namespace brindlewave {

// Both threads may run before the constructor returns. They are declared last in the class, so the
// state they use is initialised by then.
SimulatedInputSystem::SimulatedInputSystem()
    : handlerThread_([this] { runHandler(); })
    , dispatcher_([this] { dispatch(); }) {}

// The flag is set under the mutex so a thread about to sleep cannot miss it. Joining waits for a
// handler or sink call in progress.
SimulatedInputSystem::~SimulatedInputSystem() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    dispatcher_.join();
    handlerThread_.join();
}

// The source ------------------------------------------------------------------------------------

bool SimulatedInputSystem::start(uint64_t eventMask, InputHandler& handler) {
    // Before the lock, since stop() takes the same mutex. A refused start has therefore still
    // ended the previous run.
    stop();
    std::lock_guard lock(mutex_);
    if (refusesStart_ || stopping_) {
        return false;
    }
    // Kept as a pointer: the handler must live until the run is stopped and its last call has
    // returned.
    handler_ = &handler;
    mask_ = eventMask;
    return true;
}

// Has no effect without a run. A notice still pending stays pending and reaches the handler
// anyway.
void SimulatedInputSystem::resume() {
    {
        std::lock_guard lock(mutex_);
        if (handler_ != nullptr) {
            letGo_ = false;
        }
    }
    changed_.notify_all();
}

void SimulatedInputSystem::stop() {
    std::unique_lock lock(mutex_);
    handler_ = nullptr;
    mask_ = 0;
    letGo_ = false;
    noticePending_ = false;
    // The handler's thread no longer takes calls once `handler_` is null, so a queued call is
    // answered here and the dispatcher need not sit out the time limit. A running call keeps its
    // own decision.
    if (call_.state == Call::State::queued) {
        call_.state = Call::State::finished;
        call_.decision = TapDecision::pass;
    }
    changed_.notify_all();
    // The handler stopping its own run must not wait for itself.
    if (std::this_thread::get_id() == handlerThread_.get_id()) {
        return;
    }
    changed_.wait(lock, [this] { return !handlerBusy_; });
}

bool SimulatedInputSystem::isRunning() const {
    std::lock_guard lock(mutex_);
    return handler_ != nullptr;
}

uint64_t SimulatedInputSystem::eventMask() const {
    std::lock_guard lock(mutex_);
    return mask_;
}

void SimulatedInputSystem::timeOut() {
    {
        std::lock_guard lock(mutex_);
        // Already let go means the notice was already raised, so a second call adds none.
        if (handler_ == nullptr || letGo_) {
            return;
        }
        letGoLocked();
    }
    changed_.notify_all();
}

// The caller holds the mutex and notifies `changed_` afterwards.
void SimulatedInputSystem::letGoLocked() {
    letGo_ = true;
    noticePending_ = true;
}

void SimulatedInputSystem::setRefusesStart(bool refuses) {
    std::lock_guard lock(mutex_);
    refusesStart_ = refuses;
}

// Applies from the next call on; a wait in progress keeps the deadline it began with.
void SimulatedInputSystem::setCallbackTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    callbackTimeout_ = timeout;
}

void SimulatedInputSystem::runHandler() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return stopping_ ||
                   (handler_ != nullptr && (noticePending_ || call_.state == Call::State::queued));
        });
        if (stopping_) {
            return;
        }
        PlatformEvent event;
        // 0 stands for the notice, which nobody waits for. Calls are numbered from 1.
        uint64_t number = 0;
        // The notice goes first: it follows the call that was too slow, not the ones after it.
        if (noticePending_) {
            noticePending_ = false;
            event.type = EventType::tapDisabledByTimeout;
        } else {
            call_.state = Call::State::running;
            number = call_.number;
            event = call_.event;
        }
        // Handler and event are copied before unlocking, as stop() may clear `handler_` meanwhile.
        // With the mutex free, the handler itself can post events or stop the run.
        InputHandler* const handler = handler_;
        handlerBusy_ = true;
        lock.unlock();
        const TapDecision decision = handler->handleInput(event);
        lock.lock();
        handlerBusy_ = false;
        // A call the dispatcher gave up on has been passed already.
        if (number != 0 && call_.number == number && call_.state == Call::State::running) {
            call_.state = Call::State::finished;
            call_.decision = decision;
        }
        changed_.notify_all();
    }
}

// The stream -------------------------------------------------------------------------------------

void SimulatedInputSystem::inject(const PlatformEvent& event) {
    enqueue(event, false);
}

void SimulatedInputSystem::post(const PlatformEvent& event) {
    enqueue(event, true);
}

void SimulatedInputSystem::enqueue(const PlatformEvent& event, bool synthetic) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stream_.push_back({event, synthetic});
    }
    changed_.notify_all();
}

// An event is decided and delivered before the next is taken, which keeps deliveries in stream
// order.
void SimulatedInputSystem::dispatch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !stream_.empty(); });
        if (stopping_) {
            return;
        }
        StreamItem item = std::move(stream_.front());
        stream_.pop_front();
        // Stays set while the mutex is released below, so waitUntilIdle() cannot return between
        // taking an event and delivering it.
        dispatching_ = true;
        // decide() may release the mutex while waiting, so `stopping_` has to be looked at again.
        if (decide(lock, item.event) && !stopping_) {
            Delivery delivery{std::move(item.event), item.synthetic};
            if (recordsDeliveries_) {
                delivered_.push_back(delivery);
            }
            // The copied pointer keeps the sink alive through the call even if setDeliverySink()
            // replaces it meanwhile.
            if (const auto sink = sink_) {
                lock.unlock();
                (*sink)(delivery);
                lock.lock();
            }
        }
        dispatching_ = false;
        changed_.notify_all();
    }
}

// Entered and left with `lock` held; it is released only during the wait.
bool SimulatedInputSystem::decide(std::unique_lock<std::mutex>& lock, const PlatformEvent& event) {
    const auto type = static_cast<uint32_t>(event.type);
    // Bit n of the mask stands for event type n: type 3 is asked about when the mask has 0b1000.
    // The test for 64 comes first because shifting a 64-bit value that far is undefined.
    if (handler_ == nullptr || letGo_ || type >= 64 || ((mask_ >> type) & 1u) == 0) {
        return true;
    }
    const uint64_t number = call_.number + 1;
    call_ = {Call::State::queued, number, event, TapDecision::pass};
    changed_.notify_all();
    // Counted from queueing, so time the handler's thread still spends on a notice uses up the
    // limit too.
    const auto deadline = std::chrono::steady_clock::now() + callbackTimeout_;
    changed_.wait_until(lock, deadline,
                        [&] { return stopping_ || call_.state == Call::State::finished; });
    const bool finished = call_.state == Call::State::finished;
    const TapDecision decision = call_.decision;
    // Also withdraws a call that was never begun, since the handler's thread looks for the queued
    // state.
    call_.state = Call::State::none;
    if (finished) {
        return decision == TapDecision::pass;
    }
    // Too slow, or never begun: the source lets go, so this event and the next pass on. A call
    // still running hears of it once it returns.
    if (!stopping_ && handler_ != nullptr && !letGo_) {
        letGoLocked();
        changed_.notify_all();
    }
    return true;
}

// Observation ------------------------------------------------------------------------------------

void SimulatedInputSystem::setPointerLocation(EventLocation location) {
    std::lock_guard lock(mutex_);
    pointer_ = location;
}

EventLocation SimulatedInputSystem::pointerLocation() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

// The caller holds the mutex. A queued call needs no test of its own, because `dispatching_` is
// set for as long as one exists.
bool SimulatedInputSystem::isIdleLocked() const {
    return stream_.empty() && !dispatching_ && !handlerBusy_ && !noticePending_;
}

void SimulatedInputSystem::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return isIdleLocked(); });
}

std::vector<SimulatedInputSystem::Delivery> SimulatedInputSystem::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void SimulatedInputSystem::clearDelivered() {
    std::lock_guard lock(mutex_);
    delivered_.clear();
}

void SimulatedInputSystem::setRecordsDeliveries(bool records) {
    std::lock_guard lock(mutex_);
    recordsDeliveries_ = records;
}

void SimulatedInputSystem::setDeliverySink(DeliverySink sink) {
    // An empty function becomes a null pointer, which dispatch() skips; calling it would throw.
    auto shared = sink ? std::make_shared<const DeliverySink>(std::move(sink)) : nullptr;
    std::lock_guard lock(mutex_);
    sink_ = std::move(shared);
}

} // namespace brindlewave
