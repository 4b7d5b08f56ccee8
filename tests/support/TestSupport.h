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
