#pragma once
// The on-device search over the library: meetings, folders, note templates, and
// the people and companies derived from the meetings' participants, scored by
// weighted substring matches on folded text. Every call works from the records
// it is given; only what comes from a meeting's text alone is kept between
// calls, in the index its owner gives it (MeetingIndex) and in the engine (shared
// by its copies), and never for a text that has changed.
#include "MeetingIndex.h"
#include "records/LibraryModels.h"
#include "records/Meeting.h"
#include "text/TextFolder.h"

#include <QLocale>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <vector>

struct LocalSearchResult {
    // `noteTemplate` is the kind whose raw value is "template" (a C++ keyword).
    enum class Kind { meeting, folder, noteTemplate, person, company };

    QString id; // kind prefix + the key of what was found, e.g. "meeting-<UUID>"
    Kind kind = Kind::meeting;
    QString title;
    QString subtitle;
    std::optional<QUuid> meetingID; // only on meeting hits
    qint64 score = 0;               // sum of the weights of the matches

    bool operator==(const LocalSearchResult&) const = default;
};
MERIVANE_JSON_ENUM(LocalSearchResult::Kind, {LocalSearchResult::Kind::meeting, QStringLiteral("meeting")},
                   {LocalSearchResult::Kind::folder, QStringLiteral("folder")},
                   {LocalSearchResult::Kind::noteTemplate, QStringLiteral("template")},
                   {LocalSearchResult::Kind::person, QStringLiteral("person")},
                   {LocalSearchResult::Kind::company, QStringLiteral("company")});
size_t qHash(const LocalSearchResult& result, size_t seed = 0) noexcept;

class LocalSearchEngine {
public:
    // The meetings' words are kept in `index`. Folding, title order and the meeting
    // date follow `locale` and `timeZone`, the user's by default.
    explicit LocalSearchEngine(std::shared_ptr<MeetingIndex> index, const QLocale& locale = QLocale(),
                               const QTimeZone& timeZone = QTimeZone::systemTimeZone());

    // At most `limit` hits, best first (a negative limit counts as 0). The query
    // is split at white space; each word adds the weight of every text that
    // contains it: meeting title 8, meeting searchable text 2, folder name 8,
    // template 5, person 6, company 6.
    //
    // `meetingsRevision` is the caller's count of changes to the list it keeps
    // (0: none kept). A call with the same list and the same count as an earlier
    // one promises the same meetings: what was derived from them then (where the
    // index holds each, the people and companies) is used again without
    // checking every meeting, so a keystroke does not walk the library.
    std::vector<LocalSearchResult> search(const QString& query, const std::vector<Meeting>& meetings,
                                          const std::vector<MeetingFolder>& folders,
                                          const std::vector<NoteTemplate>& templates, int limit,
                                          quint64 meetingsRevision = 0) const;

    // Derives ahead what a search with this revision of the meetings would derive
    // first (so that the first keystroke in the search finds it made).
    void prepare(const std::vector<Meeting>& meetings, quint64 meetingsRevision) const;
    // Indexes the meetings not indexed yet, on up to `threads` threads of the global
    // pool, and derives the people and the titles' order keys beside; returns at once.
    void warmInBackground(std::shared_ptr<const std::vector<Meeting>> meetings, int threads) const;

    // What makes two participants one person: the folded e-mail, or the folded
    // name when the e-mail is absent, empty or blank (a blank e-mail would
    // otherwise merge unrelated people). Use this wherever people are keyed.
    static QString personKey(const Participant& participant, const QLocale& locale = QLocale());
    // The same through a folder of the locale, for a caller that keys many people.
    static QString personKey(const Participant& participant, const TextFolder& folder);
    // The participant's e-mail when it holds more than white space.
    static std::optional<QString> usableEmail(const Participant& participant);

    static constexpr qint64 meetingTitleWeight = 8;
    static constexpr qint64 meetingTextWeight = 2;
    static constexpr qint64 folderWeight = 8;
    static constexpr qint64 templateWeight = 5;
    static constexpr qint64 personWeight = 6;
    static constexpr qint64 companyWeight = 6;

    // "14 dic 2026, 10:30" in the engine's locale and time zone.
    QString meetingSubtitle(Timestamp startedAt) const;

private:
    std::shared_ptr<MeetingIndex> m_index;
    QLocale m_locale;
    QTimeZone m_timeZone;
    // What the last search with a revision derived from its meetings (shared by copies).
    struct Prepared;
    struct Memo;
    std::shared_ptr<Memo> m_memo;
    // Meeting hits beyond this many are ordered by their titles' places.
    static constexpr size_t manyMeetingHits = 256;
    // What was derived from this revision of the meetings, derived now if it was
    // not (or `afresh`: the index renumbered its entries).
    std::shared_ptr<const Prepared> preparedFor(const std::vector<Meeting>& meetings, quint64 meetingsRevision,
                                                bool afresh) const;
};
