// The people and companies pages over a real library: who is one person, the
// row texts, the search as typed, and opening the latest meeting.
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "directory/CompaniesListModel.h"
#include "directory/CompaniesView.h"
#include "directory/DirectoryRowDelegate.h"
#include "directory/PeopleListModel.h"
#include "directory/PeopleView.h"
#include "kit/ListPage.h"

#include <QLineEdit>
#include <QTest>

namespace {
// Marks an absent optional in the fixtures. A plain empty string can't do that job, because
// several tests need a field that is present but empty, and the two cases go through different
// paths.
const QString none = QStringLiteral("<none>");

// Only the exact marker becomes nullopt. Blank texts such as "" and "  " pass through as present
// values, which the rows about blank e-mails depend on.
std::optional<QString> optionalText(const QString& text)
{
    return text == none ? std::nullopt : std::optional(text);
}

// Each call draws a fresh id, so two records of one human never share it. When a page counts them
// as one person, that can only come from the e-mail or the name.
Participant person(const QString& name, const QString& email = none, const QString& company = none)
{
    return {QUuid::createUuid(), name, optionalText(email), optionalText(company)};
}

// `start` is in seconds from the reference date and serves to order the meetings: 3000 is newer
// than 2000. The participants are taken by value and moved in, so a caller can pass a braced list.
Meeting meetingWith(const QString& title, double start, std::vector<Participant> participants, bool archived = false)
{
    Meeting m = testMeeting(title, Timestamp::fromReferenceSeconds(start));
    m.participants = std::move(participants);
    m.isArchived = archived;
    return m;
}

using Library = ViewLibrary;

// "name|second line|N reuniones" for every row shown.
QStringList rows(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex i = model.index(row, 0);
        // The count goes through the delegate's own text function, so the expected strings carry
        // its wording. That wording does not change for one: a count of 1 reads "1 reuniones".
        out << i.data(Qt::DisplayRole).toString() + QLatin1Char('|') + i.data(DirectoryRole::SecondLineRole).toString()
                   + QLatin1Char('|')
                   + DirectoryRowDelegate::meetingCountText(i.data(DirectoryRole::MeetingCountRole).toInt());
    }
    return out;
}

// Clicks the row's link where the delegate lays it out, so the test follows the layout without
// fixed coordinates. It is a template because both pages offer listView(), listModel() and
// delegate(). A failing QVERIFY returns from this helper alone; the calling test runs on, already
// marked as failed.
template <typename View>
void clickOpenLatest(View& view, int row)
{
    PageListView* list = view.listView();
    const QModelIndex index = view.listModel()->index(row, 0);
    // Scrolling has to come before visualRect(): the rectangle is in viewport coordinates for the
    // current scroll position, and a row out of sight would put the click outside the viewport.
    list->scrollTo(index);
    const auto g = view.delegate()->geometry(list->visualRect(index), list, index);
    QVERIFY(!g.openLatest.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.openLatest.center());
}
} // namespace

// Qt Test runs the private slots in order and feeds each `_data` table to the slot of the same
// name. Every test builds its own library, so no meetings leak from one to the next. Views are
// declared after the library they refer to, and so are destroyed before it.
class DirectoryViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. The default locale is process-wide, so setting it here
    // keeps texts formatted with it the same on any machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void emptyLibrary();
    void onePersonOrTwo_data();
    void onePersonOrTwo();
    void initials_data();
    void initials();
    void contactLines();
    void searchAsTyped();
    void companies();
    void openLatest();
    void pictures_data();
    void pictures();
};

// The two pages decide on their empty state separately. The first library has two people, one with
// no company and one with an empty company name; neither yields a company, so only the companies
// page is empty. The second has a meeting without participants, which shows that the people page
// goes by people and not by meetings.
void DirectoryViewsTest::emptyLibrary()
{
    Library lib({meetingWith(QStringLiteral("Sola"), 100, {person(QStringLiteral("Sin empresa")),
                                                          person(QStringLiteral("Vacía"), none, QString())})});
    PeopleView people(*lib.model, QString());
    QVERIFY(!people.isShowingEmptyState());
    CompaniesView companies(*lib.model, QString());
    QVERIFY(companies.isShowingEmptyState());
    QCOMPARE(companies.emptyState()->title(), QStringLiteral("Aún no hay empresas"));
    QCOMPARE(companies.emptyState()->description(), QStringLiteral("Se agruparán por el dominio de correo de los participantes."));

    Library nobody({meetingWith(QStringLiteral("Sin nadie"), 100, {})});
    PeopleView noPeople(*nobody.model, QString());
    QVERIFY(noPeople.isShowingEmptyState());
    QCOMPARE(noPeople.emptyState()->title(), QStringLiteral("Aún no hay personas"));
    QCOMPARE(noPeople.emptyState()->description(),
             QStringLiteral("Aparecerán cuando una reunión tenga participantes del calendario."));
    QVERIFY(noPeople.searchField()->isEnabled());
    QCOMPARE(noPeople.searchField()->placeholderText(), QStringLiteral("Buscar"));
}

void DirectoryViewsTest::onePersonOrTwo_data()
{
    // One participant in a newer and one in an older meeting.
    QTest::addColumn<Participant>("inNewer");
    QTest::addColumn<Participant>("inOlder");
    QTest::addColumn<QStringList>("expected");
    // Addresses are compared without regard to case, so two different names still make one person
    // with 2 meetings. The name and the spelling of the address come from the older meeting's
    // record, not from the newer one.
    QTest::newRow("one e-mail in two cases")
        << person("Ana Nueva", "ANA@acme.cl") << person("Ana Vieja", "ana@ACME.cl")
        << QStringList{"Ana Vieja|ana@ACME.cl|2 reuniones"};
    // Without an e-mail the name takes over as identity, again ignoring case. The older spelling
    // is shown, and the company fills the second line.
    QTest::newRow("no e-mail, names in two cases")
        << person("beto rojas", none, "Acme") << person("Beto Rojas", none, "Acme")
        << QStringList{"Beto Rojas|Acme|2 reuniones"};
    // Different addresses keep equal names apart. The newer meeting's record comes first here;
    // sorting by address would have put "dos" before "uno".
    QTest::newRow("one name, two e-mails")
        << person("Carla", "carla@uno.cl") << person("Carla", "carla@dos.cl")
        << QStringList{"Carla|carla@uno.cl|1 reuniones", "Carla|carla@dos.cl|1 reuniones"};
    // A blank address must not count as an identity. If it did, "  " and "" could both be read as
    // the same missing address and fuse two people into one row.
    QTest::newRow("two blank e-mails, two names")
        << person("Dora", "  ") << person("Eva", "")
        << QStringList{"Dora|Sin datos de contacto|1 reuniones", "Eva|Sin datos de contacto|1 reuniones"};
}

void DirectoryViewsTest::onePersonOrTwo()
{
    QFETCH(Participant, inNewer);
    QFETCH(Participant, inOlder);
    QFETCH(QStringList, expected);
    // The newer meeting is the one with the larger start, 2000 against 1000. Since each holds a
    // single participant, a merged person must show a count of 2 and separate people a count of 1
    // each.
    Library lib({meetingWith(QStringLiteral("Nueva"), 2000, {inNewer}), meetingWith(QStringLiteral("Vieja"), 1000, {inOlder})});
    PeopleView view(*lib.model, QString());
    QCOMPARE(rows(*view.listModel()), expected);
}

// The rule under test: the first character of the first two words, in upper case. A third word is
// ignored, and a name without words gives an empty text.
void DirectoryViewsTest::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");
    QTest::newRow("three words") << "ana maría lópez" << "AM";
    QTest::newRow("one word") << "Ana" << "A";
    QTest::newRow("spaces only") << "   " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("accented first letter") << "émile zola" << "ÉZ";
    // The letter and its combining accent are two code units but one character to the reader.
    // Taking the first unit alone would lose the accent. The expected text is still decomposed, so
    // the name is not normalized on the way.
    QTest::newRow("decomposed accent kept whole") << QString::fromUtf8("e\u0301mile zola") << QString::fromUtf8("E\u0301Z");
    // This emoji is a sequence of several code points held together by a joiner. It has to survive
    // whole as the first "letter"; cutting after one code unit would leave half a surrogate pair.
    QTest::newRow("emoji first name") << QString::fromUtf8("👩🏽‍💻 zoe") << QString::fromUtf8("👩🏽‍💻Z");
    QTest::newRow("many spaces") << "  luis   pérez  " << "LP";
    // The tab stays inside the first word, so the second word is "soto" and the result is "AS".
    // Splitting on any white space would give "AM".
    QTest::newRow("a tab is no separator") << "ana\tmaría soto" << "AS";
}

void DirectoryViewsTest::initials()
{
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE(PeopleListModel::initials(name), initials);
}

// The line is picked in a fixed order: the e-mail unless it is blank, then the company, then the
// fixed text. A single space counts as blank, so an e-mail of " " falls through to the company.
void DirectoryViewsTest::contactLines()
{
    QCOMPARE(PeopleListModel::contactLine(person("A", "a@x.cl", "X")), QStringLiteral("a@x.cl"));
    QCOMPARE(PeopleListModel::contactLine(person("A", none, "X")), QStringLiteral("X"));
    QCOMPARE(PeopleListModel::contactLine(person("A", " ", "X")), QStringLiteral("X"));
    QCOMPARE(PeopleListModel::contactLine(person("A")), QStringLiteral("Sin datos de contacto"));
    QCOMPARE(PeopleListModel::contactLine(person("A", "", "")), QStringLiteral("Sin datos de contacto"));
}

void DirectoryViewsTest::searchAsTyped()
{
    Library lib({meetingWith(QStringLiteral("Una"), 100,
                             {person("José Muñoz", "jm@norte.cl", "Norte"), person("MARTA DÍAZ", none, "Sur S.A."),
                              person("Pedro", "pedro@sur.cl")})});
    PeopleView view(*lib.model, QString());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Reads the model anew on every call, so each comparison sees the filter as it stands at that
    // moment.
    auto names = [&] {
        QStringList out;
        for (const Participant& p : view.listModel()->shownPeople())
            out << p.name;
        return out;
    };
    QCOMPARE(names(), (QStringList{"José Muñoz", "MARTA DÍAZ", "Pedro"}));

    // Every keystroke filters; no Enter needed.
    QTest::keyClicks(view.searchField(), QStringLiteral("mar"));
    QCOMPARE(names(), QStringList{"MARTA DÍAZ"});
    view.searchField()->clear();
    // The two matches come from different fields: one person has the word in the company name, the
    // other only in the domain of the e-mail address.
    QTest::keyClicks(view.searchField(), QStringLiteral("sur"));
    QCOMPARE(names(), (QStringList{"MARTA DÍAZ", "Pedro"}));
    // Accents count.
    view.searchField()->setText(QStringLiteral("jose"));
    QCOMPARE(names(), QStringList());
    QVERIFY(view.isShowingEmptyState());
    QCOMPARE(view.emptyState()->title(), QStringLiteral("Aún no hay personas"));
    view.searchField()->setText(QStringLiteral("josé"));
    QCOMPARE(names(), QStringList{"José Muñoz"});
    QVERIFY(!view.isShowingEmptyState());
    // Untrimmed: spaces alone match everyone (every searchable text has one).
    view.searchField()->setText(QStringLiteral(" "));
    QCOMPARE(names().size(), 3);
    view.searchField()->setText(QStringLiteral("  pedro"));
    QCOMPARE(names(), QStringList());

    // A page built with a search starts filtered.
    PeopleView again(*lib.model, QStringLiteral("PED"));
    QCOMPARE(again.search(), QStringLiteral("PED"));
    QCOMPARE(again.listModel()->shownPeople().size(), size_t(1));

    // Three participants give two companies. The third has an e-mail address but no company, and
    // the domain alone adds no row.
    CompaniesView companies(*lib.model, QString());
    QCOMPARE(companies.listModel()->shownCompanies(), (QStringList{"Norte", "Sur S.A."}));
    QTest::keyClicks(companies.searchField(), QStringLiteral("s.a"));
    QCOMPARE(companies.listModel()->shownCompanies(), QStringList{"Sur S.A."});
    companies.searchField()->setText(QStringLiteral("oeste"));
    QVERIFY(companies.isShowingEmptyState());
    QCOMPARE(companies.emptyState()->title(), QStringLiteral("Aún no hay empresas"));
}

void DirectoryViewsTest::companies()
{
    // Counted through: "Acme" has 2 people, both from the middle meeting, yet 2 meetings, because
    // a record in the newest one names it too. "acme" is a company of its own, since company names
    // differ by case, unlike e-mails. The empty company name in the oldest meeting adds no row.
    Library lib({meetingWith(QStringLiteral("Nueva"), 3000, {person("Ana", "ana@acme.cl", "Acme"), person("Beto", none, "acme")}),
                 meetingWith(QStringLiteral("Media"), 2000, {person("Carla", "c@acme.cl", "Acme"), person("Dora", "d@acme.cl", "Acme")}),
                 meetingWith(QStringLiteral("Vieja"), 1000, {person("Eva", none, QString()), person("Ana", "ANA@acme.cl", "Otra")})});
    CompaniesView view(*lib.model, QString());
    // Ana's latest record (the older meeting's) says "Otra"; a company in any
    // participant of a meeting counts the meeting.
    QCOMPARE(rows(*view.listModel()),
             (QStringList{"Acme|2 personas|2 reuniones", "acme|1 personas|1 reuniones", "Otra|1 personas|1 reuniones"}));
}

// The steps build on each other: each click starts from the selection the previous one left, and
// the wanted result differs from it, so a click that does nothing can't pass. Reordering the steps
// can take that away.
void DirectoryViewsTest::openLatest()
{
    const Meeting archived = meetingWith(QStringLiteral("Archivada"), 3000, {person("Ana", "ana@acme.cl", "Acme")}, true);
    const Meeting open = meetingWith(QStringLiteral("Abierta"), 2000, {person("Ana", "ana@acme.cl", "Acme"), person("Beto", none, "Beta")});
    Library lib({archived, open});

    PeopleView people(*lib.model, QString());
    people.resize(800, 500);
    people.show();
    QVERIFY(QTest::qWaitForWindowExposed(&people));
    QCOMPARE(rows(*people.listModel()), (QStringList{"Ana|ana@acme.cl|2 reuniones", "Beto|Beta|1 reuniones"}));

    // Clicking the row elsewhere does nothing.
    {
        // The selection is recorded first and compared afterwards, so this step does not depend on
        // what the model selects when it loads.
        const auto selected = lib.model->selectedMeetingID();
        const auto destination = lib.model->selectedDestination();
        PageListView* list = people.listView();
        const QModelIndex index = people.listModel()->index(0, 0);
        const auto g = people.delegate()->geometry(list->visualRect(index), list, index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.name.center());
        // Lets queued events run before the comparison; an opening that was merely delayed would
        // otherwise go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(lib.model->selectedMeetingID(), selected);
        QCOMPARE(lib.model->selectedDestination(), destination);
    }

    // The latest related meeting is archived: it opens in the archive.
    lib.model->setIsSearchPresented(true);
    clickOpenLatest(people, 0);
    QTRY_COMPARE(lib.model->selectedMeetingID(), std::optional(archived.id));
    QCOMPARE(lib.model->selectedDestination(), std::optional(SidebarDestination::archive()));
    QVERIFY(!lib.model->isSearchPresented());
    QCOMPARE(lib.model->selectedMeeting()->id, archived.id);

    // The second person is only in the meeting that is not archived, so the destination has to
    // move back from the archive to the meetings list.
    clickOpenLatest(people, 1);
    QTRY_COMPARE(lib.model->selectedMeetingID(), std::optional(open.id));
    QCOMPARE(lib.model->selectedDestination(), std::optional(SidebarDestination::meetings()));

    CompaniesView companies(*lib.model, QString());
    companies.resize(800, 500);
    companies.show();
    QVERIFY(QTest::qWaitForWindowExposed(&companies));
    QCOMPARE(companies.listModel()->shownCompanies(), (QStringList{"Acme", "Beta"}));
    clickOpenLatest(companies, 0);
    QTRY_COMPARE(lib.model->selectedMeetingID(), std::optional(archived.id));
    QCOMPARE(lib.model->selectedDestination(), std::optional(SidebarDestination::archive()));

    // The pages follow the library: unarchiving keeps the counts and the link.
    lib.model->toggleArchive(archived.id);
    QCOMPARE(rows(*people.listModel()).first(), QStringLiteral("Ana|ana@acme.cl|2 reuniones"));
    // Waits for the destination and not for the meeting id, because the id could already match
    // from the company click above.
    clickOpenLatest(people, 0);
    QTRY_COMPARE(lib.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
}

void DirectoryViewsTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void DirectoryViewsTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    // Chosen to show the rows at their most varied: two spellings of one address that merge into
    // one person, someone without contact details, an accented initial and an emoji as the first
    // name.
    Library lib({meetingWith(QStringLiteral("Demo"), 3000,
                             {person("ana maría lópez", "ana@acme.cl", "Acme"), person("Beto Rojas", none, "Beta Ltda."),
                              person("Émile Zola"), person(QString::fromUtf8("👩🏽‍💻 Zoe Díaz"), "zoe@acme.cl", "Acme")}),
                 meetingWith(QStringLiteral("Seguimiento"), 2000, {person("Ana María López", "ANA@acme.cl", "Acme")})});
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    PeopleView people(*lib.model, QString());
    people.resize(820, 480);
    people.show();
    QVERIFY(QTest::qWaitForWindowExposed(&people));
    QVERIFY(UiTest::savePicture(people, QStringLiteral("people") + suffix));
    CompaniesView companies(*lib.model, QString());
    companies.resize(820, 400);
    companies.show();
    QVERIFY(QTest::qWaitForWindowExposed(&companies));
    QVERIFY(UiTest::savePicture(companies, QStringLiteral("companies") + suffix));
    // This variable hides the `none` marker from here on, so calls to person() that need the
    // marker must stay above it. No company contains "zzz", so the picture shows the empty state.
    CompaniesView none(*lib.model, QStringLiteral("zzz"));
    none.resize(820, 400);
    none.show();
    QVERIFY(QTest::qWaitForWindowExposed(&none));
    QVERIFY(UiTest::savePicture(none, QStringLiteral("companies-empty") + suffix));
    UiTest::applyLook(false);
}

// Supplies main() with the application object that widgets need. The .moc include below it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DirectoryViewsTest)
#include "tst_directory_views.moc"
