/*
 * Finds meetings, folders, templates, people and companies that contain at least one word of a
 * query, and ranks them in one list. The query is folded for the locale and split at white space.
 * Meetings are looked up in a shared word index, one per locale, while the other kinds are folded
 * and scanned on each search. Hits are collected with their scores, the best `limit` are put in
 * order, and only then do meeting hits get their date subtitle. LocalSearchIndex fills the same
 * indexes ahead of a search, and indexMeeting also feeds the meeting list filter.
 */
#include "LocalSearchEngine.h"
#include "LocalSearchIndex.h"

#include "MeetingListFilter.h"
#include "MeetingWordIndex.h"
#include "TextFolder.h"
#include "TextUtils.h"

#include <QCollator>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <map>

// Hashing has_value() beside value_or() feeds different data for an absent meetingID and for a
// null QUuid.
size_t qHash(const LocalSearchResult& r, size_t seed) noexcept
{
    return qHashMulti(seed, r.id, int(r.kind), r.title, r.subtitle, r.meetingID.has_value(),
                      r.meetingID.value_or(QUuid()), r.score);
}

namespace {

QString canonical(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QStringList queryWords(const QString& folded)
{
    QStringList words;
    qsizetype start = -1;
    // The loop goes one step past the end and treats that position as a space, which closes a last
    // word with nothing after it. For "ana  paz" it cuts at 3, skips the second space because no
    // word is open, and cuts again at 8.
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool space = i == folded.size() || folded.at(i).isSpace();
        if (space && start >= 0) {
            words.append(folded.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// Each query word found adds the weight once, however often it occurs in the text. With weight 5
// and words "ana", "paz", "sol", the text "ana y paz, ana" scores 10. Matching is by substring, so
// "paz" is also found in "capaz".
qint64 score(const QString& folded, const QStringList& words, qint64 weight)
{
    qint64 total = 0;
    for (const QString& w : words)
        if (folded.contains(w))
            total += weight;
    return total;
}

// Each locale's folding has its own index of the meetings' folded words. A query
// word holds no white space, and folding never reaches across it, so a word is
// in the folded searchable text exactly when it is in one indexed word.
QMutex indexesMutex;
std::map<QString, std::unique_ptr<MeetingWordIndex>> indexes;

// The mutex guards the map, not the use of the index returned. The reference stays valid after the
// lock is released because each index has its own heap allocation and entries are never erased;
// dropCachedText only clears them. The lambda holds its own pointer to the folder, since the index
// outlives this call.
MeetingWordIndex& searchIndex(const QString& localeKey, const std::shared_ptr<const TextFolder>& folder)
{
    QMutexLocker lock(&indexesMutex);
    std::unique_ptr<MeetingWordIndex>& index = indexes[localeKey];
    if (!index)
        index = std::make_unique<MeetingWordIndex>([folder](const Meeting& m) {
            return MeetingWordIndex::Text{
                folder->fold(m.title), MeetingWordIndex::foldedWords(m, [&](QStringView run) { return folder->fold(run); }), {}};
        });
    return *index;
}

struct Hit {
    LocalSearchResult result;
    std::optional<Timestamp> startedAt; // meeting hits get their subtitle once chosen
};

} // namespace

// An invalid zone is replaced here once, so meetingSubtitle can convert dates without checking.
LocalSearchEngine::LocalSearchEngine(const QLocale& locale, const QTimeZone& timeZone)
    : m_locale(locale)
    , m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone())
{
}

// An email of only white space counts as none. One that is usable is returned as it stands, not
// trimmed.
std::optional<QString> LocalSearchEngine::usableEmail(const Participant& participant)
{
    if (participant.email && !participant.email->trimmed().isEmpty())
        return participant.email;
    return std::nullopt;
}

void LocalSearchEngine::dropCachedText()
{
    QMutexLocker lock(&indexesMutex);
    for (auto& [key, index] : indexes)
        index->clear();
}

void LocalSearchIndex::warmInBackground(std::shared_ptr<const std::vector<Meeting>> meetings, int threads,
                                        const QLocale& locale)
{
    searchIndex(TextFolder::localeKey(locale), TextFolder::forLocale(locale)).warm(std::move(meetings), threads);
}

// Brings the search index and the list filter up to date for one meeting. Both are asked first, so
// a current meeting costs no text work, and when both are stale the text is gathered and split
// into runs only once.
void LocalSearchIndex::indexMeeting(const Meeting& meeting, const QLocale& locale)
{
    const auto folder = TextFolder::forLocale(locale);
    MeetingWordIndex& search = searchIndex(TextFolder::localeKey(locale), folder);
    const bool searchCurrent = search.isCurrent(meeting);
    const bool filterCurrent = MeetingListFilter::isIndexed(meeting);
    if (searchCurrent && filterCurrent)
        return;
    const std::vector<QString> texts = MeetingTextSource::of(meeting).texts(true);
    const auto runs = MeetingWordIndex::runsApart(texts);
    if (!searchCurrent) {
        MeetingWordIndex::Text text = MeetingWordIndex::foldedWords(runs, [&](QStringView run) { return folder->fold(run); });
        text.title = folder->fold(meeting.title);
        text.where.clear(); // the search asks only whether a meeting has a word
        search.add(meeting, text);
    }
    if (!filterCurrent)
        MeetingListFilter::index(meeting, runs);
}

// Decides when two participants are the same person: by folded email when there is one, otherwise
// by folded name. The same name with and without an email therefore normally gives two people.
QString LocalSearchEngine::personKey(const Participant& participant, const QLocale& locale)
{
    const auto email = usableEmail(participant);
    return TextFolder::forLocale(locale)->fold(email ? *email : participant.name);
}

QString LocalSearchEngine::meetingSubtitle(Timestamp startedAt) const
{
    // The locale's long date without the weekday and its words, with the short
    // month name: "14 dic 2026", "Dec 14, 2026", "14. Dez. 2026".
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString date = m_locale.dateFormat(QLocale::LongFormat);
    // For a Spanish pattern "dddd, d 'de' MMMM 'de' yyyy", the quoted words go first, then "dddd,
    // ", and the month is shortened. The gaps left behind are then collapsed, giving "d MMM yyyy".
    date.remove(quoted).remove(weekday).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    date = date.replace(spaces, QStringLiteral(" ")).trimmed();
    // A pattern that ends with the weekday leaves its comma behind, and another is added before
    // the time.
    while (date.endsWith(QLatin1Char(',')))
        date.chop(1);
    const QString format = date + QStringLiteral(", ") + m_locale.timeFormat(QLocale::ShortFormat);
    return m_locale.toString(startedAt.toDateTime().toTimeZone(m_timeZone), format);
}

std::vector<LocalSearchResult> LocalSearchEngine::search(const QString& query, const std::vector<Meeting>& meetings,
                                                         const std::vector<MeetingFolder>& folders,
                                                         const std::vector<NoteTemplate>& templates, int limit) const
{
    // This also makes the later conversion of `limit` to size_t valid, as a negative number would
    // become a huge one.
    if (limit <= 0)
        return {};
    const auto folder = TextFolder::forLocale(m_locale);
    const QStringList words = queryWords(folder->fold(query));
    if (words.isEmpty())
        return {};
    const auto fold = [&](const QString& text) { return folder->fold(text); };
    using Kind = LocalSearchResult::Kind;

    std::vector<Hit> hits;
    std::vector<const Meeting*> pointers;
    pointers.reserve(meetings.size());
    for (const Meeting& m : meetings)
        pointers.push_back(&m);
    // The result is read by position: `has` by word and then meeting, `titles` by meeting.
    // `pointers` must therefore keep the order of `meetings`.
    const MeetingWordIndex::Lookup found =
        searchIndex(TextFolder::localeKey(m_locale), folder).lookup(pointers, words, true);
    for (size_t i = 0; i < meetings.size(); ++i) {
        const Meeting& m = meetings[i];
        qint64 s = 0;
        // One matching word is enough for a hit. A word earns the text weight when the index has
        // it for the meeting, and the title weight on top when the folded title contains it too,
        // so title matches rank higher.
        for (qsizetype w = 0; w < words.size(); ++w) {
            if (found.has[size_t(w)][i])
                s += meetingTextWeight + (found.titles[i].contains(words[w]) ? meetingTitleWeight : 0);
        }
        if (s > 0)
            hits.push_back({{QStringLiteral("meeting-") + canonical(m.id), Kind::meeting, m.title, {}, m.id, s},
                            m.startedAt});
    }
    for (const MeetingFolder& f : folders) {
        if (const qint64 s = score(fold(f.name), words, folderWeight); s > 0)
            hits.push_back({{QStringLiteral("folder-") + canonical(f.id), Kind::folder, f.name,
                             QStringLiteral("Carpeta"), std::nullopt, s},
                            std::nullopt});
    }
    for (const NoteTemplate& t : templates) {
        QStringList sections;
        for (const TemplateSection& section : t.sections)
            sections.append(section.title + QLatin1Char(' ') + section.guidance);
        // The parts are joined with spaces so that a query word, which has none, cannot match
        // across two fields.
        const QString text = t.name + QLatin1Char(' ') + t.meetingContext + QLatin1Char(' ') + sections.join(QLatin1Char(' '));
        if (const qint64 s = score(fold(text), words, templateWeight); s > 0)
            hits.push_back({{QStringLiteral("template-") + canonical(t.id), Kind::noteTemplate,
                             t.symbol + QLatin1Char(' ') + t.name, QStringLiteral("Plantilla"), std::nullopt, s},
                            std::nullopt});
    }

    // People and companies are derived afresh from the participants. A person
    // keeps the place of its first appearance and the data of its last one.
    std::vector<const Participant*> people;
    QHash<QString, size_t> personIndex;
    QStringList companies;
    QSet<QString> seenCompanies;
    for (const Meeting& m : meetings) {
        for (const Participant& p : m.participants) {
            const QString key = personKey(p, m_locale);
            // If a person is in the first and third meetings, the entry keeps its place from the
            // first but points to the participant of the third, so its name, company and
            // identifier come from there. The pointers refer into `meetings`, which outlives them.
            if (const auto it = personIndex.constFind(key); it != personIndex.constEnd()) {
                people[*it] = &p;
            } else {
                personIndex.insert(key, people.size());
                people.push_back(&p);
            }
            // Companies are told apart by exact text, not folded text, and keep the order in which
            // they first appear.
            if (p.company && !p.company->isEmpty() && !seenCompanies.contains(*p.company)) {
                seenCompanies.insert(*p.company);
                companies.append(*p.company);
            }
        }
    }
    for (const Participant* p : people) {
        const auto email = usableEmail(*p);
        const QString text = p->name + QLatin1Char(' ') + email.value_or(QString()) + QLatin1Char(' ')
                           + p->company.value_or(QString());
        if (const qint64 s = score(fold(text), words, personWeight); s > 0) {
            const QString subtitle = email ? *email : p->company ? *p->company : QStringLiteral("Persona");
            hits.push_back({{QStringLiteral("person-") + canonical(p->id), Kind::person, p->name, subtitle,
                             std::nullopt, s},
                            std::nullopt});
        }
    }
    for (const QString& company : companies) {
        const QString folded = fold(company);
        if (const qint64 s = score(folded, words, companyWeight); s > 0)
            hits.push_back({{QStringLiteral("company-") + folded, Kind::company, company, QStringLiteral("Empresa"),
                             std::nullopt, s},
                            std::nullopt});
    }

    // Higher score first, then title in the locale's case-insensitive order,
    // then gathering order; only the first `limit` are ever placed.
    QCollator collator(m_locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<size_t> order(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto before = [&](size_t a, size_t b) {
        const LocalSearchResult& x = hits[a].result;
        const LocalSearchResult& y = hits[b].result;
        if (x.score != y.score)
            return x.score > y.score;
        if (const int c = collator.compare(x.title, y.title); c != 0)
            return c < 0;
        // partial_sort is not stable, so the index settles ties. Equal scores and titles keep the
        // gathering order: meetings, folders, templates, people, companies.
        return a < b;
    };
    const size_t count = std::min(order.size(), size_t(limit));
    std::partial_sort(order.begin(), order.begin() + qsizetype(count), order.end(), before);

    std::vector<LocalSearchResult> results;
    results.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Hit& hit = hits[order[i]];
        // Dates are formatted only for chosen hits, at most `limit` of them. Moving the result out
        // is fine because the sort, which reads it, is over.
        if (hit.startedAt)
            hit.result.subtitle = meetingSubtitle(*hit.startedAt);
        results.push_back(std::move(hit.result));
    }
    return results;
}
