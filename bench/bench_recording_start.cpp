// How soon a recording hears what is said after the start request, and whether its
// two tracks agree on when a sound was heard, whatever else the output plays.
// Through the real recorder and the test environment's sound server: the system
// track hears the default output (sys_out), the microphone the virtual source fed
// by mic_feed. Three cases, each of `rounds` recordings: the output idle, a player
// with a 40 ms buffer on it, and a player with the default (large) buffer. Each
// round requests a start, plays one short burst into both sinks at once a little
// after the request (while the start may still be under way), stops, and finds the
// burst in both files. Printed per round and as spreads per case: how long start()
// took, the delay from the start request to each track's first sample (its place
// on the meeting's timeline), where the burst lies on the timeline in each track
// against when it was played, and the distance between the two.
// scripts/test-env build/bench/bench_recording_start [rounds]
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "MarkedTracks.h"
#include "PulseTestPlayback.h"
#include "audio/DualTrackRecorder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
constexpr double burstAfter = 0.36; // after the start request, as a person speaks at once
constexpr float burstThreshold = 0.1f; // well above the players' quiet tone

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

// Until the player's stream is on the output.
bool waitForPlayer()
{
    for (int i = 0; i < 500; ++i) {
        if (serverPlaybackStreams() >= 1)
            return true;
        QTest::qWait(20);
    }
    return false;
}

struct Round {
    double startTook = 0, microphone = 0, system = 0, played = 0, microphoneBurst = 0, systemBurst = 0;
    double microphoneLasts = 0, systemLasts = 0; // how long the burst lasts in each track (less where its start was lost)
    bool heard = false;
};

Round record()
{
    Round r;
    QTemporaryDir dir;
    const QString mic = dir.filePath(QStringLiteral("microphone.caf")), sys = dir.filePath(QStringLiteral("system-audio.caf"));
    DualTrackRecorder recorder;
    const double requested = captureClockNow();
    auto starting = recorder.start(mic, sys);
    std::optional<double> returned;
    const auto wait = [&](double until) {
        while (captureClockNow() < until) {
            QTest::qWait(1);
            if (!returned && starting.isReady())
                returned = captureClockNow();
        }
    };
    // Made only now: a stream held on an output while the recording starts would
    // change how the start treats that output.
    wait(requested + burstAfter - 0.05);
    SimultaneousBurst burst({systemSinkName(), microphoneFeedName()});
    if (!burst.ok())
        std::fprintf(stderr, "could not make the burst's streams\n");
    // Played at its moment whether or not the start has returned.
    wait(requested + burstAfter);
    r.played = burst.play() - requested;
    auto started = awaitTask(std::move(starting));
    r.startTook = returned.value_or(captureClockNow()) - requested;
    if (!started || started->systemAudioFailed) {
        std::fprintf(stderr, "the recording did not start with both tracks\n");
        if (started)
            awaitTask(recorder.stop());
        return r;
    }
    // Offsets are from the recorder's start instant, taken at once after `requested`.
    r.microphone = started->microphoneOffset;
    r.system = started->systemAudioOffset;
    const double stopAt = std::max(captureClockNow(), requested + r.played) + 0.6;
    while (captureClockNow() < stopAt)
        QTest::qWait(10);
    awaitTask(recorder.stop());

    const auto micSamples = decodeMono(mic), sysSamples = decodeMono(sys);
    const qint64 micAt = firstSound(micSamples, 0, burstThreshold), sysAt = firstSound(sysSamples, 0, burstThreshold);
    if (micAt < 0 || sysAt < 0) {
        std::fprintf(stderr, "the burst is missing from %s\n", micAt < 0 ? "the microphone" : "the system audio");
        return r;
    }
    const auto lasting = [](const std::vector<float>& v, qint64 from) {
        qint64 last = from;
        for (qint64 i = from; i < qint64(v.size()); ++i)
            if (std::abs(v[size_t(i)]) >= burstThreshold)
                last = i;
        return double(last + 1 - from) / 48000;
    };
    r.microphoneLasts = lasting(micSamples, micAt);
    r.systemLasts = lasting(sysSamples, sysAt);
    r.microphoneBurst = r.microphone + double(micAt) / 48000;
    r.systemBurst = r.system + double(sysAt) / 48000;
    r.heard = true;
    return r;
}

struct Case {
    const char* name;
    QStringList playerArgs; // paplay's
    bool player;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    int failed = 0;
    // The freshly started server's first recording, apart.
    {
        const Round r = record();
        std::printf("cold round: start() took %.0f ms; first samples %.0f / %.0f ms\n", r.startTook * 1000, r.microphone * 1000,
                    r.system * 1000);
    }
    const Case cases[] = {{"idle output", {}, false},
                          {"40 ms player", {QStringLiteral("--latency-msec=40")}, true},
                          {"default player", {}, true}};
    std::vector<QString> summaries;
    for (const Case& c : cases) {
        std::unique_ptr<TonePlayback> player;
        if (c.player) {
            // A long, quiet tone, well under the burst.
            player = std::make_unique<TonePlayback>(systemSinkName(), 220, 600, 2, 0.02, c.playerArgs);
            if (!waitForPlayer()) {
                std::fprintf(stderr, "the player did not start\n");
                return 1;
            }
        }
        std::vector<double> took, mic, sys, micBurst, sysBurst, apart;
        for (int i = 1; i <= rounds; ++i) {
            const Round r = record();
            std::printf("%s, round %d: start() took %.0f ms; first sample after the request: microphone %.0f ms, "
                        "system %.0f ms; burst played at %.0f ms, on the timeline at %.0f ms (microphone) and %.0f ms "
                        "(system), apart by %s ms; heard for %.0f and %.0f ms\n",
                        c.name, i, r.startTook * 1000, r.microphone * 1000, r.system * 1000, r.played * 1000,
                        r.microphoneBurst * 1000, r.systemBurst * 1000,
                        r.heard ? qPrintable(QString::number((r.microphoneBurst - r.systemBurst) * 1000, 'f', 1)) : "?",
                        r.microphoneLasts * 1000, r.systemLasts * 1000);
            std::fflush(stdout);
            took.push_back(r.startTook);
            mic.push_back(r.microphone);
            sys.push_back(r.system);
            if (!r.heard) {
                ++failed;
                continue;
            }
            micBurst.push_back(r.microphoneBurst - r.played);
            sysBurst.push_back(r.systemBurst - r.played);
            apart.push_back(std::abs(r.microphoneBurst - r.systemBurst));
        }
        summaries.push_back(QStringLiteral("%1, %2 recordings:\n  start() took: %3\n  request to the microphone's first sample: %4\n"
                                           "  request to the system audio's first sample: %5\n"
                                           "  burst on the timeline after it was played: microphone %6; system %7\n"
                                           "  burst apart between the tracks: %8\n")
                                .arg(QLatin1String(c.name)).arg(rounds).arg(spread(took), spread(mic), spread(sys),
                                                                             spread(micBurst), spread(sysBurst), spread(apart)));
    }
    for (const QString& s : summaries)
        std::printf("%s", qPrintable(s));
    return failed ? 1 : 0;
}
