#pragma once
// A needle with white space in a meeting's folded searchable text: where the
// word index says it may lie, read folded piece by piece, stopping at a match.
#include "MeetingListFilter.h"
#include "MeetingWordIndex.h"
#include "WhiteSpaceRuns.h"
#include "records/Meeting.h"
#include "text/CaseFolding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace PhraseSearch {

// Which pieces of a transcript (as CompactText::readPieces numbers them) a match
// may start in, and each piece's folded length; and whether one may start in the
// texts before the transcript, and after it.
struct PiecePlan {
    const std::function<bool(size_t)>& mayStart; // asked in order, each piece at most a few times
    const std::vector<quint32>& lengths;
    bool before = true;
    bool after = true;
};

// Where a needle's pieces may lie in one meeting (the k-th asked), as the index tells.
struct Places {
    const MeetingWordIndex::Lookup& found;
    size_t k;
};

// What a thread reading for a needle keeps from one meeting to the next, with its
// capacity: allocating afresh for each would have the threads wait on one another
// in the allocator. Its contents matter to no later reading.
struct ReadingRoom {
    QString window;
    std::vector<qsizetype> starts;
    QByteArray folded;
    TextScratch texts; // the transcripts unpacked
    QString around, before, after; // a meeting's texts before and after its transcript, as is and folded
    // The needle in UTF-8 (empty when it cannot be written so), made once for all
    // the meetings read for it.
    const QByteArray& utf8Of(const QString& needle);

private:
    QString utf8Needle;
    QByteArray utf8;
};

// Whether one of the matches kept of a shorter needle, in a row from the first,
// is known to go on as this needle: phraseIn() then takes it without reading.
bool goesOn(const MeetingListFilter::PhraseStart* from, const QString& needle);

// Where the folded needle (with white space in it) first occurs in the meeting's
// folded searchable text, at or after what `from` (the start of a needle it goes
// on from) allows. A match covers whole words for its middle pieces, the end of
// one for its first and the start of one for its last, so the index tells which
// of the texts before, in and after the transcript it can touch; the transcript
// is read only when a match can reach into it. Folded as `folding` folds; `room`
// is the calling thread's.
std::optional<MeetingListFilter::PhraseStart> phraseIn(const CaseFolding& folding, const Meeting& m,
                                                       const QString& needle,
                                                       const QStringMatcher& matcher, const Places& at,
                                                       const MeetingListFilter::PhraseStart* from,
                                                       const PiecePlan* plan, ReadingRoom& room);

// Calls f(white space before, run) for each run of the text between white space.
template <typename F>
void forEachRun(QStringView text, F&& f)
{
    WhiteSpaceRuns::forEach(text, std::forward<F>(f));
}

// The runs of the text between white space.
QStringList runs(const QString& text);

} // namespace PhraseSearch
