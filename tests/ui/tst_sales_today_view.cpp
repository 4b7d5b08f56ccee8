// The "Hoy" screen over a real library with the clock pinned: sections by kind
// with their counts and dividers, completing tasks in place (also by double
// click), opening an entry's meeting, the empty state, and the screen inside
// the library window.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "clock/Clock.h"
#include "sales/SalesTodayView.h"
#include "shell/LibraryWindow.h"

#include <QApplication>
#include <QStackedWidget>

namespace {

// A Tuesday in March, far from any change of daylight saving time.
const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 10), QTime(15, 0), Qt::UTC));
// Seconds in a day, kept as a double so that offsets such as -2 multiply straight into the
// argument of addingSeconds.
constexpr double day = 86400;

// Built on the first call and shared by the tests. It can't be a plain namespace-scope object,
// because the constructor dereferences qApp, which is null until main has created the application.
ThemeController& theme()
{
    static ThemeController controller(*qApp);
    return controller;
}

// A meeting whose open tasks are due at the given offsets in days from now.
Meeting tasksMeeting(const QString& title, const QList<double>& dueInDays, double startedDaysAgo = 1)
{
    Meeting m = testMeeting(title, now.addingSeconds(-startedDaysAgo * day));
    MeetingSummary summary;
    summary.markdown = QStringLiteral("## Resumen");
    // Titles count from 1 and indexes from 0: "Plan · tarea 1" is actionItems[0], the one
    // storedItem(library, plan.id, 0) reads. An offset of -2 gives a due date 172800 seconds
    // before now.
    for (int i = 0; i < dueInDays.size(); ++i)
        summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("%1 · tarea %2").arg(title).arg(i + 1),
                                       std::nullopt, now.addingSeconds(dueInDays[i] * day), false});
    m.summary = summary;
    return m;
}

// Has a transcript and a low-momentum analysis but no summary, so it adds one entry under "En
// riesgo" and storedItem finds no task in it.
Meeting riskMeeting(const QString& title, double startedDaysAgo)
{
    Meeting m = testMeeting(title, now.addingSeconds(-startedDaysAgo * day));
    m.transcript = QStringLiteral("Hablamos del precio.");
    SalesAnalysis analysis;
    analysis.momentum = DealMomentum::low;
    analysis.recommendedNextStep = QStringLiteral("Llamar al gerente de finanzas antes del viernes para revisar el "
                                                  "presupuesto, las licencias y el plazo de la implementación completa.");
    m.salesAnalysis = analysis;
    return m;
}

// A transcript with no sales analysis is what puts a meeting under "Por analizar". Giving it an
// analysis would take it out of that section.
Meeting waitingMeeting(const QString& title, double startedDaysAgo)
{
    Meeting m = testMeeting(title, now.addingSeconds(-startedDaysAgo * day));
    m.transcript = QStringLiteral("Una conversación sin lectura comercial.");
    return m;
}

// The center of a part of an entry's row, in viewport coordinates.
QPoint partCenter(SalesTodayView& view, int row, bool mark)
{
    // `row` has to be an existing entry, not the -1 of entryRow. Scrolling comes before visualRect
    // because that rectangle is relative to the viewport: for a row out of sight it would lie
    // outside, and the click would miss.
    SalesPriorityListView* list = view.listView();
    const QModelIndex index = view.listModel()->index(row);
    list->scrollTo(index);
    const SalesPriorityDelegate::Geometry g = view.delegate()->geometry(list->visualRect(index), list, index);
    return mark ? g.mark.center() : g.title.center();
}

// The row of the entry titled `title`; -1 when none.
int entryRow(const SalesTodayView& view, const QString& title)
{
    // Positions in allItems serve as model rows, headers included. With one overdue and one
    // upcoming task the rows are header, task, header, task, so the second task is row 3. Headers
    // carry no entry and are skipped, and the first of equal titles wins. A row found before a
    // completion may be wrong after it, so callers look it up again.
    const auto& items = view.listModel()->allItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].entry && items[i].entry->title == title)
            return int(i);
    return -1;
}

// A double click as the window system delivers it: press, release, press, double
// click, release (the widget-level test helper sends the double click alone).
void doubleClick(QWidget* viewport, const QPoint& at)
{
    // The events go to the native window, so the point is mapped from the viewport to the
    // top-level widget. windowHandle() exists only once that window has been created, which is why
    // the view must be shown first.
    QWidget* top = viewport->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, viewport->mapTo(top, at));
}

// Reads the library again on each call, so it sees what the last click changed. Empty when the
// meeting is unknown, has no summary, or has no item at `index`, which must not be negative.
std::optional<ActionItem> storedItem(const ViewLibrary& library, const QUuid& meetingID, int index)
{
    const std::optional<Meeting> m = library.meeting(meetingID);
    if (!m || !m->summary || index >= int(m->summary->actionItems.size()))
        return std::nullopt;
    return m->summary->actionItems[std::size_t(index)];
}

} // namespace

// Tests that use a library pin the clock first, because due dates are fixed offsets from `now` and
// fall into the expected sections only while the screen reads that same instant. The view is
// declared after the library, so it is destroyed before the model it was given.
class SalesTodayViewTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots, so the library window's picture is taken in the light
    // theme its name states.
    void initTestCase() { theme().setTheme(AppSettings::Theme::light); }

    void sections_data();
    void sections();
    void completingTasksEmptiesTheList();
    void doubleClickCompletesOnce();
    void entryTextOpensItsMeeting();
    void keyboardWalksTheEntries();
    void openFromTheLibraryWindow();
    void detailLine();
    void pictures();
};

// Each row is one run of sections(). `titles` and `counts` run in parallel: counts[i] is the
// number of entries under titles[i], in screen order.
void SalesTodayViewTest::sections_data()
{
    // The column types must match those in QFETCH exactly, or the fetch fails at run time.
    QTest::addColumn<QList<double>>("due");   // task due dates, in days from now
    QTest::addColumn<int>("risks");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("counts");

    QTest::newRow("empty library") << QList<double>{} << 0 << 0 << QStringList{} << QList<int>{};
    QTest::newRow("only meetings waiting for a reading")
        << QList<double>{} << 0 << 2 << QStringList{"Por analizar"} << QList<int>{2};
    QTest::newRow("one of each") << QList<double>{-2, 3} << 1 << 1
                                 << QStringList{"Vencidas", "Próximas", "En riesgo", "Por analizar"}
                                 << QList<int>{1, 1, 1, 1};
    // Due at -1 is overdue; 1, 2 and 5 are upcoming; 30 is too far ahead to be listed. With the
    // two risks that gives 1, 3 and 2.
    QTest::newRow("three upcoming among others") << QList<double>{-1, 1, 2, 5, 30} << 2 << 0
                                                 << QStringList{"Vencidas", "Próximas", "En riesgo"}
                                                 << QList<int>{1, 3, 2};
    // With the row above, this places the limit for upcoming tasks somewhere between 5 and 20
    // days.
    QTest::newRow("tasks far ahead need nothing") << QList<double>{20, 40} << 0 << 0 << QStringList{} << QList<int>{};
}

void SalesTodayViewTest::sections()
{
    QFETCH(QList<double>, due);
    QFETCH(int, risks);
    QFETCH(int, waiting);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, counts);

    ScopedClock clock(now);
    std::vector<Meeting> meetings;
    // No due dates means no meeting at all, so the first row really tests a library without
    // meetings.
    if (!due.isEmpty())
        meetings.push_back(tasksMeeting(QStringLiteral("Plan"), due));
    for (int i = 0; i < risks; ++i)
        meetings.push_back(riskMeeting(QStringLiteral("Riesgo %1").arg(i + 1), i + 1));
    for (int i = 0; i < waiting; ++i)
        meetings.push_back(waitingMeeting(QStringLiteral("Espera %1").arg(i + 1), i + 1));
    ViewLibrary library(meetings);
    SalesTodayView view(*library.model);
    // The view is never shown here: its sections and model are read directly, so no window or
    // events are needed.
    view.resize(900, 700);

    QCOMPARE(view.sectionTitles(), titles);
    QCOMPARE(view.sectionCounts(), counts);
    QCOMPARE(view.isShowingEmptyState(), titles.isEmpty());
    if (titles.isEmpty()) {
        QCOMPARE(view.emptyState()->title(), QStringLiteral("Todo al día"));
        QCOMPARE(view.emptyState()->description(),
                 QStringLiteral("Las tareas con fecha, conversaciones en riesgo y análisis pendientes aparecerán aquí."));
        return;
    }
    // Each section: its header, n rows and n - 1 dividers, none after its last row.
    const auto& items = view.listModel()->allItems();
    // -1 means that no header has been met yet, so the first call of closeSection has nothing to
    // check.
    int section = -1, rows = 0, dividers = 0;
    // A failing QCOMPARE in here returns from the lambda only. The failure is still recorded, but
    // the walk over the items goes on.
    auto closeSection = [&] {
        if (section < 0)
            return;
        QCOMPARE(rows, counts[section]);
        // Three upcoming tasks need 2 dividers; a section with a single entry needs 0.
        QCOMPARE(dividers, rows - 1);
    };
    for (const SalesPriorityListModel::Item& item : items) {
        if (!item.entry) {
            // A section's end is known only when the next header appears, so its totals are
            // checked here, before they are reset.
            closeSection();
            ++section;
            rows = dividers = 0;
            continue;
        }
        // Ties each entry to the header above it: right totals alone would not notice an entry
        // listed under the wrong section.
        QCOMPARE(displayName(item.kind), titles[section]);
        ++rows;
        dividers += item.divider ? 1 : 0;
    }
    // No header follows the last section, so it is closed by hand.
    closeSection();
    QCOMPARE(section + 1, titles.size());
}

void SalesTodayViewTest::completingTasksEmptiesTheList()
{
    ScopedClock clock(now);
    const Meeting plan = tasksMeeting(QStringLiteral("Plan"), {-3, 2});
    ViewLibrary library({plan});
    SalesTodayView view(*library.model);
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.sectionTitles(), (QStringList{"Vencidas", "Próximas"}));

    // The only overdue task: its section leaves with the click itself.
    const int overdue = entryRow(view, QStringLiteral("Plan · tarea 1"));
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, partCenter(view, overdue, true));
    // Checked without running the event loop, so the list has to be updated within the click's own
    // handling.
    QCOMPARE(view.sectionTitles(), QStringList{"Próximas"});
    QCOMPARE(view.sectionCounts(), QList<int>{1});
    QVERIFY(storedItem(library, plan.id, 0)->isCompleted);
    QVERIFY(!storedItem(library, plan.id, 1)->isCompleted);

    // The last entry: the empty state.
    const int upcoming = entryRow(view, QStringLiteral("Plan · tarea 2"));
    // The row had to be looked up anew: this task was row 3 below two headers and is row 1 now
    // that the first section has gone.
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, partCenter(view, upcoming, true));
    QVERIFY(view.isShowingEmptyState());
    QVERIFY(view.sectionTitles().isEmpty());
    QVERIFY(storedItem(library, plan.id, 1)->isCompleted);
    // Completing opened nothing.
    ViewTest::drainEvents();
    // Events were drained first, so that an opening put off to the event loop would show up here
    // as another destination.
    QCOMPARE(library.model->selectedDestination(), std::optional(SidebarDestination::home()));
}

void SalesTodayViewTest::doubleClickCompletesOnce()
{
    ScopedClock clock(now);
    // Two overdue tasks: after the first leaves, the second lies where it was.
    const Meeting plan = tasksMeeting(QStringLiteral("Plan"), {-3, -2, -1});
    ViewLibrary library({plan});
    SalesTodayView view(*library.model);
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int first = entryRow(view, QStringLiteral("Plan · tarea 1"));
    // The first click removes the row and the next task moves under the pointer, so the second
    // press lands on "tarea 2". It must not count as a click on that task.
    doubleClick(view.listView()->viewport(), partCenter(view, first, true));
    ViewTest::drainEvents();
    QVERIFY(storedItem(library, plan.id, 0)->isCompleted);
    QVERIFY(!storedItem(library, plan.id, 1)->isCompleted);
    QVERIFY(!storedItem(library, plan.id, 2)->isCompleted);
    // Three overdue tasks less the completed one; 1 would mean the second press completed another.
    QCOMPARE(view.sectionCounts(), QList<int>{2});

    // A double click on a row's text opens its meeting once, and completes nothing.
    const int second = entryRow(view, QStringLiteral("Plan · tarea 2"));
    doubleClick(view.listView()->viewport(), partCenter(view, second, false));
    // Waits, since the meeting may be opened only after the click has returned to the event loop.
    QTRY_COMPARE(library.model->selectedMeetingID(), std::optional(plan.id));
    QVERIFY(!storedItem(library, plan.id, 1)->isCompleted);
}

void SalesTodayViewTest::entryTextOpensItsMeeting()
{
    ScopedClock clock(now);
    const Meeting risk = riskMeeting(QStringLiteral("Renovación Andes"), 2);
    const Meeting waiting = waitingMeeting(QStringLiteral("Demo Maipú"), 1);
    ViewLibrary library({risk, waiting});
    // Starts with nothing selected, so that a meeting selected later can only come from the clicks
    // below.
    library.model->setSelectedMeetingID(std::nullopt);
    SalesTodayView view(*library.model);
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The chevron does nothing.
    const int row = entryRow(view, QStringLiteral("Renovación Andes"));
    SalesPriorityListView* list = view.listView();
    const QModelIndex index = view.listModel()->index(row);
    // One geometry serves both clicks: the chevron click changes nothing in the list, so the row's
    // parts stay where they are.
    const SalesPriorityDelegate::Geometry g = view.delegate()->geometry(list->visualRect(index), list, index);
    QCOMPARE(list->partAt(g.chevron.center()), SalesPriorityListView::Part::none);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.chevron.center());
    ViewTest::drainEvents();
    // Still empty after the drained events, so the chevron did not open the meeting late either.
    QCOMPARE(library.model->selectedMeetingID(), std::optional<QUuid>());

    // The text opens the meeting in the meetings destination; a kind symbol is no button.
    QCOMPARE(list->partAt(g.mark.center()), SalesPriorityListView::Part::none);
    // Clicks the detail line, while the double-click test uses the title: both parts of the text
    // open the meeting.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.detail.center());
    QTRY_COMPARE(library.model->selectedMeetingID(), std::optional(risk.id));
    QCOMPARE(library.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    QVERIFY(!storedItem(library, risk.id, 0));
}

void SalesTodayViewTest::keyboardWalksTheEntries()
{
    // The keyboard stops on entries only, never on a section's header: Space
    // completes the current task and Return opens the current entry's meeting.
    ScopedClock clock(now);
    const Meeting plan = tasksMeeting(QStringLiteral("Plan"), {-3, -2});
    const Meeting waiting = waitingMeeting(QStringLiteral("Demo"), 2);
    ViewLibrary library({plan, waiting});
    library.model->setSelectedMeetingID(std::nullopt);
    SalesTodayView view(*library.model);
    view.resize(900, 700);
    view.show();
    // Keyboard focus needs an active window; being exposed, as in the mouse tests, is not enough.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QCOMPARE(view.sectionTitles(), (QStringList{"Vencidas", "Por analizar"}));
    SalesPriorityListView* list = view.listView();
    // Without a current entry the index is invalid and this gives an empty string, which fails the
    // comparisons instead of crashing.
    auto currentTitle = [&] { return list->currentIndex().data(Qt::DisplayRole).toString(); };

    UiTest::keyboardFocus(list);
    QTRY_VERIFY(list->hasFocus());
    // Taking focus makes the first entry current, which is row 1, since row 0 is the header.
    QCOMPARE(currentTitle(), QStringLiteral("Plan · tarea 1"));
    // The rows are header, "tarea 1", "tarea 2", header, "Demo". Two steps down go from row 1 to 2
    // and then to 4, over the header at 3.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(currentTitle(), QStringLiteral("Demo"));
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    // Two steps already reach "tarea 1"; the third has only a header above it and must leave the
    // current entry alone.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(currentTitle(), QStringLiteral("Plan · tarea 1"));

    QTest::keyClick(list, Qt::Key_Space);
    QVERIFY(storedItem(library, plan.id, 0)->isCompleted);
    QVERIFY(!storedItem(library, plan.id, 1)->isCompleted);
    // The completed row has gone, and the current entry passes to the task that followed it, so
    // the keyboard user can go on from there.
    QCOMPARE(currentTitle(), QStringLiteral("Plan · tarea 2"));
    QVERIFY(list->hasFocus());
    // Space on an entry without a task completes nothing.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    // One task and one waiting meeting remain, as before the key.
    QCOMPARE(view.sectionCounts(), (QList<int>{1, 1}));

    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(library.model->selectedMeetingID(), std::optional(waiting.id));
    QCOMPARE(library.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    QVERIFY(!storedItem(library, plan.id, 1)->isCompleted);
}

void SalesTodayViewTest::openFromTheLibraryWindow()
{
    ScopedClock clock(now);
    const Meeting plan = tasksMeeting(QStringLiteral("Plan"), {-3});
    ViewLibrary library({plan, waitingMeeting(QStringLiteral("Demo"), 2)});
    LibraryWindow window(*library.model, theme());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    library.model->setSelectedDestination(SidebarDestination::today());
    // The window owns this view. The pointer is good only while the "today" destination is shown,
    // so it is not used after the meeting opens below.
    auto* view = window.findChild<SalesTodayView*>(QStringLiteral("SalesTodayView"));
    QVERIFY(view);
    QTRY_VERIFY(view->listView()->isVisible());
    ViewTest::drainEvents();
    QVERIFY(UiTest::savePicture(window, QStringLiteral("sales_today_window_light")));

    // Completing stays on the screen; opening replaces it with the meetings.
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {},
                      partCenter(*view, entryRow(*view, QStringLiteral("Plan · tarea 1")), true));
    QCOMPARE(view->sectionTitles(), QStringList{"Por analizar"});
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {},
                      partCenter(*view, entryRow(*view, QStringLiteral("Demo")), false));
    QTRY_COMPARE(library.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    ViewTest::drainEvents();
    // Looked up again after draining events, so a view whose deletion was deferred has had its
    // chance to go.
    QVERIFY(!window.findChild<SalesTodayView*>());
    QCOMPARE(library.model->selectedMeeting()->title, QStringLiteral("Demo"));
}

void SalesTodayViewTest::detailLine()
{
    // The engine dates every entry; a priority without one shows no "·" and no date.
    const QUuid meeting = QUuid::createUuid();
    const std::vector<SalesPriority> priorities{
        SalesPriority(SalesPriorityKind::dealRisk, meeting, std::nullopt, QStringLiteral("Sin fecha"),
                      QStringLiteral("Detalle"), std::nullopt),
        SalesPriority(SalesPriorityKind::dealRisk, QUuid::createUuid(), std::nullopt, QStringLiteral("Con fecha"),
                      QStringLiteral("Detalle"), now)};
    SalesPriorityListModel rows;
    rows.setPriorities(priorities);
    // Both priorities are of one kind and share a header: row 0 is the header, and rows 1 and 2
    // are the entries in the order given.
    QCOMPARE(rows.rowCount(), 3);
    QCOMPARE(rows.index(1).data(SalesPriorityListModel::DateTextRole).toString(), QString());
    QCOMPARE(rows.index(2).data(SalesPriorityListModel::DateTextRole).toString(), ListPage::abbreviatedDate(now));

    SalesPriorityDelegate delegate;
    QListView list;
    list.resize(700, 400);
    list.setModel(&rows);
    // The row's rectangle is passed in directly, so the list need not be shown or laid out; it
    // only gives the delegate a widget to measure for.
    const SalesPriorityDelegate::Geometry none = delegate.geometry(QRect(0, 0, 700, 60), &list, rows.index(1));
    QVERIFY(none.date.isEmpty());
    const SalesPriorityDelegate::Geometry dated = delegate.geometry(QRect(0, 0, 700, 60), &list, rows.index(2));
    QVERIFY(!dated.date.isEmpty());
    // The date comes after the detail on the right, with no overlap.
    QVERIFY(dated.date.left() > dated.detail.right());

    // A long detail is cut at two lines; a long title wraps without a limit.
    const QString longText = QStringLiteral("palabra ").repeated(120).trimmed();
    SalesPriorityListModel longRows;
    longRows.setPriorities({SalesPriority(SalesPriorityKind::needsAnalysis, meeting, std::nullopt, longText, longText, now)});
    list.setModel(&longRows);
    const SalesPriorityDelegate::Geometry g = delegate.geometry(QRect(0, 0, 700, 60), &list, longRows.index(1));
    // detailText already holds its line breaks, so one newline means two lines. The ellipsis
    // checked next shows that the rest was cut.
    QCOMPARE(g.detailText.count(QLatin1Char('\n')), 1);
    QVERIFY(g.detailText.endsWith(QChar(0x2026)));
    // The title is 959 characters long and cannot fit in three lines at this width. Its height
    // goes well past the 60 pixels of the rectangle passed in, so that rectangle does not limit
    // it.
    QVERIFY(g.title.height() > 3 * QFontMetrics(SalesPriorityDelegate::titleFont()).height());
}

void SalesTodayViewTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    ScopedClock clock(now);
    // The tags in one title and the accented letters in others are there to be seen in the
    // picture, as is a section with more than one row.
    ViewLibrary library({tasksMeeting(QStringLiteral("Revisión con Andes Logística"), {-2, 1, 4}),
                         riskMeeting(QStringLiteral("Renovación anual <b>Maipú</b>"), 3),
                         waitingMeeting(QStringLiteral("Demo para Ñuñoa Retail"), 1),
                         waitingMeeting(QStringLiteral("Llamada de descubrimiento"), 5)});
    ViewLibrary empty;
    for (bool dark : {false, true}) {
        // Set before the views are built, so they take up the look from the start; both views are
        // made anew for each look.
        UiTest::applyLook(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        SalesTodayView view(*library.model);
        view.resize(900, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ViewTest::drainEvents();
        QVERIFY(UiTest::savePicture(view, QStringLiteral("sales_today_") + look));
        SalesTodayView none(*empty.model);
        none.resize(900, 600);
        none.show();
        QVERIFY(QTest::qWaitForWindowExposed(&none));
        QVERIFY(UiTest::savePicture(none, QStringLiteral("sales_today_empty_") + look));
    }
    // Puts the light look back, since it was applied outside the views and would outlast them.
    UiTest::applyLook(false);
}

// Creates the QApplication that theme() and the widgets depend on, then runs the slots in the
// order of their declaration.
QTEST_MAIN(SalesTodayViewTest)
#include "tst_sales_today_view.moc"
