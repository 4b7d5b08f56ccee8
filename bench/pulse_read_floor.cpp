// The least CPU that reading the two tracks' sources costs through the client
// library: readers that take each block and do nothing with it (no encoding, no
// timing, no files), with the block length and read pacing the capture uses for
// these sources, while the speech bench_app_recording_cpu plays goes into both
// sides. What the application spends on reading cannot go below this; the rest of
// its share is its own. Two layouts are measured in turn, round by round: a loop
// and connection per stream (as the capture has them) and one loop and connection
// for both streams.
//   scripts/test-env build/bench/bench_pulse_read_floor [seconds] [runs]
//   bench/both-sound-servers build/bench/bench_pulse_read_floor [seconds] [runs]
#include "PulseTestPlayback.h"
#include "platform/PulseCapture.h"
#include "platform/PulseLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {
double cpuSecondsOf(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK)); // utime + stime
}

std::map<QString, double> threadSeconds()
{
    std::map<QString, double> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            byName[QString::fromUtf8(comm.readAll().trimmed())] += cpuSecondsOf(tasks.filePath(tid + QStringLiteral("/stat")));
    }
    return byName;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One record stream that takes each block and drops it. Like the capture, a short
// block that comes while the loop was idle holds it until the read interval has
// passed, so that what comes meanwhile is taken in together.
struct Reader {
    const char* threadName;
    QByteArray source;
    int fragmentMs = 0, intervalMs = 0;
    pa_stream* stream = nullptr;
    std::atomic<qint64> blocks = 0; // read by the measuring thread
    std::shared_ptr<double> waitedUntil; // the pacing of the reader's loop, shared by its streams
    bool named = false;

    static void onRead(pa_stream* st, size_t readable, void* self)
    {
        auto* r = static_cast<Reader*>(self);
        if (!std::exchange(r->named, true))
            pthread_setname_np(pthread_self(), r->threadName);
        while (readable > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(st, &data, &bytes) < 0 || bytes == 0)
                break;
            readable -= std::min(readable, bytes);
            r->blocks.fetch_add(1, std::memory_order_relaxed);
            pa_stream_drop(st);
        }
        double& waitedUntil = *r->waitedUntil;
        if (r->intervalMs == 0 || now() - waitedUntil < r->fragmentMs / 2000.0)
            return;
        if (const double left = waitedUntil + r->intervalMs / 1000.0 - now(); left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, r->intervalMs / 1000.0)));
        waitedUntil = now();
    }

    bool connectLocked(PulseLoop& loop)
    {
        // The source's own name and channel count, as the capture asks (PipeWire's
        // server reads no "@DEFAULT_SOURCE@" for a stream).
        struct Ask {
            PulseLoop* loop;
            Reader* reader;
            pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 0};
        } ask{&loop, this};
        const auto onInfo = [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* a = static_cast<Ask*>(self);
            if (eol == 0 && info) {
                a->spec.channels = info->sample_spec.channels;
                a->reader->source = info->name;
            }
            if (eol != 0)
                a->loop->signal();
        };
        if (!loop.runLocked(pa_context_get_source_info_by_name(loop.context(), source.constData(), onInfo, &ask))
            || ask.spec.channels == 0) {
            std::fprintf(stderr, "no source %s\n", source.constData());
            return false;
        }
        const pa_sample_spec spec = ask.spec;
        stream = pa_stream_new(loop.context(), threadName, &spec, nullptr);
        pa_stream_set_read_callback(stream, &Reader::onRead, this);
        pa_stream_set_state_callback(stream, [](pa_stream*, void* l) { static_cast<PulseLoop*>(l)->signal(); }, &loop);
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                            uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMs) * PA_USEC_PER_MSEC, &spec))};
        const bool ready = pa_stream_connect_record(stream, source.constData(), &attr,
                                                    pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) >= 0
            && loop.waitLocked([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; })
            && pa_stream_get_state(stream) == PA_STREAM_READY;
        if (!ready)
            std::fprintf(stderr, "could not read %s: %s\n", source.constData(), pa_strerror(pa_context_errno(loop.context())));
        return ready;
    }
};

struct Run {
    double process = 0;                  // % of one core
    std::map<QString, double> byThread; // % of one core
    double blocksPerSecond = 0;
};

// Both sources read for `seconds`, on one loop or a loop each.
std::optional<Run> measure(bool oneLoop, int seconds, int fragmentMs, int intervalMs)
{
    const QByteArray system = qgetenv("MERIVANE_TEST_SYSTEM_SINK").isEmpty() ? QByteArray("sys_out.monitor")
                                                                            : qgetenv("MERIVANE_TEST_SYSTEM_SINK") + ".monitor";
    const auto pacing = std::make_shared<double>(0);
    std::vector<std::unique_ptr<Reader>> readers;
    readers.push_back(std::make_unique<Reader>(oneLoop ? "read-both" : "read-mic", QByteArray("@DEFAULT_SOURCE@"),
                                               fragmentMs, intervalMs, nullptr, 0, pacing));
    readers.push_back(std::make_unique<Reader>(oneLoop ? "read-both" : "read-system", system, fragmentMs, intervalMs,
                                               nullptr, 0, oneLoop ? pacing : std::make_shared<double>(0)));
    std::vector<std::unique_ptr<PulseLoop>> loops;
    for (size_t i = 0; i < (oneLoop ? 1u : readers.size()); ++i)
        loops.push_back(std::make_unique<PulseLoop>(5000));
    bool ok = true;
    for (size_t i = 0; i < readers.size() && ok; ++i) {
        PulseLoop& loop = *loops[oneLoop ? 0 : i];
        const bool fresh = !loop.isStarted();
        if (fresh && !loop.start()) {
            ok = false;
            break;
        }
        loop.lock();
        ok = (!fresh || loop.connectLocked({}, [] {})) && readers[i]->connectLocked(loop);
        loop.unlock();
    }
    std::optional<Run> run;
    if (ok) {
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the streams settle
        const auto threadsBefore = threadSeconds();
        const double cpuBefore = cpuSecondsOf(QStringLiteral("/proc/self/stat")), wallBefore = now();
        qint64 blocksBefore = 0;
        for (const auto& r : readers)
            blocksBefore += r->blocks.load(std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = now() - wallBefore;
        run = Run{100 * (cpuSecondsOf(QStringLiteral("/proc/self/stat")) - cpuBefore) / wall, {}, 0};
        for (const auto& [name, spent] : threadSeconds())
            if (name.startsWith(QLatin1String("read-")))
                run->byThread[name] = 100 * (spent - (threadsBefore.count(name) ? threadsBefore.at(name) : 0)) / wall;
        for (const auto& r : readers)
            run->blocksPerSecond += double(r->blocks.load(std::memory_order_relaxed)) / wall;
        run->blocksPerSecond -= double(blocksBefore) / wall;
    }
    for (auto& loop : loops)
        loop->stopThread();
    for (auto& r : readers)
        if (r->stream) {
            pa_stream_set_read_callback(r->stream, nullptr, nullptr);
            pa_stream_set_state_callback(r->stream, nullptr, nullptr);
            pa_stream_unref(r->stream);
        }
    for (auto& loop : loops)
        loop->release();
    return run;
}

QString spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)").arg(v[v.size() / 2], 0, 'f', 2).arg(v.front(), 0, 'f', 2).arg(v.back(), 0, 'f', 2);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (!SpeechPlayback::available()) {
        std::fprintf(stderr, "the read-aloud speech of pocketsphinx-testdata is not installed\n");
        return 1;
    }
    // The block length and pacing the capture takes for a null sink's sources.
    const PulseCaptureOptions capture;
    const bool pipewire = soundServerIsPipeWire();
    const int fragmentMs = pipewire ? capture.pipewireNullSinkFragmentMilliseconds : capture.nullSinkMonitorFragmentMilliseconds;
    const int intervalMs = pipewire ? 0 : capture.readIntervalMilliseconds;
    const double playSeconds = double(runs) * 2 * (seconds + 5) + 30;
    SpeechPlayback mine(microphoneFeedName(), SpeechPlayback::clips(), playSeconds, 1.5);
    SpeechPlayback theirs(systemSinkName(), SpeechPlayback::otherVoice(), playSeconds, 1.5);
    std::printf("%s; speech on both sides; %d ms blocks, taken in every %d ms; %d s per run, %d run(s)\n",
                pipewire ? "PipeWire" : "PulseAudio", fragmentMs, intervalMs, seconds, runs);
    std::map<bool, std::vector<Run>> results;
    for (int i = 0; i < runs; ++i) {
        for (bool oneLoop : {i % 2 == 1, i % 2 == 0}) {
            const auto run = measure(oneLoop, seconds, fragmentMs, intervalMs);
            if (!run || !mine.running() || !theirs.running()) {
                std::fprintf(stderr, "%s\n", !run ? "the readers could not connect" : "the speech stopped");
                return 1;
            }
            QString threads;
            for (const auto& [name, share] : run->byThread)
                threads += QStringLiteral(" %1 %2%").arg(name).arg(share, 0, 'f', 2);
            std::printf("run %d, %s: %.2f%% of one core, %.0f blocks a second;%s\n", i + 1,
                        oneLoop ? "one loop" : "a loop each", run->process, run->blocksPerSecond, qPrintable(threads));
            std::fflush(stdout);
            results[oneLoop].push_back(*run);
        }
    }
    std::printf("in %% of one core, median (min-max) of %d run(s)\n", runs);
    for (const auto& [oneLoop, list] : results) {
        std::vector<double> process;
        std::map<QString, std::vector<double>> byThread;
        for (const Run& r : list) {
            process.push_back(r.process);
            for (const auto& [name, share] : r.byThread)
                byThread[name].push_back(share);
        }
        const char* label = oneLoop ? "reading, one loop for both streams" : "reading, a loop per stream";
        std::printf("%s: %s%%\n", label, qPrintable(spread(process)));
        for (const auto& [name, shares] : byThread)
            std::printf("%s, thread %s: %s%%\n", label, qPrintable(name), qPrintable(spread(shares)));
    }
    return 0;
}
