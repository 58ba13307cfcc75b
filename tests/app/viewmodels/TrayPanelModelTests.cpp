/*
 * Drives a TrayPanelModel on top of the whole core, with simulated input, permissions and desktop,
 * and checks its rows, texts, menu and signals. A test writes the rules file first, then
 * startPanel() builds the environment, the app view model and the panel over it. Changes come back
 * to the panel through Qt's event loop, so a test acts, calls settle() and then reads the panel or
 * a signal spy.
 */
#include "ViewModelTestSupport.h"
#include "viewmodels/TrayPanelModel.h"

#include <QSignalSpy>
#include <gmock/gmock.h>

namespace brindlewave {
namespace {

using testing::CoreOnQtTest;
using testing::idOf;
using testing::keyRule;
using testing::namedRule;
using testing::rowAt;
using testing::rowsOf;
using Call = SimulatedPermissionProbe::Call;

class TrayPanelModelTest : public CoreOnQtTest {
protected:
    // The panel is given app as a bare pointer, so start() has to make app first, and writeRules()
    // has to come before both.
    void startPanel() {
        start();
        panel = std::make_unique<TrayPanelModel>(app.get());
    }
    QStringList displayedIDs() const {
        QStringList ids;
        for (const auto& rule : rowsOf(*panel->displayedRules())) {
            ids.push_back(rule.toMap().value("ruleId").toString());
        }
        return ids;
    }
    // Dividers are rows too and give an empty text, so expected lists hold an empty string at each
    // divider's place.
    QStringList menuTexts() const {
        QStringList texts;
        for (const auto& item : rowsOf(*panel->menuItems())) {
            texts.push_back(item.toMap().value("label").toString());
        }
        return texts;
    }
    // The panel goes here, before the base destructor resets the app it points to.
    ~TrayPanelModelTest() override { panel.reset(); }

    std::unique_ptr<TrayPanelModel> panel;
};

TEST_F(TrayPanelModelTest, ShowsTheTwoNewestEnabledFirstThenTheOldestOfSeven) {
    std::vector<MappingRule> rules;
    for (int index = 0; index < 7; ++index) {
        // Rules 0 to 4 are off, 5 and 6 on. The index also serves as creation time and key code,
        // which fixes the order and keeps the triggers apart.
        rules.push_back(keyRule("Rule " + std::to_string(index), index >= 5, index,
                                static_cast<uint16_t>(index)));
    }
    writeRules(rules);
    startPanel();

    // Five places: the enabled 5 and 6 by creation time, then the oldest disabled ones, 0, 1 and
    // 2. Rules 3 and 4 are left out but still count in the totals.
    EXPECT_EQ(displayedIDs(), (QStringList{idOf(rules[5]), idOf(rules[6]), idOf(rules[0]),
                                           idOf(rules[1]), idOf(rules[2])}));
    EXPECT_EQ(rowAt(*panel->displayedRules(), 0).value("panelTitle").toString(), "Rule 5");
    EXPECT_EQ(panel->ruleCount(), 7);
    EXPECT_EQ(panel->activeCount(), 2);
    EXPECT_EQ(panel->subtitle(), "2 of 7 enabled");
    EXPECT_EQ(panel->seeAllText(), "See All (7)");

    // Switching the oldest on moves it to the front on the next turn.
    QSignalSpy changed(panel.get(), &TrayPanelModel::changed);
    panel->toggleRule(idOf(rules[0]));
    settle();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(displayedIDs().first(), idOf(rules[0]));
    EXPECT_EQ(rowAt(*panel->displayedRules(), 0).value("isEnabled"), true);
    EXPECT_EQ(panel->subtitle(), "3 of 7 enabled");
}

TEST_F(TrayPanelModelTest, WithoutRulesTheSubtitleSaysSoAndThereIsNoSeeAll) {
    writeRules({});
    startPanel();
    EXPECT_EQ(panel->displayedRules()->count(), 0);
    EXPECT_EQ(panel->subtitle(), "None set up yet");
    EXPECT_EQ(panel->seeAllText(), "");
}

TEST_F(TrayPanelModelTest, ChipMasterAndMenuFollowTheCore) {
    struct Case {
        bool access;
        bool engine;
        const char* label;
        const char* dot;
        bool master;
        QStringList menu;
    };
    // The pause or resume entry follows the engine switch alone: without access it still offers to
    // pause. The entry for input access appears just in the case that lacks it, and the master is
    // active when access and engine are both there.
    const std::vector<Case> cases{
        {false,
         true,
         "Needs Access",
         "orange",
         false,
         {"Open Brindlewave…", "Pause All Shortcuts", "Allow Input Access…", "", "Start at login",
          "Show modifier symbols", "", "Quit Brindlewave"}},
        {true,
         false,
         "Paused",
         "secondary",
         false,
         {"Open Brindlewave…", "Resume Shortcuts", "", "Start at login", "Show modifier symbols",
          "", "Quit Brindlewave"}},
        {true,
         true,
         "Active",
         "green",
         true,
         {"Open Brindlewave…", "Pause All Shortcuts", "", "Start at login", "Show modifier symbols",
          "", "Quit Brindlewave"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        setAccessibility(testCase.access);
        writeRules({namedRule("One", true, 0)}, testCase.engine);
        startPanel();
        EXPECT_EQ(panel->isAccessibilityGranted(), testCase.access);
        EXPECT_EQ(panel->isEngineEnabled(), testCase.engine);
        EXPECT_EQ(panel->statusLabel(), testCase.label);
        EXPECT_EQ(panel->statusDot(), testCase.dot);
        EXPECT_EQ(panel->isMasterActive(), testCase.master);
        EXPECT_EQ(menuTexts(), testCase.menu);
        // The next start() assigns environment before app, so the old view models are taken down
        // by hand first, in the order of the fixture's destructors.
        panel.reset();
        app.reset();
        environment.reset();
        settle();
    }
}

TEST_F(TrayPanelModelTest, LayoutChangesWithTheRuleCountAndThePermissionOnly) {
    const auto first = namedRule("First", true, 0);
    writeRules({first});
    startPanel();
    QSignalSpy layout(panel.get(), &TrayPanelModel::layoutChanged);
    settle();
    EXPECT_EQ(layout.count(), 0); // not on first display

    struct Step {
        const char* description;
        std::function<void()> change;
        qsizetype layoutChanges;
    };
    auto added = keyRule("Second", true, 1, 1);
    // Each step starts from the state the last one left. The rule count begins at 1 and runs 2, 2,
    // 2, 1, 1, 1, 1, 2.
    const std::vector<Step> steps{
        {"add", [&] { store().addRule(added); }, 1},
        {"toggle", [&] { panel->toggleRule(idOf(first)); }, 0},
        {"engine switch", [&] { panel->toggleEngine(); }, 0},
        {"delete", [&] { app->deleteRule(idOf(added)); }, 1},
        {"permission lost",
         [&] {
             setAccessibility(false);
             environment->permissionManager().refreshStatus();
         },
         1},
        {"permission refreshed, unchanged",
         [&] { environment->permissionManager().refreshStatus(); }, 0},
        {"add and delete in one turn",
         [&] {
             // The count goes 1, 2, 1 before the loop turns, so the panel finds nothing changed.
             store().addRule(added);
             store().deleteRules({added.id});
         },
         0},
        {"add and permission back in one turn",
         [&] {
             // Two reasons for a new layout within one turn are told by a single signal.
             store().addRule(added);
             setAccessibility(true);
             environment->permissionManager().refreshStatus();
         },
         1},
    };
    for (const auto& step : steps) {
        layout.clear();
        step.change();
        settle();
        EXPECT_EQ(layout.count(), step.layoutChanges) << step.description;
    }
}

TEST_F(TrayPanelModelTest, MenuItemsAndButtonsRunTheirActions) {
    setAccessibility(false);
    writeRules({namedRule("One", true, 0)});
    startPanel();
    QSignalSpy openSettings(panel.get(), &TrayPanelModel::openSettingsRequested);
    QSignalSpy quit(panel.get(), &TrayPanelModel::quitRequested);
    // The panel must be closed before the permission prompt appears.
    std::vector<std::size_t> promptsWhenDismissed;
    // Runs inside the signal's emission, so it notes how many prompts had been shown at that very
    // moment, which a spy's count could not tell.
    QObject::connect(panel.get(), &TrayPanelModel::dismissRequested, [&] {
        promptsWhenDismissed.push_back(probe->callCount(Call::accessibilityPrompt));
    });
    probe->clearCalls();

    panel->activateMenuItem(TrayPanelModel::OpenWindow);
    panel->openSettings();
    EXPECT_EQ(openSettings.count(), 2);

    panel->activateMenuItem(TrayPanelModel::AllowInputAccess);
    panel->allowAccessibility();
    // The first dismissal came before any prompt, the second after the one from the menu entry:
    // both ways close the panel ahead of their own prompt.
    EXPECT_EQ(promptsWhenDismissed, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(probe->callCount(Call::accessibilityPrompt), 2u);

    panel->activateMenuItem(TrayPanelModel::ToggleEngine);
    settle();
    EXPECT_FALSE(store().isEngineEnabled());
    EXPECT_TRUE(menuTexts().contains("Resume Shortcuts"));
    panel->activateMenuItem(TrayPanelModel::ToggleEngine);
    settle();
    EXPECT_TRUE(store().isEngineEnabled());

    panel->activateMenuItem(TrayPanelModel::Divider);
    EXPECT_EQ(quit.count(), 0);
    panel->activateMenuItem(TrayPanelModel::Quit);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(openSettings.count(), 2);
    EXPECT_EQ(promptsWhenDismissed.size(), 2u);
}

TEST_F(TrayPanelModelTest, RunNowRunsTheRulesAction) {
    const auto rule = namedRule("Browser", true, 0,
                                {MappingAction::LaunchApp{"/apps/firefox.desktop", "Firefox"}});
    writeRules({rule});
    startPanel();
    panel->runQuickAction(idOf(rule));
    // The action runs outside this thread, so settle() might return too early. This wait keeps the
    // event loop turning until something was opened, and fails after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop->opened().empty(); }, 10000));
    EXPECT_EQ(desktop->opened(), std::vector<std::string>{"/apps/firefox.desktop"});
}

} // namespace
} // namespace brindlewave
