#pragma once
// The Markdown renderings of a meeting: its timed transcript, and the whole
// meeting as one document. The meeting store writes both on every save; copy
// and export use them too.
#include "records/Meeting.h"

#include <QLocale>
#include <QTimeZone>

namespace MeetingExport {

// One paragraph per segment in start-time order (stable for equal starts):
// "**[mm:ss] Yo:** text", hours shown from one hour on. Empty without segments.
QString transcriptMarkdown(const std::vector<TranscriptSegment>& segments);
// The same for a meeting's segments; nothing when they cannot be read.
std::optional<QString> transcriptMarkdown(const Meeting& meeting);

// Title, date, duration, participants, the user's notes, the enhanced notes and
// the transcript. The date is written in `locale` and `timeZone`, the user's by
// default; a meeting still running is measured up to `now`. `texts` are the
// meeting's, as readTexts() gave them.
QString markdownExport(const Meeting& meeting, const Meeting::Texts& texts, Timestamp now,
                       const QLocale& locale = QLocale(), const QTimeZone& timeZone = QTimeZone::systemTimeZone());
// The same, reading the meeting's texts: nothing when they cannot be read.
std::optional<QString> markdownExport(const Meeting& meeting, Timestamp now, const QLocale& locale = QLocale(),
                                      const QTimeZone& timeZone = QTimeZone::systemTimeZone());

} // namespace MeetingExport
