// CPU used by a running dual-track recording, as a share of one core.
// Run inside the test environment (it needs the PulseAudio server with its null
// sinks): scripts/test-env build/bench/bench_recording_cpu [seconds]
#include "AudioFileProbe.h"
#include "DualTrackRecorder.h"
#include "PulseTestPlayback.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
// User plus system CPU seconds of this process, from /proc/self/stat.
double processCpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 (1-based in the whole line).
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    QTemporaryDir dir;
    DualTrackRecorder recorder;
    int status = 0;
    auto run = [&]() -> QCoro::Task<> {
        auto started = co_await recorder.start(dir.filePath(QStringLiteral("microphone.caf")),
                                               dir.filePath(QStringLiteral("system-audio.caf")));
        if (!started || started->systemAudioFailed) {
            std::fprintf(stderr, "could not start both tracks\n");
            status = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        TonePlayback system(systemSinkName(), 440, seconds + 5);
        TonePlayback mic(microphoneFeedName(), 880, seconds + 5);
        const double cpuBefore = processCpuSeconds();
        const double wallBefore = captureClockNow();
        co_await QCoro::sleepFor(std::chrono::seconds(seconds));
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall = captureClockNow() - wallBefore;
        const auto problem = co_await recorder.stop();
        std::printf("dual-track recording: %.1f s captured, %.2f s of CPU, %.2f%% of one core%s\n", wall, cpu,
                    100.0 * cpu / wall, problem ? " (system audio reported a problem)" : "");
        const double micLength = probeAudio(dir.filePath(QStringLiteral("microphone.caf"))).duration;
        const double systemLength = probeAudio(dir.filePath(QStringLiteral("system-audio.caf"))).duration;
        std::printf("tracks end on the timeline at: microphone %.2f s, system audio %.2f s\n",
                    started->microphoneOffset + micLength, started->systemAudioOffset + systemLength);
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, [&] { run(); });
    const int rc = app.exec();
    return status ? status : rc;
}
