#pragma once

#include "RowListModel.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace brindlewave {

// One rule as the views show it; each field is a role of the same name.
struct RuleRow {
    QString ruleId;
    QString name;
    bool isEnabled = false;
    bool passThroughOriginal = false;
    QDateTime createdAt;
    QString triggerDisplay;
    QString triggerSymbol; // empty for keys
    QString categorySymbol;
    bool isQuickAction = false;
    QString targetText;
    QString targetIcon;    // may be empty
    QString targetAppPath; // may be empty
    QString displayTitle;
    QString panelTitle;
    QString customNote; // may be empty
    bool hasConflict = false;
    QString scopeText; // empty for rules that apply everywhere
    friend bool operator==(const RuleRow&, const RuleRow&) = default;
};

// Rules in the order their owner gives them. (The base is named in full: Qt 6.4's QML type
// registration finds it only so.)
class RuleListModel : public brindlewave::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rule lists come from the view models")

public:
    enum Role {
        RuleIdRole = Qt::UserRole + 1,
        NameRole,
        IsEnabledRole,
        PassThroughOriginalRole,
        CreatedAtRole,
        TriggerDisplayRole,
        TriggerSymbolRole,
        CategorySymbolRole,
        IsQuickActionRole,
        TargetTextRole,
        TargetIconRole,
        TargetAppPathRole,
        DisplayTitleRole,
        PanelTitleRole,
        CustomNoteRole,
        HasConflictRole,
        ScopeTextRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<RuleRow>& rows() const { return rows_; }
    // The row with this id, in any case; null when there is none.
    const RuleRow* find(const QString& ruleId) const;
    // False when the rows were already these.
    bool setRows(std::vector<RuleRow> rows) { return replaceRows(rows_, std::move(rows)); }

private:
    std::vector<RuleRow> rows_;
};

} // namespace brindlewave
