/*
 * Keeps a copy of the core services' state for QML and passes commands back to those services.
 * Their announcements lead to one queued refresh, which turns rules and log entries into rows,
 * stores every value and then signals the ones that differ. The setters for the engine switch, the
 * panic alert and the rules only call the service, and the copy here follows at a refresh.
 * Modifier symbols and start at login are different: they are read and written here, one in a
 * settings file and one as the autostart entry.
 */
#include "AppViewModel.h"

#include "KeyNameStyleNotifier.h"
#include "QtText.h"
#include "RulePresentation.h"
#include "model/KeyNameStyle.h"
#include "support/AutostartEntry.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QSettings>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace brindlewave {
namespace {

const QString showModifierSymbolsKey = QStringLiteral("showModifierSymbols");

KeyNameStyle styleFor(bool showModifierSymbols) {
    return showModifierSymbols ? KeyNameStyle::symbols : KeyNameStyle::names;
}

QString localPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The date counts seconds with a fraction, while QDateTime takes whole milliseconds. Rounding
// turns 1.9996 s into 2000 ms, where a plain cast would cut it to 1999.
QDateTime dateTime(const Date& date) {
    return QDateTime::fromMSecsSinceEpoch(std::llround(date.unixTime() * 1000.0));
}

// Empty for text that is not a UUID; the callers then do nothing.
std::optional<Uuid> parseID(const QString& id) {
    return Uuid::parse(id.toStdString());
}

// Flattens a rule into ready-made texts, so views need no access to the core types. The texts take
// the key-name style in force at this moment, which is why a change of style has to build the rows
// again.
RuleRow ruleRow(const MappingRule& rule, const std::unordered_set<Uuid>& conflicts) {
    const auto category = rule.action.category();
    const auto target = rule.action.conciseTargetDisplay();
    return {
        .ruleId = qString(rule.id.uuidString()),
        .name = qString(rule.name),
        .isEnabled = rule.isEnabled,
        .passThroughOriginal = rule.passThroughOriginal,
        .createdAt = dateTime(rule.createdAt),
        .triggerDisplay = qString(rule.trigger.displayString()),
        .triggerSymbol = qStringOrEmpty(RulePresentation::triggerSymbol(rule.trigger)),
        .categorySymbol = qString(category.symbolName()),
        .isQuickAction = category.isQuickAction(),
        .targetText = qString(target.text),
        .targetIcon = qStringOrEmpty(target.icon),
        .targetAppPath = qStringOrEmpty(target.appPath),
        .displayTitle = qString(rule.displayTitle()),
        .panelTitle = qString(RulePresentation::panelTitleText(rule)),
        .customNote = qStringOrEmpty(RulePresentation::optionalCustomNote(rule.name)),
        .hasConflict = conflicts.contains(rule.id),
        .scopeText = qString(rule.scope.compactSummary()),
    };
}

// Hours and minutes in the user's locale; some locales' short format carries seconds too.
QString timeOfDay(const QTime& time) {
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // The longer forms go first: "HH:mm:ss" loses ":ss" and becomes "HH:mm", while removing ":s"
    // first would leave "HH:mms".
    for (const char* seconds : {":ss", ".ss", ":s", ".s"}) {
        format.remove(QLatin1String(seconds));
    }
    return QLocale::system().toString(time, format);
}

ActivityRow activityRow(const ActivityLogEntry& entry) {
    const auto timestamp = dateTime(entry.timestamp);
    return {
        .entryId = qString(entry.id.uuidString()),
        .ruleName = qString(entry.ruleName),
        .triggerDisplay = qString(entry.triggerDisplay),
        .actionSummary = qString(entry.actionSummary),
        .timestamp = timestamp,
        .timeText = timeOfDay(timestamp.time()),
        .isError = entry.isError,
        .detailOutput = qStringOrEmpty(entry.detailOutput),
    };
}

// Assigns and reports whether the value changed.
template <typename T> bool assign(T& field, T value) {
    // The comparison has to come before the move; refresh keeps the result to decide which signals
    // to send.
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

} // namespace

AppViewModel::AppViewModel(std::shared_ptr<AppEnvironment> environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , rules_(new RuleListModel(this))
    , entries_(new ActivityListModel(this))
    , settingsFile_(localPath(paths::configHome() / "Brindlewave" / "settings.ini")) {
    // Before the first texts are built.
    showModifierSymbols_ = QSettings(settingsFile_, QSettings::IniFormat)
                               .value(showModifierSymbolsKey, false)
                               .toBool();
    setCurrentKeyNameStyle(styleFor(showModifierSymbols_));
    // Stored without a signal, since nobody can be connected yet.
    startAtLogin_ = autostart::isInstalled();
    // The environment forwards the store, the permissions and the engine; the log is separate.
    subscriptions_.push_back(
        environment_->objectWillChange().subscribe([this] { scheduleRefresh(); }));
    subscriptions_.push_back(
        environment_->activityLogger().objectWillChange().subscribe([this] { scheduleRefresh(); }));
    // Called directly rather than queued, so the properties hold real values when the constructor
    // returns.
    refresh();
}

AppViewModel::~AppViewModel() = default;

void AppViewModel::scheduleRefresh() {
    // Many announcements in one turn of the event loop share one refresh: the first sets the flag
    // and queues the call, the others return here.
    if (refreshScheduled_) {
        return;
    }
    refreshScheduled_ = true;
    // Announcements come before the change: read on the next turn. Dropped if this goes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so an announcement made while it runs queues another one
            // instead of being lost.
            refreshScheduled_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Works in three steps: build the new rows and lists, swap them in while noting what differs, then
// signal. It can also be called directly, as setShowModifierSymbols does, without disturbing a
// refresh that is already queued.
void AppViewModel::refresh() {
    auto& store = environment_->ruleStore();
    auto& permissions = environment_->permissionManager();
    auto& engine = environment_->engine();

    std::vector<RuleRow> rules;
    rules.reserve(store.rules().size());
    for (const auto& rule : store.rules()) {
        rules.push_back(ruleRow(rule, store.conflictingRuleIDs()));
    }
    QStringList conflicts;
    for (const auto& id : store.conflictingRuleIDs()) {
        conflicts.push_back(qString(id.uuidString()));
    }
    // Sorted so that the same ids met in another order compare equal and raise no signal.
    conflicts.sort(); // the store's set has no order
    std::vector<ActivityRow> entries;
    entries.reserve(environment_->activityLogger().entries().size());
    for (const auto& entry : environment_->activityLogger().entries()) {
        entries.push_back(activityRow(entry));
    }

    // Every field is stored before any signal, so a handler sees one consistent state; the
    // lists' own signals come once the rest is stored.
    const bool engineDiffers = assign(isEngineEnabled_, store.isEngineEnabled());
    const bool conflictsDiffer = assign(conflictingRuleIDs_, std::move(conflicts));
    const bool accessibilityDiffers =
        assign(isAccessibilityGranted_, permissions.isAccessibilityGranted());
    const bool inputMonitoringDiffers =
        assign(isInputMonitoringGranted_, permissions.isInputMonitoringGranted());
    const bool accessErrorDiffers = assign(accessError_, qString(permissions.accessError()));
    const bool saveErrorDiffers = assign(saveError_, qString(store.saveError().value_or("")));
    const bool tapDiffers = assign(isTapActive_, engine.isTapActive());
    const bool statusDiffers = assign(lastStatusMessage_, qString(engine.lastStatusMessage()));
    const bool panicDiffers = assign(panicAlertTriggered_, environment_->panicAlertTriggered());
    // The result is kept until later because rulesChanged waits for the entries to be stored too.
    const bool rulesDiffer = rules_->setRows(std::move(rules));
    const bool entriesDiffer = entries_->setRows(std::move(entries));

    // Handlers may run right here. The flags are locals, so a handler that causes another refresh
    // does not alter which signals still follow.
    if (rulesDiffer) {
        emit rulesChanged();
    }
    if (engineDiffers) {
        emit isEngineEnabledChanged();
    }
    if (conflictsDiffer) {
        emit conflictingRuleIDsChanged();
    }
    if (accessibilityDiffers) {
        emit isAccessibilityGrantedChanged();
    }
    if (inputMonitoringDiffers) {
        emit isInputMonitoringGrantedChanged();
    }
    if (accessErrorDiffers) {
        emit accessErrorChanged();
    }
    if (saveErrorDiffers) {
        emit saveErrorChanged();
    }
    if (tapDiffers) {
        emit isTapActiveChanged();
    }
    if (statusDiffers) {
        emit lastStatusMessageChanged();
    }
    if (entriesDiffer) {
        emit entriesChanged();
    }
    if (panicDiffers) {
        emit panicAlertTriggeredChanged();
    }
    // Each refresh looks up the autostart entry as well, so a change made by another program shows
    // at the next refresh.
    readStartAtLogin();
}

void AppViewModel::readStartAtLogin() {
    // The entry is the user's file too: another program may have added or removed it.
    if (assign(startAtLogin_, autostart::isInstalled())) {
        emit startAtLoginChanged();
    }
}

// The order matters: save, switch the style, rebuild the texts, and only then signal, so that a
// handler reading any text gets the new form.
void AppViewModel::setShowModifierSymbols(bool show) {
    if (show == showModifierSymbols_) {
        return;
    }
    QSettings settings(settingsFile_, QSettings::IniFormat);
    settings.setValue(showModifierSymbolsKey, show);
    // Writes to disk now; without it the status below would not yet tell whether the write
    // succeeded.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        // Still shown so for now: the user asked for it, and is told it will not last.
        emit settingFailed(QStringLiteral("Couldn't save “Show modifier symbols” to ") +
                           settingsFile_);
    }
    // Set before the signals, because emergencyShortcutText is computed from this field.
    showModifierSymbols_ = show;
    const KeyNameStyle style = styleFor(show);
    // Must come before the refresh, whose rule texts are built in the current style.
    setCurrentKeyNameStyle(style);
    // Log entries carry their texts as finished strings, which refresh only copies, so the logger
    // has to rebuild them first.
    environment_->activityLogger().rebuildTexts(style);
    // Runs now and not on the next turn, so both lists are in the new style when the signal goes
    // out.
    refresh();
    emit showModifierSymbolsChanged();
    // Reaches objects that hold texts of their own, such as the input recorder, which do not
    // listen to this view model.
    KeyNameStyleNotifier::instance()->announce();
}

// The namespace is spelled out because the plain name would find this member function, which takes
// no argument.
QString AppViewModel::emergencyShortcutText() const {
    return qString(brindlewave::emergencyShortcutText(styleFor(showModifierSymbols_)));
}

// The entry on disk decides, not the remembered value: it is read before the comparison and again
// after the change. If installing fails, the second read still finds no entry and startAtLogin
// stays false.
void AppViewModel::setStartAtLogin(bool start) {
    readStartAtLogin();
    if (start == startAtLogin_) {
        return;
    }
    // The entry names the running executable, so a copy started from another folder registers that
    // folder's path.
    const std::error_code error =
        start ? autostart::install(
                    QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString())
              : autostart::remove();
    readStartAtLogin();
    // Reported after the second read, so a handler that looks at startAtLogin sees what is really
    // in place.
    if (error) {
        emit settingFailed((start ? QStringLiteral("Couldn't turn on Start at login: ")
                                  : QStringLiteral("Couldn't turn off Start at login: ")) +
                           QString::fromStdString(error.message()));
    }
}

// The field here is left alone; it changes when a refresh reads the store again, so a caller
// should not expect the new value on return.
void AppViewModel::setEngineEnabled(bool enabled) {
    environment_->ruleStore().setIsEngineEnabled(enabled);
}

void AppViewModel::setPanicAlertTriggered(bool triggered) {
    environment_->setPanicAlertTriggered(triggered);
}

void AppViewModel::toggleRule(const QString& id) {
    if (const auto uuid = parseID(id)) {
        environment_->ruleStore().toggleRule(*uuid);
    }
}

// The store takes a collection of ids, here with one member.
void AppViewModel::deleteRule(const QString& id) {
    if (const auto uuid = parseID(id)) {
        environment_->ruleStore().deleteRules({*uuid});
    }
}

void AppViewModel::runQuickAction(const QString& id) {
    const auto uuid = parseID(id);
    if (!uuid) {
        return;
    }
    const auto& rules = environment_->ruleStore().rules();
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const MappingRule& candidate) {
        return candidate.id == *uuid;
    });
    // An id that no rule has does nothing.
    if (rule != rules.end()) {
        // The executor gets its own copy of the rule, so the action does not depend on the store's
        // list, which may change or lose the rule while it runs.
        environment_->actionExecutor().executeQuickAction(
            std::make_shared<const MappingRule>(*rule));
    }
}

void AppViewModel::requestAccessibilityPermission() {
    environment_->permissionManager().requestAccessibilityPermission();
}

void AppViewModel::resetAndRequestAccessibilityPermission() {
    // No tap may be alive while its permission is reset.
    const std::weak_ptr<InputEngine> engine = environment_->sharedEngine();
    // The callback holds the engine weakly: it does not keep the engine alive, and if the engine
    // is gone there is no tap to stop.
    environment_->permissionManager().resetAndRequestAccessibilityPermission([engine] {
        if (const auto strong = engine.lock()) {
            strong->stop();
        }
    });
}

// The entries here are emptied by a later refresh, not by this call.
void AppViewModel::clearActivity() {
    environment_->activityLogger().clear();
}

} // namespace brindlewave
