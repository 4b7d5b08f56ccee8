// CPU used by a running dual-track recording of real speech, as a share of one
// core: this process's, and what the sound server adds for the two record streams
// (its CPU while recording less its CPU while only playing). Speech is played into
// both null sinks at its own 16 kHz (the server resamples) and resampled to 48 kHz.
// Run inside the test environment (it needs the PulseAudio server with its null
// sinks): scripts/test-env build/bench/bench_recording_cpu [seconds] [runs]
#include "AudioFileProbe.h"
#include "PulseTestPlayback.h"
#include "audio/DualTrackRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {
// User plus system CPU seconds of a process, from /proc/PID/stat; only the system
// part with `systemOnly`.
double cpuSeconds(const QString& pid, bool systemOnly = false)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based in the whole line).
    const double ticks = (systemOnly ? 0 : fields.value(11).toDouble()) + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of each of this process's threads (all, and in the kernel), summed by thread name.
std::map<QString, std::pair<double, double>> threadSeconds()
{
    std::map<QString, std::pair<double, double>> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const double seconds = cpuSeconds(QStringLiteral("self/task/") + tid);
        const double kernel = cpuSeconds(QStringLiteral("self/task/") + tid, true);
        if (seconds >= 0) {
            auto& sum = byName[QString::fromUtf8(comm.readAll().trimmed())];
            sum.first += seconds;
            sum.second += kernel;
        }
    }
    return byName;
}

// The processes of this session's sound server: as the test environment names them
// (PipeWire is three), else from the pid file PulseAudio keeps in the runtime folder.
QStringList serverPids()
{
    const QStringList named = qEnvironmentVariable("MERIVANE_TEST_SOUND_SERVER_PIDS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!named.isEmpty())
        return named;
    QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {QString::fromLatin1(file.readAll().trimmed())};
}

double serverCpuSeconds(const QStringList& pids)
{
    double sum = 0;
    for (const QString& pid : pids) {
        const double seconds = cpuSeconds(pid);
        if (seconds < 0)
            return -1;
        sum += seconds;
    }
    return sum;
}

struct Figures {
    double process = 0; // % of one core
    double server = -1; // added % of one core; < 0 when the server cannot be seen
};

QString summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3").arg(v.front(), 0, 'f', 2).arg(v[v.size() / 2], 0, 'f', 2).arg(v.back(), 0, 'f', 2);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    if (!SpeechPlayback::available()) {
        std::fprintf(stderr, "pocketsphinx-testdata is not installed\n");
        return 1;
    }
    const QStringList server = serverPids();
    const double idleSeconds = std::max(2.0, seconds / 3.0);
    std::map<int, std::vector<Figures>> results; // by the rate the speech was played at
    int status = 0;

    auto measure = [&](int rate) -> QCoro::Task<std::optional<Figures>> {
        QTemporaryDir dir;
        DualTrackRecorder recorder;
        SpeechPlayback system(systemSinkName(), idleSeconds + seconds + 15, rate);
        SpeechPlayback mic(microphoneFeedName(), idleSeconds + seconds + 15, rate, true);
        // What the server spends on the playback alone.
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        const double idleServerBefore = server.isEmpty() ? -1 : serverCpuSeconds(server);
        const double idleWallBefore = captureClockNow();
        co_await QCoro::sleepFor(std::chrono::milliseconds(int(idleSeconds * 1000)));
        const double idleServer = server.isEmpty() ? -1 : serverCpuSeconds(server) - idleServerBefore;
        const double idleWall = captureClockNow() - idleWallBefore;

        auto started = co_await recorder.start(dir.filePath(QStringLiteral("microphone.caf")),
                                               dir.filePath(QStringLiteral("system-audio.caf")));
        if (!started || started->systemAudioFailed) {
            std::fprintf(stderr, "could not start both tracks\n");
            co_return std::nullopt;
        }
        const auto threadsBefore = threadSeconds();
        const double cpuBefore = cpuSeconds(QStringLiteral("self"));
        const double serverBefore = server.isEmpty() ? -1 : serverCpuSeconds(server);
        const double wallBefore = captureClockNow();
        co_await QCoro::sleepFor(std::chrono::seconds(seconds));
        const double cpu = cpuSeconds(QStringLiteral("self")) - cpuBefore;
        const double serverCpu = server.isEmpty() ? -1 : serverCpuSeconds(server) - serverBefore;
        const double wall = captureClockNow() - wallBefore;
        // Threads that ended during the run are missing here; none do while recording.
        QString threads;
        for (const auto& [name, seconds] : threadSeconds()) {
            const auto before = threadsBefore.find(name);
            const bool known = before != threadsBefore.end();
            const double spent = seconds.first - (known ? before->second.first : 0);
            const double kernel = seconds.second - (known ? before->second.second : 0);
            threads += QStringLiteral(" %1 %2% (kernel %3%)").arg(name).arg(100.0 * spent / wall, 0, 'f', 2)
                           .arg(100.0 * kernel / wall, 0, 'f', 2);
        }
        const auto problem = co_await recorder.stop();
        Figures f;
        f.process = 100.0 * cpu / wall;
        if (idleServer >= 0 && serverCpu >= 0)
            f.server = 100.0 * (serverCpu / wall - idleServer / idleWall);
        const auto micDecoded = decodeMono(dir.filePath(QStringLiteral("microphone.caf")));
        const auto systemDecoded = decodeMono(dir.filePath(QStringLiteral("system-audio.caf")));
        std::printf("speech at %s: %.1f s recorded, process %.2f%% of one core, sound server +%.2f%%; "
                    "tracks %.1f s (level %.3f) and %.1f s (level %.3f)%s\n  by thread:%s\n",
                    rate ? qPrintable(QStringLiteral("%1 Hz").arg(rate)) : "16000 Hz (its own)", wall, f.process, f.server,
                    double(micDecoded.size()) / 48000, rms(micDecoded), double(systemDecoded.size()) / 48000,
                    rms(systemDecoded), problem ? " (system audio reported a problem)" : "", qPrintable(threads));
        std::fflush(stdout);
        co_return f;
    };

    auto run = [&]() -> QCoro::Task<> {
        std::printf("%s; %d s per run, %d run(s) per rate\n",
                    server.isEmpty() ? "sound server not found (no pid file): only the process is measured"
                                     : "sound server found",
                    seconds, runs);
        for (int i = 0; i < runs; ++i) {
            for (int rate : {0, 48000}) {
                auto f = co_await measure(rate);
                if (!f) {
                    status = 1;
                    QCoreApplication::exit(1);
                    co_return;
                }
                results[rate].push_back(*f);
            }
        }
        for (const auto& [rate, figures] : results) {
            std::vector<double> process, serverAdded;
            for (const Figures& f : figures) {
                process.push_back(f.process);
                serverAdded.push_back(f.server);
            }
            std::printf("speech at %s, min / median / max of %d: process %s%% of one core, sound server +%s%%\n",
                        rate ? "48000 Hz" : "16000 Hz", int(figures.size()), qPrintable(summary(process)),
                        qPrintable(summary(serverAdded)));
        }
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, [&] { run(); });
    const int rc = app.exec();
    return status ? status : rc;
}
