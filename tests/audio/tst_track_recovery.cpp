// A recording killed in the middle leaves audio that the start-up recovery turns
// into track files.
#include "AudioFileProbe.h"
#include "KilledRecording.h"
#include "PulseTestPlayback.h"
#include "TestSupport.h"
#include "audio/TrackRecovery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Plays a tone into each of two captured sources while a helper process records them, kills the
// helper, and checks that TrackRecovery turns what is on disk into playable tracks. The first test
// calls leftoverTracks and recoverTrack itself on the kept directory; the second leaves killing
// and recovering to killRecording and judges the result it returns. The last one needs no
// recorder, because it writes the partial file by hand. Across the tests the same rule holds: a
// recovered track has its final name and no partial file beside it.
class TrackRecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void killedRecordingIsRecovered()
    {
        QTemporaryDir dir;
        QProcess recorder;
        recorder.start(QStringLiteral(TRACK_RECORDING_HELPER), {dir.path()});
        // The helper's first line has to arrive before the tones start, so the five seconds that
        // follow fall inside a running recording.
        QVERIFY(TestSupport::waitForLine(recorder));
        QVERIFY(recorder.readLine().startsWith("recording "));
        {
            // The two frequencies tell the tracks apart: 440 Hz must end up in the system file and
            // 880 Hz in the microphone file, so swapped sources fail the level check below.
            TonePlayback system(systemSinkName(), 440, 10);
            TonePlayback mic(microphoneFeedName(), 880, 10);
            QTest::qWait(5000);
            recorder.kill();
            QVERIFY(recorder.waitForFinished(10000));
        }
        // QProcess::kill sends SIGKILL, which the helper cannot handle, so none of its own
        // clean-up runs. CrashExit confirms that it died from the signal and had not already left
        // by itself.
        QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);

        const QString mic = dir.filePath(QStringLiteral("microphone.caf"));
        const QString system = dir.filePath(QStringLiteral("system-audio.caf"));
        // Neither final file may exist yet, or the loop below would be probing something the
        // recorder finished. leftoverTracks answers with the final paths, not the partial ones,
        // and the comparison also fixes their order: microphone first.
        QVERIFY(!QFile::exists(mic) && !QFile::exists(system));
        QCOMPARE(TrackRecovery::leftoverTracks(dir.path()), (QStringList{mic, system}));

        for (const auto& [track, channels, hz] : {std::tuple{mic, 1, 880.0}, std::tuple{system, 2, 440.0}}) {
            auto recovered = TrackRecovery::recoverTrack(track);
            // The message may be built even when the check passes, and error() must not be asked
            // of a result that holds a value, hence the conditional.
            QVERIFY2(recovered.has_value(), qPrintable(recovered.has_value() ? QString() : recovered.error()));
            // About five seconds were recorded; asking for four leaves one second for capture to
            // start and for audio lost at the kill.
            QVERIFY2(recovered->duration() >= 4.0, qPrintable(QString::number(recovered->duration())));
            const ProbedAudio probed = probeAudio(track);
            QCOMPARE(probed.codec, QStringLiteral("aac"));
            QCOMPARE(probed.channels, channels);
            QVERIFY(probed.duration >= 4.0);
            const auto decoded = decodeMono(track);
            // Measures from the middle of the track and leaves out its last 4800 samples, so
            // neither the start of capture nor the cut end lowers the level.
            QVERIFY(toneLevel(decoded, hz, decoded.size() / 2, decoded.size() - 4800) > 0.15);
            QVERIFY(!QFile::exists(TrackRecovery::partialPathFor(track)));
        }
        QCOMPARE(TrackRecovery::leftoverTracks(dir.path()), QStringList{});
    }

    // Killed at any moment, while recording or while stopping, both tracks end up
    // as playable files: the ones the stop finished, or the ones recovered, missing
    // under 0.3 s of what was captured before the kill. Also on a machine with more
    // work than cores, where a woken thread waits for one: what reaches the file
    // must not wait on such a thread.
    void killedAnywhereLeavesBothTracks_data()
    {
        QTest::addColumn<bool>("inStop");
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("busyThreadsPerCore");
        QTest::newRow("recording") << false << 0.7 << 0;
        QTest::newRow("recording, every core busy") << false << 0.7 << 3;
        QTest::newRow("stop, at once") << true << 0.0 << 0;
        QTest::newRow("stop, a little later") << true << 0.06 << 0;
        QTest::newRow("stop, later") << true << 0.15 << 0;
    }
    void killedAnywhereLeavesBothTracks()
    {
        QFETCH(bool, inStop);
        QFETCH(double, delay);
        QFETCH(int, busyThreadsPerCore);
        QTemporaryDir dir;
        TonePlayback system(systemSinkName(), 440, 30);
        TonePlayback mic(microphoneFeedName(), 880, 30);
        // Stays empty when the row asks for 0 threads; otherwise the load starts before the
        // recorder does and lasts until killRecording returns.
        std::optional<BusyCores> busy;
        if (busyThreadsPerCore > 0)
            busy.emplace(busyThreadsPerCore);
        const KilledRecording r = killRecording(QStringLiteral(TRACK_RECORDING_HELPER), dir.path(), delay, inStop);
        busy.reset();
        QVERIFY2(r.started, r.said.constData());
        for (const KilledTrack& t : r.tracks) {
            QVERIFY2(!t.error, qPrintable(t.path + QStringLiteral(": ") + t.error.value_or(QString())));
            QVERIFY(t.finished || t.recovered);
            QVERIFY2(t.duration > 0.3, qPrintable(QString::number(t.duration)));
            QVERIFY2(t.level > 0.05, qPrintable(QString::number(t.level)));
            QVERIFY2(t.loss < 0.3, qPrintable(QStringLiteral("%1: %2 s lost").arg(t.path).arg(t.loss)));
            QVERIFY(!QFile::exists(TrackRecovery::partialPathFor(t.path)));
        }
        QCOMPARE(TrackRecovery::leftoverTracks(dir.path()), QStringList{});
        // Relies on the order of r.tracks: the microphone (mono) is at index 0 and the system
        // audio (stereo) at index 1.
        QCOMPARE(probeAudio(r.tracks[0].path).channels, 1);
        QCOMPARE(probeAudio(r.tracks[1].path).channels, 2);
    }

    void unrecoverableLeftovers_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keptForLater");
        // Both contents make recovery fail, but they differ in what stays on disk: a partial file
        // of zero bytes is deleted, while one with bytes that cannot be read is kept.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not audio") << QByteArray("this is not an AAC stream") << true;
    }
    void unrecoverableLeftovers()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keptForLater);
        QTemporaryDir dir;
        const QString track = dir.filePath(QStringLiteral("microphone.caf"));
        QVERIFY(!TrackRecovery::recoverTrack(track).has_value()); // nothing left over at all
        QFile partial(TrackRecovery::partialPathFor(track));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(content);
        partial.close();
        QVERIFY(!TrackRecovery::recoverTrack(track).has_value());
        // A failed recovery must not leave a file under the final name, where it would pass for a
        // finished track.
        QVERIFY(!QFile::exists(track));
        QCOMPARE(QFile::exists(partial.fileName()), keptForLater);
    }
};

QTEST_GUILESS_MAIN(TrackRecoveryTest)
#include "tst_track_recovery.moc"
