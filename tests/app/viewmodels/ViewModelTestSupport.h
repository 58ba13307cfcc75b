#pragma once

#include "actions/RecordingDesktop.h"
#include "environment/AppEnvironment.h"
#include "linux/XkbWindowKeyCodes.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "sim/SimulatedInputSystem.h"
#include "storage/PersistedConfiguration.h"
#include "storage/StorageTestSupport.h"
#include "support/Files.h"
#include "viewmodels/AppViewModel.h"
#include "viewmodels/QtMainQueue.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindlewave::testing {

inline MappingRule namedRule(std::string name, bool isEnabled, double createdAt,
                             MappingAction action = {MappingAction::RemapKey{8, {}}},
                             InputTrigger trigger = keyTrigger(0)) {
    return MappingRule{Uuid::random(),    std::move(name), isEnabled,      trigger,
                       std::move(action), false,           Date{createdAt}};
}

// A remap on its own key, so that rules made with it do not conflict.
inline MappingRule keyRule(std::string name, bool isEnabled, double createdAt, uint16_t keyCode) {
    return namedRule(std::move(name), isEnabled, createdAt, {MappingAction::RemapKey{9, {}}},
                     keyTrigger(keyCode));
}

inline QString idOf(const MappingRule& rule) {
    return QString::fromStdString(rule.id.uuidString());
}

// A list model's row as QML sees it: every role by its name.
inline QVariantMap rowAt(const QAbstractItemModel& model, int row) {
    QVariantMap map;
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto role = roles.begin(); role != roles.end(); ++role) {
        map.insert(QString::fromUtf8(role.value()), model.data(model.index(row, 0), role.key()));
    }
    return map;
}

// The rows of a list model in order.
inline QVariantList rowsOf(const QAbstractItemModel& model) {
    QVariantList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.push_back(rowAt(model, row));
    }
    return rows;
}

// The row of the rule with this id as QML sees it; empty when the list has none.
inline QVariantMap ruleRowOf(const QAbstractItemModel& rules, const QString& id) {
    for (int row = 0; row < rules.rowCount(); ++row) {
        QVariantMap map = rowAt(rules, row);
        if (map.value("ruleId").toString().compare(id, Qt::CaseInsensitive) == 0) {
            return map;
        }
    }
    return {};
}

// The whole core on simulated input and permissions, with Qt's event loop as its main queue.
class CoreOnQtTest : public ::testing::Test {
protected:
    CoreOnQtTest() {
        input->setCallbackTimeout(std::chrono::seconds(10)); // sanitizers slow callbacks down
        setAccessibility(true);
        probe->setInputMonitoringGranted(true);
    }
    ~CoreOnQtTest() override {
        app.reset();
        environment.reset();
        settle(); // lets the queue's receiver and its timers go
    }

    void writeRules(const std::vector<MappingRule>& rules, bool isEngineEnabled = true) {
        const auto bytes = PersistedConfiguration{1, isEngineEnabled, rules}.rulesFileForm();
        ASSERT_FALSE(files::writeFileAtomically(folder.path() / "rules.json", bytes.value()));
    }

    void start() {
        environment = AppEnvironment::create({input,
                                              input,
                                              probe,
                                              desktop,
                                              std::make_shared<QtMainQueue>(),
                                              folder.path() / "rules.json",
                                              {},
                                              std::nullopt,
                                              std::make_shared<XkbWindowKeyCodes>()});
        app = std::make_unique<AppViewModel>(environment);
        if (symbols_) {
            app->setShowModifierSymbols(true);
        }
    }

    // For tests whose texts are in the glyph form: keys are named so from now on, and the view
    // model made by start() shows modifier symbols, as with the setting on.
    void useModifierSymbols() { symbols_.emplace(KeyNameStyle::symbols); }

    void setAccessibility(bool granted) { probe->setAccessibilityTrusted(granted); }

    // Turns the event loop until nothing posted is left, as the application does between inputs.
    static void settle() {
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    RuleStore& store() { return environment->ruleStore(); }

    TemporaryFolder folder;
    std::shared_ptr<SimulatedInputSystem> input = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<SimulatedPermissionProbe> probe = std::make_shared<SimulatedPermissionProbe>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<AppEnvironment> environment;
    std::unique_ptr<AppViewModel> app;

private:
    std::optional<ScopedKeyNameStyle> symbols_;
};

} // namespace brindlewave::testing
