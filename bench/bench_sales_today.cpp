// The "Hoy" screen rebuilding over a large library: 1,000 meetings (about 1,000
// words each) with dated tasks around today, sales readings on a quarter of
// them and transcripts waiting for one on the rest. One rebuild asks the
// engine again, replaces the rows, and lays out and paints the screen.
//   scripts/test-env build/bench/bench_sales_today
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "clock/Clock.h"
#include "kit/Style.h"
#include "sales/SalesTodayView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <ctime>

using BenchTiming::PaintCounter;
using BenchTiming::ms;
using BenchTiming::cpuMs;

// Prepares the meetings completely before the model takes them, shows the screen once, times the
// engine and the row building by themselves, and then times 60 full rebuilds.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261214);

    std::vector<Meeting> meetings;
    for (int i = 0; i < 1000; ++i)
        meetings.push_back(gen.meeting(i + 1, 1000));
    // Newest first, which the next statement needs: it takes the front meeting as the latest one.
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
    // Two hours after the latest start, so every meeting lies in the past whatever dates were
    // generated.
    const Timestamp now = meetings.front().startedAt.addingSeconds(7200);
    ScopedClock clock(now);
    for (std::size_t i = 0; i < meetings.size(); ++i) {
        Meeting& m = meetings[i];
        // Indexes 0, 7, 14 and so on up to 994: 143 archived meetings, the newest among them.
        m.isArchived = i % 7 == 0;
        // Three tasks each: overdue, due this week, or later; a fifth already done.
        for (int t = 0; t < 3; ++t) {
            // The half day keeps a due date from falling exactly on now: a draw of -1 is 12 hours
            // overdue, and 0 is due in 12 hours.
            const double days = gen.between(-20, 20) + 0.5;
            // Braces evaluate their items from left to right, so the generator is asked for the
            // sentence and then the done flag in a fixed order.
            m.summary->actionItems.push_back({QUuid::createUuid(), gen.sentence(), std::nullopt,
                                              now.addingSeconds(days * 86400), gen.between(0, 4) == 0});
        }
        if (i % 4 == 0) {
            SalesAnalysis analysis;
            // Of the 250 meetings with a reading, those at multiples of 8 are low and the other
            // 125 strong.
            analysis.momentum = i % 8 == 0 ? DealMomentum::low : DealMomentum::strong;
            analysis.recommendedNextStep = gen.sentence() + QLatin1Char(' ') + gen.sentence();
            m.salesAnalysis = analysis;
        }
    }

    AppTestHandles handles;
    AppModel model(makeTestServices(handles, scratch.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    AppModelTestAccess(model).setMeetings(meetings);

    SalesTodayView view(model);
    view.resize(1000, 900);
    view.show();
    // Gets the first layout and paint out of the way before anything is timed.
    app.processEvents();

    const std::vector<SalesPriority> listed = SalesPriorityEngine::priorities(model.meetings(), now);
    {
        QElapsedTimer t;
        t.start();
        const int rounds = 100;
        for (int i = 0; i < rounds; ++i)
            SalesPriorityEngine::priorities(model.meetings(), now);
        const double engine = ms(t) / rounds;
        // The engine's mean is already stored, so the same clock can start again for the rows.
        t.restart();
        for (int i = 0; i < rounds; ++i)
            SalesPriorityListModel::items(listed);
        out << "Entries listed: " << listed.size() << " (in " << view.sectionTitles().join(QStringLiteral(", "))
            << "); alone, the engine takes " << QString::number(engine, 'f', 2) << " ms and the rows "
            << QString::number(ms(t) / rounds, 'f', 2) << " ms\n";
    }

    PaintCounter counter;
    const int rounds = 60;
    int paints = 0;
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        // On the application object the filter sees the events of every widget. It is in place
        // only for the measured rebuild, and the count starts from zero each time.
        app.installEventFilter(&counter);
        counter.paints = 0;
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        view.rebuild();
        app.processEvents(); // layout of the visible rows and their paint
        wall.push_back(ms(t));
        cpu.push_back(cpuMs() - cpu0);
        app.removeEventFilter(&counter);
        paints += counter.paints;
    }
    double sum = 0;
    for (double v : wall)
        sum += v;
    // Each list is sorted by itself, so the same index in wall and cpu need not be the same
    // rebuild. Index 30 of 60 is the upper of the two middle values.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    // The paint count is divided as whole numbers: 150 paints over 60 rebuilds print as 2.
    out << "Hoy rebuild over 1,000 meetings (engine, rows, layout, paint): mean " << QString::number(sum / rounds, 'f', 2)
        << " ms, median " << QString::number(wall[rounds / 2], 'f', 2) << " ms, worst "
        << QString::number(wall.back(), 'f', 2) << " ms over " << rounds << " rebuilds; processor median "
        << QString::number(cpu[rounds / 2], 'f', 2) << " ms, worst " << QString::number(cpu.back(), 'f', 2)
        << " ms; widgets painted per rebuild: " << paints / rounds << "\n";
    return 0;
}
