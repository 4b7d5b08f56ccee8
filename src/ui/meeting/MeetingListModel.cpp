#include "MeetingListModel.h"

#include "DurationFormatter.h"
#include "ViewKit.h"

MeetingListModel::Row MeetingListModel::Row::of(const Meeting& meeting)
{
    Row r;
    r.id = meeting.id;
    r.title = meeting.title;
    r.status = meeting.status;
    r.startedAt = meeting.startedAt;
    r.endedAt = meeting.endedAt;
    r.isFavorite = meeting.isFavorite;
    r.isArchived = meeting.isArchived;
    QStringList names;
    for (size_t i = 0; i < meeting.participants.size() && i < 3; ++i)
        names << meeting.participants[i].name;
    r.names = names.join(QStringLiteral(", "));
    r.date = ViewDates::abbreviatedDateTime(meeting.startedAt);
    return r;
}

double MeetingListModel::Row::duration() const
{
    const Timestamp end = endedAt ? *endedAt : Clock::now();
    const double seconds = end.secondsSince(startedAt);
    return seconds > 0 ? seconds : 0;
}

MeetingListModel::MeetingListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void MeetingListModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const MeetingListModel::Row* MeetingListModel::row(int index) const
{
    return index >= 0 && index < int(m_rows.size()) ? &m_rows[size_t(index)] : nullptr;
}

int MeetingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MeetingListModel::data(const QModelIndex& index, int role) const
{
    const Row* r = row(index.row());
    if (!r || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole: return r->title;
    case MeetingIDRole: return r->id;
    case StatusRole: return int(r->status);
    case FavoriteRole: return r->isFavorite;
    case ArchivedRole: return r->isArchived;
    case InfoRole: return r->date + QStringLiteral(" \u00B7 ") + DurationFormatter::words(r->duration());
    case NamesRole: return r->names;
    default: return {};
    }
}
