#include "TrayPanelModel.h"

#include "QtText.h"
#include "RulePresentation.h"

namespace brindlewave {
namespace {} // namespace

TrayPanelModel::TrayPanelModel(AppViewModel* app, QObject* parent)
    : QObject(parent)
    , app_(app) {
    if (app_ == nullptr) {
        return;
    }
    lastRuleCount_ = app_->ruleCount();
    lastAccessibility_ = app_->isAccessibilityGranted();
    updateDisplayedRules();
    connect(app_, &AppViewModel::rulesChanged, this, &TrayPanelModel::noteChange);
    connect(app_, &AppViewModel::isEngineEnabledChanged, this, &TrayPanelModel::noteChange);
    connect(app_, &AppViewModel::isAccessibilityGrantedChanged, this, &TrayPanelModel::noteChange);
    connect(app_, &AppViewModel::startAtLoginChanged, this, &TrayPanelModel::changed);
    connect(app_, &AppViewModel::showModifierSymbolsChanged, this, &TrayPanelModel::changed);
}

void TrayPanelModel::noteChange() {
    updateDisplayedRules();
    emit changed();
    // The view model stores every property before it signals, so both are seen at once here.
    const int count = ruleCount();
    const bool accessibility = isAccessibilityGranted();
    if (count != lastRuleCount_ || accessibility != lastAccessibility_) {
        lastRuleCount_ = count;
        lastAccessibility_ = accessibility;
        emit layoutChanged();
    }
}

void TrayPanelModel::updateDisplayedRules() {
    displayedRules_.clear();
    if (app_ == nullptr) {
        return;
    }
    // The store was just read by the view model, so its order and the maps agree.
    for (const MappingRule* rule :
         RulePresentation::panelDisplayedRules(app_->environment().ruleStore().rules())) {
        auto map = app_->rule(qString(rule->id.uuidString()));
        if (!map.isEmpty()) {
            displayedRules_.push_back(map);
        }
    }
}

QVariantList TrayPanelModel::displayedRules() const {
    return displayedRules_;
}

int TrayPanelModel::activeCount() const {
    if (app_ == nullptr) {
        return 0;
    }
    int count = 0;
    for (const auto& rule : app_->rules()) {
        if (rule.toMap().value("isEnabled").toBool()) {
            ++count;
        }
    }
    return count;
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

QStringList TrayPanelModel::menuItems() const {
    QStringList items;
    for (const auto& item :
         RulePresentation::panelMenuItems(isAccessibilityGranted(), isEngineEnabled())) {
        items.push_back(qString(item));
    }
    return items;
}

QStringList TrayPanelModel::switchMenuItems() {
    return {qString(RulePresentation::startAtLoginItem),
            qString(RulePresentation::showModifierSymbolsItem)};
}

QStringList TrayPanelModel::checkedMenuItems() const {
    QStringList items;
    if (app_ != nullptr && app_->startAtLogin()) {
        items.push_back(qString(RulePresentation::startAtLoginItem));
    }
    if (app_ != nullptr && app_->showModifierSymbols()) {
        items.push_back(qString(RulePresentation::showModifierSymbolsItem));
    }
    return items;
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
    emit dismissRequested();
    if (app_ != nullptr) {
        app_->requestAccessibilityPermission();
    }
}

void TrayPanelModel::openSettings() {
    emit openSettingsRequested();
}

void TrayPanelModel::activateMenuItem(const QString& text) {
    if (text == QStringLiteral("Open Brindlewave…")) {
        openSettings();
    } else if (text == QStringLiteral("Pause All Shortcuts") ||
               text == QStringLiteral("Resume Shortcuts")) {
        toggleEngine();
    } else if (text == QStringLiteral("Allow Input Access…")) {
        allowAccessibility();
    } else if (text == qString(RulePresentation::startAtLoginItem)) {
        if (app_ != nullptr) {
            app_->setStartAtLogin(!app_->startAtLogin());
        }
    } else if (text == qString(RulePresentation::showModifierSymbolsItem)) {
        if (app_ != nullptr) {
            app_->setShowModifierSymbols(!app_->showModifierSymbols());
        }
    } else if (text == QStringLiteral("Quit Brindlewave")) {
        emit quitRequested();
    }
}

} // namespace brindlewave
