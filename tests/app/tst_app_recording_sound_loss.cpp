// A recording through the real recorder on a sound server of the test's own, with
// real speech played into both outputs, when the server, the microphone or the
// computer's output goes away mid-recording. Without the server or the microphone
// the recording stops at once, tells the user in the window and on the desktop, and
// keeps both tracks and the meeting, which is then processed; without the output
// the microphone goes on and a notice says when the computer's audio stopped being
// recorded.
#include "AppTestSupport.h"
#include "AudioFileProbe.h"
#include "DurationFormatter.h"
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "TrackRecovery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

// A model on the real recorder, recording speech played into both tracks, on a
// sound server of its own.
struct Recording {
    PrivateSoundServer server;
    std::unique_ptr<SpeechPlayback> mine, theirs;
    QTemporaryDir data;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;
    QUuid id;
    QString folder;

    QString microphone() const { return folder + QStringLiteral("/microphone.caf"); }
    QString systemAudio() const { return folder + QStringLiteral("/system-audio.caf"); }

    // The model's error, if it does not record.
    std::optional<QString> start()
    {
        if (!server.isRunning())
            return QStringLiteral("the sound server did not start");
        server.becomeDefault();
        mine = std::make_unique<SpeechPlayback>(microphoneFeedName(), 60);
        theirs = std::make_unique<SpeechPlayback>(systemSinkName(), 60, 0, true);
        AppTestOptions options;
        options.realRecorder = true;
        model = std::make_unique<AppModel>(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options),
                                           openTestLibrary(data.path()));
        AppSettings settings = model->settings();
        settings.transcriptionLanguage = TranscriptionLanguage::englishUS; // the model installed here
        model->setSettings(settings);
        awaitTask(model->startRecording());
        if (!model->isRecording() || !model->activeMeetingID())
            return model->errorMessage().value_or(QStringLiteral("not recording"));
        id = *model->activeMeetingID();
        folder = model->libraryStore()->meetings().directoryURL(*model->meeting(id))->toLocalFile();
        return std::nullopt;
    }
};
} // namespace

class AppRecordingSoundLossTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!SpeechPlayback::available())
            QSKIP("no read-aloud speech clips installed");
    }
    void lostMicrophoneStopsTheRecordingAndKeepsIt_data();
    void lostMicrophoneStopsTheRecordingAndKeepsIt();
    void lostOutputLeavesTheMicrophoneRecording();
};

void AppRecordingSoundLossTest::lostMicrophoneStopsTheRecordingAndKeepsIt_data()
{
    QTest::addColumn<bool>("serverLost");
    QTest::addColumn<QString>("why");
    QTest::newRow("the sound server") << true << QStringLiteral("Se perdió la conexión con el servidor de sonido");
    QTest::newRow("the microphone") << false << QStringLiteral("Se perdió el micrófono");
}

// Without the server (or the microphone) the recording stops where the microphone's
// audio ends.
void AppRecordingSoundLossTest::lostMicrophoneStopsTheRecordingAndKeepsIt()
{
    QFETCH(bool, serverLost);
    QFETCH(QString, why);
    Recording r;
    const auto notRecording = r.start();
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    QVERIFY(r.model->meeting(r.id)->systemAudioFileName);

    // Some seconds of both tracks reach the disk; then the server, or the microphone, goes.
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.microphone())) > 4 * 16000
                                 && fileSize(TrackRecovery::partialPathFor(r.systemAudio())) > 4 * 24000,
                             30000);
    const Timestamp lostAt = Timestamp::now();
    if (serverLost)
        r.server.stop();
    else
        QVERIFY(r.server.unloadModule(QStringLiteral("module-remap-source"), QStringLiteral("source_name=virt_mic")));
    QElapsedTimer sinceLost;
    sinceLost.start();
    QTRY_VERIFY_WITH_TIMEOUT(r.model->errorMessage().has_value(), 10000);
    const qint64 toldAfter = sinceLost.elapsed();
    QVERIFY2(toldAfter < 5000, qPrintable(QString::number(toldAfter)));
    const QString told = *r.model->errorMessage();
    // The stop completes: the meeting is no longer recording.
    QTRY_VERIFY_WITH_TIMEOUT(!r.model->isRecording(), 30000);

    const Meeting recorded = *r.model->meeting(r.id);
    QCOMPARE(recorded.status == Meeting::Status::recording, false);
    QVERIFY(recorded.endedAt);
    const double cutAt = recorded.endedAt->secondsSince(recorded.startedAt);
    const double lostOnTimeline = lostAt.secondsSince(recorded.startedAt);
    QVERIFY2(cutAt <= lostOnTimeline + 0.5 && cutAt > lostOnTimeline - 2.0,
             qPrintable(QStringLiteral("%1 %2").arg(cutAt).arg(lostOnTimeline)));
    QCOMPARE(told, QStringLiteral("%1: la grabación se detuvo a los %2. Se guardó lo grabado hasta ese momento.")
                       .arg(why, DurationFormatter::clock(cutAt)));
    QCOMPARE(r.handles.notifications->added.size(), 1);
    QCOMPARE(r.handles.notifications->added.front().content.title, QStringLiteral("Grabación detenida"));
    QCOMPARE(r.handles.notifications->added.front().content.body, told);
    QVERIFY(!r.model->noticeMessage()); // the server's loss is told once, as the recording's end

    // Both tracks are whole files, with speech in them up to the loss; no stream is left over.
    QCOMPARE(QDir(r.folder).entryList({QStringLiteral("*.partial.aac")}, QDir::Files), QStringList());
    const struct {
        QString path;
        double offset;
    } tracks[] = {{r.microphone(), recorded.microphoneStartOffset}, {r.systemAudio(), recorded.systemAudioStartOffset}};
    for (const auto& track : tracks) {
        const ProbedAudio probed = probeAudio(track.path);
        QVERIFY2(probed.ok && probed.codec == QStringLiteral("aac"), qPrintable(track.path));
        const double end = track.offset + probed.duration;
        QVERIFY2(end <= cutAt + 0.5 && end > cutAt - 3.0, qPrintable(QStringLiteral("%1: %2 %3").arg(track.path).arg(end).arg(cutAt)));
        QVERIFY2(rms(decodeMono(track.path)) > 0.01, qPrintable(track.path));
    }

    // Saved, then processed as any stopped recording.
    QTRY_VERIFY_WITH_TIMEOUT(!r.model->processingMeetingID(), 120000);
    auto loaded = r.model->libraryStore()->meetings().loadAll();
    QVERIFY(loaded && loaded->meetings.size() == 1);
    const Meeting stored = loaded->meetings.front();
    QCOMPARE(stored.status, Meeting::Status::ready);
    QCOMPARE(stored.endedAt, recorded.endedAt);
    QVERIFY(stored.systemAudioFileName);
    QVERIFY(!stored.transcriptSegments.empty());
}

void AppRecordingSoundLossTest::lostOutputLeavesTheMicrophoneRecording()
{
    Recording r;
    const auto notRecording = r.start();
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.systemAudio())) > 3 * 24000, 30000);

    const Timestamp lostAt = Timestamp::now();
    QVERIFY(r.server.unloadSink(systemSinkName()));
    QTRY_VERIFY_WITH_TIMEOUT(r.model->noticeMessage().has_value(), 10000);
    const Meeting started = *r.model->meeting(r.id);
    const QString notice = *r.model->noticeMessage();
    const QString prefix = QStringLiteral("El audio del equipo dejó de grabarse a los ");
    QVERIFY2(notice.startsWith(prefix), qPrintable(notice));
    QVERIFY2(notice.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral(": se perdió la salida de sonido. La grabación sigue con tu micrófono.")),
             qPrintable(notice));
    const QString clock = notice.mid(prefix.size(), notice.indexOf(QStringLiteral(": se perdió")) - prefix.size());
    const double lostOnTimeline = lostAt.secondsSince(started.startedAt);
    QVERIFY2(clock == DurationFormatter::clock(lostOnTimeline) || clock == DurationFormatter::clock(lostOnTimeline - 1)
                 || clock == DurationFormatter::clock(lostOnTimeline - 2),
             qPrintable(clock + QLatin1Char(' ') + QString::number(lostOnTimeline)));
    QVERIFY(!r.model->errorMessage());
    QVERIFY(r.handles.notifications->added.empty());

    // The microphone goes on.
    QVERIFY(r.model->isRecording());
    const qint64 before = fileSize(TrackRecovery::partialPathFor(r.microphone()));
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.microphone())) > before + 3 * 16000, 30000);
    QVERIFY(r.model->isRecording());
    awaitTask(r.model->finishRecording(false));
    QVERIFY(!r.model->isRecording());

    // Both tracks kept: the computer's audio up to its loss, the microphone to the stop.
    const Meeting recorded = *r.model->meeting(r.id);
    QCOMPARE(recorded.status, Meeting::Status::recorded);
    QVERIFY(recorded.systemAudioFileName);
    QCOMPARE(recorded.errorMessage.value_or(QString()), QStringLiteral("Audio del sistema: El dispositivo de audio dejó de estar disponible."));
    QCOMPARE(QDir(r.folder).entryList({QStringLiteral("*.partial.aac")}, QDir::Files), QStringList());
    const ProbedAudio system = probeAudio(r.systemAudio());
    const ProbedAudio microphone = probeAudio(r.microphone());
    QVERIFY(system.ok && microphone.ok);
    const double systemEnd = recorded.systemAudioStartOffset + system.duration;
    QVERIFY2(systemEnd <= lostOnTimeline + 0.5 && systemEnd > lostOnTimeline - 3.0,
             qPrintable(QStringLiteral("%1 %2").arg(systemEnd).arg(lostOnTimeline)));
    QVERIFY2(recorded.microphoneStartOffset + microphone.duration > systemEnd + 2.5, qPrintable(QString::number(microphone.duration)));
    QVERIFY(rms(decodeMono(r.systemAudio())) > 0.01);
}

QTEST_GUILESS_MAIN(AppRecordingSoundLossTest)
#include "tst_app_recording_sound_loss.moc"
