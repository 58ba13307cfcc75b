/*
 * Connects the input source, the event decision and the synthesizer. On the source's thread,
 * handleInput decides each event against the current rule snapshot and carries out the resulting
 * effects. On the main thread, syncWithRules compares rules, capture and permission with the
 * running input, then starts, restarts or stops it. The two sides meet in the snapshot box, the
 * capture box, the remap tracker and the atomic focus value. Each way of ending the input goes
 * through stop(), which halts the source before releasing held targets.
 */
#include "EventTapEngine.h"

#include "support/TerminationSignals.h"
#include "support/Text.h"

namespace brindlewave {

std::shared_ptr<EventTapEngine> EventTapEngine::create(std::shared_ptr<RuleSnapshotBox> snapshotBox,
                                                       std::shared_ptr<EngineReports> reports,
                                                       Platform platform) {
    // The constructor is private, which rules out make_shared. The hooks are installed after it
    // because weak_from_this() is empty until a shared pointer owns the object.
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
    // The weak pointer held by the termination handler can no longer be locked at this point, so
    // it cannot reach a half-destroyed engine. The source was given a plain reference to this
    // object as its handler, so it must be stopped before the members go.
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

// Stored without a lock and read on the input's thread, which is why it has to be set before the
// input first starts.
void EventTapEngine::setOnPanicTriggered(std::function<void()> onPanicTriggered) {
    onPanicTriggered_ = std::move(onPanicTriggered);
}

// MARK: - The decision, carried out

TapDecision EventTapEngine::handleInput(const PlatformEvent& event) {
    // One snapshot serves both the decision and its effects, so a rule change arriving meanwhile
    // counts from the next event, and the rules named by the effects stay alive until they are
    // applied.
    const RuleSnapshot snapshot = snapshotBox_->read();
    const ApplicationFocus focus =
        ApplicationFocus::fromRaw(focus_.load(std::memory_order_relaxed));
    const EventDecision::Outcome outcome = decision_.decide(event, snapshot, focus);
    for (const DecisionEffect& effect : outcome.effects()) {
        apply(effect, snapshot);
    }
    return outcome.tapDecision;
}

void EventTapEngine::setFocusedApplication(std::optional<std::string_view> application) {
    // No name, an empty one or one of whitespace alone all mean that nothing has focus. Trimming
    // serves this test only; the name is interned as it came. Storing a number rather than a
    // string lets the input's thread read the focus from a single atomic.
    const bool isNamed = application && !text::trimmingWhitespaceAndNewlines(*application).empty();
    const ApplicationFocus focus =
        isNamed ? ApplicationFocus::of(internApplication(*application)) : ApplicationFocus::none();
    focus_.store(focus.raw(), std::memory_order_relaxed);
}

void EventTapEngine::forgetFocusedApplication() {
    focus_.store(ApplicationFocus::unknown().raw(), std::memory_order_relaxed);
}

std::optional<ScrollDirection> EventTapEngine::scrollDirection(const PlatformEvent& event) {
    return EventDecision::scrollDirection(event);
}

// Posts are tried first; what remains goes to the reports, the capture, the source or the panic
// path. A reported rule must belong to this snapshot's table, since that table is what keeps it
// alive once the report is queued.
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
        platform_.input->resume();
    } else if (std::holds_alternative<Effect::Panic>(effect.value)) {
        panic();
    }
}

// Shared by apply and stop(), so a release at shutdown takes the same route to the output as one
// decided for an event.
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

// Held targets are released before the callback runs. This is normally called from inside
// handleInput, where the source's stop() returns at once and the run ends after the current call.
void EventTapEngine::panic() {
    stop();
    if (onPanicTriggered_) {
        onPanicTriggered_();
    }
}

// MARK: - The input's life

uint64_t EventTapEngine::eventMask(const RuleSnapshot& snapshot, bool capturing) {
    // Keys and modifier changes are always read; mouse and scroll input only when needed, so
    // unused devices are left alone. A capture adds right, other and scroll, but left is read only
    // if a rule uses button 0. With a single rule on button 4 and no capture, the mask holds the
    // three key types and otherMouseDown and otherMouseUp.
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
    // A capture needs input even when the rules are switched off or there are none.
    const bool idle = !capturing && (!snapshot.isEnabled || snapshot.rulesByTrigger->empty());
    const bool trusted = platform_.permissions->isAccessibilityTrusted();
    if (!trusted || idle) {
        stop();
        // A missing permission outranks idleness: with the rules switched off as well, the status
        // is still the waiting one and the result false. Being idle by choice counts as success,
        // though no input runs.
        if (!trusted) {
            setStatus(false, statusWaiting);
            return false;
        }
        setStatus(true, snapshot.isEnabled ? statusStandby : statusPaused);
        return true;
    }
    const uint64_t mask = eventMask(snapshot, capturing);
    // With the same mask the input keeps running and held remaps survive. Changed rules need no
    // restart for their own sake, because handleInput reads the snapshot afresh for each event.
    if (hasTap() && currentMask() == mask) {
        setStatus(true, statusActive);
        return true;
    }
    // A new mask means a new start, which releases held targets: a rule change during a remap
    // ends that remap.
    stop();
    if (!platform_.input || !platform_.input->start(mask, *this)) {
        setStatus(false, statusWaiting);
        return false;
    }
    setStatus(true, statusActive);
    return true;
}

void EventTapEngine::stop() {
    // The input first: once it has stopped no call is deciding any more, so no remap can begin
    // after the held ones are collected.
    if (platform_.input) {
        platform_.input->stop();
    }
    // Collecting the remaps also empties the tracker, so a repeated stop finds nothing left to
    // release.
    for (const auto& remap : tracker_.clearAll()) {
        post(EventDecision::release(remap, std::nullopt));
    }
}

uint64_t EventTapEngine::currentMask() const {
    return platform_.input ? platform_.input->eventMask() : 0;
}

bool EventTapEngine::hasTap() const {
    return platform_.input && platform_.input->isRunning();
}

void EventTapEngine::scheduleSync() {
    // A weak pointer, so a queued sync neither prolongs the engine's life nor touches it once it
    // is gone.
    platform_.mainQueue->post([weak = weak_from_this()] {
        if (const auto engine = weak.lock()) {
            engine->syncWithRules();
        }
    });
}

// MARK: - Captures

void EventTapEngine::startCapturingInput(CaptureBox::Handler handler) {
    // The wrapper runs on the input's thread, while syncWithRules belongs on the main one, so the
    // follow-up sync is queued. That sync narrows the mask again, or stops the input if no rule
    // needs it. The engine is held weakly because the capture box is its own member, and a strong
    // pointer there would keep the engine alive through itself.
    captureBox_.install([handler = std::move(handler), weak = weak_from_this(),
                         mainQueue = platform_.mainQueue](const InputTrigger& trigger) {
        handler(trigger);
        mainQueue->post([weak] {
            if (const auto engine = weak.lock()) {
                engine->syncWithRules();
            }
        });
    });
    // Comes after the install, so that the sync sees the capture and widens the mask for it.
    scheduleSync();
}

void EventTapEngine::cancelCapturingInput() {
    // When clear() returns false the mask is left as it is and no sync is queued.
    if (captureBox_.clear()) {
        scheduleSync();
    }
}

} // namespace brindlewave
