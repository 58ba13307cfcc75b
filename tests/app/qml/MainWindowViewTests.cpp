/*
 * Drives the whole main window by clicks and keys and checks both what it shows and what the
 * models and the store hold afterwards. A test composes a core, adds rules and calls showWindow,
 * which makes a window model and then the view over it and the core. Rows and controls are found
 * by object name, a control inside a row by searching from that row. Changes that take the view
 * some time, such as opening a sheet, are awaited with waitUntil. Tests that recompose the core
 * reset the view first, since it reads the models about to be replaced.
 */
#include "ViewTestFixture.h"
#include "engine/PlatformEvent.h"
#include "viewmodels/InputRecorderModel.h"
#include "viewmodels/MainWindowModel.h"
#include "viewmodels/RuleEditorModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <algorithm>

namespace brindlewave::uitest {
namespace {

const QString gearItemImport = QStringLiteral("menuItem:Import Shortcuts…");
const QString gearItemExport = QStringLiteral("menuItem:Export Shortcuts…");
const QString gearItemQuit = QStringLiteral("menuItem:Quit Brindlewave");
const QString gearItemLogin = QStringLiteral("menuItem:Start at login");
const QString gearItemSymbols = QStringLiteral("menuItem:Show modifier symbols");

// The target is key 8 with command, which the target keycap shows as "Super+C", or as "⌘C" with
// modifier symbols on.
MappingRule remapRule(std::string name, uint16_t keyCode, bool isEnabled = true) {
    return makeRule(std::move(name), keyTrigger(keyCode),
                    {MappingAction::RemapKey{8, ModifierMask::command}}, isEnabled);
}

// The desktop file given here is the path expected later among the opened applications. The
// command modifier keeps the trigger apart from that of a remap rule on the same key.
MappingRule launchRule(std::string name, uint16_t keyCode, bool isEnabled = true) {
    return makeRule(std::move(name), keyTrigger(keyCode, ModifierMask::command),
                    {MappingAction::LaunchApp{"/usr/share/applications/calc.desktop", "Calc"}},
                    isEnabled);
}

QString idOf(const Uuid& id) {
    return QString::fromStdString(id.uuidString());
}

// The main window over a composed core, with its own window model.
class MainWindowViewTest : public ViewTest {
protected:
    // The window was given a pointer to main, so main is released only after the base fixture has
    // done its part.
    void TearDown() override {
        ViewTest::TearDown();
        main.reset();
    }

    // A view still shown must be reset before this is called again, because replacing main
    // destroys the model that view reads. The model gets a recording desktop of its own, so
    // core->desktop() isn't mixed up with what the window model itself opens.
    void showWindow() {
        main = std::make_unique<MainWindowModel>(core->app(), std::make_shared<RecordingDesktop>());
        show(QStringLiteral("mainwindow/MainWindowView.qml"),
             {{QStringLiteral("app"), objectValue(core->app())},
              {QStringLiteral("main"), objectValue(main.get())}});
    }

    // A missing object gives an empty string, so a wait for a certain text may start before the
    // item exists. An empty result therefore doesn't prove that the item is there.
    QString text(const QString& name, QObject* from = nullptr) const {
        QObject* object = find(name, from);
        return object != nullptr ? object->property("text").toString() : QString();
    }
    bool shows(const QString& name) const { return item(name) != nullptr; }

    QQuickItem* row(const Uuid& id) const { return item(QStringLiteral("ruleRow:") + idOf(id)); }
    // The rows shown, by id, top to bottom.
    std::vector<std::string> shownRows() const {
        std::vector<std::pair<qreal, QString>> rows;
        for (const MappingRule& rule : core->store().rules()) {
            // Rules without a shown row, for example those a tab filters out, are skipped. The
            // height comes first in the pair, so sorting gives the order on screen whatever the
            // order in the store; the id only breaks ties.
            if (QQuickItem* found = row(rule.id)) {
                rows.emplace_back(found->mapToScene({0, 0}).y(), idOf(rule.id));
            }
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> shown;
        for (const auto& entry : rows) {
            shown.push_back(entry.second.toStdString());
        }
        return shown;
    }
    static std::vector<std::string> ids(const std::vector<Uuid>& list) {
        std::vector<std::string> result;
        for (const Uuid& id : list) {
            result.push_back(id.uuidString());
        }
        return result;
    }

    // The keys go to the window, and the item with the focus takes them. toLatin1 gives 0 for a
    // character outside Latin-1, so the text must stay within it.
    void typeKeys(const QString& typed) {
        for (const QChar c : typed) {
            QTest::keyClick(view->window(), c.toLatin1());
        }
        core->settle();
    }
    // Returns with the field shown, so typing can follow. If the field doesn't appear in time, the
    // assertion ends only this helper and the test goes on.
    void openSearch() {
        click(item(QStringLiteral("searchButton")));
        ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("searchField")); }));
    }

    // Hidden items are searched too, so a closed menu can be found and its state read.
    QObject* gearMenu() const {
        return findNamed(view->window()->contentItem(), QStringLiteral("gearMenu"), false);
    }
    // Call this with the menu closed, since it clicks the gear button; while the menu is open,
    // further entries are fetched with item. The opened property turns true only when the opening
    // transition is over. The result is null when no such entry is shown.
    QQuickItem* gearMenuItem(const QString& name) {
        click(item(QStringLiteral("gearButton")));
        EXPECT_TRUE(waitUntil([&] {
            QObject* menu = gearMenu();
            return menu != nullptr && menu->property("opened").toBool();
        })) << "the gear menu did not open";
        return item(name);
    }

    // The dialog is not shown: Qt's own fallback dialog leaks under the sanitizers. Its answer
    // is fed as if the user had chosen the file.
    QObject* dialog(const QString& name) const { return findNamed(view->root(), name, false); }
    // The file is set before the signal is emitted, so that the handler of accepted finds it.
    // Signals can be invoked by name like other meta-methods, so the dialog needn't be open.
    void answer(const QString& dialogName, const QString& path) {
        QObject* chosen = dialog(dialogName);
        ASSERT_NE(chosen, nullptr) << dialogName.toStdString();
        chosen->setProperty("selectedFile", QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(chosen, "accepted");
        core->settle();
    }

    bool sheetShown() const { return shows(QStringLiteral("editorSheet")); }

    std::unique_ptr<MainWindowModel> main;
};

TEST_F(MainWindowViewTest, TheHeaderFollowsThePermissionAndTheSwitch) {
    struct Case {
        const char* title;
        CoreOptions options;
        int enabledRules;
        const char* status;
        const char* badge;
    };
    // The last two cases also have an enabled rule, so the pause and the missing permission must
    // win over the active count. Standby has one rule, turned off.
    for (const Case& c : {
             Case{"standby", {}, 0, "Standby • Turn on a shortcut below", "shortcut"},
             Case{"one active", {}, 1, "1 active shortcut", "shortcut"},
             Case{"paused", {.engineEnabled = false}, 1, "Paused", "pause"},
             Case{"no permission", {.accessibility = false}, 1, "Input access required", "pause"},
         }) {
        SCOPED_TRACE(c.title);
        view.reset();
        compose(c.options);
        addRules({remapRule("Off", 0, false)});
        if (c.enabledRules > 0) {
            addRules({remapRule("On", 1)});
        }
        showWindow();
        EXPECT_EQ(text("statusText"), QString::fromUtf8(c.status));
        EXPECT_EQ(find("statusSymbol")->property("name").toString(), c.badge);
        EXPECT_EQ(shows("permissionBanner"), !c.options.accessibility);
    }

    // The switch flips the engine both ways.
    click(item("masterSwitch"));
    // The window is still that of the last case, without the permission but with the engine on, so
    // the first click turns it off. The switch works on the stored flag even while the permission
    // is missing.
    EXPECT_FALSE(core->store().isEngineEnabled());
    click(item("masterSwitch"));
    EXPECT_TRUE(core->store().isEngineEnabled());
}

TEST_F(MainWindowViewTest, TabsChooseTheRulesOrTheActivityAndKeepTheSearch) {
    compose();
    // The kinds alternate, so the Remaps and Quick Actions tabs must leave out rows in between and
    // keep the rest in order.
    const auto rules = addRules(
        {remapRule("Caps", 0), launchRule("Calc", 1), remapRule("Tab", 2), launchRule("Other", 3)});
    core->logger().log(makeEntry("⌘B", "Launch Calc"));
    showWindow();
    EXPECT_EQ(shownRows(), ids(rules));

    struct Case {
        const char* tab;
        std::vector<Uuid> rows;
    };
    for (const Case& c : {Case{"Remaps", {rules[0], rules[2]}},
                          Case{"Quick Actions", {rules[1], rules[3]}}, Case{"All", rules}}) {
        SCOPED_TRACE(c.tab);
        click(item(QStringLiteral("tab:") + c.tab));
        EXPECT_EQ(main->selectedTab(), c.tab);
        EXPECT_EQ(shownRows(), ids(c.rows));
        EXPECT_FALSE(shows("activityCard"));
    }

    // The filter stays as typed through the activity tab.
    openSearch();
    // Only the fourth rule's name matches, and the case of the letters doesn't matter. All was the
    // last tab chosen above, so the search runs over the four rules.
    typeKeys("other");
    EXPECT_EQ(shownRows(), ids({rules[3]}));
    click(item("tab:Activity"));
    EXPECT_TRUE(shows("activityCard"));
    EXPECT_FALSE(shows("shortcutsCard"));
    EXPECT_TRUE(shows("activityEntry:0"));
    EXPECT_EQ(text("searchField"), "other");
    click(item("tab:All"));
    EXPECT_EQ(text("searchField"), "other");
    EXPECT_EQ(shownRows(), ids({rules[3]}));
}

TEST_F(MainWindowViewTest, TheSearchFieldOpensFiltersAndClearsOnClosing) {
    compose();
    const auto rules = addRules({remapRule("Caps", 0), launchRule("Calculator", 1)});
    showWindow();
    EXPECT_FALSE(shows("searchField"));

    openSearch();
    EXPECT_TRUE(main->isSearching());
    EXPECT_TRUE(waitUntil([&] { return !shows("searchButton"); }));
    // The field takes the keys at once.
    typeKeys("CALC");
    EXPECT_EQ(main->searchText(), "CALC");
    EXPECT_EQ(shownRows(), ids({rules[1]}));

    // One click both empties the text and leaves the search, and the full list returns.
    click(item("clearSearchButton"));
    EXPECT_FALSE(main->isSearching());
    EXPECT_EQ(main->searchText(), "");
    EXPECT_TRUE(waitUntil([&] { return !shows("searchField") && shows("searchButton"); }));
    EXPECT_EQ(shownRows(), ids(rules));

    // Reopened, the field is empty and filters nothing.
    openSearch();
    EXPECT_EQ(text("searchField"), "");
    EXPECT_EQ(shownRows(), ids(rules));
}

TEST_F(MainWindowViewTest, TheEmptyStateOffersCreateShortcutOnlyWithoutSearchText) {
    struct Case {
        const char* title;
        bool withRemap;
        const char* tab;
        const char* search;
        const char* text;
        bool offersCreate;
    };
    // With a remap as the only rule, the Quick Actions tab is as empty as with no rules and offers
    // the same button. Three blanks already count as search text for the message; that tab holds
    // no rule, so the list is empty whether or not blanks filter.
    for (const Case& c : {
             Case{"no rules", false, "All", "", "No shortcuts yet", true},
             Case{"no quick action", true, "Quick Actions", "", "No shortcuts yet", true},
             Case{"blank search", true, "Quick Actions", "   ", "No matching shortcuts", false},
             Case{"no match", true, "All", "zzz", "No matching shortcuts", false},
         }) {
        SCOPED_TRACE(c.title);
        view.reset();
        compose();
        if (c.withRemap) {
            addRules({remapRule("Caps", 0)});
        }
        showWindow();
        click(item(QStringLiteral("tab:") + c.tab));
        if (*c.search != '\0') {
            openSearch();
            typeKeys(c.search);
        }
        EXPECT_TRUE(shows("emptyState"));
        EXPECT_EQ(text("emptyStateText"), c.text);
        EXPECT_EQ(shows("createShortcutButton"), c.offersCreate);
    }

    // "Create Shortcut" opens the sheet for a new rule.
    view.reset();
    compose();
    showWindow();
    click(item("createShortcutButton"));
    EXPECT_TRUE(main->showingNewRuleSheet());
    EXPECT_TRUE(waitUntil([&] { return sheetShown(); }));
}

TEST_F(MainWindowViewTest, ARowClickEditsTheRuleAndSavingStoresItOnce) {
    compose();
    const auto rules = addRules({remapRule("Caps", 0), remapRule("Tab", 1)});
    showWindow();

    // Both rows have a keycap of this name, so the search starts from the wanted row.
    click(item("triggerKeycap", row(rules[1])));
    ASSERT_TRUE(waitUntil([&] { return sheetShown(); }));
    EXPECT_EQ(main->editingRuleID(), idOf(rules[1]));
    ASSERT_NE(main->editor(), nullptr);
    EXPECT_EQ(main->editor()->name(), "Tab");

    // Counting starts with the sheet already open. One announcement in total means that renaming
    // in the editor leaves the store alone and that the save changes it once.
    int announcements = 0;
    const auto subscription = core->store().objectWillChange().subscribe([&] { ++announcements; });
    main->editor()->setName(QStringLiteral("Renamed"));
    click(item("saveButton"));
    EXPECT_TRUE(waitUntil([&] { return !sheetShown(); }));
    EXPECT_EQ(main->editor(), nullptr);
    EXPECT_EQ(announcements, 1);
    ASSERT_EQ(core->store().rules().size(), 2u);
    // Saving replaces the rule in place: its position and its id stay.
    EXPECT_EQ(core->store().rules()[1].name, "Renamed");
    EXPECT_EQ(core->store().rules()[1].id, rules[1]);
    EXPECT_EQ(text("customNote", row(rules[1])), "Renamed");
}

TEST_F(MainWindowViewTest, NewOpensTheSheetAndTheWindowBehindTakesNoInput) {
    compose();
    addRules({remapRule("Caps", 0)});
    showWindow();

    click(item("newButton"));
    ASSERT_TRUE(waitUntil([&] { return sheetShown(); }));
    EXPECT_TRUE(main->showingNewRuleSheet());
    // Kept to compare later: the clicks below must leave this same editor open rather than close
    // or replace it.
    RuleEditorModel* editor = main->editor();

    // Clicks where the header's controls lie reach the sheet's scrim only.
    const QPoint switchAt = centreOf(item("masterSwitch"));
    QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, switchAt);
    click(item("tab:Remaps"));
    core->settle();
    // The engine starts on and the tab starts as All, so a click that got through would have
    // changed one of them.
    EXPECT_TRUE(core->store().isEngineEnabled());
    EXPECT_EQ(main->selectedTab(), "All");
    EXPECT_EQ(main->editor(), editor);

    click(item("cancelButton"));
    EXPECT_TRUE(waitUntil([&] { return !sheetShown(); }));
    EXPECT_EQ(main->editor(), nullptr);
    EXPECT_EQ(core->store().rules().size(), 1u);
}

TEST_F(MainWindowViewTest, RowControlsToggleRunAndDeleteTheirOwnRule) {
    compose();
    const auto rules = addRules({remapRule("Caps", 0), remapRule("Tab", 2), launchRule("Calc", 1)});
    showWindow();

    click(item("ruleSwitch", row(rules[1])));
    EXPECT_TRUE(core->store().rules()[0].isEnabled);
    EXPECT_FALSE(core->store().rules()[1].isEnabled);
    EXPECT_TRUE(core->store().rules()[2].isEnabled);

    hover(row(rules[2]));
    QQuickItem* play = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (play = item("playButton", row(rules[2]))) != nullptr; }));
    click(play);
    EXPECT_TRUE(waitUntil([&] { return text("toast") == "Ran Calc"; }));
    // The launch isn't tied to the toast, so it gets its own, longer wait.
    EXPECT_TRUE(waitUntil([&] { return !core->desktop().openedApplications().empty(); }, 20s));
    EXPECT_EQ(core->desktop().openedApplications(),
              std::vector<std::string>{"/usr/share/applications/calc.desktop"});
    // The toast leaves by itself.
    EXPECT_TRUE(waitUntil([&] { return !shows("toast"); }, 4s));

    // Deleting comes last because it shifts the indexes of the store's rules.
    hover(row(rules[1]));
    click(item("deleteButton", row(rules[1])));
    EXPECT_EQ(shownRows(), ids({rules[0], rules[2]}));
    EXPECT_EQ(core->store().rules().size(), 2u);
}

TEST_F(MainWindowViewTest, TheEmergencyStopNoticeIsModalAndDismissingLeavesTheEngineOff) {
    // Two runs cover two ways to dismiss the notice and two ways to write the shortcut: OK with
    // key names, Escape with symbols.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "OK");
        view.reset();
        compose();
        // The notice names the shortcut as Linux does, or by its symbols with the setting on.
        core->app()->setShowModifierSymbols(byEscape);
        addRules({remapRule("Caps", 0)});
        showWindow();
        EXPECT_FALSE(shows("panicAlert"));

        // The shortcut is injected into the simulated input, not typed as a Qt key, so it reaches
        // the core and not the window. Waiting until the input is idle covers the core's side
        // only; the window learns of it when the event loop turns, hence the second wait.
        PlatformEvent panic;
        panic.type = EventType::keyDown;
        panic.flags = 0x40000 | 0x80000 | 0x100000;
        panic.setField(EventField::keyboardEventKeycode, 53);
        core->input().inject(panic);
        core->input().waitUntilIdle();
        ASSERT_TRUE(waitUntil([&] { return shows("panicAlert"); }));
        EXPECT_EQ(text("panicTitle"), "Shortcuts Paused");
        EXPECT_EQ(text("panicMessage"),
                  QString(byEscape ? "⌃⌥⌘⎋" : "Ctrl+Alt+Super+Esc") +
                      " was pressed. Flip the switch at the top right back on whenever you're "
                      "ready.");
        EXPECT_FALSE(core->store().isEngineEnabled());

        // Nothing behind it answers.
        QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier,
                          centreOf(item("masterSwitch")));
        QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier,
                          centreOf(item("newButton")));
        core->settle();
        // The stop has already turned the engine off, so a click reaching the switch would turn it
        // on, and one reaching the New button would create an editor.
        EXPECT_FALSE(core->store().isEngineEnabled());
        EXPECT_EQ(main->editor(), nullptr);

        if (byEscape) {
            QTest::keyClick(view->window(), Qt::Key_Escape);
            core->settle();
        } else {
            click(item("panicAlertOK"));
        }
        EXPECT_FALSE(core->app()->panicAlertTriggered());
        EXPECT_FALSE(core->env().panicAlertTriggered());
        EXPECT_TRUE(waitUntil([&] { return !shows("panicAlert"); }));
        EXPECT_FALSE(core->store().isEngineEnabled());
        // The window answers again.
        click(item("masterSwitch"));
        EXPECT_TRUE(core->store().isEngineEnabled());
    }
}

TEST_F(MainWindowViewTest, TheBannerAsksForThePermissionAndLeavesOnceGranted) {
    compose({.accessibility = false});
    showWindow();
    ASSERT_TRUE(shows("permissionBanner"));
    // Calls made while composing the core and showing the window mustn't count.
    core->probe().clearCalls();

    click(item("allowButton"));
    EXPECT_EQ(core->probe().callCount(SimulatedPermissionProbe::Call::accessibilityPrompt), 1u);
    EXPECT_EQ(core->probe().callCount(SimulatedPermissionProbe::Call::accessibilityReset), 0u);

    click(item("resetButton"));
    EXPECT_TRUE(waitUntil([&] {
        return core->probe().callCount(SimulatedPermissionProbe::Call::accessibilityReset) == 1u;
    }));
    // One prompt came from the allow button and one from the reset button, which asks again as
    // well as resetting.
    EXPECT_EQ(core->probe().callCount(SimulatedPermissionProbe::Call::accessibilityPrompt), 2u);
    EXPECT_EQ(find("resetHelp")->property("text").toString(),
              "Use if the access already appears granted");

    EXPECT_FALSE(shows("accessError"));
    // The probe only holds the error; the refresh makes the permission manager pick it up.
    core->probe().setLastError("pkexec could not start the helper.");
    core->env().permissionManager().refreshStatus();
    EXPECT_TRUE(waitUntil([&] { return shows("accessError"); }));
    EXPECT_EQ(text("accessError"), "pkexec could not start the helper.");

    core->setAccessibility(true);
    EXPECT_TRUE(waitUntil([&] { return !shows("permissionBanner"); }));
    EXPECT_EQ(text("statusText"), "Standby • Turn on a shortcut below");
}

TEST_F(MainWindowViewTest, OnlyTheGearMenuQuitsAndTheCloseButtonOnlyCloses) {
    compose();
    showWindow();
    QSignalSpy quit(main.get(), &MainWindowModel::quitRequested);

    // This call opens the menu, and the next two lookups use it while it is open.
    ASSERT_NE(gearMenuItem(gearItemImport), nullptr);
    EXPECT_NE(item(gearItemExport), nullptr);
    click(item(gearItemQuit));
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(view->window()->isVisible()) << "the window never quits by itself";

    click(item("closeButton"));
    EXPECT_TRUE(waitUntil([&] { return !view->window()->isVisible(); }));
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(MainWindowViewTest, TheGearMenuSwitchesShowAndChangeTheSettings) {
    compose();
    // The local ids hides the helper of that name. The rule has no name and uses key 0, which is
    // shown as A.
    const auto ids = addRules({remapRule("", 0)});
    showWindow();
    // The row is looked up on each call, so a rebuilt one is found too.
    const auto trigger = [&] {
        return text(QStringLiteral("keycapText"), item("triggerKeycap", row(ids[0])));
    };
    EXPECT_EQ(text("footerHint"),
              "Click any row to edit  •  Ctrl+Alt+Super+Esc pauses all shortcuts");
    EXPECT_EQ(trigger(), "A");
    EXPECT_EQ(text(QStringLiteral("keycapText"), item("targetKeycap", row(ids[0]))), "Super+C");

    // Two switches, off, after export and before quit, each with a divider.
    QQuickItem* symbols = gearMenuItem(gearItemSymbols);
    ASSERT_NE(symbols, nullptr);
    QQuickItem* login = item(gearItemLogin);
    ASSERT_NE(login, nullptr);
    const auto top = [](QQuickItem* entry) { return entry->mapToScene({0, 0}).y(); };
    EXPECT_LT(top(item(gearItemExport)), top(login));
    EXPECT_LT(top(login), top(symbols));
    EXPECT_LT(top(symbols), top(item(gearItemQuit)));
    for (QQuickItem* entry : {login, symbols}) {
        EXPECT_TRUE(entry->property("showsSwitch").toBool());
        EXPECT_FALSE(entry->property("isOn").toBool());
        QQuickItem* indicator = item(QStringLiteral("menuSwitch"), entry);
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(indicator->isVisible());
    }

    click(symbols);
    EXPECT_TRUE(core->app()->showModifierSymbols());
    EXPECT_TRUE(waitUntil([&] {
        return text(QStringLiteral("keycapText"), item("targetKeycap", row(ids[0]))) == "⌘C";
    }));
    EXPECT_EQ(text("footerHint"), "Click any row to edit  •  ⌃⌥⌘⎋ pauses all shortcuts");
    // Choosing an entry closes the menu, so it is opened again to read the new state; it then
    // stays open for the next click.
    EXPECT_TRUE(gearMenuItem(gearItemSymbols)->property("isOn").toBool());

    click(item(gearItemLogin));
    EXPECT_TRUE(core->app()->startAtLogin());
    EXPECT_TRUE(gearMenuItem(gearItemLogin)->property("isOn").toBool());
    click(item(gearItemLogin));
    EXPECT_FALSE(core->app()->startAtLogin());
}

// Qt's fallback dialog leaks under the sanitizers: only the plain build opens it.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(MainWindowViewTest, TheGearMenuOpensTheDialogsWithTheProposedExportName) {
    compose();
    showWindow();
    for (const QString& menuItem : {gearItemExport, gearItemImport}) {
        SCOPED_TRACE(menuItem.toStdString());
        const QString name = menuItem == gearItemExport ? "exportDialog" : "importDialog";
        click(gearMenuItem(menuItem));
        // The dialog object can be found while closed, so its visibility is what tells that it
        // opened.
        QObject* opened = dialog(name);
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(waitUntil([&] { return opened->property("visible").toBool(); }));
        if (menuItem == gearItemExport) {
            EXPECT_EQ(opened->property("selectedFile").toUrl(),
                      QUrl::fromLocalFile(QDir::homePath() + "/Brindlewave-Shortcuts.json"));
        }
        QMetaObject::invokeMethod(opened, "reject");
        EXPECT_TRUE(waitUntil([&] { return !opened->property("visible").toBool(); }));
    }
}
#endif

TEST_F(MainWindowViewTest, ExportAndImportGoThroughTheirDialogs) {
    compose();
    const auto rules = addRules({launchRule("Calc", 1)});
    showWindow();

    QObject* exporter = dialog("exportDialog");
    QObject* importer = dialog("importDialog");
    ASSERT_NE(exporter, nullptr);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(exporter->property("title").toString(), "Export Shortcuts");
    EXPECT_EQ(importer->property("title").toString(), "Import Shortcuts");
    for (QObject* chooser : {exporter, importer}) {
        EXPECT_EQ(chooser->property("nameFilters").toStringList(), QStringList{"JSON (*.json)"});
    }

    const QString file = core->folder() + QStringLiteral("/Exported.json");
    answer("exportDialog", file);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(text("toast"), "Exported shortcuts");

    // Emptying the store makes the import visible: a rule found afterwards must come from the
    // file.
    core->store().deleteRules({rules[0]});
    core->settle();
    EXPECT_TRUE(shows("emptyState"));
    // What the file would add is shown first, and nothing goes live unless the user agrees.
    QObject* confirmation = dialog("importConfirmation");
    ASSERT_NE(confirmation, nullptr);
    answer("importDialog", file);
    EXPECT_TRUE(confirmation->property("visible").toBool());
    EXPECT_TRUE(confirmation->property("informativeText").toString().contains("Calc"));
    // Refusing must leave the store empty, so the single rule found after the second answer comes
    // from that import alone.
    QMetaObject::invokeMethod(confirmation, "rejected");
    core->settle();
    EXPECT_TRUE(core->store().rules().empty());
    answer("importDialog", file);
    QMetaObject::invokeMethod(confirmation, "accepted");
    core->settle();
    ASSERT_EQ(core->store().rules().size(), 1u);
    EXPECT_EQ(core->store().rules()[0].name, "Calc");
    EXPECT_EQ(shownRows().size(), 1u);
    EXPECT_EQ(text("toast"), "Imported shortcuts");

    // Not a document: nothing changes and nothing is said.
    const QString junk = core->folder() + QStringLiteral("/Junk.json");
    QFile bad(junk);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{ not json");
    bad.close();
    // The toast of the last import must be gone first, or the final check couldn't tell it from a
    // new one.
    EXPECT_TRUE(waitUntil([&] { return !shows("toast"); }, 4s));
    // The answers above only emitted signals, which by itself doesn't hide a dialog. The
    // confirmation is put away by hand, so that finding it visible afterwards would mean the junk
    // file opened it.
    confirmation->setProperty("visible", false);
    answer("importDialog", junk);
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_EQ(core->store().rules().size(), 1u);
    EXPECT_FALSE(shows("toast"));
}

} // namespace
} // namespace brindlewave::uitest
