#pragma once

#include "AppViewModel.h"
#include "MenuItemListModel.h"
#include "RuleListModel.h"
#include "RulePresentation.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace brindlewave {

// What the tray panel shows, derived from the application's view model, and what its
// controls do. The panel's three callbacks are signals here.
class TrayPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The tray panel's controller makes it")
    // Up to five rows as AppViewModel gives them; brought up to date before `changed`.
    Q_PROPERTY(brindlewave::RuleListModel* displayedRules READ displayedRules CONSTANT)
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
    // The gear menu in order; each item's command is a MenuCommand. Brought up to date before
    // `changed`.
    Q_PROPERTY(brindlewave::MenuItemListModel* menuItems READ menuItems CONSTANT)

public:
    enum MenuCommand {
        Divider = static_cast<int>(RulePresentation::MenuCommand::divider),
        OpenWindow = static_cast<int>(RulePresentation::MenuCommand::openWindow),
        ToggleEngine = static_cast<int>(RulePresentation::MenuCommand::toggleEngine),
        AllowInputAccess = static_cast<int>(RulePresentation::MenuCommand::allowInputAccess),
        StartAtLogin = static_cast<int>(RulePresentation::MenuCommand::startAtLogin),
        ShowModifierSymbols = static_cast<int>(RulePresentation::MenuCommand::showModifierSymbols),
        Quit = static_cast<int>(RulePresentation::MenuCommand::quit),
    };
    Q_ENUM(MenuCommand)

    explicit TrayPanelModel(AppViewModel* app, QObject* parent = nullptr);

    RuleListModel* displayedRules() const { return displayedRules_; }
    int activeCount() const;
    int ruleCount() const;
    QString subtitle() const;
    QString statusLabel() const;
    QString statusDot() const;
    bool isMasterActive() const;
    bool isEngineEnabled() const;
    bool isAccessibilityGranted() const;
    QString seeAllText() const;
    MenuItemListModel* menuItems() const { return menuItems_; }

    Q_INVOKABLE void toggleEngine();
    Q_INVOKABLE void toggleRule(const QString& id);
    Q_INVOKABLE void runQuickAction(const QString& id);
    // Closes the panel, then asks for the permission.
    Q_INVOKABLE void allowAccessibility();
    Q_INVOKABLE void openSettings();
    // A gear menu item by its command; a switch flips its setting.
    Q_INVOKABLE void activateMenuItem(brindlewave::TrayPanelModel::MenuCommand command);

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
    void updateLists();

    QPointer<AppViewModel> app_;
    RuleListModel* displayedRules_;
    MenuItemListModel* menuItems_;
    int lastRuleCount_ = 0;
    bool lastAccessibility_ = false;
};

} // namespace brindlewave
