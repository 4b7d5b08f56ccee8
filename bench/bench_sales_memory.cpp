// The sales tab's local memory on a library of 1,000 meetings: typing a company
// into the research form, keystroke by keystroke (the related meetings asked of
// the model, the rows rebuilt, layout and paint), and back.
//   scripts/test-env build/bench/bench_sales_memory
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "kit/Style.h"
#include "meeting/SalesIntelligenceView.h"
#include "sales/SalesResearchSection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>
#include <ctime>

using BenchTiming::ms;
using BenchTiming::cpuMs;

// Builds the library, opens the form over it, times the model's query by itself, then feeds
// keystrokes through the real field. Printing is kept outside the timed stretches, so writing the
// results adds nothing to the figures.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261215);

    std::vector<Meeting> meetings;
    for (int i = 0; i < 1000; ++i)
        meetings.push_back(gen.meeting(i + 1, 600));
    // The meeting the tab is for has nobody yet: the form starts blank.
    Meeting shown = gen.meeting(1001, 600);
    shown.participants.clear();
    meetings.push_back(shown);
    // Newest first; meetings with the same start keep the order they were generated in.
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, scratch.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    AppModelTestAccess(model).setMeetings(meetings);

    // The clock starts before the view is constructed, so the opening figure takes in building the
    // form as well as its first paint.
    QElapsedTimer open;
    open.start();
    SalesIntelligenceView view(model, shown);
    view.resize(690, 1400);
    view.show();
    // repaint paints at once instead of queueing it; processEvents then delivers what showing the
    // view left in the queue, so that work falls into the opening figure and not into the first
    // keystroke.
    view.repaint();
    app.processEvents();
    out << "Sales tab over 1,000 meetings opened and painted: " << QString::number(ms(open), 'f', 1) << " ms\n";

    {
        // The model's query alone.
        QElapsedTimer t;
        t.start();
        const int runs = 20;
        // Summed over the 20 runs and divided by them when printed, which gives the meetings
        // listed per query.
        size_t found = 0;
        for (int i = 0; i < runs; ++i)
            found += model.relatedSalesMeetings(shown, QString(), QStringLiteral("empresa 17"), 5).size();
        out << "  the related meetings alone: " << QString::number(ms(t) / runs, 'f', 2) << " ms per query (" << found / runs
            << " listed)\n";
    }

    const QString typed = QStringLiteral("Empresa 17 S.A.");
    QLineEdit* field = view.researchSection()->companyField();
    double worst = 0, total = 0, worstCpu = 0, totalCpu = 0;
    int keystrokes = 0;
    double setTextMs = 0, worstFirstRound = 0;
    auto keystroke = [&](const QString& text) {
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        field->setText(text);
        // Read before the event loop turns, so it holds only what runs synchronously inside
        // setText; the same clock runs on for the full figure.
        setTextMs += ms(t);
        app.processEvents(); // layout and the paint it asks for
        const double elapsed = ms(t), cpu = cpuMs() - cpu0;
        worst = std::max(worst, elapsed);
        // keystrokes is raised at the end of the lambda. The text has 15 characters and a round is
        // 30 keystrokes, so counts 0 to 29 are the first round.
        if (keystrokes < int(typed.size()) * 2)
            worstFirstRound = std::max(worstFirstRound, elapsed);
        total += elapsed;
        worstCpu = std::max(worstCpu, cpu);
        totalCpu += cpu;
        ++keystrokes;
    };
    for (int round = 0; round < 3; ++round) {
        for (int n = 1; n <= typed.size(); ++n)
            keystroke(typed.left(n));
        // Starts one character short, because setting the full text again would change nothing,
        // and goes down to the empty text, so the next round begins with a blank field. Three
        // rounds make 90 keystrokes.
        for (int n = int(typed.size()) - 1; n >= 0; --n)
            keystroke(typed.left(n));
    }
    out << "Typing a company over 1,000 meetings, per keystroke (query, rows, layout, paint): mean "
        << QString::number(total / keystrokes, 'f', 2) << " ms, worst " << QString::number(worst, 'f', 2) << " ms over "
        << keystrokes << " keystrokes; processor time of this thread: mean " << QString::number(totalCpu / keystrokes, 'f', 2)
        << " ms, worst " << QString::number(worstCpu, 'f', 2) << " ms\n";
    out << "  worst of the first round (first showing of the rows): " << QString::number(worstFirstRound, 'f', 2)
        << " ms\n";
    out << "  of which the text change and the memory's refresh, before layout and paint: mean "
        << QString::number(setTextMs / keystrokes, 'f', 2) << " ms\n";
    out << "Queries asked of the model: " << view.localHistoryQueries() << "\n";
    return 0;
}
