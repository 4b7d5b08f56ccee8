/*
 * Turns meetings into flat task rows and serves them to a view. rows() is static and only
 * computes, so its result has to be handed to setRows() to be shown, which replaces the whole list
 * in one model reset.
 */
#include "TaskListModel.h"

#include "kit/ListPage.h"

#include <algorithm>

TaskListModel::TaskListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

std::vector<TaskListModel::Row> TaskListModel::rows(const std::vector<Meeting>& meetings, bool showCompleted)
{
    // The same order as the model's list of action items.
    std::vector<Row> out;
    for (const Meeting& m : meetings) {
        if (m.isArchived || !m.summary)
            continue;
        for (const ActionItem& item : m.summary->actionItems) {
            if (showCompleted || !item.isCompleted)
                out.push_back({m.id, m.title, m.startedAt, item});
        }
    }
    // The stable sort leaves ties as they were collected, which keeps one meeting's items in
    // stored order. Completion outweighs age: pending from day 1, completed from day 3 and pending
    // from day 3 come out as pending 3, pending 1, completed 3.
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        if (a.item.isCompleted != b.item.isCompleted)
            return !a.item.isCompleted;
        return a.startedAt > b.startedAt;
    });
    return out;
}

void TaskListModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.item.title;
    case MeetingIDRole:
        return row.meetingID;
    case ActionItemIDRole:
        return row.item.id;
    case MeetingTitleRole:
        return row.meetingTitle;
    case MeetingDateRole:
        return ListPage::abbreviatedDate(row.startedAt);
    case OwnerRole:
        return row.item.owner.value_or(QString());
    case DueDateRole:
        return row.item.dueDate ? ListPage::abbreviatedDate(*row.item.dueDate) : QString();
    case CompletedRole:
        return row.item.isCompleted;
    default:
        return {};
    }
}
