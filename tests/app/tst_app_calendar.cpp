// The model's calendars: refreshes of the desktop calendars and of Google Calendar (a
// fake Google on 127.0.0.1), the selection, the Google connection, the suggestion and
// the monitor, on a clock the test moves.
#include "AppTestSupport.h"
#include "TestHttpServer.h"
#include "clock/Clock.h"
#include "platform/FreedesktopNotificationCenter.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs an operation of the model to its end.
void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

// Test time begins here, 90 seconds before the weekly meeting at ten. That is inside a two-minute
// lead, so the meeting is already suggested at this moment, while a two-minute reminder (09:58:00)
// would be 30 seconds in the past.
const Timestamp start = *Timestamp::parseIso8601(QStringLiteral("2030-03-05T09:58:30Z"));
const Timestamp ten = *Timestamp::parseIso8601(QStringLiteral("2030-03-05T10:00:00Z"));
// The model puts this prefix before errors from reading a calendar. Tests use it to tell those
// apart from errors raised elsewhere, such as an unreadable client file.
const QString readFailure = QStringLiteral("No se pudo leer el calendario: ");

// The colour is given in fractions of one: 0, 0.2 and 1 become 0, 51 and 255, which is the #0033FF
// that the option checks expect.
CalendarStoreCalendar calendar(const QString& id, const QString& title)
{
    return {id, title, CalendarColor{0, 0.2, 1},
            CalendarStoreSource{QStringLiteral("En mi equipo"), QStringLiteral("local"), CalendarSourceType::local}};
}

// Attendees and a link are optional because reminders depend on them: an event with neither, like
// d-focus, is listed but gets no reminder in the tests below.
CalendarStoreEvent desktopEvent(const QString& id, const QString& title, Timestamp begins, double minutes,
                                const QString& calendarID, bool withAttendee, const QString& link = {})
{
    CalendarStoreEvent e;
    e.identifier = id;
    e.title = title;
    e.startDate = begins;
    e.endDate = begins.addingSeconds(minutes * 60);
    e.calendarIdentifier = calendarID;
    e.calendarTitle = calendarID;
    if (withAttendee)
        e.attendees = {{QStringLiteral("mailto:ana@acme.cl"), QStringLiteral("Ana")}};
    // Without a link the URL stays as the event type leaves it, so the event counts as having no
    // meeting room.
    if (!link.isEmpty())
        e.url = QUrl(link);
    return e;
}

// Builds the JSON by plain concatenation, so ids and titles must not contain quotes or
// backslashes. `extra` holds raw members placed after a comma and therefore must not be empty.
// Passing it replaces the default attendee: the seeded call has a hangoutLink and no attendees.
QByteArray googleEvent(const QByteArray& id, const QByteArray& title, Timestamp begins, double minutes,
                       const QByteArray& extra = "\"attendees\":[{\"email\":\"luis@globex.cl\"}]")
{
    return "{\"id\":\"" + id + "\",\"summary\":\"" + title + "\",\"start\":{\"dateTime\":\""
        + begins.toIso8601().toUtf8() + "\"},\"end\":{\"dateTime\":\""
        + begins.addingSeconds(minutes * 60).toIso8601().toUtf8() + "\"}," + extra + "}";
}

// Keeps the model's order, so comparing the result with a list checks the sorting as well as the
// contents.
QStringList ids(const std::vector<CalendarEventSnapshot>& events)
{
    QStringList out;
    for (const auto& e : events)
        out << e.id;
    return out;
}

// Joins the compared fields into one string per option, so a failed comparison prints readable
// text instead of just reporting that two structs differ.
QStringList described(const std::vector<CalendarOption>& options)
{
    QStringList out;
    for (const auto& o : options)
        out << o.id + u'|' + o.title + u'|' + o.sourceTitle + u'|' + o.colorHex + u'|' + rawValue(o.provider);
    return out;
}

// A reminder's identifier is the calendar prefix, the event id and a last dotted part. Sections 2
// to -2 drop the two fields of the prefix and that last part, so the prefix followed by "old.1"
// gives "old". An event id with dots of its own survives whole. `center` must not be null.
QStringList pendingReminders(const MemoryNotificationCenter* center)
{
    QStringList out;
    for (const auto& r : center->pending)
        if (r.identifier.startsWith(NotificationService::calendarPrefix))
            out << r.identifier.section(u'.', 2, -2);
    // The order in which reminders were scheduled is not part of what the tests promise, so it is
    // removed here.
    out.sort();
    return out;
}

// The placeholder cannot be mistaken for a seeded event id, so one string comparison covers both
// which event is suggested and whether there is one at all.
QString recommendedID(const AppModel& model)
{
    return model.recommendedEvent() ? model.recommendedEvent()->id : QStringLiteral("(ninguno)");
}

} // namespace

// Runs the real model against a desktop calendar in memory and a local HTTP server that plays
// Google. QtTest calls init() and cleanup() around each test and each data row; init() prepares
// the clock, folder, doubles and server but no model. The test then builds the model itself,
// mostly through makeModel(), because the calendar permission at that moment decides what the
// model reads first. After that it changes the shared state or m_now, runs a model operation to
// its end and checks what was published.
class AppCalendarTest : public QObject {
    Q_OBJECT

    Timestamp m_now;
    // Reads m_now through `this` whenever the time is asked, so assigning m_now is all a test does
    // to move time.
    std::unique_ptr<ScopedClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_data;
    // Shares the doubles' state with the model, so changes made here are seen at the model's next
    // read. Its raw `notifications` pointer is valid only while the services in the model live.
    std::unique_ptr<AppTestHandles> m_handles;
    std::unique_ptr<TestHttpServer> m_google;
    std::unique_ptr<AppModel> m_model;
    // Keys are the decoded calendar ids, such as "primary@x". A calendar with no entry answers
    // with an empty event list, not with an error.
    QHash<QByteArray, QByteArray> m_googleEvents; // calendar id -> events body
    QByteArray m_googleCalendars;
    // Empty means nothing fails. The handler looks at it on each request, so a test can break and
    // repair Google while the model lives.
    QByteArray m_failingPath; // Google answers 500 on paths starting with it
    int m_eventsDelayMs = 0;   // how long Google takes to answer an events request

    // The same folder as the library's root, which is where the services look for the client file.
    QString googleDir() const { return m_data->path() + QStringLiteral("/Merivane"); }

    void seedDesktop();
    void seedGoogle();
    void makeModel(CalendarAuthorizationStatus status, AppTestOptions options = {});
    // Google configured and connected, found out the way start-up does it.
    void connectGoogle();
    // Opens the library afresh from its folder, so it shows what was really written and not what
    // the model holds in memory.
    AppSettings storedSettings() const;

private slots:
    void init();
    void cleanup();

    void refreshMergesBothSourcesAndPublishes();
    void remindersFollowTheSettings_data();
    void remindersFollowTheSettings();
    void dismissalsArePrunedToTheListedEvents();
    void anUnsettledDesktopHoldsBackTheWholePicture();
    void aSlowGoogleIsAskedOnceAndItsLateAnswerIsDropped();
    void aGoogleFailureKeepsWhatGoogleShowed_data();
    void aGoogleFailureKeepsWhatGoogleShowed();
    void withoutAnySourceEverythingIsCleared_data();
    void withoutAnySourceEverythingIsCleared();
    void accessRequest();
    void theFirstSelectionChangeStartsFromEveryCalendar();
    void connectingResetsTheSelectionOnce();
    void aFailedConnectionChangesNothing();
    void disconnecting();
    void connectionTexts();
    void anUnreadableGoogleStatusClearsBothFlags();
    void aSlowKeyringAtStartIsToldWithoutAnAlert();
    void tokensRemovedElsewhereReadAsDisconnected();
    void onlineAccountsSettings();

    void recommendationRules();
    void recommendationComesWithTheReminder();
    void monitorAgeRule();
    void monitorWithoutSource();
    void monitorRetriesAFailingSourceEveryCheck();
    void monitorTimerRunsTheCheck();
};

// The order matters: the clock's time is set before the clock is installed, the handles exist
// before seedDesktop() writes into them, and the server listens before makeModel() asks for its
// address.
void AppCalendarTest::init()
{
    m_now = start;
    m_clock = std::make_unique<ScopedClock>([this] { return m_now; });
    m_data = std::make_unique<QTemporaryDir>();
    m_handles = std::make_unique<AppTestHandles>();
    m_google = std::make_unique<TestHttpServer>();
    QVERIFY(m_google->listen());
    // One test object serves the whole run, so a failing path or delay set by the previous test
    // would otherwise still apply here.
    m_failingPath.clear();
    m_eventsDelayMs = 0;
    seedDesktop();
    seedGoogle();
    // The handler reads the members at the time of each request, which lets a test change Google's
    // answers without installing a new handler.
    m_google->setHandler([this](const RecordedRequest& r) {
        const QByteArray path = r.path();
        // Checked before the normal answers so that it can override any of them. The emptiness
        // test is needed because every path starts with an empty string. The message in the body
        // is what the model's error text must quote.
        if (!m_failingPath.isEmpty() && path.startsWith(m_failingPath))
            return CannedResponse::json(500, R"({"error":{"message":"servicio caído"}})");
        // Answers the exchange of an authorization code when a test connects through the browser.
        // Tests that use connectGoogle() begin with tokens already stored.
        if (path == "/token")
            return CannedResponse::json(
                200, R"({"access_token":"access-2","expires_in":3600,"refresh_token":"refresh-2","token_type":"Bearer"})");
        if (path == "/calendar/v3/users/me/calendarList")
            return CannedResponse::json(200, m_googleCalendars);
        const QByteArray prefix = "/calendar/v3/calendars/";
        if (path.startsWith(prefix) && path.endsWith("/events")) {
            // Cuts the id out from between the prefix and "/events", which has 7 characters. For
            // "/calendar/v3/calendars/primary%40x/events" the length is 41 and the prefix 23, so
            // the 11 characters "primary%40x" remain and decode to "primary@x".
            const QByteArray id = QByteArray::fromPercentEncoding(path.mid(prefix.size(), path.size() - prefix.size() - 7));
            CannedResponse events = CannedResponse::json(200, m_googleEvents.value(id, R"({"items":[]})"));
            // Only event requests are delayed; the calendar list still answers at once, so a slow
            // read is held at a known point, after its list request.
            events.delayMs = m_eventsDelayMs;
            return events;
        }
        return CannedResponse::json(404, "{}");
    });
}

// The model goes first because it still uses the server, the doubles and the library folder. The
// clock goes last, so whatever runs during the teardown still reads the test's time. QtTest calls
// this after a failed test too, and resetting an empty pointer does nothing.
void AppCalendarTest::cleanup()
{
    m_model.reset();
    m_google.reset();
    m_handles.reset();
    m_data.reset();
    m_clock.reset();
}

// Both lists are deliberately out of the order the model publishes. The client meeting, a day
// later, comes before the focus block at 14:00, and "Trabajo" comes before "Casa", so the expected
// lists prove that the model sorts.
void AppCalendarTest::seedDesktop()
{
    auto& c = *m_handles->calendar;
    c.calendars = {calendar(QStringLiteral("work"), QStringLiteral("Trabajo")),
                   calendar(QStringLiteral("home"), QStringLiteral("Casa"))};
    // seedGoogle() gives the same room to the Google call, which checks that a shared link alone
    // does not make two events one.
    const QString room = QStringLiteral("https://meet.google.com/abc-defg-hij");
    c.events = {
        desktopEvent(QStringLiteral("d-weekly"), QStringLiteral("Reunión Semanal"), ten, 30, QStringLiteral("work"), true),
        desktopEvent(QStringLiteral("d-client"), QStringLiteral("Cliente Acme"), ten.addingSeconds(86400), 30,
                     QStringLiteral("work"), false, room),
        desktopEvent(QStringLiteral("d-focus"), QStringLiteral("Foco"), ten.addingSeconds(4 * 3600), 60,
                     QStringLiteral("home"), false),
    };
}

void AppCalendarTest::seedGoogle()
{
    // The primary calendar is listed second here, yet the model is expected to publish it first of
    // the two.
    m_googleCalendars = R"({"items":[{"id":"team","summary":"Equipo","backgroundColor":"#445566"},)"
                        R"({"id":"primary@x","summary":"Agenda","backgroundColor":"#112233","primary":true}]})";
    m_googleEvents.clear();
    // The weekly meeting again, same minute, title in other case and without accents:
    // listed once, as the desktop's copy. The call shares the client meeting's room on
    // another day: a meeting of its own.
    m_googleEvents.insert("primary@x", "{\"items\":[" + googleEvent("weekly", "REUNION semanal", ten.addingSeconds(30), 30)
                                           + "," + googleEvent("call", "Llamada", ten.addingSeconds(3600), 30,
                                                               "\"hangoutLink\":\"https://meet.google.com/abc-defg-hij\"")
                                           + "]}");
    // Starts at 12:00, between the Google call at 11:00 and the desktop's focus block at 14:00, so
    // that events from the two sources have to be interleaved.
    m_googleEvents.insert("team", "{\"items\":[" + googleEvent("plan", "Planificación", ten.addingSeconds(7200), 30) + "]}");
}

// The permission is set before the model is built because a model built with full access reads the
// desktop at once: recommendationRules() finds a suggestion without asking for a refresh. Tests
// that need an unread calendar build with another status and grant access afterwards. Google's
// endpoints in `options` are overwritten with the local server; the other options pass through.
void AppCalendarTest::makeModel(CalendarAuthorizationStatus status, AppTestOptions options)
{
    m_handles->calendar->status = status;
    options.googleEndpoints = {m_google->baseUrl(), m_google->baseUrl(), m_google->baseUrl()};
    m_model = std::make_unique<AppModel>(makeTestServices(*m_handles, googleDir(), options), openTestLibrary(m_data->path()));
    // The tests run each check themselves.
    m_model->setCalendarMonitorInterval(1h);
}

// Needs a model from makeModel(). The file and the tokens must be on hand before the status is
// refreshed, since that is when the model looks for them. Finding a connection also refreshes the
// calendars, so callers can check Google's events straight after. A failing QVERIFY in here
// returns from this helper alone; the calling test goes on.
void AppCalendarTest::connectGoogle()
{
    writeGoogleClientFile(googleDir());
    storeGoogleTokens(*m_handles, googleDir());
    finish(m_model->refreshGoogleConnectionStatus());
    QVERIFY(m_model->googleOAuthConfigured());
    QVERIFY(m_model->googleOAuthConnected());
}

// Used next to the model's own settings to show that a change was saved as well as applied.
AppSettings AppCalendarTest::storedSettings() const
{
    return openTestLibrary(m_data->path()).store.loadSettings().value();
}

void AppCalendarTest::refreshMergesBothSourcesAndPublishes()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    // Pins the shipped interval, which the tests otherwise never see because they replace it.
    QCOMPARE(AppModel::defaultCalendarMonitorInterval, 30s);
    connectGoogle();
    QVERIFY2(!m_model->errorMessage(), qPrintable(m_model->errorMessage().value_or(QString())));

    // Desktop calendars come first, then Google's, each group in title order. Google's ids get a
    // "google:" prefix, which keeps them apart from desktop ids and is reused in their events'
    // ids.
    QCOMPARE(described(m_model->calendarOptions()),
             (QStringList{"home|Casa|En mi equipo|#0033FF|local", "work|Trabajo|En mi equipo|#0033FF|local",
                          "google:primary@x|Agenda|Google OAuth|#112233|googleOAuth",
                          "google:team|Equipo|Google OAuth|#445566|googleOAuth"}));
    // Google's weekly meeting at 10:00:30 falls in the same minute as the desktop's and is missing
    // here. The rest is in order of start: 10:00, 11:00, 12:00, 14:00 and 10:00 the next day.
    QCOMPARE(ids(m_model->calendarEvents()),
             (QStringList{"d-weekly", "google:primary@x:call", "google:team:plan", "d-focus", "d-client"}));
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(start));
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly")); // starts in 90 s, lead 2 min
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Conectado · 2 calendarios"));

    // Google is asked for the same window as the desktop: from 15 min ago to 14 days ahead.
    const auto requests = m_google->requests();
    const auto events = std::find_if(requests.begin(), requests.end(),
                                     [](const RecordedRequest& r) { return r.path().endsWith("/events"); });
    QVERIFY(events != requests.end());
    // Both limits come from the test's clock: 09:58:30 less 15 minutes is 09:43:30, and 5 March
    // plus 14 days is 19 March at the same time of day.
    QCOMPARE(events->query().queryItemValue("timeMin"), QStringLiteral("2030-03-05T09:43:30Z"));
    QCOMPARE(events->query().queryItemValue("timeMax"), QStringLiteral("2030-03-19T09:58:30Z"));
}

// The row that reschedules must replace the planted "old" reminder; the other rows must leave it,
// which shows that switching off does not clear what is pending.
void AppCalendarTest::remindersFollowTheSettings_data()
{
    QTest::addColumn<bool>("recommendations");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QStringList>("reminders");
    const QStringList old{"old"};
    QTest::newRow("both on: rescheduled from the eligible events")
        << true << true << false << QStringList{"d-weekly"};
    QTest::newRow("reminders off: left as they are") << true << false << false << old;
    QTest::newRow("recommendations off: left as they are") << false << true << false << old;
    QTest::newRow("recording: left as they are") << true << true << true << old;
}

void AppCalendarTest::remindersFollowTheSettings()
{
    QFETCH(bool, recommendations);
    QFETCH(bool, notify);
    QFETCH(bool, recording);
    QFETCH(QStringList, reminders);
    // Built without access so that construction schedules nothing from the desktop. Access is
    // granted just before the refresh, when the settings of the row are already in place.
    makeModel(CalendarAuthorizationStatus::denied);
    // The planted reminder follows the identifier shape that pendingReminders() takes apart and is
    // read back as "old".
    m_handles->notifications->pending << NotificationRequest{NotificationService::calendarPrefix + "old.1", {},
                                                             Timestamp{1e12}};
    AppSettings s = m_model->settings();
    s.meetingRecommendationsEnabled = recommendations;
    s.notifyBeforeMeetings = notify;
    // With one minute of lead the weekly reminder is due at 09:59:00, still ahead of 09:58:30.
    // With two it would be due at 09:58:00, already past, and could not be scheduled.
    s.meetingRecommendationLeadMinutes = 1;
    s.dismissedMeetingRecommendationIDs = {QStringLiteral("d-client")}; // no reminder for a dismissed event
    m_model->setSettings(s);
    // Sets the flag directly, so no recorder has to run for the recording row.
    AppModelTestAccess(*m_model).setIsRecording(recording);
    m_handles->calendar->status = CalendarAuthorizationStatus::fullAccess;

    finish(m_model->refreshCalendar());
    // Scheduling may finish after the refresh itself, hence the waiting comparison. Of the seeded
    // desktop events, d-client is dismissed and d-focus has neither attendee nor link, which
    // leaves d-weekly.
    QTRY_COMPARE(pendingReminders(m_handles->notifications), reminders);
}

void AppCalendarTest::dismissalsArePrunedToTheListedEvents()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    AppSettings s = m_model->settings();
    // One id belongs to a listed event and one to none. The refresh must drop the second and keep
    // the first, or a dismissed meeting would be suggested again.
    s.dismissedMeetingRecommendationIDs = {QStringLiteral("d-weekly"), QStringLiteral("gone")};
    m_model->setSettings(s);
    finish(m_model->refreshCalendar());
    QCOMPARE(m_model->settings().dismissedMeetingRecommendationIDs, QSet<QString>{QStringLiteral("d-weekly")});
    QCOMPARE(storedSettings().dismissedMeetingRecommendationIDs, QSet<QString>{QStringLiteral("d-weekly")});
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)"));
    // A dismissed event is left out of the eligible list too. d-focus is in it even though it gets
    // no reminder, so this list is wider than the set of reminders.
    QCOMPARE(ids(m_model->notificationEligibleCalendarEvents()), (QStringList{"d-focus", "d-client"}));
}

// The desktop's calendar server hangs before its access is settled: Google's events
// show, but no refresh counts as done, and no dismissal of a desktop meeting is pruned.
void AppCalendarTest::anUnsettledDesktopHoldsBackTheWholePicture()
{
    makeModel(CalendarAuthorizationStatus::notDetermined);
    connectGoogle();
    AppSettings s = m_model->settings();
    s.dismissedMeetingRecommendationIDs = {QStringLiteral("d-weekly")};
    m_model->setSettings(s);
    finish(m_model->refreshCalendar());
    // Needed before the next check, because all_of is true for an empty list and would pass even
    // if Google had shown nothing.
    QVERIFY(!m_model->calendarEvents().empty());
    QVERIFY(std::all_of(m_model->calendarEvents().begin(), m_model->calendarEvents().end(),
                        [](const CalendarEventSnapshot& e) { return e.id.startsWith(QStringLiteral("google:")); }));
    QVERIFY(!m_model->lastCalendarRefreshAt());
    // The dismissed meeting is absent from the published events, yet its dismissal stays: absence
    // means nothing while the desktop has not been read.
    QCOMPARE(m_model->settings().dismissedMeetingRecommendationIDs, QSet<QString>{QStringLiteral("d-weekly")});

    // Settled: the desktop is read too, and only then is the picture whole.
    m_handles->calendar->status = CalendarAuthorizationStatus::fullAccess;
    finish(m_model->refreshCalendar());
    QVERIFY(ids(m_model->calendarEvents()).contains(QStringLiteral("d-weekly")));
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(m_now));
    QCOMPARE(m_model->settings().dismissedMeetingRecommendationIDs, QSet<QString>{QStringLiteral("d-weekly")});
}

// Google answers slowly: refreshes asked while its read waits make one more read,
// after it; a disconnection meanwhile takes its events away at once, and neither the
// late answer nor the read after it brings them back.
void AppCalendarTest::aSlowGoogleIsAskedOnceAndItsLateAnswerIsDropped()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    connectGoogle();
    // Counts by the end of the path, so "/events" covers both Google calendars while
    // "/calendarList" counts whole reads of Google, as each read begins with one.
    const auto requestsTo = [this](const QByteArray& end) {
        const auto requests = m_google->requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&](const RecordedRequest& r) { return r.path().endsWith(end); }));
    };
    // Connecting has already read Google once; without this the counts below would include those
    // requests.
    m_google->clearRequests();
    m_eventsDelayMs = 2500;
    // Stands in for the planning event at 10:10, so a late answer that got through would show up
    // as an event not seen before.
    m_googleEvents.insert("team", "{\"items\":[" + googleEvent("late", "Tardía", ten.addingSeconds(600), 30) + "]}");

    // The task runs from the call up to its first wait without being awaited, which lets the test
    // go on while the read is under way.
    QCoro::Task<> first = m_model->refreshCalendar();
    // Waits until an event request has really reached the server, so the following refreshes are
    // sure to arrive during the read.
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo("/events") >= 1, 10000);
    QCoro::Task<> second = m_model->refreshCalendar();
    QCoro::Task<> third = m_model->refreshCalendar();
    QCOMPARE(requestsTo("/calendarList"), 1);
    // Neither task may finish yet: both wait for the read that follows the current one, and the
    // single calendar list request shows that it has not begun.
    QVERIFY(!second.isReady() && !third.isReady());

    finish(m_model->disconnectGoogleCalendar());
    // Checked while Google's answer is still held back, so the events left because of the
    // disconnection and not because of a later read.
    QCOMPARE(ids(m_model->calendarEvents()), (QStringList{"d-weekly", "d-focus", "d-client"}));
    QTRY_VERIFY_WITH_TIMEOUT(first.isReady() && second.isReady() && third.isReady(), 20000);
    QCOMPARE(ids(m_model->calendarEvents()), (QStringList{"d-weekly", "d-focus", "d-client"}));
    // The count still stands at one after the waiting refreshes have ended: the read that follows
    // the disconnection no longer asks Google.
    QCOMPARE(requestsTo("/calendarList"), 1);
    QVERIFY(!m_model->errorMessage());
}

void AppCalendarTest::aGoogleFailureKeepsWhatGoogleShowed_data()
{
    QTest::addColumn<QByteArray>("failingPath");
    QTest::newRow("calendar list") << QByteArray("/calendar/v3/users/me/calendarList");
    // Names one calendar, so the other still answers. Even then the model must keep the whole
    // earlier picture of Google rather than half of a new one.
    QTest::newRow("events") << QByteArray("/calendar/v3/calendars/team/");
}

// Google fails while the desktop has news: the desktop's news show, and Google's
// events, calendars and dismissals stay as last read until Google answers again.
void AppCalendarTest::aGoogleFailureKeepsWhatGoogleShowed()
{
    QFETCH(QByteArray, failingPath);
    makeModel(CalendarAuthorizationStatus::fullAccess);
    connectGoogle();
    const auto options = m_model->calendarOptions();
    AppSettings s = m_model->settings();
    // The Google dismissal must survive because Google's events were not read again. "gone" has no
    // Google prefix and is pruned, because the desktop's read did succeed.
    s.dismissedMeetingRecommendationIDs = {QStringLiteral("google:team:plan"), QStringLiteral("gone")};
    m_model->setSettings(s);

    m_handles->calendar->events.push_back(desktopEvent(QStringLiteral("d-new"), QStringLiteral("Nueva"),
                                                       ten.addingSeconds(600), 30, QStringLiteral("work"), true));
    // Set after connecting, so there is an earlier good reading of Google to fall back on.
    m_failingPath = failingPath;
    // Dates the desktop's successful read at 10 seconds, which makes it 290 seconds old at the
    // later monitor check and so just short of the 300 that call for a new one.
    m_now = start.addingSeconds(10);
    finish(m_model->refreshCalendar());
    QCOMPARE(m_model->errorMessage(),
             std::optional(readFailure + QStringLiteral("Google Calendar respondió con error 500: servicio caído")));
    QCOMPARE(m_model->calendarOptions(), options);
    QCOMPARE(ids(m_model->calendarEvents()),
             (QStringList{"d-weekly", "d-new", "google:primary@x:call", "google:team:plan", "d-focus", "d-client"}));
    QCOMPARE(m_model->settings().dismissedMeetingRecommendationIDs, QSet<QString>{QStringLiteral("google:team:plan")});

    // Google answers again: the monitor reads it, its last read being 300 s old, and
    // leaves the desktop, read 290 s ago, as it is.
    m_failingPath.clear();
    m_now = start.addingSeconds(300);
    // The calendar now answers with no events. The planning event disappears only if Google was
    // really read, and its dismissal is then pruned with it.
    m_googleEvents.remove("team");
    const int reads = m_handles->calendar->eventReads;
    finish(m_model->calendarMonitorTick());
    // An unchanged count shows that each source has an age of its own: reading Google does not
    // drag the desktop along.
    QCOMPARE(m_handles->calendar->eventReads, reads);
    QCOMPARE(ids(m_model->calendarEvents()),
             (QStringList{"d-weekly", "d-new", "google:primary@x:call", "d-focus", "d-client"}));
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(m_now));
    QVERIFY(m_model->settings().dismissedMeetingRecommendationIDs.isEmpty());
}

// These are the settled answers that do not allow reading. An access not settled yet is treated
// differently and has its own test above.
void AppCalendarTest::withoutAnySourceEverythingIsCleared_data()
{
    QTest::addColumn<CalendarAuthorizationStatus>("status");
    QTest::newRow("denied") << CalendarAuthorizationStatus::denied;
    QTest::newRow("write only") << CalendarAuthorizationStatus::writeOnly;
    QTest::newRow("restricted") << CalendarAuthorizationStatus::restricted;
}

void AppCalendarTest::withoutAnySourceEverythingIsCleared()
{
    QFETCH(CalendarAuthorizationStatus, status);
    // Begins with full access so that there is something in each place to be cleared; starting
    // without it would make the later checks pass for nothing.
    makeModel(CalendarAuthorizationStatus::fullAccess);
    AppSettings s = m_model->settings();
    s.notifyBeforeMeetings = true;
    s.dismissedMeetingRecommendationIDs = {QStringLiteral("d-focus")};
    m_model->setSettings(s);
    finish(m_model->refreshCalendar());
    // The weekly meeting's reminder time (2 min before) has passed already.
    QTRY_COMPARE(pendingReminders(m_handles->notifications), QStringList{"d-client"});
    QVERIFY(m_model->recommendedEvent());
    QVERIFY(!m_model->calendarOptions().empty());
    // A shown notification is not a pending reminder and stays.
    m_handles->notifications->delivered << NotificationRequest{NotificationService::calendarPrefix + "shown", {}, {}};

    m_handles->calendar->status = status;
    const int reads = m_handles->calendar->eventReads;
    m_now = start.addingSeconds(5);
    finish(m_model->refreshCalendar());
    QVERIFY(m_model->calendarOptions().empty());
    QVERIFY(m_model->calendarEvents().empty());
    QVERIFY(!m_model->recommendedEvent());
    QVERIFY(m_model->settings().dismissedMeetingRecommendationIDs.isEmpty());
    QVERIFY(storedSettings().dismissedMeetingRecommendationIDs.isEmpty());
    // Compared without waiting: the pending reminders must be gone by the time the refresh ends.
    QCOMPARE(pendingReminders(m_handles->notifications), QStringList());
    QCOMPARE(m_handles->notifications->delivered.size(), 1);
    // Without access the model must not even ask the store for events.
    QCOMPARE(m_handles->calendar->eventReads, reads);
    // A refresh that finds no source still counts as done, unlike one that fails or has an
    // unsettled source.
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(m_now));
    QVERIFY(!m_model->errorMessage());
}

void AppCalendarTest::accessRequest()
{
    makeModel(CalendarAuthorizationStatus::notDetermined);
    QVERIFY(m_model->calendarEvents().empty());

    // `false` is a refusal, not a failure, so the model words its own message. The error answer
    // further down carries a text that must be passed on unchanged.
    m_handles->calendar->requestAnswer = false;
    finish(m_model->requestCalendarAccess());
    QCOMPARE(m_model->errorMessage(), std::optional(QStringLiteral("Merivane no tiene acceso de lectura al calendario.")));
    QVERIFY(!m_model->noticeMessage());
    QVERIFY(m_model->calendarEvents().empty());

    m_handles->calendar->requestAnswer = unexpected(CalendarStoreError{QStringLiteral("El registro no responde.")});
    finish(m_model->requestCalendarAccess());
    QCOMPARE(m_model->errorMessage(), std::optional(QStringLiteral("El registro no responde.")));

    // Clears the previous error, so that the check after the successful request can only see a new
    // one.
    m_model->setErrorMessage(std::nullopt);
    m_handles->calendar->requestAnswer = true;
    finish(m_model->requestCalendarAccess());
    QCOMPARE(m_model->noticeMessage(),
             std::optional(QStringLiteral("Calendario del escritorio conectado. Los eventos permanecen en este equipo.")));
    QVERIFY(!m_model->errorMessage());
    QCOMPARE(ids(m_model->calendarEvents()), (QStringList{"d-weekly", "d-focus", "d-client"}));
}

void AppCalendarTest::theFirstSelectionChangeStartsFromEveryCalendar()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    connectGoogle();
    // Until now nothing was chosen by hand and every calendar counted. Switching one off has to
    // write the others out as an explicit selection; starting from the empty stored set would
    // leave none of them on.
    finish(m_model->setCalendarEnabled(QStringLiteral("work"), false));
    const QSet<QString> expected{QStringLiteral("home"), QStringLiteral("google:primary@x"), QStringLiteral("google:team")};
    QVERIFY(m_model->settings().hasCustomCalendarSelection);
    QCOMPARE(m_model->settings().selectedCalendarIDs, expected);
    QCOMPARE(storedSettings().selectedCalendarIDs, expected);
    // With the work calendar off, the desktop's weekly meeting is gone and no longer hides
    // Google's copy, which now appears. Duplicates are therefore matched after the selection is
    // applied.
    QCOMPARE(ids(m_model->calendarEvents()),
             (QStringList{"google:primary@x:weekly", "google:primary@x:call", "google:team:plan", "d-focus"}));

    m_google->clearRequests();
    finish(m_model->setCalendarEnabled(QStringLiteral("google:team"), false));
    QCOMPARE(ids(m_model->calendarEvents()), (QStringList{"google:primary@x:weekly", "google:primary@x:call", "d-focus"}));
    // A calendar switched off must not be requested at all, rather than be read and then filtered
    // out.
    for (const RecordedRequest& r : m_google->requests())
        QVERIFY2(!r.path().contains("/calendars/team/"), r.target.constData());

    // From an explicit selection a change touches one id: work comes back and the team calendar
    // stays off.
    finish(m_model->setCalendarEnabled(QStringLiteral("work"), true));
    QCOMPARE(m_model->settings().selectedCalendarIDs,
             (QSet<QString>{QStringLiteral("home"), QStringLiteral("google:primary@x"), QStringLiteral("work")}));
}

void AppCalendarTest::connectingResetsTheSelectionOnce()
{
    AppTestOptions options;
    options.googleBrowser = approvingGoogleBrowser();
    makeModel(CalendarAuthorizationStatus::fullAccess, options);
    writeGoogleClientFile(googleDir());
    AppSettings s = m_model->settings();
    // Without a reset, a selection made before Google was connected would leave the new calendars
    // switched off.
    s.hasCustomCalendarSelection = true;
    s.selectedCalendarIDs = {QStringLiteral("home")};
    m_model->setSettings(s);
    finish(m_model->refreshGoogleConnectionStatus());
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Listo para conectar"));

    // The attempt is left running so that the second call meets it. The connecting flag is already
    // set when the first call returns.
    QCoro::Task<> first = m_model->connectGoogleCalendar();
    QVERIFY(m_model->isGoogleOAuthConnecting());
    finish(m_model->connectGoogleCalendar()); // a second attempt while one runs does nothing
    // The second call must also leave the flag alone, since the first attempt is still the one
    // that will clear it.
    QVERIFY(m_model->isGoogleOAuthConnecting());
    finish(std::move(first));

    QVERIFY2(!m_model->errorMessage(), qPrintable(m_model->errorMessage().value_or(QString())));
    QVERIFY(!m_model->isGoogleOAuthConnecting());
    QVERIFY(m_model->googleOAuthConnected());
    QVERIFY(m_model->googleOAuthConfigured());
    QVERIFY(!m_model->settings().hasCustomCalendarSelection);
    QVERIFY(m_model->settings().selectedCalendarIDs.isEmpty());
    QVERIFY(!storedSettings().hasCustomCalendarSelection);
    QCOMPARE(m_model->noticeMessage(),
             std::optional(QStringLiteral("Google Calendar conectado por OAuth. Los tokens quedaron en el llavero del sistema.")));
    QCOMPARE(ids(m_model->calendarEvents()),
             (QStringList{"d-weekly", "google:primary@x:call", "google:team:plan", "d-focus", "d-client"}));
    int tokenRequests = 0;
    for (const RecordedRequest& r : m_google->requests())
        tokenRequests += r.path() == "/token";
    // One exchange in total: the second attempt sent none, and the new token, valid for 3600
    // seconds, needs no renewal for the refresh that follows.
    QCOMPARE(tokenRequests, 1);
}

void AppCalendarTest::aFailedConnectionChangesNothing()
{
    makeModel(CalendarAuthorizationStatus::fullAccess); // the browser cannot be opened
    writeGoogleClientFile(googleDir());
    finish(m_model->refreshGoogleConnectionStatus());
    AppSettings s = m_model->settings();
    s.hasCustomCalendarSelection = true;
    s.selectedCalendarIDs = {QStringLiteral("home")};
    m_model->setSettings(s);

    // Two changes are expected, on and off again. The final value by itself would not show that
    // the attempt ever began.
    QSignalSpy connecting(m_model.get(), &AppModel::isGoogleOAuthConnectingChanged);
    finish(m_model->connectGoogleCalendar());
    QCOMPARE(connecting.count(), 2);
    QVERIFY(!m_model->isGoogleOAuthConnecting());
    QCOMPARE(m_model->errorMessage(), std::optional(QStringLiteral("Se canceló la autorización de Google Calendar.")));
    QVERIFY(!m_model->googleOAuthConnected());
    QVERIFY(m_model->googleOAuthConfigured());
    // The settings are compared whole: the selection is reset after a successful connection and
    // not at the start of an attempt.
    QCOMPARE(m_model->settings(), s);
    QVERIFY(!m_model->noticeMessage());
}

void AppCalendarTest::disconnecting()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    connectGoogle();
    finish(m_model->setCalendarEnabled(QStringLiteral("home"), false));

    // The tokens cannot be removed from the store, so the model must keep saying that it is
    // connected; otherwise it would hide tokens that are still there.
    m_handles->secrets->failing = true;
    finish(m_model->disconnectGoogleCalendar());
    QVERIFY(m_model->errorMessage());
    QVERIFY(m_model->googleOAuthConnected());
    QVERIFY(!m_model->noticeMessage());

    m_handles->secrets->failing = false;
    m_model->setErrorMessage(std::nullopt);
    finish(m_model->disconnectGoogleCalendar());
    QVERIFY2(!m_model->errorMessage(), qPrintable(m_model->errorMessage().value_or(QString())));
    QVERIFY(!m_model->googleOAuthConnected());
    // Disconnecting removes the tokens but not the client file, so the user can connect again
    // without setting it up anew.
    QVERIFY(m_model->googleOAuthConfigured());
    QCOMPARE(m_model->noticeMessage(), std::optional(QStringLiteral("Google Calendar OAuth se desconectó de este equipo.")));
    // The home calendar is switched off but still offered. The options show what exists, while the
    // selection decides which events are listed.
    QCOMPARE(described(m_model->calendarOptions()),
             (QStringList{"home|Casa|En mi equipo|#0033FF|local", "work|Trabajo|En mi equipo|#0033FF|local"}));
    QCOMPARE(ids(m_model->calendarEvents()), (QStringList{"d-weekly", "d-client"}));
    // The Google calendars stay chosen for a later connection.
    QCOMPARE(m_model->settings().selectedCalendarIDs,
             (QSet<QString>{QStringLiteral("work"), QStringLiteral("google:primary@x"), QStringLiteral("google:team")}));
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Listo para conectar"));
}

void AppCalendarTest::connectionTexts()
{
    makeModel(CalendarAuthorizationStatus::denied);
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Falta configurar OAuth"));
    // The flags and options are set directly, so each text is checked by itself, without files,
    // tokens or requests.
    AppModelTestAccess(*m_model).setGoogleOAuthConfigured(true);
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Listo para conectar"));
    AppModelTestAccess(*m_model).setGoogleOAuthConnected(true);
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Conectado · 0 calendarios"));
    using P = CalendarOption::Provider;
    // Exactly one calendar calls for the singular; zero, checked above, takes the plural.
    AppModelTestAccess(*m_model).setCalendarOptions({{"a", "A", "En mi equipo", "#000000", P::local},
                                 {"google:b", "B", "Google OAuth", "#000000", P::googleOAuth}});
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Conectado · 1 calendario"));
    // Only calendars connected here count, not Google accounts of the desktop.
    AppModelTestAccess(*m_model).setCalendarOptions({{"a", "A", "Google", "#000000", P::google},
                                 {"google:b", "B", "Google OAuth", "#000000", P::googleOAuth},
                                 {"google:c", "C", "Google OAuth", "#000000", P::googleOAuth}});
    QCOMPARE(m_model->googleCalendarConnectionDescription(), QStringLiteral("Conectado · 2 calendarios"));
}

void AppCalendarTest::anUnreadableGoogleStatusClearsBothFlags()
{
    makeModel(CalendarAuthorizationStatus::denied);
    connectGoogle();
    // Desktop access is denied here, so these events come from Google and show that the connection
    // worked before the file is damaged.
    QVERIFY(!m_model->calendarEvents().empty());
    QFile file(googleDir() + QStringLiteral("/google-oauth-client.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{no es json");
    file.close();
    const int requests = m_google->requests().size();

    finish(m_model->refreshGoogleConnectionStatus());
    QVERIFY(!m_model->googleOAuthConfigured());
    QVERIFY(!m_model->googleOAuthConnected());
    QVERIFY(m_model->errorMessage());
    // The error concerns the client file, so it must not be worded as a failure to read the
    // calendar.
    QVERIFY(!m_model->errorMessage()->startsWith(readFailure));
    QCOMPARE(m_google->requests().size(), requests); // no refresh
}

// The keyring does not answer the start-up's read in time (still starting on a busy
// machine, or waiting on an unlock): a notice says so, no alert holds the window, and
// the connection is found once the keyring answers.
void AppCalendarTest::aSlowKeyringAtStartIsToldWithoutAnAlert()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    writeGoogleClientFile(googleDir());
    storeGoogleTokens(*m_handles, googleDir());
    MemorySecretStore& secrets = *m_handles->secrets;
    secrets.failing = true;
    // This code makes the difference between the warning expected here and the error that another
    // failure of the store raises, as when disconnecting.
    secrets.failureCode = SecretStoreError::noAnswer;

    finish(m_model->refreshGoogleConnectionStatus());
    QVERIFY2(!m_model->errorMessage(), qPrintable(m_model->errorMessage().value_or(QString())));
    QCOMPARE(m_model->noticeMessage(), std::optional(SecretStoreError::noAnswerDescription()));
    QCOMPARE(m_model->noticeKind(), AppModel::NoticeKind::warning);
    QVERIFY(!m_model->googleOAuthConnected());

    secrets.failing = false;
    // The model must have left a handler with the store, or it would never learn that the keyring
    // is back.
    QVERIFY(secrets.answeringAgain);
    secrets.answeringAgain();
    // The handler hands back no task to wait on, so the test keeps looking until the connection
    // has been found.
    QTRY_VERIFY(m_model->googleOAuthConnected());
    // The read it starts ends with Google's events published.
    QTRY_VERIFY(ids(m_model->calendarEvents()).contains(QStringLiteral("google:team:plan")));
    QVERIFY(!m_model->errorMessage());
}

// Another program took the tokens from the keyring after the connection was seen: the
// next read finds Google no longer connected, says so in its state, and raises no alert.
void AppCalendarTest::tokensRemovedElsewhereReadAsDisconnected()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    connectGoogle();
    QVERIFY(ids(m_model->calendarEvents()).contains(QStringLiteral("google:team:plan")));
    const int requests = m_google->requests().size();

    // Goes straight to the store and not through the model, so the model still believes it is
    // connected until its next read.
    m_handles->secrets->remove(GoogleOAuthKeychain::service, GoogleOAuthKeychain::tokenAccount);
    m_now = start.addingSeconds(10);
    finish(m_model->refreshCalendar());
    QVERIFY2(!m_model->errorMessage(), qPrintable(m_model->errorMessage().value_or(QString())));
    QVERIFY(!m_model->googleOAuthConnected());
    QCOMPARE(ids(m_model->calendarEvents()), (QStringList{"d-weekly", "d-focus", "d-client"}));
    QCOMPARE(described(m_model->calendarOptions()),
             (QStringList{"home|Casa|En mi equipo|#0033FF|local", "work|Trabajo|En mi equipo|#0033FF|local"}));
    // With the tokens gone the model must stop before sending anything to Google.
    QCOMPARE(m_google->requests().size(), requests);
    // Google is no longer a source, so reading the desktop alone completes the refresh.
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(m_now));

    // Connected again: Google's calendars come back.
    storeGoogleTokens(*m_handles, googleDir());
    finish(m_model->refreshGoogleConnectionStatus());
    QVERIFY(m_model->googleOAuthConnected());
    QVERIFY(ids(m_model->calendarEvents()).contains(QStringLiteral("google:team:plan")));
}

void AppCalendarTest::onlineAccountsSettings()
{
    makeModel(CalendarAuthorizationStatus::denied);
    m_model->openGoogleCalendarAccountSettings();
    QCOMPARE(m_handles->desktop->openedPanes, QList{DesktopIntegration::SettingsPane::onlineAccounts});
    QCOMPARE(m_model->noticeMessage(),
             std::optional(QStringLiteral("Añade tu cuenta de Google y activa Calendarios; Merivane la detectará al volver.")));

    // The desktop double still notes the request but reports that the panel did not open. The user
    // gets another notice with instructions, not an error.
    m_handles->desktop->canOpen = false;
    m_model->openGoogleCalendarAccountSettings();
    QCOMPARE(m_model->noticeMessage(),
             std::optional(QStringLiteral("No se pudo abrir Cuentas en línea. Ábrela manualmente en Configuración del sistema.")));
    QVERIFY(!m_model->errorMessage());
}

void AppCalendarTest::recommendationComesWithTheReminder()
{
    // The desktop's notification centre: it holds and fires reminders without a server.
    m_now = ten.addingSeconds(-300);
    // makeModel() is not used here because the notification centre has to be exchanged between
    // making the services and building the model.
    m_handles->calendar->status = CalendarAuthorizationStatus::fullAccess;
    AppServices services = makeTestServices(*m_handles, googleDir());
    services.notificationCenter = std::make_unique<FreedesktopNotificationCenter>();
    // The notification service is built over one particular centre, so it has to be made again
    // once the centre has been replaced.
    services.notificationService = std::make_unique<NotificationService>(*services.notificationCenter);
    // The in-memory centre was destroyed when its owner was given the new one; clearing the
    // pointer keeps it from dangling.
    m_handles->notifications = nullptr;
    // Taken before the services move into the model. Moving the owning pointer does not move the
    // centre itself, so this one stays valid while the model lives.
    auto* center = static_cast<FreedesktopNotificationCenter*>(services.notificationCenter.get());
    m_model = std::make_unique<AppModel>(std::move(services), openTestLibrary(m_data->path()));
    m_model->setCalendarMonitorInterval(1h);
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)")); // five minutes ahead, lead 2 min

    const Timestamp due = ten.addingSeconds(-120);
    NotificationRequest reminder{NotificationService::calendarPrefix + QStringLiteral("d-weekly.1"), {}, due};
    // This entry tells the model which event the reminder is about.
    reminder.content.userInfo.insert(NotificationService::eventIDKey, QStringLiteral("d-weekly"));
    QVERIFY(QCoro::waitFor(center->add(reminder)).has_value());
    // Time has to reach the due moment, 09:58:00, before the delivery is asked for; the monitor is
    // set to an hour, so it cannot be the one that makes the suggestion.
    m_now = due;
    center->deliverDueRequests();
    // Banner and panel card at once, not at the monitor's next check.
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly"));
}

void AppCalendarTest::recommendationRules()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly"));
    QSignalSpy told(m_model.get(), &AppModel::recommendedEventChanged);
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(told.count(), 1); // also when nothing changed

    // Tries one change of settings and puts the old ones back, so the cases do not build on one
    // another. The result is read before the settings are restored.
    auto evaluate = [&](auto change) {
        const AppSettings before = m_model->settings();
        AppSettings s = before;
        change(s);
        m_model->setSettings(s);
        m_model->evaluateMeetingRecommendation();
        const QString id = recommendedID(*m_model);
        m_model->setSettings(before);
        return id;
    };
    QCOMPARE(evaluate([](AppSettings& s) { s.meetingRecommendationsEnabled = false; }), QStringLiteral("(ninguno)"));
    QCOMPARE(evaluate([](AppSettings& s) { s.dismissedMeetingRecommendationIDs = {QStringLiteral("d-weekly")}; }),
             QStringLiteral("(ninguno)"));
    // The meeting is 90 seconds away, so with no lead it is not due yet; a negative lead must
    // behave the same way.
    QCOMPARE(evaluate([](AppSettings& s) { s.meetingRecommendationLeadMinutes = 0; }), QStringLiteral("(ninguno)"));
    QCOMPARE(evaluate([](AppSettings& s) { s.meetingRecommendationLeadMinutes = -5; }), QStringLiteral("(ninguno)"));
    // Too large for whole seconds: the earliest meeting to come is suggested.
    QCOMPARE(evaluate([](AppSettings& s) { s.meetingRecommendationLeadMinutes = std::numeric_limits<qint64>::max(); }),
             QStringLiteral("d-weekly"));

    AppModelTestAccess(*m_model).setIsRecording(true);
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)"));
    AppModelTestAccess(*m_model).setIsRecording(false);

    // A meeting recorded from the event, archived or not, keeps it out; a failed one does not.
    Meeting recorded = testMeeting(QStringLiteral("Semanal"), ten);
    // This id is what ties a recorded meeting to its calendar event; the title and the start play
    // no part in the check.
    recorded.calendarEventIdentifier = QStringLiteral("d-weekly");
    recorded.isArchived = true;
    AppModelTestAccess(*m_model).setMeetings({recorded});
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)"));
    QCOMPARE(m_model->recordedCalendarEventIDs(), QSet<QString>{QStringLiteral("d-weekly")});
    QCOMPARE(ids(m_model->notificationEligibleCalendarEvents()), (QStringList{"d-focus", "d-client"}));
    recorded.status = Meeting::Status::failed;
    AppModelTestAccess(*m_model).setMeetings({recorded});
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly"));
    QVERIFY(m_model->recordedCalendarEventIDs().isEmpty());

    // Under way: suggested for 600 s after its start, not at 601 s.
    m_now = ten.addingSeconds(600);
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly"));
    m_now = ten.addingSeconds(601);
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)"));

    // With no source left, nothing is suggested whatever the list holds.
    m_now = start;
    m_handles->calendar->status = CalendarAuthorizationStatus::writeOnly;
    m_model->evaluateMeetingRecommendation();
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)"));
    // Evaluating again withdraws the suggestion but leaves the event list alone; clearing the list
    // is the work of a refresh.
    QVERIFY(!m_model->calendarEvents().empty());
}

void AppCalendarTest::monitorAgeRule()
{
    // Built before access is settled so that construction reads nothing, which makes the first
    // read counted below the monitor's own.
    makeModel(CalendarAuthorizationStatus::notDetermined);
    m_handles->calendar->status = CalendarAuthorizationStatus::fullAccess;
    QVERIFY(!m_model->lastCalendarRefreshAt());

    // No refresh has completed yet: the check starts one.
    finish(m_model->calendarMonitorTick());
    QCOMPARE(m_handles->calendar->eventReads, 1);
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(start));
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly"));

    // 299 s later a check only re-evaluates: the meeting under way for 599 s is still suggested...
    m_handles->calendar->events.erase(m_handles->calendar->events.begin());
    // The weekly meeting has just been taken out of the store, so the model keeps suggesting it
    // until it really reads the desktop again.
    QSignalSpy told(m_model.get(), &AppModel::recommendedEventChanged);
    // This is 10:03:29, 209 seconds into the meeting and inside the 600 during which it may be
    // suggested, so only a new read can make it disappear.
    m_now = start.addingSeconds(299);
    finish(m_model->calendarMonitorTick());
    QCOMPARE(m_handles->calendar->eventReads, 1);
    QCOMPARE(told.count(), 1);
    QCOMPARE(recommendedID(*m_model), QStringLiteral("d-weekly"));

    // ...and at 300 s it refreshes, which finds the meeting gone.
    m_now = start.addingSeconds(300);
    finish(m_model->calendarMonitorTick());
    QCOMPARE(m_handles->calendar->eventReads, 2);
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(m_now));
    QCOMPARE(recommendedID(*m_model), QStringLiteral("(ninguno)"));
}

void AppCalendarTest::monitorWithoutSource()
{
    makeModel(CalendarAuthorizationStatus::denied);
    // Plants a suggestion that no source supports, so that the check has something to take away.
    AppModelTestAccess(*m_model).setRecommendedEvent(CalendarEventSnapshot{});
    QSignalSpy told(m_model.get(), &AppModel::recommendedEventChanged);
    // An hour is far beyond the 300 seconds after which a source is read again, so the lack of a
    // read is due to the lack of a source.
    m_now = start.addingSeconds(3600);
    finish(m_model->calendarMonitorTick());
    QVERIFY(!m_model->recommendedEvent());
    QCOMPARE(told.count(), 1);
    QCOMPARE(m_handles->calendar->eventReads, 0);
    QVERIFY(!m_model->lastCalendarRefreshAt());
    QVERIFY(m_google->requests().isEmpty());
}

void AppCalendarTest::monitorRetriesAFailingSourceEveryCheck()
{
    makeModel(CalendarAuthorizationStatus::denied);
    // Set before connecting, so that Google, the only source here, has never been read
    // successfully.
    m_failingPath = "/calendar/v3/users/me/calendarList";
    connectGoogle();
    QVERIFY(m_model->errorMessage());
    QVERIFY(!m_model->lastCalendarRefreshAt());
    // The checks are 30 seconds apart, well under the 300 that apply after a good read: a failed
    // read must not count as a recent one. Clearing the error each time shows that every check
    // tried again.
    for (int check = 1; check <= 2; ++check) {
        m_model->setErrorMessage(std::nullopt);
        m_now = m_now.addingSeconds(30);
        finish(m_model->calendarMonitorTick());
        QVERIFY2(m_model->errorMessage() && m_model->errorMessage()->startsWith(readFailure),
                 qPrintable(QString::number(check)));
    }
}

void AppCalendarTest::monitorTimerRunsTheCheck()
{
    makeModel(CalendarAuthorizationStatus::fullAccess);
    const int reads = m_handles->calendar->eventReads;
    m_now = start.addingSeconds(300);
    // The timer runs in real time, while the age of the last read follows the test's clock, which
    // was moved 300 seconds ahead beforehand.
    m_model->setCalendarMonitorInterval(20ms);
    QTRY_VERIFY_WITH_TIMEOUT(m_handles->calendar->eventReads > reads, 10000);
    // Goes back to the long interval so that no further check runs during the last comparison.
    m_model->setCalendarMonitorInterval(1h);
    QCOMPARE(m_model->lastCalendarRefreshAt(), std::optional(m_now));
}

// Starts a core application without a window system: the model needs an event loop for its timers
// and requests, but no display.
QTEST_GUILESS_MAIN(AppCalendarTest)
#include "tst_app_calendar.moc"
