#pragma once

// moc 6.4 cannot parse <concepts>, which the core's headers reach through <compare>.
#ifndef Q_MOC_RUN
#include "RuleEditorValues.h"
#include "actions/DesktopServices.h"
#include "model/MappingRule.h"
#endif

#include "AppViewModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace brindlewave {

// The rule editor's state and operations, for one opening of the sheet. Every field of every
// action kind lives side by side, so switching kinds and back finds the earlier values; only the
// chosen kind's fields reach the saved rule. Main thread only.
//
// A trigger is the recorder's map (InputRecorderModel::triggerToMap): kind ("key", "mouse" or
// "scroll"), keyCode, button, direction, modifiers (raw mask: control 1, option 2, shift 4,
// command 8), display and symbol. Written maps are taken as stored, as the recorder gives them;
// a map that is not a trigger is ignored.
// A macro step is a map with: id, keyCode, modifiers, delayAfterMs, display.
class RuleEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window's model opens one for each sheet")
    // True when an existing rule is edited; the save button then reads "Save", else "Add".
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY existingRuleChanged)
    Q_PROPERTY(QString saveButtonTitle READ saveButtonTitle NOTIFY existingRuleChanged)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QVariantMap trigger READ trigger WRITE setTriggerFromMap NOTIFY triggerChanged)
    Q_PROPERTY(bool passThroughOriginal READ passThroughOriginal WRITE setPassThroughOriginal NOTIFY
                   passThroughOriginalChanged)
    Q_PROPERTY(bool confirmedLeftClickOverride READ confirmedLeftClickOverride WRITE
                   setConfirmedLeftClickOverride NOTIFY confirmedLeftClickOverrideChanged)
    Q_PROPERTY(bool showOptionsPopover READ showOptionsPopover WRITE setShowOptionsPopover NOTIFY
                   showOptionsPopoverChanged)
    // "Key", "Mouse", "App", "Link", "Text" or "Script"; other texts are ignored.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(bool useKeySequence READ useKeySequence WRITE setUseKeySequence NOTIFY
                   useKeySequenceChanged)
    Q_PROPERTY(QVariantMap targetKeyTrigger READ targetKeyTrigger WRITE setTargetKeyTriggerFromMap
                   NOTIFY targetKeyTriggerChanged)
    Q_PROPERTY(int targetMouseButton READ targetMouseButton WRITE setTargetMouseButton NOTIFY
                   targetMouseButtonChanged)
    Q_PROPERTY(qint64 targetMouseModifiers READ targetMouseModifiers WRITE setTargetMouseModifiers
                   NOTIFY targetMouseModifiersChanged)
    Q_PROPERTY(QString appPath READ appPath WRITE setAppPath NOTIFY appPathChanged)
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY appNameChanged)
    // Whether a file exists at appPath, and its icon theme name (empty: show "app").
    Q_PROPERTY(bool appExists READ appExists NOTIFY appPathChanged)
    Q_PROPERTY(QString appIconName READ appIconName NOTIFY appPathChanged)
    Q_PROPERTY(QString urlOrFileTarget READ urlOrFileTarget WRITE setUrlOrFileTarget NOTIFY
                   urlOrFileTargetChanged)
    Q_PROPERTY(QString snippetText READ snippetText WRITE setSnippetText NOTIFY snippetTextChanged)
    Q_PROPERTY(QVariantList macroSteps READ macroSteps NOTIFY macroStepsChanged)
    Q_PROPERTY(QVariantMap nextMacroTrigger READ nextMacroTrigger WRITE setNextMacroTriggerFromMap
                   NOTIFY nextMacroTriggerChanged)
    Q_PROPERTY(
        QString shellCommand READ shellCommand WRITE setShellCommand NOTIFY shellCommandChanged)
    // Whether a fire may start the command while an earlier run of it still goes on.
    Q_PROPERTY(bool shellAllowsOverlap READ shellAllowsOverlap WRITE setShellAllowsOverlap NOTIFY
                   shellAllowsOverlapChanged)
    // Empty while there is no result of a test run.
    Q_PROPERTY(QString shellTestOutput READ shellTestOutput NOTIFY shellTestOutputChanged)
    Q_PROPERTY(bool hasShellTestOutput READ hasShellTestOutput NOTIFY shellTestOutputChanged)
    Q_PROPERTY(bool isTestingShell READ isTestingShell NOTIFY isTestingShellChanged)
    // Running programs with a desktop entry, as maps with: name, appPath, iconName. Read again by
    // refreshRunningApplications().
    Q_PROPERTY(
        QVariantList runningApplications READ runningApplications NOTIFY runningApplicationsChanged)

    // Derived from the fields above; signalled after any field changes.
    Q_PROPERTY(QString triggerDisplay READ triggerDisplay NOTIFY stateChanged)
    Q_PROPERTY(QString triggerSymbol READ triggerSymbol NOTIFY stateChanged)
    // The trigger is the reserved emergency chord: the bottom bar shows reservedShortcutText in
    // place of "Options".
    Q_PROPERTY(bool isReservedShortcut READ isReservedShortcut NOTIFY stateChanged)
    // The trigger is a plain left click: the guard with its toggle is shown.
    Q_PROPERTY(bool showsLeftClickGuard READ showsLeftClickGuard NOTIFY stateChanged)
    // Where the rule applies: "everywhere", "only" or "except", and the applications by desktop
    // entry id.
    Q_PROPERTY(QString scopeKind READ scopeKind WRITE setScopeKind NOTIFY scopeChanged)
    Q_PROPERTY(QStringList scopeApplications READ scopeApplications NOTIFY scopeChanged)
    // True while "only"/"except" names no application: the rule cannot be saved so.
    Q_PROPERTY(bool showsScopeHint READ showsScopeHint NOTIFY scopeChanged)
    Q_PROPERTY(QString scopeHint READ scopeHint CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    // Not running and the command is not blank.
    Q_PROPERTY(bool canTestShell READ canTestShell NOTIFY stateChanged)
    // "Running…" while a test runs, else "Test".
    Q_PROPERTY(QString testButtonTitle READ testButtonTitle NOTIFY stateChanged)
    // The preview's target keycap: the concise text, symbol and application path of the action
    // that saving would store.
    Q_PROPERTY(QString previewTargetText READ previewTargetText NOTIFY stateChanged)
    Q_PROPERTY(QString previewTargetIcon READ previewTargetIcon NOTIFY stateChanged)
    Q_PROPERTY(QString previewTargetAppPath READ previewTargetAppPath NOTIFY stateChanged)

    // Fixed texts and choices.
    // Maps with: title (the kind's text) and symbol, in pill order.
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    // Maps with: number and name, in the picker's order.
    Q_PROPERTY(QVariantList mouseButtonChoices READ mouseButtonChoices CONSTANT)
    // Texts that name keys follow the key-name style and signal keyNamesChanged with it (so do
    // the display texts of the triggers, the steps and the preview).
    Q_PROPERTY(QString reservedShortcutText READ reservedShortcutText NOTIFY keyNamesChanged)
    Q_PROPERTY(QString leftClickGuardText READ leftClickGuardText NOTIFY keyNamesChanged)
    // The mouse target's modifier chips in order, as maps with: member (1, 2, 4, 8), name
    // ("control", "option", "shift", "command") and label ("⌃" or "Ctrl" …).
    Q_PROPERTY(QVariantList mouseModifierChips READ mouseModifierChips NOTIFY keyNamesChanged)
    // "Runs via zsh", naming the shell actually used.
    Q_PROPERTY(QString shellHint READ shellHint CONSTANT)
    // The example web address, and the link field's placeholder (it " or ~/Downloads").
    Q_PROPERTY(QString exampleURL READ exampleURL CONSTANT)
    Q_PROPERTY(QString linkPlaceholder READ linkPlaceholder CONSTANT)
    // The application chooser: its title, the folder it starts in, and its name filters
    // (desktop entries).
    Q_PROPERTY(QString applicationChooserTitle READ applicationChooserTitle CONSTANT)
    Q_PROPERTY(QUrl applicationChooserFolder READ applicationChooserFolder CONSTANT)
    Q_PROPERTY(QStringList applicationNameFilters READ applicationNameFilters CONSTANT)
    Q_PROPERTY(QString fileChooserTitle READ fileChooserTitle CONSTANT)

public:
    // Receives the finished rule.
    using SaveHandler = std::function<void(const MappingRule&)>;

    // Without an existing rule the editor makes a new one. The desktop gives the application
    // card's icon and the running applications. Saving hands the rule to the main window's way
    // of storing it (added when new, replacing the old one when edited) unless setOnSave()
    // gives another receiver.
    RuleEditorModel(AppViewModel* app, std::shared_ptr<DesktopServices> desktop,
                    std::optional<MappingRule> existingRule = std::nullopt,
                    QObject* parent = nullptr);
    ~RuleEditorModel() override;

    void setOnSave(SaveHandler onSave);
    const std::optional<MappingRule>& existingRule() const { return existingRule_; }

    bool isEditing() const { return existingRule_.has_value(); }
    QString saveButtonTitle() const;

    QString name() const { return name_; }
    void setName(const QString& name);
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool isEnabled);
    QVariantMap trigger() const;
    const InputTrigger& triggerValue() const { return trigger_; }
    void setTrigger(const InputTrigger& trigger);
    Q_INVOKABLE void setTriggerFromMap(const QVariantMap& trigger);
    bool passThroughOriginal() const { return passThroughOriginal_; }
    void setPassThroughOriginal(bool passThroughOriginal);
    bool confirmedLeftClickOverride() const { return confirmedLeftClickOverride_; }
    void setConfirmedLeftClickOverride(bool confirmed);
    bool showOptionsPopover() const { return showOptionsPopover_; }
    void setShowOptionsPopover(bool show);
    QString kind() const;
    RuleEditorKind kindValue() const { return kind_; }
    void setKind(const QString& kind);
    void setKind(RuleEditorKind kind);
    bool useKeySequence() const { return useKeySequence_; }
    void setUseKeySequence(bool useKeySequence);
    QVariantMap targetKeyTrigger() const;
    const InputTrigger& targetKeyTriggerValue() const { return targetKeyTrigger_; }
    void setTargetKeyTrigger(const InputTrigger& trigger);
    Q_INVOKABLE void setTargetKeyTriggerFromMap(const QVariantMap& trigger);
    int targetMouseButton() const { return targetMouseButton_; }
    void setTargetMouseButton(int buttonNumber);
    qint64 targetMouseModifiers() const;
    void setTargetMouseModifiers(qint64 modifiers);
    // Removes the member when present, adds it otherwise.
    Q_INVOKABLE void toggleTargetMouseModifier(qint64 member);
    QString appPath() const { return appPath_; }
    void setAppPath(const QString& appPath);
    QString appName() const { return appName_; }
    void setAppName(const QString& appName);
    bool appExists() const { return appExists_; }
    QString appIconName() const { return appIconName_; }
    QString urlOrFileTarget() const { return urlOrFileTarget_; }
    void setUrlOrFileTarget(const QString& target);
    QString snippetText() const { return snippetText_; }
    void setSnippetText(const QString& text);
    QVariantList macroSteps() const;
    const std::vector<MacroStep>& macroStepValues() const { return macroSteps_; }
    QVariantMap nextMacroTrigger() const;
    const InputTrigger& nextMacroTriggerValue() const { return nextMacroTrigger_; }
    void setNextMacroTrigger(const InputTrigger& trigger);
    Q_INVOKABLE void setNextMacroTriggerFromMap(const QVariantMap& trigger);
    QString shellCommand() const { return shellCommand_; }
    void setShellCommand(const QString& command);
    bool shellAllowsOverlap() const { return shellAllowsOverlap_; }
    void setShellAllowsOverlap(bool allowsOverlap);
    QString shellTestOutput() const { return shellTestOutput_.value_or(QString()); }
    bool hasShellTestOutput() const { return shellTestOutput_.has_value(); }
    bool isTestingShell() const { return isTestingShell_; }
    QVariantList runningApplications() const { return runningApplications_; }
    QString scopeKind() const;
    void setScopeKind(const QString& kind);
    QStringList scopeApplications() const { return scopeApplications_; }
    bool showsScopeHint() const;
    static QString scopeHint();
    // A desktop entry's id: its file name without ".desktop"; empty for no path.
    static QString applicationIdFromPath(const QString& pathOrURL);

    QString triggerDisplay() const;
    QString triggerSymbol() const;
    bool isReservedShortcut() const;
    bool showsLeftClickGuard() const;
    bool canSave() const;
    bool canTestShell() const;
    QString testButtonTitle() const;
    QString previewTargetText() const;
    QString previewTargetIcon() const;
    QString previewTargetAppPath() const;

    static QVariantList kinds();
    static QVariantList mouseButtonChoices();
    static QString reservedShortcutText();
    static QString leftClickGuardText();
    static QVariantList mouseModifierChips();
    static QString shellHint();
    static QString exampleURL();
    static QString linkPlaceholder();
    static QString applicationChooserTitle();
    static QUrl applicationChooserFolder();
    static QStringList applicationNameFilters();
    static QString fileChooserTitle();

    // The action for the chosen kind, from that kind's fields only.
    MappingAction buildAction() const;

    // Loads the existing rule into the fields (the sheet calls it when first shown); does
    // nothing for a new rule.
    Q_INVOKABLE void populateFromExisting();
    // Appends the next macro key as a step of 35 ms; nothing when it is not a key.
    Q_INVOKABLE void addMacroStep();
    // Removes every step with this id.
    Q_INVOKABLE void removeMacroStep(const QString& id);
    // Runs the command for real with a 10-second limit; the result arrives later in
    // shellTestOutput. Ignored while a test runs.
    Q_INVOKABLE void testShellCommand();
    // The choosers' results, as a local path or a file URL; empty means cancelled.
    Q_INVOKABLE void chooseApplication(const QString& pathOrURL);
    Q_INVOKABLE void chooseFileOrFolder(const QString& pathOrURL);
    // Reads the running applications again, off the main thread.
    Q_INVOKABLE void refreshRunningApplications();
    // Takes the running application at this index of runningApplications.
    Q_INVOKABLE void chooseRunningApplication(int index);
    // Adds an application to the scope by id, once; blank ids are ignored.
    Q_INVOKABLE void addScopeApplication(const QString& id);
    // The application chooser's result (a .desktop path or file URL) as a scope application.
    Q_INVOKABLE void addScopeApplicationFromPath(const QString& pathOrURL);
    // The running application at this index of runningApplications as a scope application.
    Q_INVOKABLE void addRunningScopeApplication(int index);
    Q_INVOKABLE void removeScopeApplication(const QString& id);
    // Ends any capture, hands the finished rule on, emits saved() and closeRequested(). False,
    // and nothing done, while canSave is false.
    Q_INVOKABLE bool save();
    // Ends any capture and asks to close.
    Q_INVOKABLE void cancel();

signals:
    void existingRuleChanged();
    void nameChanged();
    void isEnabledChanged();
    void triggerChanged();
    void passThroughOriginalChanged();
    void confirmedLeftClickOverrideChanged();
    void showOptionsPopoverChanged();
    void kindChanged();
    void useKeySequenceChanged();
    void targetKeyTriggerChanged();
    void targetMouseButtonChanged();
    void targetMouseModifiersChanged();
    void appPathChanged();
    void appNameChanged();
    void urlOrFileTargetChanged();
    void snippetTextChanged();
    void macroStepsChanged();
    void nextMacroTriggerChanged();
    void shellCommandChanged();
    void shellAllowsOverlapChanged();
    void shellTestOutputChanged();
    void isTestingShellChanged();
    void runningApplicationsChanged();
    void scopeChanged();
    void stateChanged();
    void keyNamesChanged();
    // The saved rule in its stored JSON form: id, name, isEnabled, trigger, action,
    // passThroughOriginal, createdAt (seconds since 2001-01-01 UTC).
    void saved(const QVariantMap& rule);
    void closeRequested();

private:
    MappingRule finishedRule() const;
    void storeRule(const MappingRule& rule);
    void updateAppDetails();

    QPointer<AppViewModel> app_;
    std::shared_ptr<DesktopServices> desktop_;
    std::optional<MappingRule> existingRule_;
    SaveHandler onSave_;

    QString name_;
    bool isEnabled_ = true;
    InputTrigger trigger_;
    bool passThroughOriginal_ = false;
    bool confirmedLeftClickOverride_ = false;
    bool showOptionsPopover_ = false;
    RuleEditorKind kind_ = RuleEditorKind::key;
    bool useKeySequence_ = false;
    InputTrigger targetKeyTrigger_;
    int targetMouseButton_ = 1;
    ModifierMask targetMouseModifiers_;
    QString appPath_;
    QString appName_;
    bool appExists_ = false;
    QString appIconName_;
    QString urlOrFileTarget_;
    QString snippetText_;
    std::vector<MacroStep> macroSteps_;
    InputTrigger nextMacroTrigger_;
    QString shellCommand_;
    bool shellAllowsOverlap_ = false;
    std::optional<QString> shellTestOutput_;
    bool isTestingShell_ = false;
    QVariantList runningApplications_;
    RuleScope::Kind scopeKind_ = RuleScope::Kind::everywhere;
    QStringList scopeApplications_;
};

} // namespace brindlewave
