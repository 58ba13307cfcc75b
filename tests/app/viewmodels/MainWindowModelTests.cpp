/*
 * Drives a MainWindowModel on top of a running core and checks what the main window shows:
 * filtered rows, status text, empty state, toasts, and the import, export and editor sheets. A
 * test hands its rules to startWindow, which writes them to storage, starts the core and then
 * builds the window model on the resulting app. Calls on the window go through app to the store,
 * and settle() lets the resulting work finish before the store or derived values are read. The
 * window holds a raw pointer to app, so teardown runs window, app, environment, both in the
 * fixture and in tests that restart the core per case.
 */
#include "ViewModelTestSupport.h"
#include "storage/ImportSummary.h"
#include "viewmodels/MainWindowModel.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace brindlewave {
namespace {

using testing::CoreOnQtTest;
using testing::idOf;
using testing::keyTrigger;
using testing::namedRule;
using testing::TemporaryFolder;

constexpr int waitLimitMs = 20000; // a bound for waiting only, never an expectation

// Import and export take URLs, not paths. QUrl::fromLocalFile gives the file: form that those
// calls accept, in contrast to the https URLs that the tests pass to see them refused.
QUrl fileURL(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Binary mode keeps the bytes as they are, so the result can be compared exactly with exported
// JSON. A file that cannot be opened reads as an empty string rather than failing here, so the
// caller's comparison has to catch it.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete when the function returns. Existing contents are replaced.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class MainWindowModelTest : public CoreOnQtTest {
protected:
    // The window has to go before the base fixture's app, to which it holds a raw pointer. Objects
    // released with deleteLater, such as a closed editor, are still alive until their event is
    // delivered; sending those events here destroys them while the base fixture's members still
    // exist.
    ~MainWindowModelTest() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order matters: the rules and the engine switch must be in storage before start() loads
    // them, and app must exist before the window model takes its pointer.
    void startWindow(const std::vector<MappingRule>& rules, bool isEngineEnabled = true) {
        writeRules(rules, isEngineEnabled);
        start();
        window = std::make_unique<MainWindowModel>(app.get(), desktop);
    }

    // Reads the ids in row order, so a comparison with an expected list checks the order of the
    // rows as well as which rules passed the filter.
    QStringList filteredIDs() const {
        QStringList ids;
        for (const auto& rule : testing::rowsOf(*window->filteredRules())) {
            ids.push_back(rule.toMap().value("ruleId").toString());
        }
        return ids;
    }

    // Refers to app without owning it. A test that resets app in mid-run must reset this first.
    std::unique_ptr<MainWindowModel> window;
};

// Two remaps and two quick actions, interleaved so that stored order is visible.
struct FourRules {
    MappingRule copy = namedRule("Copy Helper", true, 1, {MappingAction::RemapKey{9, {}}},
                                 keyTrigger(8, ModifierMask::command));
    // It has no name, so a search for "terminal" can match it only through its action. The path
    // holds just "term", which leaves the application name "Terminal" as the text that is found.
    MappingRule terminal = namedRule(
        "", true, 2, {MappingAction::LaunchApp{"/usr/share/applications/term.desktop", "Terminal"}},
        keyTrigger(17, ModifierMask::option));
    MappingRule middle = namedRule("Back Button Swap", true, 3,
                                   {MappingAction::RemapMouseButton{2, {}}}, keyTrigger(96));
    // The one rule that is switched off. With all four loaded the active count is therefore 3, and
    // toggling this rule raises it to 4.
    MappingRule deploy = namedRule("", false, 4, {MappingAction::RunShellCommand{"make deploy"}},
                                   keyTrigger(2, {ModifierMask::control, ModifierMask::shift}));
    // The position in this list is the stored order that filtered results must keep: copy 0,
    // terminal 1, middle 2, deploy 3.
    std::vector<MappingRule> all() const { return {copy, terminal, middle, deploy}; }
};

// One window is used for the whole table, so the cases also show that changing tab or search
// recomputes the rows from the full set and not from the previous result.
TEST_F(MainWindowModelTest, FiltersByTabThenByTheTrimmedSearchInStoredOrder) {
    const FourRules rules;
    startWindow(rules.all());
    const QString copy = idOf(rules.copy), terminal = idOf(rules.terminal),
                  middle = idOf(rules.middle), deploy = idOf(rules.deploy);
    // The cases select tabs by title and an unknown title is ignored, so a renamed tab would
    // otherwise show up as a string of confusing failures below.
    ASSERT_EQ(window->tabs(), (QStringList{"All", "Remaps", "Quick Actions", "Activity"}));

    struct Case {
        QString tab;
        QString search;
        QStringList expected;
    };
    // The tab narrows by kind of action and the search then narrows by text. "Activity" narrows
    // nothing, so it gives the same four ids as "All". For {"Remaps", "terminal"} the tab leaves
    // copy and middle, neither contains the text, and the result is empty, although the same
    // search under "Activity" finds the terminal rule.
    const std::vector<Case> cases{
        {"All", "", {copy, terminal, middle, deploy}},
        {"Remaps", "", {copy, middle}},
        {"Quick Actions", "", {terminal, deploy}},
        {"Activity", "", {copy, terminal, middle, deploy}},
        {"All", " \t\n ", {copy, terminal, middle, deploy}},
        // The action's summary, trimmed and in any case.
        {"All", "\n  tERMINAL \r\n", {terminal}},
        // Triggers are found by the names they are shown with.
        {"All", "super", {copy}},
        {"All", "Ctrl+Shift+D", {deploy}},
        {"All", "⌘", {}},
        {"All", "command", {}},
        {"All", "control", {}},
        // The name, typed in capitals.
        {"All", "BACK BUTTON", {middle}},
        {"All", "helper", {copy}},
        // Shell summaries carry "$ ".
        {"Quick Actions", "$ make", {deploy}},
        // Tab and search combine.
        {"Remaps", "terminal", {}},
        {"Activity", "terminal", {terminal}},
    };
    // Both inputs are set in each round, so no tab or search text is left over from the case
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.tab + " / \"" + c.search + "\"").toStdString());
        window->setSelectedTab(c.tab);
        window->setSearchText(c.search);
        EXPECT_EQ(window->selectedTab(), c.tab);
        EXPECT_EQ(filteredIDs(), c.expected);
    }

    // With modifier symbols shown, by their symbols.
    app->setShowModifierSymbols(true);
    // The table ended on "Activity" with "terminal" typed. The tab is put back here and the loop
    // replaces the search, so the expected rows do not depend on how the table ends.
    window->setSelectedTab("All");
    // "super" found the copy rule before the switch and finds nothing after it, so the searched
    // text has to follow the name style in force and cannot be fixed when the window is built.
    for (const auto& [search, expected] : std::vector<std::pair<QString, QStringList>>{
             {"⌘", {copy}}, {"⌃⇧D", {deploy}}, {"super", {}}}) {
        SCOPED_TRACE(search.toStdString());
        window->setSearchText(search);
        EXPECT_EQ(filteredIDs(), expected);
    }

    // The rows are the view model's own.
    window->clearSearch();
    // With the search cleared and "All" selected, row 2 is the third stored rule, middle. It is
    // compared both as a rule value and as the row map that a view would read.
    EXPECT_EQ(window->filteredRules()->rows().at(2), *app->rule(middle));
    EXPECT_EQ(testing::rowAt(*window->filteredRules(), 2),
              testing::ruleRowOf(*app->rules(), middle));

    // An unknown title changes nothing.
    window->setSelectedTab("Remaps");
    window->setSelectedTab("Nope");
    EXPECT_EQ(window->selectedTab(), "Remaps");
}

// Shows which condition wins. Missing input access hides everything else, a switched-off engine
// comes next, and the number of enabled rules decides the text only when both are in order. So
// {false, true, 2} reads "Input access required" and not "2 active shortcuts".
TEST_F(MainWindowModelTest, StatusTextFollowsPermissionSwitchAndActiveCount) {
    struct Case {
        bool access;
        bool engine;
        int enabledRules;
        const char* status;
        bool active;
    };
    const std::vector<Case> cases{
        {false, true, 2, "Input access required", false},
        {false, false, 0, "Input access required", false},
        {true, false, 2, "Paused", false},
        {true, true, 0, "Standby • Turn on a shortcut below", true},
        {true, true, 1, "1 active shortcut", true},
        {true, true, 3, "3 active shortcuts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The rules, the switch and the permission are given to a core at its start, so each case
        // tears the old one down completely. The order follows the dependencies: the window points
        // to app, so it goes first. settle() then lets queued work from the old core finish before
        // a new one is set up.
        window.reset();
        app.reset();
        environment.reset();
        settle();
        // Three rules, the first `enabledRules` of them switched on.
        std::vector<MappingRule> rules;
        // For enabledRules = 1, index 0 is switched on and 1 and 2 are off, which gives the
        // singular "1 active shortcut". The index is also passed on as the last two arguments, so
        // the three rules differ from each other.
        for (int index = 0; index < 3; ++index) {
            rules.push_back(testing::keyRule("Rule", index < c.enabledRules, index,
                                             static_cast<uint16_t>(index)));
        }
        // This comes after the environment was reset and before the new start, because the status
        // is read directly after startWindow with no settle() in between.
        setAccessibility(c.access);
        startWindow(rules, c.engine);
        EXPECT_EQ(window->statusText(), c.status);
        // Being active means permission plus switch, not having something to do: the standby case
        // has no enabled rule and is still active.
        EXPECT_EQ(window->isActive(), c.active);
        // The count ignores permission and switch. The paused case still counts its 2 enabled
        // rules.
        EXPECT_EQ(window->activeCount(), c.enabledRules);
    }
}

TEST_F(MainWindowModelTest, OperationsReachTheCoreAndDerivedValuesFollow) {
    const FourRules rules;
    startWindow(rules.all());
    ASSERT_EQ(window->statusText(), "3 active shortcuts");
    // Created after startWindow, so signals from the start are not counted.
    QSignalSpy derived(window.get(), &MainWindowModel::derivedChanged);

    window->toggleRule(idOf(rules.deploy));
    settle();
    EXPECT_TRUE(store().rules().at(3).isEnabled);
    EXPECT_EQ(window->statusText(), "4 active shortcuts");
    // At least one signal is required, and more are accepted, because a single operation may reach
    // the derived values by several changes.
    EXPECT_GE(derived.count(), 1);

    // Cleared before each operation, so a late check cannot pass on a signal that an earlier
    // operation sent.
    derived.clear();
    window->deleteRule(idOf(rules.copy));
    settle();
    EXPECT_EQ(store().rules().size(), 3u);
    // No tab or search has been set yet, so the filtered count equals the stored count: four rules
    // less the deleted one.
    EXPECT_EQ(window->filteredRules()->count(), 3);
    EXPECT_GE(derived.count(), 1);

    derived.clear();
    window->toggleEngine();
    settle();
    EXPECT_FALSE(store().isEngineEnabled());
    EXPECT_EQ(window->statusText(), "Paused");
    EXPECT_FALSE(window->isActive());
    EXPECT_GE(derived.count(), 1);
    window->toggleEngine();
    settle();
    EXPECT_TRUE(store().isEngineEnabled());

    // The window's own state changes the derived values too.
    derived.clear();
    window->setSelectedTab("Remaps");
    window->setSearchText("x");
    // An exact count is possible here. The two setters work at once without settle(), and each
    // sends one signal.
    EXPECT_EQ(derived.count(), 2);
}

// Adds two scoped rules after the usual four, so in stored order a launched application is listed
// before a scope that names the same application.
TEST_F(MainWindowModelTest, SearchFindsScopedRulesByTheirApplicationsAndRowsSummariseTheScope) {
    const FourRules rules;
    MappingRule onlyIn = namedRule("", true, 5, {MappingAction::RemapKey{13, {}}}, keyTrigger(12));
    // The second id is written untidily, with a leading space and the .desktop suffix, and a
    // search for "firefox" must still find the rule.
    onlyIn.scope = RuleScope::only({"org.gnome.Terminal", " firefox.desktop"});
    MappingRule exceptIn =
        namedRule("", true, 6, {MappingAction::RemapKey{14, {}}}, keyTrigger(15));
    exceptIn.scope = RuleScope::except({"org.mozilla.Thunderbird"});
    std::vector<MappingRule> all = rules.all();
    all.push_back(onlyIn);
    all.push_back(exceptIn);
    startWindow(all);
    const QString only = idOf(onlyIn), except = idOf(exceptIn), terminal = idOf(rules.terminal);

    // "GNOME" and "org.gnome.terminal" show that letter case is ignored, and "mozilla.thund" that
    // the full id is searched, since that text runs across the dot and does not occur in the short
    // name "Thunderbird".
    for (const auto& [search, expected] : std::vector<std::pair<QString, QStringList>>{
             // A launched application and a scope's application are both found.
             {"terminal", {terminal, only}},
             {"GNOME", {only}},
             {"org.gnome.terminal", {only}},
             {"firefox", {only}},
             {"thunderbird", {except}},
             {"mozilla.thund", {except}},
             // The row's summary is not what is searched.
             {"not in", {}},
             {"safari", {}},
         }) {
        SCOPED_TRACE(search.toStdString());
        window->setSearchText(search);
        EXPECT_EQ(filteredIDs(), expected);
    }

    // The summary names the first application by the last part of its id, "Terminal" from
    // org.gnome.Terminal, and counts the others: two ids give "+1". A rule without a scope has an
    // empty summary.
    EXPECT_EQ(testing::ruleRowOf(*app->rules(), only).value("scopeText"), "in Terminal +1");
    EXPECT_EQ(testing::ruleRowOf(*app->rules(), except).value("scopeText"), "not in Thunderbird");
    EXPECT_EQ(testing::ruleRowOf(*app->rules(), terminal).value("scopeText"), "");
}

TEST_F(MainWindowModelTest, EmptyStateDependsOnTheSearchTextAsTyped) {
    struct Case {
        bool withRules;
        QString tab;
        QString search;
        const char* text;
        bool createButton;
    };
    // Two separate questions are asked of the same text. The filter trims it, so three blanks
    // remove no rows, while the message looks at it untrimmed. With two remaps under "Quick
    // Actions", "" gives "No shortcuts yet" and the create button, and "   " gives "No matching
    // shortcuts" without it.
    const std::vector<Case> cases{
        {false, "All", "", "No shortcuts yet", true},
        {false, "Remaps", "", "No shortcuts yet", true},
        // Rules, but no quick action among them: still nothing to match.
        {true, "Quick Actions", "", "No shortcuts yet", true},
        // Blank filters nothing, yet it is a search.
        {true, "Quick Actions", "   ", "No matching shortcuts", false},
        {true, "All", "zzz", "No matching shortcuts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.tab + " / \"" + c.search + "\"").toStdString());
        // Cases with and without rules need different storage, so the core is rebuilt in the same
        // order as in the status test.
        window.reset();
        app.reset();
        environment.reset();
        settle();
        startWindow(c.withRules ? std::vector<MappingRule>{testing::keyRule("A", true, 1, 0),
                                                           testing::keyRule("B", true, 2, 1)}
                                : std::vector<MappingRule>{});
        window->setSelectedTab(c.tab);
        window->setSearchText(c.search);
        // The message is about an empty list, so each case first proves that its list really is
        // empty.
        EXPECT_EQ(window->filteredRules()->count(), 0);
        EXPECT_EQ(window->emptyStateText(), c.text);
        EXPECT_EQ(window->showsCreateShortcut(), c.createButton);
    }
}

TEST_F(MainWindowModelTest, ClearSearchEmptiesTheTextBeforeClosingTheField) {
    startWindow({});
    window->setSearching(true);
    window->setSearchText("abc");
    window->setSelectedTab("Activity");
    EXPECT_EQ(window->searchText(), "abc"); // survives switching tabs

    // Records what a listener sees at the moment of each signal and not just the final state. If
    // the field closed first, the log would begin with "searching:no text:abc".
    QStringList order;
    QObject::connect(window.get(), &MainWindowModel::searchTextChanged,
                     [&] { order.push_back("text:" + window->searchText()); });
    QObject::connect(window.get(), &MainWindowModel::isSearchingChanged, [&] {
        order.push_back(QString("searching:") + (window->isSearching() ? "yes" : "no") +
                        " text:" + window->searchText());
    });
    window->clearSearch();
    // Exact equality also shows that the text and the open state are each announced once.
    EXPECT_EQ(order, (QStringList{"text:", "searching:no text:"}));
}

TEST_F(MainWindowModelTest, ANewerToastStaysForItsOwnFullTime) {
    startWindow({});
    // The handler below reads this clock, so it has to be started before the first toast is shown.
    QElapsedTimer clock;
    std::vector<std::pair<qint64, QString>> changes;
    QObject::connect(window.get(), &MainWindowModel::toastMessageChanged,
                     [&] { changes.emplace_back(clock.elapsed(), window->toastMessage()); });

    clock.start();
    window->showToast("First");
    QTest::qWait(1000);
    window->showToast("Second");
    const qint64 secondShownAt = clock.elapsed();
    // Waits until 2000 ms after the start, whatever the first wait really took. If that had
    // already reached 2300, the difference of -300 is raised to 0.
    QTest::qWait(std::max(0, 2000 - static_cast<int>(clock.elapsed())));
    // The first toast's timer has run by now; it left the newer text alone.
    if (clock.elapsed() < secondShownAt + 1700) {
        // Checked only while the second toast must still be up. Shown at 1000, it is checked if
        // the clock reads under 2700; on a slow machine that overslept, the text may rightly be
        // gone and the check is left out.
        EXPECT_EQ(window->toastMessage(), "Second");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->toastMessage().isEmpty(); }, waitLimitMs));

    // Load can only delay timers; Qt's coarse timers may end up to 5% early.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].second, "First");
    EXPECT_EQ(changes[1].second, "Second");
    EXPECT_EQ(changes[2].second, "");
    // The multiplication has to come before the division, because 95 / 100 on its own is 0 in
    // integers and would reduce the bound to the moment the second toast appeared.
    EXPECT_GE(changes[2].first, secondShownAt + MainWindowModel::toastMilliseconds * 95 / 100);
}

TEST_F(MainWindowModelTest, RunningAQuickActionToastsItsTargetText) {
    const auto open =
        namedRule("Docs", true, 1, {MappingAction::OpenURLOrFile{"https://www.example.com/docs"}});
    startWindow({open});

    window->runQuickAction(idOf(open));
    EXPECT_EQ(window->toastMessage(), "Ran example.com");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop->opened().empty(); }, waitLimitMs));
    EXPECT_EQ(desktop->opened().front(), "https://www.example.com/docs");

    // An unknown rule runs nothing and shows nothing.
    window->showToast("");
    // The toast was emptied just before, since "Ran example.com" could still be showing and would
    // hide whether this call sets one.
    window->runQuickAction("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(window->toastMessage(), "");
}

TEST_F(MainWindowModelTest, ExportWritesTheExportFormAtomicallyAndToastsOnlyOnSuccess) {
    const FourRules rules;
    startWindow(rules.all());
    TemporaryFolder exportFolder;
    const auto target = exportFolder.path() / "Brindlewave-Shortcuts.json";
    // Starts with a file already at the target, so the export has to replace its contents and not
    // merely create it.
    writeText(target, "old");

    EXPECT_TRUE(window->exportTo(fileURL(target)));
    EXPECT_EQ(contentsOf(target), store().exportJSONData().value());
    EXPECT_EQ(window->toastMessage(), "Exported shortcuts");
    std::vector<std::string> left;
    // Lists the folder to show that the export left nothing beside its target, such as a temporary
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(exportFolder.path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(left, ::testing::ElementsAre("Brindlewave-Shortcuts.json"));

    window->showToast("");
    // The parent folder does not exist, and the next URL is not a local file. Both must return
    // false and leave the emptied toast as it is.
    EXPECT_FALSE(window->exportTo(fileURL(exportFolder.path() / "missing" / "out.json")));
    EXPECT_FALSE(window->exportTo(QUrl("https://example.com/out.json")));
    EXPECT_EQ(window->toastMessage(), "");
}

TEST_F(MainWindowModelTest, ImportAddsTheRulesOfAValidDocumentOnly) {
    const auto existing = testing::keyRule("Existing", true, 1, 0);
    startWindow({existing});
    TemporaryFolder importFolder;
    QSignalSpy rulesChanged(app.get(), &AppViewModel::rulesChanged);

    // Unreadable, invalid, or not a local file: nothing changes, nothing is shown.
    const auto invalid = importFolder.path() / "invalid.json";
    // This parses as JSON, but the rule's id is a number and its other fields are absent, so the
    // refusal has to come from reading the rule.
    writeText(invalid, R"({"version": 1, "rules": [{"id": 5}]})");
    const auto fifo = importFolder.path() / "fifo.json";
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. The import must turn it down without such a wait, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const QUrl& url : {fileURL(invalid), fileURL(importFolder.path() / "missing.json"),
                            fileURL(fifo), QUrl("https://example.com/rules.json")}) {
        EXPECT_FALSE(window->prepareImport(url)) << url.toString().toStdString();
        EXPECT_EQ(window->importSummary(), "");
    }
    EXPECT_FALSE(window->confirmImport()) << "nothing is pending";
    settle();
    EXPECT_EQ(store().rules(), std::vector<MappingRule>{existing});
    EXPECT_EQ(rulesChanged.count(), 0);
    EXPECT_EQ(window->toastMessage(), "");

    const std::vector<MappingRule> imported{testing::keyRule("One", true, 2, 1),
                                            testing::keyRule("Two", false, 3, 2)};
    const auto valid = importFolder.path() / "valid.json";
    // The document carries a switched-off engine while the running core is switched on, so the
    // check at the end can tell whether the import took over that setting.
    writeText(valid, PersistedConfiguration{1, false, imported}.exportForm().value());
    // Nothing is added before the user has seen the summary and agreed; a cancel adds nothing.
    ASSERT_TRUE(window->prepareImport(fileURL(valid)));
    EXPECT_EQ(window->importSummary(), QString::fromStdString(ImportSummary::of(imported).text()));
    window->cancelImport();
    EXPECT_EQ(window->importSummary(), "");
    // Cancelling drops the prepared document, so a later confirm has nothing to add and returns
    // false.
    EXPECT_FALSE(window->confirmImport());
    settle();
    EXPECT_EQ(store().rules(), std::vector<MappingRule>{existing});
    EXPECT_EQ(rulesChanged.count(), 0);

    // The document has to be prepared again after the cancel. The settle() that follows shows that
    // preparing alone stores nothing, even after queued work has run.
    ASSERT_TRUE(window->prepareImport(fileURL(valid)));
    settle();
    EXPECT_EQ(store().rules(), std::vector<MappingRule>{existing});
    EXPECT_TRUE(window->confirmImport());
    EXPECT_EQ(window->importSummary(), "");
    EXPECT_EQ(window->toastMessage(), "Imported shortcuts");
    settle();
    // The new rules follow the existing one in document order, and value equality means that "Two"
    // stays switched off.
    EXPECT_EQ(store().rules(), (std::vector<MappingRule>{existing, imported[0], imported[1]}));
    EXPECT_TRUE(store().isEngineEnabled()); // the document's switch is not taken
    EXPECT_EQ(window->filteredRules()->count(), 3);
}

TEST_F(MainWindowModelTest, OneSheetAtATimeAndTheEditorStoresItsRuleOnce) {
    const auto existing = testing::keyRule("Existing", true, 1, 0);
    startWindow({existing});
    QSignalSpy editorChanged(window.get(), &MainWindowModel::editorChanged);

    // Unknown rules open nothing.
    window->openEditSheet("not an id");
    window->openEditSheet("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(window->editor(), nullptr);
    EXPECT_EQ(editorChanged.count(), 0);

    window->openNewRuleSheet();
    // A QPointer turns null when its object is destroyed, which lets the test watch the editor
    // being released without owning it.
    const QPointer<RuleEditorModel> newEditor = window->editor();
    ASSERT_FALSE(newEditor.isNull());
    EXPECT_TRUE(window->showingNewRuleSheet());
    EXPECT_EQ(window->editingRuleID(), "");
    EXPECT_EQ(editorChanged.count(), 1);

    // While it is open the other sheet cannot open, nor can a second new one.
    window->openEditSheet(idOf(existing));
    window->openNewRuleSheet();
    EXPECT_EQ(window->editor(), newEditor.data());
    EXPECT_EQ(editorChanged.count(), 1);

    // Saves the defaults of an untouched editor, which is why the stored trigger checked below is
    // key 111.
    ASSERT_TRUE(newEditor->save());
    settle();
    ASSERT_EQ(store().rules().size(), 2u);
    EXPECT_EQ(store().rules().at(0), existing);
    EXPECT_EQ(store().rules().at(1).trigger, InputTrigger(TriggerInput::key(111), {}));
    EXPECT_EQ(window->editor(), nullptr);
    EXPECT_FALSE(window->showingNewRuleSheet());
    // One signal for opening and one for closing; the refused attempts in between added none.
    EXPECT_EQ(editorChanged.count(), 2);
    // A closed editor is deleted through a deferred event, so the pointer may still be set until
    // these events are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(newEditor.isNull()); // released

    window->openEditSheet(idOf(existing));
    ASSERT_NE(window->editor(), nullptr);
    EXPECT_TRUE(window->editor()->isEditing());
    EXPECT_FALSE(window->showingNewRuleSheet());
    EXPECT_EQ(window->editingRuleID(), idOf(existing));
    // Cancelling through the editor closes the window's sheet at once, without settle(), and
    // leaves the store with its two rules.
    window->editor()->cancel();
    EXPECT_EQ(window->editor(), nullptr);
    EXPECT_EQ(window->editingRuleID(), "");
    settle();
    EXPECT_EQ(store().rules().size(), 2u);
}

} // namespace
} // namespace brindlewave
