#pragma once

#include "DBusTrayTypes.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPoint>
#include <QString>

namespace brindlewave {

class DBusMenu;

// Our own org.kde.StatusNotifierItem on the session bus: the tray icon of every desktop with an
// item host (GNOME's AppIndicator extension, KDE Plasma, waybar, xfce4-panel). Unlike Qt's, it
// passes on where the host was clicked, which is where the panel belongs. It registers with the
// watcher whenever one appears, so a tray that starts after us still shows the icon.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<brindlewave::DBusIconPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(QList<brindlewave::DBusIconPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(QList<brindlewave::DBusIconPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(brindlewave::DBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* objectPath = "/StatusNotifierItem";

    // `menu` is exported beside the item and stays the caller's.
    StatusNotifierItem(QString id, QString title, DBusMenu& menu, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Takes a name on the session bus and exports the item and its menu. False without a bus.
    bool publish();
    // A watcher is running and has at least one host that shows items.
    bool isShown() const { return isShown_; }

    // The icon: a themed name the host may recolour (found through `themePath`) and the
    // pictures for hosts that cannot.
    void setIcon(const QString& name, const QString& themePath, DBusIconPixmapList pixmaps);
    void setToolTip(const QString& description);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return id_; }
    QString title() const { return title_; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return iconThemePath_; }
    QString iconName() const { return iconName_; }
    DBusIconPixmapList iconPixmap() const { return pixmaps_; }
    QString emptyName() const { return {}; }
    DBusIconPixmapList noPixmaps() const { return {}; }
    DBusToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

    // The D-Bus interface. Positions are the host's screen coordinates of the click; hosts that
    // do not know send 0, 0.
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);
    Q_SCRIPTABLE void ProvideXdgActivationToken(const QString& token);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    // A primary click; `at` is null when the host did not say where.
    void activated(QPoint at);
    void isShownChanged(bool shown);
    // Each attempt to register with a watcher ends here, whether or not anything changed.
    void registrationFinished(bool shown);

private:
    void registerWithWatcher();
    void setShown(bool shown);

    QString id_;
    QString title_;
    DBusMenu& menu_;
    QDBusConnection bus_;
    QString serviceName_;
    QDBusServiceWatcher watcherWatcher_;
    QString iconName_;
    QString iconThemePath_;
    DBusIconPixmapList pixmaps_;
    QString toolTipDescription_;
    bool isPublished_ = false;
    bool isShown_ = false;
};

} // namespace brindlewave
