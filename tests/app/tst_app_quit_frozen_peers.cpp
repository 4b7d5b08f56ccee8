// Logging out (SIGTERM, or an X session manager's logout) in the middle of a
// recording while the sound server and the keyring are stopped (SIGSTOP): the
// application still finishes within seconds, and keeps the recording, marked to be
// processed after the next start, with the edit made to it while it ran. The X
// server, the session manager, the sound server, the session bus and the keyring are
// the test's own.
#include "AppTestSupport.h"
#include "PrivateKeyring.h"
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "StoppedProcesses.h"
#include "XvfbTestMain.h"
#include "app/ApplicationDelegate.h"
#include "app/SavedAtQuitMark.h"
#include "audio/AudioFileReader.h"
#include "audio/TrackRecovery.h"
#include "platform/LibsecretStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {
PrivateKeyring* keyring = nullptr;
QProcess* sessionManager = nullptr;
QString sessionEvents; // the file the session manager writes what happens to

qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

QStringList sessionEventLines()
{
    QFile file(sessionEvents);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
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
    QTest::newRow("logout through the session manager") << false;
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
        // The session manager asks the application to save itself for the end of the
        // session and goes on once it has: the recording is finished by then.
        QVERIFY(sessionEventLines().contains(QStringLiteral("registered")));
        sessionManager->write("logout\n");
        QVERIFY(sessionManager->waitForBytesWritten(10000));
        QTRY_VERIFY_WITH_TIMEOUT(sessionEventLines().contains(QStringLiteral("saved")), 60000);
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

// Its own X server and session manager, which the application joins as it starts.
int main(int argc, char** argv)
{
    QTemporaryDir work;
    QProcess xvfb;
    const std::optional<QByteArray> display = XvfbTest::startXvfb(xvfb);
    if (!display || !work.isValid()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    sessionEvents = work.filePath(QStringLiteral("session-events"));
    QProcess manager;
    manager.start(QStringLiteral(XSMP_SESSION_MANAGER), {sessionEvents});
    QByteArray announced;
    if (TestSupport::waitForLine(manager))
        announced = manager.readLine();
    if (!announced.startsWith("ready ")) {
        fprintf(stderr, "the session manager did not start\n");
        return 1;
    }
    qputenv("DISPLAY", *display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("SESSION_MANAGER", announced.mid(6).trimmed());
    sessionManager = &manager;
    int status = 1;
    {
        QGuiApplication app(argc, argv);
        PrivateKeyring own;
        if (const QString failed = own.start(); !failed.isEmpty()) {
            qWarning("%s", qPrintable(failed));
        } else {
            keyring = &own;
            AppQuitFrozenPeersTest test;
            status = QTest::qExec(&test, argc, argv);
        }
    }
    manager.closeWriteChannel();
    if (!manager.waitForFinished(5000))
        manager.kill();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}

#include "tst_app_quit_frozen_peers.moc"
