/*
 * Turns the library's companies, people and meetings into a flat, searchable list with per-company
 * figures. Loading keeps only what counting needs, drops the old tally and refilters; a search
 * change only refilters. The tally covers the whole library, not just the shown rows, and is built
 * the first time a row's figures are asked for, then reused until the next load.
 */
#include "CompaniesListModel.h"

#include "DirectoryRowDelegate.h"

#include <QSet>

CompaniesListModel::CompaniesListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QString CompaniesListModel::peopleCountText(int count) { return QString::number(count) + QStringLiteral(" personas"); }

void CompaniesListModel::setLibrary(const QStringList& companies, const std::vector<Participant>& people,
                                    const std::vector<Meeting>& meetings)
{
    m_companies = companies;
    m_peopleCompanies.clear();
    for (const Participant& p : people)
        m_peopleCompanies.push_back(p.company);
    m_meetings.clear();
    m_meetings.reserve(meetings.size());
    for (const Meeting& m : meetings) {
        Entry e{m.id, {}};
        for (const Participant& p : m.participants) {
            if (p.company)
                e.companies << *p.company;
        }
        m_meetings.push_back(std::move(e));
    }
    // Must precede refilter(): the model reset makes views read data() again, which would
    // otherwise return the previous library's figures.
    m_counts.reset();
    refilter();
}

void CompaniesListModel::setSearch(const QString& search)
{
    // An unchanged search skips the model reset, which would cost attached views their selection.
    if (search == m_search)
        return;
    m_search = search;
    refilter();
}

void CompaniesListModel::refilter()
{
    beginResetModel();
    m_shown.clear();
    for (const QString& company : m_companies) {
        if (m_search.isEmpty() || company.contains(m_search, Qt::CaseInsensitive))
            m_shown << company;
    }
    endResetModel();
}

CompaniesListModel::Counts CompaniesListModel::counts(const QString& company) const
{
    if (!m_counts) {
        // Names compare exactly: "Acme" and "acme" are two companies.
        QHash<QString, Counts> byName;
        for (const auto& c : m_peopleCompanies) {
            if (c)
                ++byName[*c].people;
        }
        for (const Entry& m : m_meetings) {
            // Starts afresh for each meeting, so three participants from Acme add one to its
            // meetings, not three.
            QSet<QString> seen;
            for (const QString& c : m.companies) {
                if (seen.contains(c))
                    continue;
                seen.insert(c);
                Counts& counts = byName[c];
                // The first meeting in the order passed to setLibrary() supplies the ID, so
                // "latest" holds only if callers pass newest first.
                if (counts.meetings++ == 0)
                    counts.latestMeetingID = m.id;
            }
        }
        m_counts = std::move(byName);
    }
    // A company with no people or meetings gets a default Counts, and the lookup adds no entry.
    return m_counts->value(company);
}

int CompaniesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant CompaniesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_shown.size()))
        return {};
    const QString& company = m_shown[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return company;
    case DirectoryRole::SecondLineRole:
        return peopleCountText(counts(company).people);
    case DirectoryRole::MeetingCountRole:
        return counts(company).meetings;
    case DirectoryRole::LatestMeetingIDRole:
        return counts(company).latestMeetingID;
    default:
        return {};
    }
}
