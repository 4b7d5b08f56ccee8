// How the system-audio track ends when its capture misbehaves: what was captured
// is kept as a track file and the problem is still reported.
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "FakeAudioCapture.h"
#include "SystemAudioRecorder.h"
#include "TrackRecovery.h"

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
        QTest::newRow("capture breaks off midway")
            << false << 0.6 << false << QStringLiteral("Falló el archivo de audio del sistema: La captura de audio falló.") << true;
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
        FakeCaptureBackend backend(FakeCaptureBehaviour{failStop, failAfter});
        SystemAudioRecorder recorder(backend);
        QVERIFY(awaitTask(recorder.startRecording(path)).has_value());
        QVERIFY(recorder.output());
        if (pausedThroughout)
            recorder.output()->pause(0); // long before the first block
        QTest::qWait(1200);
        const auto stopped = awaitTask(recorder.stopRecording());
        QCOMPARE(stopped.has_value() ? QString() : stopped.error().description(), text);
        QVERIFY(!recorder.output());
        QCOMPARE(QFile::exists(path), fileKept);
        QVERIFY(!QFile::exists(TrackRecovery::partialPathFor(path)));
        if (fileKept) {
            const ProbedAudio probed = probeAudio(path);
            QCOMPARE(probed.channels, 2);
            const double expected = failAfter >= 0 ? failAfter : 1.2;
            QVERIFY2(std::abs(probed.duration - expected) < 0.15, qPrintable(QString::number(probed.duration)));
        }
        // Idle again: stopping once more does nothing.
        QVERIFY(awaitTask(recorder.stopRecording()).has_value());
    }
};

QTEST_GUILESS_MAIN(SystemAudioRecorderTest)
#include "tst_system_audio_recorder.moc"
