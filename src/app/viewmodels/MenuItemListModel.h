#pragma once

#include "RowListModel.h"

#include <QString>
#include <vector>

namespace brindlewave {

// One menu item as the views show it; each field is a role of the same name (none of them a
// property a menu item already has, so delegates can require them all).
struct MenuItemRow {
    int command = 0; // what the item does, as its owner numbers it
    QString label;   // empty for a divider
    bool isSwitch = false;
    bool isChecked = false;
    friend bool operator==(const MenuItemRow&, const MenuItemRow&) = default;
};

// A menu's items in order.
class MenuItemListModel : public brindlewave::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Menus come from the view models")

public:
    enum Role { CommandRole = Qt::UserRole + 1, LabelRole, IsSwitchRole, IsCheckedRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<MenuItemRow>& rows() const { return rows_; }
    // False when the rows were already these.
    bool setRows(std::vector<MenuItemRow> rows) { return replaceRows(rows_, std::move(rows)); }

private:
    std::vector<MenuItemRow> rows_;
};

} // namespace brindlewave
