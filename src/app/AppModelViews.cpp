// Derived views of the library: computed on every read, never cached.
#include "AppModel.h"
#include "AppServices.h"
#include "search/MeetingIndex.h"
#include "text/TextFolder.h"
#include "search/MeetingWordIndex.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace {
QCollator caseInsensitiveCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}
} // namespace

std::optional<Meeting> AppModel::selectedMeeting() const
{
    if (!m_selectedMeetingID)
        return std::nullopt;
    const Meeting* found = meeting(*m_selectedMeetingID);
    return found ? std::optional<Meeting>(*found) : std::nullopt;
}

std::optional<ChatThread> AppModel::selectedChatThread() const
{
    if (!m_selectedChatThreadID)
        return std::nullopt;
    for (const ChatThread& thread : m_chatThreads) {
        if (thread.id == *m_selectedChatThreadID)
            return thread;
    }
    return std::nullopt;
}

std::vector<Meeting> AppModel::visibleMeetings() const
{
    using Kind = SidebarDestination::Kind;
    std::vector<Meeting> out;
    const std::optional<SidebarDestination>& d = m_selectedDestination;
    for (const Meeting& m : m_meetings) {
        bool keep = !m.isArchived;
        if (d && d->kind == Kind::folder)
            keep = !m.isArchived && m.folderID == d->folderID;
        else if (d && d->kind == Kind::favorites)
            keep = !m.isArchived && m.isFavorite;
        else if (d && d->kind == Kind::archive)
            keep = m.isArchived;
        if (keep)
            out.push_back(m);
    }
    return out;
}

std::vector<MeetingActionItem> AppModel::allActionItems() const
{
    std::vector<MeetingActionItem> out;
    for (const Meeting& m : m_meetings) {
        if (m.isArchived || !m.summary)
            continue;
        for (const ActionItem& item : m.summary->actionItems)
            out.push_back({m, item});
    }
    std::stable_sort(out.begin(), out.end(), [](const MeetingActionItem& a, const MeetingActionItem& b) {
        if (a.item.isCompleted != b.item.isCompleted)
            return !a.item.isCompleted;
        return a.meeting.startedAt > b.meeting.startedAt;
    });
    return out;
}

std::optional<SalesPlaybook> AppModel::salesPlaybook(const Meeting& meeting) const
{
    if (!meeting.salesPlaybookID)
        return std::nullopt;
    for (const SalesPlaybook& playbook : m_salesPlaybooks) {
        if (playbook.id == *meeting.salesPlaybookID)
            return playbook;
    }
    return std::nullopt;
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
    auto mentions = [&](const QString& text) {
        const QString lowered = locale.toLower(text);
        return std::any_of(terms.begin(), terms.end(), [&](const QString& t) { return lowered.contains(t); });
    };
    // Matches are sorted by reference and only the kept ones copied: a short text
    // can match most of the library while the sales tab asks on every keystroke.
    std::vector<const Meeting*> matches;
    for (const Meeting& m : m_meetings) {
        if (m.id == meeting.id || m.isArchived)
            continue;
        bool related = std::any_of(m.participants.begin(), m.participants.end(),
                                   [&](const Participant& p) { return mentions(p.searchableText()); });
        if (!related && m.researchBrief)
            related = mentions(m.researchBrief->searchableText());
        if (related)
            matches.push_back(&m);
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Meeting* a, const Meeting* b) { return a->startedAt > b->startedAt; });
    matches.resize(std::min<size_t>(matches.size(), size_t(std::max(limit, 1))));
    std::vector<Meeting> out;
    out.reserve(matches.size());
    for (const Meeting* m : matches)
        out.push_back(*m);
    return out;
}

std::vector<Participant> AppModel::people() const
{
    // One entry per person, keyed as the search keys people, so that a blank
    // e-mail does not merge distinct people; the last record met wins.
    std::vector<QString> order;
    QHash<QString, Participant> byKey;
    const std::shared_ptr<const TextFolder> folder = m_meetingIndex->folder();
    for (const Meeting& m : m_meetings) {
        for (const Participant& p : m.participants) {
            const QString key = LocalSearchEngine::personKey(p, *folder);
            if (!byKey.contains(key))
                order.push_back(key);
            byKey.insert(key, p);
        }
    }
    std::vector<Participant> out;
    out.reserve(order.size());
    for (const QString& key : order)
        out.push_back(byKey.value(key));
    const QCollator collator = caseInsensitiveCollator();
    std::stable_sort(out.begin(), out.end(),
                     [&](const Participant& a, const Participant& b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

QStringList AppModel::companies() const
{
    QStringList out;
    QSet<QString> seen;
    for (const Meeting& m : m_meetings) {
        for (const Participant& p : m.participants) {
            if (!p.company || p.company->isEmpty() || seen.contains(*p.company))
                continue;
            seen.insert(*p.company);
            out << *p.company;
        }
    }
    const QCollator collator = caseInsensitiveCollator();
    std::stable_sort(out.begin(), out.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return out;
}

namespace {
// While the library is read, the words of the meetings read so far reach the search's
// index when the reading ends, in one pass: indexing them here, on the interface's
// thread, would hold the window for seconds. Until then only those indexed already are
// searched; the views search again once the reading ends.
std::vector<Meeting> indexedMeetings(MeetingIndex& index, const std::vector<Meeting>& meetings)
{
    std::vector<const Meeting*> all;
    all.reserve(meetings.size());
    for (const Meeting& m : meetings)
        all.push_back(&m);
    const std::vector<bool> indexed = index.searchWords().current(all);
    std::vector<Meeting> out;
    for (size_t i = 0; i < meetings.size(); ++i)
        if (indexed[i])
            out.push_back(meetings[i]);
    return out;
}
} // namespace

void AppModel::prepareSearch() const
{
    if (isSearchComplete())
        m_searchEngine.prepare(m_meetings, m_meetingsRevision);
}

std::vector<LocalSearchResult> AppModel::searchResults() const
{
    // Once complete, a meeting that changed on disk since it was listed is indexed
    // anew as it is first searched (its listed entry no longer holds its texts).
    if (!isSearchComplete() && !m_searchQuery.trimmed().isEmpty())
        return m_searchEngine.search(m_searchQuery, indexedMeetings(*m_meetingIndex, m_meetings), m_folders, m_templates,
                                      searchResultLimit, 0);
    return m_searchEngine.search(m_searchQuery, m_meetings, m_folders, m_templates, searchResultLimit,
                                  m_meetingsRevision);
}
