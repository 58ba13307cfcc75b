/*
 * Feeds the tray panel from the application's view model and passes the panel's commands back to
 * it. The value getters work out their result from app_ at each read, but the two list models hold
 * copies that updateLists rebuilds, so a change must go through updateLists before changed is
 * emitted. Commands leave those copies alone: they go to the view model, and the panel catches up
 * when its signals arrive. app_ may be null, and the panel then shows no rules, the engine off and
 * access not granted.
 */
#include "TrayPanelModel.h"

#include "QtText.h"
#include "RulePresentation.h"

#include <algorithm>

namespace brindlewave {

TrayPanelModel::TrayPanelModel(AppViewModel* app, QObject* parent)
    : QObject(parent)
    , app_(app)
    , displayedRules_(new RuleListModel(this))
    , menuItems_(new MenuItemListModel(this)) {
    // Runs before the null test, so the menu has its items even without a view model.
    updateLists();
    if (app_ == nullptr) {
        return;
    }
    // Taken as the starting point for noteChange, so its first call emits layoutChanged only if
    // the count or the permission differs from now.
    lastRuleCount_ = app_->ruleCount();
    lastAccessibility_ = app_->isAccessibilityGranted();
    connect(app_, &AppViewModel::rulesChanged, this, &TrayPanelModel::noteChange);
    connect(app_, &AppViewModel::isEngineEnabledChanged, this, &TrayPanelModel::noteChange);
    connect(app_, &AppViewModel::isAccessibilityGrantedChanged, this, &TrayPanelModel::noteChange);
    // These settings affect check marks in the menu, not the number of rules or the permission, so
    // the layout comparison in noteChange is not needed.
    const auto settingChanged = [this] {
        updateLists();
        emit changed();
    };
    connect(app_, &AppViewModel::startAtLoginChanged, this, settingChanged);
    connect(app_, &AppViewModel::showModifierSymbolsChanged, this, settingChanged);
}

void TrayPanelModel::noteChange() {
    updateLists();
    // Comes after the lists are rebuilt, so bindings that react to it find lists and values in
    // agreement.
    emit changed();
    // The view model stores every property before it signals, so both are seen at once here.
    const int count = ruleCount();
    const bool accessibility = isAccessibilityGranted();
    if (count != lastRuleCount_ || accessibility != lastAccessibility_) {
        // Stored before the signal goes out: a slot that leads back into noteChange then compares
        // with the current state and does not announce the same change twice.
        lastRuleCount_ = count;
        lastAccessibility_ = accessibility;
        emit layoutChanged();
    }
}

void TrayPanelModel::updateLists() {
    std::vector<RuleRow> rules;
    if (app_ != nullptr) {
        // The store was just read by the view model, so its order and the rows agree.
        for (const MappingRule* rule :
             RulePresentation::panelDisplayedRules(app_->environment().ruleStore().rules())) {
            // A rule for which the view model has no row is left out, so the list can be shorter
            // than the one panelDisplayedRules returned.
            if (const RuleRow* row = app_->rule(qString(rule->id.uuidString()))) {
                rules.push_back(*row);
            }
        }
    }
    displayedRules_->setRows(std::move(rules));

    std::vector<MenuItemRow> items;
    for (const auto& item :
         RulePresentation::panelMenuItems(isAccessibilityGranted(), isEngineEnabled())) {
        // Only the two switches can be checked; other items, and all of them without a view model,
        // get false.
        const bool isChecked =
            app_ != nullptr &&
            ((item.command == RulePresentation::MenuCommand::startAtLogin &&
              app_->startAtLogin()) ||
             (item.command == RulePresentation::MenuCommand::showModifierSymbols &&
              app_->showModifierSymbols()));
        // The command travels as a number. This class's MenuCommand has the same values, so QML
        // can hand it straight to activateMenuItem.
        items.push_back({static_cast<int>(item.command), qString(item.text),
                         RulePresentation::isSwitch(item.command), isChecked});
    }
    menuItems_->setRows(std::move(items));
}

int TrayPanelModel::activeCount() const {
    if (app_ == nullptr) {
        return 0;
    }
    // Counts the view model's rows, not displayedRules_, which stops at five: seven enabled rules
    // must give 7 in the subtitle.
    const auto& rows = app_->rules()->rows();
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const RuleRow& row) { return row.isEnabled; }));
}

int TrayPanelModel::ruleCount() const {
    return app_ != nullptr ? app_->ruleCount() : 0;
}

QString TrayPanelModel::subtitle() const {
    return qString(RulePresentation::panelSubtitle(static_cast<std::size_t>(ruleCount()),
                                                   static_cast<std::size_t>(activeCount())));
}

QString TrayPanelModel::statusLabel() const {
    return qString(
        RulePresentation::panelStatusChip(isAccessibilityGranted(), isEngineEnabled()).label);
}

QString TrayPanelModel::statusDot() const {
    switch (RulePresentation::panelStatusChip(isAccessibilityGranted(), isEngineEnabled()).dot) {
    case RulePresentation::StatusDot::orange:
        return QStringLiteral("orange");
    case RulePresentation::StatusDot::green:
        return QStringLiteral("green");
    case RulePresentation::StatusDot::secondary:
        break;
    }
    return QStringLiteral("secondary");
}

bool TrayPanelModel::isMasterActive() const {
    return RulePresentation::isMasterActive(isAccessibilityGranted(), isEngineEnabled());
}

bool TrayPanelModel::isEngineEnabled() const {
    return app_ != nullptr && app_->isEngineEnabled();
}

bool TrayPanelModel::isAccessibilityGranted() const {
    return app_ != nullptr && app_->isAccessibilityGranted();
}

QString TrayPanelModel::seeAllText() const {
    const auto text = RulePresentation::seeAllText(static_cast<std::size_t>(ruleCount()));
    return text ? qString(*text) : QString();
}

void TrayPanelModel::toggleEngine() {
    if (app_ != nullptr) {
        // The store's own value: two flips in one turn must both count.
        app_->setEngineEnabled(!app_->environment().ruleStore().isEngineEnabled());
    }
}

void TrayPanelModel::toggleRule(const QString& id) {
    if (app_ != nullptr) {
        app_->toggleRule(id);
    }
}

void TrayPanelModel::runQuickAction(const QString& id) {
    if (app_ != nullptr) {
        app_->runQuickAction(id);
    }
}

void TrayPanelModel::allowAccessibility() {
    // Emitted even without a view model; slots connected directly have run before the permission
    // is requested.
    emit dismissRequested();
    if (app_ != nullptr) {
        app_->requestAccessibilityPermission();
    }
}

void TrayPanelModel::openSettings() {
    emit openSettingsRequested();
}

void TrayPanelModel::activateMenuItem(MenuCommand command) {
    // The cast is exact because the header defines each value of the outer enumeration from the
    // inner one.
    switch (static_cast<RulePresentation::MenuCommand>(command)) {
    case RulePresentation::MenuCommand::openWindow:
        openSettings();
        break;
    case RulePresentation::MenuCommand::toggleEngine:
        toggleEngine();
        break;
    case RulePresentation::MenuCommand::allowInputAccess:
        allowAccessibility();
        break;
    case RulePresentation::MenuCommand::startAtLogin:
        if (app_ != nullptr) {
            app_->setStartAtLogin(!app_->startAtLogin());
        }
        break;
    case RulePresentation::MenuCommand::showModifierSymbols:
        if (app_ != nullptr) {
            app_->setShowModifierSymbols(!app_->showModifierSymbols());
        }
        break;
    case RulePresentation::MenuCommand::quit:
        emit quitRequested();
        break;
    case RulePresentation::MenuCommand::divider:
        break;
    }
}

} // namespace brindlewave
