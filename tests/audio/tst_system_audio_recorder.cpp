// How the system-audio track ends when its capture misbehaves: what was captured
// is kept as a track file and the problem is still reported.
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "FakeAudioCapture.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TrackRecovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class SystemAudioRecorderTest : public QObject {
    Q_OBJECT
private slots:
    void endingReportsTheProblemAndKeepsTheAudio_data()
    {
        QTest::addColumn<bool>("failStop");
        QTest::addColumn<double>("failAfter");
        QTest::addColumn<bool>("pausedThroughout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("stopping the capture fails") << true << -1.0 << false << QStringLiteral("La captura de audio falló.") << true;
        // A capture that breaks off is set up again or held as silence: the track goes on to the stop.
        QTest::newRow("capture breaks off midway") << false << 0.6 << false << QString() << true;
        QTest::newRow("paused from start to stop") << false << -1.0 << true << QStringLiteral("No se recibió audio del sistema.") << false;
        QTest::newRow("nothing goes wrong") << false << -1.0 << false << QString() << true;
    }
    void endingReportsTheProblemAndKeepsTheAudio()
    {
        QFETCH(bool, failStop);
        QFETCH(double, failAfter);
        QFETCH(bool, pausedThroughout);
        QFETCH(QString, text);
        QFETCH(bool, fileKept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("system-audio.caf"));
        FakeCaptureBehaviour behaviour{failStop, failAfter};
        if (pausedThroughout)
            behaviour.hold = std::make_shared<std::atomic<bool>>(true);
        SystemAudioRecorder recorder(std::make_shared<FakeCaptureBackend>(behaviour));
        const double beforeStart = captureClockNow();
        QVERIFY(awaitTask(recorder.startRecording(path)).has_value());
        const double afterStart = captureClockNow();
        QVERIFY(recorder.output());
        if (pausedThroughout) {
            recorder.output()->pause(0); // before the first block, which is held until now
            *behaviour.hold = false;
        }
        QTest::qWait(1200);
        const double stopCalled = captureClockNow();
        const auto stopped = awaitTask(recorder.stopRecording());
        QCOMPARE(stopped.has_value() ? QString() : stopped.error().description(), text);
        QVERIFY(!recorder.output());
        QCOMPARE(QFile::exists(path), fileKept);
        QVERIFY(!QFile::exists(TrackRecovery::partialPathFor(path)));
        if (fileKept) {
            const ProbedAudio probed = probeAudio(path);
            QCOMPARE(probed.channels, 2);
            // The capture began somewhere during the start call; FFmpeg's duration counts
            // whole packets, up to 0.043 s more than the audio.
            const double shortest = stopCalled - afterStart;
            const double longest = stopCalled - beforeStart;
            QVERIFY2(probed.duration > shortest - 0.1 && probed.duration < longest + 0.15,
                     qPrintable(QStringLiteral("%1 s, expected %2 to %3 s").arg(probed.duration).arg(shortest).arg(longest)));
        }
        // Idle again: stopping once more does nothing.
        QVERIFY(awaitTask(recorder.stopRecording()).has_value());
    }
};

QTEST_GUILESS_MAIN(SystemAudioRecorderTest)
#include "tst_system_audio_recorder.moc"
