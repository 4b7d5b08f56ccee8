#include "SpeechTranscriptionService.h"

#include "PocketSphinxEngine.h"
#include "SpeechPauses.h"
#include "base/AsyncCallback.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <malloc.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace {

// Runs `work` on the pool and resumes the awaiting coroutine on its own thread.
// Empty when the work was dropped before it ran (the pool was cleared): only the
// job holds the promise, so dropping it ends the wait all the same.
template <typename F>
QCoro::Task<std::optional<std::invoke_result_t<F>>> onWorker(QThreadPool& pool, F work)
{
    using R = std::invoke_result_t<F>;
    auto result = std::make_shared<std::optional<R>>();
    QFuture<void> done;
    {
        auto promise = std::make_shared<QPromise<void>>();
        done = promise->future();
        promise->start();
        pool.start([promise, result, work = std::move(work)]() mutable {
            result->emplace(work());
            promise->finish();
        });
    }
    co_await done;
    co_return std::move(*result);
}

Unexpected<TranscriptionError> failure(TranscriptionError::Kind kind, QString detail = {})
{
    return unexpected(TranscriptionError{kind, std::move(detail)});
}

// What a call still waiting gets once its service is gone.
Unexpected<TranscriptionError> serviceGone()
{
    return failure(TranscriptionError::Kind::recognitionFailed, QStringLiteral("La transcripción se detuvo."));
}

Unexpected<TranscriptionError> normalizationFailure(QString reason)
{
    return failure(TranscriptionError::Kind::normalizationFailed, std::move(reason));
}

// How much of the chunk before the recogniser listens to first: the noise tracker forgets
// within about two seconds, so five give the state of one pass over the whole track.
constexpr double leadInSeconds = 5;
// How far before its end a chunk may end earlier, at a pause.
constexpr double pauseSearchSeconds = 10;

// One chunk, read and made ready for the recogniser, with what the caller reports after it.
struct PreparedChunk {
    std::optional<TranscriptionError> error;
    PreparedRecognitionAudio audio;
    std::vector<float> leadIn; // the recording's last seconds before `audio`, at the same rate
    qint64 framesRead = 0;
    double chunkStart = 0; // seconds into the file
    double progress = 0;
    bool end = false;
};

// The file and how far it has been read. Only one worker job uses it at a time.
struct ChunkSource {
    explicit ChunkSource(std::unique_ptr<AudioFileReader> r)
        : reader(std::move(r))
        , rate(reader->fileFormat().sampleRate)
        , framesPerChunk(std::max<qint64>(1, qint64(rate * SpeechTranscriptionService::chunkDuration)))
        , total(reader->duration())
    {
    }

    std::shared_ptr<PreparedChunk> prepareNext()
    {
        constexpr int speechRate = int(SpeechTranscriptionService::recognitionSampleRate);
        auto chunk = std::make_shared<PreparedChunk>();
        chunk->chunkStart = chunkStart;
        // The audio carried over from the chunk before counts against this chunk's length.
        const qint64 carriedFrames = qint64(std::llround(double(carried.size()) * rate / speechRate));
        auto read = reader->read(std::max<qint64>(1, framesPerChunk - carriedFrames));
        if (!read) {
            chunk->error = TranscriptionError{TranscriptionError::Kind::audioFileUnreadable,
                                              read.error().description()};
            return chunk;
        }
        const qint64 framesRead = read->frameCount();
        chunk->framesRead = framesRead + qint64(carried.size());
        if (chunk->framesRead == 0)
            return chunk;
        PcmBuffer audio;
        if (framesRead > 0) {
            auto normalized = SpeechTranscriptionService::normalizeForRecognition(std::move(*read));
            if (!normalized) {
                chunk->error = normalized.error();
                return chunk;
            }
            audio = std::move(*normalized);
        } else {
            audio.sampleRate = speechRate;
            audio.channels.resize(1);
        }
        auto& samples = audio.channels.front();
        const size_t carriedIn = carried.size();
        if (!carried.empty()) {
            samples.insert(samples.begin(), carried.begin(), carried.end());
            carried = {};
        }
        // The header's length is an estimate for some formats: only the real end says 1.
        chunk->end = reader->atEnd() || framesRead == 0;
        // A chunk that would end inside an utterance ends at the pause before it instead, and
        // the utterance goes to the next chunk: a sentence is never cut in two, and its first
        // word keeps its place.
        if (!chunk->end) {
            const size_t lookBack = size_t(pauseSearchSeconds * speechRate);
            const size_t cut = SpeechPauses::lastPauseAfter(samples.data(), samples.size(), speechRate,
                                                            samples.size() > lookBack ? samples.size() - lookBack : 0);
            if (cut > 0) {
                carried.assign(samples.begin() + qsizetype(cut), samples.end());
                samples.resize(cut);
            }
        }
        chunkStart += double(carriedIn) / speechRate + double(framesRead) / rate - double(carried.size()) / speechRate;

        chunk->audio = SpeechTranscriptionService::trimSilence(std::move(audio));
        // The recogniser first hears the end of the chunk before, as trimmed: the level of
        // background noise it then expects is the one a single pass over the chunks in order
        // would have reached, and so are the words.
        chunk->leadIn = std::move(tail);
        const auto& kept = chunk->audio.buffer.channels.front();
        const size_t leadIn = size_t(leadInSeconds * SpeechTranscriptionService::recognitionSampleRate);
        tail.assign(kept.end() - qsizetype(std::min(kept.size(), leadIn)), kept.end());
        chunk->progress = chunk->end ? 1.0 : std::min(1.0, total > 0 ? reader->position() / total : 0.0);
        return chunk;
    }

    std::unique_ptr<AudioFileReader> reader;
    const double rate;
    const qint64 framesPerChunk;
    const double total;
    double chunkStart = 0;   // seconds into the file of the next chunk's first sample
    std::vector<float> tail; // the end of the last chunk, as trimmed
    std::vector<float> carried; // the start of an utterance that the last chunk left, at 16 kHz
};

// What the system could still hand out, from /proc/meminfo; 0 when unknown.
qint64 availableMemoryBytes()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// A loaded model with a 45 s chunk in work, as measured with the English model (the first
// also holds the language model that all search).
constexpr qint64 recognizerFootprint = qint64(80) << 20;

// Chunks of audio and the models' big tables are megabytes each. glibc raises its mmap
// threshold after such a block is freed and then serves the next ones from arenas that keep
// the memory; with a fixed threshold they are mapped and unmapped directly. Few arenas keep
// what the worker threads free in few places. Set once, for the whole process.
void tuneAllocatorOnce()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 512 * 1024);
        mallopt(M_ARENA_MAX, 4);
    });
#endif
}

} // namespace

// Loaded models shared by the calls of one service. Recognition jobs never outnumber the
// limit (one thread each), so a model is always at hand or may be loaded.
struct SpeechTranscriptionService::RecognizerPool {
    explicit RecognizerPool(std::shared_ptr<SpeechEngine> e) : engine(std::move(e)) {}

    struct Idle {
        TranscriptionLanguage language;
        std::unique_ptr<SpeechRecognizer> recognizer;
    };

    Expected<std::unique_ptr<SpeechRecognizer>, QString> acquire(TranscriptionLanguage language)
    {
        std::unique_ptr<SpeechRecognizer> dropped; // another language's, freed outside the lock
        {
            std::lock_guard guard(lock);
            for (auto it = idle.rbegin(); it != idle.rend(); ++it)
                if (it->language == language) {
                    auto r = std::move(it->recognizer);
                    idle.erase(std::next(it).base());
                    ++busy;
                    return r;
                }
            if (busy + int(idle.size()) >= limit && !idle.empty()) {
                dropped = std::move(idle.front().recognizer);
                idle.erase(idle.begin());
            }
            ++busy;
        }
        dropped.reset();
        auto loaded = engine->load(language);
        if (!loaded) {
            std::lock_guard guard(lock);
            --busy;
        }
        return loaded;
    }

    void release(TranscriptionLanguage language, std::unique_ptr<SpeechRecognizer> recognizer)
    {
        std::lock_guard guard(lock);
        --busy;
        idle.push_back(Idle{language, std::move(recognizer)});
    }

    // After a job: the models go (a day in the tray should not hold 100 MB for the next
    // meeting; loading one takes a fraction of a second), and the memory they held goes back to
    // the system (freed blocks stay mapped in the allocator's arenas otherwise).
    void trim()
    {
        std::vector<Idle> dropped;
        {
            std::lock_guard guard(lock);
            while (!idle.empty()) {
                dropped.push_back(std::move(idle.front()));
                idle.erase(idle.begin());
            }
        }
        dropped.clear();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }

    const std::shared_ptr<SpeechEngine> engine;
    std::mutex lock;
    std::vector<Idle> idle; // the most recently used last
    int busy = 0;
    int limit = 1;
};

QString TranscriptionError::description() const
{
    switch (kind) {
    case Kind::recognizerUnavailable:
        return QStringLiteral("El reconocimiento de voz no está disponible para ") + detail + QLatin1Char('.');
    case Kind::onDeviceUnavailable:
        return QStringLiteral("La transcripción local no está instalada para ") + detail + QLatin1Char('.');
    case Kind::normalizationFailed:
        return QStringLiteral("No se pudo preparar el audio para transcribir: ") + detail;
    case Kind::authorizationDenied:
        return QStringLiteral("Merivane no tiene permiso para transcribir.");
    case Kind::authorizationTimedOut:
        return QStringLiteral("La solicitud de reconocimiento de voz no respondió. Cierra otros diálogos del sistema y "
                              "vuelve a intentarlo desde Ajustes > Grabación.");
    case Kind::emptyAudio:
        return QStringLiteral("La pista de audio está vacía.");
    case Kind::emptyResult:
        return QStringLiteral("El reconocedor de voz local no devolvió texto para la pista.");
    case Kind::audioFileUnreadable:
    case Kind::recognitionFailed:
        return detail;
    }
    return detail;
}

SpeechTranscriptionService::SpeechTranscriptionService(std::shared_ptr<SpeechEngine> engine)
    : m_engine(engine ? std::move(engine) : std::make_shared<PocketSphinxEngine>())
    , m_recognizers(std::make_shared<RecognizerPool>(m_engine))
{
    tuneAllocatorOnce();
    // Reading a chunk takes a fraction of recognising one: one thread reads for every call, so
    // only one chunk at the file's rate is in memory at a time.
    m_workers.setMaxThreadCount(1);
    m_recognizers->limit = defaultRecognizerCount();
    m_recognition.setMaxThreadCount(m_recognizers->limit);
}

SpeechTranscriptionService::~SpeechTranscriptionService()
{
    // Calls still waiting resume after this, find the service gone and end without
    // it. Work not begun is dropped (its waiter resumes empty); what runs is let finish.
    m_alive->store(false);
    m_recognition.clear();
    m_workers.clear();
    m_recognition.waitForDone();
    m_workers.waitForDone();
}

int SpeechTranscriptionService::defaultRecognizerCount()
{
    const int cores = std::max(1, QThread::idealThreadCount());
    // Models are held only while a meeting is processed; a quarter of what is free is theirs.
    const qint64 available = availableMemoryBytes();
    const int byMemory = available > 0 ? int(available / 4 / recognizerFootprint) : 1;
    return std::clamp(std::min(cores, byMemory), 1, maxRecognizersAtOnce);
}

void SpeechTranscriptionService::setMaxRecognizers(int count)
{
    m_fixedRecognizerCount = true;
    count = std::max(1, count);
    {
        std::lock_guard guard(m_recognizers->lock);
        m_recognizers->limit = count;
    }
    m_recognition.setMaxThreadCount(count);
}

int SpeechTranscriptionService::maxRecognizers() const
{
    std::lock_guard guard(m_recognizers->lock);
    return m_recognizers->limit;
}

QCoro::Task<Expected<void, TranscriptionError>> SpeechTranscriptionService::ensureAuthorization()
{
    const auto status = m_engine->authorizationStatus();
    if (status == SpeechAuthorizationStatus::authorized)
        co_return Expected<void, TranscriptionError>{};
    if (status != SpeechAuthorizationStatus::notDetermined)
        co_return failure(TranscriptionError::Kind::authorizationDenied);
    std::weak_ptr<SpeechEngine> engine = m_engine;
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    AsyncCallback::Wait<SpeechAuthorizationStatus>::Start ask =
        [engine](std::function<void(SpeechAuthorizationStatus)> done) {
            if (auto e = engine.lock())
                e->requestAuthorization(std::move(done));
        };
    auto prompt = AsyncCallback::wait<SpeechAuthorizationStatus>(m_authorizationTimeout, std::move(ask));
    auto answer = co_await prompt;
    if (!answer)
        co_return failure(TranscriptionError::Kind::authorizationTimedOut);
    if (*answer != SpeechAuthorizationStatus::authorized)
        co_return failure(TranscriptionError::Kind::authorizationDenied);
    co_return Expected<void, TranscriptionError>{};
}

QCoro::Task<Expected<QList<TranscriptSegment>, TranscriptionError>>
SpeechTranscriptionService::transcribe(QString filePath, TranscriptSpeaker speaker, TranscriptionLanguage language,
                                       double startOffset, QStringList contextualStrings,
                                       std::function<void(double)> progress)
{
    if (m_activeCalls++ == 0 && !m_fixedRecognizerCount) {
        // Free memory changes over a day; the pool is resized only while nothing runs.
        const int count = defaultRecognizerCount();
        {
            std::lock_guard guard(m_recognizers->lock);
            m_recognizers->limit = count;
        }
        m_recognition.setMaxThreadCount(count);
    }
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    auto running = transcribeChunks(std::move(filePath), speaker, language, startOffset, std::move(contextualStrings),
                                    std::move(progress));
    auto result = co_await std::move(running);
    if (!*alive)
        co_return result;
    if (--m_activeCalls == 0) {
        std::shared_ptr<RecognizerPool> pool = m_recognizers;
        auto trimming = onWorker(m_workers, [pool] {
            pool->trim();
            return true;
        });
        co_await std::move(trimming);
    }
    co_return result;
}

QCoro::Task<Expected<QList<TranscriptSegment>, TranscriptionError>>
SpeechTranscriptionService::transcribeChunks(QString filePath, TranscriptSpeaker speaker,
                                             TranscriptionLanguage language, double startOffset,
                                             QStringList contextualStrings, std::function<void(double)> progress)
{
    using Kind = TranscriptionError::Kind;
    using ChunkResult = Expected<QList<TranscriptSegment>, TranscriptionError>;
    // The service may go while this waits (its owner torn down): after every wait,
    // nothing of it is touched once it has.
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    auto authorizing = ensureAuthorization();
    const auto allowed = co_await std::move(authorizing);
    if (!*alive)
        co_return serviceGone();
    if (!allowed)
        co_return unexpected(allowed.error());

    const QString languageName = displayName(language);
    switch (m_engine->availability(language)) {
    case SpeechModelAvailability::available: break;
    case SpeechModelAvailability::unsupported: co_return failure(Kind::recognizerUnavailable, languageName);
    case SpeechModelAvailability::notInstalled: co_return failure(Kind::onDeviceUnavailable, languageName);
    }
    // One model is made ready before the file is touched: a language that cannot load fails first.
    std::shared_ptr<RecognizerPool> pool = m_recognizers;
    auto loading = onWorker(m_workers, [pool, language] {
        auto r = pool->acquire(language);
        if (r)
            pool->release(language, std::move(*r));
        return r.has_value();
    });
    const std::optional<bool> loaded = co_await std::move(loading);
    if (!*alive || !loaded)
        co_return serviceGone();
    if (!*loaded)
        co_return failure(Kind::recognizerUnavailable, languageName);

    // Opening, decoding, resampling and trimming all happen on the workers: the caller's
    // thread only hands on progress. The reader is used by one worker job at a time.
    auto opening = onWorker(m_workers, [filePath]() -> Expected<std::shared_ptr<ChunkSource>, TranscriptionError> {
        auto opened = AudioFileReader::open(filePath);
        if (!opened)
            return failure(Kind::audioFileUnreadable, opened.error().description());
        auto source = std::make_shared<ChunkSource>(std::move(*opened));
        if (source->reader->atEnd())
            return failure(Kind::emptyAudio);
        return source;
    });
    auto opened = co_await opening;
    if (!*alive || !opened)
        co_return serviceGone();
    if (!*opened)
        co_return unexpected(opened->error());
    std::shared_ptr<ChunkSource> source = std::move(**opened);
    const QStringList context = contextualStrings.mid(0, maxContextualStrings);
    const size_t window = size_t(std::max(1, maxRecognizers()));
    // Set when a chunk failed: the chunks after it that have not started are skipped.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);

    QList<TranscriptSegment> segments;
    // What lives across a co_await is declared out here: g++ 12 mishandles the lifetime of
    // locals of a loop body that suspends.
    std::shared_ptr<PreparedChunk> current;
    std::optional<QCoro::Task<std::optional<std::shared_ptr<PreparedChunk>>>> reading;
    std::optional<std::shared_ptr<PreparedChunk>> read;
    std::optional<TranscriptionError> readError;
    bool readingDone = false;
    // Chunks being recognised, oldest first, and their jobs. Only a few chunks are in memory:
    // those being recognised and the one read ahead.
    std::deque<std::shared_ptr<PreparedChunk>> inFlight;
    std::deque<QCoro::Task<std::optional<ChunkResult>>> jobs;
    std::optional<ChunkResult> recognized;

    auto readNext = [this, source] { return onWorker(m_workers, [source] { return source->prepareNext(); }); };
    reading.emplace(readNext());
    for (;;) {
        // Keep every recogniser busy; the next chunk is read while the others are recognised.
        while (!readingDone && jobs.size() < window) {
            read = co_await *reading;
            reading.reset();
            if (!*alive || !read)
                co_return serviceGone();
            current = std::move(*read);
            read.reset();
            if (current->error) {
                readError = current->error; // reported once the chunks before it are done
                readingDone = true;
                break;
            }
            if (current->framesRead == 0) {
                readingDone = true;
                break;
            }
            if (current->end)
                readingDone = true;
            else
                reading.emplace(readNext());
            inFlight.push_back(current);
            jobs.push_back(onWorker(m_recognition, [pool, current, context, speaker, startOffset, language,
                                                    languageName, abandoned, alive]() -> ChunkResult {
                if (*abandoned || !*alive)
                    return failure(Kind::recognitionFailed);
                auto recognizer = pool->acquire(language);
                if (!recognizer)
                    return failure(Kind::recognizerUnavailable, languageName);
                auto tokens = (*recognizer)->recognizeAfter(current->leadIn, current->audio.buffer.channels.front(), context);
                pool->release(language, std::move(*recognizer));
                current->audio.buffer = {}; // only the words are kept from here on
                current->leadIn = {};
                if (!tokens)
                    return failure(Kind::recognitionFailed, tokens.error());
                for (auto& t : *tokens)
                    t.timestamp += current->audio.leadingOffset;
                return group(*tokens, speaker, startOffset + current->chunkStart);
            }));
        }
        if (jobs.empty())
            break;
        recognized = co_await jobs.front();
        jobs.pop_front();
        if (!*alive || !recognized)
            co_return serviceGone();
        current = inFlight.front();
        inFlight.pop_front();
        if (!*recognized) {
            // The error ends the call; what runs on the workers is let finish first.
            abandoned->store(true);
            while (!jobs.empty()) {
                co_await jobs.front();
                jobs.pop_front();
            }
            if (reading)
                co_await *reading;
            if (!*alive)
                co_return serviceGone();
            co_return unexpected(recognized->error());
        }
        segments += **recognized;
        recognized.reset();
        if (progress)
            progress(current->progress);
    }
    if (readError)
        co_return unexpected(*readError);
    if (segments.isEmpty())
        co_return failure(Kind::emptyResult);
    co_return segments;
}

Expected<PcmBuffer, TranscriptionError> SpeechTranscriptionService::normalizeForRecognition(PcmBuffer buffer)
{
    if (buffer.sampleRate == recognitionSampleRate && buffer.channelCount() == 1)
        return buffer;
    if (!(buffer.sampleRate > 0) || buffer.channelCount() < 1 || buffer.sampleRate > INT32_MAX)
        return normalizationFailure(QStringLiteral("el formato original no es compatible"));

    const qint64 n = buffer.frameCount();
    const double ratio = recognitionSampleRate / buffer.sampleRate;
    const qint64 capacity = std::max<qint64>(1, qint64(std::ceil(ratio * double(n)))) + 32;
    PcmBuffer out;
    out.sampleRate = recognitionSampleRate;
    std::vector<float> mono;
    try {
        out.channels.assign(1, std::vector<float>(size_t(capacity)));
        // Mono by the mean of the channels, keeping the level of a voice present in all of them.
        if (buffer.channelCount() == 1) {
            mono = std::move(buffer.channels.front());
        } else {
            mono.assign(size_t(n), 0.f);
            for (const auto& ch : buffer.channels)
                for (qint64 i = 0; i < n; ++i)
                    mono[size_t(i)] += ch[size_t(i)];
            const float scale = 1.f / float(buffer.channelCount());
            for (float& v : mono)
                v *= scale;
        }
    } catch (const std::bad_alloc&) {
        return normalizationFailure(QStringLiteral("no se pudo reservar memoria para el audio"));
    }
    buffer.channels.clear();

    SwrContext* swr = nullptr;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
    int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, int(recognitionSampleRate), &layout,
                                 AV_SAMPLE_FMT_FLT, int(std::lround(buffer.sampleRate)), 0, nullptr);
    if (rc >= 0)
        rc = swr_init(swr);
    if (rc < 0) {
        swr_free(&swr);
        return normalizationFailure(QStringLiteral("el formato original no es compatible"));
    }
    // A second of input at a time: the converter's working buffers grow to the size of what
    // one call hands it, several times a whole chunk's size otherwise, for every chunk at work.
    const qint64 block = std::max<qint64>(1, qint64(std::lround(buffer.sampleRate)));
    int got = 0;
    qint64 total = 0;
    for (qint64 at = 0; at < n && got >= 0; at += block) {
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.channels[0].data() + total);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(mono.data() + at);
        got = swr_convert(swr, &dst, int(capacity - total), &src, int(std::min(block, n - at)));
        if (got >= 0)
            total += got;
    }
    if (got >= 0) {
        // End of input: take what the filter still holds.
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.channels[0].data() + total);
        got = swr_convert(swr, &dst, int(capacity - total), nullptr, 0);
        if (got >= 0)
            total += got;
    }
    swr_free(&swr);
    if (got < 0)
        return normalizationFailure(AudioFileError::reason(got));
    if (total <= 0)
        return normalizationFailure(QStringLiteral("el conversor no produjo audio"));
    out.channels[0].resize(size_t(total));
    return out;
}

PreparedRecognitionAudio SpeechTranscriptionService::trimSilence(PcmBuffer buffer)
{
    const qint64 n = buffer.frameCount();
    const double r = buffer.sampleRate;
    if (buffer.channelCount() != 1 || n <= 0 || !(r > 0))
        return {std::move(buffer), 0};

    const qint64 w = std::max<qint64>(1, qint64(r * 0.02));
    const float* s = buffer.channels[0].data();
    qint64 firstLoud = -1, lastLoudEnd = -1;
    for (qint64 start = 0; start < n; start += w) {
        const qint64 end = std::min(n, start + w);
        float sum = 0;
        for (qint64 i = start; i < end; ++i)
            sum += s[i] * s[i];
        const float rms = std::sqrt(sum / float(end - start));
        if (rms >= 0.002f) {
            if (firstLoud < 0)
                firstLoud = start;
            lastLoudEnd = end;
        }
    }
    if (firstLoud < 0)
        return {std::move(buffer), 0};

    const qint64 margin = qint64(r * 0.4);
    const qint64 start = firstLoud - margin;
    const qint64 end = lastLoudEnd + margin;
    if (start <= 0 && end >= n)
        return {std::move(buffer), 0};
    const qint64 from = std::max<qint64>(start, 0), to = std::min(end, n);
    auto& samples = buffer.channels[0];
    samples.erase(samples.begin() + qsizetype(to), samples.end());
    samples.erase(samples.begin(), samples.begin() + qsizetype(from));
    samples.shrink_to_fit();
    return {std::move(buffer), double(from) / r};
}

QList<TranscriptSegment> SpeechTranscriptionService::group(const QList<RecognizedToken>& tokens,
                                                           TranscriptSpeaker speaker, double baseOffset)
{
    QList<RecognizedToken> kept;
    for (const auto& t : tokens) {
        const QString text = t.text.trimmed();
        if (!text.isEmpty())
            kept.append(RecognizedToken{text, t.timestamp, t.duration, t.confidence});
    }
    QList<TranscriptSegment> segments;
    if (kept.isEmpty())
        return segments;

    QStringList words;
    float confidenceSum = 0;
    double segmentStart = kept.front().timestamp;
    double lastWordEnd = segmentStart;

    auto flush = [&] {
        if (words.isEmpty())
            return;
        QString text = words.join(QLatin1Char(' '));
        text.replace(QStringLiteral(" ,"), QStringLiteral(","));
        text.replace(QStringLiteral(" ."), QStringLiteral("."));
        text.replace(QStringLiteral(" ?"), QStringLiteral("?"));
        text.replace(QStringLiteral(" !"), QStringLiteral("!"));
        TranscriptSegment seg;
        seg.id = QUuid::createUuid();
        seg.speaker = speaker;
        seg.text = text;
        seg.startTime = segmentStart + baseOffset;
        seg.duration = std::max(lastWordEnd - segmentStart, 0.1);
        seg.confidence = confidenceSum / float(words.size());
        segments.append(seg);
        words.clear();
        confidenceSum = 0;
    };

    for (const auto& token : kept) {
        const double t = token.timestamp;
        if (!words.isEmpty()) {
            if (t - lastWordEnd > 1.2 || t - segmentStart >= 9.0 || words.size() >= 26) {
                flush();
                segmentStart = t;
            }
        } else {
            segmentStart = t;
        }
        words.append(token.text);
        confidenceSum += token.confidence;
        lastWordEnd = t + token.duration;
        if (token.text.endsWith(QLatin1Char('.')) || token.text.endsWith(QLatin1Char('?'))
            || token.text.endsWith(QLatin1Char('!')))
            flush();
    }
    flush();
    return segments;
}
