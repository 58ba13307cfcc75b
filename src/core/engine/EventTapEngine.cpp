#include "EventTapEngine.h"

#include "support/AppIdentity.h"
#include "support/SerialQueue.h"
#include "support/TerminationSignals.h"

#include <cstdlib>
#include <future>
#include <pthread.h>

namespace brindlewave {
namespace {

constexpr uint16_t escapeKeyCode = 53;
const ModifierMask panicModifiers{ModifierMask::control, ModifierMask::option,
                                  ModifierMask::command};

uint16_t keyCodeOf(const PlatformEvent& event) {
    return static_cast<uint16_t>(event.field(EventField::keyboardEventKeycode));
}

int32_t buttonNumberOf(const PlatformEvent& event) {
    return static_cast<int32_t>(event.field(EventField::mouseEventButtonNumber));
}

} // namespace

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
    : snapshotBox_(std::move(snapshotBox))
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

// MARK: - The decision

TapDecision EventTapEngine::tapCallback(void* userInfo, const PlatformEvent& event) {
    if (userInfo == nullptr) {
        return TapDecision::pass;
    }
    return static_cast<EventTapEngine*>(userInfo)->handleEvent(event);
}

TapDecision EventTapEngine::handleEvent(const PlatformEvent& event) {
    switch (event.type) {
    case EventType::tapDisabledByUserInput:
        reenableTap();
        return TapDecision::pass;
    case EventType::tapDisabledByTimeout:
        if (tracker_.shouldRecoverFromTimeout()) {
            reenableTap();
        } else {
            panic();
        }
        return TapDecision::pass;
    default:
        break;
    }
    if (EventSynthesizer::isSynthesized(event)) {
        return TapDecision::pass;
    }
    const ModifierMask modifiers = ModifierMask::fromCGFlags(event.flags);
    switch (event.type) {
    case EventType::leftMouseDown:
        return handleMouseDown(0, modifiers, event);
    case EventType::leftMouseUp:
        return processTriggerUp(TriggerInput::mouseButton(0), event);
    case EventType::rightMouseDown:
        return handleMouseDown(1, modifiers, event);
    case EventType::rightMouseUp:
        return processTriggerUp(TriggerInput::mouseButton(1), event);
    case EventType::otherMouseDown:
        return handleMouseDown(buttonNumberOf(event), modifiers, event);
    case EventType::otherMouseUp:
        return processTriggerUp(TriggerInput::mouseButton(buttonNumberOf(event)), event);
    case EventType::keyDown:
        return handleKeyDown(modifiers, event);
    case EventType::keyUp:
        if (captureBox_.isCapturing()) {
            return TapDecision::swallow;
        }
        return processTriggerUp(TriggerInput::key(keyCodeOf(event)), event);
    case EventType::flagsChanged:
        return handleFlagsChanged(modifiers, event);
    case EventType::scrollWheel:
        return handleScroll(modifiers, event);
    default:
        return TapDecision::pass;
    }
}

TapDecision EventTapEngine::handleMouseDown(int32_t button, ModifierMask modifiers,
                                            const PlatformEvent& event) {
    const TriggerInput input = TriggerInput::mouseButton(button);
    if (!captureBox_.isCapturing()) {
        return processTriggerDown(InputTrigger(input, modifiers), input, false, event);
    }
    // A plain left click still works the program's own controls while recording.
    if (button == 0 && modifiers.isEmpty()) {
        return TapDecision::pass;
    }
    captureBox_.complete(InputTrigger(input, modifiers));
    return TapDecision::swallow;
}

TapDecision EventTapEngine::handleKeyDown(ModifierMask modifiers, const PlatformEvent& event) {
    const uint16_t keyCode = keyCodeOf(event);
    const bool isRepeat = event.field(EventField::keyboardEventAutorepeat) != 0;
    const TriggerInput input = TriggerInput::key(keyCode);
    const InputTrigger trigger(input, modifiers);
    // Before any rule and during captures too: no rule can take the emergency shortcut over.
    if (keyCode == escapeKeyCode && modifiers.contains(panicModifiers)) {
        captureBox_.clear();
        panic();
        return TapDecision::swallow;
    }
    if (!captureBox_.isCapturing()) {
        return processTriggerDown(trigger, input, isRepeat, event);
    }
    if (!isRepeat) {
        captureBox_.complete(trigger);
    }
    return TapDecision::swallow;
}

TapDecision EventTapEngine::handleFlagsChanged(ModifierMask modifiers, const PlatformEvent& event) {
    const uint16_t keyCode = keyCodeOf(event);
    const bool isDown = tracker_.updateModifierPressState(keyCode, event.flags);
    const TriggerInput input = TriggerInput::key(keyCode);
    if (!captureBox_.isCapturing()) {
        return isDown ? processTriggerDown(InputTrigger(input, modifiers), input, false, event)
                      : processTriggerUp(input, event);
    }
    if (isDown) {
        captureBox_.notePendingStandaloneModifier(keyCode);
        return TapDecision::pass;
    }
    if (captureBox_.takePendingStandaloneModifier() == keyCode) {
        captureBox_.complete(InputTrigger(input, modifiers));
        return TapDecision::swallow;
    }
    return TapDecision::pass;
}

TapDecision EventTapEngine::handleScroll(ModifierMask modifiers, const PlatformEvent& event) {
    const std::optional<ScrollDirection> direction = scrollDirection(event);
    if (!direction) {
        return TapDecision::pass;
    }
    const bool isContinuous = event.field(EventField::scrollWheelEventIsContinuous) != 0;
    const InputTrigger trigger(TriggerInput::scrollWheel(*direction), modifiers);
    if (captureBox_.isCapturing()) {
        captureBox_.complete(trigger);
        return TapDecision::swallow;
    }
    const RuleSnapshot snapshot = snapshotBox_->read();
    const MappingRule* rule = firingRule(snapshot, trigger);
    if (rule == nullptr) {
        return TapDecision::pass;
    }
    // A scroll has no release: it fires a whole stroke or click, paced for smooth scrolling.
    if (tracker_.shouldFireScroll(*direction, isContinuous)) {
        executeDiscreteTrigger(retain(snapshot, *rule));
    }
    return rule->passThroughOriginal ? TapDecision::pass : TapDecision::swallow;
}

TapDecision EventTapEngine::processTriggerDown(const InputTrigger& trigger,
                                               const TriggerInput& source, bool isRepeat,
                                               const PlatformEvent& event) {
    const RuleSnapshot snapshot = snapshotBox_->read();
    const MappingRule* rule = firingRule(snapshot, trigger);
    if (rule == nullptr) {
        return TapDecision::pass;
    }
    if (const auto* key = std::get_if<MappingAction::RemapKey>(&rule->action.value)) {
        if (!isRepeat) {
            tracker_.record(source, {*key, rule->passThroughOriginal});
            reports_->remapPerformed(retain(snapshot, *rule));
        }
        // The target repeats with the physical key.
        platform_.synthesizer->postKey(key->keyCode, key->modifiers, true, isRepeat);
    } else if (const auto* button =
                   std::get_if<MappingAction::RemapMouseButton>(&rule->action.value)) {
        if (!isRepeat) {
            tracker_.record(source, {*button, rule->passThroughOriginal});
            reports_->remapPerformed(retain(snapshot, *rule));
            platform_.synthesizer->postMouseButton(button->buttonNumber, button->modifiers, true,
                                                   event.location);
        }
    } else if (!isRepeat) {
        reports_->quickActionFired(retain(snapshot, *rule));
    }
    return rule->passThroughOriginal ? TapDecision::pass : TapDecision::swallow;
}

TapDecision EventTapEngine::processTriggerUp(const TriggerInput& source,
                                             const PlatformEvent& event) {
    const std::optional<ActiveRemapTracker::ActiveRemap> remap = tracker_.take(source);
    if (!remap) {
        return TapDecision::pass;
    }
    releaseTarget(*remap, event.location);
    return remap->passThrough ? TapDecision::pass : TapDecision::swallow;
}

void EventTapEngine::releaseTarget(const ActiveRemapTracker::ActiveRemap& remap,
                                   std::optional<EventLocation> location) {
    // The target's own modifiers, never the held ones.
    if (const auto* key = std::get_if<MappingAction::RemapKey>(&remap.action)) {
        platform_.synthesizer->postKey(key->keyCode, key->modifiers, false, false);
    } else if (const auto* button = std::get_if<MappingAction::RemapMouseButton>(&remap.action)) {
        platform_.synthesizer->postMouseButton(button->buttonNumber, button->modifiers, false,
                                               location);
    }
}

void EventTapEngine::executeDiscreteTrigger(const std::shared_ptr<const MappingRule>& rule) {
    if (const auto* key = std::get_if<MappingAction::RemapKey>(&rule->action.value)) {
        platform_.synthesizer->postKeyTap(key->keyCode, key->modifiers);
        reports_->remapPerformed(rule);
    } else if (const auto* button =
                   std::get_if<MappingAction::RemapMouseButton>(&rule->action.value)) {
        platform_.synthesizer->postMouseClick(button->buttonNumber, button->modifiers,
                                              std::nullopt);
        reports_->remapPerformed(rule);
    } else {
        reports_->quickActionFired(rule);
    }
}

std::optional<ScrollDirection> EventTapEngine::scrollDirection(const PlatformEvent& event) {
    const int64_t vertical = event.field(EventField::scrollWheelEventDeltaAxis1);
    const int64_t horizontal = event.field(EventField::scrollWheelEventDeltaAxis2);
    if (vertical == 0 && horizontal == 0) {
        return std::nullopt;
    }
    const auto magnitude = [](int64_t value) {
        return value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    };
    if (magnitude(vertical) < magnitude(horizontal)) {
        return horizontal > 0 ? ScrollDirection::left : ScrollDirection::right;
    }
    return vertical > 0 ? ScrollDirection::up : ScrollDirection::down;
}

const MappingRule* EventTapEngine::firingRule(const RuleSnapshot& snapshot,
                                              const InputTrigger& trigger) {
    if (!snapshot.isEnabled || snapshot.rulesByTrigger->empty()) {
        return nullptr;
    }
    return snapshot.rule(trigger);
}

std::shared_ptr<const MappingRule> EventTapEngine::retain(const RuleSnapshot& snapshot,
                                                          const MappingRule& rule) {
    return std::shared_ptr<const MappingRule>(snapshot.rulesByTrigger, &rule);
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
        setStatus(false, lastStatusMessage_);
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
        releaseTarget(remap, std::nullopt);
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

void EventTapEngine::setStatus(bool active, const std::string& message) {
    if (isTapActive_ != active) {
        objectWillChange_.announce();
        isTapActive_ = active;
    }
    if (lastStatusMessage_ != message) {
        objectWillChange_.announce();
        lastStatusMessage_ = message;
    }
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
