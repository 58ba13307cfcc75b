#pragma once

#include "RowListModel.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace brindlewave {

// One activity log entry as the views show it; each field is a role of the same name.
struct ActivityRow {
    QString entryId;
    QString ruleName;
    QString triggerDisplay;
    QString actionSummary;
    QDateTime timestamp;
    QString timeText; // hours and minutes in the user's locale
    bool isError = false;
    QString detailOutput; // empty when there is none
    friend bool operator==(const ActivityRow&, const ActivityRow&) = default;
};

// The activity log, newest first as the logger keeps it.
class ActivityListModel : public brindlewave::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The activity log comes from the application's view model")

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        RuleNameRole,
        TriggerDisplayRole,
        ActionSummaryRole,
        TimestampRole,
        TimeTextRole,
        IsErrorRole,
        DetailOutputRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ActivityRow>& rows() const { return rows_; }
    // False when the rows were already these.
    bool setRows(std::vector<ActivityRow> rows) { return replaceRows(rows_, std::move(rows)); }

private:
    std::vector<ActivityRow> rows_;
};

} // namespace brindlewave
