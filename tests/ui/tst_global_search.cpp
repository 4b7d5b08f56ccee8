// The global search palette inside the library window, over a real library:
// what each kind of hit opens, the field bound to the model's query, the "esc"
// button and the Escape key, the prompt, the no-results view and the hit limit.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "search/GlobalSearchView.h"
#include "shell/LibraryWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

// Lets the hit kind be used as a column type in the test tables and be read with QFETCH. The macro
// has to stand at global scope, outside the unnamed namespace, and before its first use.
Q_DECLARE_METATYPE(LocalSearchResult::Kind)

namespace {

// A fixed moment in UTC, so that the meeting dates do not move with the day or the time zone of
// the test run.
const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 10), QTime(15, 0), Qt::UTC));

// `daysAgo` counts back from `now` at 86400 seconds a day, so a larger number is an older meeting:
// 40 puts it 3456000 seconds earlier.
Meeting meetingWith(const QString& title, double daysAgo, bool archived = false, std::vector<Participant> people = {})
{
    Meeting m = testMeeting(title, now.addingSeconds(-daysAgo * 86400));
    m.isArchived = archived;
    m.participants = std::move(people);
    return m;
}

// Built on the first call, when the application object already exists. A plain variable at
// namespace level would be constructed before main() and would dereference a null qApp. The one
// controller is shared by the windows of all tests in this file.
ThemeController& theme()
{
    static ThemeController controller(*qApp);
    return controller;
}

// A library window over a real library, with the palette opened through the model.
struct SearchWindow {
    // Declared before the window, because the window is built on this library's model and must not
    // outlive it.
    ViewLibrary library;
    std::unique_ptr<LibraryWindow> window;

    explicit SearchWindow(const std::vector<Meeting>& meetings)
        : library(meetings)
    {
        window = std::make_unique<LibraryWindow>(*library.model, theme());
        window->show();
        // Only a warning: a QVERIFY here would return from the constructor without stopping the
        // test. The tests notice trouble at the next step, when they check the result of open().
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("library window not exposed");
    }
    // The window goes first, then the events it left behind run while the library still exists.
    // Left to the members' own destruction, nothing would run those events before the model went
    // away.
    ~SearchWindow()
    {
        window.reset();
        ViewTest::drainEvents();
    }
    AppModel& model() { return *library.model; }

    // Goes through the model's flag, as the rest of the application would, and waits until the
    // sheet is visible. Returns null if it does not appear or is of another type. The pointer must
    // not be used once the palette has closed; after closed() the tests call open() for a new one.
    GlobalSearchView* open()
    {
        model().setIsSearchPresented(true);
        if (!QTest::qWaitFor([&] { return window->searchSheet() && window->searchSheet()->isVisible(); }))
            return nullptr;
        return qobject_cast<GlobalSearchView*>(window->searchSheet());
    }
    bool closed()
    {
        // Both sides must agree: the sheet is gone and the model's flag is off. Checking one alone
        // would miss a window and a model that have drifted apart.
        return QTest::qWaitFor([&] { return !window->searchSheet() && !model().isSearchPresented(); });
    }
};

// Types `text` into the field, one key event per character (accents included).
void type(QWidget* field, const QString& text)
{
    // Sends the text itself with an unknown key code, so no key has to exist for letters such as
    // "ñ". The loop goes by UTF-16 unit, so it suits characters that fit in a single unit.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The row of the first hit of `kind` titled `title`; -1 when none is listed.
int hitRow(GlobalSearchView* palette, LocalSearchResult::Kind kind, const QString& title)
{
    // The position in hits() is used as the row in the list, so this relies on the model listing
    // the hits in that same order. With equal titles the first one wins, which the case of two
    // folders with one name builds on.
    const auto& hits = palette->hitModel()->hits();
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i].kind == kind && hits[i].title == title)
            return int(i);
    return -1;
}

// Turns the destination into a text that a test table can hold. A folder is given by its position
// in `folders` and not by its name, so two folders of the same name can be told apart; "folder ?"
// means that the selected id is not in that list.
QString destinationKey(const AppModel& model, const std::vector<MeetingFolder>& folders)
{
    const std::optional<SidebarDestination>& d = model.selectedDestination();
    if (!d)
        return QStringLiteral("none");
    using Kind = SidebarDestination::Kind;
    switch (d->kind) {
    case Kind::home: return QStringLiteral("home");
    case Kind::meetings: return QStringLiteral("meetings");
    case Kind::archive: return QStringLiteral("archive");
    case Kind::templates: return QStringLiteral("templates");
    case Kind::people: return QStringLiteral("people");
    case Kind::companies: return QStringLiteral("companies");
    case Kind::folder:
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (folders[i].id == d->folderID)
                return QStringLiteral("folder %1").arg(i);
        return QStringLiteral("folder ?");
    default: return QStringLiteral("other");
    }
}

} // namespace

// Each test opens its palette through the model and then checks three things against each other:
// the field, the model's query and the listed hits. Every test has its own library, while the
// theme controller is shared, so its theme is fixed once before the first window is built.
class GlobalSearchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        theme().setTheme(AppSettings::Theme::light);
    }

    void activate_data();
    void activate();
    void escEmptiesTheQueryEscapeKeepsIt();
    void arrowsMoveAndReturnOpensTheHit();
    void content_data();
    void content();
    void hitsFollowTheLibrary();
    void pictures();
};

void GlobalSearchTest::activate_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<LocalSearchResult::Kind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("selected"); // the title of the meeting selected after, or empty

    using Kind = LocalSearchResult::Kind;
    const NoteTemplate& firstTemplate = NoteTemplate::builtIns().front();
    QTest::newRow("meeting") << "ñuñoa" << Kind::meeting << "Kickoff Ñuñoa" << "meetings" << "Kickoff Ñuñoa";
    QTest::newRow("archived meeting") << "archivo" << Kind::meeting << "Archivo viejo" << "archive" << "Archivo viejo";
    // Position 1 refers to the folder list in activate(), where 1 and 2 have this same name. The
    // hit has to open the earlier of the two.
    QTest::newRow("two folders of one name: the first") << "clientes" << Kind::folder << "Clientes" << "folder 1" << "";
    // The engine only lists existing folders: this hit is one whose folder went away.
    QTest::newRow("a name no folder has") << "" << Kind::folder << "Proveedores" << "home" << "";
    // The name and the symbol are taken from the first built-in template, so the row holds
    // whatever that template is called. The title of such a hit is the symbol, a space and the
    // name.
    QTest::newRow("template") << firstTemplate.name << Kind::noteTemplate
                              << firstTemplate.symbol + QLatin1Char(' ') + firstTemplate.name << "templates" << "";
    QTest::newRow("person") << "valentina" << Kind::person << "Valentina Rojas" << "people" << "";
    QTest::newRow("company") << "andes" << Kind::company << "Andes Logística" << "companies" << "";
}

void GlobalSearchTest::activate()
{
    QFETCH(QString, query);
    QFETCH(LocalSearchResult::Kind, kind);
    QFETCH(QString, title);
    QFETCH(QString, destination);
    QFETCH(QString, selected);

    const Participant valentina{QUuid::createUuid(), QStringLiteral("Valentina Rojas"),
                                QStringLiteral("valentina@andes.cl"), QStringLiteral("Andes Logística")};
    SearchWindow w({meetingWith(QStringLiteral("Kickoff Ñuñoa"), 1, false, {valentina}),
                    meetingWith(QStringLiteral("Archivo viejo"), 40, true)});
    // Folder 0 has another name; folders 1 and 2 share one, 1 comes first.
    const std::vector<MeetingFolder> folders{{QUuid::createUuid(), QStringLiteral("Equipo"), now},
                                             {QUuid::createUuid(), QStringLiteral("Clientes"), now},
                                             {QUuid::createUuid(), QStringLiteral("Clientes"), now}};
    AppModelTestAccess(w.model()).setFolders(folders);
    // Every row starts from home with no meeting selected, so that whatever the hit opens shows up
    // as a change.
    w.model().setSelectedDestination(SidebarDestination::home());
    w.model().setSelectedMeetingID(std::nullopt);

    GlobalSearchView* palette = w.open();
    QVERIFY(palette);
    if (query.isEmpty()) {
        palette->activate(LocalSearchResult{QStringLiteral("folder-proveedores"), kind, title, QString(), std::nullopt, 8});
    } else {
        type(palette->field(), query);
        // The typed text must already be in the model here, without Enter, because the hits are
        // made from the model's query.
        QCOMPARE(w.model().searchQuery(), query);
        QCOMPARE(palette->content(), GlobalSearchView::Content::hits);
        const int row = hitRow(palette, kind, title);
        QVERIFY2(row >= 0, qPrintable(title));
        ViewTest::clickRow(palette->hitList(), row);
    }

    QVERIFY(w.closed());
    QCOMPARE(destinationKey(w.model(), folders), destination);
    const std::optional<Meeting> chosen = w.model().selectedMeeting();
    QCOMPARE(chosen ? chosen->title : QString(), selected);
    // Choosing a hit keeps the query for the next opening.
    QCOMPARE(w.model().searchQuery(), query);
    if (!query.isEmpty()) {
        palette = w.open();
        QVERIFY(palette);
        QCOMPARE(palette->field()->text(), query);
        // The hit list was rebuilt from the query that was kept, without any typing.
        QVERIFY(hitRow(palette, kind, title) >= 0);
    }
}

// Two ways to close that are easily confused: the Escape key leaves the query in place, while the
// "esc" button clears it. Each is followed by a reopening, because the difference only shows
// there.
void GlobalSearchTest::escEmptiesTheQueryEscapeKeepsIt()
{
    SearchWindow w({meetingWith(QStringLiteral("Kickoff Ñuñoa"), 1)});
    GlobalSearchView* palette = w.open();
    QVERIFY(palette);
    // Waits, since the focus may arrive some events after the window is visible.
    QTRY_VERIFY(palette->field()->hasFocus());
    QCOMPARE(palette->content(), GlobalSearchView::Content::prompt);

    // Escape closes and keeps the query; reopening shows it with its hits.
    type(palette->field(), QStringLiteral("kick"));
    QCOMPARE(palette->hitModel()->rowCount(), 1);
    QTest::keyClick(palette->field(), Qt::Key_Escape);
    QVERIFY(w.closed());
    QCOMPARE(w.model().searchQuery(), QStringLiteral("kick"));
    // Fetched again because closed() has just waited for the previous sheet to disappear; the old
    // pointer is no longer valid.
    palette = w.open();
    QVERIFY(palette);
    QCOMPARE(palette->field()->text(), QStringLiteral("kick"));
    QCOMPARE(palette->content(), GlobalSearchView::Content::hits);
    QCOMPARE(palette->hitModel()->rowCount(), 1);

    // "esc" empties the query, then closes; reopening shows the prompt, focused.
    ViewTest::click(palette->escButton());
    QVERIFY(w.closed());
    QCOMPARE(w.model().searchQuery(), QString());
    palette = w.open();
    QVERIFY(palette);
    QCOMPARE(palette->field()->text(), QString());
    QCOMPARE(palette->content(), GlobalSearchView::Content::prompt);
    QTRY_VERIFY(palette->field()->hasFocus());
}

void GlobalSearchTest::arrowsMoveAndReturnOpensTheHit()
{
    SearchWindow w({meetingWith(QStringLiteral("Kickoff Ñuñoa"), 1), meetingWith(QStringLiteral("Kickoff Maipú"), 2)});
    w.model().setSelectedDestination(SidebarDestination::home());
    GlobalSearchView* palette = w.open();
    QVERIFY(palette);
    type(palette->field(), QStringLiteral("kickoff"));
    QCOMPARE(palette->hitModel()->rowCount(), 2);
    // Each search starts on its best hit; the arrows stop at either end.
    QCOMPARE(palette->hitList()->currentIndex().row(), 0);
    // Starting on row 0 of two: Up stays at 0, Down goes to 1, a second Down stays at 1, Up
    // returns to 0, and the last Down leaves row 1 current for the Return key below.
    for (const auto& [key, row] : std::vector<std::pair<Qt::Key, int>>{
             {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}}) {
        // The keys go to the field, which keeps the typing focus, and yet they must move the
        // list's row.
        QTest::keyClick(palette->field(), key);
        QCOMPARE(palette->hitList()->currentIndex().row(), row);
        // Qt keeps the current row and the selected row separately, so both are checked; otherwise
        // the row that opens might not be the highlighted one.
        QVERIFY(palette->hitList()->selectionModel()->isSelected(palette->hitList()->currentIndex()));
    }
    // The keys moved the hit, not the caret's text.
    QCOMPARE(palette->field()->text(), QStringLiteral("kickoff"));
    // A copy and not a reference, because the palette and its model go away when the hit opens.
    const LocalSearchResult second = palette->hitModel()->hits()[1];
    QVERIFY(second.meetingID);
    QTest::keyClick(palette->field(), Qt::Key_Return);
    QVERIFY(w.closed());
    ViewTest::drainEvents();
    QCOMPARE(w.model().selectedMeetingID(), second.meetingID);
    QCOMPARE(w.model().selectedDestination(), std::optional(SidebarDestination::meetings()));
    QCOMPARE(w.model().searchQuery(), QStringLiteral("kickoff"));

    // A new search starts again from its first hit; Enter on the keypad opens it too.
    palette = w.open();
    QVERIFY(palette);
    // The query was kept, so the same two hits are listed, but the current row is back at 0
    // although row 1 was opened last.
    QCOMPARE(palette->hitList()->currentIndex().row(), 0);
    const LocalSearchResult first = palette->hitModel()->hits()[0];
    QTest::keyClick(palette->field(), Qt::Key_Enter);
    QVERIFY(w.closed());
    ViewTest::drainEvents();
    QCOMPARE(w.model().selectedMeetingID(), first.meetingID);

    // With nothing to open, Enter keeps the palette.
    palette = w.open();
    QVERIFY(palette);
    // The field still holds the earlier query; selecting it makes the typed text replace it
    // instead of being added to it.
    palette->field()->selectAll();
    type(palette->field(), QStringLiteral("zzz"));
    QCOMPARE(palette->content(), GlobalSearchView::Content::noResults);
    QTest::keyClick(palette->field(), Qt::Key_Return);
    // Gives a closing that was only queued the chance to happen, so that the two checks below
    // would catch it.
    ViewTest::drainEvents();
    QVERIFY(w.window->searchSheet());
    QVERIFY(w.model().isSearchPresented());
}

void GlobalSearchTest::content_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("rows");
    // Blank text counts as no query and shows the prompt, but it is not trimmed away: the field
    // and the model keep it as entered.
    QTest::newRow("blank") << "  " << "prompt" << 0;
    QTest::newRow("tabs and newlines") << "\t\n " << "prompt" << 0;
    // The surrounding spaces must also show up in the title of the no-results view, as content()
    // checks.
    QTest::newRow("no match, spaces kept") << " zzz " << "no results" << 0;
    // One more match than the list may show: 31 meetings fit the query and 30 rows remain.
    QTest::newRow("31 matches") << "proyecto" << "hits" << 30;
}

void GlobalSearchTest::content()
{
    QFETCH(QString, query);
    QFETCH(QString, content);
    QFETCH(int, rows);
    std::vector<Meeting> meetings;
    // The titles run from "Proyecto 1" to "Proyecto 31", each meeting one day older than the one
    // before, so the word in the query matches all of them.
    for (int i = 0; i < 31; ++i)
        meetings.push_back(meetingWith(QStringLiteral("Proyecto %1").arg(i + 1), i));
    SearchWindow w(meetings);
    GlobalSearchView* palette = w.open();
    QVERIFY(palette);
    // Typed where the field allows it; set on the model where it cannot be typed.
    if (query.contains(QLatin1Char('\n'))) {
        w.model().setSearchQuery(query);
    } else {
        type(palette->field(), query);
        QCOMPARE(palette->field()->text(), query);
    }
    QCOMPARE(w.model().searchQuery(), query);

    const GlobalSearchView::Content expected = content == QLatin1String("prompt") ? GlobalSearchView::Content::prompt
                                               : content == QLatin1String("hits") ? GlobalSearchView::Content::hits
                                                                                  : GlobalSearchView::Content::noResults;
    QCOMPARE(palette->content(), expected);
    QCOMPARE(palette->hitModel()->rowCount(), rows);
    // Asks the list view's own model as well, so that the rows on screen, and not just the hit
    // model, respect the expected number.
    QCOMPARE(palette->hitList()->model()->rowCount(), rows);
    if (expected == GlobalSearchView::Content::noResults)
        QCOMPARE(palette->noResultsTitle(), QStringLiteral("Sin resultados para “ zzz ”"));
    if (rows > 0) {
        // Best first, as the engine ordered them; every row painted taller than its texts.
        QCOMPARE(palette->hitModel()->hits(), w.model().searchResults());
        QVERIFY(palette->hitList()->visualRect(palette->hitModel()->index(0)).height() >= 30 + 18);
    }
}

// The results must follow changes made outside the palette. First a title changes while the query
// stays the same, then the query changes in the model without any typing.
void GlobalSearchTest::hitsFollowTheLibrary()
{
    SearchWindow w({meetingWith(QStringLiteral("Kickoff Ñuñoa"), 1)});
    GlobalSearchView* palette = w.open();
    QVERIFY(palette);
    type(palette->field(), QStringLiteral("renovación"));
    QCOMPARE(palette->content(), GlobalSearchView::Content::noResults);
    w.model().saveTitle(QStringLiteral("Renovación Ñuñoa"), w.model().meetings().front().id);
    // No key is pressed between the rename and this check; the open palette has to search again by
    // itself, possibly a few events later.
    QTRY_COMPARE(palette->content(), GlobalSearchView::Content::hits);
    QCOMPARE(palette->hitModel()->hits().front().title, QStringLiteral("Renovación Ñuñoa"));

    // A query set elsewhere reaches the field.
    w.model().setSearchQuery(QStringLiteral("kick"));
    QCOMPARE(palette->field()->text(), QStringLiteral("kick"));
    // The rename removed "kick" from the only title that had it, so finding nothing shows that the
    // search uses the new title.
    QCOMPARE(palette->content(), GlobalSearchView::Content::noResults);
}

void GlobalSearchTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    const Participant valentina{QUuid::createUuid(), QStringLiteral("Valentina Rojas"),
                                QStringLiteral("valentina@andes.cl"), QStringLiteral("Andes Logística")};
    // The third title contains markup characters, so the picture shows how a row paints them. The
    // palette stands alone here, without a library window around it.
    ViewLibrary library({meetingWith(QStringLiteral("Kickoff Ñuñoa con Andes"), 1, false, {valentina}),
                         meetingWith(QStringLiteral("Seguimiento de la propuesta para Andes Logística"), 3, false, {valentina}),
                         meetingWith(QStringLiteral("Renovación <b>anual</b> Andes"), 9)});
    AppModelTestAccess(*library.model).setFolders({{QUuid::createUuid(), QStringLiteral("Andes"), now}});
    for (bool dark : {false, true}) {
        UiTest::applyLook(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The query lives in the model, which both rounds share. Without this reset the dark round
        // would open with the last text of the light one and not on the prompt.
        library.model->setSearchQuery(QString());
        GlobalSearchView palette(*library.model);
        palette.show();
        QVERIFY(QTest::qWaitForWindowExposed(&palette));
        QVERIFY(UiTest::savePicture(palette, QStringLiteral("global_search_prompt_") + look));
        type(palette.field(), QStringLiteral("andes"));
        // Three meeting titles and the folder contain the word, which makes at least four rows.
        QVERIFY(palette.hitModel()->rowCount() >= 4);
        ViewTest::drainEvents();
        QVERIFY(UiTest::savePicture(palette, QStringLiteral("global_search_hits_") + look));
        // type() adds to what the field holds, so the previous word has to go first.
        palette.field()->clear();
        type(palette.field(), QStringLiteral(" zzz "));
        QCOMPARE(palette.content(), GlobalSearchView::Content::noResults);
        ViewTest::drainEvents();
        QVERIFY(UiTest::savePicture(palette, QStringLiteral("global_search_no_results_") + look));
    }
    UiTest::applyLook(false);
}

QTEST_MAIN(GlobalSearchTest)
#include "tst_global_search.moc"
