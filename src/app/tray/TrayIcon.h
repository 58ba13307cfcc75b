#pragma once

#include "DBusMenu.h"
#include "TrayIconImage.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>
#include <vector>

namespace brindlewave {

class StatusNotifierItem;

// Brindlewave's icon in whatever tray the desktop has: our own StatusNotifierItem wherever an
// item host runs, an XEmbed icon on X11 trays without one, or nothing (stock GNOME), which the
// application then tells the user about. Both forms carry the same small menu.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    enum class Kind { none, statusNotifierItem, xembed };
    enum class MenuCommand { openMainWindow, toggleEngine, quit };

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Publishes the item and settles on a kind: at once when there is no item host, else once
    // the host has answered.
    void show();
    Kind kind() const { return kind_; }
    // True until the first kind is settled.
    bool isSettling() const { return isSettling_; }

    void setState(TrayIconImage::State state);
    // The menu's pause item reads "Pause All Shortcuts" or "Resume All Shortcuts".
    void setEngineEnabled(bool enabled);
    // Where an XEmbed icon is; empty for an item, whose host says where it was clicked instead.
    QRect iconGeometry() const;

    // The icon theme folder that holds the symbolic forms, made once per run.
    static QString symbolicThemePath();

signals:
    // A primary click on the icon; `at` is where, or null when the tray did not say.
    void activated(QPoint at);
    void menuCommand(TrayIcon::MenuCommand command);
    void kindChanged(TrayIcon::Kind kind);

private:
    void settle();
    void useXEmbed(bool use);
    void updateMenu();
    void updateIcon();

    DBusMenu menu_;
    // The command of each of the menu's items, in its order; none for a separator.
    std::vector<std::optional<MenuCommand>> menuCommands_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QMenu> xembedMenu_;
    std::unique_ptr<QSystemTrayIcon> xembed_;
    Kind kind_ = Kind::none;
    bool isSettling_ = true;
    bool isEngineEnabled_ = true;
    TrayIconImage::State state_ = TrayIconImage::State::active;
};

} // namespace brindlewave
