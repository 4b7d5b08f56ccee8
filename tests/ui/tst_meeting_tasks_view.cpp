// The tasks tab of a meeting and its editor sheet, over a real library: rows in
// stored order with their parts, ticking off, adding and editing through the
// sheet, and what a failed save leaves.
#include "MeetingTabHost.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "clock/Clock.h"
#include "directory/TaskListModel.h"
#include "kit/ListPage.h"
#include "meeting/ActionItemEditorSheet.h"
#include "meeting/MeetingTaskRowDelegate.h"
#include "meeting/MeetingTasksView.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using ViewTest::drainEvents;

namespace {
// Works the task list and its sheet with clicks and keys, then compares the rows, the model's
// meeting and, after saves that succeed, the library read again from disk. Clicks are aimed with
// the row delegate's own geometry, so a part that is not in a row cannot be pressed by mistake.
// The sheet cases form a table: editor_data() gives each row a script for the open sheet and an
// outcome to check, and editor() does the opening, saving and closing around them. A sheet goes
// away through the event loop, so drainEvents() comes before checking that it has gone.
ActionItem task(const QString& title, bool done = false, std::optional<QString> owner = std::nullopt,
                std::optional<Timestamp> due = std::nullopt)
{
    return {QUuid::createUuid(), title, std::move(owner), due, done};
}

Meeting meetingWith(std::optional<std::vector<ActionItem>> items)
{
    Meeting m = testMeeting(QStringLiteral("Revisión semanal"), Timestamp::fromReferenceSeconds(800000000));
    // std::nullopt leaves the meeting without a summary, while an empty list makes a summary that
    // has no tasks. The tab must show its empty state for both.
    if (items) {
        m.summary = MeetingSummary{};
        m.summary->markdown = QStringLiteral("## Notas");
        m.summary->actionItems = std::move(*items);
        m.summary->generator = QStringLiteral("extractivo-local");
    }
    return m;
}

// Read from the list model, so it works for a view that was never shown.
QStringList shownTitles(const MeetingTasksView& view)
{
    QStringList out;
    for (const auto& row : view.listModel()->allRows())
        out << row.item.title;
    return out;
}

// Asks the delegate where the parts of a row are, given the place the list has for that row now.
// The answer changes with the item's state and the width, so it is worked out anew at each use.
MeetingTaskRowDelegate::Geometry rowGeometry(MeetingTasksView& view, int row)
{
    QListView* list = view.listView();
    const QModelIndex index = view.listModel()->index(row);
    return view.delegate()->geometry(list->visualRect(index), index);
}

// The part is given as a pointer to a Geometry member, such as &Geometry::toggle. An empty
// rectangle means that the row does not have that part, and the check stops before a click lands
// at a meaningless point.
void clickPart(MeetingTasksView& view, int row, QRect MeetingTaskRowDelegate::Geometry::*part)
{
    const QRect r = rowGeometry(view, row).*part;
    QVERIFY(!r.isEmpty());
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {}, r.center());
}

// The date and time are taken as local time, so a date picker shows the same day in whatever time
// zone the tests run.
Timestamp at(QDate date, QTime time) { return Timestamp::fromDateTime(QDateTime(date, time)); }

using SheetScript = std::function<void(ActionItemEditorSheet&)>;
using Outcome = std::function<void(const Meeting& before, const Meeting& after)>;
} // namespace

// A std::function needs this to be a column of test data. The macro has to stand at global scope,
// hence after the unnamed namespace has closed.
Q_DECLARE_METATYPE(SheetScript)
Q_DECLARE_METATYPE(Outcome)

class MeetingTasksViewTest : public QObject {
    Q_OBJECT
private slots:
    // Fixes the language of dates for the whole run: rowParts() expects "18 dic 2026", which a
    // machine's own locale could write differently.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void rowsInStoredOrder_data();
    void rowsInStoredOrder();
    void rowParts_data();
    void rowParts();
    void tickingOff();
    void editorModes();
    void editorLook();
    void editor_data();
    void editor();
    void failedSaveKeepsRows();
    void pictures_data();
    void pictures();
};

void MeetingTasksViewTest::rowsInStoredOrder_data()
{
    QTest::addColumn<std::optional<std::vector<ActionItem>>>("items");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("no summary") << std::optional<std::vector<ActionItem>>() << QStringList();
    QTest::newRow("empty list") << std::optional(std::vector<ActionItem>{}) << QStringList();
    // The finished task is in the middle, so moving finished ones to the end would change the
    // order. The tags in its title must come through as typed.
    QTest::newRow("done ones stay in place")
        << std::optional(std::vector<ActionItem>{task("c", false), task("a <b>x</b>", true), task("b", false)})
        << QStringList{"c", "a <b>x</b>", "b"};
}

void MeetingTasksViewTest::rowsInStoredOrder()
{
    QFETCH(std::optional<std::vector<ActionItem>>, items);
    QFETCH(QStringList, titles);
    const Meeting m = meetingWith(items);
    ViewLibrary lib({m});
    MeetingTasksView view(*lib.model, *lib.meeting(m.id));
    QCOMPARE(shownTitles(view), titles);
    QCOMPARE(view.isShowingEmptyState(), titles.isEmpty());
    // The view is not shown in this test, so isVisible() would be false in any case; isHidden()
    // tells whether the list itself was hidden.
    QCOMPARE(view.listView()->isHidden(), titles.isEmpty());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("No se detectaron tareas"));
    QCOMPARE(view.emptyState()->description(), QStringLiteral("Las acciones explícitas aparecerán aquí."));
    QCOMPARE(view.addButton()->text(), QStringLiteral("Añadir tarea"));
    // One matching label is enough, and it must be plain text as well as have the right words.
    bool heading = false;
    for (QLabel* label : view.findChildren<QLabel*>())
        heading |= label->text() == QStringLiteral("Próximos pasos") && label->textFormat() == Qt::PlainText;
    QVERIFY(heading);
}

void MeetingTasksViewTest::rowParts_data()
{
    QTest::addColumn<ActionItem>("item");
    QTest::addColumn<QString>("owner"); // the owner role; empty: no owner shown
    QTest::addColumn<bool>("dueShown");
    QTest::addColumn<bool>("pencil");
    QTest::addColumn<bool>("chip");
    const Timestamp due = at(QDate(2026, 12, 18), QTime(12, 0));
    QTest::newRow("open, bare") << task("t") << QString() << false << true << false;
    QTest::newRow("open, owner and date") << task("t", false, "Ana", due) << "Ana" << true << true << false;
    // A finished task with an owner names them in two places: the owner text, and the chip that
    // stands where an open task has its pencil.
    QTest::newRow("done with owner: twice, no pencil") << task("t", true, "Ana") << "Ana" << false << false << true;
    // Only the trailing part is missing here: the due date is still shown for a finished task.
    QTest::newRow("done without owner: nothing trailing") << task("t", true, std::nullopt, due) << QString() << true
                                                          << false << false;
    QTest::newRow("empty owner counts as none") << task("t", true, QString()) << QString() << false << false << false;
    // Only a truly empty owner counts as none. Nothing is trimmed, so two spaces still get their
    // text and their chip.
    QTest::newRow("spaces are an owner") << task("t", true, "  ") << "  " << false << false << true;
}

void MeetingTasksViewTest::rowParts()
{
    QFETCH(ActionItem, item);
    QFETCH(QString, owner);
    QFETCH(bool, dueShown);
    QFETCH(bool, pencil);
    QFETCH(bool, chip);
    const Meeting m = meetingWith(std::vector<ActionItem>{item});
    ViewLibrary lib({m});
    auto* view = new MeetingTasksView(*lib.model, *lib.meeting(m.id));
    MeetingTabHost host(view);
    // Geometry is only meaningful once the list has been laid out in a window.
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    const QModelIndex index = view->listModel()->index(0);
    QCOMPARE(index.data(TaskListModel::OwnerRole).toString(), owner);
    QCOMPARE(index.data(TaskListModel::DueDateRole).toString().isEmpty(), !dueShown);
    if (dueShown)
        QCOMPARE(index.data(TaskListModel::DueDateRole).toString(), QStringLiteral("18 dic 2026"));
    const auto g = rowGeometry(*view, 0);
    // A part that is not shown has an empty rectangle, and the checks that follow hold the
    // geometry to that in both directions.
    QCOMPARE(!g.owner.isEmpty(), !owner.isEmpty());
    QCOMPARE(!g.dueDate.isEmpty(), dueShown);
    QCOMPARE(!g.pencil.isEmpty(), pencil);
    QCOMPARE(!g.chip.isEmpty(), chip);
    if (pencil)
        QVERIFY(g.title.right() < g.pencil.left());
    if (chip)
        QVERIFY(g.title.right() < g.chip.left());
}

void MeetingTasksViewTest::tickingOff()
{
    const Meeting m = meetingWith(std::vector<ActionItem>{task("uno"), task("dos", false, "Ana"), task("tres", true)});
    ViewLibrary lib({m});
    auto* view = new MeetingTasksView(*lib.model, *lib.meeting(m.id));
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    // The list takes the height of all its rows: nothing scrolls inside it.
    QTRY_VERIFY(view->listView()->height() >= rowGeometry(*view, 2).dividerY);

    clickPart(*view, 1, &MeetingTaskRowDelegate::Geometry::toggle);
    QVERIFY(lib.meeting(m.id)->summary->actionItems[1].isCompleted);
    QCOMPARE(shownTitles(*view), (QStringList{"uno", "dos", "tres"}));
    QVERIFY(view->listModel()->index(1).data(TaskListModel::CompletedRole).toBool());
    // "dos" has an owner, so finishing it swaps the pencil for the chip.
    QVERIFY(rowGeometry(*view, 1).pencil.isEmpty());
    QVERIFY(!rowGeometry(*view, 1).chip.isEmpty());
    // A second library opened on the same folder shows that the tick reached the disk and not just
    // the model in memory.
    const auto stored = openTestLibrary(lib.data.path()).store.meetings().loadAll();
    QVERIFY(stored && stored->meetings.front().summary->actionItems[1].isCompleted);

    // Back to open; a click on the title does nothing.
    clickPart(*view, 1, &MeetingTaskRowDelegate::Geometry::toggle);
    QVERIFY(!lib.meeting(m.id)->summary->actionItems[1].isCompleted);
    // Taken before the click on the title: an equal stamp afterwards means that nothing was saved.
    const Timestamp stamped = lib.meeting(m.id)->modifiedAt;
    clickPart(*view, 0, &MeetingTaskRowDelegate::Geometry::title);
    QCOMPARE(lib.meeting(m.id)->modifiedAt, stamped);
    QVERIFY(!view->editor());

    // The pencil opens the sheet on that item as drawn.
    clickPart(*view, 2, &MeetingTaskRowDelegate::Geometry::toggle);
    // "tres" began as finished and had no pencil, so it was reopened first. The sheet must get it
    // in its new open state, not as it was when the view was made.
    clickPart(*view, 2, &MeetingTaskRowDelegate::Geometry::pencil);
    QVERIFY(view->editor());
    QVERIFY(view->editorMode() && view->editorMode()->isEdit());
    QCOMPARE(view->editorMode()->item()->title, QStringLiteral("tres"));
    QVERIFY(!view->editorMode()->item()->isCompleted);

    // The screen's hand-over of a newer value is drawn as well.
    Meeting newer = *lib.meeting(m.id);
    // This task is in the handed-over copy only, not in the library, so its row can only come from
    // setMeeting().
    newer.summary->actionItems.push_back(task("cuatro"));
    view->setMeeting(newer);
    QCOMPARE(shownTitles(*view), (QStringList{"uno", "dos", "tres", "cuatro"}));
}

void MeetingTasksViewTest::editorModes()
{
    const ActionItem item = task("x");
    QCOMPARE(ActionEditorMode::newItem().id(), QStringLiteral("new"));
    // The id is the item's UUID in capitals and without braces; a new item has no such id yet and
    // uses the fixed word "new".
    QCOMPARE(ActionEditorMode::edit(item).id(), item.id.toString(QUuid::WithoutBraces).toUpper());
    QVERIFY(!ActionEditorMode::edit(item).id().contains(QLatin1Char('{')));

    // Each opening builds a fresh sheet with fresh values.
    ActionItemEditorSheet first(ActionEditorMode::newItem());
    ActionItemEditorSheet second(ActionEditorMode::newItem());
    QVERIFY(!first.item().id.isNull());
    // Two sheets for a new item get different ids, so adding twice can never give two tasks with
    // the same one.
    QVERIFY(first.item().id != second.item().id);
    QVERIFY(first.item().title.isEmpty() && !first.item().owner && !first.item().dueDate);
    QVERIFY(!first.item().isCompleted && !first.hasDueDate());
    ActionItemEditorSheet editing(ActionEditorMode::edit(task("y", true, "Ana", Timestamp::fromReferenceSeconds(5))));
    // An item that already has a due date opens with the switch on.
    QVERIFY(editing.hasDueDate());
    QCOMPARE(editing.titleField()->toPlainText(), QStringLiteral("y"));
    QCOMPARE(editing.ownerField()->text(), QStringLiteral("Ana"));
}

void MeetingTasksViewTest::editorLook()
{
    const Meeting m = meetingWith(std::vector<ActionItem>{task("uno")});
    ViewLibrary lib({m});
    auto* view = new MeetingTasksView(*lib.model, *lib.meeting(m.id));
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    ViewTest::click(view->addButton());
    ActionItemEditorSheet* sheet = view->editor();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->width(), 430);
    QCOMPARE(sheet->heading()->text(), QStringLiteral("Nueva tarea"));
    QCOMPARE(sheet->titleField()->placeholderText(), QStringLiteral("Qué hay que hacer"));
    QCOMPARE(sheet->ownerField()->placeholderText(), QStringLiteral("Opcional"));
    QCOMPARE(sheet->dueDateSwitch()->text(), QStringLiteral("Tiene fecha límite"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Return in the owner field
    // would then press one of them.
    QVERIFY(!sheet->saveButton()->autoDefault() && !sheet->cancelButton()->autoDefault());
    QVERIFY(!sheet->saveButton()->isDefault());
    // The date row appears only with the switch. Showing it may change the height of the sheet,
    // but the width is checked again below and must still be 430.
    QVERIFY(!sheet->dateRow()->isVisible());
    sheet->dueDateSwitch()->click();
    QVERIFY(sheet->dateRow()->isVisible());
    QVERIFY(sheet->datePicker()->calendarPopup());
    // Keeps the hour and minute bits out of the displayed sections; an empty result means that the
    // picker shows a date without a time.
    QCOMPARE(sheet->datePicker()->displayedSections() & (QDateTimeEdit::HourSection | QDateTimeEdit::MinuteSection),
             QDateTimeEdit::Sections{});
    QCOMPARE(sheet->width(), 430);

    // The title grows from one line to three, then scrolls.
    const int oneLine = sheet->titleField()->height();
    QTest::keyClicks(sheet->titleField(), QStringLiteral("primera"));
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    QTest::keyClicks(sheet->titleField(), QStringLiteral("segunda"));
    const int twoLines = sheet->titleField()->height();
    QVERIFY(twoLines > oneLine);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(sheet->titleField(), Qt::Key_Return);
        QTest::keyClicks(sheet->titleField(), QStringLiteral("mas"));
    }
    const int capped = sheet->titleField()->height();
    QVERIFY(capped > twoLines);
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    QCOMPARE(sheet->titleField()->height(), capped);
    QVERIFY(view->editor() == sheet); // Return typed a line break, nothing else

    // Pressing Escape leaves "Editar tarea" for the pencil next time.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Closing finishes in the event loop; without this the old sheet could still be found.
    drainEvents();
    QVERIFY(!view->editor());
    // The first sheet was for a new task. The pencil must get a sheet of its own with the other
    // heading, not the earlier one again.
    clickPart(*view, 0, &MeetingTaskRowDelegate::Geometry::pencil);
    QVERIFY(view->editor());
    QCOMPARE(view->editor()->heading()->text(), QStringLiteral("Editar tarea"));
    QCOMPARE(view->editor()->windowTitle(), QStringLiteral("Editar tarea"));
}

void MeetingTasksViewTest::editor_data()
{
    QTest::addColumn<bool>("summary");
    QTest::addColumn<ActionItem>("existing"); // edited when not null, else "Añadir tarea"
    QTest::addColumn<SheetScript>("script");
    QTest::addColumn<bool>("saves"); // whether "Guardar" is then pressed and enabled
    QTest::addColumn<Outcome>("outcome");

    const Timestamp due = at(QDate(2026, 3, 4), QTime(15, 30));
    // A null id is the sign for editor() to press the add button instead of opening an existing
    // item.
    const ActionItem none{};
    const ActionItem dated = task("Enviar propuesta", false, "Ana", due);

    QTest::newRow("add without a summary: a manual one with the item")
        << false << none << SheetScript([](ActionItemEditorSheet& s) {
               // The outer spaces are typed on purpose: the title and even an owner made of one
               // space are stored as they are.
               QTest::keyClicks(s.titleField(), QStringLiteral("  Llamar a Beto  "));
               QTest::keyClicks(s.ownerField(), QStringLiteral(" "));
           })
        << true << Outcome([](const Meeting&, const Meeting& after) {
               QVERIFY(after.summary);
               // Adding to a meeting without a summary has to create one, and this generator marks
               // it as made by hand.
               QCOMPARE(after.summary->generator, QStringLiteral("manual"));
               QCOMPARE(after.summary->actionItems.size(), size_t(1));
               const ActionItem& item = after.summary->actionItems.front();
               QCOMPARE(item.title, QStringLiteral("  Llamar a Beto  "));
               QCOMPARE(item.owner, std::optional<QString>(QStringLiteral(" ")));
               QVERIFY(!item.dueDate && !item.isCompleted && !item.id.isNull());
           });
    QTest::newRow("add to a summary: appended, summary kept")
        << true << none << SheetScript([](ActionItemEditorSheet& s) { QTest::keyClicks(s.titleField(), "Nueva"); })
        << true << Outcome([](const Meeting& before, const Meeting& after) {
               QCOMPARE(after.summary->markdown, before.summary->markdown);
               QCOMPARE(after.summary->generator, before.summary->generator);
               QCOMPARE(after.summary->actionItems.size(), before.summary->actionItems.size() + 1);
               QCOMPARE(after.summary->actionItems.back().title, QStringLiteral("Nueva"));
               // The new task needs an id of its own, since a repeated one would make two tasks
               // impossible to tell apart.
               for (const ActionItem& old : before.summary->actionItems)
                   QVERIFY(after.summary->actionItems.back().id != old.id);
           });
    QTest::newRow("edit keeps id and completion")
        << true << task("Revisar contrato", true, "Ana")
        << SheetScript([](ActionItemEditorSheet& s) {
               // Typed without moving the cursor first, so "Revisar contrato legal" also shows
               // that the sheet opens with the cursor at the end of the title.
               QTest::keyClicks(s.titleField(), QStringLiteral(" legal"));
               s.ownerField()->selectAll();
               QTest::keyClick(s.ownerField(), Qt::Key_Delete);
           })
        << true << Outcome([](const Meeting& before, const Meeting& after) {
               const ActionItem& was = before.summary->actionItems.back();
               const ActionItem& now = after.summary->actionItems.back();
               QCOMPARE(now.id, was.id);
               QVERIFY(now.isCompleted);
               QCOMPARE(now.title, QStringLiteral("Revisar contrato legal"));
               // An emptied field is stored as no owner at all, not as an empty string.
               QVERIFY(!now.owner); // emptied: no owner
               QCOMPARE(after.summary->actionItems.size(), before.summary->actionItems.size());
           });
    QTest::newRow("switch off + save: no date")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) { s.dueDateSwitch()->click(); }) << true
        << Outcome([](const Meeting&, const Meeting& after) { QVERIFY(!after.summary->actionItems.back().dueDate); });
    QTest::newRow("switch off and on again: the date again")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) {
               s.dueDateSwitch()->click();
               QVERIFY(!s.dateRow()->isVisible());
               s.dueDateSwitch()->click();
               // The sheet has to remember the date while the switch is off. The outcome compares
               // the full timestamp, so the 15:30 must come back as well.
               QCOMPARE(s.datePicker()->date(), QDate(2026, 3, 4));
           })
        << true << Outcome([due](const Meeting&, const Meeting& after) {
               QCOMPARE(after.summary->actionItems.back().dueDate, std::optional(due));
           });
    QTest::newRow("switch on, untouched: the shown date (now)")
        << true << none << SheetScript([](ActionItemEditorSheet& s) {
               QTest::keyClicks(s.titleField(), "Con fecha");
               s.dueDateSwitch()->click();
               // This is the day set by the ScopedClock in editor(), so an untouched new date
               // comes from the clock, and 9:41 is stored with it.
               QCOMPARE(s.datePicker()->date(), QDate(2026, 5, 20));
           })
        << true << Outcome([](const Meeting&, const Meeting& after) {
               QCOMPARE(after.summary->actionItems.back().dueDate,
                        std::optional(at(QDate(2026, 5, 20), QTime(9, 41))));
           });
    // The picker gives only a day. 4 March 15:30 moved to 1 April must become 1 April 15:30, not
    // midnight.
    QTest::newRow("another day: the time of day stays")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) { s.datePicker()->setDate(QDate(2026, 4, 1)); })
        << true << Outcome([](const Meeting&, const Meeting& after) {
               QCOMPARE(after.summary->actionItems.back().dueDate, std::optional(at(QDate(2026, 4, 1), QTime(15, 30))));
           });
    QTest::newRow("blank title: Guardar off")
        << true << none << SheetScript([](ActionItemEditorSheet& s) {
               // Spaces, a line break and another space are not empty, yet they count as blank:
               // the check ignores white space even though saving keeps it.
               QTest::keyClicks(s.titleField(), QStringLiteral("  "));
               QTest::keyClick(s.titleField(), Qt::Key_Return);
               QTest::keyClicks(s.titleField(), QStringLiteral(" "));
               QVERIFY(!s.saveButton()->isEnabled());
               ViewTest::click(s.saveButton());
               QVERIFY(s.isVisible());
               // Rows that do not save have to close the sheet themselves, because editor()
               // expects it to be gone afterwards.
               QTest::keyClick(s.titleField(), Qt::Key_Escape);
           })
        << false << Outcome([](const Meeting& before, const Meeting& after) { QCOMPARE(after, before); });
    QTest::newRow("cleared title: Guardar off")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) {
               QVERIFY(s.saveButton()->isEnabled());
               s.titleField()->selectAll();
               QTest::keyClick(s.titleField(), Qt::Key_Delete);
               QVERIFY(!s.saveButton()->isEnabled());
               s.reject();
           })
        << false << Outcome([](const Meeting& before, const Meeting& after) { QCOMPARE(after, before); });
    QTest::newRow("Escape saves nothing")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) {
               QTest::keyClicks(s.titleField(), QStringLiteral(" cambiado"));
               s.dueDateSwitch()->click();
               // The key goes to a field and not to the sheet, to show that the field passes
               // Escape on.
               QTest::keyClick(s.ownerField(), Qt::Key_Escape);
           })
        << false << Outcome([](const Meeting& before, const Meeting& after) { QCOMPARE(after, before); });
    QTest::newRow("Cancelar saves nothing")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) {
               QTest::keyClicks(s.titleField(), QStringLiteral(" cambiado"));
               ViewTest::click(s.cancelButton());
           })
        << false << Outcome([](const Meeting& before, const Meeting& after) { QCOMPARE(after, before); });
    QTest::newRow("closing the window saves nothing")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) {
               QTest::keyClicks(s.ownerField(), QStringLiteral("Beto"));
               // Closes it as the window's own button would; this way out must drop the changes
               // like the others.
               s.close();
           })
        << false << Outcome([](const Meeting& before, const Meeting& after) { QCOMPARE(after, before); });
    QTest::newRow("Return in the owner field saves nothing")
        << true << dated << SheetScript([](ActionItemEditorSheet& s) {
               QTest::keyClicks(s.ownerField(), QStringLiteral(" y Beto"));
               // Both keys are tried because the main one and the one on the number pad have
               // different codes. The sheet must stay open after either.
               QTest::keyClick(s.ownerField(), Qt::Key_Return);
               QTest::keyClick(s.ownerField(), Qt::Key_Enter);
               QVERIFY(s.isVisible());
               s.reject();
           })
        << false << Outcome([](const Meeting& before, const Meeting& after) { QCOMPARE(after, before); });
}

void MeetingTasksViewTest::editor()
{
    QFETCH(bool, summary);
    QFETCH(ActionItem, existing);
    QFETCH(SheetScript, script);
    QFETCH(bool, saves);
    QFETCH(Outcome, outcome);
    // Stops the clock before the sheet is built, since both the proposed due date and the stamp of
    // the save are compared with this exact time.
    ScopedClock clock(at(QDate(2026, 5, 20), QTime(9, 41)));

    std::optional<std::vector<ActionItem>> items;
    if (summary) {
        items = std::vector<ActionItem>{task("primera")};
        // Put after "primera", so the edited item is the last one; the outcomes look for it with
        // back().
        if (!existing.id.isNull())
            items->push_back(existing);
    }
    const Meeting m = meetingWith(items);
    ViewLibrary lib({m});
    // Taken from the library and not from m, so that both sides of the comparison are values the
    // library handed out.
    const Meeting before = *lib.meeting(m.id);
    auto* view = new MeetingTasksView(*lib.model, before);
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));

    if (existing.id.isNull())
        ViewTest::click(view->addButton());
    else
        view->openEditor(ActionEditorMode::edit(existing));
    // A QPointer turns null when its object is deleted, so the later check shows that the sheet
    // was destroyed and not merely hidden.
    QPointer<ActionItemEditorSheet> sheet = view->editor();
    QVERIFY(sheet);
    script(*sheet);
    // A failed check inside a script returns from that script only. Without this test the run
    // would go on with a sheet in an unexpected state.
    if (QTest::currentTestFailed())
        return;
    if (saves) {
        // Pressed here and not in the scripts, so that each saving row also proves the button is
        // on.
        QVERIFY(sheet->saveButton()->isEnabled());
        ViewTest::click(sheet->saveButton());
    }
    drainEvents();
    QVERIFY(!sheet);
    QVERIFY(!view->editor());
    QVERIFY(!view->editorMode());

    const Meeting after = *lib.meeting(m.id);
    outcome(before, after);
    if (QTest::currentTestFailed())
        return;
    if (saves) {
        // The save must stamp the meeting with the stopped clock's time. Rows that do not save
        // skip this: their outcomes compare the whole meeting with its earlier value.
        QCOMPARE(after.modifiedAt, at(QDate(2026, 5, 20), QTime(9, 41)));
        // The whole meeting is compared after reading it back, so a field that was changed in
        // memory but not written would be noticed.
        QCOMPARE(openTestLibrary(lib.data.path()).store.meetings().loadAll()->meetings.front(), after);
    }
    QStringList titles;
    if (after.summary)
        for (const ActionItem& item : after.summary->actionItems)
            titles << item.title;
    // Whatever the row did, the list must match the stored tasks without the test calling
    // setMeeting(), so the view has to follow its own saves.
    QCOMPARE(shownTitles(*view), titles);
    QCOMPARE(view->isShowingEmptyState(), titles.isEmpty());
}

void MeetingTasksViewTest::failedSaveKeepsRows()
{
    const Meeting m = meetingWith(std::vector<ActionItem>{task("uno"), task("dos")});
    ViewLibrary lib({m});
    auto* view = new MeetingTasksView(*lib.model, *lib.meeting(m.id));
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    // Broken only after the library has loaded and the view is up, so what fails is the saving and
    // not the start.
    QVERIFY(ViewTest::breakMeetingFile(lib, m));

    clickPart(*view, 0, &MeetingTaskRowDelegate::Geometry::toggle);
    QVERIFY(lib.model->errorMessage());
    QVERIFY(lib.model->errorMessage()->startsWith(QStringLiteral("No se pudo guardar la reunión: ")));
    // The tick must not stay on screen when it could not be stored.
    QVERIFY(!view->listModel()->index(0).data(TaskListModel::CompletedRole).toBool());

    // The sheet closes all the same; the list is unchanged.
    ViewTest::click(view->addButton());
    QTest::keyClicks(view->editor()->titleField(), QStringLiteral("tres"));
    ViewTest::click(view->editor()->saveButton());
    drainEvents();
    QVERIFY(!view->editor());
    QCOMPARE(shownTitles(*view), (QStringList{"uno", "dos"}));
}

void MeetingTasksViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void MeetingTasksViewTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    const Timestamp due = at(QDate(2026, 12, 18), QTime(12, 0));
    // Four kinds of row in one picture: a title too long for one line with owner and date, a bare
    // open task, a finished one with an owner, and a finished one without.
    const Meeting m = meetingWith(std::vector<ActionItem>{
        task(QStringLiteral("Enviar la propuesta revisada con los precios de 2027 y el calendario de implementación "
                            "acordado con el equipo de operaciones"),
             false, QStringLiteral("Ana"), due),
        task(QStringLiteral("Agendar la llamada técnica"), false),
        task(QStringLiteral("Compartir la grabación"), true, QStringLiteral("Beto"), due),
        task(QStringLiteral("Confirmar asistentes"), true)});
    const Meeting empty = meetingWith(std::nullopt);
    ViewLibrary lib({m, empty});
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    {
        auto* view = new MeetingTasksView(*lib.model, *lib.meeting(m.id));
        MeetingTabHost host(view, QSize(690, 420));
        QVERIFY(QTest::qWaitForWindowExposed(&host.area));
        QVERIFY(UiTest::savePicture(host.area, QStringLiteral("meeting-tasks") + suffix));

        view->openEditor(ActionEditorMode::edit(lib.meeting(m.id)->summary->actionItems.front()));
        QVERIFY(QTest::qWaitForWindowExposed(view->editor()));
        QVERIFY(UiTest::savePicture(*view->editor(), QStringLiteral("action-item-editor") + suffix));
        // Closed before the end of the block, where the host goes away, so no sheet is left over
        // when the next view is built.
        view->editor()->reject();
        drainEvents();
    }
    {
        // A new view and host on the meeting without a summary, to get the empty state in a
        // picture of its own.
        auto* view = new MeetingTasksView(*lib.model, *lib.meeting(empty.id));
        MeetingTabHost host(view, QSize(690, 380));
        QVERIFY(QTest::qWaitForWindowExposed(&host.area));
        QVERIFY(UiTest::savePicture(host.area, QStringLiteral("meeting-tasks-empty") + suffix));
    }
    UiTest::applyLook(false);
}

QTEST_MAIN(MeetingTasksViewTest)
#include "tst_meeting_tasks_view.moc"
