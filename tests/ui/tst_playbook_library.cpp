// The sales-playbook library and its editor over a real library folder: when the
// editor can save, how the options line reads and writes, rows added and removed
// one by one, the detail's texts, and what each save does to the model's list,
// the stored file and the selection.
#include "GuideLibraryTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "guides/GuideLibraryKit.h"
#include "guides/PlaybookEditorSheet.h"
#include "guides/PlaybooksView.h"
#include "shell/DestinationViews.h"
#include "store/LocalLibraryStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

using namespace GuideTest;
using namespace ViewTest;

namespace {
// Builds one field with a fresh id on every call, so two fields with the same label are still
// different entries. Options are left alone; tests that need some type them into the editor.
SalesPlaybookField field(const QString& label, SalesFieldType type = SalesFieldType::text, const QString& guidance = {},
                         bool required = false)
{
    SalesPlaybookField f;
    f.id = QUuid::createUuid();
    f.label = label;
    f.type = type;
    f.guidance = guidance;
    f.isRequired = required;
    return f;
}

// Returns a playbook that is already complete enough to save: a name, one titled criterion with
// guidance and one labelled number field. Ids are new on each call, so a test that later compares
// ids or whole playbooks has to keep the value it got and not call this again.
SalesPlaybook customPlaybook(const QString& name = QStringLiteral("Renovación"))
{
    SalesPlaybook p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.symbol = QStringLiteral("\u25C6");
    p.context = QStringLiteral("Clientes que renuevan.");
    p.criteria = {{QUuid::createUuid(), QStringLiteral("Uso actual"), QStringLiteral("Cifras de uso.")}};
    p.fields = {field(QStringLiteral("Plazo"), SalesFieldType::number)};
    return p;
}

// Opens a second store on the library's folder, so the answer comes from what was written there
// and not from the model's memory. A load that yields nothing becomes an empty vector, which makes
// size comparisons fail plainly.
std::vector<SalesPlaybook> storedPlaybooks(const ViewLibrary& library)
{
    LocalLibraryStore store(library.data.path() + QStringLiteral("/Merivane"));
    auto loaded = store.loadSalesPlaybooks();
    return loaded ? *loaded : std::vector<SalesPlaybook>{};
}

// Finds a control by object name inside one row. Every row of a kind uses the same names, so the
// search has to start at the row; started at the sheet it could return another row's control.
// Gives null when the name or the type doesn't match.
template <typename T>
T* in(QWidget* row, const char* name)
{
    return row->findChild<T*>(QString::fromLatin1(name));
}

// Collects the ids of the playbook, its criteria and its fields in one list, so a copy can be
// checked for sharing none of them with its source.
QList<QUuid> allIDs(const SalesPlaybook& p)
{
    QList<QUuid> ids{p.id};
    for (const auto& c : p.criteria)
        ids << c.id;
    for (const auto& f : p.fields)
        ids << f.id;
    return ids;
}
} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after. Each test builds its own sheet or library folder, so nothing
// saved in one reaches another. The look set through applyLook is the exception, as it outlives
// the test that sets it.
class PlaybookLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void canSave_data();
    void canSave();
    void editorButtonFollowsEdits();
    void options_data();
    void options();
    void optionsLineShownOnlyForSingleChoice();
    void rowsAddedAndRemovedAlone();
    void tabFollowsTheRowsAsShown();
    void returnNeverSavesEscapeCancels();
    void fieldDetail_data();
    void fieldDetail();
    void detailBlocks();
    void newPlaybookFromPlus();
    void copyOfBuiltInTwice();
    void editReplacesInPlace();
    void cancelChangesNothing();
    void staleOrEmptyShowsEmptyState();
    void firstSelectedOnEachVisit();
    void pictures_data();
    void pictures();
};

// Most cases copy an earlier one and change a single thing, so a wrong verdict points at the rule
// behind that change. The "complete" playbook is the base for the later ones: it can be saved, and
// each following row either breaks one requirement or shows that something is no requirement.
void PlaybookLibraryTest::canSave_data()
{
    QTest::addColumn<SalesPlaybook>("playbook");
    QTest::addColumn<bool>("expected");

    SalesPlaybook fresh = blankSalesPlaybook();
    QTest::newRow("new playbook") << fresh << false;
    // Still refused with a name, because the blank playbook comes with one criterion whose title
    // is empty.
    SalesPlaybook nameOnly = fresh;
    nameOnly.name = QStringLiteral("Cierre");
    QTest::newRow("name only") << nameOnly << false;
    SalesPlaybook complete = nameOnly;
    // front() relies on blankSalesPlaybook() supplying at least one criterion.
    complete.criteria.front().title = QStringLiteral("Firma");
    QTest::newRow("name and criterion") << complete << true;
    SalesPlaybook spaces = complete;
    // Tabs and newlines count as blank just as spaces do.
    spaces.name = QStringLiteral(" \t\n ");
    QTest::newRow("name of spaces") << spaces << false;
    SalesPlaybook surrounded = complete;
    surrounded.name = QStringLiteral("  Cierre  ");
    QTest::newRow("name with spaces around") << surrounded << true;
    // Having no blank titles is not enough: at least one criterion must exist. Fields have no such
    // minimum, as the "complete" case has none and passes.
    SalesPlaybook noCriteria = complete;
    noCriteria.criteria.clear();
    QTest::newRow("only criterion removed") << noCriteria << false;
    SalesPlaybook blankCriterionTitle = complete;
    blankCriterionTitle.criteria.push_back({QUuid::createUuid(), QStringLiteral("  "), QStringLiteral("g")});
    QTest::newRow("blank criterion title") << blankCriterionTitle << false;
    SalesPlaybook unlabeled = complete;
    unlabeled.fields.push_back(field(QStringLiteral(" ")));
    QTest::newRow("field without label") << unlabeled << false;
    SalesPlaybook labeled = complete;
    labeled.fields.push_back(field(QStringLiteral("Monto")));
    QTest::newRow("labelled field") << labeled << true;
    // Symbol and context are optional, so clearing both leaves the verdict at true.
    SalesPlaybook noSymbol = complete;
    noSymbol.symbol.clear();
    noSymbol.context.clear();
    QTest::newRow("no fields, no symbol, no context") << noSymbol << true;
}

// Puts the same playbook through the rule function and through a real sheet, so the two can't
// drift apart. The sheet is never shown or edited, which means the button must already be right
// when the constructor returns.
void PlaybookLibraryTest::canSave()
{
    QFETCH(SalesPlaybook, playbook);
    QFETCH(bool, expected);
    QCOMPARE(playbookCanSave(playbook), expected);
    PlaybookEditorSheet sheet(playbook);
    QCOMPARE(sheet.saveButton()->isEnabled(), expected);
}

// Takes a single sheet through a chain of edits and checks the save button after each one, so it
// must be recomputed on typing, adding and removing alike. Each step starts from the state the
// previous one left, so their order matters. Rows are fetched again after every add or remove,
// since an earlier pointer may belong to a row that is gone.
void PlaybookLibraryTest::editorButtonFollowsEdits()
{
    PlaybookEditorSheet sheet(blankSalesPlaybook());
    QSignalSpy saved(&sheet, &PlaybookEditorSheet::saveRequested);
    sheet.show();
    QCOMPARE(findNamed<QLabel>(&sheet, QStringLiteral("editorTitle"))->text(), QStringLiteral("Editar playbook"));
    // contentsRect() leaves out the widget's own margins, so the expected size is that of the
    // usable area.
    QCOMPARE(sheet.contentsRect().size(), QSize(680, 720));
    QCOMPARE(sheet.windowModality(), Qt::WindowModal);
    QCOMPARE(sheet.symbolField()->text(), QStringLiteral("\u25CE"));
    QVERIFY(!sheet.saveButton()->isEnabled());
    QTest::keyClicks(sheet.nameField(), QStringLiteral(" Cierre "));
    QVERIFY(!sheet.saveButton()->isEnabled());
    QTest::keyClicks(in<QLineEdit>(sheet.criterionRows()[0], "criterionTitleField"), QStringLiteral("Firma"));
    QVERIFY(sheet.saveButton()->isEnabled());

    // Removing the only criterion leaves the section empty and blocks saving.
    click(in<QToolButton>(sheet.criterionRows()[0], "removeButton"));
    // No events are drained between the click and this check, so a removed row must leave
    // criterionRows() at once, even if its widget is destroyed later.
    QVERIFY(sheet.criterionRows().isEmpty());
    QVERIFY(!sheet.saveButton()->isEnabled());
    click(sheet.addCriterionButton());
    QCOMPARE(sheet.criterionRows().size(), 1);
    QVERIFY(!sheet.saveButton()->isEnabled());
    QTest::keyClicks(in<QLineEdit>(sheet.criterionRows()[0], "criterionTitleField"), QStringLiteral("Firma"));
    QVERIFY(sheet.saveButton()->isEnabled());

    // A field blocks saving until labelled; removing it allows it again.
    click(sheet.addFieldButton());
    QVERIFY(!sheet.saveButton()->isEnabled());
    click(in<QToolButton>(sheet.fieldRows()[0], "removeButton"));
    QVERIFY(sheet.saveButton()->isEnabled());

    // An emptied symbol must not block saving, and it must reach the signal as an empty string,
    // with no default put back.
    retype(sheet.symbolField(), QString());
    click(sheet.saveButton());
    QCOMPARE(saved.size(), 1);
    // The first front() is the first emission, the second its first argument, which the spy keeps
    // as a QVariant.
    const auto p = saved.front().front().value<SalesPlaybook>();
    // The name comes out with its outer spaces. Trimming serves only to decide whether it is blank
    // and never alters what the user typed.
    QCOMPARE(p.name, QStringLiteral(" Cierre "));
    QCOMPARE(p.symbol, QString());
    QCOMPARE(p.criteria.size(), size_t(1));
    QVERIFY(p.fields.empty());
}

// Each row gives the typed line, the list parsed from it and the line rebuilt from that list.
void PlaybookLibraryTest::options_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("shown");
    // Between the commas lie " a ", nothing, " b " and nothing. Trimming the pieces and dropping
    // the empty ones leaves "a" and "b", which are joined again with a comma and a space.
    QTest::newRow("spaces and doubled comma") << " a ,, b ," << QStringList{"a", "b"} << "a, b";
    QTest::newRow("only commas and spaces") << ", ,  ," << QStringList{} << "";
    QTest::newRow("empty") << "" << QStringList{} << "";
    QTest::newRow("one with newline") << "Sí\n , No" << QStringList{"Sí", "No"} << "Sí, No";
}

// The rebuilt line is compared with the tidy form and not with the input, because reading and
// writing back normalises the text.
void PlaybookLibraryTest::options()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);
    QFETCH(QString, shown);
    QCOMPARE(parseOptionsText(typed), stored);
    QCOMPARE(optionsText(parseOptionsText(typed)), shown);
}

// Follows one field through several types. The type decides only whether the options line is
// visible; the options themselves must survive each change and be saved whatever the final type
// is.
void PlaybookLibraryTest::optionsLineShownOnlyForSingleChoice()
{
    SalesPlaybook p = customPlaybook();
    PlaybookEditorSheet sheet(p);
    QSignalSpy saved(&sheet, &PlaybookEditorSheet::saveRequested);
    sheet.show();
    // The playbook's only field is a number, so its options line starts hidden. The row and its
    // controls are held from here to the end, so changing the type must not rebuild the row.
    QWidget* row = sheet.fieldRows()[0];
    auto* type = in<QComboBox>(row, "fieldTypePicker");
    auto* options = in<QLineEdit>(row, "fieldOptionsField");
    // The lines below cast enum values to picker indexes, so the picker's items must stand in the
    // same order as the enum. Reordering either one alone would select the wrong type.
    QCOMPARE(type->count(), 5);
    QCOMPARE(type->itemText(3), QStringLiteral("Opción única"));
    QVERIFY(!options->isVisible());

    type->setCurrentIndex(int(SalesFieldType::singleChoice));
    QVERIFY(options->isVisible());
    options->setFocus();
    QTest::keyClicks(options, QStringLiteral(" a ,, b ,"));
    // The line keeps what is typed, trailing comma included.
    QCOMPARE(options->text(), QStringLiteral(" a ,, b ,"));
    // The working copy already holds the parsed list while the line still shows the raw text.
    // Writing the parsed form back on each key would swallow a comma just typed and make a second
    // option impossible to enter.
    QCOMPARE(sheet.workingCopy().fields[0].options, (QStringList{"a", "b"}));

    // Hidden for another type (list too), kept, and shown joined when it comes back.
    type->setCurrentIndex(int(SalesFieldType::list));
    QVERIFY(!options->isVisible());
    QCOMPARE(sheet.workingCopy().fields[0].options, (QStringList{"a", "b"}));
    type->setCurrentIndex(int(SalesFieldType::singleChoice));
    QVERIFY(options->isVisible());
    // Coming back to single choice refills the line from the stored list, so " a ,, b ," has now
    // become "a, b".
    QCOMPARE(options->text(), QStringLiteral("a, b"));
    type->setCurrentIndex(int(SalesFieldType::boolean));
    click(in<QCheckBox>(row, "fieldRequiredToggle"));

    click(sheet.saveButton());
    QCOMPARE(saved.size(), 1);
    const auto f = saved.front().front().value<SalesPlaybook>().fields[0];
    QCOMPARE(f.type, SalesFieldType::boolean);
    // Options are saved even though the field ends as a yes/no one, so a user who switches back
    // later still finds them.
    QCOMPARE(f.options, (QStringList{"a", "b"}));
    QVERIFY(f.isRequired);
    // Editing keeps the field's id, which is what still identifies it after its type has changed.
    QCOMPARE(f.id, p.fields[0].id);
}

// Compares widget pointers and not just texts, so an editor that rebuilt all its rows on each add
// or remove would fail here. A rebuild would also take focus and cursor away from the row being
// typed in.
void PlaybookLibraryTest::rowsAddedAndRemovedAlone()
{
    SalesPlaybook p = customPlaybook();
    p.criteria.push_back({QUuid::createUuid(), QStringLiteral("Presupuesto"), QString()});
    PlaybookEditorSheet sheet(p);
    sheet.show();
    const QList<QWidget*> before = sheet.criterionRows();
    QCOMPARE(before.size(), 2);
    // The remove button is there on every row, even the only field.
    QVERIFY(in<QToolButton>(sheet.fieldRows()[0], "removeButton")->isVisibleTo(&sheet));

    auto* typing = in<QLineEdit>(before[1], "criterionTitleField");
    typing->setFocus();
    // Typed after the existing title, so "Presupuesto" becomes "Presupuesto anual".
    QTest::keyClicks(typing, QStringLiteral(" anual"));
    click(sheet.addCriterionButton());
    const QList<QWidget*> added = sheet.criterionRows();
    QCOMPARE(added.size(), 3);
    // The two old rows must be the very same widgets in the same order, with the new one after
    // them.
    QCOMPARE(added.mid(0, 2), before);
    QCOMPARE(sheet.workingCopy().criteria[1].title, QStringLiteral("Presupuesto anual"));

    typing->setFocus();
    click(in<QToolButton>(before[0], "removeButton"));
    // Lets work queued by the removal run first, so the checks below see the settled sheet and
    // would notice if the wrong row had been destroyed.
    drainEvents();
    QCOMPARE(sheet.criterionRows(), (QList<QWidget*>{before[1], added[2]}));
    QCOMPARE(typing->text(), QStringLiteral("Presupuesto anual"));
    QCOMPARE(sheet.workingCopy().criteria.size(), size_t(2));
    // With the first criterion gone, the original second one moves to index 0 and keeps its id.
    // The row added above is the other of the two left.
    QCOMPARE(sheet.workingCopy().criteria[0].id, p.criteria[1].id);
}

void PlaybookLibraryTest::tabFollowsTheRowsAsShown()
{
    // Tab goes down the sheet as it is shown: each list's "Añadir", then its rows,
    // a row added later among them, then the buttons; every stop shows the keyboard.
    UiTest::applyLook(false);
    SalesPlaybook p = customPlaybook();
    p.criteria.push_back({QUuid::createUuid(), QStringLiteral("Presupuesto"), QString()});
    PlaybookEditorSheet sheet(p);
    sheet.show();
    // Focus moves only within an active window, so the test waits for activation before it relies
    // on the keyboard.
    QApplication::setActiveWindow(&sheet);
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    // This row is created after the rest of the sheet. Qt's default tab order follows creation, so
    // without an explicit order the row would come after the buttons at the bottom.
    click(sheet.addCriterionButton());
    // Focus must have landed somewhere after the click before it is moved to the starting field.
    QTRY_VERIFY(QApplication::focusWidget());
    QWidget* start = sheet.findChild<QLineEdit*>(QStringLiteral("symbolField"));
    QVERIFY(start);
    UiTest::keyboardFocus(start);
    QTRY_VERIFY(start->hasFocus());
    QList<QWidget*> stops;
    UiTest::tabRound(&sheet, start, &stops);
    // A failed check inside a helper returns only from that helper, so the test has to stop here
    // itself or it would go on with an incomplete list of stops.
    if (QTest::currentTestFailed())
        return;
    // Gives a widget's place in the tab round, or -1 if Tab never reached it. A control left out
    // therefore fails the "greater than previous" checks below.
    auto at = [&stops](QWidget* w) { return stops.indexOf(w); };
    const QList<QWidget*> criteria = sheet.criterionRows();
    QCOMPARE(criteria.size(), 3);
    int previous = at(sheet.addCriterionButton());
    // Needed as the anchor of the chain: were this -1, the first comparison would hold for a
    // control at any position.
    QVERIFY(previous >= 0);
    for (QWidget* row : criteria) {
        for (const char* name : {"criterionTitleField", "criterionGuidanceField", "removeButton"}) {
            const int here = at(row->findChild<QWidget*>(QLatin1String(name)));
            QVERIFY2(here > previous, name);
            previous = here;
        }
    }
    // At this point "previous" is the remove button of the last criterion, so the whole criteria
    // list has to come before the fields section.
    QVERIFY(at(sheet.addFieldButton()) > previous);
    previous = at(sheet.addFieldButton());
    const int label = at(in<QLineEdit>(sheet.fieldRows()[0], "fieldLabelField"));
    QVERIFY(label > previous);
    const int cancel = at(sheet.findChild<QPushButton*>(QStringLiteral("cancelButton")));
    QVERIFY(cancel > label);
}

void PlaybookLibraryTest::returnNeverSavesEscapeCancels()
{
    // This playbook can be saved, so the save button is enabled and Return would have something to
    // trigger if it were wired to it.
    PlaybookEditorSheet sheet(customPlaybook());
    checkReturnNeverSavesEscapeCancels(sheet);
}

// The type travels as an int and is cast back in fieldDetail(). The expected text is the type's
// name, then "requerido" if set, then the guidance if not empty, with " · " between the parts that
// are present.
void PlaybookLibraryTest::fieldDetail_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("guidance");
    QTest::addColumn<QString>("detail");
    QTest::newRow("boolean alone") << int(SalesFieldType::boolean) << false << "" << QStringLiteral("Sí / no");
    QTest::newRow("required with guidance") << int(SalesFieldType::boolean) << true << "G"
                                            << QStringLiteral("Sí / no · requerido · G");
    // Guidance is tested for being empty, not for being blank. Two spaces therefore still count as
    // a part, and the result ends in three spaces: one from the separator and two from the
    // guidance.
    QTest::newRow("guidance of spaces") << int(SalesFieldType::boolean) << false << "  "
                                        << QStringLiteral("Sí / no ·   ");
    QTest::newRow("required number") << int(SalesFieldType::number) << true << "" << QStringLiteral("Número · requerido");
    QTest::newRow("text") << int(SalesFieldType::text) << false << "" << QStringLiteral("Texto");
}

void PlaybookLibraryTest::fieldDetail()
{
    QFETCH(int, type);
    QFETCH(bool, required);
    QFETCH(QString, guidance);
    QFETCH(QString, detail);
    QCOMPARE(playbookFieldDetail(field(QStringLiteral("X"), SalesFieldType(type), guidance, required)), detail);
}

// Looks at three playbooks in one view: a built-in one, one with every section empty, and one
// whose context is only spaces. The last two are created before the view, so they are in its list
// from the start.
void PlaybookLibraryTest::detailBlocks()
{
    ViewLibrary library;
    SalesPlaybook bare = customPlaybook(QStringLiteral("Vacío"));
    bare.context.clear();
    bare.criteria.clear();
    bare.fields.clear();
    SalesPlaybook spaced = customPlaybook(QStringLiteral("Espacios"));
    spaced.context = QStringLiteral("   ");
    spaced.criteria = {{QUuid::createUuid(), QStringLiteral("A"), QString()},
                       {QUuid::createUuid(), QStringLiteral("B"), QStringLiteral("b")},
                       {QUuid::createUuid(), QStringLiteral("C"), QString()}};
    library.model->createSalesPlaybook(bare);
    library.model->createSalesPlaybook(spaced);
    PlaybooksView view(*library.model);

    // A built-in one.
    QCOMPARE(view.listPane()->listModel()->rows().front().badge, QStringLiteral("Incluido"));
    QCOMPARE(view.detail()->findChild<QLabel*>(QStringLiteral("detailSubtitle"))->text(), QStringLiteral("Playbook incluido"));
    QCOMPARE(view.detail()->editButton()->text(), QStringLiteral("Crear copia"));

    view.setSelectedID(bare.id);
    // The detail is asked for again after each selection, since a pointer taken earlier may not be
    // the one now on screen.
    PlaybookDetail* detail = view.detail();
    // Reads the badge at the list's current row, so this also proves that setSelectedID() moves
    // the list's own selection.
    QCOMPARE(view.listPane()->listModel()->rows()[size_t(view.listPane()->listView()->currentIndex().row())].badge,
             QStringLiteral("Personalizado"));
    QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("detailSubtitle"))->text(), QStringLiteral("Playbook personalizado"));
    QCOMPARE(detail->editButton()->text(), QStringLiteral("Editar"));
    // An empty context removes its whole block, whereas empty criteria and fields keep theirs and
    // show a placeholder.
    QVERIFY(!detail->findChild<QWidget*>(QStringLiteral("objectiveBlock")));
    QVERIFY(detail->findChild<QWidget*>(QStringLiteral("criteriaList"))->findChild<QLabel*>(QStringLiteral("noEntries")));
    QVERIFY(detail->findChild<QWidget*>(QStringLiteral("fieldsList"))->findChild<QLabel*>(QStringLiteral("noEntries")));

    view.setSelectedID(spaced.id);
    detail = view.detail();
    // Only a truly empty context is left out: three spaces still produce the block, and the text
    // is shown unchanged.
    QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("objectiveText"))->text(), QStringLiteral("   "));
    QWidget* criteria = detail->findChild<QWidget*>(QStringLiteral("criteriaList"));
    QStringList numbers;
    for (auto* n : criteria->findChildren<QLabel*>(QStringLiteral("entryNumber")))
        numbers << n->text();
    QCOMPARE(numbers, (QStringList{"1", "2", "3"}));
    // Dividers stand between entries, so three entries have two and the single field below has
    // none.
    QCOMPARE(criteria->findChildren<QWidget*>(QStringLiteral("entryDivider")).size(), 2);
    // Of A, B and C only B has guidance, and an entry without it gets no detail label at all.
    QCOMPARE(criteria->findChildren<QLabel*>(QStringLiteral("entryDetail")).size(), 1);
    QWidget* fields = detail->findChild<QWidget*>(QStringLiteral("fieldsList"));
    QCOMPARE(fields->findChild<QLabel*>(QStringLiteral("entryDetail"))->text(), QStringLiteral("Número"));
    QCOMPARE(fields->findChildren<QWidget*>(QStringLiteral("entryDivider")).size(), 0);
}

// The draft lives only in the editor until it is saved: opening it leaves the selection as it was,
// and saving appends it to the model, selects it and writes it to the folder.
void PlaybookLibraryTest::newPlaybookFromPlus()
{
    ViewLibrary library;
    PlaybooksView view(*library.model);
    view.resize(1000, 700);
    view.show();
    const size_t count = library.model->salesPlaybooks().size();
    const auto shown = view.selectedID();
    click(view.listPane()->addButton());
    QVERIFY(view.editor());
    // A reference into the open editor, to be used only before the save below closes it.
    const SalesPlaybook& draft = view.editor()->workingCopy();
    QVERIFY(draft.name.isEmpty());
    QCOMPARE(draft.symbol, QStringLiteral("\u25CE"));
    QCOMPARE(draft.criteria.size(), size_t(1));
    QVERIFY(draft.fields.empty());
    QVERIFY(!draft.isBuiltIn);
    QCOMPARE(view.selectedID(), shown);

    QTest::keyClicks(view.editor()->nameField(), QStringLiteral("Expansion"));
    QTest::keyClicks(in<QLineEdit>(view.editor()->criterionRows()[0], "criterionTitleField"), QStringLiteral("Nuevo equipo"));
    // Copied by value, because the editor and its working copy are gone by the time the id is
    // compared.
    const QUuid id = view.editor()->workingCopy().id;
    click(view.editor()->saveButton());
    drainEvents();
    QVERIFY(!view.editor());
    const auto& after = library.model->salesPlaybooks();
    QCOMPARE(after.size(), count + 1);
    QCOMPARE(after.back().id, id);
    QCOMPARE(view.selectedID(), std::optional(id));
    QCOMPARE(view.detail()->playbookID(), id);
    QCOMPARE(storedPlaybooks(library).back().id, id);
}

// Copies the same built-in playbook twice, to show that each copy gets ids of its own throughout
// and that the source stays as it was.
void PlaybookLibraryTest::copyOfBuiltInTwice()
{
    ViewLibrary library;
    PlaybooksView view(*library.model);
    view.resize(1000, 700);
    view.show();
    // Taken by value, as the model's own list grows with every save.
    const std::vector<SalesPlaybook> before = library.model->salesPlaybooks();
    // The second playbook is used because the first is selected from the start, which would make
    // the row click prove nothing.
    const SalesPlaybook builtIn = before[1];
    clickRow(view.listPane()->listView(), 1);
    // Starts with the source's ids and takes in those of each copy. The second copy is thus
    // checked against the source and the first copy, and a repeat inside one copy is caught too.
    QList<QUuid> seen = allIDs(builtIn);
    for (int round = 1; round <= 2; ++round) {
        // Back to the built-in for the second copy.
        view.setSelectedID(builtIn.id);
        click(view.detail()->editButton());
        QVERIFY(view.editor());
        const SalesPlaybook copy = view.editor()->workingCopy();
        QCOMPARE(copy.name, builtIn.name + QStringLiteral(" \u2014 copia"));
        QVERIFY(!copy.isBuiltIn);
        for (const QUuid& id : allIDs(copy)) {
            QVERIFY(!seen.contains(id));
            seen << id;
        }
        QCOMPARE(copy.criteria.size(), builtIn.criteria.size());
        QCOMPARE(copy.fields.size(), builtIn.fields.size());
        for (size_t i = 0; i < copy.fields.size(); ++i) {
            QCOMPARE(copy.fields[i].label, builtIn.fields[i].label);
            QCOMPARE(copy.fields[i].options, builtIn.fields[i].options);
            QCOMPARE(copy.fields[i].isRequired, builtIn.fields[i].isRequired);
        }
        click(view.editor()->saveButton());
        drainEvents();
        const auto& after = library.model->salesPlaybooks();
        // One more playbook per round: the original count plus 1 after the first save, plus 2
        // after the second.
        QCOMPARE(after.size(), before.size() + size_t(round));
        QCOMPARE(after.back().id, copy.id);
        QCOMPARE(view.selectedID(), std::optional(copy.id));
        QCOMPARE(view.listPane()->listView()->currentIndex().row(), int(after.size()) - 1);
        QCOMPARE(view.listPane()->listModel()->rows().back().badge, QStringLiteral("Personalizado"));
    }
    const auto& after = library.model->salesPlaybooks();
    // Copies aren't numbered: both carry the same name, and only their ids tell them apart.
    QCOMPARE(after[after.size() - 1].name, after[after.size() - 2].name);
    // The built-in one keeps its place and its whole content.
    QCOMPARE(after[1], builtIn);
    QCOMPARE(storedPlaybooks(library).size(), after.size());
}

// Edits the first of two custom playbooks, so that replacing it in place can be told apart from
// removing it and appending it again.
void PlaybookLibraryTest::editReplacesInPlace()
{
    ViewLibrary library;
    const SalesPlaybook first = customPlaybook(QStringLiteral("Primero"));
    const SalesPlaybook second = customPlaybook(QStringLiteral("Segundo"));
    library.model->createSalesPlaybook(first);
    library.model->createSalesPlaybook(second);
    // The two new playbooks are last. With n in the list, the first sits at n - 2 and the second
    // at n - 1, which is why a size of position + 2 further down means that nothing was added.
    const size_t position = library.model->salesPlaybooks().size() - 2;
    PlaybooksView view(*library.model);
    view.resize(1000, 700);
    view.show();
    clickRow(view.listPane()->listView(), int(position));
    QCOMPARE(view.selectedID(), std::optional(first.id));
    click(view.detail()->editButton());
    // A custom playbook opens as it is, ids included, unlike a built-in one, which opens as a copy
    // with new ids.
    QCOMPARE(view.editor()->workingCopy(), first);
    retype(view.editor()->nameField(), QStringLiteral("Primero editado"));
    click(view.editor()->saveButton());
    drainEvents();

    const auto& after = library.model->salesPlaybooks();
    QCOMPARE(after.size(), position + 2);
    QCOMPARE(after[position].id, first.id);
    QCOMPARE(after[position].name, QStringLiteral("Primero editado"));
    QCOMPARE(after[position].criteria, first.criteria);
    QCOMPARE(after.back(), second);
    QCOMPARE(view.selectedID(), std::optional(first.id));
    QCOMPARE(view.listPane()->listView()->currentIndex().row(), int(position));
    QCOMPARE(view.detail()->findChild<QLabel*>(QStringLiteral("detailName"))->text(), QStringLiteral("Primero editado"));
    QCOMPARE(storedPlaybooks(library)[position].name, QStringLiteral("Primero editado"));
}

// Leaves the editor in two ways, by its cancel button after an edit and by closing the window of a
// new draft. Neither may touch the list or the selection.
void PlaybookLibraryTest::cancelChangesNothing()
{
    ViewLibrary library;
    PlaybooksView view(*library.model);
    view.show();
    const auto before = library.model->salesPlaybooks();
    const auto selected = view.selectedID();
    click(view.detail()->editButton());
    retype(view.editor()->nameField(), QStringLiteral("Otro"));
    click(view.editor()->cancelButton());
    drainEvents();
    QVERIFY(!view.editor());
    click(view.listPane()->addButton());
    view.editor()->close();
    drainEvents();
    QVERIFY(!view.editor());
    QCOMPARE(library.model->salesPlaybooks(), before);
    QCOMPARE(view.selectedID(), selected);
    // The file must not exist at all, so neither showing the library nor opening and dropping
    // drafts may write it.
    QVERIFY(!QFile::exists(library.data.path() + QStringLiteral("/Merivane/sales-playbooks.json")));
}

void PlaybookLibraryTest::staleOrEmptyShowsEmptyState()
{
    ViewLibrary library;
    PlaybooksView view(*library.model);
    QVERIFY(!view.isShowingEmptyState());
    // A fresh id matches no playbook. The view must then show its empty state and not fall back to
    // the first row.
    view.setSelectedID(QUuid::createUuid());
    QVERIFY(view.isShowingEmptyState());
    QVERIFY(!view.selected());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("Selecciona un playbook"));

    // Empties the model's list directly. A view built on it has nothing to preselect, so its
    // selected id is unset, not merely unknown as in the case above.
    AppModelTestAccess(*library.model).setSalesPlaybooks({});
    PlaybooksView empty(*library.model);
    QVERIFY(!empty.selectedID());
    QVERIFY(empty.isShowingEmptyState());
    QCOMPARE(empty.listPane()->listModel()->rowCount(), 0);
}

// Builds the screen through makeDestinationView(), as a visit from the sidebar would, so the test
// also covers which view that destination leads to.
void PlaybookLibraryTest::firstSelectedOnEachVisit()
{
    ViewLibrary library;
    const auto& all = library.model->salesPlaybooks();
    std::unique_ptr<QWidget> view(makeDestinationView(*library.model, SidebarDestination::playbooks(), nullptr));
    auto* screen = qobject_cast<PlaybooksView*>(view.get());
    QVERIFY(screen);
    QCOMPARE(screen->objectName(), QStringLiteral("PlaybooksView"));
    view->resize(1000, 700);
    view->show();
    QCOMPARE(screen->selectedID(), std::optional(all.front().id));
    // Moves the selection off the first row, as otherwise the second visit would prove nothing.
    clickRow(screen->listPane()->listView(), 2);
    QCOMPARE(screen->detail()->playbookID(), all[2].id);
    // The new view is built before reset() deletes the old one. From here "screen" points to a
    // deleted widget, hence the new cast on the next line.
    view.reset(makeDestinationView(*library.model, SidebarDestination::playbooks(), nullptr));
    QCOMPARE(qobject_cast<PlaybooksView*>(view.get())->selectedID(), std::optional(all.front().id));
}

void PlaybookLibraryTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void PlaybookLibraryTest::pictures()
{
    QFETCH(bool, dark);
    // The look applies beyond this view, so the test ends by setting the light one again for
    // whatever runs next.
    UiTest::applyLook(dark);
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    ViewLibrary library;
    PlaybooksView view(*library.model);
    view.resize(1100, 760);
    view.show();
    drainEvents();
    QVERIFY(UiTest::savePicture(view, QStringLiteral("playbooks") + suffix));

    click(view.detail()->editButton());
    auto* type = in<QComboBox>(view.editor()->fieldRows().back(), "fieldTypePicker");
    // Single choice brings up the options line, so the pictures include it.
    type->setCurrentIndex(int(SalesFieldType::singleChoice));
    drainEvents();
    QVERIFY(UiTest::savePicture(*view.editor(), QStringLiteral("playbook-editor") + suffix));
    // Scrolls to the last field, whose row may lie below the visible part of the sheet. Events are
    // drained before each picture so that layout and scrolling have settled.
    view.editor()->findChild<QScrollArea*>()->ensureWidgetVisible(view.editor()->fieldRows().back());
    drainEvents();
    QVERIFY(UiTest::savePicture(*view.editor(), QStringLiteral("playbook-editor-fields") + suffix));
    click(view.editor()->cancelButton());
    drainEvents();
    UiTest::applyLook(false);
}

QTEST_MAIN(PlaybookLibraryTest)
#include "tst_playbook_library.moc"
