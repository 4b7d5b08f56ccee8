// Launch of the whole application on a library of 1,000 meetings: the time from
// the process's start until the library window is on the screen (and until the
// meetings, read while it comes up, begin to show and have filled it in), then the CPU
// it uses over 60 s left idle in the tray (window closed), and its memory.
//   scripts/test-env build/bench/bench_app_launch [--hung-peers] [library-folder] [idle-seconds]
// The library is written on the first run into the folder given (a scratch one
// otherwise); the measured launch is a fresh process over it. --hung-peers: the
// desktop's settings portal and tray watcher own their names on the bus but are
// stopped (SIGSTOP), as a hung desktop's are, for the whole launch; it then also
// prints how the window's thread keeps its pace while the watcher is asked again.
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "app/ApplicationDelegate.h"
#include "shell/ApplicationShell.h"
#include "shell/LibraryWindow.h"
#include "shell/LinuxDesktop.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using BenchTiming::cpuSeconds;
// Seconds since this process started, from the kernel's own record of it.
double secondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double started = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK)); // field 22
    return uptime.readAll().split(' ').value(0).toDouble() - started;
}

long statusKilobytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool writeLibrary(const QString& data)
{
    const QString meetingsDir = data + QStringLiteral("/Merivane/Meetings");
    if (QDir(meetingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 1000)
        return true;
    SyntheticLibrary::Generator gen(20261214);
    const auto library = LocalLibraryStore::open(data);
    for (int i = 0; i < 1000; ++i) {
        if (!library.store.meetings().save(gen.meeting(i + 1, gen.between(1500, 7500))))
            return false;
    }
    return true;
}

// Starts a stand-in peer and stops it once it owns its name; 0 when it did not start.
pid_t startStoppedPeer(const char* program)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        execl(program, program, "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[64] = {};
    const ssize_t n = pid > 0 ? read(pipeEnds[0], buffer, sizeof buffer - 1) : -1;
    close(pipeEnds[0]);
    if (n <= 0 || !QByteArray(buffer).contains("ready"))
        return 0;
    kill(pid, SIGSTOP);
    return pid;
}

void endPeer(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
} // namespace

int main(int argc, char** argv)
{
    QTextStream out(stdout);
    const bool measured = qEnvironmentVariableIsSet("MERIVANE_BENCH_LAUNCHED");
    QStringList args;
    bool hungPeers = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--hung-peers") == 0)
            hungPeers = true;
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (!measured) {
        // Write the library, then measure a process that only launches.
        QTemporaryDir scratch;
        const QString data = !args.isEmpty() ? args.value(0) : scratch.path();
        if (!writeLibrary(data)) {
            out << "could not write the library\n";
            return 1;
        }
        pid_t portal = 0, watcher = 0;
        if (hungPeers) {
            portal = startStoppedPeer(MERIVANE_BENCH_PORTAL);
            watcher = startStoppedPeer(MERIVANE_BENCH_WATCHER);
            if (!portal || !watcher) {
                out << "could not start the stand-in portal and tray watcher\n";
                endPeer(portal);
                endPeer(watcher);
                return 1;
            }
            out << "Settings portal and tray watcher: on the bus, stopped\n";
        }
        out.flush();
        qputenv("MERIVANE_BENCH_LAUNCHED", "1");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const pid_t child = fork();
        if (child == 0) {
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        endPeer(portal);
        endPeer(watcher);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }

    const double atMain = secondsSinceProcessStart();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int idleSeconds = args.size() > 1 ? args.value(1).toInt() : 60;

    ApplicationDelegate delegate;
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    AppServices services = makeLinuxServices(data + QStringLiteral("/Merivane"), std::make_unique<LinuxDesktop>());
    delegate.applicationDidFinishLaunching(*services.notificationCenter);
    const double servicesBuilt = secondsSinceProcessStart();
    // As the application does: the meetings are read while the window comes up.
    AppModel model(std::move(services), std::nullopt, nullptr, AppModel::DefaultLibrary::open,
                   AppModel::MeetingLoad::inBackground);
    const double modelBuilt = secondsSinceProcessStart();
    // The meetings join the window in batches as they are read: when the first come.
    double firstListed = -1;
    QObject::connect(&model, &AppModel::meetingsChanged, &app, [&] {
        if (firstListed < 0 && !model.meetings().empty())
            firstListed = secondsSinceProcessStart();
    });
    ApplicationShell shell(app, model, delegate);
    shell.start();
    const auto windowShown = [&shell] {
        QWindow* window = shell.libraryWindow() ? shell.libraryWindow()->windowHandle() : nullptr;
        return window && window->isExposed();
    };
    while (!windowShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double shown = secondsSinceProcessStart();
    while (model.isLoadingMeetings())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double filled = secondsSinceProcessStart();

    out << "Platform: " << QGuiApplication::platformName() << ", tray "
        << (shell.trayIcon()->isVisible() ? "shown" : "not available") << "\n";
    out << "Library: " << model.meetings().size() << " meetings\n";
    out << "Process start to main(): " << QString::number(atMain * 1000, 'f', 0) << " ms\n";
    out << "Process start to the services built: " << QString::number(servicesBuilt * 1000, 'f', 0)
        << " ms, to the model built: " << QString::number(modelBuilt * 1000, 'f', 0) << " ms\n";
    out << "Process start to the library window shown: " << QString::number(shown * 1000, 'f', 0)
        << " ms (goal < 1000)\n";
    out << "Process start to the first meetings listed: " << QString::number(firstListed * 1000, 'f', 0)
        << " ms, to the library filled in: " << QString::number(filled * 1000, 'f', 0) << " ms\n";
    out << "Resident memory with the library filled in: " << statusKilobytes("VmRSS:") / 1024 << " MB\n";
    out.flush();

    // Idle in the tray: the window closed, the start-up work done.
    shell.libraryWindow()->close();
    QThreadPool::globalInstance()->waitForDone();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = idle.nsecsElapsed() / 1e9;
    out << "CPU while idle for " << QString::number(wall, 'f', 0) << " s: " << QString::number(cpu * 1000, 'f', 1)
        << " ms, " << QString::number(100.0 * cpu / wall, 'f', 3) << "% of one core (goal < 0.1%)\n";
    out << "Resident memory idle: " << statusKilobytes("VmRSS:") / 1024 << " MB, peak "
        << statusKilobytes("VmHWM:") / 1024 << " MB\n";
    if (hungPeers) {
        // The hung watcher is asked again now and then: a ticker on the window's thread
        // keeps its pace across those questions (a blocking one would stop it for the
        // question's whole bound). After the idle figure, which the ticker would spoil.
        QElapsedTimer pace;
        pace.start();
        qint64 lastTick = 0, widestGap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
            widestGap = std::max(widestGap, pace.elapsed() - lastTick);
            lastTick = pace.elapsed();
        });
        ticker.start();
        QTimer::singleShot(10000, &app, &QCoreApplication::quit);
        app.exec();
        out << "Window thread while the hung tray watcher is asked again, over 10 s: widest gap between 10 ms ticks "
            << widestGap << " ms\n";
    }
    return 0;
}
