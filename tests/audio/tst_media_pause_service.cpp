// Pausing and resuming media players over MPRIS, against fake players that own
// their names on the private session bus. A player that is not running has an
// activation file that would leave a mark if the bus were ever asked to start it.
#include "FakeMprisPlayer.h"
#include "audio/MediaPauseService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
QString testName(const char* player)
{
    return QStringLiteral("org.mpris.MediaPlayer2.merivanetest%1%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(player));
}

// An activation file for a player that does not run: starting it touches a mark.
// The started program then fails, so the bus answers the activation at once; one that
// exits well without taking the name leaves the bus waiting its whole start timeout
// (two minutes), and a caller that waits for the answer waits with it.
class ActivationTrap {
public:
    explicit ActivationTrap(const QString& name)
    {
        m_mark = m_dir.filePath(QStringLiteral("activated"));
        const QString services = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/dbus-1/services");
        QDir().mkpath(services);
        m_file = services + QLatin1Char('/') + name + QStringLiteral(".service");
        QFile f(m_file);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/sh -c 'touch \"$0\"; exit 1' %2\n").arg(name, m_mark).toUtf8());
        f.close();
        reload();
    }
    ~ActivationTrap()
    {
        QFile::remove(m_file);
        reload();
    }
    bool sprung() const { return QFile::exists(m_mark); }

private:
    static void reload()
    {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("ReloadConfig")));
    }
    QTemporaryDir m_dir;
    QString m_mark, m_file;
};
} // namespace

class MediaPauseServiceTest : public QObject {
    Q_OBJECT
private slots:
    void trapCatchesAnActivation()
    {
        // The mark appears when the bus is asked to start the name: the trap works here.
        const QString probe = testName("probe");
        ActivationTrap trap(probe);
        const QDBusReply<void> started = QDBusConnection::sessionBus().interface()->startService(probe);
        QTRY_VERIFY_WITH_TIMEOUT(trap.sprung(), 5000);
        // The bus answers that the program ended, not that the call's own wait ran out:
        // a trap never holds a caller that asks for its name.
        QVERIFY2(started.error().name() == QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
                 qPrintable(started.error().name()));
    }

    void pausesOnlyPlayingPlayersAndResumesThem_data()
    {
        QTest::addColumn<QString>("music");   // empty: not running
        QTest::addColumn<QString>("spotify");
        QTest::addColumn<QStringList>("remembered");
        QTest::newRow("music playing, spotify not running") << "Playing" << "" << QStringList{"music"};
        QTest::newRow("music paused by the user, spotify playing") << "Paused" << "Playing" << QStringList{"spotify"};
        QTest::newRow("both playing") << "Playing" << "Playing" << QStringList{"music", "spotify"};
        QTest::newRow("nothing playing") << "Stopped" << "Paused" << QStringList{};
    }
    void pausesOnlyPlayingPlayersAndResumesThem()
    {
        QFETCH(QString, music);
        QFETCH(QString, spotify);
        QFETCH(QStringList, remembered);
        const QString names[] = {testName("music"), testName("spotify")};
        const QString statuses[] = {music, spotify};
        std::unique_ptr<FakeMprisPlayer> players[2];
        std::unique_ptr<ActivationTrap> traps[2];
        for (int i = 0; i < 2; ++i) {
            if (statuses[i].isEmpty()) {
                traps[i] = std::make_unique<ActivationTrap>(names[i]);
            } else {
                players[i] = std::make_unique<FakeMprisPlayer>(names[i], statuses[i]);
                QTRY_VERIFY_WITH_TIMEOUT(players[i]->owned(), 10000);
            }
        }
        MediaPauseService service(QDBusConnection::sessionBus(),
                                  {{QStringLiteral("Music"), names[0]}, {QStringLiteral("Spotify"), names[1]}});
        QCoro::waitFor(service.pausePlayingMedia());
        QStringList expected;
        for (const QString& r : remembered)
            expected << testName(qPrintable(r));
        QCOMPARE(service.appsToResume(), expected);

        QCoro::waitFor(service.resumePreviouslyPlayingMedia());
        QVERIFY(service.appsToResume().isEmpty());
        for (int i = 0; i < 2; ++i) {
            if (!players[i])
                continue;
            const bool paused = expected.contains(names[i]);
            const QStringList calls = paused ? QStringList{"Pause", "Play"} : QStringList{};
            QTRY_COMPARE_WITH_TIMEOUT(players[i]->calls(), calls, 5000);
        }
        // A second resume has nothing left to do.
        QCoro::waitFor(service.resumePreviouslyPlayingMedia());
        QTest::qWait(200);
        for (int i = 0; i < 2; ++i) {
            if (players[i])
                QVERIFY(players[i]->calls().count(QStringLiteral("Play")) <= 1);
            if (traps[i])
                QVERIFY2(!traps[i]->sprung(), "a player that was not running was started");
        }
    }

    void aSecondPauseForgetsTheFirst()
    {
        const QString name = testName("again");
        FakeMprisPlayer player(name, QStringLiteral("Playing"));
        QTRY_VERIFY_WITH_TIMEOUT(player.owned(), 10000);
        MediaPauseService service(QDBusConnection::sessionBus(), {{QStringLiteral("Music"), name}});
        QCoro::waitFor(service.pausePlayingMedia());
        QCOMPARE(service.appsToResume(), QStringList{name});
        QCoro::waitFor(service.pausePlayingMedia());
        QVERIFY(service.appsToResume().isEmpty());
        QCoro::waitFor(service.resumePreviouslyPlayingMedia());
        QTest::qWait(200);
        QCOMPARE(player.calls(), QStringList{QStringLiteral("Pause")});
    }

    void playerThatQuitIsNotResumed()
    {
        const QString name = testName("quits");
        ActivationTrap trap(name);
        auto player = std::make_unique<FakeMprisPlayer>(name, QStringLiteral("Playing"));
        QTRY_VERIFY_WITH_TIMEOUT(player->owned(), 10000);
        MediaPauseService service(QDBusConnection::sessionBus(), {{QStringLiteral("Music"), name}});
        QCoro::waitFor(service.pausePlayingMedia());
        QCOMPARE(service.appsToResume(), QStringList{name});
        player.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(), 5000);
        QCoro::waitFor(service.resumePreviouslyPlayingMedia());
        QTest::qWait(300);
        QVERIFY(!trap.sprung());
    }
};

QTEST_GUILESS_MAIN(MediaPauseServiceTest)
#include "tst_media_pause_service.moc"
