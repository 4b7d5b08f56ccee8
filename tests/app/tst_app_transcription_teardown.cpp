// The model destroyed while a meeting's real speech is being transcribed: the
// transcription's waiting steps resume after the model, its processor and the
// recognisers are gone, and end without touching them. The meeting stays on disk
// as the job last wrote it, and the next start finds it interrupted.
#include "AppTestSupport.h"
#include "ProcessorTestSupport.h"

#include <QDir>
#include <QTest>

class AppTranscriptionTeardownTest : public QObject {
    Q_OBJECT
private slots:
    void modelDestroyedMidTranscription_data();
    void modelDestroyedMidTranscription();
};

void AppTranscriptionTeardownTest::modelDestroyedMidTranscription_data()
{
    QTest::addColumn<bool>("twoTracks");
    QTest::newRow("microphone only") << false;
    QTest::newRow("both tracks at once") << true;
}

void AppTranscriptionTeardownTest::modelDestroyedMidTranscription()
{
    QFETCH(bool, twoTracks);
    CloudModelHarness h;
    Meeting m = testMeeting(QStringLiteral("Larga"), Timestamp::fromReferenceSeconds(780000000), Meeting::Status::recorded);
    m.language = TranscriptionLanguage::englishUS; // the model installed here
    m.microphoneFileName = QStringLiteral("microphone.caf");
    if (twoTracks)
        m.systemAudioFileName = QStringLiteral("system-audio.caf");
    writeTestMeeting(h.data.path(), m);
    // Four chunks of real speech per track: the job is certainly mid-way after the first.
    const QString folder = h.data.path() + QStringLiteral("/Merivane/Meetings/") + m.directoryName + QLatin1Char('/');
    const std::vector<float> speech = ProcessorTestSupport::speechOfLength(150);
    QVERIFY(ProcessorTestSupport::writeTrack(folder + *m.microphoneFileName, speech, TrackFileKind::microphone));
    if (twoTracks)
        QVERIFY(ProcessorTestSupport::writeTrack(folder + *m.systemAudioFileName, speech, TrackFileKind::systemAudio));
    h.open();
    AppSettings settings = h.model->settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS;
    h.model->setSettings(settings);

    QCoro::Task<> job = h.model->processMeeting(m.id);
    QTRY_VERIFY_WITH_TIMEOUT(h.model->processingProgress() > 0, 300000); // a first chunk is transcribed
    QVERIFY(!job.isReady());
    h.model.reset();
    QTRY_VERIFY_WITH_TIMEOUT(job.isReady(), 300000);
    QTest::qWait(100); // anything else still queued runs, and touches nothing gone

    const std::optional<Meeting> stored = h.storedMeeting(m.id);
    QVERIFY(stored);
    QCOMPARE(stored->status, Meeting::Status::transcribing);
    QVERIFY(stored->transcriptSegments.empty());
    QVERIFY(QFileInfo::exists(folder + *m.microphoneFileName));
    h.open();
    QCOMPARE(h.model->meeting(m.id)->status, Meeting::Status::recorded);
}

QTEST_GUILESS_MAIN(AppTranscriptionTeardownTest)
#include "tst_app_transcription_teardown.moc"
