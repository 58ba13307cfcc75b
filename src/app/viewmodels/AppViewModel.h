#pragma once

// moc 6.4 cannot parse <concepts>, which the core's headers reach through <compare>; it needs
// none of their declarations.
#ifndef Q_MOC_RUN
#include "environment/AppEnvironment.h"
#include "support/ChangePublisher.h"
#endif

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <vector>

namespace brindlewave {

// The core services as QML sees them, under their own names. Every change goes to the core
// service; the properties follow the services' change announcements: an announcement comes
// before the change, so the properties are read again on the next turn of the event loop and
// each changed one signals. Main thread only.
//
// A rule is a map with: id, name, isEnabled, passThroughOriginal, createdAt (QDateTime),
// triggerDisplay, triggerSymbol (string or empty), categorySymbol, isQuickAction, targetText,
// targetIcon (string or empty), targetAppPath (string or empty), displayTitle, panelTitle,
// customNote (string or empty), hasConflict.
// An activity entry is a map with: id, ruleName, triggerDisplay, actionSummary, timestamp
// (QDateTime), timeText (hours and minutes in the user's locale), isError, detailOutput (string,
// empty when there is none).
//
// Two settings live outside the rules file: showModifierSymbols in
// $XDG_CONFIG_HOME/Brindlewave/settings.ini (the key-name style of every text), and startAtLogin,
// which is whether the XDG autostart entry exists.
class AppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rules READ rules NOTIFY rulesChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY rulesChanged)
    Q_PROPERTY(bool isEngineEnabled READ isEngineEnabled WRITE setEngineEnabled NOTIFY
                   isEngineEnabledChanged)
    Q_PROPERTY(
        QStringList conflictingRuleIDs READ conflictingRuleIDs NOTIFY conflictingRuleIDsChanged)
    Q_PROPERTY(bool isAccessibilityGranted READ isAccessibilityGranted NOTIFY
                   isAccessibilityGrantedChanged)
    // Why granting or resetting the input access last failed; empty when it did not.
    Q_PROPERTY(QString accessError READ accessError NOTIFY accessErrorChanged)
    // Why the rules could not be saved; empty once a save succeeds.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool isInputMonitoringGranted READ isInputMonitoringGranted NOTIFY
                   isInputMonitoringGrantedChanged)
    Q_PROPERTY(bool isTapActive READ isTapActive NOTIFY isTapActiveChanged)
    Q_PROPERTY(QString lastStatusMessage READ lastStatusMessage NOTIFY lastStatusMessageChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool panicAlertTriggered READ panicAlertTriggered WRITE setPanicAlertTriggered NOTIFY
                   panicAlertTriggeredChanged)
    // Keys in the glyph form ("⌃⌥⌘⎋") instead of their Linux names ("Ctrl+Alt+Super+Esc").
    // Written: saved, applied to the whole process, and every text is built again.
    Q_PROPERTY(bool showModifierSymbols READ showModifierSymbols WRITE setShowModifierSymbols NOTIFY
                   showModifierSymbolsChanged)
    // The emergency shortcut as notices and hints name it, in the current style.
    Q_PROPERTY(
        QString emergencyShortcutText READ emergencyShortcutText NOTIFY showModifierSymbolsChanged)
    // Whether the autostart entry exists. Written: the entry is written (starting this very
    // program) or removed; a failure leaves the value as the file is and raises settingFailed.
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)

public:
    explicit AppViewModel(std::shared_ptr<AppEnvironment> environment, QObject* parent = nullptr);
    ~AppViewModel() override;

    AppEnvironment& environment() { return *environment_; }

    QVariantList rules() const { return rules_; }
    int ruleCount() const { return static_cast<int>(rules_.size()); }
    bool isEngineEnabled() const { return isEngineEnabled_; }
    void setEngineEnabled(bool enabled);
    QStringList conflictingRuleIDs() const { return conflictingRuleIDs_; }
    bool isAccessibilityGranted() const { return isAccessibilityGranted_; }
    bool isInputMonitoringGranted() const { return isInputMonitoringGranted_; }
    QString accessError() const { return accessError_; }
    QString saveError() const { return saveError_; }
    bool isTapActive() const { return isTapActive_; }
    QString lastStatusMessage() const { return lastStatusMessage_; }
    QVariantList entries() const { return entries_; }
    bool panicAlertTriggered() const { return panicAlertTriggered_; }
    void setPanicAlertTriggered(bool triggered);
    bool showModifierSymbols() const { return showModifierSymbols_; }
    void setShowModifierSymbols(bool show);
    QString emergencyShortcutText() const;
    bool startAtLogin() const { return startAtLogin_; }
    void setStartAtLogin(bool start);
    // Where showModifierSymbols is kept, found when the view model was made.
    QString settingsFile() const { return settingsFile_; }

    Q_INVOKABLE void toggleRule(const QString& id);
    Q_INVOKABLE void deleteRule(const QString& id);
    // Runs the rule's action now, whatever its switch says.
    Q_INVOKABLE void runQuickAction(const QString& id);
    Q_INVOKABLE void requestAccessibilityPermission();
    Q_INVOKABLE void resetAndRequestAccessibilityPermission();
    Q_INVOKABLE void clearActivity();

    // A rule map for tests and views; empty for an unknown id.
    Q_INVOKABLE QVariantMap rule(const QString& id) const;
    // Reads every service now and signals what changed.
    void refresh();

signals:
    void rulesChanged();
    void isEngineEnabledChanged();
    void conflictingRuleIDsChanged();
    void isAccessibilityGrantedChanged();
    void isInputMonitoringGrantedChanged();
    void accessErrorChanged();
    void saveErrorChanged();
    void isTapActiveChanged();
    void lastStatusMessageChanged();
    void entriesChanged();
    void panicAlertTriggeredChanged();
    void showModifierSymbolsChanged();
    void startAtLoginChanged();
    // A setting could not be saved or applied; the message says which and why.
    void settingFailed(const QString& message);

private:
    void scheduleRefresh();
    void readStartAtLogin();

    std::shared_ptr<AppEnvironment> environment_;
    std::vector<ChangePublisher::Subscription> subscriptions_;
    bool refreshScheduled_ = false;

    QVariantList rules_;
    bool isEngineEnabled_ = false;
    QStringList conflictingRuleIDs_;
    bool isAccessibilityGranted_ = false;
    bool isInputMonitoringGranted_ = false;
    QString accessError_;
    QString saveError_;
    bool isTapActive_ = false;
    QString lastStatusMessage_;
    QVariantList entries_;
    bool panicAlertTriggered_ = false;
    QString settingsFile_;
    bool showModifierSymbols_ = false;
    bool startAtLogin_ = false;
};

} // namespace brindlewave
