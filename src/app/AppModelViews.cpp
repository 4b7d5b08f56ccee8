// Derived views of the library: computed on every read, never cached.
#include "AppModel.h"

#include <QLocale>
#include <algorithm>

std::optional<SalesPlaybook> AppModel::salesPlaybook(const Meeting& meeting) const
{
    if (!meeting.salesPlaybookID)
        return std::nullopt;
    const auto it = std::find_if(m_salesPlaybooks.begin(), m_salesPlaybooks.end(),
                                 [&](const SalesPlaybook& p) { return p.id == *meeting.salesPlaybookID; });
    if (it == m_salesPlaybooks.end())
        return std::nullopt;
    return *it;
}

std::vector<Meeting> AppModel::relatedSalesMeetings(const Meeting& meeting, const QString& person,
                                                    const QString& company, int limit) const
{
    const QLocale locale;
    QStringList terms;
    for (const QString& term : {person.trimmed(), company.trimmed()}) {
        if (!term.isEmpty())
            terms << locale.toLower(term);
    }
    if (terms.isEmpty())
        return {};

    const auto mentions = [&](const QString& text) {
        const QString lowered = locale.toLower(text);
        return std::any_of(terms.begin(), terms.end(), [&](const QString& t) { return lowered.contains(t); });
    };
    std::vector<Meeting> related;
    for (const Meeting& m : m_meetings) {
        if (m.id == meeting.id || m.isArchived)
            continue;
        const bool byParticipant = std::any_of(m.participants.begin(), m.participants.end(),
                                               [&](const Participant& p) { return mentions(p.searchableText()); });
        if (byParticipant || (m.researchBrief && mentions(m.researchBrief->searchableText())))
            related.push_back(m);
    }
    std::stable_sort(related.begin(), related.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
    related.resize(std::min(related.size(), std::size_t(std::max(limit, 1))));
    return related;
}
