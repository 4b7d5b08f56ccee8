// A media player on the session bus for the tests: owns the bus name given as its
// first argument, starts with the status given as its second ("Playing",
// "Paused", "Stopped"), and prints each Pause and Play it receives on a line.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <cstdio>

class Player : public QObject {
    Q_OBJECT
public:
    QString status;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    explicit PlayerAdaptor(Player* player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString playbackStatus() const { return m_player->status; }

public slots:
    void Pause() { tell("Pause"); m_player->status = QStringLiteral("Paused"); }
    void Play() { tell("Play"); m_player->status = QStringLiteral("Playing"); }

private:
    static void tell(const char* what) { std::printf("%s\n", what); std::fflush(stdout); }
    Player* m_player;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    Player player;
    player.status = QString::fromUtf8(argv[2]);
    new PlayerAdaptor(&player);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player) || !bus.registerService(QString::fromUtf8(argv[1])))
        return 1;
    return app.exec();
}

#include "fake_mpris_player.moc"
