#pragma once
// A sound server of the test's own, on its own socket, laid out like the test
// environment's (outputs sys_out and mic_feed, the microphone virt_mic made from
// mic_feed's monitor), for tests that kill it or take its devices away: the shared
// server of the other tests is never touched.
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <optional>
#include <signal.h>

class PrivateSoundServer {
public:
    PrivateSoundServer()
    {
        if (!m_dir.isValid())
            return;
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        m_address = QStringLiteral("unix:") + socket;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its runtime and state folders are its own: no clash with the shared server's.
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus, where the shared server holds the sound server's name.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        TestSupport::endWithTheTest(m_process);
        launch();
    }
    ~PrivateSoundServer()
    {
        thaw();
        stop();
        if (m_wasDefault)
            qputenv("PULSE_SERVER", *m_wasDefault);
        else if (m_isDefault)
            qunsetenv("PULSE_SERVER");
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts it again, as it was at first, on the same address (after stop() or
    // crash()), as a session's sound server comes back after a crash or an update.
    bool restart()
    {
        stop();
        launch();
        return m_running;
    }

private:
    void launch()
    {
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        m_process.start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr"),
                         QStringLiteral("--log-level=error"),
                         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                         QStringLiteral("--load=module-null-sink sink_name=sys_out rate=48000"),
                         QStringLiteral("--load=module-null-sink sink_name=mic_feed rate=48000"),
                         QStringLiteral("--load=module-remap-source master=mic_feed.monitor source_name=virt_mic")});
        if (!m_process.waitForStarted(TestSupport::hangBoundMs))
            return;
        const QDeadlineTimer deadline(TestSupport::hangBoundMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running && !pactl({QStringLiteral("info")}))
            QThread::msleep(50);
        m_running = m_process.state() == QProcess::Running && pactl({QStringLiteral("set-default-sink"), QStringLiteral("sys_out")})
            && pactl({QStringLiteral("set-default-source"), QStringLiteral("virt_mic")});
    }

public:
    bool isRunning() const { return m_running; }
    // For PULSE_SERVER or a client's server option.
    QString address() const { return m_address; }

    // Every client of this process that names no server, and every program it starts
    // (players, pactl), uses this one until it goes.
    void becomeDefault()
    {
        if (!m_isDefault && qEnvironmentVariableIsSet("PULSE_SERVER"))
            m_wasDefault = qgetenv("PULSE_SERVER");
        m_isDefault = true;
        qputenv("PULSE_SERVER", m_address.toUtf8());
    }

    // Ends the server as a session's sound server ends on a crash or an update: its
    // clients' connections break while they stream.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_running = false;
    }

    // Ends it as a crash does: no word to its clients.
    void crash()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        m_running = false;
    }

    // Stops it as a hung server is (SIGSTOP): connections are taken, nothing is answered.
    // A server that is not running has no id: kill(0, ...) would stop or wake every
    // process of the test run's group (other tests' stopped peers among them).
    void freeze() { signal(SIGSTOP); }
    void thaw() { signal(SIGCONT); }

    // Takes an output away, as when its device is unplugged.
    bool unloadSink(const QString& name) { return unloadModule(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name); }

    // Unloads the module of that name loaded with that argument.
    bool unloadModule(const QString& module, const QString& argument)
    {
        const QString modules = pactlOutput({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        for (const QString& line : modules.split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3 && fields[1] == module && fields[2].split(QLatin1Char(' ')).contains(argument))
                return pactl({QStringLiteral("unload-module"), fields[0]});
        }
        return false;
    }

    bool pactl(const QStringList& args) const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + m_address} + args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString pactlOutput(const QStringList& args) const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + m_address} + args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    void signal(int sig)
    {
        if (const qint64 pid = m_process.processId(); pid > 0)
            ::kill(pid_t(pid), sig);
    }
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_process;
    bool m_running = false;
    bool m_isDefault = false;
    std::optional<QByteArray> m_wasDefault;
};
