/*
 * Takes one meeting through transcribing, summarizing and ready, or to failed, in a coroutine that
 * saves at each change of status. Segments from both tracks are gathered, put in start order,
 * packed into the meeting and summarised by the cloud service, or by the extractive engine when
 * that gives an error. One failed track only leaves a message as long as the other yields
 * segments. After each wait on a service the shared m_alive flag is read before any member is used
 * again.
 */
#include "MeetingProcessor.h"

#include "clock/Clock.h"
#include "store/FileIO.h"

#include <QThread>

const QString MeetingProcessor::microphoneStage = QStringLiteral("Transcribiendo tu voz");
const QString MeetingProcessor::systemAudioStage = QStringLiteral("Transcribiendo la llamada");
const QString MeetingProcessor::notesStage = QStringLiteral("Generando notas inteligentes");
const QString MeetingProcessor::readyStage = QStringLiteral("Lista");
const QString MeetingProcessor::microphoneErrorPrefix = QStringLiteral("Micrófono: ");
const QString MeetingProcessor::systemAudioErrorPrefix = QStringLiteral("Audio del equipo: ");
const QString MeetingProcessor::fallbackMessage =
    QStringLiteral("La IA no respondió; se generó un resumen extractivo en este equipo.");

// Only noTranscript adds detail; the other kinds have a fixed text. A value outside the enum gives
// an empty string.
QString ProcessorError::description() const
{
    switch (kind) {
    case Kind::missingAudio:
        return QStringLiteral("La reunión no contiene pistas de audio para transcribir.");
    case Kind::noTranscript:
        return QStringLiteral("No se pudo obtener texto del audio. ") + detail;
    case Kind::unreadableTranscript:
        return QStringLiteral("La transcripción obtenida no se pudo guardar: no se leyó igual después de comprimirla. "
                              "La reunión conserva su transcripción anterior; vuelve a procesarla.");
    }
    return {};
}

namespace {

// The reports of the system-audio track, held back while the microphone track
// still reports, so the caller sees the two stages in order.
struct StagedProgress {
    MeetingProcessor::Progress report;
    bool microphoneDone = false;
    QList<double> heldBack;

    void microphone(double p)
    {
        if (report)
            report(MeetingProcessor::microphoneStage, p * 0.45);
    }
    void systemAudio(double p)
    {
        if (!microphoneDone) {
            heldBack.append(p);
            return;
        }
        // Continues where the microphone stage ends: half done gives 0.45 + 0.225 = 0.675,
        // complete gives 0.90.
        if (report)
            report(MeetingProcessor::systemAudioStage, 0.45 + p * 0.45);
    }
    void finishMicrophone()
    {
        // The flag goes up before the replay, or systemAudio would put each value straight back
        // into heldBack.
        microphoneDone = true;
        const QList<double> held = std::exchange(heldBack, {});
        for (double p : held)
            systemAudio(p);
    }
};

} // namespace

MeetingProcessor::MeetingProcessor() : MeetingProcessor(nullptr, CloudAIService::defaultBaseURL()) {}

// idealThreadCount() gives 1 when the number of cores cannot be detected; the tracks then run one
// after the other unless the setter says otherwise.
MeetingProcessor::MeetingProcessor(std::shared_ptr<SpeechEngine> engine, QUrl cloudBaseURL, CloudAITimeouts cloudTimeouts)
    : m_transcription(std::move(engine))
    , m_cloudAI(std::make_unique<CloudAIService>(std::move(cloudBaseURL), cloudTimeouts))
    , m_concurrentTracks(QThread::idealThreadCount() >= 2)
{
}

// The body runs before the members are destroyed, so a process() that resumes while the services
// shut down already finds the flag false. The coroutine holds its own share of the flag, which
// outlasts the processor.
MeetingProcessor::~MeetingProcessor()
{
    *m_alive = false;
}

QCoro::Task<Meeting> MeetingProcessor::process(Meeting meeting, MeetingStore store,
                                               std::optional<NoteTemplate> noteTemplate, AppSettings settings,
                                               std::optional<QString> accessToken, Progress progress,
                                               Commit commit)
{
    // The processor may go while this waits (its owner torn down): the services it
    // owns then end their calls, and from there on nothing of it is touched and
    // nothing more is written (the meeting's next start finds it interrupted).
    const std::shared_ptr<bool> alive = m_alive;
    // Coroutine lambdas: they live in this frame, which outlives every call.
    auto save = [&]() -> QCoro::Task<Expected<void, StoreError>> {
        meeting.modifiedAt = Clock::now();
        if (!commit)
            co_return store.save(meeting);
        auto committing = commit(meeting);
        co_return co_await std::move(committing);
    };
    // The meeting keeps what was written before the failure; the last save's own
    // failure changes nothing more.
    auto failed = [&](QString description) -> QCoro::Task<Meeting> {
        // Set before the save so that the stored copy carries the failure too. No member is
        // touched here, so the alive flag need not be read.
        meeting.status = Meeting::Status::failed;
        meeting.errorMessage = description;
        auto saving = save();
        (void)co_await std::move(saving);
        co_return meeting;
    };
    // Saves at a change of status: the meeting to end with when that save failed
    // (then marked failed) or the processor went meanwhile, else nothing.
    auto saveOrEnd = [&]() -> QCoro::Task<std::optional<Meeting>> {
        auto saving = save();
        const auto saved = co_await std::move(saving);
        // Read before the save's result: once the processor is gone, a failed save must not lead
        // to another write through failed().
        if (!*alive)
            co_return meeting;
        if (!saved) {
            auto failing = failed(saved.error().description());
            co_return co_await std::move(failing);
        }
        co_return std::nullopt;
    };
    // Success with an empty path means there is nothing to transcribe: no name is recorded or the
    // file is not on disk. An error means the store gave no location for the name, so callers test
    // both the result and the path.
    auto existingTrack = [&](const std::optional<QString>& name,
                             std::optional<QString>& path) -> Expected<void, StoreError> {
        path.reset();
        if (!name)
            return {};
        auto url = store.fileURL(*name, meeting);
        if (!url)
            return unexpected(url.error());
        const QString local = url->toLocalFile();
        if (FileIO::exists(local))
            path = local;
        return {};
    };

    meeting.status = Meeting::Status::transcribing;
    // Clears the error of an earlier run; the earlier transcript and summary stay until new ones
    // replace them.
    meeting.errorMessage.reset();
    {
        auto saving = saveOrEnd();
        if (auto ended = co_await std::move(saving))
            co_return std::move(*ended);
    }

    const QStringList jargon = settings.internalJargon;
    const TranscriptionLanguage language = meeting.language;
    // Shared with the report lambdas, so that a late report still finds a valid object after this
    // frame has ended.
    auto staged = std::make_shared<StagedProgress>();
    staged->report = progress;

    std::vector<TranscriptSegment> segments;
    QStringList trackErrors;

    std::optional<QString> microphonePath;
    if (auto resolved = existingTrack(meeting.microphoneFileName, microphonePath); !resolved) {
        auto failing = failed(resolved.error().description());
        co_return co_await std::move(failing);
    }

    // Started ahead only when its file is certainly to be transcribed; otherwise
    // it follows the microphone track as usual.
    std::optional<QString> systemPath;
    std::optional<QCoro::Task<Expected<QList<TranscriptSegment>, TranscriptionError>>> systemAhead;
    if (m_concurrentTracks && microphonePath && meeting.systemAudioFileName) {
        // An error or a missing file is passed over here: systemAhead stays empty and the lookup
        // is repeated after the microphone track, where an error ends the processing.
        if (auto resolved = existingTrack(meeting.systemAudioFileName, systemPath); resolved && systemPath) {
            // A QCoro task begins running at the call, not at co_await, so this track is under way
            // while the microphone's is awaited below.
            systemAhead.emplace(m_transcription.transcribe(*systemPath, TranscriptSpeaker::others, language,
                                                           meeting.systemAudioStartOffset, jargon,
                                                           [staged](double p) { staged->systemAudio(p); }));
        }
    }

    if (microphonePath) {
        auto transcribing = m_transcription.transcribe(*microphonePath, TranscriptSpeaker::me, language,
                                                       meeting.microphoneStartOffset, jargon,
                                                       [staged](double p) { staged->microphone(p); });
        auto result = co_await std::move(transcribing);
        if (!*alive)
            co_return meeting;
        if (result)
            segments.insert(segments.end(), result->begin(), result->end());
        else
            trackErrors.append(microphoneErrorPrefix + result.error().description());
    }
    // Needed even without a microphone track or after its failure, or the call's reports would
    // stay held back. Held values 0.2 and 0.6 come out now as 0.54 and 0.72.
    staged->finishMicrophone();

    std::optional<Expected<QList<TranscriptSegment>, TranscriptionError>> systemResult;
    if (systemAhead) {
        systemResult.emplace(co_await std::move(*systemAhead));
        if (!*alive)
            co_return meeting;
    } else {
        if (auto resolved = existingTrack(meeting.systemAudioFileName, systemPath); !resolved) {
            auto failing = failed(resolved.error().description());
            co_return co_await std::move(failing);
        }
        if (systemPath) {
            auto transcribing = m_transcription.transcribe(*systemPath, TranscriptSpeaker::others, language,
                                                           meeting.systemAudioStartOffset, jargon,
                                                           [staged](double p) { staged->systemAudio(p); });
            systemResult.emplace(co_await std::move(transcribing));
            if (!*alive)
                co_return meeting;
        }
    }
    // Tested only after both lookups; a meeting with recorded names still ends here when neither
    // file exists.
    if (!systemPath && !microphonePath) {
        auto failing = failed(ProcessorError{ProcessorError::Kind::missingAudio, {}}.description());
        co_return co_await std::move(failing);
    }
    if (systemResult) {
        if (*systemResult)
            segments.insert(segments.end(), (*systemResult)->begin(), (*systemResult)->end());
        else
            trackErrors.append(systemAudioErrorPrefix + systemResult->error().description());
    }

    // Also reached when transcription succeeded without finding any segments; detail then holds
    // only the errors of tracks that failed, if there were any.
    if (segments.empty()) {
        auto failing = failed(ProcessorError{ProcessorError::Kind::noTranscript, trackErrors.join(QLatin1Char(' '))}.description());
        co_return co_await std::move(failing);
    }

    // Microphone segments were collected first: at equal start times they stay first.
    segments = CloudAIService::segmentsInStartOrder(std::move(segments));
    // The plain texts are kept after packing: the packed copies are compared with them and the
    // extractive summary reads them.
    const Meeting::Texts texts{CloudAIService::transcriptLines(segments), segments};
    {
        // Kept compressed: what is kept must read back as what was recognised, or
        // the meeting keeps its earlier texts and says so, rather than go on
        // (and be saved and summarised) with a transcript that reads as nothing.
        CompactText packedText(texts.transcript);
        CompactSegments packedSegments(texts.segments);
        if (packedText.read() != texts.transcript || packedSegments.read() != texts.segments) {
            auto failing = failed(ProcessorError{ProcessorError::Kind::unreadableTranscript, {}}.description());
            co_return co_await std::move(failing);
        }
        // Assigned only after both copies passed, so the meeting never pairs a new transcript with
        // old segments.
        meeting.transcript = std::move(packedText);
        meeting.transcriptSegments = std::move(packedSegments);
    }
    meeting.status = Meeting::Status::summarizing;
    meeting.errorMessage = trackErrors.isEmpty() ? std::nullopt : std::optional(trackErrors.join(QLatin1Char(' ')));
    {
        auto saving = saveOrEnd();
        if (auto ended = co_await std::move(saving))
            co_return std::move(*ended);
    }
    if (progress)
        progress(notesStage, 0.92);

    auto asking = m_cloudAI->generateInsights(meeting, noteTemplate, settings, std::move(accessToken));
    auto notes = co_await std::move(asking);
    // Must come before the fallback, because m_fallback is a member and is gone with the
    // processor.
    if (!*alive)
        co_return meeting;
    // Cloud notes leave a track error from above in errorMessage, so a ready meeting can carry
    // one; the extractive path puts its own message there instead.
    if (notes) {
        meeting.summary = std::move(*notes);
    } else {
        meeting.summary = m_fallback.summarize(meeting, texts, Clock::now(), noteTemplate);
        meeting.errorMessage = fallbackMessage;
    }

    meeting.status = Meeting::Status::ready;
    {
        auto saving = saveOrEnd();
        if (auto ended = co_await std::move(saving))
            co_return std::move(*ended);
    }
    // Reported only once the ready state is saved; if that save fails, the meeting ends as failed
    // and this stage is not announced.
    if (progress)
        progress(readyStage, 1.0);
    co_return meeting;
}
