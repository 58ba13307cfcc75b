#include "EventTapEngine.h"

#include "support/AppIdentity.h"
#include "support/SerialQueue.h"
#include "support/TerminationSignals.h"

#include <cstdlib>
#include <future>
#include <pthread.h>

namespace brindlewave {

std::shared_ptr<EventTapEngine> EventTapEngine::create(std::shared_ptr<RuleSnapshotBox> snapshotBox,
                                                       std::shared_ptr<EngineReports> reports,
                                                       Platform platform) {
    std::shared_ptr<EventTapEngine> engine(
        new EventTapEngine(std::move(snapshotBox), std::move(reports), std::move(platform)));
    engine->installTerminationSafetyHooks();
    return engine;
}

EventTapEngine::EventTapEngine(std::shared_ptr<RuleSnapshotBox> snapshotBox,
                               std::shared_ptr<EngineReports> reports, Platform platform)
    : InputEngine(statusIdle)
    , snapshotBox_(std::move(snapshotBox))
    , reports_(std::move(reports))
    , platform_(std::move(platform))
    , tracker_(platform_.clock) {}

EventTapEngine::~EventTapEngine() {
    TerminationSignals::shared().removeHandler(terminationHandler_);
    stop();
}

void EventTapEngine::installTerminationSafetyHooks() {
    terminationHandler_ = TerminationSignals::shared().addHandler([weak = weak_from_this()] {
        if (const auto engine = weak.lock()) {
            engine->stop();
        }
    });
}

void EventTapEngine::setOnPanicTriggered(std::function<void()> onPanicTriggered) {
    onPanicTriggered_ = std::move(onPanicTriggered);
}

// MARK: - The decision, carried out

TapDecision EventTapEngine::tapCallback(void* userInfo, const PlatformEvent& event) {
    if (userInfo == nullptr) {
        return TapDecision::pass;
    }
    return static_cast<EventTapEngine*>(userInfo)->handleEvent(event);
}

TapDecision EventTapEngine::handleEvent(const PlatformEvent& event) {
    const RuleSnapshot snapshot = snapshotBox_->read();
    const EventDecision::Outcome outcome = decision_.decide(event, snapshot);
    for (const DecisionEffect& effect : outcome.effects()) {
        apply(effect, snapshot);
    }
    return outcome.tapDecision;
}

std::optional<ScrollDirection> EventTapEngine::scrollDirection(const PlatformEvent& event) {
    return EventDecision::scrollDirection(event);
}

void EventTapEngine::apply(const DecisionEffect& effect, const RuleSnapshot& snapshot) {
    if (post(effect)) {
        return;
    }
    // A reported rule keeps its table alive; the aliasing pointer allocates nothing.
    const auto retained = [&](const MappingRule* rule) {
        return std::shared_ptr<const MappingRule>(snapshot.rulesByTrigger, rule);
    };
    using Effect = DecisionEffect;
    if (const auto* remap = std::get_if<Effect::RemapPerformed>(&effect.value)) {
        reports_->remapPerformed(retained(remap->rule));
    } else if (const auto* action = std::get_if<Effect::QuickActionFired>(&effect.value)) {
        reports_->quickActionFired(retained(action->rule));
    } else if (const auto* capture = std::get_if<Effect::CompleteCapture>(&effect.value)) {
        captureBox_.complete(capture->trigger);
    } else if (std::holds_alternative<Effect::ReenableTap>(effect.value)) {
        reenableTap();
    } else if (std::holds_alternative<Effect::Panic>(effect.value)) {
        panic();
    }
}

bool EventTapEngine::post(const DecisionEffect& effect) {
    EventSynthesizer& synthesizer = *platform_.synthesizer;
    using Effect = DecisionEffect;
    if (const auto* key = std::get_if<Effect::PostKey>(&effect.value)) {
        synthesizer.postKey(key->keyCode, key->modifiers, key->isDown, key->isRepeat);
    } else if (const auto* tap = std::get_if<Effect::PostKeyTap>(&effect.value)) {
        synthesizer.postKeyTap(tap->keyCode, tap->modifiers);
    } else if (const auto* button = std::get_if<Effect::PostMouseButton>(&effect.value)) {
        synthesizer.postMouseButton(button->buttonNumber, button->modifiers, button->isDown,
                                    button->at);
    } else if (const auto* click = std::get_if<Effect::PostMouseClick>(&effect.value)) {
        synthesizer.postMouseClick(click->buttonNumber, click->modifiers, click->at);
    } else {
        return false;
    }
    return true;
}

void EventTapEngine::reenableTap() {
    std::lock_guard lock(tapLock_);
    if (eventTap_) {
        platform_.events->tapEnable(*eventTap_, true);
    }
}

void EventTapEngine::panic() {
    stop();
    if (onPanicTriggered_) {
        onPanicTriggered_();
    }
}

// MARK: - The tap's life

uint64_t EventTapEngine::eventMask(const RuleSnapshot& snapshot, bool capturing) {
    bool wantsLeft = false;
    bool wantsRight = capturing;
    bool wantsOther = capturing;
    bool wantsScroll = capturing;
    for (const auto& [trigger, rule] : *snapshot.rulesByTrigger) {
        if (const auto* button = trigger.input.asMouseButton()) {
            switch (button->buttonNumber) {
            case 0:
                wantsLeft = true;
                break;
            case 1:
                wantsRight = true;
                break;
            default:
                wantsOther = true;
                break;
            }
        } else if (trigger.input.asScrollWheel()) {
            wantsScroll = true;
        }
    }
    uint64_t mask = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp) |
                    eventMaskBit(EventType::flagsChanged);
    if (wantsLeft) {
        mask |= eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp);
    }
    if (wantsRight) {
        mask |= eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp);
    }
    if (wantsOther) {
        mask |= eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp);
    }
    if (wantsScroll) {
        mask |= eventMaskBit(EventType::scrollWheel);
    }
    return mask;
}

bool EventTapEngine::syncWithRules() {
    const RuleSnapshot snapshot = snapshotBox_->read();
    const bool capturing = captureBox_.isCapturing();
    const bool idle = !capturing && (!snapshot.isEnabled || snapshot.rulesByTrigger->empty());
    const bool trusted = platform_.events->isProcessTrusted();
    if (!trusted || idle) {
        stop();
        if (!trusted) {
            setStatus(false, statusWaiting);
            return false;
        }
        setStatus(true, snapshot.isEnabled ? statusStandby : statusPaused);
        return true;
    }
    const uint64_t mask = eventMask(snapshot, capturing);
    bool needsNewTap = false;
    {
        std::lock_guard lock(tapLock_);
        needsNewTap = eventTap_ && currentMask_ != mask;
    }
    if (needsNewTap) {
        // Releases held targets: a rule change during a remap ends that remap.
        stop();
    }
    return startTapIfNeeded(mask);
}

bool EventTapEngine::startTapIfNeeded(uint64_t mask) {
    PlatformEventServices& events = *platform_.events;
    {
        std::lock_guard lock(tapLock_);
        if (eventTap_) {
            if (!events.tapIsEnabled(*eventTap_)) {
                events.tapEnable(*eventTap_, true);
            }
        }
    }
    if (hasTap()) {
        setStatus(true, statusActive);
        return true;
    }
    std::shared_ptr<EventTap> tap = events.tapCreate(mask, &EventTapEngine::tapCallback, this);
    if (!tap) {
        setStatus(false, statusWaiting);
        return false;
    }
    std::shared_ptr<RunLoopSource> source = events.runLoopSourceCreate(*tap);
    if (!source) {
        events.tapInvalidate(*tap);
        setStatus(false, lastStatusMessage());
        return false;
    }
    {
        std::lock_guard lock(tapLock_);
        eventTap_ = tap;
        runLoopSource_ = source;
        currentMask_ = mask;
    }
    auto runLoopHandedBack = std::make_shared<std::promise<std::shared_ptr<RunLoop>>>();
    std::future<std::shared_ptr<RunLoop>> runLoopFuture = runLoopHandedBack->get_future();
    std::thread thread([services = platform_.events, tap, source, runLoopHandedBack] {
        pthread_setname_np(pthread_self(),
                           threadNameForLabel(applicationLabel(".EventTap")).c_str());
        std::shared_ptr<RunLoop> runLoop = services->runLoopGetCurrent();
        services->runLoopAddSource(*runLoop, *source);
        services->tapEnable(*tap, true);
        runLoopHandedBack->set_value(runLoop);
        services->runLoopRun();
    });
    std::shared_ptr<RunLoop> runLoop;
    if (runLoopFuture.wait_for(tapStartTimeout) == std::future_status::ready) {
        runLoop = runLoopFuture.get();
    }
    bool wasStoppedMeanwhile = false;
    {
        std::lock_guard lock(tapLock_);
        if (eventTap_ == tap) {
            tapRunLoop_ = runLoop;
            tapThread_.emplace(std::move(thread));
        } else {
            wasStoppedMeanwhile = true;
        }
    }
    if (wasStoppedMeanwhile) {
        // An emergency stop on the new tap's first event came before its thread was recorded:
        // that stop could not end the run loop, so end it here.
        if (runLoop) {
            events.runLoopRemoveSource(*runLoop, *source);
            events.runLoopStop(*runLoop);
            thread.join();
        } else {
            thread.detach();
        }
    }
    setStatus(true, statusActive);
    return true;
}

void EventTapEngine::stop() {
    for (const auto& remap : tracker_.clearAll()) {
        post(EventDecision::release(remap, std::nullopt));
    }
    std::shared_ptr<EventTap> tap;
    std::shared_ptr<RunLoopSource> source;
    std::shared_ptr<RunLoop> runLoop;
    std::optional<std::thread> thread;
    {
        std::lock_guard lock(tapLock_);
        tap = std::move(eventTap_);
        source = std::move(runLoopSource_);
        runLoop = std::move(tapRunLoop_);
        thread = std::move(tapThread_);
        eventTap_.reset();
        runLoopSource_.reset();
        tapRunLoop_.reset();
        tapThread_.reset();
        currentMask_ = 0;
    }
    PlatformEventServices& events = *platform_.events;
    if (tap) {
        events.tapEnable(*tap, false);
        events.tapInvalidate(*tap);
    }
    if (runLoop && source) {
        events.runLoopRemoveSource(*runLoop, *source);
        events.runLoopStop(*runLoop);
    }
    if (thread && thread->joinable()) {
        // The tap thread ends once its run loop stops; it cannot wait for itself, and a thread
        // whose run loop never came back cannot be stopped, only left to end on its own.
        if (runLoop && thread->get_id() != std::this_thread::get_id()) {
            thread->join();
        } else {
            thread->detach();
        }
    }
}

uint64_t EventTapEngine::currentMask() const {
    std::lock_guard lock(tapLock_);
    return currentMask_;
}

bool EventTapEngine::hasTap() const {
    std::lock_guard lock(tapLock_);
    return eventTap_ != nullptr;
}

void EventTapEngine::scheduleSync() {
    platform_.mainQueue->post([weak = weak_from_this()] {
        if (const auto engine = weak.lock()) {
            engine->syncWithRules();
        }
    });
}

// MARK: - Captures

void EventTapEngine::startCapturingInput(CaptureBox::Handler handler) {
    captureBox_.install([handler = std::move(handler), weak = weak_from_this(),
                         mainQueue = platform_.mainQueue](const InputTrigger& trigger) {
        handler(trigger);
        mainQueue->post([weak] {
            if (const auto engine = weak.lock()) {
                engine->syncWithRules();
            }
        });
    });
    scheduleSync();
}

void EventTapEngine::cancelCapturingInput() {
    if (captureBox_.clear()) {
        scheduleSync();
    }
}

} // namespace brindlewave
