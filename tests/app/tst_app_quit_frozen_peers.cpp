// Logging out (SIGTERM, or the session manager's save request) in the middle of a
// recording while the sound server and the keyring are stopped (SIGSTOP): the
// application still finishes within seconds, and keeps the recording, marked to be
// processed after the next start, with the edit made to it while it ran. The sound
// server, the session bus and the keyring are the test's own.
#include "AppTestSupport.h"
#include "ApplicationDelegate.h"
#include "AudioFileReader.h"
#include "LibsecretStore.h"
#include "PrivateKeyring.h"
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "SavedAtQuitMark.h"
#include "StoppedProcesses.h"
#include "TrackRecovery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {
PrivateKeyring* keyring = nullptr;

qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }
} // namespace

class AppQuitFrozenPeersTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!SpeechPlayback::available())
            QSKIP("no read-aloud speech clips installed");
    }
    void quittingWhilePeersAreStoppedKeepsTheRecording_data();
    void quittingWhilePeersAreStoppedKeepsTheRecording();
};

void AppQuitFrozenPeersTest::quittingWhilePeersAreStoppedKeepsTheRecording_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("termination signal") << true;
    QTest::newRow("session manager's save request") << false;
}

void AppQuitFrozenPeersTest::quittingWhilePeersAreStoppedKeepsTheRecording()
{
    QFETCH(bool, bySignal);
    PrivateSoundServer server;
    QVERIFY(server.isRunning());
    server.becomeDefault();
    SpeechPlayback mine(microphoneFeedName(), 60);
    SpeechPlayback theirs(systemSinkName(), 60, 0, true);

    QTemporaryDir data;
    AppTestHandles handles;
    AppTestOptions options;
    options.realRecorder = true;
    AppServices services = makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options);
    services.secrets = std::make_shared<LibsecretStore>();
    services.citavoKeychain = std::make_unique<CitavoKeychain>(services.secrets);
    int terminations = 0;
    ApplicationDelegate delegate([&] { ++terminations; });
    delegate.applicationDidFinishLaunching(*services.notificationCenter);
    AppModel model(std::move(services), openTestLibrary(data.path()));
    delegate.attach(&model);
    AppSettings settings = model.settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS;
    model.setSettings(settings);

    awaitTask(model.startRecording());
    QVERIFY2(model.isRecording(), qPrintable(model.errorMessage().value_or(QString())));
    const QUuid id = *model.activeMeetingID();
    const QString folder = model.libraryStore()->meetings().directoryURL(*model.meeting(id))->toLocalFile();
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(TrackRecovery::partialPathFor(folder + QStringLiteral("/microphone.caf"))) > 2 * 16000,
                             30000);
    model.saveTitle(QStringLiteral("Reunión con el llavero detenido"), id);

    StoppedProcesses stopped({keyring->pid()});
    server.freeze();
    QElapsedTimer clock;
    clock.start();
    if (bySignal) {
        std::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(terminations, 1, 60000);
    } else {
        // What the session manager's save request runs: it goes on as soon as this
        // returns, so the recording is finished before it does.
        delegate.finishBeforeSessionEnds();
    }
    const qint64 finishedAfter = clock.elapsed();
    qInfo("finished %lld ms after the request", finishedAfter);
    QVERIFY2(finishedAfter < 15000, qPrintable(QString::number(finishedAfter)));
    QVERIFY(!model.isRecording());

    const Meeting* meeting = model.meeting(id);
    QVERIFY(meeting);
    QCOMPARE(meeting->status, Meeting::Status::recorded);
    const MeetingStore store = model.libraryStore()->meetings();
    QVERIFY(SavedAtQuitMark::isSet(store, *meeting));
    // What is on disk, read back as a start would read it.
    const auto outcome = store.loadFolder(meeting->directoryName);
    QVERIFY2(!outcome.unreadable, qPrintable(outcome.unreadable ? outcome.unreadable->error.description() : QString()));
    const auto& onDisk = outcome.meeting;
    QVERIFY2(onDisk, qPrintable(QDir(folder).entryList().join(QLatin1Char(' '))));
    QCOMPARE(onDisk->title, QStringLiteral("Reunión con el llavero detenido"));
    QCOMPARE(onDisk->status, Meeting::Status::recorded);
    for (const auto& name : {meeting->microphoneFileName, meeting->systemAudioFileName}) {
        QVERIFY(name);
        const auto reader = AudioFileReader::open(folder + QLatin1Char('/') + *name);
        QVERIFY2(reader, qPrintable(*name));
        QVERIFY2((*reader)->duration() > 1.0, qPrintable(*name));
    }
    server.thaw();
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    PrivateKeyring own;
    if (const QString failed = own.start(); !failed.isEmpty()) {
        qWarning("%s", qPrintable(failed));
        return 1;
    }
    keyring = &own;
    AppQuitFrozenPeersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_quit_frozen_peers.moc"
