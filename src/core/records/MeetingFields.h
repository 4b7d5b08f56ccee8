#pragma once
// Every field of Meeting once, in declaration order, with what each place that
// handles fields one by one does with it: the edit merge (MeetingMerge::edit), the
// start-up cache's binary record (MeetingLoadCache) and the searchable text
// (Meeting::searchableText and the search's MeetingTextSource). Those places go
// through these rows, so a field added here reaches all of them; a field added to
// Meeting and not here fails the build (MeetingFields.cpp).
#include "Meeting.h"

#include <tuple>
#include <type_traits>

namespace MeetingFields {

// How the edit merge takes a field: the result starts as the file's current
// meeting, and takes from the user's copy what the user changed.
enum class Merge : quint8 {
    fixed,   // never taken: the meeting's identity and place
    changed, // the user's value when the user changed it
    texts,   // the transcript and its segments: when either changed, both are the user's
    summary, // merged item by item with the current one (MeetingMerge::summary)
    latest,  // the later of the current and the user's value
};

// Where the start-up cache keeps a field: in the meeting's binary record, as one
// bit of the flags byte the flag rows share (at the first one's place, a bit each
// in row order), or in the packed texts kept beside the record.
enum class Stored : quint8 { record, flag, packed };

// Whether the field is a part of the searchable text. The searched rows, in row
// order, are its parts, one per line; a part's pieces (forEachPiece) are joined by
// single spaces.
enum class Searched : quint8 { no, yes };

template <auto Member, Merge HowMerged, Stored WhereStored = Stored::record, Searched IfSearched = Searched::no>
struct Field {
    static constexpr auto member = Member;
    static constexpr Merge merge = HowMerged;
    static constexpr Stored stored = WhereStored;
    static constexpr Searched searched = IfSearched;
    const char* name; // also its JSON key

    template <typename M>
    static auto& of(M& meeting)
    {
        return meeting.*Member;
    }
};
// A row's attributes in `if constexpr`: Row<decltype(row)>::stored.
template <typename R>
using Row = std::decay_t<R>;

inline constexpr auto rows = std::make_tuple(
    Field<&Meeting::id, Merge::fixed>{"id"},
    Field<&Meeting::title, Merge::changed, Stored::record, Searched::yes>{"title"},
    Field<&Meeting::startedAt, Merge::changed>{"startedAt"},
    Field<&Meeting::endedAt, Merge::changed>{"endedAt"},
    Field<&Meeting::status, Merge::changed>{"status"},
    Field<&Meeting::directoryName, Merge::fixed>{"directoryName"},
    Field<&Meeting::microphoneFileName, Merge::changed>{"microphoneFileName"},
    Field<&Meeting::systemAudioFileName, Merge::changed>{"systemAudioFileName"},
    Field<&Meeting::microphoneStartOffset, Merge::changed>{"microphoneStartOffset"},
    Field<&Meeting::systemAudioStartOffset, Merge::changed>{"systemAudioStartOffset"},
    Field<&Meeting::notes, Merge::changed, Stored::record, Searched::yes>{"notes"},
    Field<&Meeting::transcript, Merge::texts, Stored::packed, Searched::yes>{"transcript"},
    Field<&Meeting::transcriptSegments, Merge::texts, Stored::packed>{"transcriptSegments"},
    Field<&Meeting::summary, Merge::summary, Stored::record, Searched::yes>{"summary"},
    Field<&Meeting::salesAnalysis, Merge::changed, Stored::record, Searched::yes>{"salesAnalysis"},
    Field<&Meeting::researchBrief, Merge::changed, Stored::record, Searched::yes>{"researchBrief"},
    Field<&Meeting::salesPlaybookID, Merge::changed>{"salesPlaybookID"},
    Field<&Meeting::folderID, Merge::changed>{"folderID"},
    Field<&Meeting::templateID, Merge::changed>{"templateID"},
    Field<&Meeting::calendarEventIdentifier, Merge::changed>{"calendarEventIdentifier"},
    Field<&Meeting::participants, Merge::changed, Stored::record, Searched::yes>{"participants"},
    Field<&Meeting::citavoSync, Merge::changed>{"citavoSync"},
    Field<&Meeting::tags, Merge::changed, Stored::record, Searched::yes>{"tags"},
    Field<&Meeting::isFavorite, Merge::changed, Stored::flag>{"isFavorite"},
    Field<&Meeting::isArchived, Merge::changed, Stored::flag>{"isArchived"},
    Field<&Meeting::language, Merge::changed>{"language"},
    Field<&Meeting::modifiedAt, Merge::latest>{"modifiedAt"},
    Field<&Meeting::errorMessage, Merge::changed>{"errorMessage"});

inline constexpr size_t count = std::tuple_size_v<decltype(rows)>;

// f(row) for each row, in order.
template <typename F>
void forEach(F&& f)
{
    std::apply([&](const auto&... row) { (f(row), ...); }, rows);
}

// The pieces a searched field gives the searchable text, in order: to
// `stored(const QString&)` each string the meeting holds (the very shared string),
// to `derived(const std::optional<Record>&)` a record whose searchableText() is one
// piece (textOf()), made only where it is needed. The
// transcript (CompactText) is one piece, kept packed: Meeting::searchableText and
// MeetingTextSource handle it themselves.
template <typename OnStored, typename OnDerived>
void forEachPiece(const QString& text, OnStored&& stored, OnDerived&&)
{
    stored(text);
}
template <typename OnStored, typename OnDerived>
void forEachPiece(const QStringList& texts, OnStored&& stored, OnDerived&&)
{
    for (const QString& text : texts)
        stored(text);
}
template <typename OnStored, typename OnDerived>
void forEachPiece(const std::vector<Participant>& participants, OnStored&& stored, OnDerived&&)
{
    // As Participant::searchableText: name, e-mail and company, absent ones empty.
    static const QString none;
    for (const Participant& p : participants) {
        stored(p.name);
        stored(p.email ? *p.email : none);
        stored(p.company ? *p.company : none);
    }
}
template <typename OnStored, typename OnDerived>
void forEachPiece(const std::optional<MeetingSummary>& summary, OnStored&& stored, OnDerived&&)
{
    static const QString none;
    stored(summary ? summary->markdown : none);
}
template <typename T>
inline constexpr bool isDerived = false;
template <typename Record>
    requires requires(const Record& r) { r.searchableText(); }
inline constexpr bool isDerived<std::optional<Record>> = true;
template <typename Record, typename OnStored, typename OnDerived>
    requires isDerived<std::optional<Record>>
void forEachPiece(const std::optional<Record>& record, OnStored&&, OnDerived&& derived)
{
    derived(record);
}
template <typename Record>
QString textOf(const std::optional<Record>& record)
{
    return record ? record->searchableText() : QString();
}
template <typename Record>
    requires requires(const Record& r) { r.searchableText(); }
inline constexpr bool isDerived<Rare<Record>> = true;
template <typename Record, typename OnStored, typename OnDerived>
    requires isDerived<Rare<Record>>
void forEachPiece(const Rare<Record>& record, OnStored&&, OnDerived&& derived)
{
    derived(record);
}
template <typename Record>
QString textOf(const Rare<Record>& record)
{
    return record ? record->searchableText() : QString();
}

// The type of a row's field.
template <typename R>
using TypeOf = std::remove_cvref_t<decltype(std::declval<const Meeting&>().*Row<R>::member)>;
template <typename R>
inline constexpr bool isTranscript = std::is_same_v<TypeOf<R>, CompactText>;

// f(row) for each searched row, in order, the transcript's included.
template <typename F>
void forEachSearched(F&& f)
{
    forEach([&](const auto& row) {
        if constexpr (Row<decltype(row)>::searched == Searched::yes)
            f(row);
    });
}

// How many searched rows there are besides the transcript's, and how many of them
// give a derived piece.
inline constexpr size_t partsApart = [] {
    size_t n = 0;
    std::apply([&](const auto&... row) { ((n += Row<decltype(row)>::searched == Searched::yes
                                                 && !isTranscript<decltype(row)>),
                                          ...); },
               rows);
    return n;
}();
inline constexpr size_t derivedParts = [] {
    size_t n = 0;
    std::apply([&](const auto&... row) { ((n += Row<decltype(row)>::searched == Searched::yes
                                                 && isDerived<TypeOf<decltype(row)>>),
                                          ...); },
               rows);
    return n;
}();

// How many searched rows come before the transcript's.
inline constexpr size_t partsBeforeTranscript = [] {
    size_t n = 0;
    bool past = false;
    std::apply([&](const auto&... row) { ((past = past || isTranscript<decltype(row)>,
                                           n += !past && Row<decltype(row)>::searched == Searched::yes),
                                          ...); },
               rows);
    return n;
}();

// A searched field's pieces (not the transcript's) appended to `out`, joined by
// single spaces.
template <typename R>
void appendPieces(const Meeting& m, const R& row, QString& out)
{
    bool first = true;
    const auto add = [&](const QString& text) {
        if (!first)
            out.append(QLatin1Char(' '));
        first = false;
        out.append(text);
    };
    forEachPiece(row.of(m), add, [&](const auto& record) { add(textOf(record)); });
}

// A searched field's part of the searchable text: its pieces joined by single
// spaces (the transcript unpacked).
template <typename R>
QString partOf(const Meeting& m, const R& row)
{
    if constexpr (isTranscript<R>) {
        return row.of(m).toString();
    } else {
        QString out;
        appendPieces(m, row, out);
        return out;
    }
}

// The searchable text's parts before the transcript, and after it, one per line:
// the searchable text is the one, a line break, the transcript, a line break and
// the other.
QString textBefore(const Meeting& m);
QString textAfter(const Meeting& m);
// The same appended to `out`, for a caller that reads many meetings in one room.
void appendTextAround(const Meeting& m, bool after, QString& out);

} // namespace MeetingFields
