/*
 * Chooses between a StatusNotifierItem and an XEmbed icon and keeps whichever exists up to date.
 * show() publishes the item; its registration answers and a timer lead to settle(), which picks
 * the kind, creates or drops the XEmbed icon and announces the result. State and engine changes go
 * through updateIcon() and updateMenu(), which feed both forms from the same data. Clicks and menu
 * choices from either form leave through the same signals.
 */
#include "TrayIcon.h"

#include "StatusNotifierItem.h"
#include "viewmodels/QtText.h"

#ifndef Q_MOC_RUN
#include "support/AppIdentity.h"
#endif

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <array>

namespace brindlewave {
namespace {

// A host that does not answer within this long is taken as absent for now; a later answer
// still switches to the item.
constexpr int settleMilliseconds = 1500;

// Drives which symbolic files are written; a state missing here would have a name but no file
// behind it.
constexpr std::array allStates{TrayIconImage::State::active, TrayIconImage::State::paused,
                               TrayIconImage::State::needsAccess};

bool isXEmbedTrayAvailable() {
    // On other platforms, such as Wayland, the answer is false without asking Qt.
    return QGuiApplication::platformName() == QStringLiteral("xcb") &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target on commit, so a host never
    // reads half an icon. After a short write commit is skipped and any old file stays.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The desktops whose item hosts draw symbolic icons in their bar's text colour. Other hosts
// (waybar among them) show the file as it is, which only the badge survives on every bar.
bool desktopRecoloursSymbolicIcons() {
    // The variable is a colon-separated list: "ubuntu:GNOME" splits in two and matches on the
    // second. When unset, the list is empty and the result is false.
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    return std::any_of(desktops.begin(), desktops.end(), [](const QString& desktop) {
        return desktop.compare(QStringLiteral("GNOME"), Qt::CaseInsensitive) == 0 ||
               desktop.compare(QStringLiteral("KDE"), Qt::CaseInsensitive) == 0 ||
               desktop.compare(QStringLiteral("XFCE"), Qt::CaseInsensitive) == 0;
    });
}

DBusIconPixmapList badgePixmaps(TrayIconImage::State state) {
    DBusIconPixmapList pixmaps;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        pixmaps.append(DBusIconPixmap::fromImage(TrayIconImage::drawBadge(size, state)));
    }
    return pixmaps;
}

} // namespace

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent) {
    // The index comes from items(), which menuCommands_ mirrors. Index 1 emits toggleEngine; 2 is
    // the separator and has no command, and 4 is out of range, so both are ignored.
    connect(&menu_, &DBusMenu::triggered, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(menuCommands_.size()) &&
            menuCommands_[static_cast<std::size_t>(index)]) {
            emit menuCommand(*menuCommands_[static_cast<std::size_t>(index)]);
        }
    });
    updateMenu();
}

// Defined here because StatusNotifierItem is incomplete in the header. Members go in reverse order
// of declaration, so the XEmbed icon goes before its menu and the item before menu_, which it
// refers to.
TrayIcon::~TrayIcon() = default;

QString TrayIcon::symbolicThemePath() {
    // The static initialiser runs once per process, and its failure is remembered too: an empty
    // path stays empty until the next run.
    static const QString path = [] {
        QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        }
        const QString root =
            QDir(runtime).filePath(qString(bundleIdentifier) + QStringLiteral("/icons"));
        // Hosts look the name up either in a theme under the path or directly in it.
        const QString apps = root + QStringLiteral("/hicolor/scalable/apps");
        if (!QDir().mkpath(apps)) {
            return QString();
        }
        for (const TrayIconImage::State state : allStates) {
            const QString file = TrayIconImage::symbolicName(state) + QStringLiteral(".svg");
            const QByteArray svg = TrayIconImage::symbolicSvg(state);
            // Any failed write gives up the whole folder, so hosts are not pointed at a set with
            // icons missing.
            if (!writeFile(QDir(apps).filePath(file), svg) ||
                !writeFile(QDir(root).filePath(file), svg)) {
                return QString();
            }
        }
        return root;
    }();
    return path;
}

void TrayIcon::show() {
    if (item_ != nullptr) {
        return;
    }
    item_ = std::make_unique<StatusNotifierItem>(qString(bundleIdentifier),
                                                 QStringLiteral("Brindlewave"), menu_);
    connect(item_.get(), &StatusNotifierItem::activated, this, &TrayIcon::activated);
    // Set before publishing, so that a host's first read already finds the icon.
    updateIcon();
    // Connected before publishing: with no item host on the bus the answer comes at once. Then
    // an X11 tray takes the icon without waiting; with neither, the wait gives a host that starts
    // alongside us (at login) the time to appear.
    connect(item_.get(), &StatusNotifierItem::registrationFinished, this, [this](bool shown) {
        // Once settled, every answer is followed, so a host that comes or goes later switches the
        // kind.
        if (shown || !isSettling_ || isXEmbedTrayAvailable()) {
            settle();
        }
    });
    if (!item_->publish()) {
        // With item_ cleared, settle() can choose only XEmbed or none, and a later show() may try
        // again.
        item_.reset();
        settle();
        return;
    }
    // An answer given during publish() may have settled the kind already; then no timer is needed.
    // If an answer arrives after the timer starts, the second settle() emits nothing unless the
    // kind differs.
    if (isSettling_) {
        QTimer::singleShot(settleMilliseconds, this, &TrayIcon::settle);
    }
}

void TrayIcon::settle() {
    Kind kind = Kind::none;
    if (item_ != nullptr && item_->isShown()) {
        kind = Kind::statusNotifierItem;
    } else if (isXEmbedTrayAvailable()) {
        kind = Kind::xembed;
    }
    useXEmbed(kind == Kind::xembed);
    // The first decision is announced even when it is none, the value kind_ starts with; without
    // isSettling_ here, nobody would hear that there is no tray.
    const bool changed = kind != kind_ || isSettling_;
    kind_ = kind;
    isSettling_ = false;
    if (changed) {
        emit kindChanged(kind_);
    }
}

void TrayIcon::useXEmbed(bool use) {
    if (!use) {
        // The icon goes first because it points to the menu without owning it.
        xembed_.reset();
        xembedMenu_.reset();
        return;
    }
    if (xembed_ != nullptr) {
        return;
    }
    xembedMenu_ = std::make_unique<QMenu>();
    xembed_ = std::make_unique<QSystemTrayIcon>();
    xembed_->setToolTip(QStringLiteral("Brindlewave"));
    xembed_->setContextMenu(xembedMenu_.get());
    connect(xembed_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    // No position is known here, so receivers get a null point and can use
                    // iconGeometry() instead.
                    emit activated(QPoint());
                }
            });
    // Both updates skip the XEmbed parts while these are null, so they are run again now, before
    // the icon is shown.
    updateMenu();
    updateIcon();
    xembed_->show();
}

void TrayIcon::setState(TrayIconImage::State state) {
    if (state != state_) {
        state_ = state;
        updateIcon();
    }
}

void TrayIcon::setEngineEnabled(bool enabled) {
    if (enabled != isEngineEnabled_) {
        isEngineEnabled_ = enabled;
        updateMenu();
    }
}

QRect TrayIcon::iconGeometry() const {
    return xembed_ != nullptr ? xembed_->geometry() : QRect();
}

void TrayIcon::updateMenu() {
    // Each item carries its command; a missing one is the separator.
    const std::vector<std::pair<std::optional<MenuCommand>, QString>> items{
        {MenuCommand::openMainWindow, QStringLiteral("Open Brindlewave…")},
        {MenuCommand::toggleEngine, isEngineEnabled_ ? QStringLiteral("Pause All Shortcuts")
                                                     : QStringLiteral("Resume All Shortcuts")},
        {std::nullopt, QString()},
        {MenuCommand::quit, QStringLiteral("Quit Brindlewave")},
    };
    QVector<DBusMenu::Item> menuItems;
    menuCommands_.clear();
    for (const auto& [command, label] : items) {
        // An empty label makes a separator. Labels and commands are added in the same pass, which
        // keeps their indexes equal.
        menuItems.push_back({label});
        menuCommands_.push_back(command);
    }
    menu_.setItems(menuItems);
    if (xembedMenu_ != nullptr) {
        xembedMenu_->clear();
        for (const auto& [command, label] : items) {
            if (!command) {
                xembedMenu_->addSeparator();
                continue;
            }
            // The command is captured by value, as the list it comes from ends with this call.
            connect(xembedMenu_->addAction(label), &QAction::triggered, this,
                    [this, command = *command] { emit menuCommand(command); });
        }
    }
}

void TrayIcon::updateIcon() {
    if (item_ != nullptr) {
        const QString theme = desktopRecoloursSymbolicIcons() ? symbolicThemePath() : QString();
        // Without a theme folder the name is left empty as well, so the host has only the badge
        // pictures to draw.
        item_->setIcon(theme.isEmpty() ? QString() : TrayIconImage::symbolicName(state_), theme,
                       badgePixmaps(state_));
    }
    if (xembed_ != nullptr) {
        xembed_->setIcon(TrayIconImage::badgeIcon(state_));
    }
}

} // namespace brindlewave
