/*
 * Drives the tray panel's QML view with simulated mouse and key input and checks both what it
 * shows and what it changes in the core. A test composes a core, adds rules through the store and
 * then shows the panel over the core's two view models. Items are found by object name, clicked at
 * their centre, and the effect is read from the store, the models' signals or the simulated
 * desktop and permission probe. Store changes are checked right after the click, while texts that
 * follow them are mostly waited for. A test that composes more than once drops the old view first.
 */
#include "ViewTestFixture.h"

#include <QSignalSpy>

namespace brindlewave::uitest {
namespace {

// Menu items are found by "menuItem:" and their full label, so changing a label, even its ellipsis
// character, makes the lookup fail.
const QString gearItemPause = QStringLiteral("menuItem:Pause All Shortcuts");
const QString gearItemResume = QStringLiteral("menuItem:Resume Shortcuts");
const QString gearItemAllow = QStringLiteral("menuItem:Allow Input Access…");
const QString gearItemOpen = QStringLiteral("menuItem:Open Brindlewave…");
const QString gearItemQuit = QStringLiteral("menuItem:Quit Brindlewave");
const QString gearItemLogin = QStringLiteral("menuItem:Start at login");
const QString gearItemSymbols = QStringLiteral("menuItem:Show modifier symbols");

// Rules built with the default share one creation time; tests that depend on the order of rows
// pass their own. A remap rule also serves as the kind that gets no run button.
MappingRule remapRule(std::string name, uint16_t keyCode, bool isEnabled = true,
                      double createdAt = 786931200) {
    return makeRule(std::move(name), keyTrigger(keyCode),
                    {MappingAction::RemapKey{8, ModifierMask::command}}, isEnabled, createdAt);
}

// The counterpart with something to run: the desktop file path is what the simulated desktop
// records once the action has been carried out. The trigger carries the command modifier, which
// gives the tests a modifier to see spelled out or drawn as a symbol.
MappingRule launchRule(std::string name, uint16_t keyCode, bool isEnabled = true,
                       double createdAt = 786931200) {
    return makeRule(std::move(name), keyTrigger(keyCode, ModifierMask::command),
                    {MappingAction::LaunchApp{"/usr/share/applications/calc.desktop", "Calc"}},
                    isEnabled, createdAt);
}

class TrayPanelViewTest : public ViewTest {
protected:
    void showPanel() {
        show(QStringLiteral("panel/TrayPanelView.qml"),
             {{QStringLiteral("app"), objectValue(core->app())},
              {QStringLiteral("panel"), objectValue(core->panel())}});
    }

    // Null when the panel has no row for the rule, which is how the test of the five-row limit
    // tells shown rules from the rest.
    QQuickItem* row(const Uuid& id) const {
        return item(QStringLiteral("panelRow:") + QString::fromStdString(id.uuidString()));
    }
    // A missing item reads as an empty text, so a condition that waits for a certain text simply
    // stays false until the item is there.
    QString text(const QString& name, QObject* from = nullptr) const {
        QObject* object = find(name, from);
        return object != nullptr ? object->property("text").toString() : QString();
    }

    // May give a menu that exists but is closed, or null, so a result alone does not mean the menu
    // is open; gearMenuItem() reads `visible` as well.
    QObject* gearMenu() const {
        return findNamed(view->window()->contentItem(), QStringLiteral("gearMenu"), false);
    }

    // The gear menu's item, after opening the menu (closed first if a look left it open).
    QQuickItem* gearMenuItem(const QString& name) {
        // Starting from a closed menu makes the click below an opening one, whatever the last call
        // left behind. Tests can therefore call this repeatedly and see the items as they are
        // after the latest change.
        if (QObject* menu = gearMenu(); menu != nullptr && menu->property("visible").toBool()) {
            QTest::keyClick(view->window(), Qt::Key_Escape);
            EXPECT_TRUE(waitUntil([&] { return !gearMenu()->property("visible").toBool(); }));
        }
        click(item(QStringLiteral("gearButton")));
        EXPECT_TRUE(waitUntil([&] {
            QObject* menu = gearMenu();
            return menu != nullptr && menu->property("visible").toBool();
        })) << "the gear menu did not open";
        // Null when the open menu does not offer the item; tests use this to check that an entry
        // is absent.
        return item(name);
    }
};

TEST_F(TrayPanelViewTest, TheMasterSwitchFlipsTheEngineSwitch) {
    compose();
    addRules({remapRule("", 0)});
    showPanel();
    EXPECT_EQ(text(QStringLiteral("statusLabel")), QStringLiteral("Active"));

    click(item(QStringLiteral("masterSwitch")));
    EXPECT_FALSE(core->store().isEngineEnabled());
    // The switch reaches the store by the time click() returns, but the label follows through
    // bindings and may need more turns of the event loop.
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("statusLabel")) == "Paused"; }));

    click(item(QStringLiteral("masterSwitch")));
    EXPECT_TRUE(core->store().isEngineEnabled());
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("statusLabel")) == "Active"; }));
}

TEST_F(TrayPanelViewTest, WithoutAccessibilityTheMasterSwitchIgnoresTaps) {
    compose({.accessibility = false});
    addRules({remapRule("", 0)});
    showPanel();
    EXPECT_EQ(text(QStringLiteral("statusLabel")), QStringLiteral("Needs Access"));
    EXPECT_NE(item(QStringLiteral("permissionBanner")), nullptr);

    click(item(QStringLiteral("masterSwitch")));
    // The switch was on before the click, so a click that got through would have left it off.
    EXPECT_TRUE(core->store().isEngineEnabled());
}

TEST_F(TrayPanelViewTest, TheBannerLeavesOnceAccessibilityIsGranted) {
    compose({.accessibility = false});
    showPanel();
    // Made after the panel is shown, so notices from building the view are not counted.
    QSignalSpy layout(view->root(), SIGNAL(layoutChanged()));
    ASSERT_NE(item(QStringLiteral("permissionBanner")), nullptr);

    core->setAccessibility(true);
    EXPECT_TRUE(waitUntil([&] { return item(QStringLiteral("permissionBanner")) == nullptr; }));
    EXPECT_EQ(text(QStringLiteral("statusLabel")), QStringLiteral("Active"));
    // The banner's removal and the new status text together must give a single notice, not one for
    // each change.
    EXPECT_EQ(layout.count(), 1);
}

TEST_F(TrayPanelViewTest, ARuleSwitchTogglesOnlyItsRuleWithoutALayoutChange) {
    compose();
    const auto ids =
        addRules({remapRule("First", 0, true, 1000), remapRule("Second", 1, true, 2000)});
    showPanel();
    QSignalSpy layout(view->root(), SIGNAL(layoutChanged()));

    // Every row has a switch of the same name, so the search starts at the second rule's row and
    // not at the window.
    click(item(QStringLiteral("ruleSwitch"), row(ids[1])));
    EXPECT_TRUE(core->store().rules()[0].isEnabled);
    EXPECT_FALSE(core->store().rules()[1].isEnabled);
    EXPECT_TRUE(
        waitUntil([&] { return text(QStringLiteral("masterSubtitle")) == "1 of 2 enabled"; }));
    // Going from "2 of 2" to "1 of 2" rewrites a text but leaves the height alone, so no notice is
    // due.
    EXPECT_EQ(layout.count(), 0);

    // Adding and deleting change the height: one notice each.
    addRules({remapRule("Third", 2)});
    core->store().deleteRules({ids[0]});
    // addRules() settles by itself, but a direct call on the store does not, so the deletion needs
    // this before the notices are counted.
    core->settle();
    EXPECT_EQ(layout.count(), 2);
}

TEST_F(TrayPanelViewTest, ShowsFiveRulesEnabledFirstAndOlderFirst) {
    compose();
    std::vector<MappingRule> rules;
    for (int index = 0; index < 7; ++index) {
        // Rules 0 to 4 are off and 5 and 6 on, each created one second after the one before.
        // Enabled first gives 5, 6; the three places left go to the oldest disabled ones, 0, 1, 2,
        // so 3 and 4 are not shown.
        rules.push_back(remapRule("Rule " + std::to_string(index), static_cast<uint16_t>(index),
                                  index >= 5, 1000.0 + index));
    }
    const auto ids = addRules(rules);
    showPanel();

    const std::vector<std::size_t> shown{5, 6, 0, 1, 2};
    QQuickItem* list = item(QStringLiteral("ruleList"));
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<qreal, QString>> rows; // by their place on screen
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (QQuickItem* found = row(ids[index])) {
            rows.emplace_back(found->mapToScene({0, 0}).y(),
                              text(QStringLiteral("rowTitle"), found));
        }
    }
    // Pairs compare by their y first, which turns the order of the rule ids into the order seen
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), shown.size());
    for (std::size_t place = 0; place < shown.size(); ++place) {
        EXPECT_EQ(rows[place].second, QString("Rule %1").arg(shown[place])) << "place " << place;
    }
    // Both counts cover all seven rules, not just the five with a row.
    EXPECT_EQ(text(QStringLiteral("seeAllButton")), QStringLiteral("See All (7)"));
    EXPECT_EQ(text(QStringLiteral("masterSubtitle")), QStringLiteral("2 of 7 enabled"));
}

TEST_F(TrayPanelViewTest, TheRunButtonShowsOnlyForAHoveredEnabledQuickAction) {
    compose();
    const auto ids =
        addRules({launchRule("Launch", 0, true, 1000), remapRule("Remap", 1, true, 2000),
                  launchRule("Off", 2, false, 3000)});
    showPanel();
    const QString run = QStringLiteral("runButton");
    EXPECT_EQ(item(run), nullptr) << "a run button before any hover";

    struct Case {
        std::size_t rule;
        bool shows;
    };
    // The enabled launch rule comes last so that the pointer is still over its row for the click
    // below. The two cases without a button have to wait out the full 600 ms, as only time can
    // show that none appears.
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{0, true}}) {
        hover(row(ids[c.rule]));
        EXPECT_EQ(waitUntil([&] { return item(run, row(ids[c.rule])) != nullptr; }, 600ms), c.shows)
            << "rule " << c.rule;
    }

    click(item(run, row(ids[0])));
    EXPECT_TRUE(waitUntil([&] { return !core->desktop().openedApplications().empty(); }, 20s));
    EXPECT_EQ(core->desktop().openedApplications(),
              std::vector<std::string>{"/usr/share/applications/calc.desktop"});
    EXPECT_TRUE(core->store().rules()[0].isEnabled) << "running is not toggling";

    // Leaving the row takes the button away again.
    QTest::mouseMove(view->window(), QPoint(1, 1));
    EXPECT_TRUE(waitUntil([&] { return item(run) == nullptr; }));
}

TEST_F(TrayPanelViewTest, EveryRouteToTheMainWindowOpensSettings) {
    struct Case {
        const char* control;
        int rules;
        bool inGearMenu;
    };
    // Six rules are one more than the panel has rows for, and none brings up the empty state. A
    // null control stands for the gear menu's entry, whose name is a QString and not a literal.
    for (const Case& c : {Case{"seeAllButton", 6, false}, Case{"emptyStateButton", 0, false},
                          Case{"openSettingsButton", 1, false}, Case{nullptr, 1, true}}) {
        const QString control = c.control != nullptr ? QString(c.control) : gearItemOpen;
        SCOPED_TRACE(control.toStdString());
        // The old view is bound to the models of the core that compose() is about to replace, so
        // it has to go first.
        view.reset();
        compose();
        std::vector<MappingRule> rules;
        for (int index = 0; index < c.rules; ++index) {
            rules.push_back(remapRule("", static_cast<uint16_t>(index)));
        }
        addRules(rules);
        showPanel();
        QSignalSpy opened(core->panel(), &TrayPanelModel::openSettingsRequested);
        QSignalSpy dismissed(core->panel(), &TrayPanelModel::dismissRequested);

        click(c.inGearMenu ? gearMenuItem(control) : item(control));
        EXPECT_EQ(opened.count(), 1);
        // The panel model only asks for the window to be opened; it sends no dismissal of its own,
        // so whoever handles openSettingsRequested has to close the panel too.
        EXPECT_EQ(dismissed.count(), 0);
    }
}

TEST_F(TrayPanelViewTest, AllowClosesThePanelBeforeAskingForThePermission) {
    for (const bool inGearMenu : {false, true}) {
        SCOPED_TRACE(inGearMenu ? "gear menu" : "banner");
        view.reset();
        compose({.accessibility = false});
        showPanel();
        // Forgets calls made while composing and showing, so that the counts below come from the
        // click alone.
        core->probe().clearCalls();
        std::vector<std::size_t> promptsAtDismiss;
        // The slot runs while the signal is being emitted and notes how many prompts there have
        // been by then. A result of exactly {0} thus proves two things: one dismissal, and no
        // prompt before it.
        QObject::connect(core->panel(), &TrayPanelModel::dismissRequested, [&] {
            promptsAtDismiss.push_back(
                core->probe().callCount(SimulatedPermissionProbe::Call::accessibilityPrompt));
        });

        click(inGearMenu ? gearMenuItem(gearItemAllow) : item(QStringLiteral("allowButton")));
        EXPECT_EQ(promptsAtDismiss, std::vector<std::size_t>{0});
        EXPECT_EQ(core->probe().callCount(SimulatedPermissionProbe::Call::accessibilityPrompt), 1u);
    }
}

TEST_F(TrayPanelViewTest, TheGearMenuPausesResumesAndQuits) {
    compose();
    addRules({remapRule("", 0)});
    showPanel();
    QSignalSpy quit(core->panel(), &TrayPanelModel::quitRequested);

    EXPECT_EQ(gearMenuItem(gearItemAllow), nullptr) << "offered while granted";
    click(gearMenuItem(gearItemPause));
    EXPECT_FALSE(core->store().isEngineEnabled());

    // Pause and Resume take turns: only the one that would change the current state is offered.
    EXPECT_EQ(gearMenuItem(gearItemPause), nullptr);
    click(gearMenuItem(gearItemResume));
    EXPECT_TRUE(core->store().isEngineEnabled());
    EXPECT_EQ(quit.count(), 0);

    click(gearMenuItem(gearItemQuit));
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(TrayPanelViewTest, TheGearMenuSwitchesShowAndChangeTheSettings) {
    compose();
    const auto ids = addRules({launchRule("Calc", 0)});
    showPanel();
    // A function and not a stored text, because the same row is read again after the notation
    // changes.
    const auto rowTrigger = [&] { return text(QStringLiteral("rowTrigger"), row(ids[0])); };
    EXPECT_EQ(text(QStringLiteral("panicHint")), "Ctrl+Alt+Super+Esc pauses everything");
    EXPECT_EQ(rowTrigger(), "Super+A");

    // Two switches, off, between a divider and "Quit Brindlewave".
    QQuickItem* symbols = gearMenuItem(gearItemSymbols);
    ASSERT_NE(symbols, nullptr);
    // Looked up with item(), since the menu is already open; gearMenuItem() would close and reopen
    // it while `symbols` is still in use.
    QQuickItem* login = item(gearItemLogin);
    ASSERT_NE(login, nullptr);
    const auto top = [](QQuickItem* entry) { return entry->mapToScene({0, 0}).y(); };
    EXPECT_LT(top(login), top(symbols));
    EXPECT_LT(top(symbols), top(item(gearItemQuit)));
    for (QQuickItem* entry : {login, symbols}) {
        EXPECT_TRUE(entry->property("showsSwitch").toBool());
        EXPECT_FALSE(entry->property("isOn").toBool());
        QQuickItem* indicator = item(QStringLiteral("menuSwitch"), entry);
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(indicator->isVisible());
        EXPECT_FALSE(indicator->property("isOn").toBool());
    }
    EXPECT_FALSE(item(gearItemQuit)->property("showsSwitch").toBool());

    click(symbols);
    EXPECT_TRUE(core->app()->showModifierSymbols());
    EXPECT_TRUE(waitUntil([&] { return rowTrigger() == "⌘A"; })) << rowTrigger().toStdString();
    EXPECT_EQ(text(QStringLiteral("panicHint")), "⌃⌥⌘⎋ pauses everything");
    // Opened again to see that the item shows the new state, not just that the setting has
    // changed.
    EXPECT_TRUE(gearMenuItem(gearItemSymbols)->property("isOn").toBool());

    click(gearMenuItem(gearItemLogin));
    EXPECT_TRUE(core->app()->startAtLogin());
    EXPECT_TRUE(gearMenuItem(gearItemLogin)->property("isOn").toBool());
    // The call above left the menu open, so the item can be clicked directly; this second click
    // turns the setting off again.
    click(item(gearItemLogin));
    EXPECT_FALSE(core->app()->startAtLogin());
}

} // namespace
} // namespace brindlewave::uitest
