// How much audio a killed recording loses. A recording process is killed (SIGKILL)
// at moments spread over its saving cycle, from its first block on, and at moments
// spread over its stop; each time both tracks are recovered the way the next
// start-up does it, and the audio captured before the kill (or the stop) that is
// missing from each file is the loss. Speech plays into both null sinks. With a
// number of busy threads per core, every core is kept busy by that many spinning
// threads while the recording runs (a machine with more work than cores).
// scripts/test-env build/bench/bench_recording_kill [kills while recording] [kills while stopping] [busy threads per core]
#include "KilledRecording.h"
#include "PulseTestPlayback.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int recordingKills = argc > 1 ? std::max(1, atoi(argv[1])) : 33;
    const int stopKills = argc > 2 ? std::max(0, atoi(argv[2])) : 16;
    const int busyPerCore = argc > 3 ? std::max(0, atoi(argv[3])) : 0;
    // Kills while recording cover 0.1 s to 1.6 s after both tracks began: the first
    // blocks and three of the twice-a-second syncs. (Killed sooner, a track may not yet
    // hold one whole packet beyond the encoder's lead-in: nothing to recover, and
    // under 0.1 s lost.) Kills in stop cover 0.4 s, longer than a stop takes here.
    const double recordingStart = 0.1, recordingSpan = 1.5, stopSpan = 0.4;
    const double total = recordingKills * (recordingSpan + 3) + stopKills * 4 + 30;
    SpeechPlayback system(systemSinkName(), total, 48000);
    SpeechPlayback mic(microphoneFeedName(), total, 48000, true);

    double worst = 0;
    QString worstAt;
    std::vector<double> losses;
    int tracks = 0, unrecovered = 0, silent = 0, finishedTracks = 0, recoveredTracks = 0;
    const int count = recordingKills + stopKills;
    for (int i = 0; i < count; ++i) {
        const bool inStop = i >= recordingKills;
        const int k = inStop ? i - recordingKills : i;
        const int n = inStop ? stopKills : recordingKills;
        const double delay = inStop ? stopSpan * (k + 0.5) / n : recordingStart + recordingSpan * (k + 0.5) / n;
        QTemporaryDir dir;
        std::optional<BusyCores> busy;
        if (busyPerCore > 0)
            busy.emplace(busyPerCore);
        const KilledRecording r = killRecording(QStringLiteral(TRACK_RECORDING_HELPER), dir.path(), delay, inStop);
        busy.reset();
        if (!r.started) {
            std::printf("run %d: the recording did not start: %s\n", i + 1, r.said.constData());
            return 1;
        }
        QString line = QStringLiteral("kill %1 s after %2%3:").arg(delay, 0, 'f', 3)
                           .arg(inStop ? QStringLiteral("stop") : QStringLiteral("both tracks began"))
                           .arg(r.exitedBeforeKill ? QStringLiteral(" (already stopped)") : QString());
        for (int t = 0; t < 2; ++t) {
            const KilledTrack& track = r.tracks[t];
            ++tracks;
            finishedTracks += track.finished;
            recoveredTracks += track.recovered;
            if (track.error)
                ++unrecovered;
            else if (track.level < 0.005)
                ++silent;
            line += QStringLiteral("  %1 %2 %3 s, lost %4 s")
                        .arg(t == 0 ? QStringLiteral("microphone") : QStringLiteral("system"))
                        .arg(track.error ? QStringLiteral("UNRECOVERED (%1)").arg(*track.error)
                                         : track.finished ? QStringLiteral("finished") : QStringLiteral("recovered"))
                        .arg(track.duration, 0, 'f', 3)
                        .arg(track.loss, 0, 'f', 3);
            if (!track.error)
                losses.push_back(track.loss);
            if (track.loss > worst) {
                worst = track.loss;
                worstAt = QStringLiteral("%1 track, killed %2 s after %3").arg(t == 0 ? "microphone" : "system")
                              .arg(delay, 0, 'f', 3).arg(inStop ? "stop" : "start");
            }
        }
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
    std::sort(losses.begin(), losses.end());
    const double median = losses.empty() ? 0 : losses[losses.size() / 2];
    std::printf("%d tracks%s: %d finished by the stop, %d recovered, %d not recoverable, %d silent (a pause in the speech); median loss %.3f s, largest %.3f s (%s)\n",
                tracks, busyPerCore > 0 ? qPrintable(QStringLiteral(" (%1 busy threads per core)").arg(busyPerCore)) : "",
                finishedTracks, recoveredTracks, unrecovered, silent, median, worst, qPrintable(worstAt));
    return unrecovered ? 1 : 0;
}
