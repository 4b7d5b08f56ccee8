/*
 * Runs two child processes in a throwaway folder. start() launches dbus-daemon, reads the address
 * it prints, then launches the keyring daemon with that address and with folders of its own. It
 * returns an empty text on success, or else the step that failed. The destructor ends both
 * children.
 */
#pragma once
// A session bus and an unlocked gnome-keyring on it, for this process alone: a test
// that stops the keyring (SIGSTOP) disturbs no other test. start() makes the bus the
// process's session bus; call it before the first D-Bus use.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

class PrivateKeyring {
public:
    QString start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        for (const char* sub : {"home", "data", "runtime"})
            QDir(m_dir.path()).mkpath(QLatin1String(sub));
        // The XDG specification wants the runtime folder open to its owner alone, whatever mode
        // mkpath() left.
        QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!m_bus.waitForStarted(TestSupport::hangBoundMs))
            return QStringLiteral("dbus-daemon did not start");
        if (!TestSupport::waitForLine(m_bus))
            return QStringLiteral("dbus-daemon gave no address");
        const QByteArray address = m_bus.readLine().trimmed();
        // Before the first D-Bus use of this process: libsecret and GDBus read it then.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        env.insert("HOME", m_dir.filePath("home"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted(TestSupport::hangBoundMs))
            return QStringLiteral("gnome-keyring-daemon did not start");
        // With --unlock the daemon reads the password from its standard input up to end of file,
        // so the channel is closed after the write.
        m_keyring.write("merivane-test");
        m_keyring.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("keyring-probe"));
        const bool named = QTest::qWaitFor([&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()
                || m_keyring.state() == QProcess::NotRunning;
        }, TestSupport::hangBoundMs);
        // An ended daemon also makes the wait above return true, so this comes before `named` is
        // read.
        if (m_keyring.state() == QProcess::NotRunning)
            return QStringLiteral("gnome-keyring-daemon ended");
        return named ? QString() : QStringLiteral("the keyring never took its name");
    }

    qint64 pid() const { return m_keyring.processId(); }

    ~PrivateKeyring()
    {
        // The keyring goes first because it is a client of the bus. One still held by SIGSTOP does
        // not act on terminate(); kill() ends it after 5 seconds.
        for (QProcess* p : {&m_keyring, &m_bus}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

private:
    // Declared first, so it is destroyed last, after the processes that use it.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
};
