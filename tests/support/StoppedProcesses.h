#pragma once
// Stops processes as a hung peer is stopped (SIGSTOP): they keep their sockets and bus
// names and answer nothing. They run again at resume() or when this goes, however
// the test ends. An id of 0 or less (a process not running) is left out: kill() would
// take it as the whole group, the test run's other processes included.
#include <QList>

#include <signal.h>
#include <sys/types.h>

class StoppedProcesses {
public:
    explicit StoppedProcesses(QList<qint64> pids) : m_pids(std::move(pids))
    {
        m_pids.removeIf([](qint64 pid) { return pid <= 0; });
        for (qint64 pid : m_pids)
            ::kill(pid_t(pid), SIGSTOP);
    }
    ~StoppedProcesses() { resume(); }
    StoppedProcesses(const StoppedProcesses&) = delete;
    StoppedProcesses& operator=(const StoppedProcesses&) = delete;

    void resume()
    {
        for (qint64 pid : m_pids)
            ::kill(pid_t(pid), SIGCONT);
    }

private:
    QList<qint64> m_pids;
};
