#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace brindlewave {

// A list of value rows for the views, kept by position: new rows replace the old ones in place
// and only the tail is added or removed, so a view keeps its delegates (and the hover under the
// pointer) when a rule is switched on or off.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // Replaces `current` with `next` and signals what changed; false when nothing did.
    template <typename Row> bool replaceRows(std::vector<Row>& current, std::vector<Row> next) {
        if (current == next) {
            return false;
        }
        const int oldCount = static_cast<int>(current.size());
        const int newCount = static_cast<int>(next.size());
        const int kept = std::min(oldCount, newCount);
        if (newCount < oldCount) {
            beginRemoveRows({}, newCount, oldCount - 1);
            current.resize(static_cast<std::size_t>(newCount));
            endRemoveRows();
        }
        for (int row = 0; row < kept; ++row) {
            auto& slot = current[static_cast<std::size_t>(row)];
            if (!(slot == next[static_cast<std::size_t>(row)])) {
                slot = std::move(next[static_cast<std::size_t>(row)]);
                emit dataChanged(index(row), index(row));
            }
        }
        if (newCount > oldCount) {
            beginInsertRows({}, oldCount, newCount - 1);
            for (int row = oldCount; row < newCount; ++row) {
                current.push_back(std::move(next[static_cast<std::size_t>(row)]));
            }
            endInsertRows();
        }
        if (newCount != oldCount) {
            emit countChanged();
        }
        return true;
    }
};

} // namespace brindlewave
