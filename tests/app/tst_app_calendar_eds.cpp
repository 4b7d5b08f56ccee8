// The model over the desktop's real calendar store (Evolution Data Server on the test
// run's private bus): start-up finds out that the calendars can be read, and a refresh
// publishes the seeded events and a suggestion. With the store stopped (SIGSTOP), Google
// Calendar (served on 127.0.0.1) is still read and shown on its own.
#include "AppTestSupport.h"
#include "EdsFixture.h"
#include "StoppedProcesses.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "clock/Clock.h"
#include "platform/EdsCalendarStore.h"

#include <QTest>

namespace {

// Runs an operation of the model to its end.
void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
Timestamp utc(const char* iso) { return *Timestamp::parseIso8601(QString::fromLatin1(iso)); }
} // namespace

// A model over the real calendar store, with a library of its own; its monitor
// waits an hour unless a test says otherwise.
struct ModelOverEds {
    QTemporaryDir data;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;
    // `google`, when given, serves Google Calendar; the model starts connected to it.
    explicit ModelOverEds(const TestHttpServer* google = nullptr)
    {
        AppTestOptions options;
        options.calendarStore = [] { return std::make_unique<EdsCalendarStore>(); };
        if (google) {
            options.googleEndpoints = {google->baseUrl(), google->baseUrl(), google->baseUrl()};
            writeGoogleClientFile(data.path() + QStringLiteral("/Merivane"));
            storeGoogleTokens(handles, data.path() + QStringLiteral("/Merivane"));
        }
        model = std::make_unique<AppModel>(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options),
                                           openTestLibrary(data.path()));
        model->setCalendarMonitorInterval(std::chrono::hours(1));
    }
};

class AppCalendarEdsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EdsFixture> m_eds;
    QTemporaryDir m_dir;
    QString m_work;

    QStringList ourEvents(const AppModel& model) const
    {
        QStringList out;
        for (const CalendarEventSnapshot& e : model.calendarEvents())
            if (e.calendarIdentifier == m_work)
                out << e.id.mid(m_work.size() + 1);
        return out;
    }

private slots:
    void initTestCase()
    {
        m_eds = std::make_unique<EdsFixture>();
        QVERIFY2(m_eds->ok(), qPrintable(m_eds->error()));
        const QString ics = m_dir.filePath(QStringLiteral("trabajo.ics"));
        QVERIFY(QFile::copy(TestSupport::fixturePath(QStringLiteral("calendar-eds/trabajo.ics")), ics));
        QFile::setPermissions(ics, QFile::ReadOwner | QFile::WriteOwner);
        m_work = EdsFixture::uniqueUid(QStringLiteral("model-work"));
        QVERIFY2(m_eds->addCalendar(m_work, QStringLiteral("Trabajo"), QStringLiteral("local"),
                                    QStringLiteral("#1a73e8"), ics),
                 qPrintable(m_eds->error()));
    }

    void cleanupTestCase() { m_eds.reset(); }

    void aRealRefreshPublishesTheSeededCalendar()
    {
        // Two minutes before the New York call, whose room is used again a week later.
        ScopedClock clock(utc("2030-03-05T13:58:30Z"));
        ModelOverEds m;
        AppModel& model = *m.model;

        // Nobody asked for access: start-up finds out by itself and refreshes.
        QTRY_VERIFY_WITH_TIMEOUT(model.lastCalendarRefreshAt().has_value(), 60000);
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(model.hasCalendarSource());

        const auto option = std::find_if(model.calendarOptions().begin(), model.calendarOptions().end(),
                                          [&](const CalendarOption& o) { return o.id == m_work; });
        QVERIFY(option != model.calendarOptions().end());
        QCOMPARE(option->title, QStringLiteral("Trabajo"));
        QCOMPARE(option->colorHex, QStringLiteral("#1A73E8"));

        const QStringList expected{"ny-call/20300305T140000Z", "sales",
                                   "untitled",                 "focus",
                                   "standup/20300311T100000Z", "ny-call/20300312T130000Z",
                                   "standup/20300318T100000Z"};
        QCOMPARE(ourEvents(model), expected);
        QVERIFY(model.recommendedEvent());
        QCOMPARE(model.recommendedEvent()->id, m_work + QStringLiteral("/ny-call/20300305T140000Z"));
        QCOMPARE(AppModel::recommendationTimingDescription(*model.recommendedEvent(), Clock::now()),
                 QStringLiteral("Comienza en 2 minutos"));

        // Leaving the calendar out of the selection takes its events away.
        finish(model.setCalendarEnabled(m_work, false));
        QVERIFY(ourEvents(model).isEmpty());
        QVERIFY(!model.recommendedEvent());
        finish(model.setCalendarEnabled(m_work, true));
        QCOMPARE(ourEvents(model), expected);
    }

    // The calendar server stops (SIGSTOP) with the events read: the refresh the
    // monitor starts waits for it, but the suggestion follows the clock from what was
    // read, and a refresh asked for meanwhile ends, as the monitor's does, with every
    // event once the server runs.
    void aStoppedCalendarServerHoldsNothingElse()
    {
        Timestamp now = utc("2030-03-05T13:58:30Z");
        ScopedClock clock([&] { return now; });
        ModelOverEds m;
        AppModel& model = *m.model;
        QTRY_VERIFY_WITH_TIMEOUT(model.lastCalendarRefreshAt().has_value(), 60000);
        QVERIFY(model.recommendedEvent());
        QCOMPARE(model.recommendedEvent()->id, m_work + QStringLiteral("/ny-call/20300305T140000Z"));
        QStringList expected = ourEvents(model);
        expected.removeOne(QStringLiteral("ny-call/20300305T140000Z")); // over by the refresh below

        const QList<qint64> pids = EdsFixture::servicePids();
        QVERIFY(pids.size() >= 2); // the registry and the calendar factory
        StoppedProcesses stopped(pids);
        // An hour later the call has ended and the sales meeting is about to start; the
        // last refresh is old, so the monitor's tick refreshes.
        now = utc("2030-03-05T14:58:30Z");
        model.setCalendarMonitorInterval(std::chrono::milliseconds(50));
        QTRY_VERIFY_WITH_TIMEOUT(model.recommendedEvent() && model.recommendedEvent()->id == m_work + QStringLiteral("/sales"),
                                 10000);
        model.setCalendarMonitorInterval(std::chrono::hours(1));
        QCoro::Task<> asked = model.refreshCalendar();

        stopped.resume();
        QTRY_VERIFY_WITH_TIMEOUT(asked.isReady(), 60000);
        QCOMPARE(model.lastCalendarRefreshAt(), std::optional(now));
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QCOMPARE(ourEvents(model), expected);
        QCOMPARE(model.recommendedEvent()->id, m_work + QStringLiteral("/sales"));
    }

    // The desktop's calendar server is stopped from the start: Google's events show
    // and refresh on their own, the desktop's join once it runs, and a late read
    // never brings back what a disconnection took away.
    void googleIsReadWhileTheDesktopServerIsStopped();
};

// Google Calendar served on 127.0.0.1: one calendar whose events the test sets.
struct GoogleServer {
    TestHttpServer http;
    QByteArray events = R"({"items":[]})";
    GoogleServer()
    {
        http.setHandler([this](const RecordedRequest& r) {
            const QByteArray path = r.path();
            if (path == "/calendar/v3/users/me/calendarList")
                return CannedResponse::json(200, R"({"items":[{"id":"primary@x","summary":"Agenda","primary":true}]})");
            if (path == "/calendar/v3/calendars/primary%40x/events" || path == "/calendar/v3/calendars/primary@x/events")
                return CannedResponse::json(200, events);
            return CannedResponse::json(404, "{}");
        });
    }
    int eventReads() const
    {
        return int(std::count_if(http.requests().begin(), http.requests().end(),
                                 [](const RecordedRequest& r) { return r.path().endsWith("/events"); }));
    }
};

QByteArray googleEvent(const QByteArray& id, const QByteArray& title, const char* begins, const char* ends,
                       const QByteArray& extra = "\"attendees\":[{\"email\":\"luis@globex.cl\"}]")
{
    return "{\"id\":\"" + id + "\",\"summary\":\"" + title + "\",\"start\":{\"dateTime\":\"" + begins
        + "\"},\"end\":{\"dateTime\":\"" + ends + "\"}," + extra + "}";
}

// Each process as `pid name (state)`, from /proc: what a stop did to them.
QString describeProcesses(const QList<qint64>& pids)
{
    QStringList out;
    for (qint64 pid : pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        QString name, state;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Name:"))
                    name = QString::fromUtf8(line.mid(5).trimmed());
                else if (line.startsWith("State:"))
                    state = QString::fromUtf8(line.mid(6).trimmed());
            }
        out << QStringLiteral("%1 %2 (%3)").arg(pid).arg(name, state);
    }
    return out.join(QStringLiteral(", "));
}

QString recommendedID(const AppModel& model)
{
    return model.recommendedEvent() ? model.recommendedEvent()->id : QStringLiteral("(ninguno)");
}

void AppCalendarEdsTest::googleIsReadWhileTheDesktopServerIsStopped()
{
    Timestamp now = utc("2030-03-05T13:58:30Z");
    ScopedClock clock([&] { return now; });
    GoogleServer google;
    QVERIFY(google.http.listen());
    // A review in a minute, and the New York call again as Google lists it.
    google.events = "{\"items\":[" + googleEvent("review", "Revisión con Globex", "2030-03-05T13:59:30Z", "2030-03-05T14:30:00Z")
        + "," + googleEvent("ny", "LLAMADA con Nueva York", "2030-03-05T14:00:00Z", "2030-03-05T14:30:00Z",
                            "\"hangoutLink\":\"https://meet.google.com/abc-defg-hij\"")
        + "]}";

    // The calendar server is stopped before the application starts (its registry at
    // least: the calendars are reached through it).
    const QList<qint64> pids = EdsFixture::servicePids();
    QVERIFY(!pids.isEmpty());
    StoppedProcesses stopped(pids);
    ModelOverEds m(&google.http);
    AppModel& model = *m.model;

    // Google's events show, and the suggestion with them, while the desktop's wait.
    QTRY_COMPARE_WITH_TIMEOUT(recommendedID(model), QStringLiteral("google:primary@x:review"), 20000);
    QCOMPARE(model.calendarEvents().size(), size_t(2));
    QVERIFY(ourEvents(model).isEmpty());
    QVERIFY2(!model.lastCalendarRefreshAt(), qPrintable(QStringLiteral("a whole picture while stopped: %1 of ours, %5 calendars offered, source %6, error %2, stopped %3")
                                                             .arg(ourEvents(model).size())
                                                             .arg(model.errorMessage().value_or(QStringLiteral("none")))
                                                             .arg(describeProcesses(pids))
                                                             .arg(model.calendarOptions().size())
                                                             .arg(model.hasCalendarSource()))); // no whole picture yet
    QCOMPARE(model.googleCalendarConnectionDescription(), QStringLiteral("Conectado · 1 calendario"));

    // Google has news: a refresh shows them at once.
    google.events = "{\"items\":[" + googleEvent("review", "Revisión con Globex", "2030-03-05T13:59:30Z", "2030-03-05T14:30:00Z")
        + "," + googleEvent("ny", "LLAMADA con Nueva York", "2030-03-05T14:00:00Z", "2030-03-05T14:30:00Z",
                            "\"hangoutLink\":\"https://meet.google.com/abc-defg-hij\"")
        + "," + googleEvent("plan", "Planificación", "2030-03-06T10:00:00Z", "2030-03-06T11:00:00Z") + "]}";
    const int googleReads = google.eventReads();
    QCoro::Task<> asked = model.refreshCalendar();
    QTRY_COMPARE_WITH_TIMEOUT(model.calendarEvents().size(), size_t(3), 20000);
    QVERIFY(google.eventReads() > googleReads);

    // The server runs again: its events join, the call listed once (the desktop's copy).
    stopped.resume();
    const QStringList expected{"ny-call/20300305T140000Z", "sales",
                               "untitled",                 "focus",
                               "standup/20300311T100000Z", "ny-call/20300312T130000Z",
                               "standup/20300318T100000Z"};
    QTRY_COMPARE_WITH_TIMEOUT(ourEvents(model), expected, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(asked.isReady(), 60000);
    QStringList all;
    for (const CalendarEventSnapshot& e : model.calendarEvents())
        all << (e.calendarIdentifier == m_work ? e.id.mid(m_work.size() + 1) : e.id);
    QCOMPARE(all, (QStringList{"google:primary@x:review", "ny-call/20300305T140000Z", "sales", "google:primary@x:plan",
                               "untitled", "focus", "standup/20300311T100000Z", "ny-call/20300312T130000Z",
                               "standup/20300318T100000Z"}));
    QCOMPARE(recommendedID(model), QStringLiteral("google:primary@x:review"));
    QCOMPARE(model.lastCalendarRefreshAt(), std::optional(now));
    QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));

    // Stopped again an hour later: the desktop's read waits, Google's goes on; a
    // disconnection takes Google's events away at once, and says so.
    const QList<qint64> running = EdsFixture::servicePids();
    QVERIFY(running.size() >= 2); // the registry and the calendar factory
    StoppedProcesses again(running);
    now = utc("2030-03-05T14:58:30Z");
    google.events = "{\"items\":[" + googleEvent("late", "Cierre con Globex", "2030-03-05T14:59:30Z", "2030-03-05T15:30:00Z")
        + "]}";
    QCoro::Task<> second = model.refreshCalendar();
    QTRY_COMPARE_WITH_TIMEOUT(recommendedID(model), QStringLiteral("google:primary@x:late"), 20000);
    QVERIFY(ourEvents(model).contains(QStringLiteral("ny-call/20300305T140000Z"))); // as last read
    QCoro::Task<> third = model.refreshCalendar(); // joins the read that waits
    QCoro::Task<> disconnected = model.disconnectGoogleCalendar();
    QTRY_VERIFY_WITH_TIMEOUT(disconnected.isReady(), 20000);
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Google Calendar OAuth se desconectó de este equipo.")));
    QCOMPARE(ourEvents(model).size(), model.calendarEvents().size());
    // From what the desktop last gave: the call is over, sales starts in 90 s.
    QCOMPARE(recommendedID(model), m_work + QStringLiteral("/sales"));
    QVERIFY(!second.isReady() && !third.isReady());

    again.resume();
    QTRY_VERIFY_WITH_TIMEOUT(second.isReady() && third.isReady(), 60000);
    QStringList later = expected;
    later.removeOne(QStringLiteral("ny-call/20300305T140000Z"));
    QCOMPARE(ourEvents(model), later);
    QCOMPARE(ourEvents(model).size(), model.calendarEvents().size());
    QCOMPARE(recommendedID(model), m_work + QStringLiteral("/sales"));
}

QTEST_GUILESS_MAIN(AppCalendarEdsTest)
#include "tst_app_calendar_eds.moc"
