#pragma once
// A fake media player on the session bus: the fake_mpris_player program owns
// `name`, answers PlaybackStatus with `status` and prints each call it receives.
// Tests that use it define FAKE_MPRIS_PLAYER as that program's path.
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QString>
#include <QStringList>

class FakeMprisPlayer {
public:
    FakeMprisPlayer(const QString& name, const QString& status) : m_name(name)
    {
        m_process.start(QStringLiteral(FAKE_MPRIS_PLAYER), {name, status});
    }
    ~FakeMprisPlayer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool owned() const { return QDBusConnection::sessionBus().interface()->isServiceRegistered(m_name).value(); }
    // Pause and Play calls received so far, one a line, in order.
    QStringList calls()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // What the player itself says, asked over the bus.
    QString status() const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_name, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QString();
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

private:
    QString m_name;
    QProcess m_process;
    QByteArray m_output;
};
