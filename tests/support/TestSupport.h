#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <signal.h>
#include <sys/prctl.h>

namespace TestSupport {

inline QString fixturePath(const QString& relative) { return QStringLiteral(MERIVANE_FIXTURES_DIR "/") + relative; }

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// A program the test starts goes when the test goes, also when it crashes: one left
// running would hold ctest's output open, or the sound server and program name the
// next test needs.
inline void endWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// How long a program the test starts (a private X server, a window manager, a bus, a
// helper that says "ready") may take to come up before the test calls it hung. It is no
// guess of a healthy start: each wait ends as soon as the program is up, or has ended;
// this bound only turns a hang into a failure that names the program, before QTest's own
// watchdog (5 minutes a test function). A test that waits on it has a TIMEOUT above it.
constexpr int hangBoundMs = 240000;

// Until `process` has written a whole line to its standard output (true), has ended, or hangs.
inline bool waitForLine(QProcess& process, int boundMs = hangBoundMs)
{
    if (process.state() == QProcess::Starting)
        process.waitForStarted(boundMs);
    QElapsedTimer waited;
    waited.start();
    while (!process.canReadLine() && process.state() == QProcess::Running && !waited.hasExpired(boundMs))
        process.waitForReadyRead(1000);
    return process.canReadLine();
}

// Until what `process` wrote to its standard output holds `token` (true), it has ended,
// or it hangs; what it wrote is added to `seen`.
inline bool waitForOutput(QProcess& process, const QByteArray& token, QByteArray* seen = nullptr, int boundMs = hangBoundMs)
{
    if (process.state() == QProcess::Starting)
        process.waitForStarted(boundMs);
    QByteArray own;
    QByteArray& said = seen ? *seen : own;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const bool ended = process.state() != QProcess::Running;
        said += process.readAllStandardOutput();
        if (said.contains(token))
            return true;
        if (ended || waited.hasExpired(boundMs))
            return false;
        process.waitForReadyRead(1000);
    }
}

// Copies a fixture tree into a destination folder (which is created).
bool copyTree(const QString& from, const QString& to);

// This process's resident memory in bytes, and its peak since resetPeakMemory()
// (which returns false where the system cannot reset it). 0 when unknown.
qint64 residentBytes();
qint64 peakResidentBytes();
bool resetPeakMemory();

// The largest rise of peak resident memory over `runs` calls of `request`, each measured
// from its own start; -1 where the system cannot reset the peak.
inline qint64 worstPeakGrowth(int runs, const std::function<void()>& request)
{
    qint64 worst = 0;
    for (int run = 0; run < runs; ++run) {
        if (!resetPeakMemory())
            return -1;
        const qint64 before = residentBytes();
        request();
        worst = std::max(worst, peakResidentBytes() - before);
    }
    return worst;
}

// While it lives, the calling thread's event loop spends `busyMs` of work on every turn, as an
// interface thread laying out a large window does: work on other threads runs far ahead of it.
class BusyEventLoop {
public:
    explicit BusyEventLoop(int busyMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [busyMs] {
            QElapsedTimer busy;
            busy.start();
            volatile quint64 sink = 0;
            while (!busy.hasExpired(busyMs))
                sink = sink + 1;
        });
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

} // namespace TestSupport
