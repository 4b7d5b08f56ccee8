#pragma once
// Turns one track file into timed transcript segments on this computer: the file is read
// in 45 s chunks, each converted to 16 kHz mono, cut of its leading and trailing silence,
// recognised, and its words grouped into segments placed on the meeting's timeline.
#include "AudioFileReader.h"
#include "SpeechRecognizer.h"
#include "records/Transcript.h"

#include <QCoroTask>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

struct TranscriptionError {
    enum class Kind {
        recognizerUnavailable, // detail: the language's display name
        onDeviceUnavailable,   // detail: the language's display name
        normalizationFailed,   // detail: the reason
        authorizationDenied,
        authorizationTimedOut,
        emptyAudio,
        emptyResult,
        audioFileUnreadable, // detail: the reader's description
        recognitionFailed,   // detail: the recogniser's description
    };
    Kind kind = Kind::emptyResult;
    QString detail;

    QString description() const;
    bool operator==(const TranscriptionError&) const = default;
};

// A chunk ready for the recogniser and how much was cut from its start.
struct PreparedRecognitionAudio {
    PcmBuffer buffer;
    double leadingOffset = 0; // seconds
};

class SpeechTranscriptionService {
public:
    static constexpr double chunkDuration = 45;
    static constexpr double recognitionSampleRate = 16000;
    static constexpr int maxContextualStrings = 100;

    explicit SpeechTranscriptionService(std::shared_ptr<SpeechEngine> engine = nullptr); // none: pocketsphinx
    ~SpeechTranscriptionService();

    // `progress` is called on the caller's thread after each chunk with the part of the file
    // read so far, ending at 1. The result is never empty (emptyResult instead).
    QCoro::Task<Expected<QList<TranscriptSegment>, TranscriptionError>>
    transcribe(QString filePath, TranscriptSpeaker speaker, TranscriptionLanguage language, double startOffset,
               QStringList contextualStrings, std::function<void(double)> progress);

    // Chunks are independent: up to this many are recognised at once, each by its own loaded
    // model (about 80 MB apiece with a chunk in work, the language model they search read once;
    // all freed once no call runs). Results and progress still come in chunk order. Default:
    // from the cores and the memory available, at most maxRecognizersAtOnce, which keeps a job
    // under 300 MB. Set between calls.
    static constexpr int maxRecognizersAtOnce = 3;
    static int defaultRecognizerCount();
    void setMaxRecognizers(int count);
    int maxRecognizers() const;

    // The permission prompt's patience.
    void setAuthorizationTimeout(std::chrono::milliseconds timeout) { m_authorizationTimeout = timeout; }

    // Per-chunk steps.
    static Expected<PcmBuffer, TranscriptionError> normalizeForRecognition(PcmBuffer buffer);
    static PreparedRecognitionAudio trimSilence(PcmBuffer buffer);
    static QList<TranscriptSegment> group(const QList<RecognizedToken>& tokens, TranscriptSpeaker speaker,
                                          double baseOffset);

private:
    struct RecognizerPool;
    QCoro::Task<Expected<void, TranscriptionError>> ensureAuthorization();
    QCoro::Task<Expected<QList<TranscriptSegment>, TranscriptionError>>
    transcribeChunks(QString filePath, TranscriptSpeaker speaker, TranscriptionLanguage language, double startOffset,
                     QStringList contextualStrings, std::function<void(double)> progress);

    std::shared_ptr<SpeechEngine> m_engine;
    // Cleared when the service goes: the calls still waiting then end without it.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::chrono::milliseconds m_authorizationTimeout{30000};
    std::shared_ptr<RecognizerPool> m_recognizers;
    bool m_fixedRecognizerCount = false;
    int m_activeCalls = 0;
    QThreadPool m_workers;     // model loading, opening and reading, off the caller's thread
    QThreadPool m_recognition; // one thread per recogniser
};
