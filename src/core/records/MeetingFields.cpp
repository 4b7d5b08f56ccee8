#include "MeetingFields.h"

namespace {
// Binds one name to each field of Meeting: a field added to Meeting fails the
// build here until it has its name here and its row in MeetingFields::rows.
// (tst_meeting_field_table checks that the rows name the fields in their order.)
[[maybe_unused]] void everyFieldHasItsRow(Meeting& m)
{
    [[maybe_unused]] auto& [id, title, startedAt, endedAt, status, directoryName, microphoneFileName, systemAudioFileName,
           microphoneStartOffset, systemAudioStartOffset, notes, transcript, transcriptSegments, summary,
           salesAnalysis, researchBrief, salesPlaybookID, folderID, templateID, calendarEventIdentifier, participants,
           citavoSync, tags, isFavorite, isArchived, language, modifiedAt, errorMessage] = m;
    constexpr size_t names = 28;
    static_assert(MeetingFields::count == names, "a field of Meeting without its row, or a row of no field");
}
} // namespace

namespace MeetingFields {

namespace {
// The parts of the searched rows before the transcript's (or after it), one per line.
QString partsAround(const Meeting& m, bool after)
{
    QStringList parts;
    bool past = false;
    forEachSearched([&](const auto& row) {
        if constexpr (isTranscript<Row<decltype(row)>>)
            past = true;
        else if (past == after)
            parts.append(partOf(m, row));
    });
    return parts.join(QLatin1Char('\n'));
}
} // namespace

QString textBefore(const Meeting& m) { return partsAround(m, false); }
QString textAfter(const Meeting& m) { return partsAround(m, true); }

} // namespace MeetingFields
