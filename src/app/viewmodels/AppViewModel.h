#pragma once

// moc 6.4 cannot parse <concepts>, which the core's headers reach through <compare>; it needs
// none of their declarations.
#ifndef Q_MOC_RUN
#include "environment/AppEnvironment.h"
#include "support/ChangePublisher.h"
#endif

#include "ActivityListModel.h"
#include "RuleListModel.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

namespace brindlewave {

// The core services as QML sees them, under their own names. Every change goes to the core
// service; the properties follow the services' change announcements: an announcement comes
// before the change, so the properties are read again on the next turn of the event loop and
// each changed one signals. Main thread only.
//
// Two settings live outside the rules file: showModifierSymbols in
// $XDG_CONFIG_HOME/Brindlewave/settings.ini (the key-name style of every text), and startAtLogin,
// which is whether the XDG autostart entry exists.
class AppViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes its one view model")
    // In stored order; rulesChanged follows any change of its rows.
    Q_PROPERTY(brindlewave::RuleListModel* rules READ rules CONSTANT)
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
    // Newest first; entriesChanged follows any change of its rows.
    Q_PROPERTY(brindlewave::ActivityListModel* entries READ entries CONSTANT)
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

    RuleListModel* rules() const { return rules_; }
    int ruleCount() const { return rules_->count(); }
    bool isEngineEnabled() const { return isEngineEnabled_; }
    void setEngineEnabled(bool enabled);
    QStringList conflictingRuleIDs() const { return conflictingRuleIDs_; }
    bool isAccessibilityGranted() const { return isAccessibilityGranted_; }
    bool isInputMonitoringGranted() const { return isInputMonitoringGranted_; }
    QString accessError() const { return accessError_; }
    QString saveError() const { return saveError_; }
    bool isTapActive() const { return isTapActive_; }
    QString lastStatusMessage() const { return lastStatusMessage_; }
    ActivityListModel* entries() const { return entries_; }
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

    // The row of the rule with this id; null for an unknown id.
    const RuleRow* rule(const QString& id) const { return rules_->find(id); }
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

    RuleListModel* rules_;
    bool isEngineEnabled_ = false;
    QStringList conflictingRuleIDs_;
    bool isAccessibilityGranted_ = false;
    bool isInputMonitoringGranted_ = false;
    QString accessError_;
    QString saveError_;
    bool isTapActive_ = false;
    QString lastStatusMessage_;
    ActivityListModel* entries_;
    bool panicAlertTriggered_ = false;
    QString settingsFile_;
    bool showModifierSymbols_ = false;
    bool startAtLogin_ = false;
};

} // namespace brindlewave
