// A whole recording through the real recorder on the test environment's
// PulseAudio server: speech played into the microphone's feed and the default
// output, paused and resumed, stopped, then processed with pocketsphinx and the
// cloud service on a local server, and again through the extractive fallback.
#include "AppTestSupport.h"
#include "AudioFileReader.h"
#include "AwaitTask.h"
#include "MeetingProcessor.h"
#include "ProcessorTestSupport.h"
#include "PulseTestPlayback.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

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
} // namespace

class AppRecordingPulseTest : public QObject {
    Q_OBJECT
private slots:
    void recordPauseResumeStopAndProcess();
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

QTEST_GUILESS_MAIN(AppRecordingPulseTest)
#include "tst_app_recording_pulse.moc"
