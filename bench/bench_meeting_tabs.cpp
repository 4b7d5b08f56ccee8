// A meeting with 500 action items: its tasks tab opened in the detail screen's
// scrolling column (built, laid out and painted once), and its follow-up tab
// for comparison. The figure to watch is the tasks tab: it should stay under
// 30 ms.
//   scripts/test-env build/bench/bench_meeting_tabs
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "kit/Style.h"
#include "meeting/FollowUpView.h"
#include "meeting/MeetingTasksView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTextStream>
#include <ctime>
#include <functional>

namespace {
using BenchTiming::ms;
using BenchTiming::cpuMs;
// Opens the tab `make` builds in place of the column's current content, as the
// detail screen does when a tab is chosen, `runs` times; prints the spread.
void measure(QTextStream& out, QApplication& app, QScrollArea& column, const QString& what, int runs,
             const std::function<QWidget*()>& make)
{
    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run) {
        delete column.takeWidget();
        app.processEvents();
        const double cpu0 = cpuMs();
        QElapsedTimer open;
        open.start();
        column.setWidget(make());
        app.processEvents(); // layout
        column.repaint();
        app.processEvents();
        walls.push_back(ms(open));
        cpus.push_back(cpuMs() - cpu0);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    out << what << ", " << runs << " openings: median " << QString::number(walls[walls.size() / 2], 'f', 1)
        << " ms, " << QString::number(walls.front(), 'f', 1) << " to " << QString::number(walls.back(), 'f', 1)
        << " ms (processor median " << QString::number(cpus[cpus.size() / 2], 'f', 1) << " ms)\n";
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261214);

    Meeting meeting = gen.meeting(1, 2000);
    meeting.summary->actionItems.clear();
    for (int k = 0; k < 500; ++k)
        meeting.summary->actionItems.push_back(
            ActionItem{QUuid::createUuid(), gen.sentence(), k % 3 ? std::optional(QStringLiteral("Ana")) : std::nullopt,
                       k % 4 ? std::nullopt : std::optional(meeting.startedAt.addingSeconds(86400 * 3)), k % 5 == 0});
    meeting.summary->followUpEmail = gen.sentence() + QStringLiteral("\n\n") + gen.sentence();

    AppTestHandles handles;
    AppModel model(makeTestServices(handles, scratch.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    AppModelTestAccess(model).setMeetings({meeting});

    // The detail screen's column: 690 wide, scrolling as a whole.
    QScrollArea column;
    column.setWidgetResizable(true);
    column.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column.resize(690, 800);
    column.show();
    // Fonts, style and icons are loaded once per process: not part of a tab.
    column.setWidget(new MeetingTasksView(model, meeting));
    column.repaint();
    app.processEvents();

    measure(out, app, column, QStringLiteral("Tasks tab of a meeting with 500 action items"), 9,
            [&] { return new MeetingTasksView(model, meeting); });
    measure(out, app, column, QStringLiteral("Follow-up tab of the same meeting"), 9,
            [&] { return new FollowUpView(model, meeting, meeting.summary->followUpEmail); });
    delete column.takeWidget();
    return 0;
}
