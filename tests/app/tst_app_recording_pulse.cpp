// A whole recording through the real recorder on the test environment's
// PulseAudio server: speech played into the microphone's feed and the default
// output, paused and resumed, stopped, then processed with pocketsphinx and the
// cloud service on a local server, and again through the extractive fallback.
// And a recording whose process is stopped for a while (a suspended laptop, a
// debugger): the user is told, and the meeting lasts as long as its clock ran.
#include "AppTestSupport.h"
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "ProcessorTestSupport.h"
#include "PulseTestPlayback.h"
#include "TestHttpServer.h"
#include "audio/AudioFileReader.h"
#include "clock/Clock.h"
#include "intelligence/MeetingProcessor.h"
#include "text/DurationFormatter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>

#include <optional>

using namespace ProcessorTestSupport;

namespace {
// pocketsphinx's recording of real speech, played once into a sink.
bool playSpeech(const QString& sink, const QString& clip)
{
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                            QStringLiteral("--channels=1"), QStringLiteral("-d"), sink,
                                            QStringLiteral("/usr/share/pocketsphinx/test/data/%1.raw").arg(clip)});
    return paplay.waitForFinished(30000) && paplay.exitCode() == 0;
}

// How long this process really stood still: between two bounds, as the shell that
// stops it reads its clock just before and after each signal (builtins of bash, so
// no program is started between a reading and its signal).
struct StoodStill {
    double atLeast = 0; // from just after the stop to just before the continue
    double atMost = 0;  // from just before the stop to just after the continue
};

// Stops this whole process (every thread) for `seconds`, as a closed lid or a
// debugger does: a shell of its own sends the stop and, later, the continue. On a
// loaded machine the stop may last longer than asked: the shell says how long.
std::optional<StoodStill> stopThisProcessFor(double seconds)
{
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("a=$EPOCHREALTIME; kill -STOP $PPID; b=$EPOCHREALTIME; sleep %1; "
                                                                             "c=$EPOCHREALTIME; kill -CONT $PPID; d=$EPOCHREALTIME; echo $a $b $c $d")
                                                                  .arg(seconds)});
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> t = shell.readAllStandardOutput().trimmed().split(' ');
    if (t.size() != 4)
        return std::nullopt;
    return StoodStill{t[2].toDouble() - t[1].toDouble(), t[3].toDouble() - t[0].toDouble()};
}
} // namespace

class AppRecordingPulseTest : public QObject {
    Q_OBJECT
private slots:
    void recordPauseResumeStopAndProcess();
    void aStoppedProcessIsToldAndTheMeetingKeepsItsLength();
};

void AppRecordingPulseTest::recordPauseResumeStopAndProcess()
{
    QTemporaryDir data;
    TestHttpServer cloud;
    QVERIFY(cloud.listen());
    bool cloudAnswers = true;
    cloud.setHandler([&](const RecordedRequest& r) {
        if (r.path().endsWith("/usage"))
            return CannedResponse::json(404, QByteArrayLiteral("{}"));
        return cloudAnswers ? CannedResponse::json(200, insightAnswer()) : CannedResponse::json(503, QByteArrayLiteral("{}"));
    });
    AppTestHandles handles;
    AppTestOptions options;
    options.cloudBaseURL = cloud.baseUrl();
    options.realRecorder = true;
    AppModel model(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options), openTestLibrary(data.path()));
    model.setAccessToken(QStringLiteral("token-1"));
    AppSettings settings = model.settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS; // the only model installed here
    settings.pauseMusicWhenRecording = true; // no player on this bus: nothing to pause
    model.setSettings(settings);

    awaitTask(model.startRecording());
    QVERIFY2(model.isRecording(), qPrintable(model.errorMessage().value_or(QString())));
    QVERIFY(!model.noticeMessage()); // both tracks run
    const QUuid id = *model.activeMeetingID();

    QVERIFY(playSpeech(microphoneFeedName(), QStringLiteral("goforward")));
    model.togglePause();
    QVERIFY(model.isPaused());
    QTest::qWait(800);
    model.togglePause();
    QVERIFY(!model.isPaused());
    QVERIFY(playSpeech(systemSinkName(), QStringLiteral("goforward")));
    awaitTask(model.stopRecording());
    QVERIFY(!model.isRecording());

    // Recorded: both tracks and their offsets are on disk before processing ends.
    const LocalLibraryStore& library = *model.libraryStore();
    const auto dir = library.meetings().directoryURL(*model.meeting(id));
    QVERIFY(dir);
    const QStringList tracks = QDir(dir->toLocalFile()).entryList({QStringLiteral("*.caf")}, QDir::Files, QDir::Name);
    QCOMPARE(tracks, (QStringList{QStringLiteral("microphone.caf"), QStringLiteral("system-audio.caf")}));
    for (const QString& t : tracks)
        QVERIFY(QFileInfo(dir->toLocalFile() + QLatin1Char('/') + t).size() > 1000);
    QVERIFY(model.processingMeetingID() == id);

    QTRY_VERIFY_WITH_TIMEOUT(!model.processingMeetingID(), 120000);
    auto loaded = library.meetings().loadAll();
    QVERIFY(loaded && loaded->meetings.size() == 1);
    Meeting stored = loaded->meetings.front();
    QCOMPARE(stored, *model.meeting(id));
    QCOMPARE(stored.status, Meeting::Status::ready);
    // As long as its audio: to where the longer track ends, the pause in neither.
    QVERIFY(stored.endedAt);
    double audioEnd = 0;
    for (const auto& [name, offset] : {std::pair{QStringLiteral("microphone.caf"), stored.microphoneStartOffset},
                                        std::pair{QStringLiteral("system-audio.caf"), stored.systemAudioStartOffset}}) {
        auto reader = AudioFileReader::open(dir->toLocalFile() + QLatin1Char('/') + name);
        QVERIFY(reader);
        audioEnd = std::max(audioEnd, offset + (*reader)->duration());
    }
    QVERIFY2(std::abs(stored.endedAt->secondsSince(stored.startedAt) - audioEnd) < 0.01,
             qPrintable(QStringLiteral("%1 %2").arg(stored.endedAt->secondsSince(stored.startedAt)).arg(audioEnd)));
    QCOMPARE(stored.microphoneFileName, std::optional(QStringLiteral("microphone.caf")));
    QCOMPARE(stored.systemAudioFileName, std::optional(QStringLiteral("system-audio.caf")));
    QVERIFY(stored.microphoneStartOffset >= 0 && stored.microphoneStartOffset < 5);
    QVERIFY(stored.systemAudioStartOffset >= 0 && stored.systemAudioStartOffset < 5);
    QCOMPARE(stored.summary->generator, QStringLiteral("nube-1"));
    QVERIFY2(!stored.errorMessage, qPrintable(stored.errorMessage.value_or(QString())));
    bool heardMe = false, heardOthers = false;
    for (const TranscriptSegment& s : stored.transcriptSegments.toVector())
        (s.speaker == TranscriptSpeaker::me ? heardMe : heardOthers) = true;
    QVERIFY2(heardMe && heardOthers, qPrintable(stored.transcript.toString()));

    // Again, with the cloud service down: the extractive summary stands in.
    cloudAnswers = false;
    awaitTask(model.processMeeting(id));
    stored = library.meetings().loadAll()->meetings.front();
    QCOMPARE(stored.status, Meeting::Status::ready);
    QCOMPARE(stored.summary->generator, ExtractiveInsightsEngine::generatorName);
    QCOMPARE(stored.errorMessage, std::optional(MeetingProcessor::fallbackMessage));
    QVERIFY(heardMe && !stored.transcriptSegments.empty());
}

void AppRecordingPulseTest::aStoppedProcessIsToldAndTheMeetingKeepsItsLength()
{
    if (!SpeechPlayback::available())
        QSKIP("no read-aloud speech clips installed");
    QTemporaryDir data;
    AppTestHandles handles;
    AppTestOptions options;
    options.realRecorder = true;
    AppModel model(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options), openTestLibrary(data.path()));
    AppSettings settings = model.settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS; // the only model installed here
    model.setSettings(settings);
    // Rendered well ahead: the players must not starve while this process stands still.
    SpeechPlayback mine(microphoneFeedName(), 90), theirs(systemSinkName(), 90, 0, true);

    awaitTask(model.startRecording());
    QVERIFY2(model.isRecording(), qPrintable(model.errorMessage().value_or(QString())));
    QVERIFY(!model.noticeMessage());
    const QUuid id = *model.activeMeetingID();
    const Timestamp startedAt = *model.recordingStartedAt();
    QTRY_VERIFY_WITH_TIMEOUT(Clock::now().secondsSince(startedAt) > 3, 20000);

    // Longer than the server keeps sound for a stereo stream that is not read (about 11 s).
    constexpr double stopped = 20;
    const double stoppedOnClock = Clock::now().secondsSince(startedAt);
    const std::optional<StoodStill> stood = stopThisProcessFor(stopped);
    QVERIFY(stood);
    const double resumedOnClock = Clock::now().secondsSince(startedAt);
    QVERIFY2(resumedOnClock - stoppedOnClock >= stopped && stood->atLeast >= stopped, "the process was not stopped");

    // Told as the other changes are: when, for how long, and what became of the sound.
    static const QRegularExpression told(
        QStringLiteral("^A los ([0-9:]+) la grabación estuvo detenida ([0-9]+) s: lo que sonó mientras tanto puede quedar en "
                       "silencio, y la grabación sigue\\.$"));
    QTRY_VERIFY2_WITH_TIMEOUT(told.match(model.noticeMessage().value_or(QString()).section(QLatin1Char('\n'), 0, 0)).hasMatch(),
                              qPrintable(model.noticeMessage().value_or(QStringLiteral("(no notice)"))), 20000);
    const auto match = told.match(model.noticeMessage()->section(QLatin1Char('\n'), 0, 0));
    QStringList possible;
    for (int second = int(stoppedOnClock) - 1; second <= int(stoppedOnClock) + 1; ++second)
        possible << DurationFormatter::clock(second);
    QVERIFY2(possible.contains(match.captured(1)), qPrintable(QStringLiteral("told %1, stopped at %2 s").arg(match.captured(1)).arg(stoppedOnClock)));
    // Told in whole seconds, from the recording's own wake-ups, which come twice a second.
    const int toldSeconds = match.captured(2).toInt();
    // The stop lay between the shell's readings, and wholly between this thread's
    // readings of the clock before and after it.
    const double atMost = std::max(stood->atMost, resumedOnClock - stoppedOnClock);
    qInfo("the process stood still %.3f-%.3f s (this thread saw %.3f s); told %d s", stood->atLeast, stood->atMost,
          resumedOnClock - stoppedOnClock, toldSeconds);
    QVERIFY2(toldSeconds >= stood->atLeast - 1 && toldSeconds <= atMost + 1,
             qPrintable(QStringLiteral("%1\nthe process stood still %2-%3 s").arg(match.captured(0)).arg(stood->atLeast).arg(atMost)));
    QCOMPARE(model.noticeKind(), AppModel::NoticeKind::warning);
    QVERIFY(!model.errorMessage());
    QVERIFY(model.isRecording());

    // A few seconds more, then the stop: the meeting lasts as long as the recording's clock ran.
    const Timestamp resumed = Clock::now();
    QTRY_VERIFY_WITH_TIMEOUT(Clock::now().secondsSince(resumed) > 3, 20000);
    // Once for both tracks.
    QCOMPARE(model.noticeMessage()->count(QStringLiteral("detenida")), 1);
    const double clockAtStop = Clock::now().secondsSince(startedAt);
    awaitTask(model.finishRecording(false));
    const Meeting recorded = *model.meeting(id);
    QCOMPARE(recorded.status, Meeting::Status::recorded);
    QVERIFY2(!recorded.errorMessage, qPrintable(recorded.errorMessage.value_or(QString())));
    const double length = recorded.endedAt->secondsSince(recorded.startedAt);
    QVERIFY2(std::abs(length - clockAtStop) < 1.0, qPrintable(QStringLiteral("the meeting lasts %1 s, its clock ran %2 s").arg(length).arg(clockAtStop)));
    QCOMPARE(DurationFormatter::words(recorded.duration(Clock::now())), DurationFormatter::words(clockAtStop));
    const QString folder = model.libraryStore()->meetings().directoryURL(recorded)->toLocalFile();
    for (const auto& [name, offset] : {std::pair{QStringLiteral("/microphone.caf"), recorded.microphoneStartOffset},
                                        std::pair{QStringLiteral("/system-audio.caf"), recorded.systemAudioStartOffset}}) {
        const ProbedAudio track = probeAudio(folder + name);
        QVERIFY2(track.ok && std::abs(offset + track.duration - length) < 0.1,
                 qPrintable(QStringLiteral("%1 ends at %2 s, the meeting at %3 s").arg(name).arg(offset + track.duration).arg(length)));
    }
}

QTEST_GUILESS_MAIN(AppRecordingPulseTest)
#include "tst_app_recording_pulse.moc"
