// Median times of the on-device engines over synthetic Spanish material:
// the extractive summary of a three-hour transcript, a local answer over a
// library of 1,000 meetings and a local search of the same library.
// Usage: bench_local_engines [runs] [part of a case name]
#include "engines/ExtractiveInsightsEngine.h"
#include "records/LibraryModels.h"
#include "search/LocalSearchEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <random>
#include <time.h>

#include "SyntheticLibrary.h"

namespace {
using SyntheticLibrary::Generator;

// Counts only the thread that calls it: work handed to another thread would not appear. Single
// readings mean little, so callers subtract two. 2 s and 500,000,000 ns give 2500.
double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// "wall ms (cpu ms)": medians of both, after a first run (shown apart: it
// builds what the engines keep per meeting). On a busy machine the processor
// time of this thread is the steadier figure.
QString medianMilliseconds(int runs, const std::function<void()>& dropKept, const std::function<void()>& work)
{
    // Called once, so only the first run starts with nothing kept; the runs in the loop reuse what
    // that one built and are the ones behind the medians.
    dropKept();
    QElapsedTimer first;
    first.start();
    work();
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    std::vector<double> wall, cpu;
    // Needs at least one run, since the medians below index into the lists; main() clamps its
    // argument for this.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMilliseconds();
        timer.start();
        work();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
    // The two lists are sorted apart, so the wall and processor medians may come from different
    // runs. The middle index takes the sixth of 11 values, and the upper of the two middle ones
    // for an even count.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return QStringLiteral("%1 ms (processor %2 ms), first run %3 ms")
        .arg(wall[wall.size() / 2], 0, 'f', 1)
        .arg(cpu[cpu.size() / 2], 0, 'f', 1)
        .arg(firstMs, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // toInt() gives 0 for text that is not a number, so that, 0 and negative counts all become one
    // run.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 11;
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTextStream out(stdout);
    const QLocale chile(QLocale::Spanish, QLocale::Chile);
    Generator gen(20261214);

    // Drawn before the library on purpose: bench_meeting_browser makes this same call first to get
    // the same 1,000 meetings. Changing the draws here means changing them there.
    Meeting longMeeting = gen.meeting(0, 30000);
    longMeeting.title = QStringLiteral("Taller de tres horas");
    qsizetype longChars = 0;
    for (const auto& s : longMeeting.transcriptSegments.toVector())
        longChars += s.text.size();

    std::vector<Meeting> library;
    qsizetype libraryChars = 0;
    for (int i = 0; i < 1000; ++i) {
        // The length is drawn before the meeting itself, as arguments are evaluated before the
        // call.
        library.push_back(gen.meeting(i + 1, gen.between(1500, 7500)));
        libraryChars += library.back().searchableText().size();
    }
    const std::vector<MeetingFolder> folders{{QUuid::createUuid(), QStringLiteral("Clientes"), Timestamp{}},
                                             {QUuid::createUuid(), QStringLiteral("Equipo interno"), Timestamp{}}};
    const std::vector<NoteTemplate>& templates = NoteTemplate::builtIns();

    const ExtractiveInsightsEngine insights(chile);
    // Shared with the search engine, so that dropKept can clear through this pointer the words
    // that engine works from.
    const auto index = std::make_shared<MeetingIndex>();
    const LocalSearchEngine search(index, chile);
    // Clears both engines whichever case is next, so a case's first run does not profit from what
    // the case before it left behind.
    const auto dropKept = [&] {
        insights.dropCachedText();
        index->clearSearchWords();
    };

    out << "Synthetic three-hour transcript: " << longMeeting.transcriptSegments.size() << " segments, " << longChars
        << " characters\n";
    out << "Synthetic library: 1000 meetings, " << libraryChars << " characters of searchable text\n";
    out << "Median of " << runs << " runs, one thread:\n" << Qt::flush;

    const QString question = QStringLiteral("¿Qué acordamos sobre el precio?");
    const std::vector<Meeting> chatContext(library.begin(), library.begin() + 8);
    // The lambdas hold references to the locals above, which outlive the loop that runs them. The
    // template case takes index 2, so it needs at least three built-in templates.
    const std::vector<std::pair<QString, std::function<void()>>> cases{
        {"summarize (three hours)", [&] { insights.summarize(longMeeting, Timestamp{}).value(); }},
        {"summarize with a template", [&] { insights.summarize(longMeeting, Timestamp{}, templates[2]).value(); }},
        {"answer over 1000 meetings", [&] { insights.answer(question, library); }},
        {"answer over 8 meetings", [&] { insights.answer(question, chatContext); }},
        {"search 1000 meetings, one word", [&] { search.search(QStringLiteral("facturacion"), library, folders, templates, 30); }},
        {"search 1000 meetings, three words",
         [&] { search.search(QStringLiteral("propuesta precio ñuñoa"), library, folders, templates, 30); }},
    };
    // An empty filter runs every case; otherwise the match is a case-sensitive part of the name,
    // so "answer" runs two cases and "1000 meetings" three. A filter that fits none prints just
    // the heading and still returns 0. Flushing after each case shows its result as soon as it is
    // ready.
    for (const auto& [name, work] : cases)
        if (filter.isEmpty() || name.contains(filter))
            out << "  " << name.leftJustified(36) << medianMilliseconds(runs, dropKept, work) << "\n" << Qt::flush;
    return 0;
}
