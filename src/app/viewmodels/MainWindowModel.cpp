/*
 * Derives what the main window shows from the rules, the permission and the engine switch, and
 * passes the user's operations on to the application's view model, the rule store or a rule
 * editor. A change in the application, the tab or the search text ends in derivedChanged, whose
 * first receiver rebuilds the filtered rows before other receivers read them. Sheets and imports
 * are small state machines: editor_ is non-null while a sheet is open, and importSummary_ is
 * non-empty while an import waits for confirmation. The application is held by a QPointer and can
 * be null, so operations test it before use.
 */
#include "MainWindowModel.h"

#include "QtText.h"
#include "storage/ImportSummary.h"
#include "storage/PersistedConfiguration.h"
#include "support/Files.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>

namespace brindlewave {
namespace {

// The values index tabTitles and are what selectedTab_ holds, so both lists must keep the same
// order: "Quick Actions" sits at index 2, which is actionsTab.
enum Tab { allTab, remapsTab, actionsTab, activityTab };

constexpr std::array<const char*, 4> tabTitles{"All", "Remaps", "Quick Actions", "Activity"};

// Remaps and quick actions split the rules between them by action category. The default branch
// serves both "All" and "Activity", which filter nothing here.
bool passesTab(const MappingRule& rule, int tab) {
    switch (tab) {
    case remapsTab:
        return !rule.action.category().isQuickAction();
    case actionsTab:
        return rule.action.category().isQuickAction();
    default:
        return true;
    }
}

// The query is one case-insensitive substring, not separate words, and a hit in one field is
// enough. An application matches by its full id or its short name. The caller skips this test for
// an empty query.
bool matchesSearch(const MappingRule& rule, const QString& query) {
    const auto contains = [&](const std::string& text) {
        return qString(text).contains(query, Qt::CaseInsensitive);
    };
    const auto& applications = rule.scope.applications;
    return contains(rule.trigger.displayString()) || contains(rule.action.summary()) ||
           contains(rule.name) ||
           std::any_of(applications.begin(), applications.end(), [&](const std::string& id) {
               return contains(id) || contains(shortApplicationName(id));
           });
}

// Returns null for text that is not a UUID as well as for an unknown id. The result points into
// the given vector, so it must not be used after that vector changes.
const MappingRule* findRule(const std::vector<MappingRule>& rules, const QString& id) {
    const auto uuid = Uuid::parse(id.toStdString());
    if (!uuid) {
        return nullptr;
    }
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const MappingRule& candidate) {
        return candidate.id == *uuid;
    });
    return rule != rules.end() ? &*rule : nullptr;
}

std::optional<std::filesystem::path> localPath(const QUrl& file) {
    if (!file.isLocalFile() || file.toLocalFile().isEmpty()) {
        return std::nullopt;
    }
    // File names are bytes on Linux; Qt's own encoding of them round-trips.
    return std::filesystem::path(QFile::encodeName(file.toLocalFile()).toStdString());
}

} // namespace

MainWindowModel::MainWindowModel(AppViewModel* app, std::shared_ptr<DesktopServices> desktop,
                                 QObject* parent)
    : QObject(parent)
    , app_(app)
    , filteredRules_(new RuleListModel(this))
    , desktop_(std::move(desktop)) {
    // First of all derivedChanged's receivers, so the views see the list up to date.
    connect(this, &MainWindowModel::derivedChanged, this, &MainWindowModel::updateFilteredRules);
    // Fills the list once by hand, since no signal has fired yet. Without an application this
    // leaves it empty.
    updateFilteredRules();
    if (app_ == nullptr) {
        return;
    }
    // Signal to signal: these changes pass through derivedChanged, so the list is rebuilt before
    // the views read it.
    connect(app_, &AppViewModel::rulesChanged, this, &MainWindowModel::derivedChanged);
    connect(app_, &AppViewModel::isEngineEnabledChanged, this, &MainWindowModel::derivedChanged);
    connect(app_, &AppViewModel::isAccessibilityGrantedChanged, this,
            &MainWindowModel::derivedChanged);
    connect(app_, &AppViewModel::settingFailed, this, &MainWindowModel::showToast);
}

MainWindowModel::~MainWindowModel() = default;

QStringList MainWindowModel::tabs() const {
    QStringList titles;
    for (const char* title : tabTitles) {
        titles.push_back(QString::fromUtf8(title));
    }
    return titles;
}

QString MainWindowModel::selectedTab() const {
    return QString::fromUtf8(tabTitles.at(static_cast<std::size_t>(selectedTab_)));
}

void MainWindowModel::setSelectedTab(const QString& tab) {
    // indexOf gives -1 for an unknown title, which the range test below drops. An accepted index
    // is therefore within tabTitles, as selectedTab() needs.
    const int index = static_cast<int>(tabs().indexOf(tab));
    if (index < 0 || index == selectedTab_) {
        return;
    }
    selectedTab_ = index;
    emit selectedTabChanged();
    emit derivedChanged();
}

void MainWindowModel::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    emit searchTextChanged();
    emit derivedChanged();
}

void MainWindowModel::setSearching(bool searching) {
    if (searching == isSearching_) {
        return;
    }
    // No derivedChanged here: filtering reads the search text, not whether the field is open.
    isSearching_ = searching;
    emit isSearchingChanged();
}

void MainWindowModel::updateFilteredRules() {
    std::vector<RuleRow> rows;
    if (app_ != nullptr) {
        // Surrounding blanks do not count: " esc " searches for "esc", and a query of blanks alone
        // keeps every rule of the tab.
        const QString query = searchText_.trimmed();
        // Walks the store for order and matching, but shows the view model's rows.
        for (const auto& rule : app_->environment().ruleStore().rules()) {
            if (!passesTab(rule, selectedTab_) ||
                (!query.isEmpty() && !matchesSearch(rule, query))) {
                continue;
            }
            // A rule the view model has not read yet comes with its next change signal.
            if (const RuleRow* row = app_->rule(qString(rule.id.uuidString()))) {
                rows.push_back(*row);
            }
        }
    }
    filteredRules_->setRows(std::move(rows));
}

int MainWindowModel::activeCount() const {
    if (app_ == nullptr) {
        return 0;
    }
    // Counts all the application's rows, not the filtered ones, so the status text does not change
    // with the tab or search.
    const auto& rows = app_->rules()->rows();
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const RuleRow& row) { return row.isEnabled; }));
}

// The first obstacle wins: missing permission hides a paused engine, and a paused engine hides the
// count. With both in order, 0 enabled rules give the standby text, 1 gives "1 active shortcut"
// and 2 give "2 active shortcuts".
QString MainWindowModel::statusText() const {
    if (app_ == nullptr || !app_->isAccessibilityGranted()) {
        return QStringLiteral("Input access required");
    }
    if (!app_->isEngineEnabled()) {
        return QStringLiteral("Paused");
    }
    const int count = activeCount();
    if (count == 0) {
        return QStringLiteral("Standby • Turn on a shortcut below");
    }
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" active shortcut") : QStringLiteral(" active shortcuts"));
}

bool MainWindowModel::isActive() const {
    return app_ != nullptr && app_->isAccessibilityGranted() && app_->isEngineEnabled();
}

QString MainWindowModel::emptyStateText() const {
    // The text as typed: blank filters nothing, yet it is a search.
    return searchText_.isEmpty() ? QStringLiteral("No shortcuts yet")
                                 : QStringLiteral("No matching shortcuts");
}

bool MainWindowModel::showsCreateShortcut() const {
    return searchText_.isEmpty();
}

bool MainWindowModel::showingNewRuleSheet() const {
    return editor_ != nullptr && !editor_->isEditing();
}

QString MainWindowModel::editingRuleID() const {
    if (editor_ == nullptr || !editor_->isEditing()) {
        return {};
    }
    // The test above matters: existingRule() is dereferenced only for an editor that is editing.
    return qString(editor_->existingRule()->id.uuidString());
}

void MainWindowModel::clearSearch() {
    // Emptied before closing, so a closed field never filters.
    setSearchText({});
    setSearching(false);
}

void MainWindowModel::showToast(const QString& message) {
    if (toastMessage_ != message) {
        toastMessage_ = message;
        emit toastMessageChanged();
    }
    QTimer::singleShot(toastMilliseconds, this, [this, message] {
        // A newer toast belongs to its own timer.
        if (toastMessage_ == message) {
            toastMessage_.clear();
            emit toastMessageChanged();
        }
    });
}

void MainWindowModel::toggleEngine() {
    if (app_ != nullptr) {
        app_->setEngineEnabled(!app_->isEngineEnabled());
    }
}

void MainWindowModel::toggleRule(const QString& id) {
    if (app_ != nullptr) {
        app_->toggleRule(id);
    }
}

void MainWindowModel::deleteRule(const QString& id) {
    if (app_ != nullptr) {
        app_->deleteRule(id);
    }
}

void MainWindowModel::runQuickAction(const QString& id) {
    if (app_ == nullptr) {
        return;
    }
    const MappingRule* rule = findRule(app_->environment().ruleStore().rules(), id);
    if (rule == nullptr) {
        return;
    }
    // Read before running: the run may change the store.
    const QString target = qString(rule->action.conciseTargetDisplay().text);
    app_->runQuickAction(id);
    showToast(QStringLiteral("Ran ") + target);
}

void MainWindowModel::openNewRuleSheet() {
    openSheet(std::nullopt);
}

void MainWindowModel::openEditSheet(const QString& id) {
    if (app_ == nullptr) {
        return;
    }
    // openSheet takes the rule by value, so the pointer into the store is not kept past this call.
    if (const MappingRule* rule = findRule(app_->environment().ruleStore().rules(), id)) {
        openSheet(*rule);
    }
}

void MainWindowModel::openSheet(std::optional<MappingRule> rule) {
    // The window behind an open sheet takes no input.
    if (app_ == nullptr || editor_ != nullptr) {
        return;
    }
    // As a child of this object, an editor still open is destroyed with the window's model.
    editor_ = new RuleEditorModel(app_, desktop_, std::move(rule), this);
    connect(editor_, &RuleEditorModel::closeRequested, this, &MainWindowModel::closeSheet);
    emit editorChanged();
}

void MainWindowModel::closeSheet() {
    if (editor_ == nullptr) {
        return;
    }
    // The editor may be the sender, still inside its save().
    RuleEditorModel* editor = editor_;
    editor_ = nullptr;
    // Cut off before the deferred deletion, so a late closeRequested from this editor cannot close
    // a sheet opened after it.
    editor->disconnect(this);
    editor->deleteLater();
    // Sent after editor_ is null, so receivers see the sheet as closed and may open another.
    emit editorChanged();
}

bool MainWindowModel::exportTo(const QUrl& file) {
    const auto path = localPath(file);
    if (app_ == nullptr || !path) {
        return false;
    }
    const auto bytes = app_->environment().ruleStore().exportJSONData();
    if (!bytes) {
        return false;
    }
    // A result that tests true means the write failed, the reverse of the export result above.
    if (files::writeFileAtomically(*path, bytes.value())) {
        return false;
    }
    showToast(QStringLiteral("Exported shortcuts"));
    return true;
}

bool MainWindowModel::prepareImport(const QUrl& file) {
    // Drops an earlier pending import first, so a failure below leaves nothing that could be
    // confirmed by mistake.
    cancelImport();
    const auto path = localPath(file);
    if (app_ == nullptr || !path) {
        return false;
    }
    // The size limit applies while reading, before anything is decoded.
    auto bytes = files::readFile(*path, PersistedConfiguration::maximumDocumentBytes);
    if (!bytes) {
        return false;
    }
    // Decoded here to validate and summarise only; the raw bytes are kept, and confirmImport()
    // hands those to the store.
    const auto document = PersistedConfiguration::decode(bytes.value());
    if (!document) {
        return false;
    }
    pendingImport_ = std::move(bytes.value());
    importSummary_ = qString(ImportSummary::of(document->rules).text());
    emit importSummaryChanged();
    return true;
}

bool MainWindowModel::confirmImport() {
    if (app_ == nullptr || importSummary_.isEmpty()) {
        return false;
    }
    // The bytes are taken out before cancelImport() clears the pending state. A failed import is
    // thus no longer pending either, and trying again starts from prepareImport().
    const std::string bytes = std::exchange(pendingImport_, {});
    cancelImport();
    if (app_->environment().ruleStore().importJSONData(bytes, false)) {
        return false;
    }
    showToast(QStringLiteral("Imported shortcuts"));
    return true;
}

void MainWindowModel::cancelImport() {
    pendingImport_.clear();
    // The signal is sent only if a summary was showing, so calling this with nothing pending is
    // silent.
    if (!importSummary_.isEmpty()) {
        importSummary_.clear();
        emit importSummaryChanged();
    }
}

void MainWindowModel::quit() {
    // Only announces the request; ending the application is up to the receiver.
    emit quitRequested();
}

} // namespace brindlewave
