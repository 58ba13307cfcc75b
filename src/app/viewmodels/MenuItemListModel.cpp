/*
 * Answers a view's questions about the menu rows: how many there are, what a row holds for a role,
 * and the name under which delegates read that role.
 */
#include "MenuItemListModel.h"

namespace brindlewave {

int MenuItemListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MenuItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const MenuItemRow& row = rows_[static_cast<std::size_t>(index.row())];
    // A role outside the enum, such as Qt::DisplayRole, matches no case and gets an empty variant.
    switch (static_cast<Role>(role)) {
    case CommandRole:
        return row.command;
    case LabelRole:
        return row.label;
    case IsSwitchRole:
        return row.isSwitch;
    case IsCheckedRole:
        return row.isChecked;
    }
    return {};
}

QHash<int, QByteArray> MenuItemListModel::roleNames() const {
    return {{CommandRole, "command"},
            {LabelRole, "label"},
            {IsSwitchRole, "isSwitch"},
            {IsCheckedRole, "isChecked"}};
}

} // namespace brindlewave
