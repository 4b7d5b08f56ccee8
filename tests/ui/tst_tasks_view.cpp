// The task list over a real library: what it lists, in which order, the switch,
// and the row's two buttons.
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "directory/TaskListModel.h"
#include "directory/TaskRowDelegate.h"
#include "directory/TasksView.h"
#include "kit/ListPage.h"

#include <QCheckBox>
#include <QTest>

namespace {
// An owner left out is nullopt, while rowTexts() passes an empty QString, so a test can tell "no
// owner" from "an owner with no text". Each call makes a new id.
ActionItem task(const QString& title, bool done, std::optional<QString> owner = std::nullopt,
                std::optional<Timestamp> due = std::nullopt)
{
    // The fields are filled by position, and `done` comes last here although it is the second
    // parameter. Swapping the two orders would not match the item's layout.
    return {QUuid::createUuid(), title, std::move(owner), due, done};
}

// Reads the rows of the list model, not what is painted, so rows scrolled out of sight count too
// and the result is in list order.
QStringList shownTitles(const TasksView& view)
{
    QStringList out;
    for (const auto& row : view.listModel()->allRows())
        out << row.item.title;
    return out;
}

using Library = ViewLibrary;

// `start` is in seconds on the Timestamp reference scale. The tests use it only to rank meetings,
// so 5000 is newer than 1000. The items keep the order they are given in.
Meeting meetingWith(const QString& title, double start, std::vector<ActionItem> items)
{
    Meeting m = testMeeting(title, Timestamp::fromReferenceSeconds(start));
    // The summary has to exist before the next line reaches through it to set the items.
    m.summary = MeetingSummary{};
    m.summary->actionItems = std::move(items);
    return m;
}

// Clicks the centre of `part` of the row showing `title`.
void clickRow(TasksView& view, const QString& title, QRect TaskRowDelegate::Geometry::*part)
{
    // The first row with the title wins, so a test that clicks needs titles that are unique in its
    // list. A missing title records a failure, but QFAIL returns only from this helper and the
    // calling test runs on.
    PageListView* list = view.listView();
    for (int row = 0; row < view.listModel()->rowCount(); ++row) {
        const QModelIndex index = view.listModel()->index(row);
        if (index.data(Qt::DisplayRole).toString() != title)
            continue;
        // Scrolling comes before visualRect(), because the rectangle depends on the scroll
        // position and the click must land inside the viewport.
        list->scrollTo(index);
        // The geometry comes from the view's own delegate, so the click follows the row's layout
        // instead of fixed coordinates. `part` picks one rectangle of it, such as the toggle or
        // the meeting link.
        const auto g = view.delegate()->geometry(list->visualRect(index), list, index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (g.*part).center());
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no row titled ") + title));
}
} // namespace

// Each test builds its own library and a view on that library's model, acts through clicks or the
// model, then compares the list rows with the expected titles. No state passes between tests
// except the default locale and the look.
class TasksViewTest : public QObject {
    Q_OBJECT
private slots:
    // Set before the tests run, because rowTexts() expects Spanish month names such as "14 dic
    // 2026" whatever the machine's locale is.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void emptyLibrary();
    void orderSwitchAndArchive();
    void completingARow();
    void openingTheMeeting();
    void rowTexts();
    void pictures_data();
    void pictures();
};

void TasksViewTest::emptyLibrary()
{
    Library lib({testMeeting(QStringLiteral("Sin notas"), Timestamp::fromReferenceSeconds(100))});
    TasksView view(*lib.model, false);
    QVERIFY(view.isShowingEmptyState());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("No tienes tareas pendientes"));
    QCOMPARE(view.emptyState()->description(), QStringLiteral("Las tareas extraídas de las reuniones aparecerán aquí."));
    // With nothing to list either way, the switch changes only the title: from no pending tasks to
    // no tasks at all. The description stays the same.
    view.showCompletedSwitch()->click();
    QVERIFY(view.showCompleted());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("Aún no hay tareas"));
    QCOMPARE(view.emptyState()->description(), QStringLiteral("Las tareas extraídas de las reuniones aparecerán aquí."));
}

void TasksViewTest::orderSwitchAndArchive()
{
    const Meeting older = meetingWith(QStringLiteral("Antigua"), 1000,
                                      {task(QStringLiteral("a1"), false), task(QStringLiteral("a2 hecha"), true),
                                       task(QStringLiteral("a3"), false)});
    const Meeting newer = meetingWith(QStringLiteral("Nueva"), 5000,
                                      {task(QStringLiteral("n1 hecha"), true), task(QStringLiteral("n2"), false)});
    const Meeting allDone = meetingWith(QStringLiteral("Cerrada"), 3000, {task(QStringLiteral("c1 hecha"), true)});
    Meeting archived = meetingWith(QStringLiteral("Archivada"), 9000, {task(QStringLiteral("x1"), false),
                                                                       task(QStringLiteral("x2 hecha"), true)});
    archived.isArchived = true;
    Library lib({older, newer, allDone, archived});

    TasksView view(*lib.model, false);
    QVERIFY(!view.isShowingEmptyState());
    // Newest meeting first, and within a meeting the order of its items: n2 (5000), then a1 and a3
    // (1000). The archived meeting is newest of all at 9000, yet gives no row.
    QCOMPARE(shownTitles(view), (QStringList{"n2", "a1", "a3"}));
    view.showCompletedSwitch()->click();
    // Pending rows come first as a block, then the completed ones, each block newest meeting
    // first: n1 (5000), c1 (3000), a2 (1000). So n1 stands below a3 although its meeting is newer.
    QCOMPARE(shownTitles(view), (QStringList{"n2", "a1", "a3", "n1 hecha", "c1 hecha", "a2 hecha"}));

    // The same order as the model's own list of action items.
    QStringList fromModel;
    for (const MeetingActionItem& entry : lib.model->allActionItems())
        fromModel << entry.item.title;
    QCOMPARE(shownTitles(view), fromModel);

    // Unarchiving brings the items back at the top (the newest meeting).
    lib.model->toggleArchive(archived.id);
    // The two items do not stay together: x1 heads the pending block and x2 the completed one. The
    // open view follows the model without being rebuilt.
    QCOMPARE(shownTitles(view), (QStringList{"x1", "n2", "a1", "a3", "x2 hecha", "n1 hecha", "c1 hecha", "a2 hecha"}));
    lib.model->toggleArchive(archived.id);
    QCOMPARE(shownTitles(view).size(), 6);

    // A fresh view starts as asked, whatever the last one showed.
    TasksView again(*lib.model, false);
    QVERIFY(!again.showCompleted());
    QVERIFY(!again.showCompletedSwitch()->isChecked());
    QCOMPARE(shownTitles(again), (QStringList{"n2", "a1", "a3"}));
}

void TasksViewTest::completingARow()
{
    const Meeting m = meetingWith(QStringLiteral("Semanal"), 1000,
                                  {task(QStringLiteral("uno"), false), task(QStringLiteral("dos"), false),
                                   task(QStringLiteral("tres"), true)});
    const Meeting onlyDone = meetingWith(QStringLiteral("Hecha"), 500, {task(QStringLiteral("vieja"), true)});
    Library lib({m, onlyDone});
    TasksView view(*lib.model, false);
    // The clicks need a laid-out list, so the view gets a size and is on screen before the first
    // row is looked up.
    view.resize(760, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Switch off: the completed row leaves the list, and the meeting is saved.
    clickRow(view, QStringLiteral("uno"), &TaskRowDelegate::Geometry::toggle);
    QCOMPARE(shownTitles(view), QStringList{"dos"});
    // The model keeps the item at its old index 0; only the filtered list has dropped it.
    QVERIFY(lib.model->meeting(m.id)->summary->actionItems[0].isCompleted);
    // A second store opened on the same folder reads what is on disk, so a change held only in the
    // model's memory would not pass.
    const auto stored = LocalLibraryStore::open(lib.data.path()).store.meetings().loadAll();
    // Starts as false, so a meeting missing from the stored list fails the check just as an
    // unsaved change does.
    bool savedDone = false;
    QVERIFY(stored);
    for (const Meeting& s : stored->meetings)
        if (s.id == m.id)
            savedDone = s.summary->actionItems[0].isCompleted;
    QVERIFY(savedDone);

    // Clicking the title does nothing.
    clickRow(view, QStringLiteral("dos"), &TaskRowDelegate::Geometry::title);
    QCOMPARE(shownTitles(view), QStringList{"dos"});

    // Switch on: completing moves the row below every pending one; the last
    // pending one done leaves only completed rows, struck through.
    view.showCompletedSwitch()->click();
    // Among completed rows the items of one meeting keep their own order, so "uno" (index 0)
    // precedes "tres" (index 2), and "vieja" comes last from the older meeting.
    QCOMPARE(shownTitles(view), (QStringList{"dos", "uno", "tres", "vieja"}));
    clickRow(view, QStringLiteral("dos"), &TaskRowDelegate::Geometry::toggle);
    // "dos" lands between "uno" and "tres" because it is item 1 of the meeting; the time of
    // completion plays no part.
    QCOMPARE(shownTitles(view), (QStringList{"uno", "dos", "tres", "vieja"}));
    for (const auto& row : view.listModel()->allRows())
        QVERIFY(row.item.isCompleted);
    view.showCompletedSwitch()->click();
    QVERIFY(view.isShowingEmptyState());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("No tienes tareas pendientes"));

    // Reopening one brings it back.
    view.showCompletedSwitch()->click();
    clickRow(view, QStringLiteral("tres"), &TaskRowDelegate::Geometry::toggle);
    // The toggle works both ways. "tres" is now the sole pending item, so it rises above the three
    // completed rows.
    QCOMPARE(shownTitles(view).first(), QStringLiteral("tres"));
}

void TasksViewTest::openingTheMeeting()
{
    const Meeting m = meetingWith(QStringLiteral("Con cliente"), 1000, {task(QStringLiteral("llamar"), false)});
    Library lib({m});
    // Search starts open so that the check below can show that following the link closes it.
    lib.model->setIsSearchPresented(true);
    TasksView view(*lib.model, false);
    view.resize(760, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    clickRow(view, QStringLiteral("llamar"), &TaskRowDelegate::Geometry::meetingLink);
    // Retried for a while, so the test holds whether the move happens within the click or in a
    // later turn of the event loop.
    QTRY_COMPARE(lib.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    QCOMPARE(lib.model->selectedMeetingID(), std::optional(m.id));
    QVERIFY(!lib.model->isSearchPresented());
    // The link and the toggle share a row, so this makes sure that a click on one does not set off
    // the other.
    QVERIFY(!lib.model->meeting(m.id)->summary->actionItems[0].isCompleted);
}

void TasksViewTest::rowTexts()
{
    const Timestamp due = Timestamp::fromDateTime(QDateTime(QDate(2020, 3, 4), QTime(12, 0)));
    // meetingWith() takes plain seconds, hence the `.seconds`. The markup in the title must come
    // back from the model unchanged.
    const Meeting m = meetingWith(QStringLiteral("Revisión <b>"), Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(12, 0))).seconds,
                                  {task(QStringLiteral("sin dueño"), false, QString()),
                                   task(QStringLiteral("espacios"), false, QStringLiteral("  ")),
                                   task(QStringLiteral("vencida"), false, QStringLiteral("Ana"), due)});
    Library lib({m});
    TasksView view(*lib.model, false);
    const TaskListModel& rows = *view.listModel();
    QCOMPARE(rows.rowCount(), 3);
    const QModelIndex first = rows.index(0), second = rows.index(1), third = rows.index(2);
    QCOMPARE(first.data(TaskListModel::MeetingTitleRole).toString(), QStringLiteral("Revisión <b>"));
    QCOMPARE(first.data(TaskListModel::MeetingDateRole).toString(), QStringLiteral("14 dic 2026"));
    QCOMPARE(first.data(TaskListModel::OwnerRole).toString(), QString());
    // The model hands over an owner of two spaces untrimmed; whoever shows it has to deal with
    // blanks.
    QCOMPARE(second.data(TaskListModel::OwnerRole).toString(), QStringLiteral("  "));
    QCOMPARE(first.data(TaskListModel::DueDateRole).toString(), QString());
    QCOMPARE(third.data(TaskListModel::DueDateRole).toString(), QStringLiteral("4 mar 2020"));
}

void TasksViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TasksViewTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    const Timestamp due = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 18), QTime(12, 0)));
    const Meeting a = meetingWith(QStringLiteral("Demo con Acme"), 9000,
                                  {task(QStringLiteral("Enviar la propuesta revisada con los precios de 2027 y el "
                                                       "calendario de implementación acordado"),
                                        false, QStringLiteral("Ana"), due),
                                   task(QStringLiteral("Agendar la llamada técnica"), false),
                                   task(QStringLiteral("Compartir la grabación"), true, QStringLiteral("Beto"))});
    const Meeting b = meetingWith(QStringLiteral("Semanal de ventas"), 5000,
                                  {task(QStringLiteral("Actualizar el pipeline"), false, QStringLiteral("Carla"))});
    Library lib({a, b});
    // Starts with completed tasks shown, so the picture includes the finished row "Compartir la
    // grabación" as well as the pending ones.
    TasksView view(*lib.model, true);
    view.resize(820, 560);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(UiTest::savePicture(view, dark ? QStringLiteral("tasks-dark") : QStringLiteral("tasks-light")));
    // The look is not tied to this view, so it is set back to light before the next row or test.
    UiTest::applyLook(false);
}

QTEST_MAIN(TasksViewTest)
#include "tst_tasks_view.moc"
