#pragma once

#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace brindlewave {

// One picture of a StatusNotifierItem icon: width, height and ARGB32 pixels in network byte
// order, D-Bus "(iiay)".
struct DBusIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    static DBusIconPixmap fromImage(const QImage& image);
};
using DBusIconPixmapList = QList<DBusIconPixmap>;

// The item's tooltip, D-Bus "(sa(iiay)ss)": icon name, icon pictures, title and body.
struct DBusToolTip {
    QString iconName;
    DBusIconPixmapList pixmaps;
    QString title;
    QString description;
};

// A node of a com.canonical.dbusmenu layout, D-Bus "(ia{sv}av)": the children travel as
// variants holding nodes of the same type.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// An item's properties as GetGroupProperties returns them, D-Bus "(ia{sv})".
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// An item's removed properties, D-Bus "(ias)".
struct DBusMenuItemKeys {
    int id = 0;
    QStringList keys;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// One event of EventGroup, D-Bus "(isvu)".
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// Makes the types above known to Qt's D-Bus; call before the first object is exported.
void registerDBusTrayTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const DBusIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

} // namespace brindlewave

Q_DECLARE_METATYPE(brindlewave::DBusIconPixmap)
Q_DECLARE_METATYPE(brindlewave::DBusToolTip)
Q_DECLARE_METATYPE(brindlewave::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(brindlewave::DBusMenuItemProperties)
Q_DECLARE_METATYPE(brindlewave::DBusMenuItemKeys)
Q_DECLARE_METATYPE(brindlewave::DBusMenuEvent)
