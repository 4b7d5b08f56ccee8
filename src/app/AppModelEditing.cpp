// Every changed meeting reaches the disk and the published list through
// saveMeeting(); the list changes only after the write succeeded. The write
// waits its turn behind the background saves of recording and processing, so
// that it is never overtaken by an older one.
#include "AppModel.h"
#include "AppServices.h"
#include "clock/Clock.h"

#include <algorithm>

namespace {
const QString savePrefix = QStringLiteral("No se pudo guardar la reunión: ");

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

// Sorts a copy by start time, so the caller's segments keep their order; equal times keep theirs
// too. Example: "Hola" from the others at 5 and "Buenas" from me at 2 give "[Yo] Buenas", then
// "[Otros] Hola". The two-argument arg() fills both places in one pass, so a "%1" in the spoken
// text stays as it is.
QString plainTranscript(const std::vector<TranscriptSegment>& segments)
{
    std::vector<TranscriptSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    QStringList lines;
    for (const TranscriptSegment& s : sorted)
        lines << QStringLiteral("[%1] %2").arg(s.speaker == TranscriptSpeaker::me ? QStringLiteral("Yo") : QStringLiteral("Otros"), s.text);
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// The pointer leads into m_meetings and is good only until the list is changed: an insert, an
// erase or a sort may move the meetings. Copy the meeting before saving or waiting.
const Meeting* AppModel::meeting(const QUuid& id) const
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting& m) { return m.id == id; });
    return it == m_meetings.end() ? nullptr : &*it;
}

// Without a library store the change lives in memory alone. Otherwise the path depends on the
// list: a meeting not yet in it is written whole, while a listed one is handed over with its
// listed state, so that the writer can tell what this edit changed. Failures are shown here;
// callers get no result.
void AppModel::saveMeeting(const Meeting& meeting)
{
    if (!m_libraryStore) {
        upsert(meeting);
        return;
    }
    const Meeting* listed = this->meeting(meeting.id);
    if (!listed) {
        const auto saved = m_meetingWriter->saveNow(m_libraryStore->meetings(), meeting);
        if (!saved) {
            setErrorMessage(savePrefix + saved.error().description());
            return;
        }
        upsert(meeting);
        return;
    }
    // Another program (a sync tool, an editor) may have changed the file since it
    // was read: the change is then made on its content, and that is what shows.
    const auto saved = m_meetingWriter->saveEditNow(m_libraryStore->meetings(), *listed, meeting);
    if (!saved) {
        setErrorMessage(savePrefix + saved.error().description());
        // Deleted from the library: it leaves the list rather than come back with
        // the next edit. A meeting still recording keeps its place.
        if (saved.error().kind() == StoreError::Kind::meetingMissing && m_activeMeetingID != meeting.id)
            forgetMeeting(meeting.id);
        return;
    }
    // Publishes what the writer returned, not the argument: it may also hold changes found in the
    // file.
    upsert(*saved);
}

// Takes the meeting out of the list only; nothing on disk is touched.
void AppModel::forgetMeeting(const QUuid& id)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting& m) { return m.id == id; });
    if (it == m_meetings.end())
        return;
    m_meetings.erase(it);
    ++m_meetingsRevision;
    emit meetingsChanged();
}

void AppModel::upsert(const Meeting& meeting)
{
    // In place: the list holds the whole library, and copying it for one meeting
    // costs more than the change.
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting& m) { return m.id == meeting.id; });
    if (it != m_meetings.end()) {
        // An equal meeting causes no new revision and no signal, so views and the search see no
        // change where there is none.
        if (*it == meeting)
            return;
        // Compared before the assignment overwrites the old start. Sorting is needed only if this
        // differs; an edit of notes or tags keeps the meeting's place.
        const bool moves = it->startedAt != meeting.startedAt;
        *it = meeting;
        ++m_meetingsRevision;
        if (!moves) {
            emit meetingsChanged();
            return;
        }
    } else {
        m_meetings.push_back(meeting);
        ++m_meetingsRevision;
    }
    // Newest first. Example: with meetings at 10:00 and 09:00, one added for 09:30 is appended and
    // then sorted between them; equal starts keep their order.
    std::stable_sort(m_meetings.begin(), m_meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
    emit meetingsChanged();
}

// The route for the edits below: the mutation works on a copy, so the list still holds the old
// state that saveMeeting() compares with. The time stamp comes after the mutation and so overrides
// one set there. An unknown ID does nothing.
void AppModel::mutateMeeting(const QUuid& id, const std::function<void(Meeting&)>& mutation)
{
    const Meeting* current = meeting(id);
    if (!current)
        return;
    Meeting copy = *current;
    mutation(copy);
    copy.modifiedAt = Clock::now();
    saveMeeting(copy);
}

// The ID is selected even if no such meeting is listed; the audio is then left alone. A failure to
// load it is shown, but the selection stays.
void AppModel::selectMeeting(const QUuid& id, bool revealInMeetings)
{
    setSelectedMeetingID(id);
    const Meeting* found = meeting(id);
    // An archived meeting is only listed under the archive: reveal it there, so
    // that its detail opens instead of a list without it.
    if (revealInMeetings)
        setSelectedDestination(found && found->isArchived ? SidebarDestination::archive() : SidebarDestination::meetings());
    setIsSearchPresented(false);
    if (!found || !m_libraryStore || !m_services->audioPlayer)
        return;
    const auto loaded = m_services->audioPlayer->load(*found, m_libraryStore->meetings(), false);
    if (!loaded)
        setErrorMessage(QStringLiteral("No se pudo abrir el audio: ") + loaded.error().description());
}

void AppModel::saveTitle(const QString& title, const QUuid& meetingID)
{
    // A blank title keeps the old one.
    mutateMeeting(meetingID, [title = trimmedText(title)](Meeting& m) {
        if (!title.isEmpty())
            m.title = title;
    });
}

void AppModel::saveNotes(const QString& notes, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) { m.notes = notes; });
}

// Each tag is trimmed and blank ones are dropped; order and repeats stay. Example: " ventas ", "
// " and "cliente" become "ventas" and "cliente".
void AppModel::setTags(const QStringList& tags, const QUuid& meetingID)
{
    QStringList cleaned;
    for (const QString& tag : tags) {
        const QString t = trimmedText(tag);
        if (!t.isEmpty())
            cleaned << t;
    }
    mutateMeeting(meetingID, [&](Meeting& m) { m.tags = cleaned; });
}

void AppModel::setFolder(const std::optional<QUuid>& folderID, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) { m.folderID = folderID; });
}

// An empty ID means no explicit choice: templateFor() then takes the first template.
void AppModel::setTemplate(const std::optional<QUuid>& templateID, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) { m.templateID = templateID; });
}

void AppModel::toggleFavorite(const QUuid& meetingID)
{
    mutateMeeting(meetingID, [](Meeting& m) { m.isFavorite = !m.isFavorite; });
}

void AppModel::toggleArchive(const QUuid& meetingID)
{
    mutateMeeting(meetingID, [](Meeting& m) { m.isArchived = !m.isArchived; });
}

// Changes an existing summary only; without one, none is created for the text.
void AppModel::saveSummaryMarkdown(const QString& markdown, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) {
        if (m.summary)
            m.summary->markdown = markdown;
    });
}

void AppModel::saveFollowUpEmail(const QString& text, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) {
        if (m.summary)
            m.summary->followUpEmail = text;
    });
}

// The tick is kept on the item; the summary's markdown is not rewritten.
void AppModel::toggleActionItem(const QUuid& meetingID, const QUuid& actionItemID)
{
    mutateMeeting(meetingID, [&](Meeting& m) {
        if (!m.summary)
            return;
        for (ActionItem& item : m.summary->actionItems) {
            if (item.id == actionItemID) {
                item.isCompleted = !item.isCompleted;
                return;
            }
        }
    });
}

// Unlike the other summary edits, this one creates a summary if there is none. For the item
// "Llamar" its markdown gets the heading and "- [ ] Llamar". Items added later go to actionItems
// alone. A summary made this way also counts as existing notes when regenerateSummary() fails.
void AppModel::addActionItem(const ActionItem& item, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) {
        if (!m.summary) {
            MeetingSummary summary;
            summary.markdown = QStringLiteral("### Próximos pasos\n- [ ] ") + item.title;
            summary.generatedAt = Clock::now();
            summary.generator = QStringLiteral("manual");
            m.summary = summary;
        }
        m.summary->actionItems.push_back(item);
    });
}

void AppModel::updateActionItem(const ActionItem& item, const QUuid& meetingID)
{
    mutateMeeting(meetingID, [&](Meeting& m) {
        if (!m.summary)
            return;
        for (ActionItem& existing : m.summary->actionItems) {
            if (existing.id == item.id) {
                // Replaces the whole item, completion included, so the caller must pass its full
                // state.
                existing = item;
                return;
            }
        }
    });
}

void AppModel::setTranscriptSpeaker(const QUuid& meetingID, const QUuid& segmentID, TranscriptSpeaker speaker)
{
    mutateMeeting(meetingID, [&](Meeting& m) {
        std::vector<TranscriptSegment> segments = m.transcriptSegments.toVector();
        for (TranscriptSegment& segment : segments) {
            if (segment.id == segmentID) {
                segment.speaker = speaker;
                // The plain transcript is rebuilt from all segments so that its speaker labels
                // match. This must come before the move below, which empties the vector.
                m.transcript = plainTranscript(segments);
                m.transcriptSegments = std::move(segments);
                return;
            }
        }
    });
}
