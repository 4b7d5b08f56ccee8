// The home screen rebuilding over a large library: 1,000 meetings (about 1,000
// words each) and 200 calendar events, with a recommendation showing. One
// rebuild derives the lists, replaces the banner, card and history, and lays
// out and paints the screen.
//   scripts/test-env build/bench/bench_home_view
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "clock/Clock.h"
#include "home/HomeView.h"
#include "kit/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <ctime>

using BenchTiming::PaintCounter;
using BenchTiming::ms;
using BenchTiming::cpuMs;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261214);

    std::vector<Meeting> meetings;
    for (int i = 0; i < 1000; ++i) {
        // The flags follow the order of generation, before the sort, so they do not depend on a
        // meeting's date: 143 of the 1,000 are archived (0, 7, ... 994) and 91 are still
        // transcribing (0, 11, ... 990).
        Meeting m = gen.meeting(i + 1, 1000);
        m.isArchived = i % 7 == 0;
        m.status = i % 11 == 0 ? Meeting::Status::transcribing : Meeting::Status::ready;
        meetings.push_back(std::move(m));
    }
    // Newest first, which the next step relies on: front() is taken as the newest meeting to set
    // the time of the run.
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
    // "Now" is just after the newest meeting; the events lie around it, some already over.
    const Timestamp now = meetings.front().startedAt.addingSeconds(7200);
    // Declared ahead of the model and the view, so it is destroyed after both and stays in force
    // for as long as they exist.
    ScopedClock clock(now);
    std::vector<CalendarEventSnapshot> events;
    for (int i = 0; i < 200; ++i) {
        CalendarEventSnapshot e;
        e.id = QStringLiteral("event-%1").arg(i);
        e.title = QStringLiteral("Evento %1 ").arg(i) + gen.sentence();
        // One event an hour from a day before now, each half an hour long: events 0 to 23 are
        // over, event 24 starts exactly now, and event 199 starts 175 hours ahead.
        e.startDate = now.addingSeconds(-86400.0 + i * 3600.0);
        e.endDate = e.startDate.addingSeconds(1800);
        e.calendarTitle = QStringLiteral("Trabajo");
        // The number of participants is drawn once, in the loop's first part, and then counted
        // down. Moving the draw into the condition would change the sequence of random values and
        // so the material after it.
        for (int p = gen.between(0, 6); p > 0; --p)
            e.participants.push_back(Participant{QUuid::createUuid(), QStringLiteral("Persona %1").arg(gen.between(0, 299)),
                                                 std::nullopt, std::nullopt});
        if (i % 2)
            e.meetingURL = QUrl(QStringLiteral("https://meet.google.com/abc-%1").arg(i));
        events.push_back(std::move(e));
    }

    AppTestHandles handles;
    handles.calendar->status = CalendarAuthorizationStatus::fullAccess;
    AppModel model(makeTestServices(handles, scratch.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    AppModelTestAccess(model).setMeetings(meetings);
    AppModelTestAccess(model).setCalendarEvents(events);
    // Event 30 starts six hours after now, so it is still to come, and its even number means it
    // carries no meeting link.
    AppModelTestAccess(model).setRecommendedEvent(events[30]);

    HomeView view(model);
    view.resize(1000, 900);
    view.show();
    // The screen is shown and painted once before any timing, so the cost of a first showing stays
    // out of the figures.
    app.processEvents();
    view.repaint();

    {
        QElapsedTimer t;
        t.start();
        const int rounds = 200;
        std::size_t shown = 0;
        for (int i = 0; i < rounds; ++i) {
            const auto upcoming = HomeLists::upcomingEvents(model.calendarEvents(), now);
            const auto groups = HomeLists::meetingGroups(HomeLists::recentMeetings(model.meetings()));
            // Summing the sizes keeps both results in use inside the timed loop. For meetings it
            // counts the groups, not the rows in them.
            shown += upcoming.size() + groups.size();
        }
        out << "Derived lists alone (5 of 200 events, 12 of 1,000 meetings by day): "
            << QString::number(ms(t) / rounds, 'f', 3) << " ms per rebuild (" << shown / rounds << " entries)\n";
    }

    PaintCounter counter;
    const int rounds = 60;
    int paintsInRebuilds = 0;
    double total = 0, worst = 0, totalCpu = 0, worstCpu = 0, buildTotal = 0, repaintTotal = 0;
    std::vector<double> all;
    for (int i = 0; i < rounds; ++i) {
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        app.installEventFilter(&counter);
        counter.paints = 0;
        view.rebuild();
        // Read from the running clock without restarting it: the time for making the parts is
        // included in the elapsed time taken below.
        const double built = ms(t);
        // Polish, layout, the paint the new parts ask for, the old parts deleted.
        app.processEvents();
        // The deletions are asked for by type because main never starts an event loop that would
        // deliver them. Without this the replaced widgets could pile up over the 60 rebuilds and
        // their destruction would go unmeasured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double elapsed = ms(t);
        const double cpu = cpuMs() - cpu0;
        app.removeEventFilter(&counter);
        paintsInRebuilds += counter.paints;
        buildTotal += built;
        all.push_back(elapsed);
        total += elapsed;
        worst = std::max(worst, elapsed);
        totalCpu += cpu;
        worstCpu = std::max(worstCpu, cpu);
        // A clock of its own, started after the rebuild's figures are taken and the counter is
        // removed, so this comparison repaint adds to neither.
        QElapsedTimer r;
        r.start();
        view.repaint();
        repaintTotal += ms(r);
    }
    // Sorting is needed for the median alone, element 30 of 60. The mean and the worst were
    // gathered along the way.
    std::sort(all.begin(), all.end());
    out << "Home rebuild over 1,000 meetings and 200 events (derive, rebuild, layout, paint): mean "
        << QString::number(total / rounds, 'f', 2) << " ms, median " << QString::number(all[rounds / 2], 'f', 2)
        << " ms, worst " << QString::number(worst, 'f', 2) << " ms over " << rounds
        << " rebuilds; processor time of this thread: mean " << QString::number(totalCpu / rounds, 'f', 2)
        << " ms, worst " << QString::number(worstCpu, 'f', 2) << " ms\n";
    out << "  of which making the parts " << QString::number(buildTotal / rounds, 'f', 2)
        << " ms; for comparison, one further full repaint of the screen: " << QString::number(repaintTotal / rounds, 'f', 2)
        << " ms\n";
    out << "Rows shown: " << view.historyRows().size() << " meetings; widgets painted per rebuild: "
        << paintsInRebuilds / rounds << "\n";
    return 0;
}
