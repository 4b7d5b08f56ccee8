#pragma once
// A sound server of the test's own, on its own socket, laid out like the test
// environment's (outputs sys_out and mic_feed, the microphone virt_mic made from
// mic_feed's monitor), for tests that kill it or take its devices away: the shared
// server of the other tests is never touched. PulseAudio, or PipeWire with its
// session manager and its PulseAudio server (Kind::pipewire), each in a runtime
// folder of its own; both are reached at address().
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <optional>
#include <signal.h>

class PrivateSoundServer {
public:
    enum class Kind { pulseaudio, pipewire };
    // The kind the test environment runs (MERIVANE_SOUND_SERVER).
    static Kind environmentKind()
    {
        return qEnvironmentVariable("MERIVANE_SOUND_SERVER") == QStringLiteral("pipewire") ? Kind::pipewire : Kind::pulseaudio;
    }

    explicit PrivateSoundServer(Kind kind = Kind::pulseaudio) : m_kind(kind)
    {
        if (!m_dir.isValid())
            return;
        const QString socket = m_kind == Kind::pipewire ? m_dir.filePath(QStringLiteral("runtime/pulse/native"))
                                                        : m_dir.filePath(QStringLiteral("native"));
        m_address = QStringLiteral("unix:") + socket;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its runtime and state folders are its own: no clash with the shared server's.
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus, where the shared server holds the sound server's name.
        // PipeWire's session manager ends without a bus; its PulseAudio server goes
        // on without the name the shared one holds.
        if (m_kind == Kind::pulseaudio)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
        if (m_kind == Kind::pipewire) {
            // PipeWire finds its peers in the runtime folder, keeps the session
            // manager's choices in the state folder, and reads its devices from the
            // configuration folder: all its own.
            QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
            QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
            env.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
            env.remove(QStringLiteral("PIPEWIRE_REMOTE"));
            env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
            env.remove(QStringLiteral("PULSE_RUNTIME_PATH")); // its socket goes in the runtime folder's "pulse"
        }
        for (QProcess* p : {&m_process, &m_sessionManager, &m_pulseServer}) {
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(m_kind == Kind::pipewire ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
            if (m_kind == Kind::pipewire)
                p->setStandardOutputFile(QProcess::nullDevice());
            TestSupport::endWithTheTest(*p);
        }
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
    // `defaultSink`: the output made default this time (the server may offer another
    // for a moment after a restart, before the user's choice is back).
    bool restart(const QString& defaultSink = QStringLiteral("sys_out"))
    {
        stop();
        m_defaultSink = defaultSink;
        launch();
        return m_running;
    }

private:
    void launch()
    {
        if (m_kind == Kind::pipewire) {
            launchPipeWire();
            return;
        }
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QStringList args{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr"),
                         QStringLiteral("--log-level=error"),
                         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket};
        // The output to be default first: the server makes the first one default until told.
        for (const QStringList& sink : sinkModules())
            args << QStringLiteral("--load=") + sink.join(QLatin1Char(' '));
        args << QStringLiteral("--load=module-remap-source master=mic_feed.monitor source_name=virt_mic");
        m_process.start(QStringLiteral("pulseaudio"), args);
        if (!m_process.waitForStarted(TestSupport::hangBoundMs))
            return;
        const QDeadlineTimer deadline(TestSupport::hangBoundMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running && !pactl({QStringLiteral("info")}))
            QThread::msleep(50);
        m_running = m_process.state() == QProcess::Running && pactl({QStringLiteral("set-default-sink"), m_defaultSink})
            && pactl({QStringLiteral("set-default-source"), QStringLiteral("virt_mic")});
    }

    // The graph, its session manager and its PulseAudio server, which comes up with the
    // outputs and the microphone (its configuration loads them) and the defaults its
    // session manager kept: as a session's server comes back after a crash or an
    // update, its devices and the user's choices with it, not one by one.
    void launchPipeWire()
    {
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        if (!writePipeWireDevices())
            return;
        m_process.start(QStringLiteral("pipewire"), {});
        if (!m_process.waitForStarted(TestSupport::hangBoundMs))
            return;
        const QDeadlineTimer deadline(TestSupport::hangBoundMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running && !QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")))
            QThread::msleep(20);
        m_sessionManager.start(QStringLiteral("wireplumber"), {});
        m_pulseServer.start(QStringLiteral("pipewire-pulse"), {});
        if (!m_sessionManager.waitForStarted(TestSupport::hangBoundMs) || !m_pulseServer.waitForStarted(TestSupport::hangBoundMs))
            return;
        while (!deadline.hasExpired() && m_pulseServer.state() == QProcess::Running && !pactl({QStringLiteral("info")}))
            QThread::msleep(20);
        // The session manager takes the defaults as it gets to the devices: asked until they hold.
        m_running = defaultsHold(true, deadline);
    }
    // The PulseAudio server's own commands at its start (the output to be default
    // first), and the defaults the session manager keeps between runs.
    bool writePipeWireDevices() const
    {
        QStringList commands;
        QList<QStringList> modules = sinkModules();
        modules << QStringList{QStringLiteral("module-remap-source"), QStringLiteral("master=mic_feed.monitor"), QStringLiteral("source_name=virt_mic")};
        for (const QStringList& module : modules)
            commands << QStringLiteral("    { cmd = \"load-module\" args = \"%1\" }").arg(module.join(QLatin1Char(' ')));
        const QString config = m_dir.filePath(QStringLiteral("config/pipewire/pipewire-pulse.conf.d"));
        const QString state = m_dir.filePath(QStringLiteral("state/wireplumber"));
        if (!QDir().mkpath(config) || !QDir().mkpath(state))
            return false;
        return writeFile(config + QStringLiteral("/devices.conf"), QStringLiteral("pulse.cmd = [\n%1\n]\n").arg(commands.join(QLatin1Char('\n'))))
            && writeFile(state + QStringLiteral("/default-nodes"),
                         QStringLiteral("[default-nodes]\ndefault.configured.audio.sink=%1\ndefault.configured.audio.source=virt_mic\n")
                             .arg(m_defaultSink));
    }
    static bool writeFile(const QString& path, const QString& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    bool defaultsHold(bool withSource, const QDeadlineTimer& deadline)
    {
        while (!deadline.hasExpired()) {
            pactl({QStringLiteral("set-default-sink"), m_defaultSink});
            if (withSource)
                pactl({QStringLiteral("set-default-source"), QStringLiteral("virt_mic")});
            const QString info = pactlOutput({QStringLiteral("info")});
            if (info.contains(QStringLiteral("\nDefault Sink: %1\n").arg(m_defaultSink))
                && (!withSource || info.contains(QStringLiteral("\nDefault Source: virt_mic\n"))))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // The two outputs' modules and arguments, the one to be default first.
    QList<QStringList> sinkModules() const
    {
        const QStringList system{QStringLiteral("module-null-sink"), QStringLiteral("sink_name=sys_out"), QStringLiteral("rate=48000"),
                                 QStringLiteral("sink_properties=device.description=Salida")};
        const QStringList feed{QStringLiteral("module-null-sink"), QStringLiteral("sink_name=mic_feed"), QStringLiteral("rate=48000")};
        return m_defaultSink == QStringLiteral("mic_feed") ? QList<QStringList>{feed, system} : QList<QStringList>{system, feed};
    }

public:
    bool isRunning() const { return m_running; }
    Kind kind() const { return m_kind; }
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
        // PipeWire's PulseAudio server and session manager first: they are clients of the graph.
        for (QProcess* p : {&m_pulseServer, &m_sessionManager, &m_process}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_running = false;
    }

    // Ends it as a crash does: no word to its clients.
    void crash()
    {
        for (QProcess* p : {&m_pulseServer, &m_sessionManager, &m_process}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->kill();
            p->waitForFinished(10000);
        }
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
    Kind m_kind;
    QString m_defaultSink = QStringLiteral("sys_out");
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_process; // PulseAudio, or PipeWire's graph
    QProcess m_sessionManager, m_pulseServer; // PipeWire's alone
    bool m_running = false;
    bool m_isDefault = false;
    std::optional<QByteArray> m_wasDefault;
};
