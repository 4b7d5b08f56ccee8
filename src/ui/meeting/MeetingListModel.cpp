/*
 * Turns meetings into light rows and serves them to a Qt view by role. Both forms of setRows end
 * in one shared constant vector plus a list of indexes into it; a view's row number is looked up
 * in that list first, then in the vector. The shown choice or order can so change without copying
 * a row.
 */
#include "MeetingListModel.h"

#include "clock/Clock.h"
#include "kit/ViewKit.h"
#include "text/DurationFormatter.h"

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

// Shows the rows in the order given, through the indexes 0, 1, 2 and so on. The vector is new at
// each call, so this form always resets the model.
void MeetingListModel::setRows(std::vector<Row> rows)
{
    std::vector<quint32> shown(rows.size());
    for (size_t i = 0; i < shown.size(); ++i)
        shown[i] = quint32(i);
    setRows(std::make_shared<const std::vector<Row>>(std::move(rows)), std::move(shown));
}

void MeetingListModel::setRows(std::shared_ptr<const std::vector<Row>> all, std::vector<quint32> shown)
{
    // The vectors are compared by address, not by content: changed rows have to come in a new
    // vector to be noticed.
    if (all == m_all && shown == m_shown)
        return; // the same rows: the view keeps its layout and place
    beginResetModel();
    m_all = std::move(all);
    m_shown = std::move(shown);
    endResetModel();
}

const MeetingListModel::Row* MeetingListModel::row(int index) const
{
    // The range check also covers the time before the first setRows, when m_all is null. The
    // indexes in m_shown must lie inside m_all.
    return index >= 0 && index < int(m_shown.size()) ? &(*m_all)[m_shown[size_t(index)]] : nullptr;
}

std::vector<MeetingListModel::Row> MeetingListModel::rows() const
{
    std::vector<Row> out;
    out.reserve(m_shown.size());
    for (quint32 i : m_shown)
        out.push_back((*m_all)[i]);
    return out;
}

int MeetingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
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
