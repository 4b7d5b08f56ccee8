#pragma once
// The rows of the task list: the action items of the meetings that are not
// archived, pending before completed, newer meetings first, each meeting's
// items in their stored order. A row keeps only what it shows, not a copy of
// its whole meeting, so a long list stays light.
#include "records/Meeting.h"

#include <QAbstractListModel>
#include <vector>

class AppModel;

class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MeetingIDRole = Qt::UserRole + 1,
        ActionItemIDRole,
        MeetingTitleRole,
        MeetingDateRole, // the meeting's start as an abbreviated date
        OwnerRole,       // the owner text, empty when absent
        DueDateRole,     // the due date as an abbreviated date, empty when absent
        CompletedRole,
    };

    struct Row {
        QUuid meetingID;
        QString meetingTitle;
        Timestamp startedAt;
        ActionItem item;
    };

    explicit TaskListModel(QObject* parent = nullptr);

    // The rows for `meetings` (the model's list, newest first); completed items
    // only when `showCompleted`.
    static std::vector<Row> rows(const std::vector<Meeting>& meetings, bool showCompleted);

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& allRows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> m_rows;
};
