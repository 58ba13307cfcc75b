/*
 * Serves the activity rows to views by role: data picks one field of one row, and roleNames gives
 * each role the name that QML delegates use. The rows are replaced only through setRows in the
 * header, so nothing here signals a change.
 */
#include "ActivityListModel.h"

namespace brindlewave {

int ActivityListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative row, so only the upper end is tested; with three rows, row 3
    // gives an empty QVariant.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const ActivityRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (static_cast<Role>(role)) {
    case EntryIdRole:
        return row.entryId;
    case RuleNameRole:
        return row.ruleName;
    case TriggerDisplayRole:
        return row.triggerDisplay;
    case ActionSummaryRole:
        return row.actionSummary;
    case TimestampRole:
        return row.timestamp;
    case TimeTextRole:
        return row.timeText;
    case IsErrorRole:
        return row.isError;
    case DetailOutputRole:
        return row.detailOutput;
    }
    return {};
}

QHash<int, QByteArray> ActivityListModel::roleNames() const {
    return {
        {EntryIdRole, "entryId"},
        {RuleNameRole, "ruleName"},
        {TriggerDisplayRole, "triggerDisplay"},
        {ActionSummaryRole, "actionSummary"},
        {TimestampRole, "timestamp"},
        {TimeTextRole, "timeText"},
        {IsErrorRole, "isError"},
        {DetailOutputRole, "detailOutput"},
    };
}

} // namespace brindlewave
