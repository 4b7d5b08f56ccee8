// The library at scale: a library of N meetings of real size read from disk by the
// application model, then what a person does with it in the meeting list and the
// search palette. Prints start-up (time and CPU until the process is quiet),
// resident memory, palette and filter keystrokes, going back to the filtered
// list from a meeting, and opening the one 3-hour meeting.
//   scripts/test-env build/bench/bench_library_scale [meetings=1000] [library-folder] [--memory] [--verify]
//                                                    [--cache-folder=DIR] [--filter-only] [--palette-only]
//                                                    [--palette-rounds=n] [--phrase-rounds=n] [--first-launch-only]
// With --first-launch-only it measures the launch without a cache and stops there.
// Unless --palette-only is given, a launch with the cache follows in a process of
// its own after the cache's and the meeting files' pages were dropped from memory
// (as after a reboot). Unless --filter-only or --palette-only is given, more
// launches follow in processes of their own, each with the cache and with those
// pages dropped first (as root, the system's whole page, inode and folder cache):
// one after one meeting changed (the bytes the launch writes), then five rounds of
// a launch with nothing changed beside one after `chmod -R u+rw` over the library,
// alternately, with the cache file's size after each.
// With --memory it ends with where the resident memory goes (it then drops the
// palette's index to weigh it, so nothing is measured after that).
// The library is written once into the folder (by default one in the temporary
// folder named after the size) and reused by later runs.
// Start-up is measured twice: a first launch without the library's cache (in a
// process of its own), then a launch that finds the cache the first one wrote.
// The cache goes to a temporary cache folder, removed at the end, or with
// --cache-folder=DIR to DIR, kept for the next run (which then skips the first
// launch). --filter-only leaves out the palette; --palette-only ends the run after
// it, and --palette-rounds repeats it (for a profiler to see more of it);
// --phrase-rounds does the same for the common-word phrases, leaving out the other filter texts.
#include "BenchTiming.h"
#include "AppTestSupport.h"
#include "SyntheticLibrary.h"
#include "kit/Style.h"
#include "meeting/MeetingBrowserView.h"
#include "search/GlobalSearchView.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>
#include <numeric>
#include <atomic>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <QDateTime>
#include <thread>

namespace {
using BenchTiming::cpuSeconds;
using BenchTiming::statusMegabytes;
using BenchTiming::median;
long residentMegabytes() { return statusMegabytes("VmRSS:"); }
// The process's own memory, not pages of files it maps (the goal is on this).
long anonymousMegabytes() { return statusMegabytes("RssAnon:"); }

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

// Bytes the process has written through system calls (to any file).
double bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toDouble();
    return -1;
}

// What a launch in a process of its own reports, for the comparisons.
struct LaunchFigures {
    double listedMs = -1, cpuS = -1, writtenBytes = -1, firstListedMs = -1, wholeListMs = -1, checkedMs = -1;
};
LaunchFigures launchAlone(const QString& data, int size, QTextStream& out)
{
    // What earlier steps left for the disk to write is written first: each launch
    // is charged for its own work only.
    ::sync();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::number(size), data, QStringLiteral("--startup-only")});
    child.waitForFinished(-1);
    LaunchFigures figures;
    for (const QByteArray& line : child.readAll().split('\n')) {
        if (line.startsWith("@figures ")) {
            const QList<QByteArray> f = line.split(' ');
            figures = {f.value(1).toDouble(), f.value(2).toDouble(), f.value(3).toDouble(), f.value(4).toDouble(),
                       f.value(5).toDouble(), f.value(6).toDouble()};
        } else if (!line.isEmpty() && !line.startsWith("dbus-daemon")) {
            out << "   " << line << "\n";
        }
    }
    out.flush();
    return figures;
}

// `chmod -R u+rw` over the library, as a user repairing permissions runs it: every
// file's and folder's change time moves (chmod is called even where the mode stays),
// the content and modification times stay.
bool changePermissions(const QString& data)
{
    QProcess chmod;
    chmod.setProcessChannelMode(QProcess::ForwardedChannels);
    chmod.start(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rw"), data + QStringLiteral("/Merivane")});
    return chmod.waitForFinished(-1) && chmod.exitStatus() == QProcess::NormalExit && chmod.exitCode() == 0;
}

// One meeting changed a while ago (settled, as between two launches): its notes.
bool changeOneMeeting(const QString& data)
{
    const MeetingStore store = LocalLibraryStore::open(data).store.meetings();
    const auto names = store.meetingFolderNames();
    if (!names || names->empty())
        return false;
    auto outcome = store.loadFolder(names->back());
    if (!outcome.meeting)
        return false;
    outcome.meeting->notes = QStringLiteral("Cambio %1").arg(QDateTime::currentMSecsSinceEpoch());
    if (!store.save(*outcome.meeting))
        return false;
    const QByteArray file = QFile::encodeName(store.rootPath() + QLatin1Char('/') + names->back() + QStringLiteral("/meeting.json"));
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, file.constData(), times, 0) == 0;
}

// The file's pages dropped from the page cache (as after a reboot): those written
// to disk go; the system's own caches are left alone.
void dropFromMemory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The bytes of the library's cache files.
qint64 cacheBytes(const QString& cacheHome)
{
    qint64 total = 0;
    const QDir cacheDir(cacheHome + QStringLiteral("/Merivane"));
    for (const QFileInfo& file : cacheDir.entryInfoList(QDir::Files | QDir::Hidden))
        total += file.size();
    return total;
}

// The library's cache and every meeting.json out of memory: what a launch after a
// reboot reads from the disk. As root the whole page, inode and folder cache is
// dropped (echo 3 > /proc/sys/vm/drop_caches); otherwise the files' pages alone,
// file by file (folders and file attributes then stay cached).
bool dropsAllCaches()
{
    return ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
}
void dropLibraryFromMemory(const QString& data, const QString& cacheHome)
{
    if (dropsAllCaches()) {
        ::sync();
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        if (drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2)
            return;
    }
    const QString meetingsDir = data + QStringLiteral("/Merivane/Meetings");
    for (const QString& name : QDir(meetingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        dropFromMemory(meetingsDir + QLatin1Char('/') + name + QStringLiteral("/meeting.json"));
    const QDir cacheDir(cacheHome + QStringLiteral("/Merivane"));
    for (const QString& name : cacheDir.entryList(QDir::Files | QDir::Hidden))
        dropFromMemory(cacheDir.filePath(name));
}

// Bytes the allocator hands out (in use) and keeps free, over every arena.
struct Heap {
    double inUse = 0;
    double free = 0;
};
Heap heap()
{
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd), double(info.fordblks)};
}

// About what a string's characters take on the heap, header included.
double stringBytes(const QString& s) { return s.isNull() ? 0 : 32 + s.capacity() * 2.0; }
double listBytes(const QStringList& list)
{
    double n = list.isEmpty() ? 0 : 32 + list.capacity() * sizeof(QString);
    for (const QString& s : list)
        n += stringBytes(s);
    return n;
}

// What a meeting holds besides its compressed long texts (an estimate: strings
// shared between meetings are counted once for each).
double otherMeetingBytes(const Meeting& m)
{
    double n = sizeof(Meeting) + stringBytes(m.title) + stringBytes(m.notes) + stringBytes(m.directoryName)
        + listBytes(m.tags);
    if (m.summary)
        n += stringBytes(m.summary->markdown) + listBytes(m.summary->decisions) + listBytes(m.summary->topics)
            + stringBytes(m.summary->followUpEmail) + stringBytes(m.summary->generator)
            + double(m.summary->actionItems.size()) * sizeof(ActionItem);
    for (const Participant& p : m.participants)
        n += sizeof(Participant) + stringBytes(p.name) + stringBytes(p.email.value_or(QString()))
            + stringBytes(p.company.value_or(QString()));
    if (m.salesAnalysis)
        n += sizeof(SalesAnalysis) + stringBytes(m.salesAnalysis->searchableText());
    if (m.researchBrief)
        n += sizeof(MeetingResearchBrief) + stringBytes(m.researchBrief->searchableText());
    return n;
}

QString memoryBreakdown(MeetingIndex& index, const std::vector<Meeting>& meetings, double viewBytes)
{
    double transcripts = 0, segments = 0, other = 0;
    for (const Meeting& m : meetings) {
        transcripts += double(m.transcript.heldBytes());
        segments += double(m.transcriptSegments.heldBytes());
        other += otherMeetingBytes(m);
    }
    const long resident = residentMegabytes();
    const Heap before = heap();
    index.clearSearchWords();
    const Heap after = heap();
    malloc_trim(0);
    const Heap trimmed = heap();
    const double known = transcripts + segments + other + (before.inUse - after.inUse) + viewBytes;
    return QStringLiteral("Memory: resident %1 MB; heap in use %2 MB, kept free by malloc %3 MB; "
                          "transcripts %4 MB, segments %5 MB, rest of the meetings ~%6 MB (%11 bytes a Meeting, "
                          "%12 MB a copy of the list); palette index %7 MB; the two views as made %13 MB; "
                          "other heap (filter index, Qt) %8 MB; after dropping the palette index and "
                          "malloc_trim: resident %9 MB, kept free %10 MB")
        .arg(resident)
        .arg(megabytes(before.inUse), 0, 'f', 0)
        .arg(megabytes(before.free), 0, 'f', 0)
        .arg(megabytes(transcripts), 0, 'f', 0)
        .arg(megabytes(segments), 0, 'f', 0)
        .arg(megabytes(other), 0, 'f', 0)
        .arg(megabytes(before.inUse - after.inUse), 0, 'f', 0)
        .arg(megabytes(before.inUse - known), 0, 'f', 0)
        .arg(residentMegabytes())
        .arg(megabytes(trimmed.free), 0, 'f', 0)
        .arg(sizeof(Meeting))
        .arg(megabytes(double(sizeof(Meeting)) * double(meetings.size())), 0, 'f', 0)
        .arg(megabytes(viewBytes), 0, 'f', 0);
}

bool writeLibrary(const QString& data, int size, QTextStream& out)
{
    const QString meetingsDir = data + QStringLiteral("/Merivane/Meetings");
    if (QDir(meetingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= size)
        return true;
    out << "Writing " << size << " meetings into " << data << "\n";
    out.flush();
    const SyntheticLibrary::RealisticGenerator gen;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            const auto library = LocalLibraryStore::open(data);
            for (int i = next++; i < size && !failed; i = next++) {
                // Meeting 0 is the one 3-hour meeting.
                const int minutes = i == 0 ? 180 : 30 + int((quint64(i) * 2654435761u) % 31);
                if (!library.store.meetings().save(gen.meeting(i, minutes)))
                    failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    return !failed;
}

// Waits until the process has used less than 2% of a core over a quarter second
// (threads outside the pool, such as the writing of the cache, count too).
void waitUntilQuiet()
{
    for (;;) {
        const double before = cpuSeconds();
        QElapsedTimer window;
        window.start();
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
        if (cpuSeconds() - before < 0.02 * window.elapsed() / 1000.0)
            return;
    }
}

// Blocks until an event comes, as the application's event loop does:
// processEvents() with a time limit drops WaitForMoreEvents and would spin,
// counting the bench's own waiting as the keystroke's CPU.
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A measure stops taking samples once they have cost this much (a slow build
// would otherwise take hours at 20,000 meetings); the count says how many it took.
constexpr double budgetMs = 45000;

struct Times {
    std::vector<double> ms;
    double spent() const { return std::accumulate(ms.begin(), ms.end(), 0.0); }
    bool full() const { return spent() > budgetMs; }
    QString describe() const
    {
        if (ms.empty())
            return QStringLiteral("-");
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return QStringLiteral("median %1 ms, worst %2 ms (%3)")
            .arg(s[s.size() / 2], 0, 'f', 1)
            .arg(s.back(), 0, 'f', 1)
            .arg(s.size());
    }
};

template <typename F>
double timed(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QStringList args = app.arguments().mid(1);
    const bool memory = args.removeAll(QStringLiteral("--memory")) > 0;
    const bool paletteOnly = args.contains(QStringLiteral("--palette-only"));
    int paletteRounds = 1, phraseRounds = 1;
    for (const QString& a : args) {
        if (a.startsWith(QStringLiteral("--palette-rounds=")))
            paletteRounds = std::max(1, a.section(QLatin1Char('='), 1).toInt());
        if (a.startsWith(QStringLiteral("--phrase-rounds=")))
            phraseRounds = std::max(1, a.section(QLatin1Char('='), 1).toInt());
    }
    args.removeIf([](const QString& a) { return a.startsWith(QStringLiteral("--")); });
    const int size = !args.isEmpty() ? args.at(0).toInt() : 1000;
    const QString data = args.size() > 1 ? args.at(1)
                                         : QDir::tempPath() + QStringLiteral("/merivane-benchlib-%1").arg(size);
    if (size < 1 || !writeLibrary(data, size, out)) {
        out << "could not write the library\n";
        return 1;
    }

    const bool startupOnly = app.arguments().contains(QStringLiteral("--startup-only"));
    const bool filterOnlyRun = app.arguments().contains(QStringLiteral("--filter-only"));
    // --cache-folder=DIR keeps the cache between runs: the first launch runs only
    // while DIR holds none.
    QString keptCache;
    for (const QString& a : app.arguments())
        if (a.startsWith(QStringLiteral("--cache-folder=")))
            keptCache = QDir(a.section(QLatin1Char('='), 1)).absolutePath();
    std::optional<QTemporaryDir> cacheHome;
    if (!startupOnly && !keptCache.isEmpty()) {
        qputenv("XDG_CACHE_HOME", keptCache.toLocal8Bit());
        out << "Cache folder (kept): " << keptCache << "\n";
    }
    if (!startupOnly && (keptCache.isEmpty() || !QDir(keptCache + QStringLiteral("/Merivane")).exists())) {
        // The cache of a library this size is as large as its texts: never in the user's cache folder.
        if (keptCache.isEmpty()) {
            cacheHome.emplace();
            qputenv("XDG_CACHE_HOME", cacheHome->path().toLocal8Bit());
            out << "Cache folder (temporary): " << cacheHome->path() << "\n";
        }
        out << "-- First launch (no cache), in a process of its own:\n";
        out.flush();
        ::sync(); // as in launchAlone()
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QCoreApplication::applicationFilePath(),
                    {QString::number(size), data, QStringLiteral("--startup-only")});
        first.waitForFinished(-1);
        if (app.arguments().contains(QStringLiteral("--first-launch-only")))
            return first.exitStatus() == QProcess::NormalExit ? first.exitCode() : 1;
    }
    if (!startupOnly && !paletteOnly) {
        // Reads the library only: also with --filter-only.
        out << "-- Launch with the cache after its pages and those of every meeting.json were dropped from memory "
               "(as after a reboot), in a process of its own:\n";
        out.flush();
        dropLibraryFromMemory(data, qEnvironmentVariable("XDG_CACHE_HOME"));
        const LaunchFigures cold = launchAlone(data, size, out);
        out << "Cold launch with the cache: first listed after " << QString::number(cold.firstListedMs, 'f', 0)
            << " ms, all listed after " << QString::number(cold.wholeListMs, 'f', 0) << " ms, all checked against their files after "
            << QString::number(cold.checkedMs, 'f', 0) << " ms, all searchable after "
            << QString::number(cold.listedMs, 'f', 0) << " ms, " << QString::number(cold.cpuS, 'f', 1)
            << " CPU-s until quiet\n";
    }
    if (!startupOnly && !filterOnlyRun && !paletteOnly) {
        const QString cacheHomePath = qEnvironmentVariable("XDG_CACHE_HOME");
        // Each launch reads the library from the disk, as after a reboot: its pages
        // are dropped first.
        const auto coldLaunch = [&] {
            dropLibraryFromMemory(data, cacheHomePath);
            return launchAlone(data, size, out);
        };
        out << "-- Launch with the cache, nothing changed, in a process of its own:\n";
        out.flush();
        LaunchFigures cached = coldLaunch();
        if (cached.writtenBytes > 64 * 1024) {
            // Files written just before the first launch were too fresh to keep; this launch kept them.
            out << "-- Again, now that the cache holds every meeting:\n";
            out.flush();
            cached = coldLaunch();
        }
        out << "-- Launch after one meeting changed:\n";
        out.flush();
        const LaunchFigures oneChanged = changeOneMeeting(data) ? coldLaunch() : LaunchFigures{};
        out << "Launch with the cache: first listed after " << QString::number(cached.firstListedMs, 'f', 0)
            << " ms, all listed after " << QString::number(cached.wholeListMs, 'f', 0)
            << " ms (goal at 50k: < 1 s), all checked against their files after " << QString::number(cached.checkedMs, 'f', 0)
            << " ms, all searchable after " << QString::number(cached.listedMs, 'f', 0) << " ms (goal at 50k: < 10 s), "
            << QString::number(cached.cpuS, 'f', 1) << " CPU-s until quiet, wrote "
            << QString::number(megabytes(cached.writtenBytes), 'f', 2) << " MB\n";
        out << "After one meeting changed: all listed after " << QString::number(oneChanged.wholeListMs, 'f', 0)
            << " ms, all searchable after " << QString::number(oneChanged.listedMs, 'f', 0) << " ms, wrote "
            << QString::number(megabytes(oneChanged.writtenBytes), 'f', 2) << " MB (goal < 5 MB)\n";
        out.flush();
        // Rounds of a launch with nothing changed, then one after chmod -R: compared
        // pairwise in the same minutes, as the machine's load comes and goes.
        const qint64 firstCacheSize = cacheBytes(cacheHomePath);
        std::vector<double> timeRatios, cpuRatios, wholeLists;
        qint64 lastCacheSize = firstCacheSize;
        for (int round = 1; round <= 5; ++round) {
            out << "-- Round " << round << ": a launch with nothing changed, then one after chmod -R:\n";
            out.flush();
            const LaunchFigures plain = coldLaunch();
            if (!changePermissions(data)) {
                out << "chmod -R u+rw failed\n";
                return 1;
            }
            const LaunchFigures chmodded = coldLaunch();
            lastCacheSize = cacheBytes(cacheHomePath);
            timeRatios.push_back(chmodded.listedMs / std::max(1.0, plain.listedMs));
            cpuRatios.push_back(chmodded.cpuS / std::max(0.01, plain.cpuS));
            wholeLists.push_back(plain.wholeListMs);
            wholeLists.push_back(chmodded.wholeListMs);
            out << "Round " << round << ": nothing changed: all listed after " << QString::number(plain.wholeListMs, 'f', 0)
                << " ms, searchable after " << QString::number(plain.listedMs, 'f', 0) << " ms, "
                << QString::number(plain.cpuS, 'f', 1) << " CPU-s; after chmod -R: all listed after "
                << QString::number(chmodded.wholeListMs, 'f', 0) << " ms, searchable after "
                << QString::number(chmodded.listedMs, 'f', 0) << " ms, " << QString::number(chmodded.cpuS, 'f', 1)
                << " CPU-s, wrote " << QString::number(megabytes(chmodded.writtenBytes), 'f', 2) << " MB; "
                << QString::number(timeRatios.back(), 'f', 2) << "x the time and " << QString::number(cpuRatios.back(), 'f', 2)
                << "x the CPU; cache " << QString::number(megabytes(double(lastCacheSize)), 'f', 1) << " MB\n";
            out.flush();
        }
        out << "After chmod -R (median of 5 rounds): " << QString::number(median(timeRatios), 'f', 2)
            << "x the time until searchable and " << QString::number(median(cpuRatios), 'f', 2)
            << "x the CPU of a launch with the cache (goal: at most 2x); every meeting listed within "
            << QString::number(median(wholeLists), 'f', 0) << " ms (median), "
            << QString::number(*std::max_element(wholeLists.begin(), wholeLists.end()), 'f', 0)
            << " ms at most (goal at 50k: < 1 s)\n";
        out << "Cache file after 5 launches after chmod -R: " << QString::number(megabytes(double(lastCacheSize)), 'f', 1)
            << " MB, " << QString::number(100.0 * double(lastCacheSize - firstCacheSize) / double(std::max<qint64>(1, firstCacheSize)), 'f', 2)
            << " % from its first " << QString::number(megabytes(double(firstCacheSize)), 'f', 1) << " MB (goal: within 1 %)\n";
    }
    if (!startupOnly) {
        out << "-- Launch with the cache:\n";
        out.flush();
    }

    // Start-up: the model reads the library; the warm-up the shell starts at launch follows.
    const double cpuBefore = cpuSeconds();
    const double writtenBefore = bytesWritten();
    QElapsedTimer launch;
    launch.start();
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data + QStringLiteral("/Merivane")), LocalLibraryStore::open(data),
                   nullptr, AppModel::DefaultLibrary::none, AppModel::MeetingLoad::inBackground);
    const double windowMs = launch.nsecsElapsed() / 1e6;
    // The first meetings listed, while the rest is read or indexed.
    double firstListedMs = model.meetings().empty() ? -1 : windowMs;
    // Every meeting of the library listed (from the cache before its folder is checked,
    // or read), and every folder checked.
    const auto allListed = [&] { return model.meetings().size() >= size_t(size); };
    double wholeListMs = allListed() ? windowMs : -1;
    double checkedMs = model.isLoadingMeetings() ? -1 : windowMs;
    QObject::connect(&model, &AppModel::meetingsChanged, &model, [&] {
        if (firstListedMs < 0 && !model.meetings().empty())
            firstListedMs = launch.nsecsElapsed() / 1e6;
        if (wholeListMs < 0 && allListed())
            wholeListMs = launch.nsecsElapsed() / 1e6;
    });
    // The count of folders checked moves with no change to the list when they hold what was listed.
    QObject::connect(&model, &AppModel::meetingLoadProgressChanged, &model, [&] {
        if (checkedMs < 0 && model.expectedMeetingCount() > 0 && model.loadedMeetingCount() == model.expectedMeetingCount())
            checkedMs = launch.nsecsElapsed() / 1e6;
    });
    // While the list shows and the search is not complete, a filter keystroke asks the
    // index which meetings it holds (MeetingBrowserView::applyFilter, for the list's copy
    // of the meetings): how long that question waits. Once the model says the search is
    // complete the keystroke asks nothing of the kind (it looks in every meeting listed).
    double worstAskMs = -1;
    // When the model first says the search is complete (the palette and the filter
    // answer for every meeting listed), checked then: both word indexes current for
    // every meeting listed.
    double searchableMs = -1;
    const auto everyListedCurrent = [&](const std::vector<const Meeting*>& listed, const std::vector<bool>& inFilter) {
        if (!allListed() || std::find(inFilter.begin(), inFilter.end(), false) != inFilter.end())
            return false;
        const std::vector<bool> inSearch = model.meetingIndex().searchWords().current(listed);
        return std::find(inSearch.begin(), inSearch.end(), false) == inSearch.end();
    };
    const auto listedNow = [&] {
        std::vector<const Meeting*> listed;
        for (const Meeting& m : model.meetings())
            listed.push_back(&m);
        return listed;
    };
    bool completeButNotCurrent = false;
    const auto checkComplete = [&] {
        if (searchableMs >= 0 || !model.isLoadingMeetings() || !model.isSearchComplete())
            return;
        const double at = launch.nsecsElapsed() / 1e6;
        const std::vector<const Meeting*> listed = listedNow();
        if (everyListedCurrent(listed, model.meetingIndex().filterWords().current(listed)))
            searchableMs = at;
        else
            completeButNotCurrent = true;
    };
    QObject::connect(&model, &AppModel::isSearchCompleteChanged, &model, checkComplete);
    QTimer asking;
    asking.setInterval(100);
    QObject::connect(&asking, &QTimer::timeout, &model, [&] {
        if (!model.isLoadingMeetings() || model.meetings().empty() || model.isSearchComplete())
            return;
        QElapsedTimer asked;
        asked.start();
        // Asked of the model's own list, without the view's memo (the view keeps a copy of
        // the list to hold it by; the bench weighs the model alone): each meeting looked up.
        (void)MeetingListFilter::indexed(model.meetingIndex(), model.meetings(), nullptr);
        worstAskMs = std::max(worstAskMs, asked.nsecsElapsed() / 1e6);
    });
    asking.start();
    // Waiting blocks, as the application's event loop does (processEvents with a
    // time limit would spin and count as start-up work).
    if (model.isLoadingMeetings()) {
        QEventLoop loading;
        QObject::connect(&model, &AppModel::isLoadingMeetingsChanged, &loading, [&] {
            if (!model.isLoadingMeetings())
                loading.quit();
        });
        loading.exec();
    }
    const double loadedMs = launch.nsecsElapsed() / 1e6;
    asking.stop();
    if (searchableMs < 0 && !model.meetings().empty()) {
        const std::vector<const Meeting*> listed = listedNow();
        if (everyListedCurrent(listed, model.meetingIndex().filterWords().current(listed)))
            searchableMs = loadedMs;
    }
    if (wholeListMs < 0)
        wholeListMs = loadedMs;
    if (checkedMs < 0)
        checkedMs = loadedMs;
    const double loadCpu = cpuSeconds() - cpuBefore;
    waitUntilQuiet();
    drain();
    const double quietS = launch.nsecsElapsed() / 1e9;
    const double startupCpu = cpuSeconds() - cpuBefore;
    out << "Library: " << model.meetings().size() << " meetings in " << data << "\n";
    out << "Model made (the window could show): " << QString::number(windowMs, 'f', 0) << " ms\n";
    out << "First meetings listed: " << QString::number(firstListedMs, 'f', 0)
        << " ms after launch, all listed " << QString::number(wholeListMs, 'f', 0)
        << " ms, all checked against their files " << QString::number(checkedMs, 'f', 0)
        << " ms, reading ended " << QString::number(loadedMs, 'f', 0) << " ms\n";
    out << "Search complete (the model says so, both word indexes current for every meeting listed): "
        << (searchableMs < 0 ? QStringLiteral("not when the load ended") : QString::number(searchableMs, 'f', 0) + QStringLiteral(" ms after launch"))
        << (completeButNotCurrent ? " (SAID COMPLETE WITH A MEETING NOT CURRENT)" : "") << "\n";
    if (worstAskMs >= 0)
        out << "Meanwhile a filter keystroke's question to the word index waited at most "
            << QString::number(worstAskMs, 'f', 1) << " ms\n";
    out << "Start-up CPU: " << QString::number(startupCpu, 'f', 1) << " s (" << QString::number(loadCpu, 'f', 1)
        << " s until listed), quiet after " << QString::number(quietS, 'f', 1) << " s\n";
    out << "Resident memory after load: " << residentMegabytes() << " MB, anonymous " << anonymousMegabytes() << " MB";
    if (memory) {
        const Heap h = heap();
        out << " (heap in use " << QString::number(megabytes(h.inUse), 'f', 0) << " MB, kept free by malloc "
            << QString::number(megabytes(h.free), 'f', 0) << " MB)";
    }
    out << "\n";
    MeetingIndex& index = model.meetingIndex();
    out << "Word indexes: search " << index.searchBytes() / 1024 / 1024 << " MB, filter "
        << MeetingListFilter::indexBytes(index) / 1024 / 1024 << " MB (" << index.searchWords().wordCount()
        << " and " << index.filterWords().wordCount() << " words)\n";
    if (startupOnly)
        out << "Written until quiet: " << QString::number(megabytes(bytesWritten() - writtenBefore), 'f', 2) << " MB\n"
            << "@figures " << loadedMs << ' ' << startupCpu << ' ' << bytesWritten() - writtenBefore << ' ' << firstListedMs
            << ' ' << wholeListMs << ' ' << checkedMs << ' ' << searchableMs << "\n";
    out.flush();
    if (startupOnly)
        return 0;
    if (app.arguments().contains(QStringLiteral("--verify"))) {
        // What the launch listed against every meeting.json parsed afresh.
        const auto fresh = LocalLibraryStore::open(data).store.meetings().loadAll();
        const bool same = fresh && fresh->meetings == model.meetings();
        out << "Listed meetings equal a fresh parse: " << (same ? "yes" : "NO") << "\n";
        out.flush();
    }

    const double heapBeforeViews = memory ? heap().inUse : 0;
    model.setSelectedDestination(SidebarDestination::meetings());
    MeetingBrowserView browser(model);
    browser.resize(900, 800);
    browser.show();
    GlobalSearchView palette(model);
    palette.resize(640, 480);
    // Opened for the first time since the library was read: it prepares what its
    // searches share.
    const double paletteOpenMs = timed([&] {
        palette.show();
        drain();
    });
    const double viewBytes = memory ? heap().inUse - heapBeforeViews : 0;

    // The palette, typed key by key, then erased.
    QLineEdit* paletteField = palette.findChild<QLineEdit*>(QStringLiteral("searchField"));
    Times paletteKeys;
    Times searchAlone; // the model's results for the same text again, without the view
    // Every answer the palette gave, as one number: two builds answering alike print the same.
    size_t paletteAnswers = 0;
    const auto searchedAlone = [&] {
        std::vector<LocalSearchResult> answer;
        searchAlone.ms.push_back(timed([&] { answer = model.searchResults(); }));
        paletteAnswers = qHashMulti(paletteAnswers, qHashRange(answer.begin(), answer.end()));
    };
    const bool filterOnly = app.arguments().contains(QStringLiteral("--filter-only"));
    const QStringList paletteQueries = filterOnly ? QStringList()
                                                  : QStringList{QStringLiteral("facturacion"), QStringLiteral("presupuesto cliente"),
                                                                QStringLiteral("persona 12"), QStringLiteral("ramela")};
    // More than one round is for profiling: the time budget then does not apply.
    const auto more = [&] { return paletteRounds > 1 || !paletteKeys.full(); };
    for (int round = 0; round < paletteRounds; ++round) {
        for (const QString& query : paletteQueries) {
            for (qsizetype i = 0; i < query.size() && more(); ++i) {
                paletteKeys.ms.push_back(timed([&] {
                    QTest::sendKeyEvent(QTest::Click, paletteField, Qt::Key_unknown, QString(query.at(i)), Qt::NoModifier);
                    drain();
                    palette.repaint();
                }));
                searchedAlone();
            }
            while (!paletteField->text().isEmpty() && more()) {
                paletteKeys.ms.push_back(timed([&] {
                    QTest::keyClick(paletteField, Qt::Key_Backspace);
                    drain();
                    palette.repaint();
                }));
                searchedAlone();
            }
        }
    }
    // Closed, as it is while one works in the list.
    palette.hide();
    paletteField->clear();
    model.setSearchQuery(QString());
    drain();
    out << "Palette opened: " << QString::number(paletteOpenMs, 'f', 1) << " ms\n";
    out << "Palette keystroke: " << paletteKeys.describe() << "; its search alone, done again: " << searchAlone.describe()
        << "\n";
    if (!paletteKeys.ms.empty())
        out << "Palette answers (every keystroke's, as one number): " << QString::number(paletteAnswers, 16) << "\n";
    out.flush();
    if (paletteOnly)
        return 0;

    // The meeting filter: first keystroke of a fresh filter, the later ones, and
    // those of a text with a space in it.
    // A keystroke is timed on the interface thread (until the event loop is free
    // again), until the rows at the top of the list are final and until all are (a
    // text with a space over a large library is looked for on other threads, the
    // top of the list first).
    QLineEdit* filter = browser.searchField();
    Times first, later, spaced, spacedTop, spacedRows;
    // Every list the filter gave, as one number: two builds answering alike print the same.
    size_t filterAnswers = 0;
    const auto noteRows = [&] {
        const std::vector<QUuid> rows = browser.filteredMeetingIDs();
        filterAnswers = qHashMulti(filterAnswers, qHashRange(rows.begin(), rows.end()));
    };
    auto type = [&](const QString& text, bool measured = true) {
        filter->clear();
        drain();
        if (!measured) {
            filter->setText(text);
            while (browser.isFiltering())
                waitForEvents();
            drain();
            return;
        }
        for (qsizetype i = 0; i < text.size() && first.spent() + later.spent() + spacedRows.spent() < budgetMs; ++i) {
            QElapsedTimer rows;
            rows.start();
            const double ms = timed([&] {
                QTest::sendKeyEvent(QTest::Click, filter, Qt::Key_unknown, QString(text.at(i)), Qt::NoModifier);
                drain();
                browser.repaint();
            });
            while (!browser.showsFirstRows())
                waitForEvents();
            browser.repaint();
            const double topMs = rows.nsecsElapsed() / 1e6;
            while (browser.isFiltering())
                waitForEvents();
            drain();
            browser.repaint();
            const double rowsMs = rows.nsecsElapsed() / 1e6;
            noteRows();
            if (i == 0) {
                first.ms.push_back(ms);
            } else if (text.left(i + 1).trimmed().contains(QLatin1Char(' '))) {
                spaced.ms.push_back(ms);
                spacedTop.ms.push_back(topMs);
                spacedRows.ms.push_back(rowsMs);
            } else {
                later.ms.push_back(ms);
            }
        }
    };
    if (phraseRounds == 1)
        for (const QString& text : {QStringLiteral("facturación"), QStringLiteral("presupuesto de"),
                                    QStringLiteral("ramela"), QStringLiteral("persona 12")})
            type(text);
    // Phrases of words found in nearly every meeting, typed key by key: each key
    // from the first space on, until all rows are final, and the CPU it cost (every thread).
    out << "Common-word phrases (goal at 20k: all rows final within 150 ms median, 300 ms worst; under 0.5 CPU-s a key):\n";
    for (int round = 0; round < phraseRounds; ++round)
    for (const QString& phrase : {QStringLiteral("precio en"), QStringLiteral("reunión de"), QStringLiteral("de la")}) {
        filter->clear();
        drain();
        Times final;
        double worstCpu = 0, cpuSum = 0;
        size_t rowsListed = 0;
        QStringList perKey;
        for (qsizetype i = 0; i < phrase.size(); ++i) {
            const bool spaced = phrase.left(i + 1).trimmed().contains(QLatin1Char(' '));
            const double cpuAt = cpuSeconds();
            QElapsedTimer rows;
            rows.start();
            QTest::sendKeyEvent(QTest::Click, filter, Qt::Key_unknown, QString(phrase.at(i)), Qt::NoModifier);
            drain();
            while (browser.isFiltering())
                waitForEvents();
            drain();
            browser.repaint();
            if (!spaced)
                continue;
            final.ms.push_back(rows.nsecsElapsed() / 1e6);
            const double cpu = cpuSeconds() - cpuAt;
            noteRows();
            worstCpu = std::max(worstCpu, cpu);
            cpuSum += cpu;
            rowsListed = browser.filteredMeetingIDs().size();
            perKey << QStringLiteral("\"%1\" %2 ms %3 CPU-s")
                          .arg(phrase.left(i + 1))
                          .arg(final.ms.back(), 0, 'f', 0)
                          .arg(cpu, 0, 'f', 2);
        }
        out << "  \"" << phrase << "\": all rows final " << final.describe() << "; CPU a key "
            << QString::number(final.ms.empty() ? 0 : cpuSum / double(final.ms.size()), 'f', 2) << " s mean, "
            << QString::number(worstCpu, 'f', 2) << " s worst; " << rowsListed << " meetings (" << perKey.join(QStringLiteral(", "))
            << ")\n";
        out.flush();
    }
    filter->clear();
    drain();
    out << "Filter, first keystroke: " << first.describe() << "\n";
    out << "Filter, later keystrokes: " << later.describe() << "\n";
    out << "Filter answers (every keystroke's rows, as one number): " << QString::number(filterAnswers, 16) << "\n";
    out << "Filter, keystrokes with a space: " << spaced.describe() << " on the interface thread; " << spacedTop.describe()
        << " until the rows at the top are final; " << spacedRows.describe() << " until all rows are final\n";
    out.flush();

    // Back to the filtered list after opening a meeting.
    type(QStringLiteral("ramela"), false);
    Times back;
    const std::vector<QUuid> listed = browser.filteredMeetingIDs();
    for (size_t i = 0; i < std::min<size_t>(6, listed.size()) && !back.full(); ++i) {
        model.selectMeeting(listed[i], false);
        drain();
        browser.repaint();
        auto* button = browser.findChild<QToolButton*>(QStringLiteral("DetailBackButton"));
        if (!button || !browser.isShowingDetail())
            break;
        back.ms.push_back(timed([&] {
            button->click();
            drain();
            browser.repaint();
        }));
    }
    out << "Back to the filtered list: " << back.describe() << ", " << listed.size() << " listed\n";

    // The 3-hour meeting.
    filter->clear();
    drain();
    std::optional<QUuid> longest;
    for (const Meeting& m : model.meetings())
        if (m.title.startsWith(QStringLiteral("Reunión 0 ")))
            longest = m.id;
    if (longest) {
        const double ms = timed([&] {
            model.selectMeeting(*longest, false);
            drain();
            browser.repaint();
        });
        out << "Opening the 3-hour meeting: " << QString::number(ms, 'f', 1) << " ms\n";
        if (auto* button = browser.findChild<QToolButton*>(QStringLiteral("DetailBackButton")))
            button->click();
        drain();
    }
    out << "Resident memory after filtering: " << residentMegabytes() << " MB, anonymous " << anonymousMegabytes()
        << " MB (goal at 50k: under 1 GB anonymous)\n";
    if (memory)
        out << memoryBreakdown(model.meetingIndex(), model.meetings(), viewBytes) << "\n";
    return 0;
}
