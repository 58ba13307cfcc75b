/*
 * Tests the application object that owns the main window, the tray panel's controller and the QML
 * engine they share, along with the drawing of the tray icon. Each test starts the application
 * over a simulated core, then opens, closes and toggles the views through its public calls. The
 * main questions are which windows exist at each moment, what state outlives them, and when idle
 * views and their engine are released. Others cover what closes the panel and how its window
 * follows the height of its content. The application is torn down before the core it runs on.
 */
#include "QmlHarness.h"
#include "TrayTestSupport.h"
#include "shell/BrindlewaveApplication.h"
#include "tray/TrayIconImage.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace brindlewave {
namespace {

using uitest::CoreHarness;
using uitest::CoreOptions;
using uitest::waitUntil;

// Counts visible windows only, as a window that has been closed can stay in the list until it is
// deleted.
int openMainWindows() {
    int count = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QStringLiteral("mainWindow") && window->isVisible()) {
            ++count;
        }
    }
    return count;
}

// The application over a core on simulated input, offscreen.
class BrindlewaveApplicationTest : public ::testing::Test {
protected:
    // Can be called again within a test, but the running application must be reset first, because
    // the core is replaced before the new application exists.
    void start(CoreOptions options = {}) {
        core = std::make_unique<CoreHarness>(options);
        application = std::make_unique<BrindlewaveApplication>(
            core->env().shared_from_this(), std::make_shared<uitest::RecordingDesktop>());
    }
    void TearDown() override {
        // The application works on the core's environment, so it goes first. The order is spelled
        // out here and matches the members' reverse order of declaration.
        application.reset();
        core.reset();
    }

    // A desktop with a tray, as most have.
    traytest::FakeStatusNotifierWatcher watcher;
    std::unique_ptr<CoreHarness> core;
    std::unique_ptr<BrindlewaveApplication> application;
};

TEST_F(BrindlewaveApplicationTest, OpeningTwiceFrontsTheOneWindowAndClosingForgetsIt) {
    start();
    application->openMainWindow();
    QQuickWindow* first = application->mainWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->title(), QStringLiteral("Brindlewave"));
    // A mark on this window's state: the default tab is "All", so finding "All" after reopening
    // shows that the model is new and not reused.
    application->mainWindowModel()->setSelectedTab(QStringLiteral("Activity"));

    application->openMainWindow();
    EXPECT_EQ(application->mainWindow(), first);
    EXPECT_EQ(openMainWindows(), 1);

    // Closed: the window and its state go, the application stays.
    QPointer<QQuickWindow> closed = first;
    // A QPointer turns null when its object is deleted, which lets the wait below see the deletion
    // itself and not just a hidden window. `first` must not be used after that.
    QPointer<MainWindowModel> closedModel = application->mainWindowModel();
    first->close();
    EXPECT_TRUE(waitUntil([&] { return closed == nullptr && closedModel == nullptr; }));
    EXPECT_EQ(application->mainWindow(), nullptr);

    application->openMainWindow();
    ASSERT_NE(application->mainWindow(), nullptr);
    EXPECT_TRUE(application->mainWindow()->isVisible());
    EXPECT_EQ(application->mainWindowModel()->selectedTab(), QStringLiteral("All"));
    EXPECT_EQ(openMainWindows(), 1);
}

TEST_F(BrindlewaveApplicationTest, LaunchShowsTheIconAloneUnlessAccessIsMissing) {
    start({.accessibility = true});
    application->launch();
    EXPECT_EQ(application->mainWindow(), nullptr);
    EXPECT_EQ(application->trayPanelController().panelWindow(), nullptr)
        << "the panel is built when it first opens";
    EXPECT_FALSE(application->hasEngine());
    // Ends the first application before start() replaces the core under it.
    application.reset();

    start({.accessibility = false});
    application->launch();
    ASSERT_NE(application->mainWindow(), nullptr);
    EXPECT_TRUE(application->mainWindow()->isVisible());
}

TEST_F(BrindlewaveApplicationTest, IdleViewsAreReleasedAndBuiltAgainOnUse) {
    start({.accessibility = true});
    // Short enough to test: the waits of 300 ms below are three times this delay, so a release
    // that was going to happen would have happened by then.
    application->setIdleRelease(std::chrono::milliseconds(100));
    application->launch();
    TrayPanelController& controller = application->trayPanelController();

    controller.togglePanel();
    QPointer<QQuickWindow> panel = controller.panelWindow();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Watched through a QPointer as well, since the release must delete the engine and not only
    // the windows.
    QPointer<QQmlEngine> engine = &application->engine();
    application->openMainWindow();
    ASSERT_NE(application->mainWindow(), nullptr);
    // Tab, search text and open editor belong to the window and should be lost with it. The engine
    // switch set after them belongs to the application and should survive the release.
    application->mainWindowModel()->setSelectedTab(QStringLiteral("Activity"));
    application->mainWindowModel()->setSearchText(QStringLiteral("term"));
    application->mainWindowModel()->openNewRuleSheet();
    application->app()->setEngineEnabled(false);

    // Something shown, or shown again before the delay is out, keeps every view.
    controller.closePanel();
    QTest::qWait(300);
    EXPECT_EQ(controller.panelWindow(), panel.data()) << "the main window is still open";
    application->mainWindow()->close();
    // Reopened at once, well within the 100 ms, so the pending release must not go through.
    controller.togglePanel();
    QTest::qWait(300);
    EXPECT_EQ(controller.panelWindow(), panel.data()) << "the panel was opened again";
    EXPECT_TRUE(controller.isPanelVisible());

    // Now neither view is shown, and the release can run its course.
    controller.closePanel();
    ASSERT_TRUE(waitUntil([&] { return panel == nullptr && engine == nullptr; }));
    EXPECT_EQ(controller.panelModel(), nullptr);
    EXPECT_FALSE(application->hasEngine());

    // Built again, with the application's state and the views' state as a new window has it.
    controller.togglePanel();
    ASSERT_NE(controller.panelWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.panelWindow()));
    // The new panel model still reads the switch as off, although the model and the view that
    // showed it before are gone.
    EXPECT_FALSE(controller.panelModel()->isEngineEnabled());
    controller.panelModel()->activateMenuItem(TrayPanelModel::OpenWindow);
    EXPECT_FALSE(controller.isPanelVisible());
    ASSERT_NE(application->mainWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(application->mainWindow()));
    EXPECT_EQ(application->mainWindowModel()->selectedTab(), QStringLiteral("All"));
    EXPECT_EQ(application->mainWindowModel()->searchText(), QString());
    EXPECT_EQ(application->mainWindowModel()->editor(), nullptr);
    // The panel is closed again but the main window is open, so a closed panel alone does not lead
    // to a release.
    QTest::qWait(300);
    EXPECT_NE(controller.panelWindow(), nullptr) << "kept while the main window is open";
}

TEST_F(BrindlewaveApplicationTest, ThePanelClosesOnItsOwnCommandsAndOnEscape) {
    start();
    application->launch();
    TrayPanelController& controller = application->trayPanelController();
    QQuickWindow* panel = nullptr;

    // Fetches the panel window anew on each opening. An ASSERT in here leaves only the lambda, not
    // the test.
    const auto open = [&] {
        controller.togglePanel();
        EXPECT_TRUE(controller.isPanelVisible());
        panel = controller.panelWindow();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
    };

    open();
    controller.togglePanel();
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_FALSE(panel->isVisible());

    open();
    // The key press is meant for a focused window, and being exposed does not yet mean being
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !controller.isPanelVisible(); }));
    EXPECT_FALSE(panel->isVisible());

    // "Allow" closes the panel before it asks.
    open();
    controller.panelModel()->allowAccessibility();
    EXPECT_FALSE(controller.isPanelVisible());

    // "Open Brindlewave…" closes it and opens the main window.
    open();
    controller.panelModel()->activateMenuItem(TrayPanelModel::OpenWindow);
    EXPECT_FALSE(controller.isPanelVisible());
    ASSERT_NE(application->mainWindow(), nullptr);
    EXPECT_TRUE(application->mainWindow()->isVisible());
}

TEST_F(BrindlewaveApplicationTest, AnOpenPanelGrowsDownwardWhenARuleIsAddedAndKeepsItsPlace) {
    start({.accessibility = true});
    const auto rule = [](std::string name, uint16_t keyCode) {
        return uitest::makeRule(std::move(name), uitest::keyTrigger(keyCode),
                                {MappingAction::RemapKey{11, ModifierMask{}}});
    };
    // Added before the launch, so the panel opens with one row and the second rule makes it grow.
    core->store().addRule(rule("First", 0));
    application->launch();
    TrayPanelController& controller = application->trayPanelController();
    controller.togglePanel();
    QQuickWindow* panel = controller.panelWindow();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Taken once the window is exposed, so that it holds the settled place and size to compare
    // with.
    const QRect before = panel->geometry();

    const MappingRule second = rule("Second", 1);
    core->store().addRule(second);
    EXPECT_TRUE(waitUntil([&] { return panel->geometry().height() > before.height(); }));
    // With the top left corner fixed, the added height can only go downward.
    EXPECT_EQ(panel->geometry().topLeft(), before.topLeft());
    const QRect available = panel->screen()->availableGeometry();
    // The margins are 24 at the sides, 6 above and 28 below. A card at (100, 40) of 300 by 200
    // gives a window at (76, 34) of 348 by 234; the intersection then cuts off whatever would lie
    // outside the available area.
    EXPECT_EQ(panel->geometry(), controller.cardFrame().adjusted(-24, -6, 24, 28) & available)
        << "the window is the card's frame with its shadow margins, kept off the bars";
    // Cutting a margin moves the window's corner but not the card, so the offset inside the window
    // has to make up for it. Uncut, the example gives (76, 34) + (24, 6) = (100, 40).
    EXPECT_EQ(panel->position() + panel->property("cardOrigin").toPointF().toPoint(),
              controller.cardFrame().topLeft())
        << "the card is drawn at its place";

    // Switching a rule off changes no height: the panel stays where it is.
    const QRect grown = panel->geometry();
    core->store().toggleRule(second.id);
    // There is no event to wait for when nothing should change, so the test allows a fixed time
    // for a wrong move to show.
    QTest::qWait(50);
    EXPECT_EQ(panel->geometry(), grown);
    EXPECT_TRUE(controller.isPanelVisible());
}

TEST(TrayIconImageTest, IsDrawnInTheGivenColourOnTransparency) {
    for (const QColor colour : {QColor(Qt::black), QColor(Qt::white), QColor(200, 40, 40)}) {
        // ARGB32 keeps colours without multiplying them by alpha, so opaque pixels can be compared
        // with the given colour directly.
        const QImage image = TrayIconImage::draw(32, colour).convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        // Counts opaque pixels with x and y from 11 to 21, a block of 121 in the middle of the 32
        // by 32 image; an icon with a ring but no glyph would stay near zero here.
        int glyph = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Smoothed edges are partly transparent and are left out, so the colour check
                // covers solid pixels only.
                if (pixel.alpha() == 255) {
                    ++opaque;
                    EXPECT_EQ(pixel.rgb(), colour.rgb()) << x << "," << y;
                    // The ring lies near the edge; the glyph fills the middle.
                    glyph += (x > 10 && x < 22 && y > 10 && y < 22) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners stay clear";
        EXPECT_GT(opaque, 60);
        EXPECT_GT(glyph, 10) << "the command glyph is drawn";
    }
}

} // namespace
} // namespace brindlewave
