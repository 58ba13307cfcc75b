/*
 * Records one trigger, meaning a key, mouse button or scroll direction with its modifiers, from
 * one of two sources. If the engine's tap is active, the engine captures the input and its result
 * is passed from the tap thread to the main thread; otherwise the handle methods take the window's
 * own events. Both ways store the trigger through editTrigger and then call stopRecording. The
 * ownership flag and the capture number keep a late result, or a capture this recorder did not
 * start, from being mixed up with the current recording. Triggers travel to and from QML as maps.
 */
#include "InputRecorderModel.h"

#include "KeyNameStyleNotifier.h"
#include "QtText.h"
#include "RulePresentation.h"
#include "model/KeyCodeCatalog.h"
#include "model/SymbolName.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlEngine>
#include <bit>
#include <cmath>
#include <limits>

namespace brindlewave {

InputRecorderModel::InputRecorderModel(AppViewModel* app, QObject* parent)
    : QObject(parent)
    , app_(app)
    , trigger_(TriggerInput::key(0), {})
    , picker_(new ManualInputPickerModel(this)) {
    // The signals of the trigger, the recording state, the prompt and the mouse setting are all
    // chained to displayChanged, so the setters emit only their own signal and the derived texts
    // still follow.
    connect(this, &InputRecorderModel::triggerChanged, this, &InputRecorderModel::displayChanged);
    // The trigger's texts follow the key-name style.
    connect(KeyNameStyleNotifier::instance(), &KeyNameStyleNotifier::changed, this,
            &InputRecorderModel::triggerChanged);
    connect(this, &InputRecorderModel::isRecordingChanged, this,
            &InputRecorderModel::displayChanged);
    connect(this, &InputRecorderModel::promptChanged, this, &InputRecorderModel::displayChanged);
    connect(this, &InputRecorderModel::allowMouseAndScrollChanged, this,
            &InputRecorderModel::displayChanged);
}

InputRecorderModel::~InputRecorderModel() {
    // Ends a capture the engine may still be holding for this recorder. stopRecording is not used,
    // as it would also signal from an object being destroyed.
    cancelEngineCapture();
}

void InputRecorderModel::setApp(AppViewModel* app) {
    if (app_ == app) {
        return;
    }
    // Has to come before the new value is stored, so that the cancel reaches the engine where the
    // capture was started.
    stopRecording();
    app_ = app;
    emit appChanged();
}

// Emits triggerChanged alone; triggerEdited is added by editTrigger for recorded input. An equal
// trigger emits nothing, which also stops two-way bindings from looping.
void InputRecorderModel::setTrigger(const InputTrigger& trigger) {
    if (trigger_ == trigger) {
        return;
    }
    trigger_ = trigger;
    emit triggerChanged();
}

void InputRecorderModel::setTriggerMap(const QVariantMap& map) {
    // A map that does not describe a trigger leaves the present one as it is.
    if (const auto trigger = triggerFromMap(map)) {
        setTrigger(*trigger);
    }
}

QString InputRecorderModel::triggerDisplay() const {
    return QString::fromStdString(trigger_.displayString());
}

void InputRecorderModel::setAllowMouseAndScroll(bool allow) {
    if (allowMouseAndScroll_ == allow) {
        return;
    }
    allowMouseAndScroll_ = allow;
    emit allowMouseAndScrollChanged();
}

void InputRecorderModel::setPrompt(const QString& prompt) {
    if (prompt_ == prompt) {
        return;
    }
    prompt_ = prompt;
    emit promptChanged();
}

void InputRecorderModel::setShowManualPicker(bool show) {
    if (showManualPicker_ == show) {
        return;
    }
    showManualPicker_ = show;
    emit showManualPickerChanged();
}

QString InputRecorderModel::recordingText() const {
    return allowMouseAndScroll_ ? QStringLiteral("Press any key, mouse button, or scroll…")
                                : QStringLiteral("Press any key or shortcut…");
}

QString InputRecorderModel::cancelText() const {
    return QStringLiteral("Cancel");
}

QString InputRecorderModel::displayText() const {
    return isRecording_ ? recordingText() : triggerDisplay();
}

QString InputRecorderModel::pillText() const {
    return isRecording_ ? cancelText() : prompt_;
}

QString InputRecorderModel::indicatorSymbol() const {
    return isRecording_ ? qString(symbol::recording) : symbolForTrigger(trigger_);
}

QString InputRecorderModel::listButtonToolTip() const {
    return QStringLiteral("Choose from list");
}

// A second call while recording cancels and keeps the old trigger.
void InputRecorderModel::toggleRecording() {
    if (isRecording_) {
        stopRecording();
        return;
    }
    isRecording_ = true;
    pendingModifierKey_.reset();
    // The source is chosen once for each recording; a tap that starts or stops afterwards does not
    // switch it.
    monitorsWindow_ = !engineIsRunning();
    if (!monitorsWindow_) {
        startEngineCapture();
    }
    // Signalled last, so a handler finds the source already settled.
    emit isRecordingChanged();
}

// May be called when nothing is being recorded: the clean-up then changes nothing of note and no
// signal is sent.
void InputRecorderModel::stopRecording() {
    cancelEngineCapture();
    monitorsWindow_ = false;
    pendingModifierKey_.reset();
    if (isRecording_) {
        isRecording_ = false;
        emit isRecordingChanged();
    }
}

void InputRecorderModel::toggleManualPicker() {
    // Opening or closing the list ends a recording, so the two are not active together.
    stopRecording();
    setShowManualPicker(!showManualPicker_);
}

// Empty without an app or without a key table, and the key handlers then leave the event to
// others.
std::optional<uint16_t> InputRecorderModel::keyCodeForScanCode(int nativeScanCode) const {
    const WindowKeyCodes* keyCodes = app_ ? app_->environment().windowKeyCodes() : nullptr;
    return keyCodes ? keyCodes->keyCodeForScanCode(nativeScanCode) : std::nullopt;
}

// Returns true when the event was used up. A modifier is only remembered at this point, since it
// may be the start of a shortcut: Ctrl then C records Ctrl+C, while Ctrl pressed and released
// alone is recorded by handleKeyRelease.
bool InputRecorderModel::handleKeyPress(int nativeScanCode, int qtModifiers) {
    if (!isMonitoringWindow()) {
        return false;
    }
    const auto keyCode = keyCodeForScanCode(nativeScanCode);
    if (!keyCode) {
        return false;
    }
    if (KeyCodeCatalog::isModifierKey(*keyCode)) {
        pendingModifierKey_ = *keyCode;
        return false;
    }
    pendingModifierKey_.reset();
    recordFromWindow(InputTrigger(TriggerInput::key(*keyCode), modifiersFromQt(qtModifiers)));
    return true;
}

bool InputRecorderModel::handleKeyRelease(int nativeScanCode, int qtModifiers) {
    if (!isMonitoringWindow()) {
        return false;
    }
    const auto keyCode = keyCodeForScanCode(nativeScanCode);
    if (!keyCode || !KeyCodeCatalog::isModifierKey(*keyCode)) {
        return false;
    }
    // Only the modifier pressed last counts. After Ctrl then Shift, releasing Shift records Shift
    // with Ctrl held; releasing Ctrl first clears the pending key, so neither release records
    // anything.
    const bool wasPending = pendingModifierKey_ == keyCode;
    pendingModifierKey_.reset();
    if (!wasPending) {
        return false;
    }
    // Whether the window system still counts the released key as held varies; the trigger's
    // normalisation drops the key's own member either way.
    recordFromWindow(InputTrigger(TriggerInput::key(*keyCode), modifiersFromQt(qtModifiers)));
    return true;
}

// The value must have exactly one bit set: 4, Qt's middle button, gives number 2, while 0 and 6,
// which is right and middle together, are refused.
bool InputRecorderModel::handleMouseButton(int qtButton, int qtModifiers) {
    if (!isMonitoringWindow() || !allowMouseAndScroll_ || qtButton <= 0 ||
        !std::has_single_bit(static_cast<unsigned>(qtButton))) {
        return false;
    }
    // Qt numbers buttons by bit as the trigger does: right 1, middle 2, back 3, forward 4 …
    const int buttonNumber = std::countr_zero(static_cast<unsigned>(qtButton));
    if (buttonNumber == 0) {
        return false; // the left button clicks the recorder itself
    }
    recordFromWindow(
        InputTrigger(TriggerInput::mouseButton(buttonNumber), modifiersFromQt(qtModifiers)));
    return true;
}

bool InputRecorderModel::handleWheel(double dx, double dy, int qtModifiers) {
    // An event without movement has no direction. Past this test the larger of the two amounts is
    // not zero, so the sign checks below have something to decide on.
    if (!isMonitoringWindow() || !allowMouseAndScroll_ || (dx == 0 && dy == 0)) {
        return false;
    }
    ScrollDirection direction = ScrollDirection::up;
    // The larger movement wins and a tie counts as vertical: dx -120 with dy 30 is right, dx 30
    // with dy 30 is up.
    if (std::abs(dx) <= std::abs(dy)) {
        direction = dy > 0 ? ScrollDirection::up : ScrollDirection::down;
    } else {
        direction = dx > 0 ? ScrollDirection::left : ScrollDirection::right;
    }
    recordFromWindow(
        InputTrigger(TriggerInput::scrollWheel(direction), modifiersFromQt(qtModifiers)));
    return true;
}

// All keys are present whatever the kind; those that do not apply hold -1 or an empty string. The
// display and symbol entries are for showing only, and triggerFromMap does not read them.
QVariantMap InputRecorderModel::triggerToMap(const InputTrigger& trigger) {
    QVariantMap map;
    int keyCode = -1;
    int button = -1;
    QString direction;
    QString kind;
    if (const auto* key = trigger.input.asKey()) {
        kind = QStringLiteral("key");
        keyCode = key->keyCode;
    } else if (const auto* mouse = trigger.input.asMouseButton()) {
        kind = QStringLiteral("mouse");
        button = mouse->buttonNumber;
    } else if (const auto* scroll = trigger.input.asScrollWheel()) {
        kind = QStringLiteral("scroll");
        direction = qString(scroll->direction.rawValue());
    }
    map.insert(QStringLiteral("kind"), kind);
    map.insert(QStringLiteral("keyCode"), keyCode);
    map.insert(QStringLiteral("button"), button);
    map.insert(QStringLiteral("direction"), direction);
    map.insert(QStringLiteral("modifiers"), static_cast<qulonglong>(trigger.modifiers.rawValue));
    map.insert(QStringLiteral("display"), QString::fromStdString(trigger.displayString()));
    map.insert(QStringLiteral("symbol"), symbolForTrigger(trigger));
    return map;
}

std::optional<InputTrigger> InputRecorderModel::triggerFromMap(const QVariantMap& map) {
    bool ok = false;
    // A map without modifiers means none are held, but a value that is not a number makes the
    // whole map invalid.
    const QVariant modifiersValue = map.value(QStringLiteral("modifiers"), 0);
    const qulonglong modifiers = modifiersValue.toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    const QString kind = map.value(QStringLiteral("kind")).toString();
    std::optional<TriggerInput> input;
    if (kind == QLatin1String("key")) {
        const qlonglong code = map.value(QStringLiteral("keyCode")).toLongLong(&ok);
        // Checked before the cast, which would otherwise turn 65536 into key code 0. The -1 that
        // triggerToMap writes for other kinds is refused, and a missing code fails the conversion.
        if (ok && code >= 0 && code <= std::numeric_limits<uint16_t>::max()) {
            input = TriggerInput::key(static_cast<uint16_t>(code));
        }
    } else if (kind == QLatin1String("mouse")) {
        const qlonglong button = map.value(QStringLiteral("button")).toLongLong(&ok);
        if (ok && button >= std::numeric_limits<int32_t>::min() &&
            button <= std::numeric_limits<int32_t>::max()) {
            input = TriggerInput::mouseButton(static_cast<int32_t>(button));
        }
    } else if (kind == QLatin1String("scroll")) {
        const auto direction = ScrollDirection::fromRawValue(
            map.value(QStringLiteral("direction")).toString().toStdString());
        if (direction) {
            input = TriggerInput::scrollWheel(*direction);
        }
    }
    // Reached with an unknown kind, a number out of range or an unknown direction.
    if (!input) {
        return std::nullopt;
    }
    return InputTrigger::stored(*input, ModifierMask(modifiers));
}

// Qt flags without a counterpart here, such as the keypad flag, drop out. Ctrl with AltGr becomes
// control and option.
ModifierMask InputRecorderModel::modifiersFromQt(int qtModifiers) {
    ModifierMask mask;
    if ((qtModifiers & Qt::ControlModifier) != 0) {
        mask |= ModifierMask::control;
    }
    // Alt and AltGr are Option, as in the input backend.
    if ((qtModifiers & (Qt::AltModifier | Qt::GroupSwitchModifier)) != 0) {
        mask |= ModifierMask::option;
    }
    if ((qtModifiers & Qt::ShiftModifier) != 0) {
        mask |= ModifierMask::shift;
    }
    if ((qtModifiers & Qt::MetaModifier) != 0) {
        mask |= ModifierMask::command;
    }
    return mask;
}

QString InputRecorderModel::symbolForTrigger(const InputTrigger& trigger) {
    return qString(
        RulePresentation::triggerSymbol(trigger).value_or(std::string(symbol::shortcut)));
}

void InputRecorderModel::editTrigger(const InputTrigger& trigger) {
    // Compared before setTrigger, after which the two would be equal. Recording the same trigger
    // again therefore emits neither signal.
    const bool changed = !(trigger_ == trigger);
    setTrigger(trigger);
    if (changed) {
        emit triggerEdited();
    }
}

bool InputRecorderModel::engineIsRunning() const {
    // Without an app the answer is false, so toggleRecording goes on to the engine only when there
    // is one to ask.
    return app_ && app_->environment().engine().isTapActive();
}

// Needs an app; both callers have checked for one.
void InputRecorderModel::startEngineCapture() {
    // Each capture gets its own number, which travels with the callback and is compared when the
    // result arrives.
    const uint64_t capture = ++captureGeneration_;
    ownsEngineCapture_ = true;
    // Called on the tap thread: only hop to the main thread, where the recorder may be gone.
    app_->environment().engine().startCapturingInput(
        [guard = QPointer<InputRecorderModel>(this), capture](const InputTrigger& trigger) {
            // Null once the application object is gone, when no event loop is left to deliver to.
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            // Posted to the application and not to the recorder, because the recorder may be
            // destroyed on the main thread while this runs on the tap thread.
            QMetaObject::invokeMethod(
                application,
                [guard, capture, trigger] {
                    // Tested on the main thread, where the recorder lives, so it cannot vanish
                    // between the test and the call.
                    if (guard) {
                        guard->engineCaptured(capture, trigger);
                    }
                },
                Qt::QueuedConnection);
        });
}

void InputRecorderModel::engineCaptured(uint64_t capture, const InputTrigger& trigger) {
    // If capture 1 is cancelled, the number moves to 2, and a result of capture 1 still waiting in
    // the queue no longer matches.
    if (capture != captureGeneration_ || !isRecording_ || monitorsWindow_) {
        return; // completed before a cancel, or for an earlier recording
    }
    // The engine has delivered, so there is nothing left to cancel; with the flag still set,
    // stopRecording would send it a needless cancel.
    ownsEngineCapture_ = false;
    if (allowMouseAndScroll_ || trigger.input.asKey() != nullptr) {
        editTrigger(trigger);
        stopRecording();
    } else if (app_) {
        startEngineCapture(); // keys only: wait on for a key
    }
}

void InputRecorderModel::recordFromWindow(const InputTrigger& trigger) {
    // Stored before recording stops, so when the display leaves its recording text it shows the
    // new trigger and not the old one.
    editTrigger(trigger);
    stopRecording();
}

void InputRecorderModel::cancelEngineCapture() {
    // The engine may be capturing for somebody else, and a cancel from a recorder that owns no
    // capture would end that one.
    if (!ownsEngineCapture_) {
        return;
    }
    ownsEngineCapture_ = false;
    // Makes a result that is already on its way to the main thread outdated, which cancelling in
    // the engine alone could not do.
    ++captureGeneration_;
    if (app_) {
        app_->environment().engine().cancelCapturingInput();
    }
}

} // namespace brindlewave
