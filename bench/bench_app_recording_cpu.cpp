// CPU of the whole application while it records a conversation: the real program
// on its own X server (with a window manager and a tray host), a new user's library,
// read-aloud speech played into the microphone's feed and another voice onto the
// computer's output (the speech the end-to-end test plays), a recording started from
// the window with Ctrl+Shift+R, then the program's CPU over a fixed span with the
// library window shown, again with it minimised (the floating indicator still shown)
// and again with every window closed (only the tray left), from /proc/PID/stat, as a
// share of one core, with each thread's part: the interface thread, each track's
// capture loop (which encodes too) and file-sync thread, and the rest. The program is
// then ended with SIGTERM, which saves the recording. How busy the machine was
// meanwhile is printed too: a process's own counters are its own cost, but a loaded
// machine runs it slower.
//
// Several programs (say one built before a change and one after) are measured in the
// same run, one after the other in each round, their order turning round by round:
//   scripts/test-env build/bench/bench_app_recording_cpu [seconds] [runs] [LABEL=PROGRAM ...]
//   bench/both-sound-servers build/bench/bench_app_recording_cpu [seconds] [runs] [LABEL=PROGRAM ...]
#include "PulseTestPlayback.h"
#include "XvfbTestMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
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

// The main thread, whatever the program file is called.
const QString interfaceName = QStringLiteral("interface");

// CPU seconds of the process's threads, summed by thread name.
std::map<QString, double> threadSeconds(qint64 pid)
{
    std::map<QString, double> byName;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm"))), stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (comm.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly)) {
            const QString name = tid.toLongLong() == pid ? interfaceName : QString::fromUtf8(comm.readAll().trimmed());
            byName[name] += ticksToSeconds(stat.readAll());
        }
    }
    return byName;
}

// The whole machine's busy and total time, in ticks summed over its cores (/proc/stat).
std::pair<double, double> machineTicks()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {0, 0};
    const QList<QByteArray> f = stat.readLine().simplified().split(' ');
    double total = 0;
    for (int i = 1; i < f.size() && i <= 8; ++i) // user … steal
        total += f[i].toDouble();
    const double idle = f.value(4).toDouble() + f.value(5).toDouble(); // idle, iowait
    return {total - idle, total};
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

// The program's visible library windows (the floating indicator is titled otherwise).
QStringList libraryWindowsOf(qint64 pid)
{
    const QString out = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--pid"), QString::number(pid),
                                                        QStringLiteral("--name"), QStringLiteral("^Merivane$")});
    return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
}

// Where a thread's time is counted, by its name. A program that encodes on the
// capture loops counts its encoding there; one with encoder threads, apart.
enum Part { interfaceThread, capture, encoders, otherThreads, partCount };
const char* const partNames[partCount] = {"interface thread", "capture (sound-server loops)", "encoder and file-sync threads",
                                          "other threads"};

Part partOf(const QString& thread)
{
    if (thread == interfaceName)
        return interfaceThread;
    // The capture loops are named after their track; unnamed, the client library's own name.
    if (thread.startsWith(QLatin1String("capture-")) || thread == QLatin1String("threaded-ml"))
        return capture;
    if (thread.startsWith(QLatin1String("encode-")) || thread.startsWith(QLatin1String("sync-")))
        return encoders;
    return otherThreads;
}

struct Span {
    double share = 0; // % of one core
    double parts[partCount] = {};
    std::map<QString, double> threads; // % of one core, by thread name
    double machineBusy = 0;            // % of all the machine's cores
    double load = 0;                   // the 1-minute load average at the end
};

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

Span measure(qint64 pid, int seconds)
{
    const auto threadsBefore = threadSeconds(pid);
    const auto machineBefore = machineTicks();
    const double before = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double spent = cpuSeconds(pid) - before;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const auto machineAfter = machineTicks();
    Span s;
    s.share = 100.0 * spent / elapsed;
    for (const auto& [name, total] : threadSeconds(pid)) {
        const auto was = threadsBefore.find(name);
        const double part = 100.0 * (total - (was != threadsBefore.end() ? was->second : 0.0)) / elapsed;
        s.parts[partOf(name)] += part;
        s.threads[name] += part;
    }
    const double ticks = machineAfter.second - machineBefore.second;
    s.machineBusy = ticks > 0 ? 100.0 * (machineAfter.first - machineBefore.first) / ticks : 0;
    s.load = loadAverage();
    return s;
}

QString threadList(const Span& s)
{
    QString out;
    for (const auto& [name, part] : s.threads)
        if (part >= 0.01)
            out += QStringLiteral(" %1 %2%").arg(name).arg(part, 0, 'f', 2);
    return out;
}

QString spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3").arg(v.front(), 0, 'f', 2).arg(v[v.size() / 2], 0, 'f', 2).arg(v.back(), 0, 'f', 2);
}

bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    return QTest::qWaitFor(done, milliseconds);
}

struct Program {
    QString label; // empty when only one is measured
    QString path;
    std::vector<Span> spans[3]; // per case, one per run
};

const char* const cases[] = {"window shown", "window minimised", "tray only"};

// One launch of `program` on a new user's library, a recording from the window, and
// its three spans; false when the recording did not start or did not last.
bool measureOnce(Program& program, int seconds, int round)
{
    // A new user who chose English (US) for transcription, as in the end-to-end test:
    // nothing of an earlier launch (a recording left to process) runs beside this one.
    QTemporaryDir home;
    for (const char* sub : {"data/Merivane", "cache", "config"})
        QDir().mkpath(home.filePath(QLatin1String(sub)));
    QFile settings(home.filePath(QStringLiteral("data/Merivane/settings.json")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(R"({"transcriptionLanguage": "en-US"})");
    settings.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));

    // Speech on both sides for the whole launch, a voice of its own on each.
    const double playSeconds = 3.0 * seconds + 180;
    SpeechPlayback mine(microphoneFeedName(), SpeechPlayback::clips(), playSeconds, 1.5);
    SpeechPlayback theirs(systemSinkName(), SpeechPlayback::otherVoice(), playSeconds, 1.5);
    const QString who = program.label.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(program.label);
    auto speaking = [&] {
        if (mine.running() && theirs.running())
            return true;
        std::fprintf(stderr, "the speech stopped playing before the spans ended%s\n", qPrintable(who));
        return false;
    };

    QProcess merivane;
    merivane.setProcessEnvironment(env);
    merivane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    merivane.setStandardOutputFile(QProcess::nullDevice());
    merivane.start(program.path, {});
    const qint64 pid = merivane.processId();
    bool ok = true;
    auto fail = [&](const char* what) {
        // What the program still shows, to tell a slow window manager from a window that stays.
        QStringList shown;
        for (const QString& w : windowsOf(pid))
            shown << QStringLiteral("%1 \"%2\"").arg(w, run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), w}));
        std::fprintf(stderr, "%s%s; windows shown: %s\n", what, qPrintable(who), qPrintable(shown.join(QStringLiteral(", "))));
        ok = false;
    };
    QStringList windows;
    const int streamsBefore = recordStreams();
    if (!waitFor([&] { return !(windows = libraryWindowsOf(pid)).isEmpty(); }, 60000)) {
        fail("the library window did not show");
    } else {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()});
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), windows.first(), QStringLiteral("ctrl+shift+r")});
        if (!waitFor([&] { return recordStreams() >= streamsBefore + 2; }, 30000))
            fail("the recording did not start from the window");
    }
    Span spans[3];
    if (ok) {
        QTest::qWait(3000); // past the start's own work
        spans[0] = measure(pid, seconds);
        for (const QString& w : libraryWindowsOf(pid))
            run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), w});
        // Bounds that only catch a hang: on a machine busy with other work the window
        // manager and the program take their time.
        if (!waitFor([&] { return libraryWindowsOf(pid).isEmpty(); }, 90000))
            fail("the window was not minimised");
    }
    if (ok) {
        QTest::qWait(2000);
        spans[1] = measure(pid, seconds);
        // The library window first; the floating indicator comes back when it goes, and
        // the user closes that with its own close button (the last in its row, 13 px in
        // from its right edge, 20 px wide; no shadow around it without a compositor).
        auto closeShown = [&] {
            const QStringList shown = windowsOf(pid);
            for (const QString& w : shown) {
                if (run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), w}) != QStringLiteral("Grabación")) {
                    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("0x%1").arg(w.toULongLong(), 0, 16)});
                    continue;
                }
                const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), w});
                const int width = geometry.section(QStringLiteral("WIDTH="), 1).section(QLatin1Char('\n'), 0, 0).toInt();
                const int height = geometry.section(QStringLiteral("HEIGHT="), 1).section(QLatin1Char('\n'), 0, 0).toInt();
                run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), w, QString::number(width - 23),
                                                QString::number(height / 2), QStringLiteral("click"), QStringLiteral("1")});
            }
            return shown.isEmpty();
        };
        if (!waitFor([&] { return closeShown() || (QTest::qWait(500), false); }, 90000))
            fail("the window did not close");
    }
    if (ok) {
        QTest::qWait(2000);
        spans[2] = measure(pid, seconds);
        if (recordStreams() < streamsBefore + 2)
            fail("the recording had ended before the last span did");
        ok = ok && speaking();
    }
    if (ok) {
        const QString label = program.label.isEmpty() ? QString() : program.label + QStringLiteral(" ");
        for (int c = 0; c < 3; ++c) {
            std::printf("%srun %d, %s: %.2f%% of one core (threads:%s); machine %.0f%% busy, load %.1f\n",
                        qPrintable(label), round + 1, cases[c], spans[c].share, qPrintable(threadList(spans[c])),
                        spans[c].machineBusy, spans[c].load);
            program.spans[c].push_back(spans[c]);
        }
        std::fflush(stdout);
    }
    merivane.terminate(); // SIGTERM: the recording is stopped and saved
    if (!merivane.waitForFinished(60000)) {
        merivane.kill();
        merivane.waitForFinished(5000);
    }
    return ok;
}

void printSummary(const Program& program)
{
    const QString label = program.label.isEmpty() ? QString() : program.label + QStringLiteral(", ");
    for (int c = 0; c < 3; ++c) {
        const std::vector<Span>& spans = program.spans[c];
        auto line = [&](const QString& what, const std::function<double(const Span&)>& value) {
            std::vector<double> values;
            for (const Span& span : spans)
                values.push_back(value(span));
            std::printf("%s%s, %s: %s%%\n", qPrintable(label), cases[c], qPrintable(what), qPrintable(spread(values)));
        };
        line(QStringLiteral("whole program"), [](const Span& s) { return s.share; });
        for (int part = 0; part < partCount; ++part)
            line(QLatin1String(partNames[part]), [part](const Span& s) { return s.parts[part]; });
        std::set<QString> names;
        for (const Span& span : spans)
            for (const auto& [name, part] : span.threads)
                names.insert(name);
        for (const QString& name : names) {
            double most = 0;
            for (const Span& span : spans)
                most = std::max(most, span.threads.count(name) ? span.threads.at(name) : 0.0);
            if (most >= 0.01)
                line(QStringLiteral("thread ") + name, [&name](const Span& s) { return s.threads.count(name) ? s.threads.at(name) : 0.0; });
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    int seconds = 30, runs = 1, numbers = 0;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.contains(QLatin1Char('=')))
            programs.push_back(Program{arg.section(QLatin1Char('='), 0, 0), arg.section(QLatin1Char('='), 1), {}});
        else if (numbers++ == 0)
            seconds = std::max(2, arg.toInt());
        else
            runs = std::max(1, arg.toInt());
    }
    if (programs.empty())
        programs.push_back(Program{QString(), QStringLiteral(MERIVANE_BENCH_PROGRAM), {}});
    if (!SpeechPlayback::available()) {
        std::fprintf(stderr, "the read-aloud speech of pocketsphinx-testdata is not installed\n");
        return 1;
    }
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
        std::printf("sound server %s; speech on both sides; %d s per span, %d run(s), %ld cores\n", qPrintable(server),
                    seconds, runs, sysconf(_SC_NPROCESSORS_ONLN));
        for (int i = 0; i < runs && status == 0; ++i) {
            // Each program in turn, starting with a different one each round.
            for (size_t k = 0; k < programs.size() && status == 0; ++k)
                if (!measureOnce(programs[(size_t(i) + k) % programs.size()], seconds, i))
                    status = 1;
        }
        // One line per case and part, each under a label of its own, so that
        // bench/both-sound-servers sets the two servers' figures side by side.
        if (!programs.front().spans[0].empty()) {
            std::printf("in %% of one core, min / median / max of %d run(s)\n", int(programs.front().spans[0].size()));
            std::vector<double> busy, load;
            for (const Program& p : programs)
                for (const auto& spans : p.spans)
                    for (const Span& s : spans) {
                        busy.push_back(s.machineBusy);
                        load.push_back(s.load);
                    }
            std::printf("machine busy meanwhile, %% of its %ld cores: %s%%\n", sysconf(_SC_NPROCESSORS_ONLN), qPrintable(spread(busy)));
            std::printf("load average meanwhile: %s\n", qPrintable(spread(load)));
            for (const Program& p : programs)
                printSummary(p);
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
