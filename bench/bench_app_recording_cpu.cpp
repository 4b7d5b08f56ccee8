// CPU of the whole application while it records: the real program on its own X
// server (with a window manager and a tray host), a recording started from its
// window with Ctrl+Shift+R, then its CPU over a fixed span with the library window
// shown, again with it minimised (the floating indicator still shown) and again with
// every window closed (only the tray left), from /proc/PID/stat, as a share of one
// core, with each thread's part: the interface thread, the capture's sound-server
// loops, the encoders and the rest. The program is then ended with SIGTERM, which
// saves the recording.
//   scripts/test-env build/bench/bench_app_recording_cpu [seconds] [runs]
//   bench/both-sound-servers build/bench/bench_app_recording_cpu [seconds] [runs]
#include "XvfbTestMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {
double ticksToSeconds(const QByteArray& statLine)
{
    const QList<QByteArray> fields = statLine.mid(statLine.lastIndexOf(')') + 2).split(' ');
    // After the name: utime is field 14 and stime 15 (1-based in the whole line).
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) ? ticksToSeconds(stat.readAll()) : -1;
}

// CPU seconds of the process's threads, summed by thread name.
std::map<QString, double> threadSeconds(qint64 pid)
{
    std::map<QString, double> byName;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm"))), stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (comm.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly))
            byName[QString::fromUtf8(comm.readAll().trimmed())] += ticksToSeconds(stat.readAll());
    }
    return byName;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int recordStreams()
{
    const QString out = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return out.isEmpty() ? 0 : int(out.count(QLatin1Char('\n')) + 1);
}

// The program's visible top-level windows.
QStringList windowsOf(qint64 pid)
{
    const QString out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--pid"), QString::number(pid)});
    return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
}

// Where a thread's time is counted, by its name.
enum Part { interfaceThread, capture, encoders, otherThreads, partCount };
const char* const partNames[partCount] = {"interface thread", "capture (sound-server loops)", "encoders", "other threads"};

Part partOf(const QString& thread)
{
    if (thread == QLatin1String("merivane"))
        return interfaceThread;
    if (thread == QLatin1String("threaded-ml"))
        return capture;
    if (thread.startsWith(QLatin1String("encode-")))
        return encoders;
    return otherThreads;
}

struct Span {
    double share = 0; // % of one core
    double parts[partCount] = {};
    QString threads;
};

Span measure(qint64 pid, int seconds)
{
    const auto threadsBefore = threadSeconds(pid);
    const double before = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double spent = cpuSeconds(pid) - before;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    Span s;
    s.share = 100.0 * spent / elapsed;
    for (const auto& [name, total] : threadSeconds(pid)) {
        const auto was = threadsBefore.find(name);
        const double part = 100.0 * (total - (was != threadsBefore.end() ? was->second : 0.0)) / elapsed;
        s.parts[partOf(name)] += part;
        if (part >= 0.01)
            s.threads += QStringLiteral(" %1 %2%").arg(name).arg(part, 0, 'f', 2);
    }
    return s;
}

QString spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3").arg(v.front(), 0, 'f', 2).arg(v[v.size() / 2], 0, 'f', 2).arg(v.back(), 0, 'f', 2);
}

// The program's visible library windows (the floating indicator is titled otherwise).
QStringList libraryWindowsOf(qint64 pid)
{
    const QString out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--pid"), QString::number(pid),
                                                        QStringLiteral("--name"), QStringLiteral("^Merivane$")});
    return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
}

bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    return QTest::qWaitFor(done, milliseconds);
}
} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    QProcess xvfb;
    const std::optional<QByteArray> display = XvfbTest::startXvfb(xvfb);
    if (!display) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", *display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);
        QProcess manager, tray;
        if (!XvfbTest::startWindowManager(manager))
            std::fprintf(stderr, "no window manager: the window is closed through X alone\n");
        tray.start(QStringLiteral(MERIVANE_BENCH_WATCHER), {});
        if (!tray.waitForReadyRead(20000) || !tray.readAllStandardOutput().contains("ready")) {
            std::fprintf(stderr, "the tray host did not start\n");
            return 1;
        }
        const QString server = run(QStringLiteral("pactl"), {QStringLiteral("info")}).section(QStringLiteral("Server Name: "), 1).section(QLatin1Char('\n'), 0, 0);
        std::printf("sound server: %s; %d s per span, %d run(s)\n", qPrintable(server), seconds, runs);
        // Per case (window shown, minimised, closed), per run: the whole program and each part.
        const char* const cases[] = {"window shown", "window minimised", "tray only"};
        std::vector<Span> spans[3];
        for (int i = 0; i < runs && status == 0; ++i) {
            QProcess merivane;
            merivane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            merivane.setStandardOutputFile(QProcess::nullDevice());
            merivane.start(QStringLiteral(MERIVANE_BENCH_PROGRAM), {});
            const qint64 pid = merivane.processId();
            QStringList windows;
            const int streamsBefore = recordStreams();
            bool ok = waitFor([&] { return !(windows = libraryWindowsOf(pid)).isEmpty(); }, 60000);
            if (ok) {
                run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()});
                run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), windows.first(),
                                                QStringLiteral("ctrl+shift+r")});
                ok = waitFor([&] { return recordStreams() >= streamsBefore + 2; }, 30000);
            }
            if (!ok) {
                std::fprintf(stderr, "the recording did not start from the window\n");
                status = 1;
            } else {
                QTest::qWait(3000); // past the start's own work
                const Span withWindow = measure(pid, seconds);
                for (const QString& w : libraryWindowsOf(pid))
                    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), w});
                if (!waitFor([&] { return libraryWindowsOf(pid).isEmpty(); }, 20000)) {
                    std::fprintf(stderr, "the window was not minimised: %s still shown\n",
                                 qPrintable(libraryWindowsOf(pid).join(QLatin1Char(' '))));
                    status = 1;
                }
                QTest::qWait(2000);
                const Span minimised = measure(pid, seconds);
                for (const QString& w : windowsOf(pid))
                    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("0x%1").arg(w.toULongLong(), 0, 16)});
                if (status != 0 || !waitFor([&] { return windowsOf(pid).isEmpty(); }, 20000)) {
                    if (status == 0)
                        std::fprintf(stderr, "the window did not close\n");
                    status = 1;
                } else {
                    QTest::qWait(2000);
                    const Span trayOnly = measure(pid, seconds);
                    const bool recording = recordStreams() >= streamsBefore + 2;
                    std::printf("run %d: window shown %.2f%% of one core (threads:%s)\n"
                                "       window minimised %.2f%% (threads:%s)\n"
                                "       window closed %.2f%% (threads:%s)%s\n",
                                i + 1, withWindow.share, qPrintable(withWindow.threads), minimised.share,
                                qPrintable(minimised.threads), trayOnly.share, qPrintable(trayOnly.threads),
                                recording ? "" : " (the recording had ended!)");
                    std::fflush(stdout);
                    spans[0].push_back(withWindow);
                    spans[1].push_back(minimised);
                    spans[2].push_back(trayOnly);
                    if (!recording)
                        status = 1;
                }
            }
            merivane.terminate(); // SIGTERM: the recording is stopped and saved
            if (!merivane.waitForFinished(60000)) {
                merivane.kill();
                merivane.waitForFinished(5000);
            }
        }
        // One line per case and part, each under a label of its own, so that
        // bench/both-sound-servers sets the two servers' figures side by side.
        if (!spans[0].empty()) {
            std::printf("in %% of one core, min / median / max of %d run(s)\n", int(spans[0].size()));
            for (int c = 0; c < 3; ++c) {
                std::vector<double> whole;
                for (const Span& span : spans[c])
                    whole.push_back(span.share);
                std::printf("%s, whole program: %s%%\n", cases[c], qPrintable(spread(whole)));
                for (int part = 0; part < partCount; ++part) {
                    std::vector<double> values;
                    for (const Span& span : spans[c])
                        values.push_back(span.parts[part]);
                    std::printf("%s, %s: %s%%\n", cases[c], partNames[part], qPrintable(spread(values)));
                }
            }
        }
        tray.terminate();
        tray.waitForFinished(5000);
        manager.terminate();
        manager.waitForFinished(5000);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}
