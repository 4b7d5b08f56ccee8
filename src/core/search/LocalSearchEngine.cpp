#include "LocalSearchEngine.h"
#include "LocalSearchIndex.h"

#include "MeetingIndex.h"
#include "MeetingListFilter.h"
#include "MeetingWordIndex.h"
#include "base/WorkerThreads.h"
#include "text/TextFolder.h"
#include "text/TextUtils.h"

#include <QCollator>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringMatcher>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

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

qint64 score(const QString& folded, const QStringList& words, qint64 weight)
{
    qint64 total = 0;
    for (const QString& w : words)
        if (folded.contains(w))
            total += weight;
    return total;
}

// The people and companies the participants of the meetings make, derived once
// per set of participants. The participants are kept (their strings shared with
// the meetings'), so a later search tells at once whether they are the same.
struct Directory {
    QString localeKey;
    std::vector<Participant> participants; // every meeting's, in the meetings' order
    std::vector<size_t> offsets;           // where each meeting's participants start, and the end
    struct Entry {
        const Participant* data; // of the last appearance
        QString folded;
    };
    std::vector<Entry> people;    // in the order of their first appearance
    std::vector<Entry> companies; // first-seen order; `data` is the first participant naming it
};

bool sameString(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

bool sameString(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || sameString(*a, *b));
}

bool sameParticipants(WorkerThreads& threads, const Directory& d, const std::vector<Meeting>& meetings,
                      const QString& localeKey)
{
    if (d.localeKey != localeKey || d.offsets.size() != meetings.size() + 1)
        return false;
    // Checked on several threads: a large library has tens of thousands of participants.
    std::atomic<bool> same{true};
    WorkerThreads::parallelBlocks(&threads, meetings.size(), [&](size_t from, size_t to) {
        for (size_t m = from; m < to && same; ++m) {
            const std::vector<Participant>& people = meetings[m].participants;
            if (people.size() != d.offsets[m + 1] - d.offsets[m]) {
                same = false;
                return;
            }
            for (size_t k = 0; k < people.size(); ++k) {
                const Participant& p = people[k];
                const Participant& q = d.participants[d.offsets[m] + k];
                if (q.id != p.id || !sameString(q.name, p.name) || !sameString(q.email, p.email)
                    || !sameString(q.company, p.company)) {
                    same = false;
                    return;
                }
            }
        }
    });
    return same;
}

// What the engine keeps from one search to the next (shared by its copies): the
// people and companies last derived, and the collation keys of the titles hits are
// ordered by, made once per title and locale.
struct Memos {
    QMutex directoryMutex;
    std::shared_ptr<const Directory> lastDirectory;
    QMutex sortKeysMutex;
    QString sortKeysLocale;
    QHash<QString, QCollatorSortKey> sortKeys;
};

std::shared_ptr<const Directory> directory(Memos& memos, WorkerThreads& threads, const std::vector<Meeting>& meetings,
                                           const QLocale& locale, const TextFolder& folder)
{
    const QString key = TextFolder::localeKey(locale);
    {
        QMutexLocker lock(&memos.directoryMutex);
        if (memos.lastDirectory && sameParticipants(threads, *memos.lastDirectory, meetings, key))
            return memos.lastDirectory;
    }
    // A person keeps the place of its first appearance and the data of its last one.
    auto d = std::make_shared<Directory>();
    d->localeKey = key;
    // Made at its size: grown, a library's participants were copied and moved over
    // and over into fresh memory.
    size_t total = 0;
    for (const Meeting& m : meetings)
        total += m.participants.size();
    d->participants.reserve(total);
    d->offsets.reserve(meetings.size() + 1);
    for (const Meeting& m : meetings) {
        d->offsets.push_back(d->participants.size());
        d->participants.insert(d->participants.end(), m.participants.begin(), m.participants.end());
    }
    d->offsets.push_back(d->participants.size());
    QHash<QString, size_t> personIndex;
    QSet<QString> seenCompanies;
    for (const Participant& p : d->participants) {
        const auto email = LocalSearchEngine::usableEmail(p);
        const QString personKey = folder.fold(email ? *email : p.name);
        if (const auto it = personIndex.constFind(personKey); it != personIndex.constEnd()) {
            d->people[*it].data = &p;
        } else {
            personIndex.insert(personKey, d->people.size());
            d->people.push_back({&p, {}});
        }
        if (p.company && !p.company->isEmpty() && !seenCompanies.contains(*p.company)) {
            seenCompanies.insert(*p.company);
            d->companies.push_back({&p, folder.fold(*p.company)});
        }
    }
    for (Directory::Entry& person : d->people) {
        const Participant& p = *person.data;
        person.folded = folder.fold(p.name + QLatin1Char(' ') + LocalSearchEngine::usableEmail(p).value_or(QString())
                                    + QLatin1Char(' ') + p.company.value_or(QString()));
    }
    QMutexLocker lock(&memos.directoryMutex);
    memos.lastDirectory = d;
    return d;
}

struct Hit {
    qint64 score = 0;
    LocalSearchResult::Kind kind = LocalSearchResult::Kind::meeting;
    size_t index = 0; // into the meetings, folders, templates, people or companies
    const QString* title = nullptr;
    const QCollatorSortKey* key = nullptr;
};

// The meetings' hits, in the meetings' order: each meeting scored above 0, or
// with `rank` (the titles' places, by which many hits are ordered) only the best
// `limit` by score, then place. No other can be shown, as `limit` meetings come
// before it; and a hit for nearly every meeting of a large library, made at each
// keystroke, cost more than the rest of the search.
template <typename Score>
void gatherMeetingHits(const std::vector<Meeting>& meetings, const Score& scoreOf, const std::vector<quint32>* rank,
                       size_t limit, std::vector<Hit>& hits)
{
    if (!rank) {
        for (size_t i = 0; i < meetings.size(); ++i)
            if (const qint64 s = scoreOf(i); s > 0)
                hits.push_back({s, LocalSearchResult::Kind::meeting, i, &meetings[i].title});
        return;
    }
    using Scored = std::pair<qint64, size_t>; // (score, meeting)
    const auto better = [&](const Scored& a, const Scored& b) {
        return a.first != b.first ? a.first > b.first : (*rank)[a.second] < (*rank)[b.second];
    };
    std::vector<Scored> best; // a heap whose top is the worst kept
    for (size_t i = 0; i < meetings.size() && limit > 0; ++i) {
        const Scored scored{scoreOf(i), i};
        if (scored.first <= 0)
            continue;
        if (best.size() < limit) {
            best.push_back(scored);
            std::push_heap(best.begin(), best.end(), better);
        } else if (better(scored, best.front())) {
            std::pop_heap(best.begin(), best.end(), better);
            best.back() = scored;
            std::push_heap(best.begin(), best.end(), better);
        }
    }
    std::sort(best.begin(), best.end(), [](const Scored& a, const Scored& b) { return a.second < b.second; });
    for (const auto& [s, i] : best)
        hits.push_back({s, LocalSearchResult::Kind::meeting, i, &meetings[i].title});
}

// What the palette shows of one hit.
LocalSearchResult resultOf(const LocalSearchEngine& engine, const Hit& hit, const std::vector<Meeting>& meetings,
                           const std::vector<MeetingFolder>& folders, const std::vector<NoteTemplate>& templates,
                           const Directory& people)
{
    using Kind = LocalSearchResult::Kind;
    switch (hit.kind) {
    case Kind::meeting: {
        const Meeting& m = meetings[hit.index];
        return {QStringLiteral("meeting-") + canonical(m.id), Kind::meeting, m.title,
                engine.meetingSubtitle(m.startedAt), m.id, hit.score};
    }
    case Kind::folder: {
        const MeetingFolder& f = folders[hit.index];
        return {QStringLiteral("folder-") + canonical(f.id), Kind::folder, f.name, QStringLiteral("Carpeta"),
                std::nullopt, hit.score};
    }
    case Kind::noteTemplate:
        return {QStringLiteral("template-") + canonical(templates[hit.index].id), Kind::noteTemplate, *hit.title,
                QStringLiteral("Plantilla"), std::nullopt, hit.score};
    case Kind::person: {
        const Participant& p = *people.people[hit.index].data;
        const auto email = LocalSearchEngine::usableEmail(p);
        const QString subtitle = email ? *email : p.company ? *p.company : QStringLiteral("Persona");
        return {QStringLiteral("person-") + canonical(p.id), Kind::person, p.name, subtitle, std::nullopt, hit.score};
    }
    case Kind::company:
        return {QStringLiteral("company-") + people.companies[hit.index].folded, Kind::company, *hit.title,
                QStringLiteral("Empresa"), std::nullopt, hit.score};
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

// Derived from one revision of the caller's meetings.
struct LocalSearchEngine::Prepared {
    quint64 revision = 0;
    const Meeting* data = nullptr;
    size_t size = 0;
    QString localeKey;
    MeetingWordIndex::Entries entries; // without their titles, kept here instead:
    QString titles;                    // the folded titles, each followed by a line break
    std::vector<qsizetype> titleStarts; // where each meeting's begins, and the end
    std::shared_ptr<const Directory> directory;

    bool holds(const std::vector<Meeting>& meetings, quint64 revision_, const QString& localeKey_) const
    {
        return revision == revision_ && data == meetings.data() && size == meetings.size() && localeKey == localeKey_;
    }
    // For each meeting, whether its folded title holds `word` (which has no white space).
    std::vector<char> titlesHolding(const QString& word) const
    {
        std::vector<char> out(size, 0);
        const QStringMatcher matcher(word);
        qsizetype from = 0;
        const QChar single = word.size() == 1 ? word.front() : QChar();
        size_t next = 1; // the first title that starts after `from`
        for (qsizetype at; (at = word.size() == 1 ? titles.indexOf(single, from) : matcher.indexIn(titles, from)) >= 0;) {
            // The title it lies in: a short word is in most titles, so the next few are tried first.
            for (int step = 0; step < 8 && titleStarts[next] <= at; ++step)
                ++next;
            if (titleStarts[next] <= at)
                next = size_t(std::upper_bound(titleStarts.begin() + qsizetype(next), titleStarts.end(), at) - titleStarts.begin());
            out[next - 1] = 1;
            from = titleStarts[next];
        }
        return out;
    }

    // The meetings' titles in the order hits are sorted by (the locale's
    // case-insensitive order, an empty title first, then the meetings' order), made
    // once and only when asked: each meeting's place in it, and its title's key.
    struct TitleOrder {
        std::vector<quint32> rank;
        std::vector<QCollatorSortKey> keys; // when the locale has keys
    };
    const TitleOrder& titleOrder(Memos& memos, const std::vector<Meeting>& meetings, const QLocale& locale) const
    {
        std::call_once(m_ordered, [&] {
            QCollator collator(locale);
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            if (locale.language() != QLocale::C) {
                QMutexLocker lock(&memos.sortKeysMutex);
                if (memos.sortKeysLocale != locale.bcp47Name()) {
                    memos.sortKeys.clear();
                    memos.sortKeysLocale = locale.bcp47Name();
                }
                m_order.keys.reserve(meetings.size());
                for (const Meeting& m : meetings) {
                    auto it = memos.sortKeys.constFind(m.title);
                    if (it == memos.sortKeys.constEnd())
                        it = memos.sortKeys.insert(m.title, collator.sortKey(m.title));
                    m_order.keys.push_back(*it);
                }
            }
            std::vector<quint32> order(meetings.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = quint32(i);
            std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
                const QString& x = meetings[a].title;
                const QString& y = meetings[b].title;
                if (x.isEmpty() || y.isEmpty())
                    return x.isEmpty() && !y.isEmpty();
                return (m_order.keys.empty() ? collator.compare(x, y) : m_order.keys[a].compare(m_order.keys[b])) < 0;
            });
            m_order.rank.resize(order.size());
            for (size_t at = 0; at < order.size(); ++at)
                m_order.rank[order[at]] = quint32(at);
        });
        return m_order;
    }

private:
    mutable std::once_flag m_ordered;
    mutable TitleOrder m_order;
};

struct LocalSearchEngine::Memo : Memos {
    QMutex mutex;
    std::shared_ptr<const Prepared> last;
};

LocalSearchEngine::LocalSearchEngine(std::shared_ptr<MeetingIndex> index, const QLocale& locale, const QTimeZone& timeZone)
    : m_index(std::move(index))
    , m_locale(locale)
    , m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone())
    , m_memo(std::make_shared<Memo>())
{
}

std::optional<QString> LocalSearchEngine::usableEmail(const Participant& participant)
{
    if (participant.email && !participant.email->trimmed().isEmpty())
        return participant.email;
    return std::nullopt;
}

void LocalSearchEngine::warmInBackground(std::shared_ptr<const std::vector<Meeting>> meetings, int threads) const
{
    m_index->searchWords(m_locale).warm(meetings, threads, m_index);
    // The people and companies, and the collation keys of the titles, that the first search would make.
    QThreadPool::globalInstance()->start([meetings, locale = m_locale, index = m_index, memo = m_memo] {
        directory(*memo, index->threads(), *meetings, locale, *index->folder(locale));
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QHash<QString, QCollatorSortKey> keys;
        for (const Meeting& m : *meetings)
            if (!keys.contains(m.title))
                keys.insert(m.title, collator.sortKey(m.title));
        QMutexLocker lock(&memo->sortKeysMutex);
        if (memo->sortKeysLocale != locale.bcp47Name()) {
            memo->sortKeys.clear();
            memo->sortKeysLocale = locale.bcp47Name();
        }
        memo->sortKeys.insert(keys);
    });
}

void LocalSearchIndex::indexMeeting(MeetingIndex& index, const Meeting& meeting, const QLocale& locale)
{
    const auto folder = index.folder(locale);
    MeetingWordIndex& search = index.searchWords(locale);
    const bool searchCurrent = search.isCurrent(meeting);
    const bool filterCurrent = MeetingListFilter::isIndexed(index, meeting);
    if (searchCurrent && filterCurrent)
        return;
    const MeetingTextSource source = MeetingTextSource::of(meeting);
    const std::vector<QString> texts = source.texts(true);
    const auto runs = MeetingWordIndex::runsApart(texts, source.piecesBefore());
    if (!searchCurrent) {
        MeetingWordIndex::Text text = MeetingWordIndex::foldedWords(runs, [&](QStringView run) { return folder->fold(run); });
        text.title = folder->fold(meeting.title);
        text.where.clear(); // the search asks only whether a meeting has a word
        search.add(meeting, text);
    }
    if (!filterCurrent)
        MeetingListFilter::index(index, meeting, runs);
}

LocalSearchIndex::MeetingWords LocalSearchIndex::foldedWords(MeetingIndex& index, const Meeting& meeting,
                                                             const QLocale& locale, TextScratch* scratch)
{
    const auto folder = index.folder(locale);
    const MeetingTextSource source = MeetingTextSource::of(meeting);
    const std::vector<QString> texts = source.texts(true, scratch);
    const auto runs = MeetingWordIndex::runsApart(texts, source.piecesBefore());
    MeetingWordIndex::Pieces search = MeetingWordIndex::foldedPieces(runs, [&](QStringView run) { return folder->fold(run); });
    search.where.clear(); // the search asks only whether a meeting has a word
    MeetingWordIndex::Pieces filter = MeetingListFilter::indexPieces(index, runs);
    std::vector<quint8> filterWhere = std::move(filter.where);
    return {folder->fold(meeting.title), std::move(search), std::move(filter), std::move(filterWhere)};
}

void LocalSearchIndex::add(MeetingIndex& index, const Meeting& meeting, const MeetingWords& words, const QLocale& locale)
{
    index.searchWords(locale).add(meeting, MeetingWordIndex::Text{words.searchTitle, words.searchWords.toList(), {}});
    index.filterWords().add(meeting, MeetingWordIndex::Text{{}, words.filterWords.toList(), words.filterWhere});
}

QString LocalSearchEngine::personKey(const Participant& participant, const QLocale& locale)
{
    // TextUtils::fold itself: a TextFolder gives the same, and one made for a call would cost more.
    const auto email = usableEmail(participant);
    return TextUtils::fold(email ? *email : participant.name, locale);
}

QString LocalSearchEngine::personKey(const Participant& participant, const TextFolder& folder)
{
    const auto email = usableEmail(participant);
    return folder.fold(email ? *email : participant.name);
}

QString LocalSearchEngine::meetingSubtitle(Timestamp startedAt) const
{
    // The locale's long date without the weekday and its words, with the short
    // month name: "14 dic 2026", "Dec 14, 2026", "14. Dez. 2026".
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString date = m_locale.dateFormat(QLocale::LongFormat);
    date.remove(quoted).remove(weekday).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    date = date.replace(spaces, QStringLiteral(" ")).trimmed();
    while (date.endsWith(QLatin1Char(',')))
        date.chop(1);
    const QString format = date + QStringLiteral(", ") + m_locale.timeFormat(QLocale::ShortFormat);
    return m_locale.toString(startedAt.toDateTime().toTimeZone(m_timeZone), format);
}

std::shared_ptr<const LocalSearchEngine::Prepared>
LocalSearchEngine::preparedFor(const std::vector<Meeting>& meetings, quint64 meetingsRevision, bool afresh) const
{
    const QString localeKey = TextFolder::localeKey(m_locale);
    if (meetingsRevision != 0 && !afresh) {
        QMutexLocker lock(&m_memo->mutex);
        if (m_memo->last && m_memo->last->holds(meetings, meetingsRevision, localeKey))
            return m_memo->last;
    }
    const auto folder = m_index->folder(m_locale);
    auto fresh = std::make_shared<Prepared>();
    fresh->revision = meetingsRevision;
    fresh->data = meetings.data();
    fresh->size = meetings.size();
    fresh->localeKey = localeKey;
    std::vector<const Meeting*> pointers;
    pointers.reserve(meetings.size());
    for (const Meeting& m : meetings)
        pointers.push_back(&m);
    fresh->entries = m_index->searchWords(m_locale).entries(pointers);
    qsizetype length = 0;
    for (const QString& t : fresh->entries.titles)
        length += t.size() + 1;
    fresh->titles = QString(length, Qt::Uninitialized);
    fresh->titleStarts.reserve(meetings.size() + 1);
    QChar* at = fresh->titles.data();
    for (const QString& t : fresh->entries.titles) {
        fresh->titleStarts.push_back(at - fresh->titles.constData());
        at = std::copy(t.begin(), t.end(), at);
        *at++ = QLatin1Char('\n');
    }
    fresh->titleStarts.push_back(fresh->titles.size());
    fresh->entries.titles = {};
    fresh->directory = directory(*m_memo, m_index->threads(), meetings, m_locale, *folder);
    if (meetingsRevision != 0) {
        QMutexLocker lock(&m_memo->mutex);
        m_memo->last = fresh;
    }
    return fresh;
}

void LocalSearchEngine::prepare(const std::vector<Meeting>& meetings, quint64 meetingsRevision) const
{
    if (meetingsRevision == 0)
        return;
    const std::shared_ptr<const Prepared> prepared = preparedFor(meetings, meetingsRevision, false);
    if (meetings.size() > manyMeetingHits)
        prepared->titleOrder(*m_memo, meetings, m_locale);
}

std::vector<LocalSearchResult> LocalSearchEngine::search(const QString& query, const std::vector<Meeting>& meetings,
                                                         const std::vector<MeetingFolder>& folders,
                                                         const std::vector<NoteTemplate>& templates, int limit,
                                                         quint64 meetingsRevision) const
{
    if (limit <= 0)
        return {};
    const auto folder = m_index->folder(m_locale);
    const QStringList words = queryWords(folder->fold(query));
    if (words.isEmpty())
        return {};
    const auto fold = [&](const QString& text) { return folder->fold(text); };
    using Kind = LocalSearchResult::Kind;

    std::vector<Hit> hits;
    std::deque<QString> titles; // of the hits whose title is made here
    MeetingWordIndex& index = m_index->searchWords(m_locale);
    std::vector<MeetingWordIndex::Piece> pieces;
    for (const QString& w : words)
        pieces.push_back({w, MeetingWordIndex::Role::inside});
    std::shared_ptr<const Prepared> prepared = preparedFor(meetings, meetingsRevision, false);
    std::optional<MeetingWordIndex::Lookup> found = index.lookup(prepared->entries, pieces);
    while (!found) { // the index renumbered its entries since they were found
        prepared = preparedFor(meetings, meetingsRevision, true);
        found = index.lookup(prepared->entries, pieces);
    }
    std::vector<std::vector<char>> titleHas;
    for (const QString& w : words)
        titleHas.push_back(prepared->titlesHolding(w));
    const auto meetingScore = [&](size_t i) {
        qint64 s = 0;
        for (qsizetype w = 0; w < words.size(); ++w) {
            if (found->has[size_t(w)][i])
                s += meetingTextWeight + (titleHas[size_t(w)][i] ? meetingTitleWeight : 0);
        }
        return s;
    };
    size_t meetingHits = 0;
    for (size_t i = 0; i < meetings.size(); ++i)
        meetingHits += meetingScore(i) > 0 ? 1 : 0;
    // Many meetings to order (a short query over a large library): they are
    // ordered by their titles' places, derived once per revision of the meetings.
    const Prepared::TitleOrder* ordered =
        meetingsRevision != 0 && meetingHits > manyMeetingHits ? &prepared->titleOrder(*m_memo, meetings, m_locale)
                                                                : nullptr;
    hits.reserve((ordered ? std::min(meetingHits, size_t(limit)) : meetingHits) + folders.size() + templates.size());
    gatherMeetingHits(meetings, meetingScore, ordered ? &ordered->rank : nullptr, size_t(limit), hits);
    const auto ranked = [&](const Hit& hit) { return ordered && hit.kind == Kind::meeting; };
    for (size_t i = 0; i < folders.size(); ++i) {
        if (const qint64 s = score(fold(folders[i].name), words, folderWeight); s > 0)
            hits.push_back({s, Kind::folder, i, &folders[i].name});
    }
    for (size_t i = 0; i < templates.size(); ++i) {
        const NoteTemplate& t = templates[i];
        QStringList sections;
        for (const TemplateSection& section : t.sections)
            sections.append(section.title + QLatin1Char(' ') + section.guidance);
        const QString text = t.name + QLatin1Char(' ') + t.meetingContext + QLatin1Char(' ') + sections.join(QLatin1Char(' '));
        if (const qint64 s = score(fold(text), words, templateWeight); s > 0)
            hits.push_back({s, Kind::noteTemplate, i, &titles.emplace_back(t.symbol + QLatin1Char(' ') + t.name)});
    }
    const std::shared_ptr<const Directory>& people = prepared->directory;
    for (size_t i = 0; i < people->people.size(); ++i) {
        if (const qint64 s = score(people->people[i].folded, words, personWeight); s > 0)
            hits.push_back({s, Kind::person, i, &people->people[i].data->name});
    }
    for (size_t i = 0; i < people->companies.size(); ++i) {
        if (const qint64 s = score(people->companies[i].folded, words, companyWeight); s > 0)
            hits.push_back({s, Kind::company, i, &*people->companies[i].data->company});
    }

    // Higher score first, then title in the locale's case-insensitive order (its
    // collation keys order as the collator compares), then gathering order; only
    // the first `limit` are ever placed.
    QCollator collator(m_locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The C locale's keys are its bytes, case and all: it compares through the collator.
    const bool keyed = m_locale.language() != QLocale::C;
    QMutexLocker keysLock(&m_memo->sortKeysMutex);
    QHash<QString, QCollatorSortKey>& sortKeys = m_memo->sortKeys;
    if (keyed) {
        if (m_memo->sortKeysLocale != m_locale.bcp47Name() || sortKeys.size() > 4 * qsizetype(hits.size()) + 65536) {
            sortKeys.clear();
            m_memo->sortKeysLocale = m_locale.bcp47Name();
        }
        bool added = false;
        for (Hit& hit : hits) {
            if (ranked(hit)) {
                hit.key = &ordered->keys[hit.index];
                continue;
            }
            const auto it = sortKeys.constFind(*hit.title);
            if (it != sortKeys.constEnd()) {
                hit.key = &*it;
            } else {
                sortKeys.insert(*hit.title, collator.sortKey(*hit.title));
                added = true;
            }
        }
        if (added) // the table may have moved: looked up again once every key is in
            for (Hit& hit : hits)
                if (!ranked(hit))
                    hit.key = &*sortKeys.constFind(*hit.title);
    }
    std::vector<size_t> order(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto before = [&](size_t a, size_t b) {
        const Hit& x = hits[a];
        const Hit& y = hits[b];
        if (x.score != y.score)
            return x.score > y.score;
        if (ranked(x) && ranked(y))
            return ordered->rank[x.index] < ordered->rank[y.index];
        // An empty title comes first, as the collator has it.
        const int c = x.title->isEmpty() || y.title->isEmpty() ? int(!x.title->isEmpty()) - int(!y.title->isEmpty())
                    : keyed                                     ? x.key->compare(*y.key)
                                                                : collator.compare(*x.title, *y.title);
        if (c != 0)
            return c < 0;
        return a < b;
    };
    const size_t count = std::min(order.size(), size_t(limit));
    std::partial_sort(order.begin(), order.begin() + qsizetype(count), order.end(), before);
    keysLock.unlock();

    std::vector<LocalSearchResult> results;
    results.reserve(count);
    for (size_t i = 0; i < count; ++i)
        results.push_back(resultOf(*this, hits[order[i]], meetings, folders, templates, *people));
    return results;
}
