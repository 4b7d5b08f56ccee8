// How long the interface thread can be held up while the application model
// records and, at the same time, processes another meeting (transcription of two
// tracks and the notes request, again and again while the recording runs). A
// 10 ms timer on the interface thread measures its own lateness; each lateness
// over 30 ms is listed on stderr with the event that caused it and with how the
// thread spent the gap: on a processor, waiting for one (a loaded machine), or
// asleep (blocked on a lock or a system call, or idle).
// A real-time thread on each processor, sleeping 1 ms again and again, tells pauses
// of the machine itself (a virtual processor the host does not run): those hold
// every thread there, whatever the application does; each late tick says how much
// of it such a pause of the interface thread's processor covered.
// With MERIVANE_STALL_STACKS=1 a watchdog also prints the interface thread's stack
// every 10 ms while it is late, to name the call that holds it.
// Run inside the test environment (PulseAudio with its null sinks):
//   scripts/test-env build/bench/bench_app_recording_stall [seconds]
#include "AppTestSupport.h"
#include "ProcessorTestSupport.h"
#include "PulseTestPlayback.h"
#include "TestHttpServer.h"
#include "clock/Clock.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace ProcessorTestSupport;

// Names the event whose handling held the interface thread up, to tell which
// continuation (a timer, a finished background job, a network reply) was slow.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const char* name = receiver->metaObject()->className(); // the receiver may be gone afterwards
        const int type = int(event->type());
        const bool handled = QCoreApplication::notify(receiver, event);
        if (t.elapsed() > 30)
            std::fprintf(stderr, "          event %d for a %s took %lld ms\n", type, name, t.elapsed());
        return handled;
    }
};

// The calling thread's time on a processor and waiting for one, in ns (schedstat).
struct SchedTimes {
    qint64 running = 0;
    qint64 waiting = 0;
};
SchedTimes schedTimes()
{
    SchedTimes t;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long run = 0, wait = 0;
        if (std::fscanf(f, "%lld %lld", &run, &wait) == 2)
            t = {run, wait};
        std::fclose(f);
    }
    return t;
}

// Stack samples of the interface thread while it is late.
std::atomic<qint64> lastTickNs{0};
std::atomic<bool> watching{false};
void printStack(int)
{
    void* frames[48];
    const int n = backtrace(frames, 48);
    const char mark[] = "          stack:\n";
    (void)!write(2, mark, sizeof mark - 1);
    backtrace_symbols_fd(frames, n, 2);
}
// The thread's state (R running or runnable, S asleep, D in the kernel), where in
// the kernel it sleeps, and the system call it is in (202: a futex, 7: poll).
QByteArray threadState(pid_t tid)
{
    const auto read = [tid](const char* what) {
        QFile f(QStringLiteral("/proc/self/task/%1/%2").arg(tid).arg(QLatin1String(what)));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    const QByteArray stat = read("stat");
    const qsizetype close = stat.lastIndexOf(')');
    const QByteArray state = close > 0 ? stat.mid(close + 2, 1) : QByteArray("?");
    return state + " in " + read("wchan") + ", system call " + read("syscall").split(' ').value(0);
}
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Spans (steady clock, ns) in which a real-time thread sleeping 1 ms was held over
// 15 ms, one such thread kept on each processor: a virtual processor that the host
// does not run holds every thread whose timer lies on it.
class MachinePauses {
public:
    MachinePauses()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                m_threads.emplace_back([this, cpu] { watch(cpu); });
    }
    ~MachinePauses()
    {
        m_running = false;
        for (std::thread& t : m_threads)
            t.join();
    }
    bool realTime() const { return m_realTime; }
    // How much of [from, to) the probe on `cpu` was held, in ms.
    double heldWithin(int cpu, qint64 from, qint64 to)
    {
        std::lock_guard guard(m_lock);
        qint64 held = 0;
        for (const Span& s : m_spans)
            if (s.cpu == cpu)
                held += std::max<qint64>(0, std::min(s.to, to) - std::max(s.from, from));
        return double(held) / 1e6;
    }

private:
    struct Span {
        int cpu;
        qint64 from, to;
    };
    void watch(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        sched_param priority{};
        priority.sched_priority = 2;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0)
            m_realTime = true;
        qint64 last = steadyNs();
        while (m_running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 now = steadyNs();
            if (now - last > 16'000'000) {
                std::lock_guard guard(m_lock);
                m_spans.push_back({cpu, last + 1'000'000, now});
            }
            last = now;
        }
    }
    std::mutex m_lock;
    std::vector<Span> m_spans;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_realTime{false};
    std::vector<std::thread> m_threads;
};

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    QTemporaryDir data;
    TestHttpServer cloud;
    cloud.listen();
    cloud.setHandler([](const RecordedRequest& r) {
        if (r.path().endsWith("/usage"))
            return CannedResponse::json(404, QByteArrayLiteral("{}"));
        CannedResponse answer = CannedResponse::json(200, insightAnswer());
        answer.delayMs = 300;
        return answer;
    });

    // The meeting to process: a minute of real speech on each track.
    Meeting earlier = testMeeting(QStringLiteral("Reunión anterior"), Clock::now().addingSeconds(-7200),
                                  Meeting::Status::recorded);
    earlier.language = TranscriptionLanguage::englishUS;
    earlier.microphoneFileName = QStringLiteral("microphone.caf");
    earlier.systemAudioFileName = QStringLiteral("system-audio.caf");
    writeTestMeeting(data.path(), earlier);
    const QString earlierDir = data.path() + QStringLiteral("/Merivane/Meetings/") + earlier.directoryName;
    if (!writeTrack(earlierDir + QStringLiteral("/microphone.caf"), speechOfLength(60), TrackFileKind::microphone)
        || !writeTrack(earlierDir + QStringLiteral("/system-audio.caf"), speechOfLength(60), TrackFileKind::systemAudio)) {
        std::fprintf(stderr, "could not write the tracks to process\n");
        return 1;
    }

    AppTestHandles handles;
    AppTestOptions options;
    options.cloudBaseURL = cloud.baseUrl();
    options.realRecorder = true;
    AppModel model(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options), openTestLibrary(data.path()));
    model.setAccessToken(QStringLiteral("token-1"));
    AppSettings settings = model.settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS;
    model.setSettings(settings);

    // Lateness of a 10 ms timer, sampled over the whole run.
    std::vector<double> lateness;
    QElapsedTimer clock;
    qint64 last = 0;
    SchedTimes lastSched = schedTimes();
    qint64 lastSteady = 0;
    int lastCpu = sched_getcpu();
    double longestOutsidePauses = 0;
    MachinePauses machine;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 steady = steadyNs();
        lastTickNs = steady;
        const SchedTimes sched = schedTimes();
        const double late = std::max(0.0, double(now - last) / 1e6 - 10.0);
        lateness.push_back(late);
        if (late > 30) {
            const double running = double(sched.running - lastSched.running) / 1e6;
            const double waiting = double(sched.waiting - lastSched.waiting) / 1e6;
            // The timer that ends the wait lies on the processor the thread last ran on.
            const double held = machine.heldWithin(lastCpu, lastSteady, steady);
            longestOutsidePauses = std::max(longestOutsidePauses, late - held);
            std::fprintf(stderr, "%8.3f s: %.1f ms late (running %.1f ms, waiting for a processor %.1f ms, asleep %.1f ms;"
                                 " its processor paused %.1f ms of it)\n",
                         double(now) / 1e9, late, running, waiting, double(now - last) / 1e6 - running - waiting, held);
        } else {
            longestOutsidePauses = std::max(longestOutsidePauses, late);
        }
        last = now;
        lastSteady = steady;
        lastCpu = sched_getcpu();
        lastSched = sched;
    });

    std::thread watchdog;
    const pthread_t interfaceThread = pthread_self();
    if (qEnvironmentVariableIntValue("MERIVANE_STALL_STACKS")) {
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder now, not inside the signal handler
        std::signal(SIGURG, printStack);
        watching = true;
        const pid_t interfaceTid = gettid();
        watchdog = std::thread([interfaceThread, interfaceTid] {
            // Above every ordinary thread, so that a busy machine does not hide the stall.
            sched_param priority{};
            priority.sched_priority = 1;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
            qint64 lastSample = 0;
            while (watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const qint64 tickAt = lastTickNs;
                const qint64 now = steadyNs();
                if (tickAt && now - tickAt > 35'000'000 && now - lastSample > 10'000'000) {
                    std::fprintf(stderr, "          interface thread %.0f ms since its last tick: %s\n", double(now - tickAt) / 1e6,
                                 threadState(interfaceTid).constData());
                    pthread_kill(interfaceThread, SIGURG);
                    lastSample = now;
                }
            }
        });
    }

    int processingRuns = 0;
    int status = 0;
    // The tones are made (sox) and started before the measurement: that is the
    // bench's own work, not the application's.
    TonePlayback system(systemSinkName(), 440, seconds + 30);
    TonePlayback mic(microphoneFeedName(), 880, seconds + 30);
    auto run = [&]() -> QCoro::Task<> {
        clock.start();
        tick.start();
        co_await model.startRecording();
        if (!model.isRecording() || model.noticeMessage()) {
            std::fprintf(stderr, "could not start both tracks: %s\n",
                         qPrintable(model.errorMessage().value_or(model.noticeMessage().value_or(QString()))));
            status = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        std::fprintf(stderr, "%8.3f s: recording\n", double(clock.nsecsElapsed()) / 1e9);
        QElapsedTimer recording;
        recording.start();
        while (recording.elapsed() < seconds * 1000) {
            if (!model.processingMeetingID()) {
                std::fprintf(stderr, "%8.3f s: processing run %d\n", double(clock.nsecsElapsed()) / 1e9, processingRuns + 1);
                ++processingRuns;
                model.processMeeting(earlier.id);
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "%8.3f s: stopping\n", double(clock.nsecsElapsed()) / 1e9);
        co_await model.finishRecording(false);
        std::fprintf(stderr, "%8.3f s: stopped\n", double(clock.nsecsElapsed()) / 1e9);
        while (model.processingMeetingID())
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        tick.stop();
        lastTickNs = 0;
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, [&] { run(); });
    const int rc = app.exec();
    watching = false;
    if (watchdog.joinable())
        watchdog.join();
    if (status || rc)
        return status ? status : rc;

    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted.empty() ? 0.0 : sorted[size_t(q * double(sorted.size() - 1))]; };
    const Meeting* processed = model.meeting(earlier.id);
    std::printf("recording %d s while processing a 2 x 60 s meeting %d time(s) (last status %s)\n", seconds,
                processingRuns, processed ? qPrintable(rawValue(processed->status)) : "gone");
    std::printf("interface thread, lateness of a 10 ms timer over %zu ticks: median %.2f ms, 99th %.2f ms, longest %.2f ms\n",
                sorted.size(), at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back());
    std::printf("longest lateness less the pauses of its processor (a %s thread held there too): %.2f ms\n",
                machine.realTime() ? "real-time" : "normal-priority", longestOutsidePauses);
    return 0;
}
