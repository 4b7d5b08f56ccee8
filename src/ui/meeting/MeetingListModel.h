#pragma once
// The rows of the meeting browser: what each row shows of its meeting (status,
// title, favourite star, start, end and the first three names), not the whole
// record, so a long list stays light.
#include "records/Meeting.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MeetingIDRole = Qt::UserRole + 1,
        StatusRole,    // Meeting::Status as int
        FavoriteRole,
        ArchivedRole,
        InfoRole,      // "date, time · duration", the duration as of now
        NamesRole,     // the first three participants' names joined with ", "; empty without any
    };

    struct Row {
        QUuid id;
        QString title;
        Meeting::Status status = Meeting::Status::recorded;
        Timestamp startedAt;
        std::optional<Timestamp> endedAt;
        bool isFavorite = false;
        bool isArchived = false;
        QString names;
        QString date; // the start, abbreviated date and short time

        static Row of(const Meeting& meeting);
        // Seconds from the start to the end, or to now without an end; 0 when negative.
        double duration() const;
    };

    explicit MeetingListModel(QObject* parent = nullptr);

    void setRows(std::vector<Row> rows);
    // Some of the rows of `all`, which the caller keeps unchanged (shared, not copied).
    void setRows(std::shared_ptr<const std::vector<Row>> all, std::vector<quint32> shown);
    const Row* row(int index) const;
    std::vector<Row> rows() const; // a copy of the rows shown

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const std::vector<Row>> m_all;
    std::vector<quint32> m_shown; // indexes into m_all, in order

};
