#pragma once

// The whole core on the simulated input system, wrapped in the view models, and the QML views
// shown over it. Shared by the view tests and the snapshot program.

#include "actions/RecordingDesktop.h"
#include "environment/AppEnvironment.h"
#include "linux/XkbWindowKeyCodes.h"
#include "permissions/SimulatedPermissionProbe.h"
#include "sim/SimulatedInputSystem.h"
#include "storage/PersistedConfiguration.h"
#include "support/Files.h"
#include "viewmodels/AppViewModel.h"
#include "viewmodels/QtMainQueue.h"
#include "viewmodels/TrayPanelModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <QtMath>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace brindlewave::uitest {

using namespace std::chrono_literals;

// What MinimalShortcutRow requires, as the main window's list hands it over: these roles of the
// rule's row. Empty when the list has no rule with this id.
inline QVariantMap shortcutRowProperties(const RuleListModel& rules, const QString& ruleId) {
    const QHash<int, QByteArray> roles = rules.roleNames();
    for (int row = 0; row < rules.rowCount(); ++row) {
        const QModelIndex index = rules.index(row);
        if (rules.data(index, RuleListModel::RuleIdRole)
                .toString()
                .compare(ruleId, Qt::CaseInsensitive) != 0) {
            continue;
        }
        QVariantMap properties;
        for (const char* name : {"ruleId", "isEnabled", "isQuickAction", "triggerDisplay",
                                 "triggerSymbol", "targetText", "targetIcon", "targetAppPath",
                                 "customNote", "hasConflict", "scopeText"}) {
            properties.insert(QString::fromLatin1(name), rules.data(index, roles.key(name)));
        }
        return properties;
    }
    return {};
}

using testing::RecordingDesktop;

// Turns the event loop until `done` holds or the time runs out; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = 5000ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// A core composed as the application composes it, on simulated input, with a rules file of its
// own that starts empty (no starter rules), and the two view models over it.
struct CoreOptions {
    bool accessibility = true;
    bool engineEnabled = true;
};

class CoreHarness {
public:
    explicit CoreHarness(CoreOptions options = {}) {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        input_->setCallbackTimeout(10s); // sanitizers slow callbacks down; no stall is wanted
        probe_->setAccessibilityTrusted(options.accessibility);
        probe_->setInputMonitoringGranted(true);
        const std::filesystem::path rules = folder_.filePath("rules.json").toStdString();
        const auto bytes = PersistedConfiguration{1, options.engineEnabled, {}}.rulesFileForm();
        if (!bytes || files::writeFileAtomically(rules, bytes.value())) {
            throw std::runtime_error("cannot write the rules file");
        }
        environment_ = AppEnvironment::create({input_,
                                               input_,
                                               probe_,
                                               desktop_,
                                               std::make_shared<QtMainQueue>(),
                                               rules,
                                               {},
                                               std::nullopt,
                                               std::make_shared<XkbWindowKeyCodes>()});
        app_ = std::make_unique<AppViewModel>(environment_);
        panel_ = std::make_unique<TrayPanelModel>(app_.get());
    }

    ~CoreHarness() {
        panel_.reset();
        app_.reset();
        environment_->actionExecutor().waitForRunningActions(20s);
        environment_->ruleStore().waitForPendingWrites();
    }

    CoreHarness(const CoreHarness&) = delete;
    CoreHarness& operator=(const CoreHarness&) = delete;

    AppEnvironment& env() { return *environment_; }
    RuleStore& store() { return environment_->ruleStore(); }
    ActivityLogger& logger() { return environment_->activityLogger(); }
    AppViewModel* app() { return app_.get(); }
    TrayPanelModel* panel() { return panel_.get(); }
    SimulatedPermissionProbe& probe() { return *probe_; }
    SimulatedInputSystem& input() { return *input_; }
    RecordingDesktop& desktop() { return *desktop_; }
    QString folder() const { return folder_.path(); }

    // Grants or revokes Accessibility and lets the permission manager see it.
    void setAccessibility(bool granted) {
        probe_->setAccessibilityTrusted(granted);
        environment_->permissionManager().refreshStatus();
    }

    // Lets the view models catch up with the core's announcements.
    void settle() {
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

private:
    QTemporaryDir folder_;
    std::shared_ptr<SimulatedInputSystem> input_ = std::make_shared<SimulatedInputSystem>();
    std::shared_ptr<SimulatedPermissionProbe> probe_ = std::make_shared<SimulatedPermissionProbe>();
    std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
    std::shared_ptr<AppEnvironment> environment_;
    std::unique_ptr<AppViewModel> app_;
    std::unique_ptr<TrayPanelModel> panel_;
};

// Rules as the tests and pictures need them; every rule gets its own creation date so the
// panel's order is known.
inline MappingRule makeRule(std::string name, InputTrigger trigger, MappingAction action,
                            bool isEnabled = true, double createdAt = 786931200) {
    return MappingRule{Uuid::random(),    std::move(name), isEnabled,      std::move(trigger),
                       std::move(action), false,           Date{createdAt}};
}

inline InputTrigger keyTrigger(uint16_t keyCode, ModifierMask modifiers = {}) {
    return InputTrigger::stored(TriggerInput::key(keyCode), modifiers);
}

inline ActivityLogEntry makeEntry(std::string trigger, std::string summary, bool isError = false,
                                  std::optional<std::string> detail = {}) {
    return ActivityLogEntry{Uuid::random(),     Date::now(), "Rule",           std::move(trigger),
                            std::move(summary), isError,     std::move(detail)};
}

// A QML view made from the module's file and shown in a window of its own: the view's own
// window when it is one, else a plain window holding it at `size` (its implicit size where a
// side is 0).
class ShownView {
public:
    ShownView(QQmlEngine& engine, const QString& file, const QVariantMap& properties,
              QSizeF size = {}) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Brindlewave/") + file));
        object_.reset(component.createWithInitialProperties(properties));
        if (!object_) {
            throw std::runtime_error("cannot create " + file.toStdString() + ": " +
                                     component.errorString().toStdString());
        }
        if (auto* window = qobject_cast<QQuickWindow*>(object_.get())) {
            window_ = window;
        } else if (auto* item = qobject_cast<QQuickItem*>(object_.get())) {
            ownWindow_ = std::make_unique<QQuickWindow>();
            window_ = ownWindow_.get();
            item->setParentItem(window_->contentItem());
            // Follows the view's implicit size, as the panel's own window does.
            const auto fit = [item, size, window = window_] {
                const qreal width = size.width() > 0 ? size.width() : item->implicitWidth();
                const qreal height = size.height() > 0 ? size.height() : item->implicitHeight();
                item->setSize({width, height});
                window->resize(qCeil(width), qCeil(height));
            };
            QObject::connect(item, &QQuickItem::implicitWidthChanged, window_, fit);
            QObject::connect(item, &QQuickItem::implicitHeightChanged, window_, fit);
            fit();
        } else {
            throw std::runtime_error(file.toStdString() + " is neither an item nor a window");
        }
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_)) {
            throw std::runtime_error(file.toStdString() + " was never exposed");
        }
    }

    ~ShownView() {
        // Bindings of the view may still read the view models: the view goes first.
        object_.reset();
        ownWindow_.reset();
    }

    ShownView(const ShownView&) = delete;
    ShownView& operator=(const ShownView&) = delete;

    QObject* root() const { return object_.get(); }
    QQuickItem* rootItem() const { return qobject_cast<QQuickItem*>(object_.get()); }
    QQuickWindow* window() const { return window_; }

private:
    std::unique_ptr<QObject> object_;
    std::unique_ptr<QQuickWindow> ownWindow_;
    QQuickWindow* window_ = nullptr;
};

// The first object named `name` under `from`, looking through child objects and child items
// (popups and repeated delegates are items but not always child objects). Items that are not
// visible count only when `visibleOnly` is false.
inline QObject* findNamed(QObject* from, const QString& name, bool visibleOnly = true) {
    if (from == nullptr) {
        return nullptr;
    }
    std::vector<QObject*> pending{from};
    std::set<QObject*> seen;
    while (!pending.empty()) {
        QObject* object = pending.back();
        pending.pop_back();
        if (!seen.insert(object).second) {
            continue;
        }
        auto* item = qobject_cast<QQuickItem*>(object);
        if (visibleOnly && item != nullptr && !item->isVisible()) {
            continue;
        }
        if (object->objectName() == name) {
            return object;
        }
        for (QObject* child : object->children()) {
            pending.push_back(child);
        }
        if (item != nullptr) {
            for (QQuickItem* child : item->childItems()) {
                pending.push_back(child);
            }
        }
    }
    return nullptr;
}

} // namespace brindlewave::uitest
