// A recording through the real recorder on a sound server of the test's own, with
// real speech played into both outputs, when the server restarts, the microphone goes
// away and comes back, or the default output changes mid-recording. The recording
// goes on throughout; the user is told in one line each time what became of the
// sound, and both tracks are kept whole, ending at the stop.
#include "AppTestSupport.h"
#include "AudioFileProbe.h"
#include "KeptAudio.h"
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "audio/TrackRecovery.h"
#include "clock/Clock.h"
#include "text/DurationFormatter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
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
    void aLostSoundIsToldAndTheRecordingGoesOn_data();
    void aLostSoundIsToldAndTheRecordingGoesOn();
    void aNewDefaultOutputIsToldAndRecorded();
};

namespace {
// The notice's first line, with its clock read: the line with "%1" in its place.
std::pair<QString, QString> firstLine(const std::optional<QString>& notice)
{
    const QString line = notice.value_or(QString()).section(QLatin1Char('\n'), 0, 0);
    static const QRegularExpression clock(QStringLiteral("^A los ([0-9:]+) "));
    const auto match = clock.match(line);
    if (!match.hasMatch())
        return {line, QString()};
    return {QStringLiteral("A los %1 ") + line.mid(match.capturedLength()), match.captured(1)};
}

// Both tracks whole, with sound, ending together where the meeting ends.
void verifyTracksEndAtTheStop(const Recording& r)
{
    const Meeting recorded = *r.model->meeting(r.id);
    QCOMPARE(recorded.status, Meeting::Status::recorded);
    QVERIFY(recorded.systemAudioFileName);
    QVERIFY2(!recorded.errorMessage, qPrintable(recorded.errorMessage.value_or(QString())));
    QCOMPARE(QDir(r.folder).entryList({QStringLiteral("*.partial.aac")}, QDir::Files), QStringList());
    const double length = recorded.endedAt->secondsSince(recorded.startedAt);
    const ProbedAudio mic = probeAudio(r.microphone()), system = probeAudio(r.systemAudio());
    QVERIFY(mic.ok && system.ok);
    const double micEnd = recorded.microphoneStartOffset + mic.duration;
    const double systemEnd = recorded.systemAudioStartOffset + system.duration;
    // ffprobe counts the encoder's priming and padding as audio: up to ~43 ms more.
    QVERIFY2(std::abs(micEnd - systemEnd) < 0.06 && std::abs(micEnd - length) < 0.1,
             qPrintable(QStringLiteral("microphone ends at %1, system audio at %2, the meeting at %3").arg(micEnd).arg(systemEnd).arg(length)));
    // By their packet tables, which leave the priming and padding out, both are cut
    // at the same instant to within a few samples, however late each track's finish
    // got a thread.
    const double micKept = recorded.microphoneStartOffset + trackDuration(r.microphone());
    const double systemKept = recorded.systemAudioStartOffset + trackDuration(r.systemAudio());
    QVERIFY2(std::abs(micKept - systemKept) < 0.002,
             qPrintable(QStringLiteral("by the packet tables the microphone ends at %1, the system audio at %2").arg(micKept).arg(systemKept)));
    QVERIFY(rms(decodeMono(r.microphone())) > 0.01);
    QVERIFY(rms(decodeMono(r.systemAudio())) > 0.01);
}
} // namespace

void AppRecordingSoundLossTest::aLostSoundIsToldAndTheRecordingGoesOn_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("lostLine");
    QTest::addColumn<QString>("backLine");
    QTest::newRow("the sound server restarts")
        << true
        << QStringLiteral("A los %1 se perdió la conexión con el servidor de sonido: la grabación sigue y retomará el sonido en cuanto vuelva.")
        << QStringLiteral("A los %1 volvió el servidor de sonido: la grabación siguió en silencio durante %2 s.");
    QTest::newRow("the microphone goes and comes back")
        << false
        << QStringLiteral("A los %1 se perdió el micrófono: tu voz queda en silencio hasta que vuelva uno, y el audio del equipo se sigue grabando.")
        << QStringLiteral("A los %1 volvió el micrófono: tu voz se graba de nuevo desde «%2».");
}

void AppRecordingSoundLossTest::aLostSoundIsToldAndTheRecordingGoesOn()
{
    QFETCH(bool, server);
    QFETCH(QString, lostLine);
    QFETCH(QString, backLine);
    Recording r;
    const auto notRecording = r.start();
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.microphone())) > 3 * 16000
                                 && fileSize(TrackRecovery::partialPathFor(r.systemAudio())) > 3 * 24000,
                             30000);
    // What the microphone's track already held when its sound was taken away (less the
    // encoder's priming): the loss cannot lie before it. On a busy machine the capture
    // runs behind, and what it had not taken from the server by then is lost with the
    // stream, so the loss may lie well before the moment it was taken away.
    const Meeting recording = *r.model->meeting(r.id);
    const double heldBefore = recording.microphoneStartOffset + streamedSeconds(TrackRecovery::partialPathFor(r.microphone())) - 1024.0 / 48000;
    const Timestamp lostAt = Clock::now();
    const double lostOnClock = lostAt.secondsSince(*r.model->recordingStartedAt());
    if (server)
        r.server.stop();
    else
        QVERIFY(r.server.unloadModule(QStringLiteral("module-remap-source"), QStringLiteral("source_name=virt_mic")));
    QTRY_VERIFY_WITH_TIMEOUT(r.model->noticeMessage().has_value(), 10000);
    const double toldOnClock = Clock::now().secondsSince(*r.model->recordingStartedAt());
    const auto [lost, lostClock] = firstLine(r.model->noticeMessage());
    QCOMPARE(lost, lostLine);
    // Lost after what the track held then, and before the moment it was told (a second
    // earlier at most: the recording's clock starts a little after its start time).
    QStringList possible;
    for (int second = int(std::min(heldBefore, lostOnClock)) - 1; second <= int(toldOnClock); ++second)
        possible << DurationFormatter::clock(second);
    QVERIFY2(possible.contains(lostClock), qPrintable(QStringLiteral("told %1; the track held %2 s, taken away at %3 s, told at %4 s")
                                                          .arg(lostClock).arg(heldBefore).arg(lostOnClock).arg(toldOnClock)));
    QCOMPARE(r.model->noticeKind(), AppModel::NoticeKind::warning);
    QVERIFY(r.model->isRecording());
    QVERIFY(!r.model->errorMessage());
    QVERIFY(r.handles.notifications->added.empty());

    // Back three seconds later.
    QTRY_VERIFY_WITH_TIMEOUT(lostAt.secondsSince(Clock::now()) <= -3.0, 10000);
    if (server) {
        QVERIFY(r.server.restart());
        r.mine = std::make_unique<SpeechPlayback>(microphoneFeedName(), 60);
        r.theirs = std::make_unique<SpeechPlayback>(systemSinkName(), 60, 0, true);
    } else {
        QVERIFY(r.server.pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                QStringLiteral("master=mic_feed.monitor"), QStringLiteral("source_name=virt_mic")}));
        QVERIFY(r.server.pactl({QStringLiteral("set-default-source"), QStringLiteral("virt_mic")}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(firstLine(r.model->noticeMessage()).first != lostLine, 10000);
    const QString back = firstLine(r.model->noticeMessage()).first;
    if (server) {
        bool ok = false;
        const int seconds = back.section(QStringLiteral("durante "), 1).section(QLatin1Char(' '), 0, 0).toInt(&ok);
        QVERIFY2(ok && seconds >= 3 && seconds <= 8, qPrintable(back));
        QCOMPARE(back, backLine.arg(QStringLiteral("%1"), QString::number(seconds)));
    } else {
        QVERIFY2(back.startsWith(backLine.section(QStringLiteral("«"), 0, 0)) && back.endsWith(QStringLiteral("».")), qPrintable(back));
    }
    QCOMPARE(r.model->noticeKind(), AppModel::NoticeKind::success);
    // The lost line stays below, once.
    QCOMPARE(r.model->noticeMessage()->count(lostLine.section(QStringLiteral("%1"), 1).left(30)), 1);

    const qint64 before = fileSize(TrackRecovery::partialPathFor(r.microphone()));
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.microphone())) > before + 2 * 16000, 30000);
    QVERIFY(r.model->isRecording());
    awaitTask(r.model->finishRecording(false));
    QVERIFY(!r.model->isRecording());
    verifyTracksEndAtTheStop(r);
}

void AppRecordingSoundLossTest::aNewDefaultOutputIsToldAndRecorded()
{
    Recording r;
    const auto notRecording = r.start();
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.systemAudio())) > 3 * 24000, 30000);
    QVERIFY(!r.model->noticeMessage());
    QVERIFY(r.server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headset"),
                            QStringLiteral("rate=48000"), QStringLiteral("sink_properties=device.description=Auriculares")}));
    QVERIFY(r.server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")}));
    QTRY_VERIFY_WITH_TIMEOUT(r.model->noticeMessage().has_value(), 10000);
    QCOMPARE(firstLine(r.model->noticeMessage()).first,
             QStringLiteral("A los %1 cambió la salida de sonido: el audio del equipo se graba ahora desde «Auriculares»."));
    QVERIFY(!r.model->errorMessage());
    // What plays on the new output is what the system track now holds.
    r.theirs = std::make_unique<SpeechPlayback>(QStringLiteral("headset"), 60, 0, true);
    const qint64 before = fileSize(TrackRecovery::partialPathFor(r.systemAudio()));
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(r.systemAudio())) > before + 3 * 24000, 30000);
    awaitTask(r.model->finishRecording(false));
    verifyTracksEndAtTheStop(r);
    const std::vector<float> system = decodeMono(r.systemAudio());
    QVERIFY(system.size() > 48000 * 2);
    QVERIFY2(rms(system, system.size() - 48000 * 2) > 0.01, "no sound from the new output");
}

QTEST_GUILESS_MAIN(AppRecordingSoundLossTest)
#include "tst_app_recording_sound_loss.moc"
