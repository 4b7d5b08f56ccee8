// A recording whose library lies on a small file system of its own (a tmpfs),
// with real speech played into both null sinks, through the real recorder: too
// little room refuses the start and leaves nothing behind; while it records, a
// shrinking disk brings a warning first, and a full disk stops the recording at
// once, tells the user in the window and on the desktop, and keeps both tracks
// and the meeting, which is then processed.
#include "AppTestSupport.h"
#include "AudioFileProbe.h"
#include "PulseTestPlayback.h"
#include "SmallFileSystem.h"
#include "audio/AudioFileReader.h"
#include "audio/TrackRecovery.h"
#include "clock/Clock.h"
#include "text/DurationFormatter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <thread>

namespace {
qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

// The folders of meetings in the library.
QStringList meetingFolders(const QString& dataLocation)
{
    return QDir(dataLocation + QStringLiteral("/Merivane/Meetings")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}
} // namespace

class AppRecordingDiskFullTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_fs.reset(); }
    void startWithLittleRoom_data();
    void startWithLittleRoom();
    void fullDiskStopsTheRecordingAndKeepsIt_data();
    void fullDiskStopsTheRecordingAndKeepsIt();
    void unsavableMeetingKeepsItsAudio();

private:
    std::unique_ptr<SmallFileSystem> m_fs;
};

void AppRecordingDiskFullTest::init()
{
    m_fs = std::make_unique<SmallFileSystem>(6 * 1024 * 1024);
    if (!m_fs->mounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (root is needed): ") + m_fs->error()));
    if (!SpeechPlayback::available())
        QSKIP("no read-aloud speech clips installed");
}

void AppRecordingDiskFullTest::startWithLittleRoom_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("starts");
    // The limits below: a warning under 2 MB, a refusal under 1 MB.
    QTest::newRow("not enough to start") << qint64(700 * 1024) << false;
    QTest::newRow("enough for a short while") << qint64(1536 * 1024) << true;
}

void AppRecordingDiskFullTest::startWithLittleRoom()
{
    QFETCH(qint64, free);
    QFETCH(bool, starts);
    AppTestHandles handles;
    AppTestOptions options;
    options.realRecorder = true;
    auto model = std::make_unique<AppModel>(makeTestServices(handles, m_fs->path() + QStringLiteral("/Merivane"), options),
                                            openTestLibrary(m_fs->path()));
    model->setRecordingSpaceLimits({2 * 1024 * 1024, 1024 * 1024, std::chrono::milliseconds(200)});
    DiskFiller filler(*m_fs);
    QVERIFY(filler.leave(free));

    awaitTask(model->startRecording());
    QCOMPARE(model->isRecording(), starts);
    if (!starts) {
        const QString error = model->errorMessage().value_or(QString());
        QVERIFY2(error.startsWith(QStringLiteral("No hay espacio suficiente en el disco para grabar: quedan ")), qPrintable(error));
        QVERIFY2(error.contains(m_fs->path()), qPrintable(error));
        QVERIFY(model->meetings().empty());
        QCOMPARE(meetingFolders(m_fs->path()), QStringList());
        // With room again, the same model records.
        filler.remove();
        awaitTask(model->startRecording());
        QVERIFY2(model->isRecording(), qPrintable(model->errorMessage().value_or(QString())));
    } else {
        // Told before it runs out.
        const QString notice = model->noticeMessage().value_or(QString());
        QVERIFY2(notice.startsWith(QStringLiteral("Queda poco espacio en el disco: ")), qPrintable(notice));
        QVERIFY(!model->errorMessage());
    }
    awaitTask(model->finishRecording(false));
    QCOMPARE(meetingFolders(m_fs->path()).size(), 1);
}

void AppRecordingDiskFullTest::fullDiskStopsTheRecordingAndKeepsIt_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::newRow("told at once") << false;
    // The interface is busy for two seconds as the disk fills (a loaded machine): the
    // stop comes late, and both tracks still end where the audio was cut.
    QTest::newRow("interface stalled") << true;
}

void AppRecordingDiskFullTest::fullDiskStopsTheRecordingAndKeepsIt()
{
    QFETCH(bool, stalled);
    // The wall clock steps a minute ahead when the disk fills (a time sync), which
    // must change nothing of the recording: its length is that of its audio.
    std::atomic<double> clockStep = 0;
    ScopedClock clock([&clockStep] { return Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()).addingSeconds(clockStep); });
    AppTestHandles handles;
    AppTestOptions options;
    options.realRecorder = true;
    auto model = std::make_unique<AppModel>(makeTestServices(handles, m_fs->path() + QStringLiteral("/Merivane"), options),
                                            openTestLibrary(m_fs->path()));
    const qint64 warnBelow = 3 * 1024 * 1024;
    model->setRecordingSpaceLimits({warnBelow, 1024 * 1024, std::chrono::milliseconds(200)});
    AppSettings settings = model->settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS; // the model installed here
    model->setSettings(settings);

    SpeechPlayback mine(microphoneFeedName(), 60);
    SpeechPlayback theirs(systemSinkName(), 60, 0, true);
    awaitTask(model->startRecording());
    QVERIFY2(model->isRecording(), qPrintable(model->errorMessage().value_or(QString())));
    QVERIFY(!model->noticeMessage()); // room for minutes yet
    const QUuid id = *model->activeMeetingID();
    const Meeting started = *model->meeting(id);
    const QString folder = model->libraryStore()->meetings().directoryURL(started)->toLocalFile();
    const QString microphone = folder + QStringLiteral("/microphone.caf");
    const QString systemAudio = folder + QStringLiteral("/system-audio.caf");

    // Some seconds of audio reach the disk; then another program takes most of it.
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(microphone)) > 6 * 16000, 30000);
    DiskFiller filler(*m_fs);
    QVERIFY(filler.leave(2 * 1024 * 1024));
    QTRY_VERIFY_WITH_TIMEOUT(model->noticeMessage().value_or(QString()).startsWith(QStringLiteral("Queda poco espacio en el disco: ")),
                             5000);
    QVERIFY(model->isRecording());
    QVERIFY(!model->errorMessage());

    // A few more seconds, then the disk is full.
    const QString stream = TrackRecovery::partialPathFor(microphone);
    const qint64 before = fileSize(stream);
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(stream) > before + 4 * 16000, 30000);
    // The microphone's audio that reached the disk before it filled (its stream is
    // appended to as it is read: what decodes counts).
    const auto heldBefore = AudioFileReader::decodedDuration(stream);
    QVERIFY(heldBefore && *heldBefore > 4);
    QVERIFY(filler.fillUp());
    clockStep = 60;
    QElapsedTimer sinceFull;
    sinceFull.start();
    if (stalled)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    QTRY_VERIFY_WITH_TIMEOUT(model->errorMessage().has_value(), 5000);
    const qint64 toldAfter = sinceFull.elapsed();
    if (!stalled)
        QVERIFY2(toldAfter < 1000, qPrintable(QString::number(toldAfter)));
    const QString told = *model->errorMessage();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording(), 30000);

    // Recorded: the meeting ends where its audio ends, which is where the disk filled:
    // after what was on disk before, and no later than what came until it was told
    // (with the audio the sound server and the encoder still held).
    const Meeting recorded = *model->meeting(id);
    QVERIFY(recorded.endedAt);
    const double cutAt = recorded.endedAt->secondsSince(recorded.startedAt);
    const double fullOnTimeline = started.microphoneStartOffset + *heldBefore;
    QVERIFY2(cutAt > fullOnTimeline - 0.1 && cutAt < fullOnTimeline + double(toldAfter) / 1000 + 1.0,
             qPrintable(QStringLiteral("%1 %2 %3").arg(cutAt).arg(fullOnTimeline).arg(toldAfter)));
    QCOMPARE(told, QStringLiteral("El disco está lleno: la grabación se detuvo a los %1. Se guardó lo grabado hasta ese momento.")
                       .arg(DurationFormatter::clock(cutAt)));
    QCOMPARE(handles.notifications->added.size(), 1);
    QCOMPARE(handles.notifications->added.front().content.title, QStringLiteral("Grabación detenida"));
    QCOMPARE(handles.notifications->added.front().content.body, told);

    // Both tracks are whole files that play to that point, with speech in them, and
    // no stream is left over.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.partial.aac")}, QDir::Files), QStringList());
    const struct {
        QString path;
        double offset;
    } tracks[] = {{microphone, recorded.microphoneStartOffset}, {systemAudio, recorded.systemAudioStartOffset}};
    for (const auto& track : tracks) {
        const ProbedAudio probed = probeAudio(track.path);
        QVERIFY2(probed.ok && probed.codec == QStringLiteral("aac"), qPrintable(track.path));
        const double end = track.offset + probed.duration;
        QVERIFY2(std::abs(end - cutAt) < 0.5, qPrintable(QStringLiteral("%1: %2 %3").arg(track.path).arg(end).arg(cutAt)));
        const std::vector<float> samples = decodeMono(track.path);
        QVERIFY(std::abs(double(samples.size()) / 48000 - probed.duration) < 0.1);
        QVERIFY2(rms(samples) > 0.01, qPrintable(track.path));
    }
    // The player shows the length of what was written.
    QVERIFY2(std::abs(model->audioPlayer().duration() - cutAt) < 0.5, qPrintable(QString::number(model->audioPlayer().duration())));

    // Saved, then processed in the room the recording gave back.
    QTRY_VERIFY_WITH_TIMEOUT(!model->processingMeetingID(), 120000);
    auto loaded = model->libraryStore()->meetings().loadAll();
    QVERIFY(loaded && loaded->meetings.size() == 1);
    const Meeting stored = loaded->meetings.front();
    QCOMPARE(stored.status, Meeting::Status::ready);
    QCOMPARE(stored.endedAt, recorded.endedAt);
    QVERIFY(!stored.transcriptSegments.empty());
    QVERIFY(stored.summary);
}

// The disk stays full after the stop (the recorder here gives no room back): the
// meeting cannot be saved, which the user is told beside why it stopped, and the
// audio stays.
void AppRecordingDiskFullTest::unsavableMeetingKeepsItsAudio()
{
    AppTestHandles handles;
    auto model = std::make_unique<AppModel>(makeTestServices(handles, m_fs->path() + QStringLiteral("/Merivane")),
                                            openTestLibrary(m_fs->path()));
    model->setRecordingSpaceLimits({2 * 1024 * 1024, 1024 * 1024, std::chrono::milliseconds(200)});
    awaitTask(model->startRecording());
    QVERIFY(model->isRecording());
    const QUuid id = *model->activeMeetingID();
    const QString folder = model->libraryStore()->meetings().directoryURL(*model->meeting(id))->toLocalFile();
    DiskFiller filler(*m_fs);
    QVERIFY(filler.fillUp());

    QVERIFY(handles.recorder->writeFailureHandler);
    handles.recorder->writeFailureHandler(TrackWriteFailure{QStringLiteral("No space left on device"), true, captureClockNow()});
    QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording(), 10000);
    const QStringList told = model->errorMessage().value_or(QString()).split(QLatin1Char('\n'));
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].startsWith(QStringLiteral("El disco está lleno: la grabación se detuvo a los 00:0")), qPrintable(told[0]));
    QVERIFY2(told[1].startsWith(QStringLiteral("No se pudo guardar la reunión: ")), qPrintable(told[1]));
    QCOMPARE(handles.notifications->added.size(), 1);
    QCOMPARE(handles.notifications->added.front().content.body, told[0]);
    for (const char* track : {"microphone.caf", "system-audio.caf"}) {
        QFile audio(folder + QLatin1Char('/') + QLatin1String(track));
        QVERIFY(audio.open(QIODevice::ReadOnly));
        QCOMPARE(audio.readAll(), handles.recorder->trackBytes);
    }
    QVERIFY(model->meeting(id)); // still listed, to be processed once there is room
}

QTEST_GUILESS_MAIN(AppRecordingDiskFullTest)
#include "tst_app_recording_disk_full.moc"
