#include "QmlHarness.h"
#include "TrayTestSupport.h"
#include "shell/BrindlewaveApplication.h"
#include "tray/DBusTrayTypes.h"
#include "tray/TrayIconImage.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace brindlewave {
namespace {

using traytest::FakeStatusNotifierWatcher;
using uitest::CoreHarness;
using uitest::CoreOptions;
using uitest::waitUntil;

// The host's side of the item and its menu, over the watcher's connection.
class TrayHost {
public:
    explicit TrayHost(QDBusConnection bus)
        : bus_(std::move(bus)) {}

    // The item's bus name carries the process id, which is this process's own because the
    // application under test runs inside the test.
    QString itemService() const {
        return QStringLiteral("org.kde.StatusNotifierItem-%1-1")
            .arg(QCoreApplication::applicationPid());
    }

    // Blocking calls would stall the item, which answers from this very event loop.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) const {
        QDBusMessage message =
            QDBusMessage::createMethodCall(itemService(), path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::BlockWithGui);
    }
    QVariant itemProperty(const QString& name) const {
        const QDBusMessage reply =
            call(QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierItem"), name});
        // Get wraps its value in a D-Bus variant, which is taken off here. A reply without
        // arguments gives an invalid QVariant, so the caller's comparison fails instead of first()
        // being called on an empty list.
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().first().value<QDBusVariant>().variant();
    }
    void activate(int x, int y) const {
        call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
             QStringLiteral("Activate"), {x, y});
    }
    // Asks for the layout from the root, id 0, with -1 for all levels and an empty list for all
    // properties. Only the root's direct children are turned into labels, with "-" for a
    // separator.
    QStringList menuLabels() const {
        const QDBusMessage reply =
            call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                 QStringLiteral("GetLayout"), {0, -1, QStringList()});
        // A good reply holds a revision number and the layout. Otherwise the error text is
        // returned as the only label, so the failed comparison shows the reason.
        if (reply.arguments().size() != 2) {
            return {QStringLiteral("<no layout: %1>").arg(reply.errorMessage())};
        }
        // The layout is a nested structure that arrives still packed, so it has to be unpacked
        // into its registered type.
        const auto layout =
            qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1).value<QDBusArgument>());
        QStringList labels;
        for (const DBusMenuLayoutItem& item : layout.children) {
            labels.append(item.properties.value(QStringLiteral("type")).toString() ==
                                  QStringLiteral("separator")
                              ? QStringLiteral("-")
                              : item.properties.value(QStringLiteral("label")).toString());
        }
        return labels;
    }
    // The argument types must match the event's signature: a number, a string, a variant and an
    // unsigned timestamp. That is why the data is wrapped and the last zero is written as 0u.
    void clickMenuItem(int id) const {
        call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

private:
    QDBusConnection bus_;
};

class TrayIconTest : public ::testing::Test {
protected:
    // Called by the tests rather than from SetUp(), so that a test can take the watcher away
    // first. Setting the desktop on each start also undoes the change to "sway" that one test
    // makes.
    void start(CoreOptions options = {.accessibility = true}) {
        // A desktop whose item host recolours symbolic icons.
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        core = std::make_unique<CoreHarness>(options);
        application = std::make_unique<BrindlewaveApplication>(
            core->env().shared_from_this(), std::make_shared<uitest::RecordingDesktop>());
        application->launch();
    }
    // Valid only after start(), as there is no application before it.
    TrayIcon& tray() { return *application->trayPanelController().trayIcon(); }
    // Both conditions are needed: while the icon is settling, its kind is not yet the final
    // answer.
    bool itemIsShown() {
        return waitUntil([&] {
            return !tray().isSettling() && tray().kind() == TrayIcon::Kind::statusNotifierItem;
        });
    }
    // The application goes first because it was built on the core's environment.
    void TearDown() override {
        application.reset();
        core.reset();
    }

    // Made with the fixture, so the watcher is on the bus before start() runs. It must stay
    // declared ahead of the host, which takes its connection from it.
    std::unique_ptr<FakeStatusNotifierWatcher> watcher =
        std::make_unique<FakeStatusNotifierWatcher>();
    TrayHost host{watcher->bus()};
    std::unique_ptr<CoreHarness> core;
    std::unique_ptr<BrindlewaveApplication> application;
};

TEST_F(TrayIconTest, TheItemRegistersWithItsIconAndAClickOpensThePanelBesideIt) {
    start();
    ASSERT_TRUE(itemIsShown());
    EXPECT_TRUE(watcher->items().contains(host.itemService()));
    EXPECT_EQ(application->mainWindow(), nullptr) << "with a tray and access, only the icon shows";

    EXPECT_EQ(host.itemProperty(QStringLiteral("Id")).toString(),
              QStringLiteral("org.brindlewave.Brindlewave"));
    EXPECT_EQ(host.itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              QStringLiteral("/MenuBar"));
    // The symbolic form is where the item says, for hosts that recolour it.
    const QString name = host.itemProperty(QStringLiteral("IconName")).toString();
    const QString themePath = host.itemProperty(QStringLiteral("IconThemePath")).toString();
    EXPECT_EQ(name, QStringLiteral("org.brindlewave.Brindlewave-symbolic"));
    // Follows the layout of an icon theme, in which a host looks below the theme path for the
    // theme, the size and the category.
    QFile svg(themePath + QStringLiteral("/hicolor/scalable/apps/") + name +
              QStringLiteral(".svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << svg.fileName().toStdString();
    EXPECT_TRUE(svg.readAll().contains("fill=\"currentColor\""));
    const auto pixmaps = qdbus_cast<DBusIconPixmapList>(
        host.itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const DBusIconPixmap& pixmap : pixmaps) {
        // Four bytes for each pixel, so a pixmap of 22 by 22 has to hold 1936 bytes.
        EXPECT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
    }

    // Hosts that show icons as they are get the badge alone.
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    // A changed environment variable notifies nobody. Switching the engine off changes the icon's
    // state, and the desktop's new name shows in the result.
    application->app()->setEngineEnabled(false);
    EXPECT_TRUE(waitUntil(
        [&] { return host.itemProperty(QStringLiteral("IconName")).toString().isEmpty(); }));
    application->app()->setEngineEnabled(true);

    // A click in a top bar: the card hangs centred under it, just below the bar.
    TrayPanelController& controller = application->trayPanelController();
    host.activate(400, 12);
    ASSERT_TRUE(waitUntil([&] { return controller.isPanelVisible(); }));
    // Placed again once the rows have their height.
    EXPECT_TRUE(waitUntil([&] {
        // The window is larger than the card by the shadow margins, the same ones that
        // CardFrame::windowFrame() adds.
        return controller.panelWindow()->geometry() ==
               controller.cardFrame().adjusted(-24, -6, 24, 28);
    }));
    const QRect card = controller.cardFrame();
    // QRect::center() rounds to whole pixels, so the middle may be off by one.
    EXPECT_LE(std::abs(card.center().x() - 400), 1);
    // The click is 12 from the top, so the bar counts as 2 * 12 + 1 = 25 deep, and the card leaves
    // a gap of 6.
    EXPECT_EQ(card.top(), 25 + 6)
        << "the bar is as deep as twice the click's distance from the edge";

    host.activate(400, 12);
    EXPECT_TRUE(waitUntil([&] { return !controller.isPanelVisible(); }))
        << "a second click closes it";

    // A click in a bottom panel: the card stands on it.
    const QRect screen = controller.panelWindow()->screen()->geometry();
    // QRect::bottom() is the last row inside the screen, so this click is 9 rows from the edge and
    // the bar counts as 2 * 9 + 1 = 19 deep.
    host.activate(200, screen.bottom() - 9);
    ASSERT_TRUE(waitUntil([&] { return controller.isPanelVisible(); }));
    // Adding 1 turns the last row into the edge after it. On a screen 800 high the click is at
    // 790, the bar starts at 781 and the card ends at 775.
    EXPECT_EQ(controller.cardFrame().bottom() + 1, screen.bottom() + 1 - 19 - 6);
}

TEST_F(TrayIconTest, TheMenuOpensTheWindowPausesAndResumesAndQuits) {
    start();
    ASSERT_TRUE(itemIsShown());
    const QStringList labels = {QStringLiteral("Open Brindlewave…"),
                                QStringLiteral("Pause All Shortcuts"), QStringLiteral("-"),
                                QStringLiteral("Quit Brindlewave")};
    // Joined into one string, so a failure shows both menus whole.
    EXPECT_EQ(host.menuLabels().join(u'|'), labels.join(u'|'));

    // Ids count from 1 in the order of the labels, and the separator takes one too: 1 opens the
    // window, 2 pauses or resumes, 4 quits.
    host.clickMenuItem(1);
    ASSERT_TRUE(waitUntil([&] { return application->mainWindow() != nullptr; }));
    EXPECT_TRUE(application->mainWindow()->isVisible());

    host.clickMenuItem(2);
    EXPECT_TRUE(waitUntil([&] { return !application->app()->isEngineEnabled(); }));
    // value() gives an empty string when the menu has no second entry, where an index would stop
    // the test.
    EXPECT_EQ(host.menuLabels().value(1), QStringLiteral("Resume All Shortcuts"));
    EXPECT_EQ(host.itemProperty(QStringLiteral("IconName")).toString(),
              QStringLiteral("org.brindlewave.Brindlewave-paused-symbolic"));
    host.clickMenuItem(2);
    EXPECT_TRUE(waitUntil([&] { return application->app()->isEngineEnabled(); }));

    // Quitting is observed as a signal from the controller, so the spy must exist before the
    // click.
    QSignalSpy quit(&application->trayPanelController(), &TrayPanelController::quitRequested);
    host.clickMenuItem(3); // the separator does nothing
    host.clickMenuItem(4);
    EXPECT_TRUE(waitUntil([&] { return quit.count() == 1; }));
}

TEST_F(TrayIconTest, WithoutATrayTheWindowSaysSoUntilATrayComes) {
    // Has to come before start(), so that the application finds no watcher when it looks for a
    // tray.
    watcher.reset();
    start();
    ASSERT_TRUE(waitUntil([&] { return !tray().isSettling(); }));
    EXPECT_EQ(tray().kind(), TrayIcon::Kind::none);
    ASSERT_NE(application->mainWindow(), nullptr) << "without an icon the window is the way in";
    EXPECT_TRUE(application->mainWindow()->property("isTrayMissing").toBool());

    // The old watcher gave up its connection name and its service when it was destroyed, so a new
    // one can take both. The host still holds the first connection, which is why this test asks
    // the application and not the host.
    watcher = std::make_unique<FakeStatusNotifierWatcher>();
    ASSERT_TRUE(itemIsShown()) << "a tray that starts later gets the icon";
    EXPECT_FALSE(application->mainWindow()->property("isTrayMissing").toBool());
}

// WCAG contrast of two sRGB colours.
double contrast(QColor a, QColor b) {
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The channels are made linear before they are weighted. The weights add up to 1, so white
        // has a luminance of 1 and black 0.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TrayIconImageTest, EveryBadgeStandsOutOnBlackAndOnWhiteBars) {
    using State = TrayIconImage::State;
    for (const State state : {State::active, State::paused, State::needsAccess}) {
        // Black, white, the dark grey and the blue of common bars, a mid grey.
        for (const QColor bar : {QColor(Qt::black), QColor(Qt::white), QColor(0x2b, 0x30, 0x3b),
                                 QColor(0x29, 0x80, 0xb9), QColor(0x80, 0x80, 0x80)}) {
            QImage shown(22, 22, QImage::Format_RGB32);
            shown.fill(bar);
            // The painter is a temporary that ends with this statement, so painting is finished
            // before the pixels are read. The badge is blended over the bar's colour, as a tray
            // would show it.
            QPainter(&shown).drawImage(0, 0, TrayIconImage::drawBadge(22, state));
            int drawn = 0;
            int distinct = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    // Any pixel that differs from the bar counts as drawn, including soft edges
                    // that are only partly covered. Those have little contrast, which is why not
                    // all drawn pixels need to reach 3:1.
                    if (shown.pixelColor(x, y) != bar) {
                        ++drawn;
                        distinct += contrast(shown.pixelColor(x, y), bar) >= 3.0 ? 1 : 0;
                    }
                }
            }
            // A quarter of what is drawn at least: the shape reads, not a stray pixel.
            EXPECT_GE(distinct * 4, drawn)
                << "state " << static_cast<int>(state) << " on " << bar.name().toStdString();
        }
    }
    // Hosts that show the symbolic file as it is get its grey, 3:1 on both.
    const QColor grey(0x80, 0x80, 0x80);
    // name() gives the colour as "#808080", which is the text looked for in the file.
    EXPECT_TRUE(TrayIconImage::symbolicSvg(State::active).contains(grey.name().toLatin1()));
    // This grey has a luminance of about 0.216, which gives roughly 5.3 against black and 3.9
    // against white. A lighter grey would soon fall below 3 on white.
    EXPECT_GE(contrast(grey, Qt::black), 3.0);
    EXPECT_GE(contrast(grey, Qt::white), 3.0);
}

} // namespace
} // namespace brindlewave
