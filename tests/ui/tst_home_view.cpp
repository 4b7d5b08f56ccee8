// The home screen over a real library and the model's calendar service (events
// from an in-memory calendar store): the card's states and rows, the
// recommendation banner and its actions, the history by local day, and the
// rebuilds that follow the model.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "clock/Clock.h"
#include "home/HomeCalendarCard.h"
#include "home/HomeView.h"
#include "home/MeetingRecommendationBanner.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <ctime>

namespace {
// A Tuesday in March, far from any change of daylight saving time.
const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 10), QTime(15, 0), Qt::UTC));

// Shared by storeEvent and seedCalendar, so the seeded events belong to the one calendar that the
// store lists.
const QString calendarID = QStringLiteral("trabajo");

// Builds an event as the calendar store would report it, with one attendee unless told otherwise.
// An event without guests needs an explicit {}, and minutes are turned into seconds, so 70 ends
// 4200 seconds after begins.
CalendarStoreEvent storeEvent(const QString& id, const QString& title, Timestamp begins, double minutes,
                              const QStringList& attendees = {QStringLiteral("Ana")}, const QString& link = {})
{
    CalendarStoreEvent e;
    e.identifier = id;
    e.title = title;
    e.startDate = begins;
    e.endDate = begins.addingSeconds(minutes * 60);
    e.calendarIdentifier = calendarID;
    e.calendarTitle = QStringLiteral("Trabajo");
    for (const QString& name : attendees)
        e.attendees.push_back({QStringLiteral("mailto:") + name.toLower() + QStringLiteral("@acme.cl"), name});
    // Left unset without a link, which is how a test gets an event whose row and banner offer no
    // way to join.
    if (!link.isEmpty())
        e.url = QUrl(link);
    return e;
}

// The model's own form of an event, for tests that publish events directly or call HomeLists
// without going through the store. The title repeats the id, so either one identifies the event in
// a check.
CalendarEventSnapshot snapshot(const QString& id, Timestamp begins, Timestamp ends)
{
    CalendarEventSnapshot e;
    e.id = id;
    e.title = id;
    e.startDate = begins;
    e.endDate = ends;
    e.calendarTitle = QStringLiteral("Trabajo");
    return e;
}

// A fresh id on each call makes two people with the same name two different participants.
Participant person(const QString& name) { return Participant{QUuid::createUuid(), name, std::nullopt, std::nullopt}; }

// The desktop calendars open to the model, holding `events`, read once.
void seedCalendar(ViewLibrary& library, std::vector<CalendarStoreEvent> events,
                  CalendarAuthorizationStatus status = CalendarAuthorizationStatus::fullAccess)
{
    // The status, the calendars and the events must be in place before the refresh at the end,
    // because that single read is what carries them into the model.
    library.handles.calendar->status = status;
    library.handles.calendar->calendars = {
        {calendarID, QStringLiteral("Trabajo"), std::nullopt, {QStringLiteral("Cuenta"), QStringLiteral("local"), CalendarSourceType::local}}};
    library.handles.calendar->events = std::move(events);
    // Waits for the refresh to finish, so a HomeView constructed afterwards shows the events in
    // its first build. That is why callers seed first and can check the rows without draining
    // events.
    awaitTask(library.model->refreshCalendar());
}

// Counts the "start" entries in the recorder's call log. A click reaches the recorder later, so
// tests that expect a start poll this with QTRY_COMPARE.
int starts(const ViewLibrary& library) { return int(library.handles.recorder->calls.count(QStringLiteral("start"))); }

// Titles in display order across the day groups, so one comparison checks both which meetings are
// shown and how they are sorted.
QStringList rowTitles(const HomeView& view)
{
    QStringList out;
    for (RecentMeetingRow* row : view.historyRows())
        out << row->title();
    return out;
}

// Reads the rows the card has built, not the model's list, so events the card leaves out are
// missing here too.
QStringList eventTitles(const HomeView& view)
{
    QStringList out;
    for (CalendarEventRow* row : view.card()->eventRows())
        out << row->event().title;
    return out;
}

// Lets the coalesced rebuild run and the old parts go.
void settle() { ViewTest::drainEvents(); }
} // namespace

// The slots share no fields. Tests that need a clock, a library or a view build them locally, with
// the clock first: locals are destroyed in reverse order, so the fixed time outlasts the view that
// may read it. What does carry over between tests is process-wide: the time zone, the default
// locale and the applied look.
class HomeViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void emptyLibrary();
    void authorisation_data();
    void authorisation();
    void eventRows_data();
    void eventRows();
    void endingEvents();
    void eventRowParts();
    void eventLinks_data();
    void eventLinks();
    void bannerTiming();
    void bannerRecord();
    void bannerDismiss();
    void historyLimit();
    void dayGrouping();
    void rowDetail_data();
    void rowDetail();
    void rowDuration();
    void rowOpensMeeting_data();
    void rowOpensMeeting();
    void coalescedRebuilds();
    void pictures_data();
    void pictures();
};

// Qt Test runs this once before the other slots. The expected clock times, day boundaries and
// Spanish texts depend on it.
void HomeViewTest::initTestCase()
{
    // A fixed zone four hours behind UTC, without daylight saving: days begin at 04:00 UTC.
    qputenv("TZ", "XYZ4");
    // Makes the C library read TZ again, since a zone it had already loaded would otherwise stay
    // in force. In POSIX notation a positive offset lies west of Greenwich, so the fixed now of
    // 15:00 UTC is 11:00 local.
    tzset();
    // Reaches only QLocale objects default-constructed from here on, such as the one in
    // dayGrouping, so it has to be set before any view exists.
    QLocale::setDefault(QLocale(QStringLiteral("es_CL")));
}

void HomeViewTest::emptyLibrary()
{
    ScopedClock clock(now);
    ViewLibrary library;
    HomeView view(*library.model);
    QCOMPARE(view.heading()->text(), QStringLiteral("Próximamente"));
    QVERIFY(!view.banner());
    // No test code has touched the calendar status at this point, so this is what the fixture's
    // initial status gives.
    QCOMPARE(view.card()->content(), ComingUpCard::Content::permission);
    QVERIFY(view.emptyNotesState());
    QVERIFY(!view.history());

    // The start row records without a calendar event.
    view.resize(800, 700);
    // Sized and shown first, so the start row has been laid out before it is clicked.
    view.show();
    ViewTest::click(view.emptyNotesState()->startRow());
    QTRY_COMPARE(starts(library), 1);
    QTRY_VERIFY(library.model->isRecording());
    const std::optional<Meeting> recording = library.model->selectedMeeting();
    // QVERIFY returns from the test on failure, which keeps the next line from dereferencing an
    // empty optional.
    QVERIFY(recording);
    QVERIFY(!recording->calendarEventIdentifier);

    // A library whose meetings are all archived has no history either.
    Meeting archived = testMeeting(QStringLiteral("Archivada"), now.addingSeconds(-3600));
    archived.isArchived = true;
    ViewLibrary archivedOnly({archived});
    HomeView second(*archivedOnly.model);
    QVERIFY(second.emptyNotesState());
    QVERIFY(!second.history());
}

void HomeViewTest::authorisation_data()
{
    // Carried as an int so that a row can hold 99, a number outside the named statuses.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("googleConnected");
    QTest::addColumn<int>("content");
    const int permission = int(ComingUpCard::Content::permission);
    QTest::newRow("not determined") << 0 << false << permission;
    QTest::newRow("restricted") << 1 << false << permission;
    QTest::newRow("denied") << 2 << false << permission;
    QTest::newRow("full access") << 3 << false << int(ComingUpCard::Content::events);
    QTest::newRow("write only") << 4 << false << permission;
    QTest::newRow("unknown value") << 99 << false << permission;
    // Google events held by the model lift nothing: only the desktop's access counts.
    QTest::newRow("denied, Google connected") << 2 << true << permission;
    QTest::newRow("not determined, Google connected") << 0 << true << permission;
    QTest::newRow("full access, Google connected") << 3 << true << int(ComingUpCard::Content::events);
}

// Sets the status without a refresh and publishes one event straight into the model. A permission
// state therefore comes from the status alone and cannot be explained by a lack of events.
void HomeViewTest::authorisation()
{
    QFETCH(int, status);
    QFETCH(bool, googleConnected);
    QFETCH(int, content);
    ScopedClock clock(now);
    ViewLibrary library;
    library.handles.calendar->status = static_cast<CalendarAuthorizationStatus>(status);
    AppModelTestAccess(*library.model).setGoogleOAuthConnected(googleConnected);
    // Runs from 15:10 to 15:40 UTC, so it has not ended at the fixed time and would qualify for a
    // row if access allowed it.
    AppModelTestAccess(*library.model).setCalendarEvents({snapshot(QStringLiteral("Demo"), now.addingSeconds(600), now.addingSeconds(2400))});
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    QCOMPARE(int(view.card()->content()), content);
    // Checked in both directions: the permission widget exists exactly when the card reports that
    // content.
    QCOMPARE(view.card()->permissionState() != nullptr, content == int(ComingUpCard::Content::permission));
    QVERIFY(view.card()->height() >= ComingUpCard::minimumContentHeight);
    // The rail has to span the whole card, also when the minimum height makes the card taller than
    // its content.
    QCOMPARE(view.card()->dateRail()->height(), view.card()->height());

    // Null on the full access rows, so the buttons are tried only where they exist. The Google
    // button leads to one opened settings pane.
    if (CalendarPermissionState* state = view.card()->permissionState()) {
        QCOMPARE(state->desktopButton()->text(), QStringLiteral("Calendarios del equipo"));
        ViewTest::click(state->googleButton());
        QCOMPARE(library.handles.desktop->openedPanes.size(), 1);
    }
}

// Dividers stand between rows, so there is one fewer than the rows, and none for zero or one row.
// Six events test the cap: five rows and four dividers.
void HomeViewTest::eventRows_data()
{
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("dividers");
    QTest::newRow("none") << 0 << 0 << 0;
    QTest::newRow("one") << 1 << 1 << 0;
    QTest::newRow("five") << 5 << 5 << 4;
    QTest::newRow("six") << 6 << 5 << 4;
}

void HomeViewTest::eventRows()
{
    QFETCH(int, events);
    QFETCH(int, rows);
    QFETCH(int, dividers);
    ScopedClock clock(now);
    ViewLibrary library;
    std::vector<CalendarStoreEvent> seeded;
    // Stored out of order: the model's start order is what the card keeps.
    for (int i = events; i >= 1; --i)
        seeded.push_back(storeEvent(QStringLiteral("e%1").arg(i), QStringLiteral("Reunión %1").arg(i),
                                    now.addingSeconds(3600.0 * i), 30));
    // Event number i starts i hours after the fixed time, so the numbers in the titles give the
    // expected order directly.
    seedCalendar(library, seeded);
    HomeView view(*library.model);
    view.resize(800, 900);
    view.show();
    QCOMPARE(view.card()->content(), events ? ComingUpCard::Content::events : ComingUpCard::Content::empty);
    QCOMPARE(view.card()->eventRows().size(), rows);
    QCOMPARE(view.card()->dividerCount(), dividers);
    // Counts the real child widgets by object name as well, so the card's own count cannot drift
    // from what it holds.
    QCOMPARE(view.card()->findChildren<HairlineDivider*>(QStringLiteral("eventDivider")).size(), dividers);
    // The cap drops the latest events: with six seeded the list ends at "Reunión 5".
    QStringList expected;
    for (int i = 1; i <= rows; ++i)
        expected << QStringLiteral("Reunión %1").arg(i);
    QCOMPARE(eventTitles(view), expected);
    // With access but no events the card shows a different state from the permission one, and its
    // button opens a settings pane too.
    if (!events) {
        ViewTest::click(view.card()->emptyState()->settingsButton());
        QCOMPARE(library.handles.desktop->openedPanes.size(), 1);
    }
    QVERIFY(view.card()->height() >= ComingUpCard::minimumContentHeight);
}

void HomeViewTest::endingEvents()
{
    ScopedClock clock(now);
    ViewLibrary library;
    // At 15:00 the first event has run since 14:00 and ends at 15:10, so it stays. The second ran
    // from 14:30 to exactly 15:00 and is dropped, because an end equal to now counts as over.
    seedCalendar(library, {storeEvent(QStringLiteral("under-way"), QStringLiteral("En curso"), now.addingSeconds(-3600), 70),
                           storeEvent(QStringLiteral("ended"), QStringLiteral("Terminó"), now.addingSeconds(-1800), 30),
                           storeEvent(QStringLiteral("later"), QStringLiteral("Después"), now.addingSeconds(1800), 30)});
    QCOMPARE(library.model->calendarEvents().size(), std::size_t(3)); // the model still holds the ended one
    HomeView view(*library.model);
    QCOMPARE(eventTitles(view), (QStringList{QStringLiteral("En curso"), QStringLiteral("Después")}));

    // The list itself: strictly later ends only, at most five, in the given order.
    std::vector<CalendarEventSnapshot> events;
    events.push_back(snapshot(QStringLiteral("ends-now"), now.addingSeconds(-600), now));
    // Six events with the same start that end 1 to 6 seconds from now. All are still running, so
    // only the cap of five can remove one, and it removes "e5".
    for (int i = 0; i < 6; ++i)
        events.push_back(snapshot(QStringLiteral("e%1").arg(i), now.addingSeconds(-60), now.addingSeconds(1 + i)));
    const auto upcoming = HomeLists::upcomingEvents(events, now);
    QCOMPARE(int(upcoming.size()), 5);
    QCOMPARE(upcoming.front().id, QStringLiteral("e0"));
    QCOMPARE(upcoming.back().id, QStringLiteral("e4"));
}

void HomeViewTest::eventRowParts()
{
    ScopedClock clock(now);
    ViewLibrary library;
    seedCalendar(library,
                 {storeEvent(QStringLiteral("many"), QStringLiteral("Con cinco"), now.addingSeconds(3600), 30,
                             {QStringLiteral("Ana"), QStringLiteral("Beto"), QStringLiteral("Carla"), QStringLiteral("Diego"),
                              QStringLiteral("Elena")}),
                  storeEvent(QStringLiteral("alone"), QStringLiteral("Sin invitados <b>x</b>"), now.addingSeconds(7200), 30, {})});
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    // These pointers are good only until the next rebuild, which is why the loops further down ask
    // the card for its rows again.
    const QList<CalendarEventRow*> rows = view.card()->eventRows();
    QCOMPARE(rows.size(), 2);
    // Five people are invited, but the line names the first three and gives no hint of the rest.
    QCOMPARE(rows[0]->detailText(), QStringLiteral("Ana, Beto, Carla"));
    // Without attendees the line falls back to the calendar's title.
    QCOMPARE(rows[1]->detailText(), QStringLiteral("Trabajo"));
    QCOMPARE(rows[0]->timeText(), QStringLiteral("12:00")); // 16:00 UTC, four hours behind
    QVERIFY(!rows[0]->videoLink()); // no link: no video button, the record button stays
    QVERIFY(rows[0]->recordButton()->isVisible());
    QVERIFY(rows[0]->recordButton()->isEnabled());

    // Recording the second event: its title becomes the meeting's; meanwhile every
    // record button is off, and on again when the recording stops.
    ViewTest::click(rows[1]->recordButton());
    QTRY_COMPARE(starts(library), 1);
    QTRY_VERIFY(library.model->isRecording());
    // The markup in the title must arrive as literal characters, neither interpreted nor stripped.
    QCOMPARE(library.model->selectedMeeting()->title, QStringLiteral("Sin invitados <b>x</b>"));
    settle();
    for (CalendarEventRow* row : view.card()->eventRows())
        QVERIFY(!row->recordButton()->isEnabled());
    // Changes the flag the model publishes without going through the recorder. The rows follow
    // that flag, so this is enough to turn their buttons on again.
    AppModelTestAccess(*library.model).setIsRecording(false);
    settle();
    for (CalendarEventRow* row : view.card()->eventRows())
        QVERIFY(row->recordButton()->isEnabled());
}

void HomeViewTest::eventLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    // Qt Test stores a plain literal given to a QString column as a QString, so the QFETCH of that
    // type matches.
    QTest::newRow("https") << "https://zoom.us/j/123" << true;
    QTest::newRow("http") << "http://meet.google.com/abc-defg-hij" << true;
    // The host is the same as in the accepted https row, so the scheme alone decides the refusal.
    QTest::newRow("file") << "file://zoom.us/etc/passwd" << false;
    QTest::newRow("launcher scheme") << "zoommtg://zoom.us/join?confno=123" << false;
    QTest::newRow("ftp") << "ftp://zoom.us/j/123" << false;
}

void HomeViewTest::eventLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    ScopedClock clock(now);
    ViewLibrary library;
    // Starting in a minute: also the recommended meeting.
    seedCalendar(library, {storeEvent(QStringLiteral("call"), QStringLiteral("Llamada"), now.addingSeconds(60), 30,
                                      {QStringLiteral("Ana")}, link)});
    // Holds for the refused schemes as well, which shows that the choice is made where the buttons
    // are built and not while reading the calendar.
    QVERIFY(library.model->calendarEvents().front().meetingURL); // the calendar passes it on
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    QVERIFY(view.banner());
    // value(0) gives a null pointer for an empty list where indexing would assert, so the next
    // check can fail cleanly.
    CalendarEventRow* row = view.card()->eventRows().value(0);
    QVERIFY(row);
    QCOMPARE(row->videoLink() != nullptr, opens);
    QCOMPARE(view.banner()->joinButton() != nullptr, opens);
    if (opens) {
        ViewTest::click(row->videoLink());
        ViewTest::click(view.banner()->joinButton());
        // One entry from the row and one from the banner, both with the address exactly as the
        // calendar gave it.
        QCOMPARE(library.handles.desktop->openedUrls, (QList<QUrl>{QUrl(link), QUrl(link)}));
    }
    QCOMPARE(library.handles.desktop->openedUrls.isEmpty(), !opens);
    QCOMPARE(starts(library), 0); // joining records nothing
}

void HomeViewTest::bannerTiming()
{
    // Captured by reference, so assigning to it moves the time for everything that reads the
    // clock. It is declared before the clock so that it outlives the lambda.
    double offset = 0;
    ScopedClock clock([&] { return now.addingSeconds(offset); });
    ViewLibrary library;
    seedCalendar(library, {storeEvent(QStringLiteral("soon"), QStringLiteral("Revisión semanal"), now.addingSeconds(60), 30)});
    // The refresh in seedCalendar has already chosen the recommendation: an event one minute away
    // qualifies.
    QVERIFY(library.model->recommendedEvent());
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    MeetingRecommendationBanner* banner = view.banner();
    QVERIFY(banner);
    QCOMPARE(banner->titleLabel()->text(), QStringLiteral("Revisión semanal"));
    QCOMPARE(banner->titleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(banner->timingLabel()->text(), QStringLiteral("Comienza en 1 minuto"));
    // Checks the regular interval before the test shortens it below.
    QCOMPARE(banner->timingTimer()->interval(), MeetingRecommendationBanner::timingInterval);
    QVERIFY(banner->timingTimer()->isActive());
    QVERIFY(!banner->joinButton()); // no link, no "Unirse"
    QVERIFY(banner->dismissButton()->isEnabled() && banner->recordButton()->isEnabled());

    // Time passes; only the timer renews the line.
    offset = 90;
    QCOMPARE(banner->timingLabel()->text(), QStringLiteral("Comienza en 1 minuto"));
    // Only saves waiting. Changing the interval of a running timer restarts it, so the next tick
    // comes about 10 ms later. The event began at offset 60, so at offset 90 it is 30 seconds old
    // and still reads as starting now.
    banner->timingTimer()->setInterval(10);
    QTRY_COMPARE(banner->timingLabel()->text(), QStringLiteral("Comienza ahora"));
    // 360 seconds after the fixed time is 300 seconds after the start, hence five minutes.
    offset = 60 + 5 * 60;
    QTRY_COMPARE(banner->timingLabel()->text(), QStringLiteral("En curso · comenzó hace 5 minutos"));
    // The same object throughout: the timer rewrites the label and does not need a rebuild of the
    // view.
    QCOMPARE(view.banner(), banner);
}

void HomeViewTest::bannerRecord()
{
    ScopedClock clock(now);
    ViewLibrary library;
    seedCalendar(library, {storeEvent(QStringLiteral("soon"), QStringLiteral("Revisión"), now.addingSeconds(45), 30)});
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    QVERIFY(view.banner());
    ViewTest::click(view.banner()->recordButton());
    // Read without waiting, so the click itself must clear the recommendation before the recorder
    // has started. A later rebuild then finds no event to offer.
    QVERIFY(!library.model->recommendedEvent()); // at once
    QTRY_COMPARE(starts(library), 1);
    QTRY_VERIFY(library.model->isRecording());
    // Recording from the banner ties the meeting to its event, unlike the start row in
    // emptyLibrary.
    QCOMPARE(library.model->selectedMeeting()->calendarEventIdentifier, std::optional<QString>(QStringLiteral("soon")));
    settle();
    QVERIFY(!view.banner());
    QCOMPARE(starts(library), 1);
}

void HomeViewTest::bannerDismiss()
{
    ScopedClock clock(now);
    ViewLibrary library;
    seedCalendar(library, {storeEvent(QStringLiteral("soon"), QStringLiteral("Revisión"), now.addingSeconds(45), 30)});
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    QVERIFY(view.banner());
    ViewTest::click(view.banner()->dismissButton());
    QVERIFY(!library.model->recommendedEvent());
    // Dismissal is remembered in the settings by event id.
    QCOMPARE(library.model->settings().dismissedMeetingRecommendationIDs, QSet<QString>{QStringLiteral("soon")});
    // The model has already changed, but the banner leaves only with the coalesced rebuild.
    settle();
    QVERIFY(!view.banner());
    QCOMPARE(starts(library), 0);
    QCOMPARE(view.card()->eventRows().size(), 1); // the event itself stays listed
}

void HomeViewTest::historyLimit()
{
    ScopedClock clock(now);
    std::vector<Meeting> meetings;
    // Meeting i began i hours ago. Number 11 falls on 00:00 local and number 12 on 23:00 the
    // evening before, so the limit of twelve has to count across day groups and not within one
    // day.
    for (int i = 1; i <= 13; ++i)
        meetings.push_back(testMeeting(QStringLiteral("Reunión %1").arg(i, 2, 10, QLatin1Char('0')),
                                       now.addingSeconds(-3600.0 * i)));
    ViewLibrary library(meetings);
    HomeView view(*library.model);
    QStringList expected;
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("Reunión %1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(rowTitles(view), expected);

    // Index 4 is "Reunión 05" in both lists, since both run from newest to oldest. Archiving it
    // frees a place, and the thirteenth meeting moves in at the end.
    library.model->toggleArchive(meetings[4].id);
    expected.removeAt(4);
    expected << QStringLiteral("Reunión 13");
    QTRY_COMPARE(rowTitles(view), expected);
}

void HomeViewTest::dayGrouping()
{
    ScopedClock clock(now);
    // Qt::LocalTime follows the zone set in initTestCase, so local(10, 0, 0) is 04:00 UTC on the
    // 10th.
    auto local = [](int day, int hour, int minute) {
        return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime));
    };
    // 23:59 and 00:01 local are 03:59 and 04:01 UTC: one day in UTC, two here.
    const Meeting lateMonday = testMeeting(QStringLiteral("Lunes tarde"), local(9, 23, 59));
    const Meeting earlyTuesday = testMeeting(QStringLiteral("Martes temprano"), local(10, 0, 1));
    const Meeting tuesdayNoon = testMeeting(QStringLiteral("Martes mediodía"), local(10, 11, 0));
    ViewLibrary library({lateMonday, earlyTuesday, tuesdayNoon});
    HomeView view(*library.model);

    // Calls the list functions without the view first, so a wrong grouping can be told apart from
    // a wrong display.
    const auto groups = HomeLists::meetingGroups(HomeLists::recentMeetings(library.model->meetings()));
    QCOMPARE(int(groups.size()), 2);
    QCOMPARE(groups[0].day, QDate(2026, 3, 10));
    // The group carries the start of its local day as an instant, not the time of one of its
    // meetings.
    QCOMPARE(groups[0].date, local(10, 0, 0));
    QCOMPARE(int(groups[0].meetings.size()), 2);
    QCOMPARE(groups[0].meetings[0].title, QStringLiteral("Martes mediodía")); // newest first within the day
    QCOMPARE(groups[1].day, QDate(2026, 3, 9));

    const QLocale locale;
    // The expected texts come from the same function the view is compared with, so this proves
    // only the days and their order. The check on the header below looks at the text itself.
    QCOMPARE(view.dayHeaders(), (QStringList{HomeLists::dayHeaderText(QDate(2026, 3, 10), locale),
                                             HomeLists::dayHeaderText(QDate(2026, 3, 9), locale)}));
    const QString header = view.dayHeaders().first();
    QVERIFY2(header.contains(QLatin1String("10")) && !header.contains(QLatin1String("2026")), qPrintable(header));
    QCOMPARE(rowTitles(view), (QStringList{QStringLiteral("Martes mediodía"), QStringLiteral("Martes temprano"),
                                          QStringLiteral("Lunes tarde")}));
}

// The rows fix the precedence: participants first, then topics, then a text for the state. Within
// the state text a running job comes before the stored status.
void HomeViewTest::rowDetail_data()
{
    QTest::addColumn<QStringList>("participants");
    QTest::addColumn<QStringList>("topics");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("processing");
    QTest::addColumn<QString>("detail");
    const int ready = int(Meeting::Status::ready);
    QTest::newRow("two names win over topics") << QStringList{"Ana", "Beto"} << QStringList{"Precio"} << ready << false
                                               << "Ana, Beto";
    QTest::newRow("first three names") << QStringList{"Ana", "Beto", "Carla", "Diego"} << QStringList{} << ready << false
                                       << "Ana, Beto, Carla";
    QTest::newRow("first two topics") << QStringList{} << QStringList{"Precio", "Plazo", "Equipo"} << ready << false
                                      << "Precio · Plazo";
    QTest::newRow("one topic") << QStringList{} << QStringList{"Precio"} << int(Meeting::Status::failed) << false << "Precio";
    QTest::newRow("ready") << QStringList{} << QStringList{} << ready << false << "Nota lista";
    // Processing is said only while a job runs for the meeting.
    QTest::newRow("processed now") << QStringList{} << QStringList{} << int(Meeting::Status::transcribing) << true
                                   << "Procesando localmente";
    QTest::newRow("reprocessed now") << QStringList{} << QStringList{} << int(Meeting::Status::failed) << true
                                     << "Procesando localmente";
    QTest::newRow("recording") << QStringList{} << QStringList{} << int(Meeting::Status::recording) << false << "Grabando";
    QTest::newRow("paused") << QStringList{} << QStringList{} << int(Meeting::Status::paused) << false << "En pausa";
    QTest::newRow("recorded") << QStringList{} << QStringList{} << int(Meeting::Status::recorded) << false << "Grabada";
    // A stored transcribing status with no job behind it reads as recorded, so the row does not
    // claim work that is not going on.
    QTest::newRow("left transcribing") << QStringList{} << QStringList{} << int(Meeting::Status::transcribing) << false
                                       << "Grabada";
    QTest::newRow("failed") << QStringList{} << QStringList{} << int(Meeting::Status::failed) << false << "Con error";
}

void HomeViewTest::rowDetail()
{
    QFETCH(QStringList, participants);
    QFETCH(QStringList, topics);
    QFETCH(int, status);
    QFETCH(bool, processing);
    QFETCH(QString, detail);
    Meeting m = testMeeting(QStringLiteral("Demo"), now, Meeting::Status(status));
    for (const QString& name : participants)
        m.participants.push_back(person(name));
    // Without topics the meeting gets no summary at all, so those rows also cover the missing
    // optional.
    if (!topics.isEmpty()) {
        m.summary = MeetingSummary{};
        m.summary->topics = topics;
    }
    QCOMPARE(RecentMeetingRow::detail(m, processing), detail);
    // The widget must show the same text as the static function, with the processing flag passed
    // through its constructor.
    QCOMPARE(RecentMeetingRow(m, now, processing).detailText(), detail);
}

void HomeViewTest::rowDuration()
{
    Meeting backwards = testMeeting(QStringLiteral("Reloj cambiado"), now);
    // Ends ten minutes before it starts, as after a clock change. The negative length must fall
    // into the shortest text and not print a minus sign.
    backwards.endedAt = now.addingSeconds(-600);
    QCOMPARE(RecentMeetingRow::duration(backwards, now), QStringLiteral("< 1 min"));
    Meeting finished = testMeeting(QStringLiteral("Larga"), now.addingSeconds(-5400));
    finished.endedAt = now;
    // 5400 seconds are 1 h 30 min. The far later second argument makes no difference, because an
    // end time takes precedence over the current time.
    QCOMPARE(RecentMeetingRow::duration(finished, now.addingSeconds(99999)), QStringLiteral("1 h 30 min"));

    // Still recording: the length so far, as of each rebuild.
    double offset = 0;
    ScopedClock clock([&] { return now.addingSeconds(offset); });
    // Published as the model holds a running recording (a stored one would be
    // marked interrupted when the library opens).
    Meeting live = testMeeting(QStringLiteral("En vivo"), now.addingSeconds(-12 * 60), Meeting::Status::recording);
    // Without an end the length is measured up to the clock: 12 minutes now, and 17 once the
    // offset is 300 seconds.
    live.endedAt.reset();
    ViewLibrary library;
    AppModelTestAccess(*library.model).setMeetings({live});
    HomeView view(*library.model);
    QCOMPARE(view.historyRows().value(0)->durationText(), QStringLiteral("12 min"));
    QCOMPARE(view.historyRows().value(0)->status(), Meeting::Status::recording);
    offset = 5 * 60;
    // Moving the clock changes nothing in the model, so no rebuild would follow by itself and the
    // test asks for one.
    view.rebuild();
    settle();
    QCOMPARE(view.historyRows().value(0)->durationText(), QStringLiteral("17 min"));
}

void HomeViewTest::rowOpensMeeting_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("click") << false;
    QTest::newRow("Return on the focused row") << true;
}

void HomeViewTest::rowOpensMeeting()
{
    QFETCH(bool, byKeyboard);
    ScopedClock clock(now);
    const Meeting first = testMeeting(QStringLiteral("Primera"), now.addingSeconds(-600));
    const Meeting second = testMeeting(QStringLiteral("Segunda"), now.addingSeconds(-7200));
    ViewLibrary library({first, second});
    // Starts from home, so the destination checked at the end can only come from opening the row.
    library.model->setSelectedDestination(SidebarDestination::home());
    HomeView view(*library.model);
    view.resize(800, 700);
    view.show();
    // The older of the two meetings, and not the first row, so opening the wrong row would show up
    // in the selected id.
    RecentMeetingRow* row = view.historyRows().value(1);
    QCOMPARE(row->title(), QStringLiteral("Segunda"));
    if (byKeyboard) {
        // Reached with Tab, the row wears the focus ring; Return opens it.
        UiTest::applyLook(false);
        QApplication::setActiveWindow(&view);
        // Keyboard focus is given only in the active window, so the test has to wait for
        // activation before it focuses the row.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const QColor ring = Style::focusRingColor(Style::palette(false));
        // The same point is looked at before and after: no ring here shows that the later match
        // comes from the focus and not from the row's normal edge. The light palette matches the
        // look applied above.
        QVERIFY(!UiTest::showsRingAt(row, QPoint(1, row->height() / 2), ring));
        UiTest::keyboardFocus(row);
        QTRY_VERIFY(row->hasFocus());
        QVERIFY(UiTest::showsRingAt(row, QPoint(1, row->height() / 2), ring));
        QTest::keyClick(row, Qt::Key_Return);
    } else {
        // Anywhere on the row, also in the gap between the texts.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() * 2 / 3, row->height() / 2));
    }
    QTRY_COMPARE(library.model->selectedMeetingID(), std::optional<QUuid>(second.id));
    QCOMPARE(library.model->selectedDestination(), std::optional<SidebarDestination>(SidebarDestination::meetings()));
}

void HomeViewTest::coalescedRebuilds()
{
    ScopedClock clock(now);
    ViewLibrary library({testMeeting(QStringLiteral("Una"), now.addingSeconds(-600))});
    HomeView view(*library.model);
    // Lets any work left over from construction finish, so the count taken next is a steady
    // baseline.
    settle();
    const int before = view.rebuildCount();
    // Four separate model changes within one turn of the event loop. They may mark the view as out
    // of date, but the rebuild has to wait until control returns to the loop.
    AppModelTestAccess(*library.model).setCalendarEvents({snapshot(QStringLiteral("A"), now.addingSeconds(60), now.addingSeconds(600))});
    AppModelTestAccess(*library.model).setRecommendedEvent(snapshot(QStringLiteral("A"), now.addingSeconds(60), now.addingSeconds(600)));
    AppModelTestAccess(*library.model).setMeetings({});
    AppModelTestAccess(*library.model).setIsRecording(true);
    QCOMPARE(view.rebuildCount(), before); // nothing yet in this turn
    settle();
    QCOMPARE(view.rebuildCount(), before + 1);
    // The single rebuild shows the final state of all the changes: the recommendation as banner
    // and the emptied history as the empty state.
    QVERIFY(view.banner());
    QVERIFY(view.emptyNotesState());
    // Changes the screen does not show cause none.
    library.model->setSearchQuery(QStringLiteral("algo"));
    settle();
    QCOMPARE(view.rebuildCount(), before + 1);
}

void HomeViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("filled");
    // The tag becomes part of the picture's name, as in "home-filled-dark", so tags must stay
    // unique and usable in a file name.
    QTest::newRow("empty-light") << false << false;
    QTest::newRow("empty-dark") << true << false;
    QTest::newRow("filled-light") << false << true;
    QTest::newRow("filled-dark") << true << true;
}

void HomeViewTest::pictures()
{
    QFETCH(bool, dark);
    QFETCH(bool, filled);
    // Applied before the view is built, so its parts are created under the right palette.
    UiTest::applyLook(dark);
    ScopedClock clock(now);
    std::vector<Meeting> meetings;
    if (filled) {
        // Began at 13:00 UTC and lasted 42 minutes. Together the four meetings cover names,
        // topics, an unfinished transcription and a failure.
        Meeting a = testMeeting(QStringLiteral("Demo con Acme"), now.addingSeconds(-2 * 3600));
        a.endedAt = a.startedAt.addingSeconds(42 * 60);
        a.participants = {person(QStringLiteral("Ana Muñoz")), person(QStringLiteral("Beto Rojas"))};
        Meeting b = testMeeting(QStringLiteral("Planificación del trimestre"), now.addingSeconds(-5 * 3600), Meeting::Status::transcribing);
        // 26 and 28 hours ago fall on the local day before, while the first two meetings are from
        // today, so the picture shows two day groups of two rows.
        Meeting c = testMeeting(QStringLiteral("Revisión de propuesta"), now.addingSeconds(-26 * 3600));
        c.endedAt = c.startedAt.addingSeconds(75 * 60);
        c.summary = MeetingSummary{};
        c.summary->topics = {QStringLiteral("Precio"), QStringLiteral("Plazos")};
        Meeting d = testMeeting(QStringLiteral("Llamada fallida"), now.addingSeconds(-28 * 3600), Meeting::Status::failed);
        meetings = {a, b, c, d};
    }
    ViewLibrary library(meetings);
    // Left out for the empty pictures, where the calendar keeps the fixture's initial status.
    if (filled)
        seedCalendar(library, {storeEvent(QStringLiteral("soon"), QStringLiteral("Revisión semanal con Globex"), now.addingSeconds(90), 30,
                                          {QStringLiteral("Ana"), QStringLiteral("Luis"), QStringLiteral("Marta"), QStringLiteral("Pablo")},
                                          QStringLiteral("https://meet.google.com/abc-defg-hij")),
                               storeEvent(QStringLiteral("later"), QStringLiteral("Onboarding"), now.addingSeconds(3 * 3600), 45, {}),
                               storeEvent(QStringLiteral("tomorrow"), QStringLiteral("Cierre con Initech"), now.addingSeconds(20 * 3600), 30,
                                          {QStringLiteral("Carla")})});
    HomeView view(*library.model);
    view.resize(900, filled ? 900 : 640);
    view.show();
    // Pending rebuilds must have run and replaced parts must be gone before the picture is taken.
    settle();
    QVERIFY(UiTest::savePicture(view, QStringLiteral("home-") + QString::fromLatin1(QTest::currentDataTag())));
    // The look belongs to the whole application, so it is set back to light for whatever runs
    // next.
    UiTest::applyLook(false);
}

// Creates the QApplication and runs the slots. The include after it is needed because the Q_OBJECT
// class is defined in this source, so its generated code must be compiled here.
QTEST_MAIN(HomeViewTest)
#include "tst_home_view.moc"
