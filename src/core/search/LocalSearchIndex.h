#pragma once
// The local search keeps an index of each meeting's folded words per folding
// locale (MeetingIndex::searchWords), built when a search first needs it; this
// builds it ahead of time, with the meeting filter's, reading each text once.
#include "MeetingIndex.h"
#include "MeetingWordIndex.h"
#include "records/Meeting.h"

#include <QLocale>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <vector>

namespace LocalSearchIndex {

// Indexes one meeting now, on the calling thread, for the search (with
// `locale`'s folding) and for the meeting filter, reading its text once: what
// the loader does with each meeting it has just read. Thread-safe.
void indexMeeting(MeetingIndex& index, const Meeting& meeting, const QLocale& locale = QLocale());

// What indexMeeting() gives the two indexes, apart: to keep it (a cache of the
// library) and add it later, or to add it now and keep it as well.
struct MeetingWords {
    QString searchTitle;
    MeetingWordIndex::Pieces searchWords;
    MeetingWordIndex::Pieces filterWords;
    std::vector<quint8> filterWhere; // per filter word: where it was seen (MeetingWordIndex's places)
};
// `texts`: the calling thread's room, when it reads many (it may hold the transcript as just parsed).
MeetingWords foldedWords(MeetingIndex& index, const Meeting& meeting, const QLocale& locale = QLocale(),
                         TextScratch* texts = nullptr);
void add(MeetingIndex& index, const Meeting& meeting, const MeetingWords& words, const QLocale& locale = QLocale());

} // namespace LocalSearchIndex
