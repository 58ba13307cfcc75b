#pragma once

#include "DBusTrayTypes.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace brindlewave {

// A flat menu published over com.canonical.dbusmenu, the menu a StatusNotifierItem host shows on
// a secondary click. Items are numbered from 1 in the order given; 0 is the root.
class DBusMenu : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    struct Item {
        QString label; // empty: a separator
        bool isEnabled = true;
        friend bool operator==(const Item&, const Item&) = default;
    };

    static constexpr const char* objectPath = "/MenuBar";

    explicit DBusMenu(QObject* parent = nullptr);

    // Publishes the menu on `bus`; false when the path is taken.
    bool exportOn(QDBusConnection bus);
    // Replaces the items; hosts that show the menu are told when anything changed.
    void setItems(QVector<Item> items);
    const QVector<Item>& items() const { return items_; }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The D-Bus interface.
    // QtDBus finds the types of methods by name: they are spelled in full.
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                brindlewave::DBusMenuLayoutItem& layout);
    Q_SCRIPTABLE QList<brindlewave::DBusMenuItemProperties>
    GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data,
                            uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const QList<brindlewave::DBusMenuEvent>& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    Q_SCRIPTABLE void
    ItemsPropertiesUpdated(const QList<brindlewave::DBusMenuItemProperties>& updatedProps,
                           const QList<brindlewave::DBusMenuItemKeys>& removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

    // An item was clicked: its index in items().
    void triggered(int index);
    // The host is about to show the menu: a chance to bring the items up to date.
    void aboutToShow();

private:
    QVariantMap propertiesOf(int id, const QStringList& names) const;

    QVector<Item> items_;
    uint revision_ = 1;
};

} // namespace brindlewave
