// Transcription of a recorded two-track call made of real English speech (pocketsphinx's
// test recordings, several per track, taking turns, the system audio starting a little
// after the microphone), as the meeting processor runs it after a meeting.
//
// Prints, with 1, 2 and all cores (each in a fresh process bound to that many cores):
// the real-time factor (wall time ÷ audio length) of each track alone and of the whole
// meeting (both tracks, as processing runs them, ÷ the meeting's length), and the word
// error rate of each track against the recordings' transcripts. Then, in one more fresh
// process with all cores, five processing jobs one after another: resident memory at the
// start, the peak during each job and what stays after it.
//
// Every figure is printed twice, "before" (the recogniser decoding a chunk as one utterance, words
// only, as it used to) and "after" (utterances cut at the speaker's pauses, delivered as sentences),
// on the same machine in one run. --dense: both sides speak nearly all the time.
//
// Run: build/bench/bench_meeting_transcription [--dense] [--seconds N] [--jobs N] [--cores N]
#include "ProcessorTestSupport.h"
#include "audio/AacTrackFile.h"
#include "audio/AudioFileReader.h"
#include "audio/PocketSphinxEngine.h"
#include "audio/SpeechTranscriptionService.h"
#include "intelligence/MeetingProcessor.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace {

const QString dataFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/");

struct Utterance {
    const char* file;
    const char* words;
};

// Recordings of the test data whose words are known.
const Utterance utterances[] = {
    {"librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
     "and mister john dashwood had then leisure to consider how much there might be prudently in his power to do "
     "for them"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
     "unless to be rather cold hearted and rather selfish is to be ill disposed"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
     "had he married a more a amiable woman he might have been made still more respectable than he was"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself"},
    {"goforward.raw", "go forward ten meters"},
    {"cards/001.wav", "ten of clubs"},
    {"cards/002.wav", "four queen of clubs"},
    {"cards/003.wav", "seven of clubs"},
    {"cards/004.wav", "five five"},
    {"cards/005.wav", "eight of spades four of clubs seven of hearts"},
};

std::vector<float> samples16k(const Utterance& u)
{
    const QString path = dataFolder + QLatin1String(u.file);
    if (path.endsWith(QStringLiteral(".raw"))) {
        QFile f(path);
        std::vector<float> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray bytes = f.readAll();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i)
            out.push_back(float(s[i]) / 32768.f);
        return out;
    }
    auto reader = AudioFileReader::open(path, AudioFormat{16000, 1});
    if (!reader)
        return {};
    auto all = (*reader)->read(16000 * 60);
    return all ? std::move(all->channels.front()) : std::vector<float>{};
}

QStringList normalizedWords(QString text)
{
    text = text.toLower();
    text.replace(QRegularExpression(QStringLiteral("[^a-z' ]")), QStringLiteral(" "));
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Word error rate: (substitutions + deletions + insertions) ÷ reference words.
double wordErrorRate(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<int> row(size_t(hypothesis.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int up = row[size_t(j)];
            row[size_t(j)] = std::min({up + 1, row[size_t(j) - 1] + 1,
                                       diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return reference.isEmpty() ? 0 : double(row.back()) / double(reference.size());
}

long statusKilobytes(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLong();
    return 0;
}

double residentMegabytes() { return double(statusKilobytes("VmRSS")) / 1024.0; }

// The highest resident memory while it runs, sampled every few milliseconds.
class PeakSampler {
public:
    PeakSampler()
        : m_thread([this] {
            while (!m_stop) {
                const long kb = statusKilobytes("VmRSS");
                long seen = m_peak.load();
                while (kb > seen && !m_peak.compare_exchange_weak(seen, kb)) {}
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~PeakSampler()
    {
        m_stop = true;
        m_thread.join();
    }
    double peakMegabytes() const { return double(m_peak.load()) / 1024.0; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

struct MeetingFiles {
    double length = 0;          // seconds, from the microphone's start to the last sound
    double systemOffset = 0.35; // the system audio's capture begins a little later
    QString references[2];      // words per track: microphone, system audio
};

// Two tracks taking turns: one or two recordings per turn, short pauses between turns, the
// other side quiet (faint room noise) meanwhile. Dense: both sides speak all the time.
MeetingFiles writeMeeting(const QString& folder, double seconds, bool dense)
{
    std::vector<std::vector<float>> clips;
    for (const auto& u : utterances)
        clips.push_back(samples16k(u));
    std::mt19937 random(24);
    std::uniform_real_distribution<float> noise(-0.0008f, 0.0008f);
    std::uniform_real_distribution<double> pause(0.3, 1.0);

    MeetingFiles meeting;
    const size_t total = size_t(seconds * 16000);
    std::vector<float> tracks[2];
    for (auto& t : tracks) {
        t.resize(total);
        for (float& v : t)
            v = noise(random);
    }
    QStringList words[2];
    size_t cursor[2] = {0, size_t(meeting.systemOffset * 16000)};
    size_t next = 0;
    auto place = [&](int side, size_t at) -> size_t {
        const size_t index = next++ % std::size(utterances);
        const auto& clip = clips[index];
        if (at + clip.size() > total)
            return 0;
        for (size_t i = 0; i < clip.size(); ++i)
            tracks[side][at + i] += clip[i];
        words[side] << QLatin1String(utterances[index].words);
        return clip.size();
    };
    if (dense) {
        for (int side : {0, 1})
            for (size_t at = cursor[side];;) {
                const size_t n = place(side, at);
                if (!n)
                    break;
                at += n + size_t(pause(random) * 16000);
            }
    } else {
        // Meeting time in microphone samples; the system track's time is shifted by its offset.
        size_t now = size_t(0.5 * 16000);
        for (int turn = 0;; ++turn) {
            const int side = turn % 2;
            const size_t shift = side == 1 ? cursor[1] : 0;
            if (now < shift)
                now = shift;
            size_t at = now - shift;
            bool placed = false;
            for (int k = 0; k < 1 + turn % 3 / 2; ++k) {
                const size_t n = place(side, at);
                if (!n)
                    break;
                placed = true;
                at += n + size_t(0.25 * 16000);
            }
            if (!placed)
                break;
            now = at + shift + size_t(pause(random) * 16000);
        }
    }
    meeting.length = seconds;
    meeting.references[0] = words[0].join(QLatin1Char(' '));
    meeting.references[1] = words[1].join(QLatin1Char(' '));
    // The system track begins later and so ends that much earlier on the meeting's timeline.
    tracks[1].resize(total - cursor[1]);
    // The system audio is stereo, the same on both sides.
    std::vector<float> stereo(tracks[1].size() * 2);
    for (size_t i = 0; i < tracks[1].size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = tracks[1][i];
    const bool ok =
        AacTrackFile::writeFromPcm(folder + QStringLiteral("/microphone.caf"), tracks[0].data(),
                                   qint64(tracks[0].size()), 1, 16000, TrackFileKind::microphone)
        && AacTrackFile::writeFromPcm(folder + QStringLiteral("/system-audio.caf"), stereo.data(),
                                      qint64(tracks[1].size()), 2, 16000, TrackFileKind::systemAudio);
    if (!ok)
        meeting.length = 0;
    return meeting;
}

struct Setup {
    QString folder;
    double length = 0;
    double systemOffset = 0;
};

Meeting meetingIn(MeetingStore& store, const Setup& setup)
{
    Meeting meeting;
    meeting.title = QStringLiteral("Benchmark");
    meeting.language = TranscriptionLanguage::englishUS;
    meeting.endedAt = meeting.startedAt.addingSeconds(setup.length);
    meeting.microphoneFileName = QStringLiteral("microphone.caf");
    meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
    meeting.systemAudioStartOffset = setup.systemOffset;
    const QString folder = store.rootPath() + QLatin1Char('/') + meeting.directoryName;
    QDir().mkpath(folder);
    for (const char* name : {"microphone.caf", "system-audio.caf"})
        QFile::copy(setup.folder + QLatin1Char('/') + QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name));
    return meeting;
}

template <typename Segments>
QString wordsOf(const Segments& segments, std::optional<TranscriptSpeaker> speaker = {})
{
    QStringList all;
    for (const auto& s : segments)
        if (!speaker || s.speaker == *speaker)
            all << s.text;
    return all.join(QLatin1Char(' '));
}

// CPU time of the whole process, all threads: beside the wall time it tells how much of a
// slow figure came from other programs on a busy machine.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// "before": the recogniser as it was, one utterance per chunk and words only; "after": sentences.
std::shared_ptr<SpeechEngine> engineFor(const QByteArray& mode)
{
    return std::make_shared<PocketSphinxEngine>(PocketSphinxEngine::defaultModelsFolder(),
                                                PocketSphinxEngine::systemModelsFolder(),
                                                mode == "before" ? PocketSphinxEngine::Segmentation::wholeChunk
                                                                 : PocketSphinxEngine::Segmentation::sentences);
}

// One processing job of the meeting, as the application runs it after a recording.
Meeting process(MeetingProcessor& processor, MeetingStore& store, const Meeting& meeting)
{
    Meeting result;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        result = co_await processor.process(meeting, store, std::nullopt, AppSettings{}, QStringLiteral("token"),
                                            [](const QString&, double) {});
    }());
    return result;
}

// Real-time factors and word error rates with the cores this process may use.
int timingRun(const Setup& setup, const QString references[2], const QByteArray& mode)
{
    QTemporaryDir dir;
    MeetingStore store(dir.path() + QStringLiteral("/Meetings"));
    const Meeting meeting = meetingIn(store, setup);
    const QString trackFolder = store.rootPath() + QLatin1Char('/') + meeting.directoryName + QLatin1Char('/');
    const double trackLength[2] = {setup.length, setup.length - setup.systemOffset};
    const double load = loadAverage();

    double trackSeconds[2] = {0, 0};
    {
        SpeechTranscriptionService service(engineFor(mode));
        const char* names[2] = {"microphone.caf", "system-audio.caf"};
        for (int side : {0, 1}) {
            std::optional<Expected<QList<TranscriptSegment>, TranscriptionError>> result;
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor([&]() -> QCoro::Task<> {
                result.emplace(co_await service.transcribe(trackFolder + QLatin1String(names[side]),
                                                           side ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                                                           TranscriptionLanguage::englishUS, 0, {}, {}));
            }());
            trackSeconds[side] = double(timer.nsecsElapsed()) / 1e9;
            if (!*result) {
                std::fprintf(stderr, "transcription failed: %s\n", qPrintable(result->error().description()));
                return 1;
            }
        }
    }

    TestHttpServer server;
    if (!server.listen())
        return 1;
    server.setHandler([](const RecordedRequest&) {
        return CannedResponse::json(200, ProcessorTestSupport::insightAnswer());
    });
    MeetingProcessor processor(engineFor(mode), server.baseUrl());
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    const Meeting result = process(processor, store, meeting);
    const double meetingSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double meetingCpu = cpuSeconds() - cpuBefore;
    if (result.status != Meeting::Status::ready) {
        std::fprintf(stderr, "processing failed: %s\n", qPrintable(result.errorMessage.value_or(QString())));
        return 1;
    }
    double wer[2];
    for (int side : {0, 1})
        wer[side] = wordErrorRate(normalizedWords(references[side]),
                                  normalizedWords(wordsOf(result.transcriptSegments.toVector(),
                                                          side ? TranscriptSpeaker::others : TranscriptSpeaker::me)));
    std::printf("%-6s | %-5d | %5.3f (%5.1f s) | %5.3f (%5.1f s) | %5.3f (%5.1f s) | %6.1f s | %5.1f %% | %5.1f %%   | %4.1f\n",
                mode.constData(), QThread::idealThreadCount(), trackSeconds[0] / trackLength[0], trackSeconds[0],
                trackSeconds[1] / trackLength[1], trackSeconds[1], meetingSeconds / setup.length, meetingSeconds,
                meetingCpu, wer[0] * 100, wer[1] * 100, load);
    std::fflush(stdout);
    return 0;
}

// Resident memory over several processing jobs in one process.
int memoryRun(const Setup& setup, int jobs, const QByteArray& mode)
{
    QTemporaryDir dir;
    MeetingStore store(dir.path() + QStringLiteral("/Meetings"));
    const Meeting meeting = meetingIn(store, setup);
    TestHttpServer server;
    if (!server.listen())
        return 1;
    server.setHandler([](const RecordedRequest&) {
        return CannedResponse::json(200, ProcessorTestSupport::insightAnswer());
    });
    {
        // What each loaded model adds, before any audio: the first one also reads what all share.
        auto engine = engineFor(mode);
        std::vector<std::unique_ptr<SpeechRecognizer>> loaded;
        double before = residentMegabytes();
        std::printf("%s: resident memory added by each loaded model:", mode.constData());
        for (int i = 0; i < SpeechTranscriptionService::maxRecognizersAtOnce; ++i) {
            auto recognizer = engine->load(TranscriptionLanguage::englishUS);
            if (!recognizer)
                return 1;
            loaded.push_back(std::move(*recognizer));
            const double now = residentMegabytes();
            std::printf(" %+.0f MB", now - before);
            before = now;
        }
        std::printf("\n");
        loaded.clear();
        malloc_trim(0);
    }
    MeetingProcessor processor(engineFor(mode), server.baseUrl());
    const double start = residentMegabytes();
    std::printf("%s: memory with %d cores, resident at the start: %.0f MB\n", mode.constData(),
                QThread::idealThreadCount(), start);
    QString firstWords;
    for (int job = 1; job <= jobs; ++job) {
        double peak = 0;
        Meeting result;
        {
            PeakSampler sampler;
            result = process(processor, store, meeting);
            peak = sampler.peakMegabytes();
        }
        QCoreApplication::processEvents();
        if (result.status != Meeting::Status::ready) {
            std::fprintf(stderr, "processing failed: %s\n", qPrintable(result.errorMessage.value_or(QString())));
            return 1;
        }
        const QString words = wordsOf(result.transcriptSegments.toVector());
        if (job == 1)
            firstWords = words;
        const double after = residentMegabytes();
        std::printf("job %d: peak %.0f MB, after %.0f MB (%+.0f MB from the start)%s\n", job, peak, after,
                    after - start, words == firstWords ? "" : ", OTHER WORDS");
        std::fflush(stdout);
    }
    return 0;
}

bool bindToCores(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &wanted);
            ++taken;
        }
    return taken == count && sched_setaffinity(0, sizeof wanted, &wanted) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A child: bound to its cores before Qt counts them.
    if (argc >= 8 && QByteArray(argv[1]) == "--child") {
        const int cores = atoi(argv[3]);
        if (cores > 0 && !bindToCores(cores)) {
            std::fprintf(stderr, "cannot bind to %d cores\n", cores);
            return 1;
        }
        QCoreApplication app(argc, argv);
        const Setup setup{QString::fromLocal8Bit(argv[4]), atof(argv[5]), atof(argv[6])};
        const QByteArray mode(argv[7]);
        if (QByteArray(argv[2]) == "memory")
            return memoryRun(setup, argc > 8 ? atoi(argv[8]) : 5, mode);
        QString references[2];
        for (int side : {0, 1}) {
            QFile f(setup.folder + QStringLiteral("/reference-%1.txt").arg(side));
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            references[side] = QString::fromUtf8(f.readAll());
        }
        return timingRun(setup, references, mode);
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool dense = args.contains(QStringLiteral("--dense"));
    double seconds = 150;
    int jobs = 5;
    if (const auto i = args.indexOf(QStringLiteral("--seconds")); i > 0 && i + 1 < args.size())
        seconds = std::max(20.0, args[i + 1].toDouble());
    if (const auto i = args.indexOf(QStringLiteral("--jobs")); i > 0 && i + 1 < args.size())
        jobs = std::max(1, args[i + 1].toInt());

    QTemporaryDir dir;
    const MeetingFiles files = writeMeeting(dir.path(), seconds, dense);
    if (files.length <= 0) {
        std::fprintf(stderr, "could not write the track files\n");
        return 1;
    }
    for (int side : {0, 1}) {
        QFile f(dir.filePath(QStringLiteral("reference-%1.txt").arg(side)));
        if (!f.open(QIODevice::WriteOnly) || f.write(files.references[side].toUtf8()) < 0)
            return 1;
    }
    const int all = QThread::idealThreadCount();
    std::printf("meeting of %.0f s, %s, system audio %.2f s after the microphone; reference words: %lld + %lld\n",
                files.length, dense ? "both sides speaking all the time" : "the two sides taking turns",
                files.systemOffset, qlonglong(normalizedWords(files.references[0]).size()),
                qlonglong(normalizedWords(files.references[1]).size()));
    std::printf("real-time factor = wall time / audio length; load = the machine's 1-minute load average\n");
    std::printf("before = one utterance per chunk, words only (as it was); after = sentences at the speaker's pauses\n");
    std::printf("mode   | cores | track Yo        | track Otros     | meeting         | its CPU  | WER Yo  | WER Otros | load\n");
    std::fflush(stdout);

    auto child = [&](const QString& what, int cores, const QString& mode, QStringList extra = {}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(app.applicationFilePath(), QStringList{QStringLiteral("--child"), what, QString::number(cores),
                                                       dir.path(), QString::number(files.length),
                                                       QString::number(files.systemOffset), mode}
                                               + extra);
        p.waitForFinished(-1);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    std::vector<int> coreCounts{1, 2};
    if (all > 2)
        coreCounts.push_back(all);
    if (const auto i = args.indexOf(QStringLiteral("--cores")); i > 0 && i + 1 < args.size())
        coreCounts = {std::clamp(args[i + 1].toInt(), 1, all)};
    const QStringList modes{QStringLiteral("before"), QStringLiteral("after")};
    for (int cores : coreCounts)
        for (const QString& mode : modes)
            if (!child(QStringLiteral("timing"), cores, mode))
                return 1;
    for (const QString& mode : modes)
        if (!child(QStringLiteral("memory"), all, mode, {QString::number(jobs)}))
            return 1;
    return 0;
}
