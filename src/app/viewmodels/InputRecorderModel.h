#pragma once

#include "AppViewModel.h"
#include "ManualInputPickerModel.h"

// moc 6.4 cannot parse <concepts>, which the core's headers reach through <compare>.
#ifndef Q_MOC_RUN
#include "model/InputTrigger.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

namespace brindlewave {

// The record button and its list button: sets a trigger (or a target key) from the next key,
// shortcut, mouse button or scroll the user makes. Records through the engine's system-wide
// capture while the tap runs; otherwise from the events the view forwards (handle*), which see
// only what reaches this application's windows. Main thread only.
//
// A trigger, as QML sees it, is a map with: kind ("key", "mouse" or "scroll"), keyCode (-1 unless
// a key), button (-1 unless a mouse button), direction ("up", "down", "left", "right"; empty
// unless a scroll), modifiers (raw mask: control 1, option 2, shift 4, command 8), display (the
// trigger's display string) and symbol ("shortcut", "mouse" or "scroll").
// Writing the property takes kind, the matching payload field and modifiers, as stored (no
// normalisation); a map that names no valid input is ignored.
class InputRecorderModel : public QObject {
    Q_OBJECT
    // The recorder view makes its own.
    QML_ELEMENT
    // The engine capture runs through it; without it, recording sees only the window's events.
    Q_PROPERTY(brindlewave::AppViewModel* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QVariantMap trigger READ triggerMap WRITE setTriggerMap NOTIFY triggerChanged)
    Q_PROPERTY(QString triggerDisplay READ triggerDisplay NOTIFY triggerChanged)
    Q_PROPERTY(bool allowMouseAndScroll READ allowMouseAndScroll WRITE setAllowMouseAndScroll NOTIFY
                   allowMouseAndScrollChanged)
    // The pill's text while not recording ("Record", "Key").
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // True while recording from the forwarded window events (no engine capture): the view must
    // hold focus and forward its key, mouse and wheel events.
    Q_PROPERTY(bool isMonitoringWindow READ isMonitoringWindow NOTIFY isRecordingChanged)
    // Writable so that the view can clear it when the popover is dismissed.
    Q_PROPERTY(bool showManualPicker READ showManualPicker WRITE setShowManualPicker NOTIFY
                   showManualPickerChanged)
    // "Press any key or shortcut…" or "Press any key, mouse button, or scroll…".
    Q_PROPERTY(QString recordingText READ recordingText NOTIFY allowMouseAndScrollChanged)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    // What the button shows now: the recording text or the trigger's display string.
    Q_PROPERTY(QString displayText READ displayText NOTIFY displayChanged)
    // "Cancel" while recording, else the prompt.
    Q_PROPERTY(QString pillText READ pillText NOTIFY displayChanged)
    // "recording" while recording, else the trigger's symbol.
    Q_PROPERTY(QString indicatorSymbol READ indicatorSymbol NOTIFY displayChanged)
    Q_PROPERTY(QString listButtonToolTip READ listButtonToolTip CONSTANT)
    Q_PROPERTY(brindlewave::ManualInputPickerModel* picker READ picker CONSTANT)

public:
    explicit InputRecorderModel(AppViewModel* app = nullptr, QObject* parent = nullptr);
    // Stops recording: no capture or window monitoring outlives the recorder.
    ~InputRecorderModel() override;

    AppViewModel* app() const { return app_; }
    void setApp(AppViewModel* app);

    const InputTrigger& trigger() const { return trigger_; }
    // Signals triggerChanged when the value differs; never triggerEdited.
    void setTrigger(const InputTrigger& trigger);
    QVariantMap triggerMap() const { return triggerToMap(trigger_); }
    void setTriggerMap(const QVariantMap& map);
    QString triggerDisplay() const;

    bool allowMouseAndScroll() const { return allowMouseAndScroll_; }
    void setAllowMouseAndScroll(bool allow);
    QString prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);
    bool isRecording() const { return isRecording_; }
    bool isMonitoringWindow() const { return isRecording_ && monitorsWindow_; }
    bool showManualPicker() const { return showManualPicker_; }
    void setShowManualPicker(bool show);

    QString recordingText() const;
    QString cancelText() const;
    QString displayText() const;
    QString pillText() const;
    QString indicatorSymbol() const;
    QString listButtonToolTip() const;
    ManualInputPickerModel* picker() const { return picker_; }

    // The record button's click: cancels a recording in progress, else starts one.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void stopRecording();
    // The list button's click: stops any recording, then shows or hides the picker.
    Q_INVOKABLE void toggleManualPicker();

    // Window events while recording without the engine; each returns whether it recorded the
    // event (and so consumed it). Scan codes are the window system's (evdev code + 8); modifiers
    // are Qt::KeyboardModifiers; buttons are Qt::MouseButton values. A modifier key records when
    // it comes up again with no other key pressed in between. The left button never records.
    Q_INVOKABLE bool handleKeyPress(int nativeScanCode, int qtModifiers);
    Q_INVOKABLE bool handleKeyRelease(int nativeScanCode, int qtModifiers);
    Q_INVOKABLE bool handleMouseButton(int qtButton, int qtModifiers);
    // Qt's angle deltas: positive y is away from the user (up), positive x is left.
    Q_INVOKABLE bool handleWheel(double dx, double dy, int qtModifiers);

    // The map form described above, shared with the rule editor.
    static QVariantMap triggerToMap(const InputTrigger& trigger);
    static std::optional<InputTrigger> triggerFromMap(const QVariantMap& map);
    static ModifierMask modifiersFromQt(int qtModifiers);
    // "shortcut", "mouse" or "scroll".
    static QString symbolForTrigger(const InputTrigger& trigger);

signals:
    void appChanged();
    void triggerChanged();
    // The user set the trigger (recording or picker); follows triggerChanged.
    void triggerEdited();
    void allowMouseAndScrollChanged();
    void promptChanged();
    void isRecordingChanged();
    void showManualPickerChanged();
    void displayChanged();

private:
    friend class ManualInputPickerModel;

    // The platform's key code for a window key event; none without a platform (no app).
    std::optional<uint16_t> keyCodeForScanCode(int nativeScanCode) const;

    // A value the user made: set it and say so.
    void editTrigger(const InputTrigger& trigger);
    void startEngineCapture();
    void engineCaptured(uint64_t capture, const InputTrigger& trigger);
    void recordFromWindow(const InputTrigger& trigger);
    bool engineIsRunning() const;
    void cancelEngineCapture();

    QPointer<AppViewModel> app_;
    InputTrigger trigger_;
    bool allowMouseAndScroll_ = true;
    QString prompt_;
    bool isRecording_ = false;
    bool showManualPicker_ = false;
    // Recording from forwarded window events instead of an engine capture.
    bool monitorsWindow_ = false;
    // This recorder started the engine's capture in progress; stopping cancels only its own.
    bool ownsEngineCapture_ = false;
    // Numbers the engine captures, so that a completion queued before a cancel is dropped.
    uint64_t captureGeneration_ = 0;
    // The modifier key pressed while recording from the window, recorded if it comes up alone.
    std::optional<uint16_t> pendingModifierKey_;
    ManualInputPickerModel* picker_ = nullptr;
};

} // namespace brindlewave
