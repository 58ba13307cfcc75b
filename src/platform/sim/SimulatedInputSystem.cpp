#include "SimulatedInputSystem.h"

#include <algorithm>
#include <atomic>

namespace brindlewave {

namespace {

// Identifies a thread for its run loop: std::thread::id values are handed out again once a thread
// has ended, and a new thread must not inherit an old loop with its stop request.
struct ThreadMark {
    static uint64_t nextToken() {
        static std::atomic<uint64_t> counter{0};
        return ++counter;
    }
    ThreadMark()
        : token(nextToken())
        , alive(std::make_shared<std::atomic<bool>>(true)) {}
    ~ThreadMark() { alive->store(false); }

    const uint64_t token;
    const std::shared_ptr<std::atomic<bool>> alive;
};

thread_local ThreadMark threadMark;

class SimEventSource final : public EventSource {};

} // namespace

struct SimulatedInputSystem::Task {
    enum class Kind { event, notice };
    enum class State { queued, running, finished };

    Task(Kind kind, std::shared_ptr<Tap> tap, PlatformEvent event)
        : kind(kind)
        , tap(std::move(tap))
        , event(std::move(event)) {}

    const Kind kind;
    const std::shared_ptr<Tap> tap;
    const PlatformEvent event;
    State state = State::queued;
    TapDecision decision = TapDecision::pass;
    // The loop whose queue holds it; none while it waits on its tap for a loop.
    std::shared_ptr<Loop> queuedOn;
};

// Every field below is guarded by the system's mutex, except the constants.
class SimulatedInputSystem::Tap final : public EventTap, public std::enable_shared_from_this<Tap> {
public:
    Tap(uint64_t mask, TapCallback callback, void* userInfo)
        : mask(mask)
        , callback(callback)
        , userInfo(userInfo) {}

    bool wants(EventType type) const {
        const auto number = static_cast<uint32_t>(type);
        return number < 64 && ((mask >> number) & 1u) != 0;
    }

    const uint64_t mask;
    const TapCallback callback;
    void* const userInfo;
    // A tap is created enabled, as the platform's are.
    bool enabled = true;
    bool invalidated = false;
    std::shared_ptr<Loop> loop;
    // Calls and notices that came while no loop held the tap's source.
    std::deque<std::shared_ptr<Task>> parked;
    std::vector<std::thread::id> callingThreads;
};

class SimulatedInputSystem::Source final : public RunLoopSource {
public:
    explicit Source(std::shared_ptr<Tap> tap)
        : tap(std::move(tap)) {}
    const std::shared_ptr<Tap> tap;
};

class SimulatedInputSystem::Loop final : public RunLoop, public std::enable_shared_from_this<Loop> {
public:
    Loop(uint64_t threadToken, std::shared_ptr<std::atomic<bool>> threadAlive)
        : threadToken(threadToken)
        , threadAlive(std::move(threadAlive)) {}

    const uint64_t threadToken;
    const std::shared_ptr<std::atomic<bool>> threadAlive;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Task>> tasks;
    int runDepth = 0;
    bool stopRequested = false;
    bool executing = false;
};

SimulatedInputSystem::SimulatedInputSystem() {
    dispatcher_ = std::thread([this] { dispatch(); });
}

SimulatedInputSystem::~SimulatedInputSystem() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    streamChanged_.notify_all();
    callFinished_.notify_all();
    changed_.notify_all();
    for (const auto& loop : loops_) {
        loop->wake.notify_all();
    }
    lock.unlock();
    dispatcher_.join();
    lock.lock();
    // A run ends only after the callback it is in returns.
    changed_.wait(lock, [this] { return runningLoops_ == 0; });
    // Tasks point at taps, which point at their loop: break those rings so nothing leaks.
    for (const auto& weak : taps_) {
        if (auto tap = weak.lock()) {
            tap->parked.clear();
            tap->loop.reset();
        }
    }
    for (const auto& loop : loops_) {
        loop->tasks.clear();
    }
}

SimulatedInputSystem::Tap* SimulatedInputSystem::asTap(EventTap& tap) {
    return dynamic_cast<Tap*>(&tap);
}

// Taps -----------------------------------------------------------------------------------------

std::shared_ptr<EventTap> SimulatedInputSystem::tapCreate(uint64_t eventMask, TapCallback callback,
                                                          void* userInfo) {
    std::lock_guard lock(mutex_);
    if (!accessibilityTrusted_ || refusesTapCreation_ || callback == nullptr) {
        return nullptr;
    }
    auto tap = std::make_shared<Tap>(eventMask, callback, userInfo);
    taps_.push_back(tap);
    return tap;
}

void SimulatedInputSystem::tapEnable(EventTap& handle, bool enable) {
    Tap* tap = asTap(handle);
    if (tap == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (tap->invalidated) {
        return;
    }
    tap->enabled = enable;
    if (!enable) {
        resolveQueuedCallLocked(*tap);
    }
}

bool SimulatedInputSystem::tapIsEnabled(EventTap& handle) {
    Tap* tap = asTap(handle);
    if (tap == nullptr) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return tap->enabled && !tap->invalidated;
}

void SimulatedInputSystem::tapInvalidate(EventTap& handle) {
    Tap* tap = asTap(handle);
    if (tap == nullptr) {
        return;
    }
    std::unique_lock lock(mutex_);
    tap->invalidated = true;
    tap->enabled = false;
    resolveQueuedCallLocked(*tap);
    tap->parked.clear();
    if (tap->loop) {
        std::erase_if(tap->loop->tasks,
                      [tap](const std::shared_ptr<Task>& task) { return task->tap.get() == tap; });
    }
    // The callback may be running on the tap's thread right now; afterwards it must never run.
    // A callback that invalidates its own tap is the one exception: waiting would deadlock.
    const auto self = std::this_thread::get_id();
    changed_.wait(lock, [&] {
        return std::all_of(tap->callingThreads.begin(), tap->callingThreads.end(),
                           [&](std::thread::id id) { return id == self; });
    });
}

void SimulatedInputSystem::disableTap(EventTap& handle, TapDisableReason reason) {
    Tap* tap = asTap(handle);
    if (tap == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (tap->invalidated) {
        return;
    }
    tap->enabled = false;
    resolveQueuedCallLocked(*tap);
    sendNoticeLocked(tap->shared_from_this(), reason == TapDisableReason::timeout
                                                  ? EventType::tapDisabledByTimeout
                                                  : EventType::tapDisabledByUserInput);
}

// Run loops ------------------------------------------------------------------------------------

std::shared_ptr<RunLoopSource> SimulatedInputSystem::runLoopSourceCreate(EventTap& handle) {
    Tap* tap = asTap(handle);
    std::lock_guard lock(mutex_);
    if (tap == nullptr || failsRunLoopSourceCreation_) {
        return nullptr;
    }
    return std::make_shared<Source>(tap->shared_from_this());
}

std::shared_ptr<RunLoop> SimulatedInputSystem::runLoopGetCurrent() {
    return currentLoop();
}

std::shared_ptr<SimulatedInputSystem::Loop> SimulatedInputSystem::currentLoop() {
    const ThreadMark& mark = threadMark;
    std::lock_guard lock(mutex_);
    for (const auto& loop : loops_) {
        if (loop->threadToken == mark.token) {
            return loop;
        }
    }
    // Loops of ended threads can never run again; their queued work is dropped.
    std::erase_if(loops_, [](const std::shared_ptr<Loop>& loop) {
        if (loop->threadAlive->load() || loop->runDepth > 0) {
            return false;
        }
        for (const auto& task : loop->tasks) {
            task->queuedOn.reset();
        }
        loop->tasks.clear();
        return true;
    });
    auto loop = std::make_shared<Loop>(mark.token, mark.alive);
    loops_.push_back(loop);
    return loop;
}

void SimulatedInputSystem::runLoopAddSource(RunLoop& runLoop, RunLoopSource& runLoopSource) {
    auto* loop = dynamic_cast<Loop*>(&runLoop);
    auto* source = dynamic_cast<Source*>(&runLoopSource);
    if (loop == nullptr || source == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    Tap& tap = *source->tap;
    if (tap.loop.get() == loop) {
        return;
    }
    if (tap.loop) {
        detachTasksLocked(tap, *tap.loop);
    }
    tap.loop = loop->shared_from_this();
    while (!tap.parked.empty()) {
        auto task = std::move(tap.parked.front());
        tap.parked.pop_front();
        task->queuedOn = tap.loop;
        loop->tasks.push_back(std::move(task));
    }
    loop->wake.notify_all();
}

void SimulatedInputSystem::runLoopRemoveSource(RunLoop& runLoop, RunLoopSource& runLoopSource) {
    auto* loop = dynamic_cast<Loop*>(&runLoop);
    auto* source = dynamic_cast<Source*>(&runLoopSource);
    if (loop == nullptr || source == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    Tap& tap = *source->tap;
    if (tap.loop.get() == loop) {
        detachTasksLocked(tap, *loop);
        tap.loop.reset();
    }
}

void SimulatedInputSystem::detachTasksLocked(Tap& tap, Loop& loop) {
    // Work for the tap waits on the tap again, in order, until a loop takes its source.
    for (auto it = loop.tasks.begin(); it != loop.tasks.end();) {
        if ((*it)->tap.get() == &tap) {
            (*it)->queuedOn.reset();
            tap.parked.push_back(std::move(*it));
            it = loop.tasks.erase(it);
        } else {
            ++it;
        }
    }
}

void SimulatedInputSystem::runLoopRun() {
    const auto loop = currentLoop();
    std::unique_lock lock(mutex_);
    ++loop->runDepth;
    ++runningLoops_;
    for (;;) {
        loop->wake.wait(lock,
                        [&] { return stopping_ || loop->stopRequested || !loop->tasks.empty(); });
        if (loop->stopRequested || stopping_) {
            loop->stopRequested = false;
            break;
        }
        auto task = std::move(loop->tasks.front());
        loop->tasks.pop_front();
        task->queuedOn.reset();
        runTask(lock, *loop, task);
    }
    --loop->runDepth;
    --runningLoops_;
    changed_.notify_all();
}

void SimulatedInputSystem::runLoopStop(RunLoop& runLoop) {
    auto* loop = dynamic_cast<Loop*>(&runLoop);
    if (loop == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    loop->stopRequested = true;
    loop->wake.notify_all();
}

void SimulatedInputSystem::runTask(std::unique_lock<std::mutex>& lock, Loop& loop,
                                   const std::shared_ptr<Task>& task) {
    Tap& tap = *task->tap;
    const bool isEvent = task->kind == Task::Kind::event;
    if (tap.invalidated || (isEvent && (!tap.enabled || task->state != Task::State::queued))) {
        if (isEvent && task->state == Task::State::queued) {
            task->state = Task::State::finished;
            callFinished_.notify_all();
        }
        return;
    }
    const auto self = std::this_thread::get_id();
    task->state = Task::State::running;
    loop.executing = true;
    tap.callingThreads.push_back(self);
    lock.unlock();
    const TapDecision decision = tap.callback(tap.userInfo, task->event);
    lock.lock();
    tap.callingThreads.erase(std::find(tap.callingThreads.begin(), tap.callingThreads.end(), self));
    loop.executing = false;
    task->decision = decision;
    task->state = Task::State::finished;
    if (isEvent) {
        callFinished_.notify_all();
    }
    if (loop.tasks.empty() || tap.invalidated) {
        changed_.notify_all();
    }
}

// Scheduling -----------------------------------------------------------------------------------

void SimulatedInputSystem::scheduleLocked(const std::shared_ptr<Task>& task) {
    Tap& tap = *task->tap;
    if (tap.loop) {
        task->queuedOn = tap.loop;
        tap.loop->tasks.push_back(task);
        tap.loop->wake.notify_all();
    } else {
        tap.parked.push_back(task);
    }
}

void SimulatedInputSystem::unscheduleLocked(Task& task) {
    auto& queue = task.queuedOn ? task.queuedOn->tasks : task.tap->parked;
    std::erase_if(queue,
                  [&](const std::shared_ptr<Task>& queued) { return queued.get() == &task; });
    task.queuedOn.reset();
}

void SimulatedInputSystem::sendNoticeLocked(const std::shared_ptr<Tap>& tap, EventType type) {
    PlatformEvent notice = newEventLocked();
    notice.type = type;
    scheduleLocked(std::make_shared<Task>(Task::Kind::notice, tap, std::move(notice)));
}

void SimulatedInputSystem::resolveQueuedCallLocked(const Tap& tap) {
    // A call that no loop has started yet no longer concerns a disabled tap: the event goes on.
    if (currentCall_ && currentCall_->tap.get() == &tap &&
        currentCall_->state == Task::State::queued) {
        unscheduleLocked(*currentCall_);
        currentCall_->state = Task::State::finished;
        currentCall_->decision = TapDecision::pass;
        callFinished_.notify_all();
    }
}

// The stream -----------------------------------------------------------------------------------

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
    streamChanged_.notify_one();
}

void SimulatedInputSystem::collectLiveTapsLocked(std::vector<std::shared_ptr<Tap>>& out) {
    std::erase_if(taps_, [&](const std::weak_ptr<Tap>& weak) {
        auto tap = weak.lock();
        if (!tap || tap->invalidated) {
            return true;
        }
        out.push_back(std::move(tap));
        return false;
    });
}

void SimulatedInputSystem::dispatch() {
    std::vector<std::shared_ptr<Tap>> taps;
    std::unique_lock lock(mutex_);
    for (;;) {
        streamChanged_.wait(lock, [this] { return stopping_ || !stream_.empty(); });
        if (stopping_) {
            return;
        }
        StreamItem item = std::move(stream_.front());
        stream_.pop_front();
        dispatching_ = true;
        collectLiveTapsLocked(taps);
        bool swallowed = false;
        for (const auto& tap : taps) {
            if (stopping_) {
                break;
            }
            if (tap->invalidated || !tap->enabled || !tap->wants(item.event.type)) {
                continue;
            }
            if (callTap(lock, tap, item.event) == TapDecision::swallow) {
                swallowed = true;
                break;
            }
        }
        taps.clear();
        if (!swallowed && !stopping_) {
            Delivery delivery{std::move(item.event), item.synthetic};
            if (recordsDeliveries_) {
                delivered_.push_back(delivery);
            }
            if (const auto sink = sink_) {
                lock.unlock();
                (*sink)(delivery);
                lock.lock();
            }
        }
        dispatching_ = false;
        if (stream_.empty()) {
            changed_.notify_all();
        }
    }
}

TapDecision SimulatedInputSystem::callTap(std::unique_lock<std::mutex>& lock,
                                          const std::shared_ptr<Tap>& tap,
                                          const PlatformEvent& event) {
    auto task = std::make_shared<Task>(Task::Kind::event, tap, event);
    scheduleLocked(task);
    currentCall_ = task;
    const auto deadline = std::chrono::steady_clock::now() + callbackTimeout_;
    callFinished_.wait_until(lock, deadline,
                             [&] { return stopping_ || task->state == Task::State::finished; });
    currentCall_.reset();
    if (task->state == Task::State::finished) {
        return task->decision;
    }
    if (stopping_) {
        unscheduleLocked(*task);
        return TapDecision::pass;
    }
    // Timed out, either in a slow callback or waiting for a loop that does not run. The notice
    // queues behind the slow callback, so the tap hears of it once that callback has returned.
    if (task->state == Task::State::queued) {
        unscheduleLocked(*task);
    }
    if (tap->enabled && !tap->invalidated) {
        tap->enabled = false;
        sendNoticeLocked(tap, EventType::tapDisabledByTimeout);
    }
    return TapDecision::pass;
}

// Events ---------------------------------------------------------------------------------------

PlatformEvent SimulatedInputSystem::newEventLocked() const {
    PlatformEvent event;
    event.location = pointer_;
    return event;
}

std::shared_ptr<EventSource> SimulatedInputSystem::eventSourceCreate() {
    std::lock_guard lock(mutex_);
    if (failsEventCreation_) {
        return nullptr;
    }
    return std::make_shared<SimEventSource>();
}

std::optional<PlatformEvent>
SimulatedInputSystem::keyboardEventCreate(EventSource*, uint16_t keyCode, bool keyDown) {
    std::lock_guard lock(mutex_);
    if (failsEventCreation_) {
        return std::nullopt;
    }
    PlatformEvent event = newEventLocked();
    event.type = keyDown ? EventType::keyDown : EventType::keyUp;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    return event;
}

std::optional<PlatformEvent> SimulatedInputSystem::mouseEventCreate(EventSource*, EventType type,
                                                                    EventLocation location,
                                                                    MouseButtonArgument button) {
    std::lock_guard lock(mutex_);
    if (failsEventCreation_) {
        return std::nullopt;
    }
    PlatformEvent event;
    event.type = type;
    event.location = location;
    // The platform writes the button argument into the button-number field of every mouse event.
    event.setField(EventField::mouseEventButtonNumber, static_cast<int64_t>(button));
    return event;
}

std::optional<PlatformEvent> SimulatedInputSystem::eventCreate() {
    std::lock_guard lock(mutex_);
    if (failsEventCreation_) {
        return std::nullopt;
    }
    PlatformEvent event = newEventLocked();
    event.type = static_cast<EventType>(0); // the platform's null event type
    return event;
}

std::u16string SimulatedInputSystem::untypableCharacters(std::u16string_view) {
    return {};
}

void SimulatedInputSystem::setPointerLocation(EventLocation location) {
    std::lock_guard lock(mutex_);
    pointer_ = location;
}

EventLocation SimulatedInputSystem::pointerLocation() const {
    std::lock_guard lock(mutex_);
    return pointer_;
}

// Permissions and failures ---------------------------------------------------------------------

bool SimulatedInputSystem::isProcessTrusted() {
    std::lock_guard lock(mutex_);
    return accessibilityTrusted_;
}

bool SimulatedInputSystem::isProcessTrustedWithPrompt() {
    return isProcessTrusted();
}

bool SimulatedInputSystem::preflightListenEventAccess() {
    std::lock_guard lock(mutex_);
    return inputMonitoringGranted_;
}

bool SimulatedInputSystem::requestListenEventAccess() {
    return preflightListenEventAccess();
}

void SimulatedInputSystem::setAccessibilityTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    accessibilityTrusted_ = trusted;
}

void SimulatedInputSystem::setInputMonitoringGranted(bool granted) {
    std::lock_guard lock(mutex_);
    inputMonitoringGranted_ = granted;
}

void SimulatedInputSystem::setRefusesTapCreation(bool refuses) {
    std::lock_guard lock(mutex_);
    refusesTapCreation_ = refuses;
}

void SimulatedInputSystem::setFailsRunLoopSourceCreation(bool fails) {
    std::lock_guard lock(mutex_);
    failsRunLoopSourceCreation_ = fails;
}

void SimulatedInputSystem::setFailsEventCreation(bool fails) {
    std::lock_guard lock(mutex_);
    failsEventCreation_ = fails;
}

void SimulatedInputSystem::setCallbackTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    callbackTimeout_ = timeout;
}

// Observation ----------------------------------------------------------------------------------

bool SimulatedInputSystem::isIdleLocked() const {
    if (!stream_.empty() || dispatching_) {
        return false;
    }
    for (const auto& loop : loops_) {
        if (loop->executing) {
            return false;
        }
        if (loop->tasks.empty()) {
            continue;
        }
        if (loop->runDepth > 0) {
            return false;
        }
        // Work queued before the loop's thread enters its run still counts, as long as a live tap
        // is attached there and the thread has not ended.
        if (loop->threadAlive->load()) {
            for (const auto& task : loop->tasks) {
                if (task->tap->loop == loop && !task->tap->invalidated) {
                    return false;
                }
            }
        }
    }
    return true;
}

void SimulatedInputSystem::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    // A thread that ends unannounced can make the system idle, hence the periodic look.
    while (!isIdleLocked()) {
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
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
    auto shared = sink ? std::make_shared<const DeliverySink>(std::move(sink)) : nullptr;
    std::lock_guard lock(mutex_);
    sink_ = std::move(shared);
}

std::size_t SimulatedInputSystem::liveTapCount() const {
    return liveTapMasks().size();
}

std::vector<uint64_t> SimulatedInputSystem::liveTapMasks() const {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> masks;
    for (const auto& weak : taps_) {
        if (auto tap = weak.lock(); tap && !tap->invalidated) {
            masks.push_back(tap->mask);
        }
    }
    return masks;
}

std::vector<std::shared_ptr<EventTap>> SimulatedInputSystem::liveTaps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<EventTap>> live;
    for (const auto& weak : taps_) {
        if (auto tap = weak.lock(); tap && !tap->invalidated) {
            live.push_back(std::move(tap));
        }
    }
    return live;
}

} // namespace brindlewave
