// The note-template library and its editor over a real library folder: how the
// editor seeds its working copy, when it can save, its section cards, and what
// each save does to the model's list, the stored file and the selection.
#include "GuideLibraryTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "guides/GuideLibraryKit.h"
#include "guides/TemplateEditorSheet.h"
#include "guides/TemplatesView.h"
#include "shell/DestinationViews.h"
#include "store/LocalLibraryStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace GuideTest;
using namespace ViewTest;

namespace {
// Compared in two places: a new template starts with this symbol, and one saved with an empty
// symbol receives it.
const QString memo = QStringLiteral("\U0001F4DD");

// The template and section ids are new on each call, so two calls give equal texts but different
// ids. The second section has no guidance, which covers the empty case in comparisons.
NoteTemplate customTemplate(const QString& name = QStringLiteral("Revisión semanal"))
{
    NoteTemplate t;
    t.id = QUuid::createUuid();
    t.name = name;
    t.symbol = QStringLiteral("\U0001F5D3");
    t.meetingContext = QStringLiteral("Seguimiento del equipo.");
    t.sections = {{QUuid::createUuid(), QStringLiteral("Avances"), QStringLiteral("Qué se terminó.")},
                  {QUuid::createUuid(), QStringLiteral("Riesgos"), QString()}};
    return t;
}

// Joins title and guidance with a slash, so one list comparison checks both texts and their order.
// A section without guidance ends in the slash, as in "Riesgos/".
QStringList titles(const std::vector<TemplateSection>& sections)
{
    QStringList out;
    for (const TemplateSection& s : sections)
        out << s.title + QLatin1Char('/') + s.guidance;
    return out;
}

QStringList names(const std::vector<NoteTemplate>& list)
{
    QStringList out;
    for (const NoteTemplate& t : list)
        out << t.name;
    return out;
}

// The templates the library folder holds now.
std::vector<NoteTemplate> storedTemplates(const ViewLibrary& library)
{
    // Opens its own store on the folder, so the result comes from the stored data and not from the
    // model's list. A load that fails gives an empty list.
    LocalLibraryStore store(library.data.path() + QStringLiteral("/Merivane"));
    auto loaded = store.loadTemplates();
    return loaded ? *loaded : std::vector<NoteTemplate>{};
}

bool removeShown(QWidget* card, QWidget* dialog)
{
    // isVisibleTo() asks whether the button would show if the dialog did, so the answer does not
    // depend on the dialog being on screen. A card without the button counts as not shown.
    auto* remove = card->findChild<QToolButton*>(QStringLiteral("removeSectionButton"));
    return remove && remove->isVisibleTo(dialog);
}
} // namespace

// The first tests drive a TemplateEditorSheet alone and look at its working copy and its save
// signal. The later ones put a TemplatesView on a library's model, open the editor from it, and
// check the model's list, the selection and the stored data after a save or cancel. Each test
// makes its own objects, so the order of the tests does not matter.
class TemplateLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void seeding_data();
    void seeding();
    void modeIdentityAndTitle();
    void canSave_data();
    void canSave();
    void editorTypingAndUntrimmedHandOver();
    void removeButtonFollowsSectionCount();
    void returnNeverSavesEscapeCancels();
    void editorByKeyboardAndBack();
    void guidanceGrowsToThreeLines();
    void libraryFirstSelectedOnEachVisit();
    void copyOfBuiltInIsAppendedAndSelected();
    void editReplacesInPlace();
    void newWithBlankSymbolGetsDefault();
    void cancelChangesNothing();
    void staleOrEmptyShowsEmptyState();
    void detailTexts();
    void symbolsFollowAppearance();
    void pictures_data();
    void pictures();
};

// Rows hold the kind as an int, which seeding() casts back to the enum. `freshIDs` is true for a
// copy and a new template, which must not share ids with their source, and false for an edit,
// which must keep them.
void TemplateLibraryTest::seeding_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("freshIDs");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("sections");

    const NoteTemplate builtIn = NoteTemplate::builtIns().front();
    const NoteTemplate custom = customTemplate();
    // The copy differs from its source in the name, which gets a suffix; symbol, context and
    // section texts are carried over.
    QTest::newRow("copy of a built-in") << int(TemplateEditorMode::Kind::copy) << true
                                        << builtIn.name + QStringLiteral(" \u2014 copia") << builtIn.symbol
                                        << builtIn.meetingContext << titles(builtIn.sections);
    QTest::newRow("edit") << int(TemplateEditorMode::Kind::edit) << false << custom.name << custom.symbol
                          << custom.meetingContext << titles(custom.sections);
    // A new template already has one section, so only the name is missing before it can be saved.
    QTest::newRow("new") << int(TemplateEditorMode::Kind::create) << true << QString() << memo << QString()
                         << QStringList{QStringLiteral("Resumen/Los puntos principales con evidencia.")};
}

void TemplateLibraryTest::seeding()
{
    QFETCH(int, kind);
    QFETCH(bool, freshIDs);
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QFETCH(QString, context);
    QFETCH(QStringList, sections);

    const auto k = TemplateEditorMode::Kind(kind);
    // For an edit this is another customTemplate() than the one in the data row. Only the texts
    // are compared with the row; the ids are compared with this source.
    const NoteTemplate source = k == TemplateEditorMode::Kind::copy ? NoteTemplate::builtIns().front() : customTemplate();
    // Create gets an empty template, so whatever the sheet shows in that mode comes from its own
    // defaults and not from `source`.
    const TemplateEditorMode mode{k, k == TemplateEditorMode::Kind::create ? NoteTemplate{} : source};
    TemplateEditorSheet sheet(mode);
    const NoteTemplate& t = sheet.workingCopy();

    QCOMPARE(t.name, name);
    QCOMPARE(t.symbol, symbol);
    QCOMPARE(t.meetingContext, context);
    QCOMPARE(titles(t.sections), sections);
    // Holds for a copy of a built-in too: the flag must not be carried over with the texts.
    QVERIFY(!t.isBuiltIn);
    QVERIFY(!t.id.isNull());
    // Reads both ways: with fresh ids both sides are false, and when editing both are true, so one
    // line covers the three modes.
    QCOMPARE(t.id == source.id, !freshIDs);
    for (size_t i = 0; i < t.sections.size(); ++i) {
        QVERIFY(!t.sections[i].id.isNull());
        // The bound matters because the section count need not match the source: a new template
        // has one section, while `source` then has two.
        if (freshIDs && i < source.sections.size())
            QVERIFY(t.sections[i].id != source.sections[i].id);
        if (!freshIDs)
            QCOMPARE(t.sections[i].id, source.sections[i].id);
    }
    // The fields show the working copy.
    QCOMPARE(sheet.nameField()->text(), name);
    QCOMPARE(sheet.symbolField()->text(), symbol);
    QCOMPARE(sheet.sectionCards().size(), sections.size());
}

void TemplateLibraryTest::modeIdentityAndTitle()
{
    NoteTemplate t = customTemplate();
    // A fixed id lets the expected strings be written out in full. The lower-case input must come
    // out in upper case and without braces.
    t.id = QUuid::fromString(QStringLiteral("b3e43d7c-39b3-4ba8-b734-431eeb953c11"));
    QCOMPARE(TemplateEditorMode::copyOf(t).id(), QStringLiteral("copy-B3E43D7C-39B3-4BA8-B734-431EEB953C11"));
    QCOMPARE(TemplateEditorMode::editOf(t).id(), QStringLiteral("edit-B3E43D7C-39B3-4BA8-B734-431EEB953C11"));
    // A new template has no source to name, so its identity is the bare word, the same each time.
    QCOMPARE(TemplateEditorMode::newTemplate().id(), QStringLiteral("new"));
    for (const auto& [mode, title] : {std::pair{TemplateEditorMode::copyOf(t), QStringLiteral("Crear copia editable")},
                                      std::pair{TemplateEditorMode::editOf(t), QStringLiteral("Editar plantilla")},
                                      std::pair{TemplateEditorMode::newTemplate(), QStringLiteral("Nueva plantilla")}}) {
        TemplateEditorSheet sheet(mode);
        QCOMPARE(findNamed<QLabel>(&sheet, QStringLiteral("editorTitle"))->text(), title);
        QCOMPARE(sheet.size(), QSize(620, 650));
        // Window modality blocks the window the sheet belongs to, not the other windows of the
        // application.
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
    }
}

void TemplateLibraryTest::canSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("sectionTitles");
    QTest::addColumn<QString>("guidance");
    QTest::addColumn<bool>("expected");

    const QStringList one{QStringLiteral("Resumen")};
    QTest::newRow("complete") << "Ventas" << memo << "ctx" << one << "g" << true;
    // Whitespace alone, a newline included, counts as no name.
    QTest::newRow("name of spaces and a newline") << "  \n" << memo << "ctx" << one << "g" << false;
    QTest::newRow("empty name") << "" << memo << "ctx" << one << "g" << false;
    // The first title is fine and the second is only a space and a tab, so checking the first
    // section alone would not be enough.
    QTest::newRow("blank section title") << "Ventas" << memo << "" << QStringList{QStringLiteral("Resumen"), QStringLiteral(" \t")}
                                         << "g" << false;
    // Name and section titles are what is required; guidance, context and symbol may all stay
    // empty.
    QTest::newRow("empty guidance, context and symbol") << "Ventas" << "" << "" << one << "" << true;
    // Blanks around a real name do not block saving.
    QTest::newRow("name with blanks around it") << "  Ventas \n" << memo << "" << one << "" << true;
    // A good name is not enough either: at least one section is needed. The editor never reaches
    // this state through its buttons, as the last card hides its remove button.
    QTest::newRow("no section") << "Ventas" << memo << "ctx" << QStringList{} << "g" << false;
}

void TemplateLibraryTest::canSave()
{
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QFETCH(QString, context);
    QFETCH(QStringList, sectionTitles);
    QFETCH(QString, guidance);
    QFETCH(bool, expected);

    NoteTemplate t;
    t.id = QUuid::createUuid();
    t.name = name;
    t.symbol = symbol;
    t.meetingContext = context;
    // Each section gets the same guidance, since the rows vary only the titles.
    for (const QString& title : sectionTitles)
        t.sections.push_back({QUuid::createUuid(), title, guidance});
    QCOMPARE(templateCanSave(t), expected);

    // The dialog's button follows the same rule.
    TemplateEditorSheet sheet(TemplateEditorMode::editOf(t));
    QCOMPARE(sheet.saveButton()->isEnabled(), expected);
}

void TemplateLibraryTest::editorTypingAndUntrimmedHandOver()
{
    TemplateEditorSheet sheet(TemplateEditorMode::newTemplate());
    QSignalSpy saved(&sheet, &TemplateEditorSheet::saveRequested);
    QVERIFY(!sheet.saveButton()->isEnabled());
    // Typed as real keys, so the button must be updated by the field's own change handling. Three
    // spaces are still a blank name.
    QTest::keyClicks(sheet.nameField(), QStringLiteral("   "));
    QVERIFY(!sheet.saveButton()->isEnabled());
    QTest::keyClicks(sheet.nameField(), QStringLiteral("Demo "));
    QVERIFY(sheet.saveButton()->isEnabled());

    // A new card goes at the end, blank, and blocks saving until titled.
    click(sheet.addSectionButton());
    // One section was seeded and one has just been added.
    QCOMPARE(sheet.workingCopy().sections.size(), size_t(2));
    QVERIFY(sheet.workingCopy().sections.back().title.isEmpty());
    QVERIFY(!sheet.saveButton()->isEnabled());
    // The new card is the last in the list, so its title field is the one that is still blank.
    auto* title = sheet.sectionCards().back()->findChild<QLineEdit*>(QStringLiteral("sectionTitleField"));
    QTest::keyClicks(title, QStringLiteral("Riesgos"));
    QVERIFY(sheet.saveButton()->isEnabled());

    // An emptied symbol is handed over empty.
    retype(sheet.symbolField(), QString());
    click(sheet.saveButton());
    QCOMPARE(saved.size(), 1);
    // The signal carries the template as its first argument, so this is exactly what the receiver
    // of a save gets.
    const auto t = saved.front().front().value<NoteTemplate>();
    // Both pieces of typing are here, blanks included: the sheet does not trim. For a new template
    // the trimming comes later, as newWithBlankSymbolGetsDefault() shows.
    QCOMPARE(t.name, QStringLiteral("   Demo "));
    QCOMPARE(t.symbol, QString());
    QCOMPARE(titles(t.sections),
             (QStringList{QStringLiteral("Resumen/Los puntos principales con evidencia."), QStringLiteral("Riesgos/")}));
}

void TemplateLibraryTest::removeButtonFollowsSectionCount()
{
    TemplateEditorSheet sheet(TemplateEditorMode::newTemplate());
    sheet.show();
    QCOMPARE(sheet.sectionCards().size(), 1);
    // With one section left there is nothing to remove, because a template without sections cannot
    // be saved.
    QVERIFY(!removeShown(sheet.sectionCards()[0], &sheet));

    click(sheet.addSectionButton());
    QCOMPARE(sheet.sectionCards().size(), 2);
    QWidget* first = sheet.sectionCards()[0];
    // The second card brings the button to the first one as well, so the cards already there are
    // updated and not just the new one.
    QVERIFY(removeShown(first, &sheet));
    QVERIFY(removeShown(sheet.sectionCards()[1], &sheet));

    // Removing the first leaves the second card itself in place.
    QWidget* second = sheet.sectionCards()[1];
    click(first->findChild<QToolButton*>(QStringLiteral("removeSectionButton")));
    // Compares widget pointers: the remaining card must be the same object, not one rebuilt from
    // the data.
    QCOMPARE(sheet.sectionCards(), QList<QWidget*>{second});
    QCOMPARE(sheet.workingCopy().sections.size(), size_t(1));
    // The seeded section is titled "Resumen", so an empty title shows that the working copy lost
    // the right entry and matches the card left on screen.
    QVERIFY(sheet.workingCopy().sections.front().title.isEmpty());
    QVERIFY(!removeShown(second, &sheet));
}

void TemplateLibraryTest::returnNeverSavesEscapeCancels()
{
    // A complete template, so the save button is enabled and Return has something it could wrongly
    // set off.
    TemplateEditorSheet sheet(TemplateEditorMode::editOf(customTemplate()));
    checkReturnNeverSavesEscapeCancels(sheet);
}

void TemplateLibraryTest::editorByKeyboardAndBack()
{
    // Opened with Space on its button, the editor sheet is walked with Tab alone,
    // each control showing the keyboard; Escape closes it and the keyboard is back
    // on the button that opened it.
    UiTest::applyLook(false);
    ViewLibrary library;
    TemplatesView view(*library.model);
    view.resize(1000, 700);
    view.show();
    // Keyboard focus needs an active window, so the view is activated and waited for before the
    // button is given the focus.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QAbstractButton* edit = view.detail()->editButton();
    UiTest::keyboardFocus(edit);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Space);
    QTRY_VERIFY(view.editor() && view.editor()->isVisible());
    QDialog* sheet = view.editor();
    // Tabbing starts from the focused widget, so the test waits until the focus has moved into the
    // sheet.
    QTRY_VERIFY(QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()));
    QList<QWidget*> stops;
    UiTest::tabRound(sheet, QApplication::focusWidget(), &stops);
    // A failed check inside the helper leaves only the helper, so the test has to ask for itself
    // whether to stop.
    if (QTest::currentTestFailed())
        return;
    // Guards against a round that closes too early; a walk that skipped most controls would
    // otherwise look complete.
    QVERIFY(stops.size() >= 6);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The view's editor() is null again once the sheet is gone, so this waits for the closing to
    // finish.
    QTRY_VERIFY(!view.editor());
    // The window system gives the window back its activation (offscreen, the test does).
    QApplication::setActiveWindow(&view);
    // The cast gives both sides the same pointer type, which the comparison macro needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
}

void TemplateLibraryTest::guidanceGrowsToThreeLines()
{
    TemplateEditorSheet sheet(TemplateEditorMode::newTemplate());
    sheet.show();
    auto* guidance = sheet.sectionCards()[0]->findChild<GrowingTextEdit*>(QStringLiteral("sectionGuidanceField"));
    QVERIFY(guidance);
    guidance->setPlainText(QStringLiteral("uno"));
    const int one = guidance->height();
    guidance->setPlainText(QStringLiteral("uno\ndos\ntres"));
    const int three = guidance->height();
    guidance->setPlainText(QStringLiteral("uno\ndos\ntres\ncuatro\ncinco"));
    // Subtracting the one-line height takes out margins and frame, so what is left of three lines
    // is exactly two line spacings.
    QCOMPARE(three - one, 2 * guidance->fontMetrics().lineSpacing());
    // `three` was measured before the five-line text was set, so equal heights mean that growth
    // stops at three lines.
    QCOMPARE(guidance->height(), three);
    // The limit is on height alone; lines four and five still reach the working copy.
    QCOMPARE(sheet.workingCopy().sections[0].guidance, QStringLiteral("uno\ndos\ntres\ncuatro\ncinco"));
}

void TemplateLibraryTest::libraryFirstSelectedOnEachVisit()
{
    ViewLibrary library;
    const auto& all = library.model->templates();
    QVERIFY(all.size() >= 2);
    const SidebarDestination templates = SidebarDestination::templates();
    // Built through the same factory as the sidebar destination, so this also checks that the
    // destination leads to a TemplatesView. The pointer owns the widget.
    std::unique_ptr<QWidget> view(makeDestinationView(*library.model, templates, nullptr));
    auto* screen = qobject_cast<TemplatesView*>(view.get());
    QVERIFY(screen);
    QCOMPARE(screen->objectName(), QStringLiteral("TemplatesView"));
    view->resize(1000, 700);
    view->show();
    QCOMPARE(screen->selectedTemplateID(), std::optional(all.front().id));
    QCOMPARE(screen->detail()->templateID(), all.front().id);
    QCOMPARE(screen->listPane()->listView()->currentIndex().row(), 0);

    // Moves the selection away from the first row, so that the return to it further down means
    // something.
    clickRow(screen->listPane()->listView(), 2);
    QCOMPARE(screen->selectedTemplateID(), std::optional(all[2].id));
    QCOMPARE(screen->detail()->templateID(), all[2].id);

    // Leaving and coming back builds the screen afresh.
    view.reset(makeDestinationView(*library.model, templates, nullptr));
    // reset() has deleted the old widget, so `screen` must be fetched again before it is used.
    screen = qobject_cast<TemplatesView*>(view.get());
    QCOMPARE(screen->selectedTemplateID(), std::optional(all.front().id));
}

void TemplateLibraryTest::copyOfBuiltInIsAppendedAndSelected()
{
    ViewLibrary library;
    TemplatesView view(*library.model);
    view.resize(1000, 700);
    view.show();
    // A copy, not a reference, because saving changes the model's list and the test needs the
    // state before it.
    const std::vector<NoteTemplate> before = library.model->templates();
    const NoteTemplate builtIn = before.front();
    QVERIFY(builtIn.isBuiltIn);
    QCOMPARE(view.detail()->editButton()->text(), QStringLiteral("Crear copia"));
    click(view.detail()->editButton());
    QVERIFY(view.editor());
    QVERIFY(view.editor()->isVisible());
    QCOMPARE(view.editor()->mode().kind, TemplateEditorMode::Kind::copy);
    click(view.editor()->saveButton());
    // Lets pending events run, so that the sheet is closed and gone before the view is asked about
    // it.
    drainEvents();
    QVERIFY(!view.editor());

    const auto& after = library.model->templates();
    QCOMPARE(after.size(), before.size() + 1);
    // The built-in keeps its place and content; the copy is an extra entry at the end.
    QCOMPARE(after.front(), builtIn);
    const NoteTemplate& copy = after.back();
    QCOMPARE(copy.name, builtIn.name + QStringLiteral(" \u2014 copia"));
    QVERIFY(!copy.isBuiltIn);
    QVERIFY(copy.id != builtIn.id);
    // The selection moves from the source to the copy in all three places: the view's id, the
    // detail pane and the current row of the list.
    QCOMPARE(view.selectedTemplateID(), std::optional(copy.id));
    QCOMPARE(view.detail()->templateID(), copy.id);
    QCOMPARE(view.listPane()->listView()->currentIndex().row(), int(after.size()) - 1);
    QCOMPARE(view.listPane()->listModel()->rows().back().badge, QStringLiteral("Personalizada"));
    // The list is stored whole, without the built-in ones.
    const auto stored = storedTemplates(library);
    QCOMPARE(stored.back().id, copy.id);
    // `after` begins with the built-in checked above, so the loaded list must match the model's
    // full list in number and order, built-ins included.
    QCOMPARE(names(stored), names(after));
}

void TemplateLibraryTest::editReplacesInPlace()
{
    ViewLibrary library;
    library.model->createTemplate(QStringLiteral("Mía A"), QStringLiteral("A"), QString(),
                                  {{QUuid::createUuid(), QStringLiteral("S"), QString()}});
    library.model->createTemplate(QStringLiteral("Mía B"), QStringLiteral("B"), QString(),
                                  {{QUuid::createUuid(), QStringLiteral("S"), QString()}});
    const std::vector<NoteTemplate> before = library.model->templates();
    // New templates are appended, so "Mía B" is last and "Mía A" is the one before it. Editing the
    // one that is not last tells a replacement in place from a removal followed by an append.
    const size_t position = before.size() - 2;
    const NoteTemplate mine = before[position];

    TemplatesView view(*library.model);
    view.resize(1000, 700);
    view.show();
    clickRow(view.listPane()->listView(), int(position));
    // The button's text depends on the template: a built-in offers a copy, while a custom one is
    // edited directly.
    QCOMPARE(view.detail()->editButton()->text(), QStringLiteral("Editar"));
    QCOMPARE(view.detail()->findChild<QLabel*>(QStringLiteral("detailSubtitle"))->text(),
             QStringLiteral("Plantilla personalizada"));
    click(view.detail()->editButton());
    QCOMPARE(view.editor()->mode().kind, TemplateEditorMode::Kind::edit);
    // Typed with blanks around it: an update keeps them.
    retype(view.editor()->nameField(), QStringLiteral(" Mia A2 "));
    click(view.editor()->saveButton());
    drainEvents();

    const auto& after = library.model->templates();
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after[position].id, mine.id);
    // Here the blanks survive, unlike on creation, where the name is trimmed.
    QCOMPARE(after[position].name, QStringLiteral(" Mia A2 "));
    // The section ids are compared too, so an edit that touches only the name must leave them as
    // they were.
    QCOMPARE(after[position].sections, mine.sections);
    QCOMPARE(after.back(), before.back());
    QCOMPARE(view.selectedTemplateID(), std::optional(mine.id));
    QCOMPARE(view.listPane()->listView()->currentIndex().row(), int(position));
    QCOMPARE(storedTemplates(library)[position].name, QStringLiteral(" Mia A2 "));
}

void TemplateLibraryTest::newWithBlankSymbolGetsDefault()
{
    ViewLibrary library;
    TemplatesView view(*library.model);
    view.resize(1000, 700);
    view.show();
    const size_t count = library.model->templates().size();
    // Kept by value to show below that opening the editor for a new template does not move the
    // selection; only the save does.
    const QUuid shown = *view.selectedTemplateID();
    click(view.listPane()->addButton());
    QVERIFY(view.editor());
    QCOMPARE(view.editor()->mode().kind, TemplateEditorMode::Kind::create);
    QCOMPARE(view.selectedTemplateID(), std::optional(shown));
    retype(view.editor()->symbolField(), QString());
    QTest::keyClicks(view.editor()->nameField(), QStringLiteral("  Proveedores  "));
    click(view.editor()->saveButton());
    drainEvents();

    const auto& after = library.model->templates();
    QCOMPARE(after.size(), count + 1);
    QCOMPARE(after.back().symbol, memo);
    // The sheet hands over the name with its blanks and the symbol empty; trimming and the default
    // symbol are applied between there and the model's list.
    QCOMPARE(after.back().name, QStringLiteral("Proveedores"));
    QCOMPARE(view.selectedTemplateID(), std::optional(after.back().id));
    QCOMPARE(view.detail()->templateID(), after.back().id);
}

void TemplateLibraryTest::cancelChangesNothing()
{
    ViewLibrary library;
    TemplatesView view(*library.model);
    view.resize(1000, 700);
    view.show();
    // A row other than the first, so that a cancel which reset the selection to the default would
    // be noticed.
    clickRow(view.listPane()->listView(), 1);
    const std::vector<NoteTemplate> before = library.model->templates();
    click(view.detail()->editButton());
    retype(view.editor()->nameField(), QStringLiteral("Otra"));
    click(view.editor()->cancelButton());
    drainEvents();
    QVERIFY(!view.editor());
    QCOMPARE(library.model->templates(), before);
    QCOMPARE(view.selectedTemplateID(), std::optional(before[1].id));
    // Neither showing the list nor cancelling may write: in this fresh library the file appears
    // only once something is saved.
    QVERIFY(!QFile::exists(library.data.path() + QStringLiteral("/Merivane/templates.json")));

    // Escape in the open editor is a cancel too.
    click(view.listPane()->addButton());
    // Sent to the sheet itself and not to a field, with the editor this time in create mode.
    QTest::keyClick(view.editor(), Qt::Key_Escape);
    drainEvents();
    QVERIFY(!view.editor());
    QCOMPARE(library.model->templates(), before);
}

void TemplateLibraryTest::staleOrEmptyShowsEmptyState()
{
    ViewLibrary library;
    TemplatesView view(*library.model);
    view.show();
    QVERIFY(!view.isShowingEmptyState());

    // An id that no template has, as when the selected one has disappeared from the list.
    view.setSelectedTemplateID(QUuid::createUuid());
    QVERIFY(view.isShowingEmptyState());
    // The id is set but leads to no template, so the view falls back to the empty state and does
    // not pick another one.
    QVERIFY(!view.selectedTemplate());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("Selecciona una plantilla"));
    QVERIFY(!view.listPane()->listView()->selectionModel()->hasSelection());
    // A click on a real row is enough to recover from the stale selection.
    clickRow(view.listPane()->listView(), 1);
    QVERIFY(!view.isShowingEmptyState());

    // Empties the list under the open view, which must react to the model's change by itself.
    AppModelTestAccess(*library.model).setTemplates({});
    QVERIFY(view.isShowingEmptyState());
    QCOMPARE(view.listPane()->listModel()->rowCount(), 0);
    TemplatesView fresh(*library.model);
    // With no first template to choose, a view made now starts without any selection.
    QVERIFY(!fresh.selectedTemplateID());
    QVERIFY(fresh.isShowingEmptyState());
}

void TemplateLibraryTest::detailTexts()
{
    ViewLibrary library;
    NoteTemplate empty = customTemplate(QStringLiteral("Sin contexto"));
    empty.meetingContext.clear();
    empty.sections = {{QUuid::createUuid(), QStringLiteral("Uno"), QString()},
                      {QUuid::createUuid(), QStringLiteral("<b>Dos</b>"), QString()},
                      {QUuid::createUuid(), QStringLiteral("Tres"), QString()}};
    // Appending to the current list keeps a built-in at the front, and the checks on an included
    // template rely on that.
    std::vector<NoteTemplate> list = library.model->templates();
    list.push_back(empty);
    AppModelTestAccess(*library.model).setTemplates(list);
    TemplatesView view(*library.model);
    QCOMPARE(view.listPane()->listModel()->rows().front().badge, QStringLiteral("Incluida"));
    QCOMPARE(view.detail()->findChild<QLabel*>(QStringLiteral("detailSubtitle"))->text(), QStringLiteral("Plantilla incluida"));
    QCOMPARE(view.detail()->editButton()->property("symbol").toString(), QStringLiteral("doc.on.doc"));

    view.setSelectedTemplateID(empty.id);
    TemplateDetail* detail = view.detail();
    // The context card stays when there is no context; only its text is empty.
    QVERIFY(detail->findChild<QWidget*>(QStringLiteral("contextCard")));
    QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("contextText"))->text(), QString());
    QCOMPARE(detail->editButton()->property("symbol").toString(), QStringLiteral("pencil"));
    QStringList numbers, sectionTitles;
    // The number tiles carry their number as the symbol text, counted from 1.
    for (auto* tile : detail->findChildren<SymbolTile*>(QStringLiteral("sectionNumber")))
        numbers << tile->symbol();
    for (auto* label : detail->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) {
        sectionTitles << label->text();
        // text() returns the markup as typed in either format, so the format must be checked
        // separately. As plain text, "<b>Dos</b>" is shown literally and not as bold.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(numbers, (QStringList{"1", "2", "3"}));
    QCOMPARE(sectionTitles, (QStringList{"Uno", "<b>Dos</b>", "Tres"}));
    QCOMPARE(detail->findChild<QLabel*>(QStringLiteral("detailName"))->textFormat(), Qt::PlainText);
}

void TemplateLibraryTest::symbolsFollowAppearance()
{
    UiTest::applyLook(false);
    TemplateEditorSheet sheet(TemplateEditorMode::newTemplate());
    sheet.show();
    auto* remove = sheet.sectionCards()[0]->findChild<QToolButton*>(QStringLiteral("removeSectionButton"));
    // The icon is rendered to pixels, because a comparison of icon objects would not show a change
    // of colour.
    const QImage light = remove->icon().pixmap(16, 16).toImage();
    UiTest::applyLook(true);
    // The sheet stays open through the change, and this gives it the chance to handle the events
    // that come with it.
    drainEvents();
    const QImage dark = remove->icon().pixmap(16, 16).toImage();
    // Put back before the checks, so a failure below does not leave the dark look to the tests
    // that follow.
    UiTest::applyLook(false);
    // Without this, a missing light icon would differ from a real dark one and pass the
    // comparison.
    QVERIFY(!light.isNull());
    QVERIFY(light != dark);
}

void TemplateLibraryTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TemplateLibraryTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    ViewLibrary library;
    // Adds one custom template, so the list shows both kinds of badge in the picture.
    library.model->createTemplate(QStringLiteral("Revisión semanal"), QStringLiteral("\U0001F5D3"),
                                  QStringLiteral("Seguimiento semanal del equipo de ventas."),
                                  customTemplate().sections);
    TemplatesView view(*library.model);
    view.resize(1100, 760);
    view.show();
    drainEvents();
    QVERIFY(UiTest::savePicture(view, QStringLiteral("templates") + suffix));

    // The first template is selected on opening and is a built-in, so this opens the editor for a
    // copy. The added card shows how a blank section looks.
    click(view.detail()->editButton());
    click(view.editor()->addSectionButton());
    drainEvents();
    QVERIFY(UiTest::savePicture(*view.editor(), QStringLiteral("template-editor") + suffix));
    // Closes the editor without saving, before the look is changed back.
    click(view.editor()->cancelButton());
    drainEvents();
    UiTest::applyLook(false);
}

QTEST_MAIN(TemplateLibraryTest)
#include "tst_template_library.moc"
