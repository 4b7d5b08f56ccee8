#pragma once
// Timing pieces shared by the benchmarks: wall time in milliseconds, the calling
// thread's and the whole process's processor time (which a busy machine does not
// inflate), a figure of the process's memory, and a filter that counts painted
// widgets, to show a measured step includes its paint.
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QObject>
#include <algorithm>
#include <ctime>
#include <vector>
#include <sys/resource.h>

namespace BenchTiming {

inline double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

inline double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The middle value (the mean of the two middle ones for an even count); -1 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Processor seconds the whole process has used, in every thread.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// A field of /proc/self/status given in kB (VmHWM:, RssAnon: ...), in MB; -1 when absent.
inline long statusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace BenchTiming
