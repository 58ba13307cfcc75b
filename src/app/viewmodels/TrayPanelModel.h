#pragma once

#include "AppViewModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

namespace brindlewave {

// What the tray panel shows, derived from the application's view model, and what its
// controls do. The panel's three callbacks are signals here.
class TrayPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList displayedRules READ displayedRules NOTIFY changed)
    Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    // "orange", "green" or "secondary".
    Q_PROPERTY(QString statusDot READ statusDot NOTIFY changed)
    Q_PROPERTY(bool isMasterActive READ isMasterActive NOTIFY changed)
    Q_PROPERTY(bool isEngineEnabled READ isEngineEnabled NOTIFY changed)
    Q_PROPERTY(bool isAccessibilityGranted READ isAccessibilityGranted NOTIFY changed)
    // Empty when there are five rules or fewer.
    Q_PROPERTY(QString seeAllText READ seeAllText NOTIFY changed)
    // The gear menu, in order; an empty text is the divider.
    Q_PROPERTY(QStringList menuItems READ menuItems NOTIFY changed)
    // The items that are switches, and those of them that are on.
    Q_PROPERTY(QStringList switchMenuItems READ switchMenuItems CONSTANT)
    Q_PROPERTY(QStringList checkedMenuItems READ checkedMenuItems NOTIFY changed)

public:
    explicit TrayPanelModel(AppViewModel* app, QObject* parent = nullptr);

    QVariantList displayedRules() const;
    int activeCount() const;
    int ruleCount() const;
    QString subtitle() const;
    QString statusLabel() const;
    QString statusDot() const;
    bool isMasterActive() const;
    bool isEngineEnabled() const;
    bool isAccessibilityGranted() const;
    QString seeAllText() const;
    QStringList menuItems() const;
    static QStringList switchMenuItems();
    QStringList checkedMenuItems() const;

    Q_INVOKABLE void toggleEngine();
    Q_INVOKABLE void toggleRule(const QString& id);
    Q_INVOKABLE void runQuickAction(const QString& id);
    // Closes the panel, then asks for the permission.
    Q_INVOKABLE void allowAccessibility();
    Q_INVOKABLE void openSettings();
    // A gear menu item by its text; a switch flips its setting.
    Q_INVOKABLE void activateMenuItem(const QString& text);

signals:
    void changed();
    void openSettingsRequested();
    void dismissRequested();
    void quitRequested();
    // The rule count or the permission changed: the panel's height may have changed. Never on
    // first display, nor when a rule is only switched on or off.
    void layoutChanged();

private:
    void noteChange();
    void updateDisplayedRules();

    QPointer<AppViewModel> app_;
    QVariantList displayedRules_;
    int lastRuleCount_ = 0;
    bool lastAccessibility_ = false;
};

} // namespace brindlewave
