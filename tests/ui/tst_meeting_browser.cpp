// The meeting browser over a real library: the filter, the texts of each
// destination, the rows and their menu, and when the detail screen takes the
// list's place.
#include "MeetingViewTestSupport.h"
#include "UiTestSupport.h"
#include "clock/Clock.h"
#include "kit/ListPage.h"
#include "kit/ViewKit.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailView.h"
#include "meeting/MeetingListModel.h"
#include "search/MeetingListFilter.h"
#include "shell/LibraryWindow.h"
#include "shell/Sidebar.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>

using namespace MeetingViewTest;

namespace {
// Reads the titles from the list's model, in order, so it tells what the filter left without
// anything having to be painted.
QStringList shownTitles(const MeetingBrowserView& view)
{
    QStringList out;
    for (const MeetingListModel::Row& row : view.listModel()->rows())
        out << row.title;
    return out;
}

// Gives the first row with this title, so the tests keep their titles distinct. It returns -1 for
// a title that isn't listed; callers that use the result to index `rows()` must know that the
// title is there.
int rowOf(const MeetingBrowserView& view, const QString& title)
{
    const auto& rows = view.listModel()->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].title == title)
            return int(i);
    return -1;
}

// Every file under `root` with its bytes and modification time.
QMap<QString, QPair<QByteArray, QDateTime>> filesUnder(const QString& root)
{
    // Keyed by path, so two snapshots can be compared with ==. A file added, removed or changed
    // makes them differ, and so does one rewritten with the same bytes, through its time.
    QMap<QString, QPair<QByteArray, QDateTime>> out;
    // Hidden files are listed too, so one written beside the meetings is noticed as well.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out.insert(path, {file.readAll(), QFileInfo(path).lastModified()});
    }
    return out;
}

// Four meetings, newest first as the model lists them.
std::vector<Meeting> filterLibrary()
{
    // The second argument is the start in seconds, falling from 4000 to 1000. The order of the
    // vector is therefore the order of the rows, and the tests use `meetings[1]` for row 1.
    Meeting a = meeting(QStringLiteral("Llamada semanal"), 4000, {QStringLiteral("ACME")});
    Meeting b = meeting(QStringLiteral("Reunión de ventas"), 3000);
    Meeting c = meeting(QStringLiteral("Revisión del cafe\u0301"), 2000); // decomposed é
    Meeting d = meeting(QStringLiteral("Planificación"), 1000);
    // The company stands only in the participant, so a search for it shows that participants are
    // searched.
    d.participants = {person(QStringLiteral("Ana"), QStringLiteral("Globex"))};
    return {a, b, c, d};
}
} // namespace

// Most of the tests build a library, clear the selection, put a browser view over the model and
// then act on either side. The selected meeting, the destination and the meetings are the model's
// state; the filter text is the view's. The detail screen appears while the selected meeting is
// among the rows that both leave.
class MeetingBrowserTest : public QObject {
    Q_OBJECT
private slots:
    // Set for the whole run, so dates and numbers don't depend on the machine's own locale.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void filter_data();
    void filter();
    void filterFollowsEdits();
    void rowRingHugsTheFilterField();
    void phraseOverManyMeetings();
    void destinationTexts_data();
    void destinationTexts();
    void rows();
    void rowMenu();
    void rowClickOpensDetail();
    void keyboardGoesWithTheRow_data();
    void keyboardGoesWithTheRow();
    void detailOnlyWhileListed();
    void archivingFromTheDetail();
    void sidebarClearsSelection();
    void openingAndLeavingWritesNothing();
    void pictures_data();
    void pictures();
};

// Each row gives the text typed, the titles that must remain and whether the clear button shows.
// The button goes by the raw text, the filter by the text without its outer blanks.
void MeetingBrowserTest::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("clearShown");
    const QString a = QStringLiteral("Llamada semanal"), b = QStringLiteral("Reunión de ventas"),
                  c = QStringLiteral("Revisión del cafe\u0301"), d = QStringLiteral("Planificación");
    QTest::newRow("empty") << QString() << QStringList{a, b, c, d} << false;
    // Nothing is left to look for, so all four stay, yet the field isn't empty and can be cleared.
    QTest::newRow("spaces only") << QStringLiteral("  ") << QStringList{a, b, c, d} << true;
    QTest::newRow("line breaks only") << QStringLiteral("\n\t ") << QStringList{a, b, c, d} << true;
    QTest::newRow("lower case finds a tag in capitals") << QStringLiteral("acme") << QStringList{a} << true;
    QTest::newRow("company of a participant") << QStringLiteral("  globex ") << QStringList{d} << true;
    // Case is ignored but accents count: "reunion" is a different word from "reunión".
    QTest::newRow("no accent does not find the accented word") << QStringLiteral("reunion") << QStringList{} << true;
    QTest::newRow("accented word in capitals") << QStringLiteral("REUNIÓN") << QStringList{b} << true;
    // A single é and an e followed by a combining accent are different characters for the same
    // letter. Both sides must be brought to one form before they are compared.
    QTest::newRow("composed finds decomposed") << QStringLiteral("café") << QStringList{c} << true;
    QTest::newRow("decomposed finds decomposed") << QStringLiteral("CAFE\u0301") << QStringList{c} << true;
    // The stored title has a plain e with the accent after it, so a raw comparison would find
    // "cafe" inside it. Bringing the text to the composed form first is what prevents that.
    QTest::newRow("plain e does not find é") << QStringLiteral("cafe") << QStringList{} << true;
    QTest::newRow("one needle, with its space") << QStringLiteral("de ventas") << QStringList{b} << true;
    // "ventas" is in one title and "semanal" in another. Looking for either word would list both
    // meetings; the whole phrase is in neither.
    QTest::newRow("words are not split") << QStringLiteral("ventas semanal") << QStringList{} << true;
    // The title has "de ventas", in that order. A search that took the words one by one would find
    // it, so the empty result shows that the order counts.
    QTest::newRow("across the parts of the text") << QStringLiteral("ventas de") << QStringList{} << true;
}

void MeetingBrowserTest::filter()
{
    QFETCH(QString, search);
    QFETCH(QStringList, titles);
    QFETCH(bool, clearShown);
    ViewLibrary lib(filterLibrary());
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    MeetingBrowserView view(*lib.model);
    view.show();
    // Typed into the field itself, so the path from the field to the list is covered too; later
    // tests call setSearchText.
    view.searchField()->setText(search);
    QCOMPARE(shownTitles(view), titles);
    QCOMPARE(view.countLabel()->text(), QString::number(titles.size()));
    QCOMPARE(view.isShowingEmptyState(), titles.isEmpty());
    // isVisibleTo asks whether the button would show within the view, whatever the state of the
    // window on the screen.
    QCOMPARE(view.clearButton()->isVisibleTo(&view), clearShown);
    // A search that finds nothing uses the same text as a destination without meetings.
    if (titles.isEmpty())
        QCOMPARE(view.emptyState()->title(), QStringLiteral("Aún no hay notas"));
    if (clearShown) {
        // One click must empty the field and bring all four rows back.
        ViewTest::click(view.clearButton());
        QCOMPARE(view.searchText(), QString());
        QCOMPARE(view.listModel()->rowCount(), 4);
    }
}

// Edits notes while a search is on and expects the rows to follow without the text being typed
// again.
void MeetingBrowserTest::filterFollowsEdits()
{
    // The folded text is kept per version of the meeting's text: an edit is searched at once.
    std::vector<Meeting> meetings = filterLibrary();
    ViewLibrary lib(meetings);
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    MeetingBrowserView view(*lib.model);
    view.setSearchText(QStringLiteral("presupuesto"));
    QCOMPARE(view.listModel()->rowCount(), 0);
    // Row 3 is "Planificación", and nothing in it matched before. The capital P also shows that
    // notes are folded like titles.
    lib.model->saveNotes(QStringLiteral("Revisar el Presupuesto"), meetings[3].id);
    QCOMPARE(shownTitles(view), QStringList{QStringLiteral("Planificación")});
    // With the notes emptied the row must go again; a folded text kept from the earlier version
    // would hold it in the list.
    lib.model->saveNotes(QString(), meetings[3].id);
    QCOMPARE(view.listModel()->rowCount(), 0);
    QCOMPARE(view.countLabel()->text(), QStringLiteral("0"));
}

// Covers the rule for choosing how to search, the two-step arrival of the answer and the dropping
// of answers that come too late. The order of the searches matters: each one starts while the
// state left by the one before is still in place.
void MeetingBrowserTest::phraseOverManyMeetings()
{
    // Over many meetings a text with a space is looked for away from the interface
    // thread: the last rows stay until the answer comes, then the list shows it.
    std::vector<Meeting> meetings;
    // Eight characters 5000 times make 40,000 per meeting, about 9.6 million over the 240. The
    // words looked for stand after it, so a search has to read through the filler.
    const QString filler = QStringLiteral("palabra ").repeated(5000);
    for (int i = 0; i < 240; ++i) {
        // Starts rise with i, so the highest number is the newest meeting and comes first in the
        // list.
        meetings.push_back(meeting(QStringLiteral("Reunión %1").arg(i), 1000.0 * i));
        // Odd numbers get "presupuesto y las", even ones "presupuesto de". A single word thus
        // finds all 240 and the phrase exactly half, 120.
        meetings.back().transcript = filler + (i % 2 ? QStringLiteral("El presupuesto y las ventas %1").arg(i)
                                                     : QStringLiteral("El presupuesto de ventas %1").arg(i));
    }
    ViewLibrary lib(meetings);
    lib.model->setSelectedMeetingID(std::nullopt);
    MeetingBrowserView view(*lib.model);
    view.setSearchText(QStringLiteral("presupuesto"));
    // One word without a space is answered before setSearchText returns.
    QVERIFY(!view.isFiltering());
    QCOMPARE(view.listModel()->rowCount(), 240);
    view.setSearchText(QStringLiteral("presupuesto d"));
    // The space sends this one to the background. Until it is answered the 240 rows of the earlier
    // search stay, so the list doesn't flash empty.
    QVERIFY(view.isFiltering());
    QCOMPARE(view.listModel()->rowCount(), 240);
    // The rows at the top come first, then the rest below them.
    std::vector<std::pair<QStringList, QString>> shown;
    // Records the rows and the count label at each reset of the model, since the first of the two
    // steps is already gone by the time the wait below ends.
    const QMetaObject::Connection watching = connect(view.listModel(), &QAbstractItemModel::modelReset, this, [&] {
        shown.emplace_back(shownTitles(view), view.countLabel()->text());
    });
    // Takes the place of "presupuesto d", whose answer may still be under way. That one must not
    // reset the list, or more than two resets would be recorded.
    view.setSearchText(QStringLiteral("presupuesto de"));
    QTRY_VERIFY(!view.isFiltering());
    // The lambda writes to a local list and the searches further down reset the model again, so it
    // must stop listening here.
    disconnect(watching);
    QCOMPARE(view.listModel()->rowCount(), 120);
    QCOMPARE(view.countLabel()->text(), QStringLiteral("120"));
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown.back().first, shownTitles(view));
    const QStringList& top = shown.front().first;
    // The first step has some of the rows but not all: the same leading rows as the final list,
    // with an ellipsis after the count to say that more will come.
    QVERIFY(!top.isEmpty() && top.size() < 120);
    QCOMPARE(top, shownTitles(view).mid(0, top.size()));
    QCOMPARE(shown.front().second, QString::number(top.size()) + QStringLiteral("…"));
    // Checks the answer against the stored transcripts, so a right number of wrong meetings would
    // not pass.
    for (const QUuid& id : view.filteredMeetingIDs())
        QVERIFY(lib.meeting(id)->transcript.toString().contains(QStringLiteral("presupuesto de")));
    // Another text without a space is answered at once, and a late answer to an older one is dropped.
    view.setSearchText(QStringLiteral("palabra el p"));
    QVERIFY(view.isFiltering());
    view.setSearchText(QStringLiteral("ventas 15"));
    QVERIFY(view.isFiltering());
    // Answered at once while the two phrases may still be running, so from here on any answer of
    // theirs is out of date.
    view.setSearchText(QStringLiteral("15"));
    QVERIFY(!view.isFiltering());
    const QStringList fifteen = shownTitles(view);
    QCOMPARE(fifteen.size(), 13); // 15, 115, 150-159, 215
    // Waits until no worker is running, then lets the results they queued be delivered. Only after
    // both steps does an unchanged list prove that the old answers were dropped.
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(shownTitles(view), fifteen);
    QVERIFY(!view.isFiltering());
}

// `destination` is a key that destinationTexts turns into a real destination. The archived meeting
// is expected under "archive" alone, and the folder's meeting also under the general list.
void MeetingBrowserTest::destinationTexts_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("emptyTitle");
    QTest::addColumn<QString>("emptyDescription");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("meetings") << "meetings" << "Mis notas" << "Aún no hay notas"
                              << "Inicia una grabación para crear tu primera reunión." << "waveform"
                              << QStringList{"Favorita", "En carpeta", "Suelta"};
    QTest::newRow("none") << "none" << "Mis notas" << "Aún no hay notas"
                          << "Inicia una grabación para crear tu primera reunión." << "waveform"
                          << QStringList{"Favorita", "En carpeta", "Suelta"};
    QTest::newRow("favorites") << "favorites" << "Favoritas" << "No hay favoritas"
                               << "Marca reuniones importantes con una estrella." << "star" << QStringList{"Favorita"};
    QTest::newRow("archive") << "archive" << "Archivadas" << "No hay reuniones archivadas"
                             << "Las reuniones que archives aparecerán aquí." << "archivebox"
                             << QStringList{"Archivada"};
    QTest::newRow("folder") << "folder" << "Clientes" << "Esta carpeta está vacía"
                            << "Asigna una reunión a esta carpeta desde su encabezado." << "folder"
                            << QStringList{"En carpeta"};
    // The id belongs to no folder, so the title falls back to the general "Carpeta". The meeting
    // that still has that id is listed all the same.
    QTest::newRow("deleted folder") << "deleted folder" << "Carpeta" << "Esta carpeta está vacía"
                                    << "Asigna una reunión a esta carpeta desde su encabezado." << "folder"
                                    << QStringList{"En carpeta"};
    // A destination that isn't a list of meetings gets the texts and rows of the general list, as
    // does having no destination.
    QTest::newRow("other destination") << "tasks" << "Mis notas" << "Aún no hay notas"
                                       << "Inicia una grabación para crear tu primera reunión." << "waveform"
                                       << QStringList{"Favorita", "En carpeta", "Suelta"};
}

// Sets up one meeting for each kind of destination, checks what is listed, then forces the empty
// state with a search that matches nothing. This way the texts for an empty list can be read while
// the destination does have meetings.
void MeetingBrowserTest::destinationTexts()
{
    QFETCH(QString, destination);
    QFETCH(QString, title);
    QFETCH(QString, emptyTitle);
    QFETCH(QString, emptyDescription);
    QFETCH(QString, symbol);
    QFETCH(QStringList, listed);
    Meeting favorite = meeting(QStringLiteral("Favorita"), 4000);
    favorite.isFavorite = true;
    Meeting filed = meeting(QStringLiteral("En carpeta"), 3000);
    Meeting loose = meeting(QStringLiteral("Suelta"), 2000);
    Meeting archived = meeting(QStringLiteral("Archivada"), 1000);
    archived.isArchived = true;
    ViewLibrary lib;
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    lib.model->createFolder(QStringLiteral("Clientes"));
    // createFolder must have run before front() is read. For the deleted folder a fresh id stands
    // in, one that no folder has.
    const QUuid folderID = destination == QLatin1String("deleted folder") ? QUuid::createUuid() : lib.model->folders().front().id;
    filed.folderID = folderID;
    // The meetings go in only now, because the folder's id isn't known until the library exists
    // and has created it.
    AppModelTestAccess(*lib.model).setMeetings({favorite, filed, loose, archived});
    if (destination == QLatin1String("favorites"))
        lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::favorites});
    else if (destination == QLatin1String("archive"))
        lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::archive});
    else if (destination == QLatin1String("meetings"))
        lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::meetings});
    else if (destination == QLatin1String("tasks"))
        lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::tasks});
    else if (destination.contains(QLatin1String("folder")))
        lib.model->setSelectedDestination(SidebarDestination::folder(folderID));
    else
        lib.model->setSelectedDestination(std::nullopt);

    MeetingBrowserView view(*lib.model);
    QCOMPARE(view.titleLabel()->text(), title);
    QCOMPARE(shownTitles(view), listed);
    view.setSearchText(QStringLiteral("ninguna coincidencia"));
    QVERIFY(view.isShowingEmptyState());
    QCOMPARE(view.emptyState()->title(), emptyTitle);
    QCOMPARE(view.emptyState()->description(), emptyDescription);
    QCOMPARE(view.emptyState()->symbol(), symbol);
    QCOMPARE(view.countLabel()->text(), QStringLiteral("0"));
}

// Reads the texts of a row through the model's roles and compares the heights the delegate asks
// for. The three meetings stand for a long list of names, a recording still running and an end
// before the start.
void MeetingBrowserTest::rows()
{
    // Time stands still at 100000 for this test, so the length of the running meeting doesn't
    // depend on how long the test takes.
    const ScopedClock clock(Timestamp::fromReferenceSeconds(100000));
    Meeting five = meeting(QStringLiteral("Con cinco"), 90000);
    // Five names, of which the row shows the first three.
    for (const char* name : {"Ana", "Beto", "Carla", "Dani", "Eva"})
        five.participants.push_back(person(QString::fromUtf8(name)));
    // 3 * 3600 + 125 is 10925 s before the fixed time. That is 3 h, 2 min and 5 s, and the row
    // drops the seconds.
    Meeting running = meeting(QStringLiteral("En curso"), 100000 - 3 * 3600 - 125);
    // Without an end the length is measured up to the clock's present time.
    running.endedAt.reset();
    Meeting backwards = meeting(QStringLiteral("Al revés"), 80000);
    // Five minutes before its start: a negative length is shown as "< 1 min", not as a negative
    // number.
    backwards.endedAt = backwards.startedAt.addingSeconds(-300);
    ViewLibrary lib({five, running, backwards});
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    MeetingBrowserView view(*lib.model);
    const MeetingListModel& rows = *view.listModel();
    // Looks the row up again on each call, so it keeps working if the order changes. A title that
    // isn't listed gives an invalid index and so an empty value.
    auto at = [&](const QString& title, int role) { return rows.index(rowOf(view, title)).data(role); };

    QCOMPARE(at(QStringLiteral("Con cinco"), MeetingListModel::NamesRole).toString(), QStringLiteral("Ana, Beto, Carla"));
    QCOMPARE(at(QStringLiteral("En curso"), MeetingListModel::NamesRole).toString(), QString());
    QCOMPARE(at(QStringLiteral("Con cinco"), MeetingListModel::InfoRole).toString(),
             ViewDates::abbreviatedDateTime(five.startedAt) + QStringLiteral(" \u00B7 45 min"));
    QVERIFY(at(QStringLiteral("En curso"), MeetingListModel::InfoRole).toString().endsWith(QStringLiteral(" \u00B7 3 h 2 min")));
    QVERIFY(at(QStringLiteral("Al revés"), MeetingListModel::InfoRole).toString().endsWith(QStringLiteral(" \u00B7 < 1 min")));
    QCOMPARE(MeetingListModel::Row::of(five).date, ViewDates::abbreviatedDateTime(five.startedAt));

    // Rows without names are a line shorter.
    view.resize(700, 600);
    // The delegate is asked for its size directly, so the list doesn't have to be shown or
    // painted.
    QStyleOptionViewItem option;
    option.widget = view.listView();
    const QModelIndex withNames = rows.index(rowOf(view, QStringLiteral("Con cinco")));
    const QModelIndex without = rows.index(rowOf(view, QStringLiteral("En curso")));
    QVERIFY(view.listView()->itemDelegate()->sizeHint(option, withNames).height()
            > view.listView()->itemDelegate()->sizeHint(option, without).height());
}

// Triggers the row's actions one after another on the same meeting. Archiving comes last in the
// menu's life because it takes the row off the list; its opposite is then looked for in the
// archive.
void MeetingBrowserTest::rowMenu()
{
    Meeting favorite = meeting(QStringLiteral("Favorita"), 2000);
    favorite.isFavorite = true;
    Meeting plain = meeting(QStringLiteral("Sencilla"), 1000);
    {
        ViewLibrary lib({favorite, plain});
        lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
        // The path that the test desktop gives back when the export asks where to save.
        lib.handles.desktop->nextSaveFile = lib.data.path() + QStringLiteral("/salida.md");
        MeetingBrowserView view(*lib.model);
        // Made without a parent, so the unique_ptr is the menu's only owner.
        std::unique_ptr<QMenu> menu(view.makeContextMenu(rowOf(view, QStringLiteral("Favorita")), nullptr));
        // The four texts leave out the separator, which actions() does count: it is at index 2,
        // between archiving and copying.
        QCOMPARE(actionTexts(menu.get()), (QStringList{QStringLiteral("Quitar de favoritas"), QStringLiteral("Archivar"),
                                                       QStringLiteral("Copiar en Markdown"), QStringLiteral("Exportar\u2026")}));
        QCOMPARE(menu->actions().at(2)->isSeparator(), true);

        std::unique_ptr<QMenu> other(view.makeContextMenu(rowOf(view, QStringLiteral("Sencilla")), nullptr));
        QCOMPARE(actionTexts(other.get()).first(), QStringLiteral("Marcar como favorita"));
        QVERIFY(trigger(other.get(), QStringLiteral("Marcar como favorita")));
        QVERIFY(lib.meeting(plain.id)->isFavorite);
        QVERIFY(trigger(other.get(), QStringLiteral("Copiar en Markdown")));
        QCOMPARE(lib.handles.desktop->clipboard.size(), 1);
        QVERIFY(trigger(other.get(), QStringLiteral("Exportar\u2026")));
        QVERIFY(QFile::exists(lib.data.path() + QStringLiteral("/salida.md")));
        QVERIFY(trigger(other.get(), QStringLiteral("Archivar")));
        QVERIFY(lib.meeting(plain.id)->isArchived);
        QCOMPARE(shownTitles(view), QStringList{QStringLiteral("Favorita")});

        lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::archive});
        // The archive holds just the meeting archived above, so it is row 0. Its second action now
        // restores.
        std::unique_ptr<QMenu> archived(view.makeContextMenu(0, nullptr));
        QCOMPARE(actionTexts(archived.get()).at(1), QStringLiteral("Restaurar"));
    }
}

// Follows a real click from the list to the detail screen, and on to what that screen does once it
// is shown.
void MeetingBrowserTest::rowClickOpensDetail()
{
    ViewLibrary lib(filterLibrary());
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    // Opened beforehand, so that the test can see it being closed.
    lib.model->setIsSearchPresented(true);
    MeetingBrowserView view(*lib.model);
    view.resize(800, 700);
    view.show();
    // The click is sent to a place in the list, so the window has to be on the screen and laid out
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int row = rowOf(view, QStringLiteral("Reunión de ventas"));
    ViewTest::clickRow(view.listView(), row);
    QVERIFY(view.isShowingDetail());
    QCOMPARE(view.detailView()->meetingID(), view.listModel()->rows()[size_t(row)].id);
    // Shown: it selected its meeting again, which closes the global search.
    QTRY_VERIFY(!lib.model->isSearchPresented());
}

void MeetingBrowserTest::keyboardGoesWithTheRow_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("row clicked") << true;
    QTest::newRow("Return on the row") << false;
}

// Compares what is painted, not the widgets' geometry: it takes a picture of the view, looks for
// the ring's colour along one line and sets its ends against the edges of the filter field.
void MeetingBrowserTest::rowRingHugsTheFilterField()
{
    // The current row's ring spans the page's column as the filter field does,
    // on a wide page (the column at its widest) and a narrow one.
    ViewLibrary lib(filterLibrary());
    lib.model->setSelectedMeetingID(std::nullopt);
    MeetingBrowserView view(*lib.model);
    view.show();
    // Only the active window's widgets have the keyboard focus, and without it no ring is painted.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* filter = view.findChild<QLineEdit*>(QStringLiteral("ListSearchField"));
    // The edges compared are those of the line edit's parent, not of the line edit itself.
    QWidget* field = filter->parentWidget();
    PageListView* list = view.listView();
    UiTest::keyboardFocus(filter);
    // The list is reached with Tab, as a keyboard user would, so that its current row shows the
    // ring.
    QTest::keyClick(filter, Qt::Key_Tab);
    QTRY_VERIFY(list->hasFocus());
    const QColor ring = Style::focusRingColor(ListPage::paletteFor(&view));
    for (int width : {1100, 560}) {
        view.resize(width, 700);
        // A window's new size can arrive later than the call, so the test waits for it before
        // taking the picture.
        QTRY_COMPARE(view.width(), width);
        QCoreApplication::processEvents();
        const QImage shown = view.grab().toImage();
        const QRect row = list->visualRect(list->currentIndex());
        // At half the row's height the line crosses only the ring's left and right sides, not its
        // top or bottom edge. The list scrolls inside its viewport, so the height is mapped from
        // there to the view.
        const int y = list->viewport()->mapTo(&view, row.center()).y();
        int left = -1;
        int right = -1;
        // The first pixel in the ring's colour is its left end and the last one its right end;
        // what lies between doesn't matter. Both stay at -1 if none is found.
        for (int x = 0; x < shown.width(); ++x) {
            if (UiTest::isRingColour(shown.pixelColor(x, y), ring)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        const int fieldLeft = field->mapTo(&view, QPoint(0, 0)).x();
        // The last pixel that belongs to the field: one starting at 20 with a width of 500 ends at
        // 519, not 520. One pixel of difference is allowed on each side.
        const int fieldRight = fieldLeft + field->width() - 1;
        QVERIFY2(qAbs(left - fieldLeft) <= 1 && qAbs(right - fieldRight) <= 1,
                 qPrintable(QStringLiteral("width %1: ring %2..%3, field %4..%5")
                                .arg(width).arg(left).arg(right).arg(fieldLeft).arg(fieldRight)));
    }
}

void MeetingBrowserTest::keyboardGoesWithTheRow()
{
    // Whether a row is opened by a click (the filter had the keyboard) or by Return,
    // the keyboard follows into the detail screen, back to the same row, and on.
    QFETCH(bool, byClick);
    ViewLibrary lib(filterLibrary());
    lib.model->setSelectedMeetingID(std::nullopt);
    MeetingBrowserView view(*lib.model);
    view.resize(800, 700);
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* filter = view.findChild<QLineEdit*>(QStringLiteral("ListSearchField"));
    // Both cases start with the keyboard in the filter, which is what makes the click interesting:
    // the focus has to leave the filter with it.
    UiTest::keyboardFocus(filter);
    QTRY_VERIFY(filter->hasFocus());
    PageListView* list = view.listView();
    const int row = rowOf(view, QStringLiteral("Reunión de ventas"));
    if (byClick) {
        ViewTest::clickRow(list, row);
    } else {
        QTest::keyClick(filter, Qt::Key_Tab);
        QTRY_VERIFY(list->hasFocus());
        // Tab lands on row 0, so it takes as many Down presses as the row's number.
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    }
    QTRY_VERIFY(view.isShowingDetail());
    MeetingDetailView* detail = view.detailView();
    // The focus moves after the screen is in place, so this waits instead of checking once.
    QTRY_VERIFY(detail->isAncestorOf(QApplication::focusWidget()));
    // On the screen's first control, which shows it, not on its page, which shows nothing.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(detail->backButton()));

    // Back to the list (by the back control, or by the keyboard's back keys from where the
    // keyboard is): the row just left has the keyboard, and Down and Return go on from it.
    if (byClick)
        QTest::mouseClick(detail->findChild<QToolButton*>(QStringLiteral("DetailBackButton")), Qt::LeftButton);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(!view.isShowingDetail());
    QTRY_VERIFY(list->hasFocus());
    // The list kept its current row while the detail was shown. Starting again at row 0 would lose
    // the user's place.
    QCOMPARE(list->currentIndex().row(), row);
    // Row 1 of four, so there is a row below to go on to. Opening it shows that the focus is
    // really usable and not only reported.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(view.isShowingDetail());
    QCOMPARE(view.detailView()->meetingID(), view.listModel()->rows()[size_t(row + 1)].id);
    QTRY_VERIFY(view.detailView()->isAncestorOf(QApplication::focusWidget()));
}

// The detail shows only while the selected meeting is among the listed rows, so the test changes
// the selection, the filter and the archive in turn. QPointers tell a screen that was kept from
// one that was replaced or destroyed.
void MeetingBrowserTest::detailOnlyWhileListed()
{
    const std::vector<Meeting> meetings = filterLibrary();
    ViewLibrary lib(meetings);
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    MeetingBrowserView view(*lib.model);
    view.show();
    // Leaves only "Reunión de ventas", which is `meetings[1]`.
    view.setSearchText(QStringLiteral("reunión"));
    lib.model->selectMeeting(meetings[1].id, false);
    QVERIFY(view.isShowingDetail());
    QPointer<MeetingDetailView> first = view.detailView();

    // Another value of the same meeting: the same screen, updated.
    lib.model->toggleFavorite(meetings[1].id);
    QCOMPARE(view.detailView(), first.data());
    QVERIFY(first->meeting().isFavorite);

    // The back control: list again, filter text as it was.
    ViewTest::click(first->backButton());
    QVERIFY(!view.isShowingDetail());
    QVERIFY(!lib.model->selectedMeetingID());
    QCOMPARE(view.searchText(), QStringLiteral("reunión"));
    // The old screen may be destroyed only after the click that closed it has been dealt with, so
    // events are run before the pointer is expected to be null.
    ViewTest::drainEvents();
    QVERIFY(first.isNull());

    // Selected but filtered out: the list; back in the list: a new screen, unasked.
    lib.model->selectMeeting(meetings[0].id, false);
    QVERIFY(!view.isShowingDetail());
    view.setSearchText(QString());
    QVERIFY(view.isShowingDetail());
    QCOMPARE(view.detailView()->meetingID(), meetings[0].id);
    QPointer<MeetingDetailView> second = view.detailView();
    // Going straight from one meeting to another builds a new screen, while the change of
    // favourite above kept the old one.
    lib.model->selectMeeting(meetings[2].id, false);
    QVERIFY(view.detailView() != second.data());
    QCOMPARE(view.detailView()->meetingID(), meetings[2].id);

    // An archived meeting selected from elsewhere is not listed here.
    lib.model->toggleArchive(meetings[3].id);
    lib.model->selectMeeting(meetings[3].id, false);
    QVERIFY(!view.isShowingDetail());
}

// Archives and restores from inside the screen that is showing the meeting. The meeting leaves the
// list each time, and the view has to let go of a screen whose own menu started the change.
void MeetingBrowserTest::archivingFromTheDetail()
{
    const std::vector<Meeting> meetings = filterLibrary();
    ViewLibrary lib(meetings);
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::meetings});
    MeetingBrowserView view(*lib.model);
    view.show();
    lib.model->selectMeeting(meetings[0].id, false);
    QVERIFY(view.isShowingDetail());
    QVERIFY(trigger(view.detailView()->actionsMenu(), QStringLiteral("Archivar")));
    // The screen can go away after the menu action has returned, so events are run before looking.
    ViewTest::drainEvents();
    QVERIFY(!view.isShowingDetail());
    QVERIFY(!shownTitles(view).contains(meetings[0].title));
    QCOMPARE(view.countLabel()->text(), QStringLiteral("3"));
    // Archiving doesn't clear the selection; the detail closed because the meeting is no longer
    // listed. The next part depends on this: the archive opens it without its being selected
    // again.
    QCOMPARE(lib.model->selectedMeetingID(), std::optional<QUuid>(meetings[0].id));
    QVERIFY(lib.meeting(meetings[0].id)->isArchived);

    // In the archive it is listed again and, still selected, shown; "Restaurar" sends it back.
    lib.model->setSelectedDestination(SidebarDestination{SidebarDestination::Kind::archive});
    QVERIFY(view.isShowingDetail());
    QVERIFY(trigger(view.detailView()->actionsMenu(), QStringLiteral("Restaurar")));
    ViewTest::drainEvents();
    QVERIFY(!view.isShowingDetail());
    // It was the only meeting in the archive, so restoring it leaves the list empty.
    QVERIFY(view.isShowingEmptyState());
}

// Uses the whole window, because clearing the selection is part of a click in the sidebar. Setting
// the destination on the model, as archivingFromTheDetail does, keeps the selection.
void MeetingBrowserTest::sidebarClearsSelection()
{
    const std::vector<Meeting> meetings = filterLibrary();
    ViewLibrary lib(meetings);
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    ThemeController theme(*qApp);
    LibraryWindow window(*lib.model, theme);
    lib.model->selectMeeting(meetings[1].id, true);
    auto* browser = qobject_cast<MeetingBrowserView*>(window.destinationView());
    QVERIFY(browser);
    QVERIFY(browser->isShowingDetail());
    window.sidebar()->row(QStringLiteral("Favoritas"))->click();
    QVERIFY(!lib.model->selectedMeetingID());
    // Asked for again: the window may show another view for the new destination, and the earlier
    // pointer could be out of date.
    browser = qobject_cast<MeetingBrowserView*>(window.destinationView());
    QVERIFY(browser);
    QVERIFY(!browser->isShowingDetail());
    QCOMPARE(browser->titleLabel()->text(), QStringLiteral("Favoritas"));
    ViewTest::drainEvents();
}

void MeetingBrowserTest::openingAndLeavingWritesNothing()
{
    // Looking is not editing: opening meetings, going back, switching between them and
    // starting a recording over an open one leave their files and the list alone.
    std::vector<Meeting> meetings = filterLibrary();
    // Values that a screen could easily alter just by showing them: more than one tag, a double
    // space and a final line break. If an editor tidied the text on opening or closing, the files
    // would change.
    meetings[1].tags = {QStringLiteral("ventas"), QStringLiteral("Q3")};
    meetings[1].notes = QStringLiteral("Notas con  dos espacios\n");
    ViewLibrary lib(meetings);
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    MeetingBrowserView view(*lib.model);
    view.resize(800, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString meetingsRoot = lib.data.path() + QStringLiteral("/Merivane/Meetings");
    const auto before = filesUnder(meetingsRoot);
    // At least one file for each meeting, so the comparisons below are not between two empty
    // snapshots.
    QVERIFY(before.size() >= qsizetype(meetings.size()));
    // Made after the set-up, so only changes caused by looking are counted; the count runs on
    // through both uses of the check.
    QSignalSpy listChanges(lib.model.get(), &AppModel::meetingsChanged);
    const auto unchanged = [&] {
        // Events are run first, so that a save put off until later has its chance to happen and be
        // noticed.
        ViewTest::drainEvents();
        QCOMPARE(filesUnder(meetingsRoot), before);
        QCOMPARE(listChanges.count(), 0);
        for (const Meeting& m : meetings)
            QCOMPARE(lib.meeting(m.id)->modifiedAt, m.modifiedAt);
    };

    ViewTest::clickRow(view.listView(), rowOf(view, meetings[1].title));
    QVERIFY(view.isShowingDetail());
    ViewTest::click(view.detailView()->backButton());
    QVERIFY(!view.isShowingDetail());
    unchanged();

    // The second selection replaces an open screen by another without passing through the list, a
    // different way of leaving from the back control.
    lib.model->selectMeeting(meetings[1].id, false);
    lib.model->selectMeeting(meetings[2].id, false);
    QCOMPARE(view.detailView()->meetingID(), meetings[2].id);
    // No meeting here is a favourite, so the open screen is left by this change of destination as
    // well.
    lib.model->setSelectedDestination(SidebarDestination::favorites());
    lib.model->setSelectedDestination(SidebarDestination::meetings());
    unchanged();

    // A recording started with a meeting open: only the new meeting is written.
    lib.model->selectMeeting(meetings[1].id, false);
    QVERIFY(view.isShowingDetail());
    awaitTask(lib.model->startRecording());
    QVERIFY(lib.model->isRecording());
    ViewTest::drainEvents();
    // The recording adds files of its own, so the snapshots can't be equal as a whole. Each
    // earlier file is looked up in the new one; if it were gone, value() would give an empty pair
    // and the comparison would fail.
    const auto during = filesUnder(meetingsRoot);
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(during.value(it.key()), it.value());
    for (const Meeting& m : meetings)
        QCOMPARE(lib.meeting(m.id)->modifiedAt, m.modifiedAt);
    // Ends the recording before the library and its folder are taken down.
    awaitTask(lib.model->finishRecording(false));
}

void MeetingBrowserTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Saves the list, the empty state and the detail in turn from one view. The meetings cover what a
// row can show: a long title, a tag, a star, more names than fit, and the states of transcribing,
// failed and recording.
void MeetingBrowserTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    // A fixed time, so the dates and the running length look the same whenever the pictures are
    // taken.
    const ScopedClock clock(Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(18, 0))));
    const double base = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 30))).seconds;
    Meeting a = meeting(QStringLiteral("Demo de la plataforma con Acme: precios de 2027, calendario de implementación y "
                                       "próximos pasos con el equipo de finanzas"),
                        base, {QStringLiteral("ACME")});
    a.isFavorite = true;
    a.participants = {person(QStringLiteral("Ana Rojas")), person(QStringLiteral("Beto Silva")),
                      person(QStringLiteral("Carla Díaz")), person(QStringLiteral("Dani Soto"))};
    // One day is 86400 s, so this and the next meeting fall on the two days before and the list
    // shows several dates.
    Meeting b = meeting(QStringLiteral("Semanal de ventas"), base - 86400, {}, Meeting::Status::transcribing);
    b.participants = {person(QStringLiteral("Eva Muñoz"))};
    Meeting c = meeting(QStringLiteral("Llamada con soporte"), base - 2 * 86400, {}, Meeting::Status::failed);
    // Seven hours after 9:30 is 16:30, an hour and a half before the fixed time. With its end
    // removed below, the meeting counts as running for that long.
    Meeting d = meeting(QStringLiteral("Grabación en curso"), base + 7 * 3600, {}, Meeting::Status::recording);
    d.endedAt.reset();
    ViewLibrary lib({a, b, c, d});
    lib.model->setSelectedMeetingID(std::nullopt); // the model opens on the newest meeting
    MeetingBrowserView view(*lib.model);
    view.resize(820, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(UiTest::savePicture(view, dark ? QStringLiteral("meeting-browser-dark") : QStringLiteral("meeting-browser-light")));
    view.setSearchText(QStringLiteral("nada"));
    QVERIFY(UiTest::savePicture(view, dark ? QStringLiteral("meeting-browser-empty-dark")
                                           : QStringLiteral("meeting-browser-empty-light")));
    // The filter is emptied before the meeting is selected, because a meeting that isn't listed
    // wouldn't open.
    view.setSearchText(QString());
    lib.model->selectMeeting(a.id, false);
    QVERIFY(view.isShowingDetail());
    // The new screen lays itself out on the next turns of the event loop.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(UiTest::savePicture(view, dark ? QStringLiteral("meeting-detail-dark") : QStringLiteral("meeting-detail-light")));
    // Puts the light look back, since it is shared by the whole application.
    UiTest::applyLook(false);
}

QTEST_MAIN(MeetingBrowserTest)
#include "tst_meeting_browser.moc"
