#pragma once
// Turns a recorded meeting into a processed one: both tracks transcribed on this
// computer, merged into one timed transcript, notes from the cloud service or,
// when it gives none, from the extractive summary. The meeting is saved at every
// change of status and always handed back in its final state: a failure is
// recorded in the meeting (status failed and its error message), never thrown.
#include "CloudAIService.h"
#include "audio/SpeechTranscriptionService.h"
#include "engines/ExtractiveInsightsEngine.h"
#include "records/AppSettings.h"
#include "records/LibraryModels.h"
#include "records/Meeting.h"
#include "store/MeetingStore.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ProcessorError {
public:
    enum class Kind {
        missingAudio, // no track file on disk
        noTranscript, // every track that exists failed; detail: their errors joined by one blank
        unreadableTranscript, // the transcript made did not read back whole once kept compressed
    };
    Kind kind = Kind::missingAudio;
    QString detail;

    QString description() const;
    bool operator==(const ProcessorError&) const = default;
};

class MeetingProcessor {
public:
    // A stage text and a fraction between 0 and 1, called on the caller's thread.
    using Progress = std::function<void(const QString& stage, double fraction)>;
    // Where each save of the meeting goes, called on the caller's thread; the
    // processor goes on once the returned task ends. Without one the store is
    // written directly; an owner that keeps its own current record passes one that
    // puts the processor's fields onto that record, so that what changed meanwhile
    // is not overwritten by the processor's older copy, and may write it elsewhere
    // than on the caller's thread.
    using Commit = std::function<QCoro::Task<Expected<void, StoreError>>(const Meeting& meeting)>;

    static const QString microphoneStage;  // "Transcribiendo tu voz", 0 to 0.45
    static const QString systemAudioStage; // "Transcribiendo la llamada", 0.45 to 0.90
    static const QString notesStage;       // "Generando notas inteligentes", 0.92
    static const QString readyStage;       // "Lista", 1.0
    static const QString microphoneErrorPrefix;  // "Micrófono: "
    static const QString systemAudioErrorPrefix; // "Audio del equipo: "
    static const QString fallbackMessage;        // the extractive summary was used

    // The pocketsphinx engine and the cloud service's own address.
    MeetingProcessor();
    // Another speech engine (none: pocketsphinx) or cloud address.
    MeetingProcessor(std::shared_ptr<SpeechEngine> engine, QUrl cloudBaseURL, CloudAITimeouts cloudTimeouts = {});
    ~MeetingProcessor();

    // The two tracks are independent: on a machine with two or more cores both
    // are transcribed at once. The reports still read as the two stages in
    // order (the call's reports of the second track wait until the first is
    // done), and the result is the same either way.
    void setTranscribesTracksConcurrently(bool on) { m_concurrentTracks = on; }
    bool transcribesTracksConcurrently() const { return m_concurrentTracks; }

    // Never fails: the returned meeting says how processing ended. It changes only
    // status, errorMessage, modifiedAt, transcriptSegments, transcript and summary.
    // A processor destroyed meanwhile ends the task with the meeting as it was then,
    // unsaved.
    QCoro::Task<Meeting> process(Meeting meeting, MeetingStore store, std::optional<NoteTemplate> noteTemplate,
                                 AppSettings settings, std::optional<QString> accessToken, Progress progress,
                                 Commit commit = {});

private:
    SpeechTranscriptionService m_transcription;
    std::unique_ptr<CloudAIService> m_cloudAI;
    ExtractiveInsightsEngine m_fallback;
    bool m_concurrentTracks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
