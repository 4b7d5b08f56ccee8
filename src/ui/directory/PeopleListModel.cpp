/*
 * Filters the people by the search text and works out, on demand, how many meetings each one takes
 * part in. setLibrary() and setSearch() both lead to refilter(), which rebuilds the shown rows
 * inside a model reset. The meeting counts have two caches filled from const code: one by merge
 * key, built in a single pass over the meetings, and one by person ID, which spares computing the
 * key again. A new library drops both; a new search keeps them.
 */
#include "PeopleListModel.h"

#include "DirectoryRowDelegate.h"
#include "search/LocalSearchEngine.h"
#include "text/TextUtils.h"

#include <QSet>

PeopleListModel::PeopleListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QString PeopleListModel::initials(const QString& name)
{
    // Only the space separates words: a tab stays inside its word.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    // "Ana María López" gives "AM"; a single word gives one character and a blank name an empty
    // string.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        out += TextUtils::prefixCharacters(words[i], 1);
    return out.toUpper();
}

QString PeopleListModel::contactLine(const Participant& person)
{
    // A blank e-mail or an empty company is no contact data.
    if (const auto email = LocalSearchEngine::usableEmail(person))
        return *email;
    if (person.company && !person.company->isEmpty())
        return *person.company;
    return QStringLiteral("Sin datos de contacto");
}

bool PeopleListModel::matches(const Participant& person, const QString& search)
{
    return search.isEmpty() || person.searchableText().contains(search, Qt::CaseInsensitive);
}

void PeopleListModel::setLibrary(std::vector<Participant> people, const std::vector<Meeting>& meetings)
{
    m_people = std::move(people);
    // refilter() spots outdated texts by their number alone, so without this a new library with as
    // many people as the old one would be searched by the old texts.
    m_searchable.clear();
    // Only what relating needs; the keys are worked out on first use.
    m_meetings.clear();
    m_meetings.reserve(meetings.size());
    for (const Meeting& m : meetings)
        m_meetings.push_back({m.id, m.participants});
    // Both go before refilter(), because the end of its reset makes views ask for data again.
    m_related.reset();
    m_byPerson.clear();
    refilter();
}

void PeopleListModel::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    refilter();
}

void PeopleListModel::refilter()
{
    beginResetModel();
    m_shown.clear();
    if (m_searchable.size() != m_people.size()) {
        m_searchable.clear();
        m_searchable.reserve(m_people.size());
        for (const Participant& p : m_people)
            m_searchable.push_back(p.searchableText());
    }
    for (size_t i = 0; i < m_people.size(); ++i) {
        if (m_search.isEmpty() || m_searchable[i].contains(m_search, Qt::CaseInsensitive))
            m_shown.push_back(m_people[i]);
    }
    endResetModel();
}

PeopleListModel::Related PeopleListModel::related(const Participant& person) const
{
    if (!m_related) {
        // Same key as the people list merges by, so a merged person counts the
        // meetings of every participant it stands for.
        QHash<QString, Related> byKey;
        for (const Entry& m : m_meetings) {
            QSet<QString> seen;
            for (const Participant& p : m.participants) {
                const QString key = LocalSearchEngine::personKey(p, m_folder);
                // Two participants with the same key in one meeting count as one.
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                Related& r = byKey[key];
                // Meetings come newest first, so the ID is taken at the first one only: over three
                // meetings the count goes to 3 and the ID stays that of the newest.
                if (r.count++ == 0)
                    r.latestMeetingID = m.id;
            }
        }
        m_related = std::move(byKey);
    }
    // Rows ask several times per paint: remember each person's answer.
    if (const auto it = m_byPerson.constFind(person.id); it != m_byPerson.constEnd())
        return *it;
    // An unknown key gives a default Related, count 0 and a null ID, which the delegate shows as a
    // row with no link.
    const Related r = m_related->value(LocalSearchEngine::personKey(person, m_folder));
    m_byPerson.insert(person.id, r);
    return r;
}

int PeopleListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant PeopleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_shown.size()))
        return {};
    const Participant& p = m_shown[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return p.name;
    case DirectoryRole::SecondLineRole:
        return contactLine(p);
    case DirectoryRole::BadgeTextRole:
        return initials(p.name);
    case DirectoryRole::MeetingCountRole:
        return related(p).count;
    case DirectoryRole::LatestMeetingIDRole:
        return related(p).latestMeetingID;
    case PersonIDRole:
        return p.id;
    case EmailRole:
        return p.email ? QVariant(*p.email) : QVariant();
    case CompanyRole:
        return p.company ? QVariant(*p.company) : QVariant();
    default:
        return {};
    }
}
