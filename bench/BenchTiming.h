#pragma once
// Timing pieces shared by the view benchmarks: wall time in milliseconds, the
// calling thread's processor time (which a busy machine does not inflate), and a
// filter that counts painted widgets, to show a measured step includes its paint.
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <ctime>

namespace BenchTiming {

inline double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

inline double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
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
