#pragma once
// The meeting browser's search: one needle, matched as a substring of a
// meeting's searchable text with letter case ignored, accents kept (a word typed
// without its accent does not find the accented one) and canonically equivalent
// forms equal. The meetings' folded words are kept in an index (MeetingWordIndex)
// per version of their text, so typing folds nothing that was folded before.
#include "MeetingIndex.h"
#include "MeetingWordIndex.h"
#include "records/Meeting.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct WordPairsRoom;

namespace MeetingListFilter {

// The needle for a search text: trimmed and folded (as the index's filter folds,
// MeetingIndex::filterFolding: composed, case-folded, composed again); empty when
// nothing is left.
QString needle(const MeetingIndex& index, const QString& searchText);

// Where a needle with white space was found in a meeting's folded searchable
// text: one match, or the first few in a row, with the folded text from each. A
// longer needle that goes on from it matches where `following` says so, and else
// can only lie further on (when `first`): typing a phrase reads each transcript
// about once in all.
struct PhraseMatch {
    quint8 part = 0;      // 0: the texts before the transcript, 1: the transcript, 2: the texts after it
    qsizetype offset = 0; // in the folded text from the part's start
    QString following;    // the folded text from there, as far as was at hand
};
struct PhraseStart {
    std::vector<PhraseMatch> matches; // in order, no other match between them
    bool first = false;               // no match lies before the first of them
};
using PhraseStarts = std::vector<std::optional<PhraseStart>>;

// What a caller of matching() may add to the meetings and the needle.
using EarlyMatches = std::function<void(size_t decided, const std::vector<bool>& matches)>;
struct MatchOptions {
    // Only meetings marked here can match: a caller narrowing a needle it has
    // already answered passes that answer, and with it `from`, the `found` of that answer.
    const std::vector<bool>* within = nullptr;
    const PhraseStarts* from = nullptr;
    // Gets where a needle with white space was found in each matching meeting.
    PhraseStarts* found = nullptr;
    // A needle with white space is looked for in the meetings' order, and `early` is
    // told the answer for the first `decided` meetings (the rest false as yet) each
    // time more of them are known to match, before the end.
    EarlyMatches early;
    // Holds the meetings unchanged for as long as it lives (a list's copy of them):
    // what the index found them to be is then kept for the next call about the same
    // meetings of the same owner, not found again at every keystroke.
    std::shared_ptr<const void> owner;
};

// For each meeting, whether the folded needle occurs in its text (all of them for
// an empty needle), as the meetings' words in `index` tell.
std::vector<bool> matching(MeetingIndex& index, const std::vector<Meeting>& meetings, const QString& needle,
                           const MatchOptions& options = {});

// Which meetings the filter's index holds as they are now, indexing none: what a
// caller may pass as `within` while the index fills. For an owner (as in MatchOptions)
// a meeting found indexed is not asked about again, so a keystroke asks the index
// only about those not found so far, however many meetings the list holds.
std::vector<bool> indexed(MeetingIndex& index, const std::vector<Meeting>& meetings,
                          const std::shared_ptr<const void>& owner = {});

// Indexes every meeting's words on background threads, so that the first
// keystroke of a search does not fold the whole library; then which words follow
// one another in each (indexWordPairs). The index is kept alive until they are done.
void warmInBackground(MeetingIndex& index, std::shared_ptr<const std::vector<Meeting>> meetings);

// Notes for each meeting not noted yet which pairs of neighbouring words its text
// holds, on up to `threads` threads: a needle with white space is then looked for
// only in the meetings where its words can follow one another as typed. Without
// it, the answers are the same, from reading more transcripts.
void indexWordPairs(MeetingIndex& index, const std::vector<Meeting>& meetings, int threads);

// The pairs indexWordPairs() notes for the meeting's current text, as bytes to keep
// outside the process (the library's cache), and those bytes kept again for
// meetings (in the filter's index) whose texts they were made of: read where they
// lie while `keeper` lives, not copied, and only when a phrase first asks about the
// meeting. Bytes without the shape of such a form are then not read as pairs: the
// meeting's pairs are noted from its text there and then (EntryPairs).
// `scratch` and `room`: the calling thread's rooms for unpacking the transcript and
// for making the pairs, when it reads many.
QByteArray wordPairsForm(const MeetingIndex& index, const Meeting& meeting, TextScratch* scratch = nullptr,
                         WordPairsRoom* room = nullptr);
struct KeptForm {
    QByteArrayView bytes;
    std::shared_ptr<const void> keeper;
};
void keepWordPairs(MeetingIndex& index, const std::vector<const Meeting*>& meetings, const std::vector<KeptForm>& forms);

// Whether the meeting's current text is in the filter's index; and indexing it
// from its texts' distinct runs (MeetingWordIndex::runsApart), read once by a
// caller that indexes it for the search as well.
bool isIndexed(MeetingIndex& index, const Meeting& meeting);
void index(MeetingIndex& index, const Meeting& meeting, const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs);
// The words index() gives the filter's index for these runs.
MeetingWordIndex::Pieces indexPieces(const MeetingIndex& index,
                                     const std::vector<std::pair<MeetingWordIndex::Runs, quint8>>& runs);
// Forgets the filter's words and the word pairs noted or kept for them.
void clearIndex(MeetingIndex& index);

// About how many bytes the filter's words and word pairs hold.
size_t indexBytes(MeetingIndex& index);

} // namespace MeetingListFilter
