// How soon a recording hears what is said after the start request, and whether its
// two tracks agree on when a sound was heard. Through the real recorder and the
// test environment's sound server, with a virtual microphone made as the test
// environment makes its own (a remapped source over a null sink's monitor) but
// over the output's sink, so that one sound is heard by both tracks at once (or
// BENCH_MICROPHONE_SOURCE names another source): each round starts a recording
// with the sink idle, plays one short burst, stops, and finds the burst in both files. Printed per round and as
// spreads: the delay from the start request to the first captured sample of each
// track (its start offset), how long start() took, and the distance between the
// two tracks' burst on the meeting's timeline, and how long the burst lasts in each
// track (150 ms played; less where its start was lost). A first, cold round on the freshly
// started server is printed apart; the spreads cover the warm rounds.
// scripts/test-env build/bench/bench_recording_start [rounds]
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "DualTrackRecorder.h"
#include "MarkedTracks.h"
#include "PulseCapture.h"
#include "PulseTestPlayback.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QString spread(std::vector<double> v)
{
    if (v.empty())
        return QStringLiteral("none");
    std::sort(v.begin(), v.end());
    return QStringLiteral("min %1, median %2, max %3 ms")
        .arg(v.front() * 1000, 0, 'f', 0)
        .arg(v[v.size() / 2] * 1000, 0, 'f', 0)
        .arg(v.back() * 1000, 0, 'f', 0);
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A virtual microphone made the way the test environment makes its own (a remapped
// source over a null sink's monitor), but over the system output's sink: one sound
// played there is heard by both tracks at the same instant, by construction.
class SharedMicrophone {
public:
    SharedMicrophone()
    {
        m_module = run(QStringLiteral("pactl"),
                       {QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("source_name=bench_mic"),
                        QStringLiteral("master=%1.monitor").arg(systemSinkName())});
    }
    ~SharedMicrophone()
    {
        if (!m_module.isEmpty())
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
    }
    bool ok() const { return !m_module.isEmpty(); }

private:
    QString m_module;
};

struct Round {
    double startTook = 0, microphone = 0, system = 0, apart = 0, microphoneBurst = 0, systemBurst = 0;
    bool heard = false;
};

Round record(const QString& burst)
{
    Round r;
    QTemporaryDir dir;
    const QString mic = dir.filePath(QStringLiteral("microphone.caf")), sys = dir.filePath(QStringLiteral("system-audio.caf"));
    PulseCaptureOptions options;
    options.sourceName = qEnvironmentVariable("BENCH_MICROPHONE_SOURCE", QStringLiteral("bench_mic"));
    DualTrackRecorder recorder(std::make_shared<PulseCaptureBackend>(options));
    const double requested = captureClockNow();
    auto started = awaitTask(recorder.start(mic, sys));
    r.startTook = captureClockNow() - requested;
    if (!started || started->systemAudioFailed) {
        std::fprintf(stderr, "the recording did not start with both tracks\n");
        if (started)
            awaitTask(recorder.stop());
        return r;
    }
    // Offsets are from the recorder's start instant, taken at once after `requested`.
    r.microphone = started->microphoneOffset;
    r.system = started->systemAudioOffset;
    QTest::qWait(200);
    QProcess play;
    play.start(QStringLiteral("paplay"), {QStringLiteral("-d"), systemSinkName(), burst});
    play.waitForFinished(10000);
    QTest::qWait(300);
    awaitTask(recorder.stop());

    const auto micSamples = decodeMono(mic), sysSamples = decodeMono(sys);
    const qint64 micAt = firstSound(micSamples, 0, 0.05f), sysAt = firstSound(sysSamples, 0, 0.05f);
    if (micAt < 0 || sysAt < 0) {
        std::fprintf(stderr, "the burst is missing from %s\n", micAt < 0 ? "the microphone" : "the system audio");
        return r;
    }
    // How long the burst lasts in each track: a track whose start of it was lost holds less.
    const auto lasting = [](const std::vector<float>& v, qint64 from) {
        qint64 last = from;
        for (qint64 i = from; i < qint64(v.size()); ++i)
            if (std::abs(v[size_t(i)]) >= 0.05f)
                last = i;
        return double(last + 1 - from) / 48000;
    };
    r.microphoneBurst = lasting(micSamples, micAt);
    r.systemBurst = lasting(sysSamples, sysAt);
    r.apart = (r.microphone + double(micAt) / 48000) - (r.system + double(sysAt) / 48000);
    r.heard = true;
    return r;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString burst = dir.filePath(QStringLiteral("burst.wav"));
    // A short, sharp-edged tone burst, preceded by a little silence.
    QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                              QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), burst,
                                              QStringLiteral("synth"), QStringLiteral("0.15"), QStringLiteral("sine"),
                                              QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("0.5"),
                                              QStringLiteral("pad"), QStringLiteral("0.1"), QStringLiteral("0")});
    SharedMicrophone shared;
    if (!shared.ok()) {
        std::fprintf(stderr, "could not make the virtual microphone\n");
        return 1;
    }
    std::vector<double> took, mic, sys, apart;
    int failed = 0;
    for (int i = 0; i <= rounds; ++i) {
        const Round r = record(burst);
        const bool cold = i == 0;
        std::printf("%s %d: start() took %.0f ms; first sample after the request: microphone %.0f ms, system %.0f ms; "
                    "burst apart by %s ms (microphone minus system), heard for %.0f ms and %.0f ms\n",
                    cold ? "cold round" : "round", i, r.startTook * 1000, r.microphone * 1000, r.system * 1000,
                    r.heard ? qPrintable(QString::number(r.apart * 1000, 'f', 1)) : "?", r.microphoneBurst * 1000,
                    r.systemBurst * 1000);
        std::fflush(stdout);
        if (!r.heard)
            ++failed;
        if (cold)
            continue;
        took.push_back(r.startTook);
        mic.push_back(r.microphone);
        sys.push_back(r.system);
        if (r.heard)
            apart.push_back(std::abs(r.apart));
        // Idle sinks again before the next press.
        QTest::qWait(1500);
    }
    std::printf("over %d warm recordings:\nstart() took: %s\nrequest to the microphone's first sample: %s\n"
                "request to the system audio's first sample: %s\nburst apart between the tracks: %s\n",
                rounds, qPrintable(spread(took)), qPrintable(spread(mic)), qPrintable(spread(sys)), qPrintable(spread(apart)));
    return failed ? 1 : 0;
}
