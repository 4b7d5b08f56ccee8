// Notes regeneration, sales analysis, research and chat with the meeting memory.
// Every job sends the meeting as it was when the job started and applies its
// result to the record as it is when the answer arrives.
#include "AppModel.h"
#include "AppServices.h"
#include "clock/Clock.h"
#include "text/TextUtils.h"

#include <QDateTime>
#include <QSet>
#include <qcoro/qcorosignal.h>
#include <algorithm>
#include <cmath>

namespace {
const QString needsTranscriptForNotes = QStringLiteral("La reunión necesita una transcripción antes de generar notas.");
const QString needsTranscriptForSales =
    QStringLiteral("La reunión necesita una transcripción antes del análisis comercial.");
const QString salesJobBusy = QStringLiteral("Ya hay una acción de inteligencia comercial en curso.");
const QString researchNeedsSubject = QStringLiteral("Indica una persona, empresa o sitio antes de investigar.");
const QString extractiveFallbackMessage =
    QStringLiteral("La IA no respondió; se usó el resumen extractivo en este equipo.");
const QString notesStage = QStringLiteral("Generando notas inteligentes");
const QString readyStage = QStringLiteral("Lista");
const QString analysisStage = QStringLiteral("Analizando señales y evidencia");
const QString researchStage = QStringLiteral("Investigando fuentes públicas");
const QString newThreadTitle = QStringLiteral("Nueva consulta");
const QString chatSavePrefix = QStringLiteral("No se pudo guardar el chat local: ");

constexpr int chatSearchLimit = 8;
constexpr qsizetype chatContextLimit = 8;
constexpr qsizetype threadTitleCharacters = 52;
constexpr int relatedMeetingLimit = 5;
constexpr qsizetype contextTextCharacters = 2500;

// Either form is enough: plain text without segments, or segments without plain text.
bool hasTranscript(const Meeting& meeting)
{
    return !meeting.transcript.isEmpty() || !meeting.transcriptSegments.empty();
}

// UTC to the second, as in 2025-03-04T15:30:00Z; the fraction is dropped.
QString isoSeconds(Timestamp t)
{
    // Rounds down, also before 1970: 1741102200.9 gives 2025-03-04T15:30:00Z, and -0.5 gives
    // 1969-12-31T23:59:59Z, where a plain cast would give midnight.
    const auto whole = static_cast<qint64>(std::floor(t.unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(whole, Qt::UTC).toString(Qt::ISODate);
}
} // namespace

// Looks the meeting up again, so edits made while the job ran survive as long as the callback sets
// just its own fields. Unlike mutateMeeting() it leaves modifiedAt alone. False means the meeting
// is no longer listed; true does not promise a successful write, whose failure saveMeeting() shows
// itself.
bool AppModel::mergeJobResult(const QUuid& meetingID, const std::function<void(Meeting&)>& apply)
{
    const Meeting* current = meeting(meetingID);
    if (!current)
        return false;
    Meeting merged = *current;
    apply(merged);
    saveMeeting(merged);
    return true;
}

// A chosen template that no longer exists gives none, not the first one. The first template stands
// in only for a meeting without a choice.
std::optional<NoteTemplate> AppModel::templateFor(const Meeting& meeting) const
{
    if (meeting.templateID) {
        const auto it = std::find_if(m_templates.begin(), m_templates.end(),
                                     [&](const NoteTemplate& t) { return t.id == *meeting.templateID; });
        if (it == m_templates.end())
            return std::nullopt;
        return *it;
    }
    if (m_templates.empty())
        return std::nullopt;
    return m_templates.front();
}

// m_processingMeetingID is the lock of this job: set before the first wait and cleared in the last
// step. Refusals return before it is set and so have nothing to undo. The ID is taken by value
// because it is needed after the waits.
QCoro::Task<> AppModel::regenerateSummary(QUuid meetingID)
{
    const Meeting* found = meeting(meetingID);
    if (m_processingMeetingID || !found || !hasTranscript(*found)) {
        setNoticeMessage(needsTranscriptForNotes, NoticeKind::warning);
        co_return;
    }
    // Needed as a copy: saving the new status below may already move or replace the meeting that
    // the pointer leads to.
    const Meeting captured = *found;
    // Notes are never made from a transcript that cannot be read (nor sent as none).
    const std::optional<Meeting::Texts> texts = captured.readTexts();
    if (!texts) {
        setErrorMessage(QStringLiteral("No se pudieron generar las notas: ") + Meeting::unreadableTextsMessage);
        co_return;
    }
    const std::optional<NoteTemplate> noteTemplate = templateFor(captured);

    setProcessingMeetingID(meetingID);
    setProcessingStage(notesStage);
    setProcessingProgress(0.3);
    // Saved before the request, so each outcome below has to set the status back to ready. The
    // captured copy keeps the earlier status.
    mergeJobResult(meetingID, [](Meeting& m) { m.status = Meeting::Status::summarizing; });

    const ModelGuard self = guard();
    const std::optional<QString> token = co_await settledAccessToken();
    if (!self)
        co_return;
    // The settings are read after the token wait, so a change made during it still counts, while
    // meeting and template are those from the start.
    auto result = co_await m_services->cloudAI->generateInsights(captured, noteTemplate, m_settings, token);
    if (!self)
        co_return;

    if (result) {
        // Stored before the usage read so a slow read never holds back the notes.
        mergeJobResult(meetingID, [&](Meeting& m) {
            m.summary = *result;
            m.errorMessage.reset();
            m.status = Meeting::Status::ready;
        });
        co_await refreshAIUsage();
        if (!self)
            co_return;
    } else {
        // Looked up again, not taken from the captured copy: a summary may have appeared while the
        // request ran, for example through addActionItem().
        const Meeting* current = meeting(meetingID);
        if (current && current->summary) {
            // Notes the user already has (and the tasks ticked in them) are worth
            // more than an extractive draft: keep them and say why nothing changed.
            mergeJobResult(meetingID, [](Meeting& m) { m.status = Meeting::Status::ready; });
            setErrorMessage(result.error().description());
        } else {
            // Built from the texts read at the start, so the fallback needs no second read that
            // could fail. If the meeting is gone by now, the merge drops the draft.
            const MeetingSummary extractive = m_extractiveAI.summarize(captured, *texts, Clock::now(), noteTemplate);
            mergeJobResult(meetingID, [&](Meeting& m) {
                m.summary = extractive;
                m.errorMessage = extractiveFallbackMessage;
                m.status = Meeting::Status::ready;
            });
        }
    }
    setProcessingProgress(1.0);
    setProcessingStage(readyStage);
    // Cleared after progress and stage, because this is what lets the next job in.
    setProcessingMeetingID(std::nullopt);
}

// Shares its lock with researchMeeting(): while one of them runs, for whichever meeting, the other
// is refused with a notice. endSalesJob() releases it, so each path with a living model must end
// there. Unlike the notes, a failed analysis has no local substitute.
QCoro::Task<> AppModel::analyzeSales(QUuid meetingID)
{
    if (m_salesIntelligenceMeetingID) {
        setNoticeMessage(salesJobBusy, NoticeKind::warning);
        co_return;
    }
    const Meeting* found = meeting(meetingID);
    if (!found || !hasTranscript(*found)) {
        setNoticeMessage(needsTranscriptForSales, NoticeKind::warning);
        co_return;
    }
    const Meeting captured = *found;
    // Chosen before the waits, so the playbook fits the captured meeting even if the record
    // changes meanwhile.
    const std::optional<SalesPlaybook> playbook = salesPlaybook(captured);

    setSalesIntelligenceMeetingID(meetingID);
    setSalesIntelligenceStage(analysisStage);

    const ModelGuard self = guard();
    const std::optional<QString> token = co_await settledAccessToken();
    if (!self)
        co_return;
    auto result = co_await m_services->cloudAI->analyzeSales(captured, playbook, m_settings, token);
    if (!self)
        co_return;
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    std::function<void(Meeting&)> apply;
    std::optional<QString> failure;
    // The callback holds its own copy of the analysis and sets just that field and the error, so
    // it can be applied to the record as it is by then. On failure it stays empty and must not be
    // called.
    if (result)
        apply = [analysis = *result](Meeting& m) {
            m.salesAnalysis = analysis;
            m.errorMessage.reset();
        };
    else
        failure = result.error().description();
    QCoro::Task<> ending = endSalesJob(meetingID, std::move(apply), std::move(failure));
    co_await std::move(ending);
}

// Needs at least one of the three subjects, but no transcript. Trimming comes before the test, so
// a name of blanks counts as missing.
QCoro::Task<> AppModel::researchMeeting(QUuid meetingID, QString personName, QString companyName, QString website)
{
    if (m_salesIntelligenceMeetingID) {
        setNoticeMessage(salesJobBusy, NoticeKind::warning);
        co_return;
    }
    personName = personName.trimmed();
    companyName = companyName.trimmed();
    website = website.trimmed();
    if (personName.isEmpty() && companyName.isEmpty() && website.isEmpty()) {
        setNoticeMessage(researchNeedsSubject, NoticeKind::warning);
        co_return;
    }
    const Meeting* found = meeting(meetingID);
    if (!found)
        co_return;
    const Meeting captured = *found;

    setSalesIntelligenceMeetingID(meetingID);
    setSalesIntelligenceStage(researchStage);
    // Built before the first wait from the captured meeting and the trimmed names; the website
    // plays no part in choosing the related meetings.
    const QString context = localSalesContext(captured, personName, companyName);

    const ModelGuard self = guard();
    const std::optional<QString> token = co_await settledAccessToken();
    if (!self)
        co_return;
    auto result = co_await m_services->cloudAI->research(personName, companyName, website, context, m_settings, token);
    if (!self)
        co_return;
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    std::function<void(Meeting&)> apply;
    std::optional<QString> failure;
    if (result)
        apply = [brief = *result](Meeting& m) {
            m.researchBrief = brief;
            m.errorMessage.reset();
        };
    else
        failure = result.error().description();
    QCoro::Task<> ending = endSalesJob(meetingID, std::move(apply), std::move(failure));
    co_await std::move(ending);
}

// Exactly one side is used: with a failure the callback is ignored and the meeting stays
// untouched, otherwise the result is merged and the usage read again. The lock is held until that
// read ends, so a new sales job has to wait for it.
QCoro::Task<> AppModel::endSalesJob(QUuid meetingID, std::function<void(Meeting&)> apply, std::optional<QString> failure)
{
    if (failure) {
        setErrorMessage(*failure);
    } else {
        mergeJobResult(meetingID, apply);
        const ModelGuard self = guard();
        co_await refreshAIUsage();
        if (!self)
            co_return;
    }
    setSalesIntelligenceMeetingID(std::nullopt);
    setSalesIntelligenceStage(QString());
}

// One block per related meeting, with a blank line between blocks and an empty string if there are
// none. A block starts "Reunión local: Demo", then "Fecha: 2025-03-04T15:30:00Z", then "Contexto:
// " and the text. Five meetings of 2500 characters each come to 12500 characters of text, plus
// these headers.
QString AppModel::localSalesContext(const Meeting& meeting, const QString& person, const QString& company) const
{
    QStringList blocks;
    for (const Meeting& related : relatedSalesMeetings(meeting, person, company, relatedMeetingLimit)) {
        // The notes the user wrote or the summary: never the transcript.
        const QString text = related.summary ? related.summary->markdown : related.notes;
        blocks << QStringLiteral("Reunión local: ") + related.title + QStringLiteral("\nFecha: ")
                + isoSeconds(related.startedAt) + QStringLiteral("\nContexto: ")
                + TextUtils::prefixCharacters(text, contextTextCharacters);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

// Without a token the shown usage is cleared. A failed read is silent and keeps the last known
// figures.
QCoro::Task<> AppModel::refreshAIUsage()
{
    const ModelGuard self = guard();
    const std::optional<QString> token = co_await settledAccessToken();
    if (!self)
        co_return;
    if (!token) {
        setAiUsage(std::nullopt);
        co_return;
    }
    auto usage = co_await m_services->cloudAI->usage(token);
    if (bool(self) && usage)
        setAiUsage(*usage);
}

// With 42 minutes used and a limit of 300, the text ends in "42 de 300 min"; until usage is known
// a general text stands in.
QString AppModel::intelligenceStatusDescription() const
{
    if (!m_aiUsage)
        return QStringLiteral("OpenAI administrado por Merivane");
    return QStringLiteral("IA Merivane · ") + QString::number(m_aiUsage->minutesUsed) + QStringLiteral(" de ")
        + QString::number(m_aiUsage->minutesLimit) + QStringLiteral(" min");
}

// ---- Chat ---------------------------------------------------------------------------------------

void AppModel::newChat()
{
    const Timestamp now = Clock::now();
    ChatThread thread;
    thread.id = QUuid::createUuid();
    thread.title = newThreadTitle;
    thread.createdAt = now;
    thread.modifiedAt = now;

    std::vector<ChatThread> threads = m_chatThreads;
    // Placed first to match the order that appendMessage() keeps, latest change at the top.
    threads.insert(threads.begin(), thread);
    setChatThreads(threads);
    // Selected after the list is published, so the selection names a thread that is already there.
    setSelectedChatThreadID(thread.id);
    setSelectedDestination(SidebarDestination::chat());
    persistChatThreads();
}

// Blank questions, and those asked while an answer is pending, are ignored without a notice. The
// question is shown and saved before the answer is requested, so it is kept even if the request
// fails.
QCoro::Task<> AppModel::sendChat(QString text)
{
    const QString question = text.trimmed();
    if (question.isEmpty() || m_isChatResponding)
        co_return;

    const auto selectedExists = [this] {
        return m_selectedChatThreadID
            && std::any_of(m_chatThreads.begin(), m_chatThreads.end(),
                           [&](const ChatThread& t) { return t.id == *m_selectedChatThreadID; });
    };
    // A selection naming a thread that is gone counts as none: the question
    // would otherwise be dropped while an answer is still requested.
    if (!selectedExists())
        newChat();
    if (!selectedExists())
        co_return;
    // Fixed here, so the reply goes to the thread of the question even if the user selects another
    // one meanwhile.
    const QUuid threadID = *m_selectedChatThreadID;

    ChatMessage message;
    message.id = QUuid::createUuid();
    message.role = ChatMessage::Role::user;
    message.text = question;
    message.createdAt = Clock::now();
    appendMessage(message, threadID);

    // Set before answerChat() starts, which clears it once the reply is in place.
    setIsChatResponding(true);
    co_await answerChat(question, threadID);
}

QCoro::Task<> AppModel::answerChat(QString question, QUuid threadID)
{
    // Asked while the library is read: answered from every meeting once it is (what is
    // read so far could miss the answer, and is not indexed for the search yet).
    const ModelGuard reading = guard();
    // The condition is tested again after each signal, since a change signal alone does not say
    // that loading has ended. The guard comes first because the flag is a member.
    while (reading && m_isLoadingMeetings)
        co_await qCoro(this, &AppModel::isLoadingMeetingsChanged);
    if (!reading)
        co_return;
    const auto hits = m_searchEngine.search(question, m_meetings, {}, {}, chatSearchLimit, m_meetingsRevision);
    QSet<QUuid> hitIDs;
    for (const LocalSearchResult& hit : hits) {
        // Several hits may fall in one meeting, and the set keeps it once: 8 hits spread over 3
        // meetings give 3 meetings of context. Hits without a meeting add nothing.
        if (hit.meetingID)
            hitIDs.insert(*hit.meetingID);
    }
    std::vector<Meeting> context;
    for (const Meeting& m : m_meetings) {
        // With hits, the matching meetings are taken in list order, archived ones included. With
        // none, the first 8 meetings that are not archived stand in, which are the newest as the
        // list is sorted by start. The vector holds copies, so it stays whole while the list
        // changes during the request.
        if (hitIDs.isEmpty() ? !m.isArchived : hitIDs.contains(m.id))
            context.push_back(m);
        if (hitIDs.isEmpty() && qsizetype(context.size()) == chatContextLimit)
            break;
    }

    const ModelGuard self = guard();
    const std::optional<QString> token = co_await settledAccessToken();
    if (!self)
        co_return;
    auto answer = co_await m_services->cloudAI->answer(question, context, m_settings, token);
    if (!self)
        co_return;

    ChatMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = ChatMessage::Role::assistant;
    if (answer) {
        reply.text = *answer;
    } else {
        // The local answer uses the same question and context, so the thread gets a reply either
        // way; the notice says that the service did not give it.
        reply.text = m_extractiveAI.answer(question, context);
        setNoticeMessage(QStringLiteral("No se pudo usar la IA: ") + answer.error().description()
                         + QStringLiteral(" Se respondió con la búsqueda local."),
                         NoticeKind::warning);
    }
    reply.createdAt = Clock::now();
    appendMessage(reply, threadID);
    // Cleared before the usage read, so a slow read does not keep the next question waiting. It is
    // also cleared if the thread is gone and the reply was dropped.
    setIsChatResponding(false);
    co_await refreshAIUsage();
}

// Works on a copy and publishes it in one step. A message for a thread that no longer exists is
// dropped, with no save.
void AppModel::appendMessage(const ChatMessage& message, const QUuid& threadID)
{
    std::vector<ChatThread> threads = m_chatThreads;
    const auto it = std::find_if(threads.begin(), threads.end(), [&](const ChatThread& t) { return t.id == threadID; });
    if (it == threads.end())
        return;
    it->messages.push_back(message);
    it->modifiedAt = Clock::now();
    if (message.role == ChatMessage::Role::user) {
        const auto userMessages = std::count_if(it->messages.begin(), it->messages.end(), [](const ChatMessage& m) {
            return m.role == ChatMessage::Role::user;
        });
        // Counted after the push, so 1 means that this is the first question: it becomes the
        // title, cut to 52 characters. Later questions leave the title alone.
        if (userMessages == 1)
            it->title = TextUtils::prefixCharacters(message.text, threadTitleCharacters);
    }
    // The thread just written to has the latest time and moves to the top. The iterator no longer
    // points to it for certain, so it must not be used below.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const ChatThread& a, const ChatThread& b) { return a.modifiedAt > b.modifiedAt; });
    setChatThreads(threads);
    // Comes after setChatThreads(), because the save writes m_chatThreads and not the local copy.
    persistChatThreads();
}

// Writes the whole list each time. Unlike saveMeeting(), it runs after the change is published, so
// after a failed write the message stays visible and the error is shown. Without a library store
// the chats live in memory alone.
void AppModel::persistChatThreads()
{
    if (!m_libraryStore)
        return;
    const auto saved = m_libraryStore->saveChatThreads(m_chatThreads);
    if (!saved)
        setErrorMessage(chatSavePrefix + saved.error().description());
}
