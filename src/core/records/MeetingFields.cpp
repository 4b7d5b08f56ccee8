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

// The parts of the searched rows before the transcript's (or after it), one per
// line, appended piece by piece: the phrase filter makes them for thousands of
// meetings a keystroke.
void appendTextAround(const Meeting& m, bool after, QString& out)
{
    bool past = false;
    bool firstPart = true;
    forEachSearched([&](const auto& row) {
        if constexpr (isTranscript<Row<decltype(row)>>) {
            past = true;
        } else if (past == after) {
            if (!firstPart)
                out.append(QLatin1Char('\n'));
            firstPart = false;
            appendPieces(m, row, out);
        }
    });
}

namespace {
QString partsAround(const Meeting& m, bool after)
{
    QString out;
    appendTextAround(m, after, out);
    return out;
}
} // namespace

QString textBefore(const Meeting& m) { return partsAround(m, false); }
QString textAfter(const Meeting& m) { return partsAround(m, true); }

} // namespace MeetingFields
