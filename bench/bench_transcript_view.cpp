// The transcript tab on a three-hour meeting of 2,500 utterances: opening it
// (rows built, measured, laid out and the first screen painted), the warm-up
// that prepares the plain transcript from the event loop afterwards, and
// filtering keystroke by keystroke (filter, relayout and paint of what is in
// sight), the first keystroke that leaves no row (the plain transcript shows)
// apart.
//   scripts/test-env build/bench/bench_transcript_view
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "kit/Style.h"
#include "meeting/TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextStream>
#include <QTimer>
#include <ctime>

namespace {
using BenchTiming::ms;
using BenchTiming::cpuMs;
QString f2(double v) { return QString::number(v, 'f', 2); }

// Every thread of the process (the keystroke's thread is the one that counts).
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times what one object's events take: the warm-up's steps are its timer's events.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* watched = nullptr;
    int events = 0;
    double longest = 0, longestCpu = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!watched || receiver != watched)
            return QApplication::notify(receiver, event);
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        longest = std::max(longest, ms(t));
        longestCpu = std::max(longestCpu, cpuMs() - cpu0);
        ++events;
        return done;
    }
};

// The tab as the detail screen hosts it: in a scrolling column 690 wide.
struct Hosted {
    QScrollArea area;
    TranscriptView* view;
    Hosted(AppModel& model, const Meeting& meeting)
    {
        view = new TranscriptView(model, meeting);
        area.setWidgetResizable(true);
        area.setWidget(view);
        area.resize(690, 800);
        area.show();
        QApplication::processEvents();
        area.repaint();
    }
};
} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261215);

    Meeting meeting;
    meeting.title = QStringLiteral("Tres horas");
    meeting.startedAt = Timestamp{780000000.0};
    meeting.endedAt = meeting.startedAt.addingSeconds(3 * 3600);
    std::vector<TranscriptSegment> segments;
    while (segments.size() < 2500) {
        for (TranscriptSegment& s : gen.segments(2000))
            if (segments.size() < 2500)
                segments.push_back(std::move(s));
    }
    QStringList lines;
    for (size_t i = 0; i < segments.size(); ++i) {
        TranscriptSegment& s = segments[i];
        s.startTime = double(i) * 4.32; // three hours
        lines << QLatin1Char('[') + displayName(s.speaker) + QStringLiteral("] ") + s.text;
    }
    meeting.transcript = lines.join(QLatin1Char('\n'));
    meeting.transcriptSegments = segments;

    AppTestHandles handles;
    auto model = std::make_unique<AppModel>(makeTestServices(handles, scratch.path()), std::nullopt, nullptr,
                                            AppModel::DefaultLibrary::none);
    AppModelTestAccess(*model).setMeetings({meeting});
    {
        // Fonts, style and the first paint are loaded once per process.
        Meeting small = meeting;
        small.transcriptSegments = std::vector<TranscriptSegment>(segments.begin(), segments.begin() + 20);
        Hosted warm(*model, small);
    }

    out << "Transcript: " << meeting.transcriptSegments.size() << " segments, "
        << meeting.transcript.size() / 1024 << " KiB of text\n";
    double best = 1e9, worst = 0, bestCpu = 1e9, worstCpu = 0;
    for (int run = 0; run < 5; ++run) {
        const double cpu0 = cpuMs();
        QElapsedTimer open;
        open.start();
        Hosted hosted(*model, meeting);
        const double elapsed = ms(open), cpu = cpuMs() - cpu0;
        best = std::min(best, elapsed);
        worst = std::max(worst, elapsed);
        bestCpu = std::min(bestCpu, cpu);
        worstCpu = std::max(worstCpu, cpu);
    }
    out << "Opening the tab (built, measured, laid out, painted): best " << f2(best) << " ms, worst " << f2(worst)
        << " ms over 5 runs; processor time of this thread: best " << f2(bestCpu) << " ms, worst " << f2(worstCpu)
        << " ms\n";

    Hosted hosted(*model, meeting);
    {
        // The user reads before typing: the event loop is idle and the warm-up runs
        // in steps, one per turn of the loop. The turns also carry the paints of the
        // view settling after opening, so the steps are timed on their own too.
        app.watched = hosted.view->findChild<QTimer*>(QStringLiteral("transcriptWarmUp"));
        int steps = 0;
        double longest = 0, longestCpu = 0, totalCpu = 0;
        QElapsedTimer all;
        all.start();
        while (hosted.view->isWarmingUp()) {
            const double cpu0 = cpuMs();
            QElapsedTimer t;
            t.start();
            app.processEvents();
            const double cpu = cpuMs() - cpu0;
            longest = std::max(longest, ms(t));
            longestCpu = std::max(longestCpu, cpu);
            totalCpu += cpu;
            ++steps;
        }
        app.watched = nullptr;
        out << "Warm-up after opening: " << app.events << " steps, longest " << f2(app.longest)
            << " ms (processor time of this thread " << f2(app.longestCpu) << " ms); " << steps
            << " turns of the event loop in " << f2(ms(all)) << " ms, longest turn " << f2(longest)
            << " ms (processor time " << f2(longestCpu) << " ms, all turns " << f2(totalCpu) << " ms)\n";
    }
    QLineEdit* field = hosted.view->searchField();
    const QString typed = QStringLiteral("presupuesto del jueves");
    double total = 0, worstKey = 0, totalCpu = 0, worstKeyCpu = 0;
    int keystrokes = 0;
    std::vector<std::pair<double, QString>> slowest;
    struct Step {
        QString text;
        double wall = -1, cpu = 0, processCpu = 0;
    } firstNoMatch;
    auto keystroke = [&](const QString& text) {
        const bool showedRows = hosted.view->content() == TranscriptView::Content::rows;
        const double cpu0 = cpuMs(), process0 = processCpuMs();
        QElapsedTimer t;
        t.start();
        field->setText(text);
        app.processEvents(); // layout and the paint it asks for
        hosted.area.repaint();
        const double elapsed = ms(t), cpu = cpuMs() - cpu0;
        if (firstNoMatch.wall < 0 && showedRows && hosted.view->content() == TranscriptView::Content::plainTranscript)
            firstNoMatch = Step{text, elapsed, cpu, processCpuMs() - process0};
        total += elapsed;
        totalCpu += cpu;
        worstKey = std::max(worstKey, elapsed);
        worstKeyCpu = std::max(worstKeyCpu, cpu);
        ++keystrokes;
        slowest.emplace_back(cpu, text);
    };
    for (int round = 0; round < 3; ++round) {
        QString text;
        for (const QChar c : typed)
            keystroke(text += c);
        while (!text.isEmpty())
            keystroke(text.chopped(1)), text.chop(1);
    }
    out << "Filtering, per keystroke (filter, layout, paint): mean " << f2(total / keystrokes) << " ms, worst "
        << f2(worstKey) << " ms over " << keystrokes << " keystrokes; processor time of this thread: mean "
        << f2(totalCpu / keystrokes) << " ms, worst " << f2(worstKeyCpu) << " ms\n";

    out << "  first keystroke that leaves no row (\"" << firstNoMatch.text << "\", the plain transcript shows): "
        << f2(firstNoMatch.wall) << " ms; processor time of this thread " << f2(firstNoMatch.cpu)
        << " ms, of the process " << f2(firstNoMatch.processCpu) << " ms\n";

    std::sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    out << "  slowest keystrokes (processor time):";
    for (size_t i = 0; i < 4 && i < slowest.size(); ++i)
        out << " \"" << slowest[i].second << "\" " << f2(slowest[i].first) << " ms;";
    out << "\n";

    {
        // Typed at once after opening, before the warm-up could finish: the plain
        // transcript is then split and measured by the keystroke itself.
        Hosted cold(*model, meeting);
        QLineEdit* coldField = cold.view->searchField();
        coldField->setText(QStringLiteral("presupuesto del "));
        app.processEvents();
        const bool warming = cold.view->isWarmingUp();
        const double cpu0 = cpuMs(), process0 = processCpuMs();
        QElapsedTimer t;
        t.start();
        coldField->setText(QStringLiteral("presupuesto del j"));
        app.processEvents();
        cold.area.repaint();
        out << "  the same keystroke typed at once after opening (warm-up " << (warming ? "unfinished" : "finished")
            << "): " << f2(ms(t)) << " ms; processor time of this thread " << f2(cpuMs() - cpu0)
            << " ms, of the process " << f2(processCpuMs() - process0) << " ms\n";
    }

    // The filter alone, without layout or paint.
    QElapsedTimer t;
    t.start();
    QString text;
    for (const QChar c : typed)
        (void)visibleTranscriptSegments(meeting.transcriptSegments, text += c);
    out << "  of which the sort and filter of the segments alone: " << f2(ms(t) / typed.size()) << " ms per keystroke\n";
    return 0;
}
