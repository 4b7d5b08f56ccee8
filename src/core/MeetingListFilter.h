#pragma once
// The meeting browser's search: one needle, matched as a substring of a
// meeting's searchable text with letter case ignored, accents kept (a word typed
// without its accent does not find the accented one) and canonically equivalent
// forms equal. Each meeting's folded text is kept per version of its text in a
// MeetingTextMemo, so typing folds nothing that was folded before.
#include "Meeting.h"

#include <QString>
#include <memory>
#include <vector>

struct MeetingFilterText {
    QString folded; // the whole searchable text, folded
    QString pieces; // its distinct white-space-separated runs, each followed by a space

    qsizetype bytes() const { return (folded.capacity() + pieces.capacity()) * qsizetype(sizeof(QChar)); }
};

namespace MeetingListFilter {

// Composed (NFC), case-folded, composed again: the form both sides are compared in.
QString fold(const QString& text);

// The needle for a search text: trimmed and folded; empty when nothing is left.
QString needle(const QString& searchText);

// The meeting's folded text, from the memo when its text has not changed.
std::shared_ptr<const MeetingFilterText> text(const Meeting& meeting);

// Whether a folded needle (not empty) occurs in the folded text.
bool matches(const MeetingFilterText& text, const QString& needle);

// Folds every meeting's text on a background thread, so that the first
// keystroke of a search does not fold the whole library.
void warmInBackground(const std::vector<Meeting>& meetings);

// The two together, for a single meeting.
bool matches(const Meeting& meeting, const QString& searchText);

} // namespace MeetingListFilter
