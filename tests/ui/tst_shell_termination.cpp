// SIGTERM in the middle of a recording: the recording is stopped and saved,
// both tracks readable, before the application is let go.
#include "ShellTestSupport.h"
#include "audio/AudioFileReader.h"

#include <QAction>
#include <QDir>
#include <QTest>
#include <csignal>

class ShellTerminationTest : public QObject {
    Q_OBJECT
private slots:
    void terminationSignalSavesTheRecordingFirst();
};

void ShellTerminationTest::terminationSignalSavesTheRecordingFirst()
{
    ShellFixture f({}, true);
    f.delegate->applicationDidFinishLaunching(*f.model->services().notificationCenter);
    f.shell->showLibrary();
    f.shell->recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
    // A running recording always has its meeting.
    QVERIFY(f.model->activeMeetingID());
    const QUuid id = *f.model->activeMeetingID();
    QTest::qWait(2000); // a recording of some length

    std::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(f.terminations, 1, 30000);
    QVERIFY(!f.recordingAtTermination);
    QVERIFY(!f.model->isRecording());

    const Meeting* meeting = f.model->meeting(id);
    QVERIFY(meeting);
    QCOMPARE(meeting->status, Meeting::Status::recorded);
    for (const auto& name : {meeting->microphoneFileName, meeting->systemAudioFileName}) {
        QVERIFY(name);
        const auto file = f.model->libraryStore()->meetings().fileURL(*name, *meeting);
        QVERIFY(file);
        const auto reader = AudioFileReader::open(file->toLocalFile());
        QVERIFY2(reader, qPrintable(*name));
        QVERIFY2((*reader)->duration() > 0.5, qPrintable(*name));
    }
}

QTEST_MAIN(ShellTerminationTest)
#include "tst_shell_termination.moc"
