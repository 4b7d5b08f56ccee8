// Music playing when a recording starts is paused, and played again when the
// recording ends: a real MPRIS player on the private session bus (a small
// program that owns its name and prints each Pause and Play it receives), the
// model's real media service looking for that player only.
#include "AppTestSupport.h"
#include "AwaitTask.h"
#include "FakeMprisPlayer.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {
QString playerName()
{
    return QStringLiteral("org.mpris.MediaPlayer2.merivanetest%1model").arg(QCoreApplication::applicationPid());
}

enum class Change { none, settingOffWhileRecording, startFails };
} // namespace

Q_DECLARE_METATYPE(Change)

class AppMediaPauseTest : public QObject {
    Q_OBJECT
private slots:
    void mediaPausedForTheRecordingOnly_data();
    void mediaPausedForTheRecordingOnly();
};

void AppMediaPauseTest::mediaPausedForTheRecordingOnly_data()
{
    QTest::addColumn<QString>("initialStatus");
    QTest::addColumn<bool>("pauseSetting");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("callsWhileRecording");
    QTest::addColumn<QStringList>("callsAfterwards");

    const QStringList none;
    const QStringList pause{QStringLiteral("Pause")};
    const QStringList pauseAndPlay{QStringLiteral("Pause"), QStringLiteral("Play")};
    QTest::newRow("playing, setting on") << "Playing" << true << Change::none << pause << pauseAndPlay;
    QTest::newRow("playing, setting off") << "Playing" << false << Change::none << none << none;
    QTest::newRow("paused by the user") << "Paused" << true << Change::none << none << none;
    // What was paused is played again, whatever the setting says by then.
    QTest::newRow("setting turned off while recording")
        << "Playing" << true << Change::settingOffWhileRecording << pause << pauseAndPlay;
    // Nothing is paused before the recording runs: a failed start leaves the music alone.
    QTest::newRow("start fails") << "Playing" << true << Change::startFails << none << none;
}

void AppMediaPauseTest::mediaPausedForTheRecordingOnly()
{
    QFETCH(QString, initialStatus);
    QFETCH(bool, pauseSetting);
    QFETCH(Change, change);
    QFETCH(QStringList, callsWhileRecording);
    QFETCH(QStringList, callsAfterwards);

    FakeMprisPlayer player(playerName(), initialStatus);
    QTRY_VERIFY_WITH_TIMEOUT(player.owned(), 20000);

    QTemporaryDir data;
    AppTestHandles handles;
    AppTestOptions options;
    options.mediaPlayers = std::vector<MediaPlayerEntry>{{QStringLiteral("Music"), playerName()}};
    AppModel model(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options), openTestLibrary(data.path()));
    AppSettings settings = model.settings();
    settings.pauseMusicWhenRecording = pauseSetting;
    model.setSettings(settings);
    if (change == Change::startFails)
        handles.recorder->startAnswer = unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::permissionDenied, {}});

    MediaPauseService& media = *model.services().mediaPauseService;
    QSignalSpy finished(&media, &MediaPauseService::operationFinished);
    awaitTask(model.startRecording());
    QCOMPARE(model.isRecording(), change != Change::startFails);
    if (pauseSetting && model.isRecording()) {
        // The pause runs beside the recording; it has asked the player once it reports its end.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(media.appsToResume(), callsWhileRecording.isEmpty() ? QStringList{} : QStringList{playerName()});
    }
    QTRY_COMPARE_WITH_TIMEOUT(player.calls(), callsWhileRecording, 20000);
    QCOMPARE(player.status(), callsWhileRecording.isEmpty() ? initialStatus : QStringLiteral("Paused"));

    if (change == Change::startFails) {
        QCOMPARE(finished.count(), 0); // never asked to pause
        QCOMPARE(player.calls(), QStringList{});
        return;
    }
    if (change == Change::settingOffWhileRecording) {
        settings.pauseMusicWhenRecording = false;
        model.setSettings(settings);
    }
    const int before = finished.count();
    awaitTask(model.finishRecording(false));
    // The resume has asked the bus everything it meant to once it reports its end.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(player.calls(), callsAfterwards, 20000);
    QCOMPARE(player.status(), initialStatus);
    QVERIFY(media.appsToResume().isEmpty());
}

QTEST_GUILESS_MAIN(AppMediaPauseTest)
#include "tst_app_media_pause.moc"
