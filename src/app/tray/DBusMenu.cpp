/*
 * Serves a flat menu over D-Bus. Id 0 is the root and the entry at index i has id i + 1, so an id
 * is a position and may mean another entry once the list is replaced. Replacing the list raises
 * the revision that a layout request returns, and a click comes in as an event and leaves as a
 * signal carrying the list index. An entry with an empty label is a separator.
 */
#include "DBusMenu.h"

namespace brindlewave {

DBusMenu::DBusMenu(QObject* parent)
    : QObject(parent) {}

bool DBusMenu::exportOn(QDBusConnection bus) {
    return bus.registerObject(
        QString::fromLatin1(objectPath), QStringLiteral("com.canonical.dbusmenu"), this,
        QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties);
}

void DBusMenu::setItems(QVector<Item> items) {
    // An equal list keeps its revision, so hosts are not told to fetch the same layout again.
    if (items == items_) {
        return;
    }
    items_ = std::move(items);
    ++revision_;
    emit LayoutUpdated(revision_, 0);
}

// With three items, id 3 reads items_[2], while id 4 or a negative id yields an empty map.
QVariantMap DBusMenu::propertiesOf(int id, const QStringList& names) const {
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (id > 0 && id <= items_.size()) {
        const Item& item = items_[id - 1];
        if (item.label.isEmpty()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            all.insert(QStringLiteral("label"), item.label);
            all.insert(QStringLiteral("enabled"), item.isEnabled);
        }
    }
    // No names means all properties; otherwise names the item lacks are left out.
    if (names.isEmpty()) {
        return all;
    }
    QVariantMap wanted;
    for (const QString& name : names) {
        if (all.contains(name)) {
            wanted.insert(name, all.value(name));
        }
    }
    return wanted;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         DBusMenuLayoutItem& layout) {
    layout = {};
    layout.id = parentId;
    layout.properties = propertiesOf(parentId, propertyNames);
    // Only the root has children; a depth of 0 asks for the node alone.
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= items_.size(); ++id) {
            layout.children.append({id, propertiesOf(id, propertyNames), {}});
        }
    }
    return revision_;
}

QList<DBusMenuItemProperties> DBusMenu::GetGroupProperties(const QList<int>& ids,
                                                           const QStringList& propertyNames) {
    QList<DBusMenuItemProperties> result;
    for (const int id : ids) {
        // Ids outside the menu are dropped from the answer without an error.
        if (id >= 0 && id <= items_.size()) {
            result.append({id, propertiesOf(id, propertyNames)});
        }
    }
    return result;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString& name) {
    return QDBusVariant(propertiesOf(id, {name}).value(name));
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant& /*data*/,
                     uint /*timestamp*/) {
    if (eventId == QStringLiteral("clicked") && id > 0 && id <= items_.size()) {
        const Item& item = items_[id - 1];
        // The host decides what it sends, so clicks on separators and disabled entries are
        // filtered here.
        if (!item.label.isEmpty() && item.isEnabled) {
            emit triggered(id - 1);
        }
    }
}

QList<int> DBusMenu::EventGroup(const QList<DBusMenuEvent>& events) {
    QList<int> unknown;
    for (const DBusMenuEvent& event : events) {
        // The root's id 0 is accepted as known, though Event does nothing for it.
        if (event.id < 0 || event.id > items_.size()) {
            unknown.append(event.id);
            continue;
        }
        Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return unknown;
}

bool DBusMenu::AboutToShow(int id) {
    if (id != 0) {
        return false;
    }
    // A directly connected listener may call setItems during the signal. A revision going from 4
    // to 5 then tells the host to fetch the layout again; a queued listener would be too late to
    // count.
    const uint before = revision_;
    emit aboutToShow();
    return revision_ != before;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> updated;
    idErrors.clear();
    for (const int id : ids) {
        if (id < 0 || id > items_.size()) {
            // Ids in range whose layout did not change appear in neither list.
            idErrors.append(id);
        } else if (AboutToShow(id)) {
            updated.append(id);
        }
    }
    return updated;
}

} // namespace brindlewave
