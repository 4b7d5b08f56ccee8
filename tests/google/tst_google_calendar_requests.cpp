// The Calendar API requests against a fake API on 127.0.0.1, with real stored tokens.
#include "GoogleFixture.h"
#include "clock/Clock.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Token lifetimes in these tests are offsets from this instant, and init() sets the clock to it,
// so a token with 30 or 3600 seconds left has exactly that much on any run.
const Timestamp now{800000000};

// Start and end get the same time, because these tests look only at the start. The extra argument
// is a raw JSON member without a leading comma or braces: passing withLink appends a comma and the
// hangoutLink member before the closing brace, and leaving it out adds nothing.
QByteArray eventJSON(const QByteArray& id, const QByteArray& start, const QByteArray& extra = {})
{
    return "{\"id\":\"" + id + "\",\"start\":{\"dateTime\":\"" + start + "\"},\"end\":{\"dateTime\":\"" + start + "\"}"
        + (extra.isEmpty() ? QByteArray() : "," + extra) + "}";
}

// Joins ready-made JSON objects without parsing them, so each element must already be valid JSON.
// An empty list gives an empty items array.
QByteArray eventsBody(const QList<QByteArray>& events) { return "{\"items\":[" + events.join(',') + "]}"; }

// These two fragments have no braces of their own, since they are meant for the extra argument of
// eventJSON(). Either one alone is enough for upcomingEvents() to keep an event as meeting-like.
const QByteArray withAttendee = "\"attendees\":[{\"email\":\"a@x.cl\"}]";
const QByteArray withLink = "\"hangoutLink\":\"https://meet.google.com/abc\"";

// The two ids differ on purpose: this one has an @ and dots, which stay unescaped in the request
// path, so the paths given to serveEvents() can be written just as the id reads.
const GoogleCalendarDescriptor first{"first@group.calendar.google.com", "Primero", "#111111", true};
const GoogleCalendarDescriptor second{"second", "Segundo", "#222222", false};

// Reduces the snapshots to their ids in the order returned, so one comparison checks both which
// events were kept and how they were sorted.
QStringList ids(const std::vector<CalendarEventSnapshot>& events)
{
    QStringList out;
    for (const auto& e : events)
        out << e.id;
    return out;
}

} // namespace

// Slots are defined below the class: moc misreads raw strings and some literals in class bodies.
class GoogleCalendarRequestsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GoogleFixture> f;
    // Set in init() and released in cleanup(), so each test function, and each data row, starts
    // with the time at now.
    std::unique_ptr<ScopedClock> clock;

    // Connects the fixture with a token that has an hour left.
    void connectFixture();
    // Events of each calendar, by the raw path the request used.
    void serveEvents(const QHash<QByteArray, QByteArray>& bodiesByPath);

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void calendarListRequestAndOrder();
    void eventRequestLines();
    void selection_data();
    void selection();
    void eventsWithoutParticipantsOrLink_data();
    void eventsWithoutParticipantsOrLink();
    void orderAcrossCalendars();
    void a401IsNotRetried();
    void aFailureOnTheSecondCalendarFailsTheCall();
    void anUnreadableAnswerFailsTheCall();
    void theTokenIsRenewedFirstWhenItIsAboutToExpire();
    void redirectsToAnotherOriginAreNotFollowed();
    void hostileOrFailingServers_data();
    void hostileOrFailingServers();
    void endlessAnswerToATokenRenewalStaysBounded();
};

void GoogleCalendarRequestsTest::initTestCase()
{
    // A skip in initTestCase() skips the whole test object. The fixture stores real tokens in a
    // keyring, so without the test environment no slot may run, or it would reach for the user's
    // own keyring.
    if (qEnvironmentVariableIsEmpty("MERIVANE_TEST_ROOT"))
        QSKIP("needs the private keyring of scripts/test-env");
}

void GoogleCalendarRequestsTest::init()
{
    // The clock is fixed before the fixture exists, so nothing built in the fixture can pick up
    // the real time.
    clock = std::make_unique<ScopedClock>(now);
    f = std::make_unique<GoogleFixture>();
}

void GoogleCalendarRequestsTest::cleanup()
{
    // The reverse of init(): the fixture and its client go while the fixed time still holds, and
    // only then does the real clock come back.
    f.reset();
    clock.reset();
}

// An hour is far above the point where the client renews a token, so no request to the token
// address comes first. That is why the callers can compare exact request counts and read the first
// request as the calendar one.
void GoogleCalendarRequestsTest::connectFixture()
{
    QVERIFY(f->writeClientFile());
    QVERIFY(f->storeTokens({"access-1", "refresh-1", now.addingSeconds(3600), std::nullopt, "Bearer"}));
}

// The keys are compared with the path as it was sent, without the query and still percent-encoded.
// A path that isn't in the map gets a 404, which a test can use to make one calendar fail just by
// leaving it out.
void GoogleCalendarRequestsTest::serveEvents(const QHash<QByteArray, QByteArray>& bodiesByPath)
{
    // The map is captured by value because callers pass a temporary, which is gone before the
    // first request arrives.
    f->google.setHandler([bodiesByPath](const RecordedRequest& r) {
        if (bodiesByPath.contains(r.path()))
            return CannedResponse::json(200, bodiesByPath.value(r.path()));
        return CannedResponse::json(404, "{\"error\":{\"message\":\"Not Found\"}}");
    });
}

// The primary calendar comes first whatever its name, here Zz, and the rest follow by name, A
// before b, although the answer lists them as b, p, a. A calendar without a backgroundColor gets
// #7C5CFC, and one without the primary member counts as not primary.
void GoogleCalendarRequestsTest::calendarListRequestAndOrder()
{
    connectFixture();
    f->google.enqueue(CannedResponse::json(
        200, "{\"items\":[{\"id\":\"b\",\"summary\":\"b\"},{\"id\":\"p\",\"summary\":\"Zz\",\"primary\":true},"
             "{\"id\":\"a\",\"summary\":\"A\",\"backgroundColor\":\"#0b8043\"}]}"));
    const auto calendars = awaitTask(f->client->calendars());
    QVERIFY2(calendars.has_value(), qPrintable(failureText(calendars)));
    QCOMPARE(*calendars, (std::vector<GoogleCalendarDescriptor>{
                             {"p", "Zz", "#7C5CFC", true}, {"a", "A", "#0b8043", false}, {"b", "b", "#7C5CFC", false}}));

    // One request means that the stored token was used as it is, with no renewal before the read.
    QCOMPARE(f->google.requests().size(), 1);
    const RecordedRequest& r = f->google.requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    // The whole target is compared, so a change in the order of the parameters or in the requested
    // fields fails here. A field the parser starts to read has to be added to this list, because
    // the fields parameter makes the service leave out the others.
    QCOMPARE(r.target, QByteArray("/calendar/v3/users/me/calendarList?minAccessRole=reader&showDeleted=false"
                                  "&fields=items(id,summary,backgroundColor,primary)"));
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer access-1"));
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));
}

void GoogleCalendarRequestsTest::eventRequestLines()
{
    connectFixture();
    // Each odd character tests one encoding rule. The space, # and / must become %20, %23 and %2F,
    // or they would break the request line, start a fragment or add a path segment. The characters
    // @, : and + stay as they are, and ñ becomes its two UTF-8 bytes, %C3%B1.
    const GoogleCalendarDescriptor odd{"a b#c@d:e/f+ñ", "Raro", "#000000", false};
    serveEvents({});
    f->google.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, "{\"items\":[]}"); });
    // The offset and the fraction both have to go: 09:15:00.750 at -03:00 is sent as 12:15:00Z, in
    // UTC and cut to whole seconds.
    const Timestamp from = *Timestamp::parseIso8601("2026-12-14T09:15:00.750-03:00");
    // Fourteen days of 86400 seconds, so timeMax falls on the 28th at the same time of day as
    // timeMin on the 14th.
    const Timestamp through = from.addingSeconds(14 * 86400);
    const auto events = awaitTask(f->client->upcomingEvents({odd}, {}, true, false, from, through));
    QVERIFY2(events.has_value(), qPrintable(failureText(events)));

    QCOMPARE(f->google.requests().size(), 1);
    QCOMPARE(f->google.requests().first().target,
             QByteArray("/calendar/v3/calendars/a%20b%23c@d:e%2Ff+%C3%B1/events"
                        "?timeMin=2026-12-14T12:15:00Z&timeMax=2026-12-28T12:15:00Z&singleEvents=true"
                        "&orderBy=startTime&showDeleted=false&maxResults=2500"
                        "&fields=items(id,summary,description,location,status,hangoutLink,start,end,"
                        "attendees(email,displayName),conferenceData(entryPoints(entryPointType,uri)))"));
}

// A calendar is selected by its key, the id with google: in front, and not by the bare id. The
// read column holds the calendars that must be asked for, in order; an empty list means that no
// request at all may go out.
void GoogleCalendarRequestsTest::selection_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("useAll");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("read"); // calendar ids, in request order

    QTest::newRow("bare id does not select") << QStringList({"second"}) << false << true << QStringList();
    QTest::newRow("google key selects") << QStringList({"google:second"}) << false << true << QStringList({"second"});
    // The order meant is that of the calendar list, not of the selection: the selection names
    // second before first, yet first is read before it.
    QTest::newRow("both, in the given order") << QStringList({"google:second", "google:first@group.calendar.google.com"})
                                              << false << true
                                              << QStringList({"first@group.calendar.google.com", "second"});
    // The set holds a key that matches neither calendar, so the two reads can come only from the
    // useAll flag.
    QTest::newRow("all calendars whatever the set") << QStringList({"google:nothing"}) << true << true
                                                    << QStringList({"first@group.calendar.google.com", "second"});
    // With nothing to read the call has to succeed with an empty list before it asks for a token,
    // because this row stores none and a missing token would be an error.
    QTest::newRow("none chosen needs no connection") << QStringList() << false << false << QStringList();
}

void GoogleCalendarRequestsTest::selection()
{
    QFETCH(QStringList, selected);
    QFETCH(bool, useAll);
    QFETCH(bool, connected);
    QFETCH(QStringList, read);
    if (connected)
        connectFixture();
    f->google.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, "{\"items\":[]}"); });

    // Turning the list into a set drops its order, so the order of the requests can come only from
    // the calendars passed as the first argument.
    const QSet<QString> set(selected.begin(), selected.end());
    const auto events = awaitTask(f->client->upcomingEvents({first, second}, set, useAll, false, now, now.addingSeconds(60)));
    QVERIFY2(events.has_value(), qPrintable(failureText(events)));
    QVERIFY(events->empty());
    QStringList got;
    // Splitting /calendar/v3/calendars/second/events at the slashes gives an empty piece at index
    // 0, so the calendar id is at index 4. It is decoded only after the split, so an escaped slash
    // in an id couldn't shift the pieces.
    for (const RecordedRequest& r : f->google.requests())
        got << QUrl::fromPercentEncoding(r.path().split('/').value(4));
    QCOMPARE(got, read);
}

void GoogleCalendarRequestsTest::eventsWithoutParticipantsOrLink_data()
{
    QTest::addColumn<bool>("includeAll");
    QTest::addColumn<QStringList>("kept");
    // A link or an attendee is enough to keep an event; only the one with neither is dropped. The
    // kept ids also show the form of an event id: google, the calendar id and the event's own id,
    // joined by colons.
    QTest::newRow("only meeting-like") << false << QStringList({"google:second:link", "google:second:people"});
    QTest::newRow("all") << true << QStringList({"google:second:link", "google:second:people", "google:second:neither"});
}

void GoogleCalendarRequestsTest::eventsWithoutParticipantsOrLink()
{
    QFETCH(bool, includeAll);
    QFETCH(QStringList, kept);
    connectFixture();
    serveEvents({{"/calendar/v3/calendars/second/events",
                  eventsBody({eventJSON("link", "2026-12-14T10:00:00Z", withLink),
                              eventJSON("people", "2026-12-14T11:00:00Z", withAttendee),
                              eventJSON("neither", "2026-12-14T12:00:00Z")})}});
    // The window has no length, yet events at three different hours come back: the fake server
    // answers by path alone, and the client leaves filtering by time to the service.
    const auto events = awaitTask(f->client->upcomingEvents({second}, {}, true, includeAll, now, now));
    QVERIFY2(events.has_value(), qPrintable(failureText(events)));
    QCOMPARE(ids(*events), kept);
}

// Events of several calendars are merged by the instant they start, not by the text of the time:
// 07:00 at -03:00 is 10:00Z, so s-tie and f-tie start together.
void GoogleCalendarRequestsTest::orderAcrossCalendars()
{
    connectFixture();
    serveEvents({{"/calendar/v3/calendars/first@group.calendar.google.com/events",
                  eventsBody({eventJSON("f-tie", "2026-12-14T10:00:00Z", withLink),
                              eventJSON("f-late", "2026-12-14T15:00:00Z", withLink)})},
                 {"/calendar/v3/calendars/second/events",
                  eventsBody({eventJSON("s-early", "2026-12-14T08:00:00Z", withLink),
                              eventJSON("s-tie", "2026-12-14T07:00:00-03:00", withLink)})}});
    // The second calendar is given first here: ties follow the given calendar order.
    const auto events = awaitTask(f->client->upcomingEvents({second, first}, {}, true, false, now, now));
    QVERIFY2(events.has_value(), qPrintable(failureText(events)));
    // In UTC the starts are 08:00, 10:00, 10:00 and 15:00. The tie at 10:00 goes to the second
    // calendar, so the merge must be stable; an unstable sort could swap the two middle ids.
    QCOMPARE(ids(*events), QStringList({"google:second:s-early", "google:second:s-tie",
                                        "google:first@group.calendar.google.com:f-tie",
                                        "google:first@group.calendar.google.com:f-late"}));
}

void GoogleCalendarRequestsTest::a401IsNotRetried()
{
    connectFixture();
    // A handler answers any number of requests, so a retry would get an answer too and show up in
    // the count below.
    f->google.setHandler([](const RecordedRequest&) {
        return CannedResponse::json(401, "{\"error\":{\"code\":401,\"message\":\"Invalid Credentials\"}}");
    });
    const auto list = awaitTask(f->client->calendars());
    QVERIFY(!list.has_value());
    QCOMPARE(list.error().description(), QStringLiteral("Google Calendar respondió con error 401: Invalid Credentials"));
    QCOMPARE(f->google.requests().size(), 1); // no renewal, no second try
}

// The map has no entry for the second calendar, so its read gets the 404. The event already read
// from the first one is discarded: the caller gets an error and not a partial list that looks
// complete.
void GoogleCalendarRequestsTest::aFailureOnTheSecondCalendarFailsTheCall()
{
    connectFixture();
    serveEvents({{"/calendar/v3/calendars/first@group.calendar.google.com/events",
                  eventsBody({eventJSON("ok", "2026-12-14T10:00:00Z", withLink)})}});
    const auto events = awaitTask(f->client->upcomingEvents({first, second}, {}, true, false, now, now));
    QVERIFY(!events.has_value());
    QCOMPARE(events.error().description(), QStringLiteral("Google Calendar respondió con error 404: Not Found"));
    QCOMPARE(f->google.requests().size(), 2);
}

void GoogleCalendarRequestsTest::anUnreadableAnswerFailsTheCall()
{
    connectFixture();
    // The body is valid JSON but its event has only an id. One event that can't be read fails the
    // whole call with a JsonError instead of being left out silently.
    serveEvents({{"/calendar/v3/calendars/second/events", "{\"items\":[{\"id\":\"x\"}]}"}});
    const auto events = awaitTask(f->client->upcomingEvents({second}, {}, true, false, now, now));
    QVERIFY(!events.has_value());
    QVERIFY(events.error().as<JsonError>());
}

void GoogleCalendarRequestsTest::theTokenIsRenewedFirstWhenItIsAboutToExpire()
{
    QVERIFY(f->writeClientFile());
    // Thirty seconds is inside the margin in which the client renews, although the token hasn't
    // expired yet.
    QVERIFY(f->storeTokens({"old", "refresh-1", now.addingSeconds(30), std::nullopt, "Bearer"}));
    // One server plays both the token address and the Calendar API, so the order of the renewal
    // and the reads can be seen in a single list of requests.
    f->google.setHandler([](const RecordedRequest& r) {
        if (r.path() == "/token")
            return CannedResponse::json(200, "{\"access_token\":\"fresh\",\"expires_in\":3599,\"token_type\":\"Bearer\"}");
        return CannedResponse::json(200, "{\"items\":[]}");
    });
    QVERIFY(awaitTask(f->client->calendars()).has_value());
    // The second call shows that the renewed token was kept: with the old one still in place there
    // would be another POST to /token and four requests in all.
    QVERIFY(awaitTask(f->client->calendars()).has_value());
    const auto& requests = f->google.requests();
    QCOMPARE(requests.size(), 3); // one renewal, then two reads with the fresh token
    QCOMPARE(requests[0].path(), QByteArray("/token"));
    QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer fresh"));
    QCOMPARE(requests[2].header("Authorization"), QByteArray("Bearer fresh"));
}

void GoogleCalendarRequestsTest::redirectsToAnotherOriginAreNotFollowed()
{
    connectFixture();
    // A second server on its own port is another origin, even though the host is the same.
    TestHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    // It would answer with a valid list, so following the redirect would make the call succeed and
    // fail the check on the result.
    elsewhere.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, "{\"items\":[]}"); });
    CannedResponse redirect;
    redirect.status = 302;
    redirect.headers.append({"Location", elsewhere.baseUrl().toEncoded() + "/calendar/v3/users/me/calendarList"});
    f->google.enqueue(redirect);

    const auto list = awaitTask(f->client->calendars());
    QVERIFY(!list.has_value());
    QVERIFY(list.error().as<GoogleTransportError>());
    QCOMPARE(list.error().description(), QStringLiteral("No pudimos conectar con Google Calendar. Revisa tu conexión."));
    // Gives a late connection time to arrive before the count is read; without the wait, zero
    // requests might only mean too early.
    QTest::qWait(200);
    QCOMPARE(elsewhere.requests().size(), 0); // the bearer token never left for another origin
}

void GoogleCalendarRequestsTest::hostileOrFailingServers_data()
{
    using namespace std::chrono_literals;
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<bool>("listening");
    // The idle limit is the longest pause without data, and the whole limit covers the request
    // from start to end. Each row sets the one it doesn't test to 60 seconds, beyond the 30
    // seconds the test allows, so it can't be what ended the call.
    QTest::addColumn<std::chrono::milliseconds>("idle");
    QTest::addColumn<std::chrono::milliseconds>("whole");
    QTest::addColumn<QString>("description");

    const QString timedOut = QStringLiteral("Google Calendar no respondió a tiempo.");
    const QString tooLarge = QStringLiteral("Google Calendar no pudo completar la solicitud.");
    // A whole-request deadline far beyond what these rows need, so only the size limit can end them.
    QTest::newRow("endless body") << CannedResponse::endless() << true << 60000ms << 60000ms << tooLarge;
    // Unlike the endless body this one has an end, but at 209715200 bytes it is far past the size
    // limit and must be given up before it is complete.
    QTest::newRow("200 MiB body") << CannedResponse::huge(200LL << 20) << true << 60000ms << 60000ms << tooLarge;
    // Never a pause as long as the idle time-out: only the deadline can end it.
    QTest::newRow("one byte at a time") << CannedResponse::trickle(100) << true << 60000ms << 1000ms << timedOut;
    CannedResponse late = CannedResponse::json(200, "{\"items\":[]}");
    // The answer is valid and would succeed after 20 seconds, so only the 300 ms idle limit can
    // turn it into a failure.
    late.delayMs = 20000;
    QTest::newRow("no answer within the idle time-out") << late << true << 300ms << 60000ms << timedOut;
    // A 407 normally comes from a proxy. Here it must be reported like any other error status of
    // the service, with the message from its body, and not as a connection problem.
    QTest::newRow("407 from the service")
        << CannedResponse::json(407, "{\"error\":{\"message\":\"Cuota agotada\"}}") << true << 60000ms << 60000ms
        << QStringLiteral("Google Calendar respondió con error 407: Cuota agotada");
    QTest::newRow("nothing listening") << CannedResponse() << false << 60000ms << 60000ms
                                       << QStringLiteral("No pudimos conectar con Google Calendar. Revisa tu conexión.");
}

void GoogleCalendarRequestsTest::hostileOrFailingServers()
{
    QFETCH(CannedResponse, answer);
    QFETCH(bool, listening);
    QFETCH(std::chrono::milliseconds, idle);
    QFETCH(std::chrono::milliseconds, whole);
    QFETCH(QString, description);
    connectFixture();
    f->client->setRequestTimeouts({idle, whole});
    f->google.setHandler([answer](const RecordedRequest&) { return answer; });
    // Closed only now, after the fixture has set up the client, so the client still has an address
    // to call but nobody accepts the connection.
    if (!listening)
        f->google.close();

    // Where the peak can't be reset, it would include memory used by earlier tests, so the memory
    // check below is left out and only the time and the error are checked.
    const bool measured = TestSupport::resetPeakMemory();
    const qint64 before = TestSupport::residentBytes();
    QElapsedTimer elapsed;
    elapsed.start();
    const auto list = awaitTask(f->client->calendars());
    QVERIFY(!list.has_value());
    QCOMPARE(list.error().description(), description);
    // Bounded in time and memory whatever the server does (the limit itself is 32 MiB).
    QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));
    // The margin of 32 MiB on top of the size limit leaves room for buffers and the network
    // library. A client that held the whole 200 MiB answer would go well over the sum.
    if (measured)
        QVERIFY2(TestSupport::peakResidentBytes() - before < GoogleCalendarClient::maximumAnswerBytes + (32LL << 20),
                 qPrintable(QString::number((TestSupport::peakResidentBytes() - before) >> 20) + " MiB"));
}

// Runs with a QCoreApplication and no display, which is enough for the event loop that the network
// code needs.
QTEST_GUILESS_MAIN(GoogleCalendarRequestsTest)
void GoogleCalendarRequestsTest::endlessAnswerToATokenRenewalStaysBounded()
{
    // The renewal is a POST. From a server that sends as fast as it can while the interface
    // thread is busy, ten endless answers in a row never take more than the limit and a margin.
    const TestHttpServerThread fast([](const RecordedRequest&) { return CannedResponse::endless(); });
    QVERIFY(fast.baseUrl().isValid());
    // A client of its own, since the fixture's client talks to the fixture's server. All three
    // endpoints point at the fast server, and it shares the fixture's token store and directory,
    // so the tokens and client file written through the fixture are the ones it reads.
    GoogleCalendarClient client(GoogleOAuthKeychain(f->store, f->dir.path()), &f->session,
                                GoogleEndpoints{fast.baseUrl(), fast.baseUrl(), fast.baseUrl()},
                                [](const QUrl&) { return false; });
    QVERIFY(f->writeClientFile());
    const qint64 worst = TestSupport::worstPeakGrowth(10, [&] {
        // Stored again in each round so that every round starts with a token about to expire, and
        // so with the renewal POST, whatever the round before left behind.
        QVERIFY(f->storeTokens({"old", "refresh-1", now.addingSeconds(30), std::nullopt, "Bearer"}));
        const TestSupport::BusyEventLoop busy(100);
        const auto list = awaitTask(client.calendars());
        QVERIFY(!list.has_value());
        QCOMPARE(list.error().description(), QStringLiteral("Google Calendar no pudo completar la solicitud."));
    });
    // A negative result means that no peak could be measured. It has to be caught here, because it
    // would pass the comparison below without proving anything.
    if (worst < 0)
        QSKIP("the peak of resident memory cannot be reset here");
    QVERIFY2(worst < GoogleCalendarClient::maximumAnswerBytes + (32LL << 20), qPrintable(QString::number(worst >> 20) + " MiB"));
}

#include "tst_google_calendar_requests.moc"
