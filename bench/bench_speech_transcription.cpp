// Real-time factor and memory of on-device transcription of 60 s of English speech in a
// microphone track file, and what recognising the two tracks at the same time would gain.
// Run: build/bench/bench_speech_transcription
#include "AacTrackFile.h"
#include "AudioFileReader.h"
#include "PocketSphinxEngine.h"
#include "SpeechTranscriptionService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

using Result = Expected<QList<TranscriptSegment>, TranscriptionError>;

// Joins the recognised segments with spaces, or gives the error's description, so that a failed
// run can still be compared and printed without reading a value it lacks.
QString text(const Result& r)
{
    if (!r)
        return QStringLiteral("error: ") + r.error().description();
    QStringList all;
    for (const auto& s : *r)
        all << s.text;
    return all.join(' ');
}

// CPU time of the whole process: on a busy machine the wall clock says more about the
// other programs than about this one.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time over all threads: 2.5 s of user and 1.25 s of system time give 3.75.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, so a reading covers
// everything the process has done up to then.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

// Writes the looped speech to a track file, then transcribes that file three ways: once, once
// more, and twice at the same time. The first two runs are the baseline for both the speed and the
// words of the third.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // 60 s of real read speech, looped from pocketsphinx's test recordings.
    const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/");
    QStringList sources;
    for (const QString& f : QDir(data + "librivox").entryList({"*.wav"}, QDir::Files, QDir::Name))
        sources << data + "librivox/" + f;
    std::vector<float> pcm;
    // 2,880,000 samples of one channel.
    const qint64 wanted = 60 * 48000;
    // Each pass appends the recordings in name order and is finished even when the length is
    // reached midway; the resize below cuts off the excess.
    while (qint64(pcm.size()) < wanted) {
        for (const QString& f : sources) {
            auto reader = AudioFileReader::open(f, AudioFormat{48000, 1});
            if (!reader) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(f));
                return 1;
            }
            auto all = (*reader)->read(wanted);
            pcm.insert(pcm.end(), all->channels[0].begin(), all->channels[0].end());
        }
    }
    pcm.resize(size_t(wanted));
    const QString track = dir.filePath("microphone.caf");
    if (!AacTrackFile::writeFromPcm(track, pcm.data(), wanted, 1, 48000, TrackFileKind::microphone)) {
        std::fprintf(stderr, "cannot write the track\n");
        return 1;
    }
    // Emptying a vector keeps its storage; shrink_to_fit asks for the roughly 11.5 MB back before
    // recognition starts.
    pcm = {};
    pcm.shrink_to_fit();

    auto engine = std::make_shared<PocketSphinxEngine>(dir.filePath("SpeechModels"));
    QElapsedTimer clock;
    clock.start();
    { auto loaded = engine->load(TranscriptionLanguage::englishUS); }
    const double loadSeconds = clock.nsecsElapsed() / 1e9;

    SpeechTranscriptionService service(engine);
    // The task refers to this lambda's captures and to out, so both must outlive it; here they are
    // locals of main, and every task is waited for before main returns.
    auto once = [&](TranscriptSpeaker speaker, std::optional<Result>& out) -> QCoro::Task<> {
        out.emplace(co_await service.transcribe(track, speaker, TranscriptionLanguage::englishUS, 0, {}, {}));
    };

    clock.restart();
    // Empty until the task stores its result. waitFor returns only once the task has finished, so
    // reading the value afterwards is valid.
    std::optional<Result> firstRun, secondRun;
    double cpu = cpuSeconds();
    QCoro::waitFor(once(TranscriptSpeaker::me, firstRun));
    const double oneTrack = clock.nsecsElapsed() / 1e9;
    const double oneTrackCpu = cpuSeconds() - cpu;
    // Must be read before the parallel run, whose memory would otherwise raise this figure too.
    const double oneTrackPeak = peakMegabytes();
    const Result& first = *firstRun;
    if (!first) {
        std::fprintf(stderr, "%s\n", qPrintable(first.error().description()));
        return 1;
    }
    clock.restart();
    QCoro::waitFor(once(TranscriptSpeaker::others, secondRun));
    const double sequentialSecond = clock.nsecsElapsed() / 1e9;
    const Result& second = *secondRun;

    // Both tracks at once: each call recognises its own chunks on its own worker thread.
    std::optional<Result> a, b;
    auto both = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so both are under way before the first
        // co_await. Awaiting each call directly would run them one after the other.
        auto ta = once(TranscriptSpeaker::me, a);
        auto tb = once(TranscriptSpeaker::others, b);
        co_await ta;
        co_await tb;
    };
    clock.restart();
    cpu = cpuSeconds();
    QCoro::waitFor(both());
    const double parallel = clock.nsecsElapsed() / 1e9;
    // Counts both workers, so it can exceed the wall time.
    const double parallelCpu = cpuSeconds() - cpu;

    std::printf("audio: 60 s of English speech, AAC in CAF (48 kHz mono), %d segments\n", int(first->size()));
    std::printf("model load:                     %.2f s\n", loadSeconds);
    std::printf("one track (load included):      %.2f s wall, %.2f s CPU; real-time factor %.3f wall, %.3f CPU\n",
                oneTrack, oneTrackCpu, oneTrack / 60, oneTrackCpu / 60);
    std::printf("peak memory after one track:    %.0f MB\n", oneTrackPeak);
    std::printf("two tracks one after the other: %.2f s\n", oneTrack + sequentialSecond);
    // If the two runs take 10 s each and the parallel one 12.5 s, this prints 1.60x.
    std::printf("two tracks at the same time:    %.2f s wall (%.2fx faster), %.2f s CPU\n", parallel,
                (oneTrack + sequentialSecond) / parallel, parallelCpu);
    std::printf("same words in parallel:         %s\n",
                text(*a) == text(first) && text(*b) == text(second) ? "yes" : "NO");
    // Includes the parallel run, unlike the earlier peak.
    std::printf("peak memory (whole process):    %.0f MB\n", peakMegabytes());
    return 0;
}
