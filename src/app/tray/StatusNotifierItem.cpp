/*
 * Publishes the tray icon on the session bus and keeps track of whether a host shows it. publish()
 * takes a name, exports the item and its menu, then registers with the watcher, and does so again
 * whenever the watcher's service appears. Registration is a chain of asynchronous calls, and every
 * answer ends in setShown(), which keeps the state and tells the owner. Icon and tooltip setters
 * store their values and signal hosts, which then read the properties back.
 */
#include "StatusNotifierItem.h"

#include "DBusMenu.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QtGlobal>

namespace brindlewave {
namespace {

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

// The menu is held by reference, so it has to outlive the item. The D-Bus types are registered
// here so that they are known before publish() exports anything that uses them.
StatusNotifierItem::StatusNotifierItem(QString id, QString title, DBusMenu& menu, QObject* parent)
    : QObject(parent)
    , id_(std::move(id))
    , title_(std::move(title))
    , menu_(menu)
    , bus_(QDBusConnection::sessionBus()) {
    registerDBusTrayTypes();
}

StatusNotifierItem::~StatusNotifierItem() {
    if (isPublished_) {
        bus_.unregisterObject(QString::fromLatin1(objectPath));
        bus_.unregisterObject(QString::fromLatin1(DBusMenu::objectPath));
        bus_.unregisterService(serviceName_);
    }
}

bool StatusNotifierItem::publish() {
    if (isPublished_) {
        return true;
    }
    if (!bus_.isConnected()) {
        return false;
    }
    // The name hosts know items by; the instance number keeps it unique within the process.
    serviceName_ =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    // The steps run in this order and the first failure ends them. The name comes first because it
    // is what the watcher is given later.
    if (!bus_.registerService(serviceName_) ||
        !bus_.registerObject(QString::fromLatin1(objectPath), this,
                             QDBusConnection::ExportScriptableContents |
                                 QDBusConnection::ExportAllProperties) ||
        !menu_.exportOn(bus_)) {
        return false;
    }
    isPublished_ = true;

    watcherWatcher_.setConnection(bus_);
    watcherWatcher_.addWatchedService(QString::fromLatin1(watcherService));
    // Both directions matter: a watcher that starts late or restarts knows nothing of this item
    // and must be told, and one that goes away takes the icon with it.
    watcherWatcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration |
                                 QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcherWatcher_, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    connect(&watcherWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { setShown(false); });
    const QString service = QString::fromLatin1(watcherService);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.connect(service, watcherPath, watcherInterface, QString::fromLatin1(signal), this,
                     SLOT(registerWithWatcher()));
    }
    // The service watcher reports only changes, so a watcher that was already running is found by
    // this first call.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    const QString service = QString::fromLatin1(watcherService);
    // Without a watcher the answer is given inside this call, so registrationFinished can be
    // emitted before publish() returns. Listeners have to be connected by then.
    if (!bus_.interface()->isServiceRegistered(service)) {
        setShown(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, watcherPath, watcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Asynchronous, so a slow watcher does not block the event loop. As a child of the item, the
    // pending call goes when the item does, and its handler with it.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Deleted later because the object is still emitting the signal being handled.
        w->deleteLater();
        if (w->isError()) {
            setShown(false);
            return;
        }
        // A watcher without a host (KDE's daemon before the panel starts) shows nothing.
        QDBusMessage get = QDBusMessage::createMethodCall(
            QString::fromLatin1(watcherService), watcherPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
        auto* hostCheck = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
        connect(hostCheck, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* h) {
                    h->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *h;
                    // Get wraps the property in a variant. An error counts as no host, as does a
                    // value that does not convert to true.
                    setShown(!reply.isError() && reply.value().variant().toBool());
                });
    });
}

// isShown_ starts false, so a first answer of false emits no isShownChanged, yet
// registrationFinished(false) still goes out. Owners waiting for any answer depend on that.
void StatusNotifierItem::setShown(bool shown) {
    if (shown != isShown_) {
        isShown_ = shown;
        emit isShownChanged(shown);
    }
    emit registrationFinished(shown);
}

void StatusNotifierItem::setIcon(const QString& name, const QString& themePath,
                                 DBusIconPixmapList pixmaps) {
    // All three values are stored before the signal, since a host may read them as soon as it
    // hears it.
    iconName_ = name;
    iconThemePath_ = themePath;
    pixmaps_ = std::move(pixmaps);
    emit NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& description) {
    if (description != toolTipDescription_) {
        toolTipDescription_ = description;
        emit NewToolTip();
    }
}

DBusToolTip StatusNotifierItem::toolTip() const {
    // The picture list stays empty; the icon is given by name alone, and the title is the item's
    // own.
    return {iconName_, {}, title_, toolTipDescription_};
}

QDBusObjectPath StatusNotifierItem::menu() const {
    return QDBusObjectPath(QString::fromLatin1(DBusMenu::objectPath));
}

void StatusNotifierItem::Activate(int x, int y) {
    // Only 0, 0 counts as unknown: a click at 1200, 0 on the top edge keeps its position.
    emit activated(x == 0 && y == 0 ? QPoint() : QPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
    // A middle click: what a primary click does is the least surprising.
    Activate(x, y);
}

void StatusNotifierItem::ContextMenu(int /*x*/, int /*y*/) {
    // The hosts that call this instead of showing the exported menu are rare; the menu is what
    // every host in use shows.
}

// Does nothing, but being exported it gives a host that forwards the wheel a normal reply instead
// of an unknown-method error.
void StatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

void StatusNotifierItem::ProvideXdgActivationToken(const QString& /*token*/) {
    // The panel is an X11 window; a Wayland activation token cannot raise it.
}

} // namespace brindlewave
