/*
 * Serves a flat list of rule rows to QML, one role for each field of a row. Views learn the role
 * names from roleNames, then ask rowCount and data, which read rows_; setRows replaces that vector
 * as a whole. The switch in data and the table in roleNames must stay in step, since a role
 * missing from either cannot be shown by name.
 */
#include "RuleListModel.h"

#include <algorithm>

namespace brindlewave {

// A valid parent asks for the children of a row, and rows here have none.
int RuleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const {
    // A valid index may still be older than the current rows: with five rows, row 5 gives an empty
    // value.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const RuleRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (static_cast<Role>(role)) {
    case RuleIdRole:
        return row.ruleId;
    case NameRole:
        return row.name;
    case IsEnabledRole:
        return row.isEnabled;
    case PassThroughOriginalRole:
        return row.passThroughOriginal;
    case CreatedAtRole:
        return row.createdAt;
    case TriggerDisplayRole:
        return row.triggerDisplay;
    case TriggerSymbolRole:
        return row.triggerSymbol;
    case CategorySymbolRole:
        return row.categorySymbol;
    case IsQuickActionRole:
        return row.isQuickAction;
    case TargetTextRole:
        return row.targetText;
    case TargetIconRole:
        return row.targetIcon;
    case TargetAppPathRole:
        return row.targetAppPath;
    case DisplayTitleRole:
        return row.displayTitle;
    case PanelTitleRole:
        return row.panelTitle;
    case CustomNoteRole:
        return row.customNote;
    case HasConflictRole:
        return row.hasConflict;
    case ScopeTextRole:
        return row.scopeText;
    }
    // Roles outside the enumeration, such as Qt::DisplayRole, end here.
    return {};
}

QHash<int, QByteArray> RuleListModel::roleNames() const {
    return {
        {RuleIdRole, "ruleId"},
        {NameRole, "name"},
        {IsEnabledRole, "isEnabled"},
        {PassThroughOriginalRole, "passThroughOriginal"},
        {CreatedAtRole, "createdAt"},
        {TriggerDisplayRole, "triggerDisplay"},
        {TriggerSymbolRole, "triggerSymbol"},
        {CategorySymbolRole, "categorySymbol"},
        {IsQuickActionRole, "isQuickAction"},
        {TargetTextRole, "targetText"},
        {TargetIconRole, "targetIcon"},
        {TargetAppPathRole, "targetAppPath"},
        {DisplayTitleRole, "displayTitle"},
        {PanelTitleRole, "panelTitle"},
        {CustomNoteRole, "customNote"},
        {HasConflictRole, "hasConflict"},
        {ScopeTextRole, "scopeText"},
    };
}

// A linear search for the first match. The pointer leads into rows_, so copy the row if it must
// outlast the next change of rows.
const RuleRow* RuleListModel::find(const QString& ruleId) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const RuleRow& row) {
        return row.ruleId.compare(ruleId, Qt::CaseInsensitive) == 0;
    });
    return found != rows_.end() ? &*found : nullptr;
}

} // namespace brindlewave
