// The calendar service over the test run's real Evolution Data Server, with seeded calendars.
#include "AwaitTask.h"
#include "EdsFixture.h"

#include "StoppedProcesses.h"
#include "TestSupport.h"
#include "calendar/CalendarService.h"
#include "platform/EdsCalendarStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <optional>

namespace {

// Seeds three calendars in the Evolution Data Server and compares what CalendarService reads
// through EdsCalendarStore with values written out here. Both sides are turned into text by the
// described functions, so a mismatch shows as readable JSON or lines. The uids filled in by
// initTestCase are shared by the tests. Order matters: Qt Test runs them as declared, and the
// change test retitles the "sales" event, so the comparison with the fixture comes before it, and
// the hung-server test after it compares with a read of its own.
Timestamp utc(const char* iso) { return *Timestamp::parseIso8601(QString::fromLatin1(iso)); }

// Participant identities are new on every read; everything else must match exactly.
QString described(std::vector<CalendarEventSnapshot> events, bool expected = false)
{
    QJsonArray out;
    for (CalendarEventSnapshot& e : events) {
        for (Participant& p : e.participants) {
            // An event that was read must give its participants an identity. A null one gets a
            // marker in the name, which makes the comparison fail; expected participants are built
            // with null ids, so they are exempt. After that the ids are blanked on both sides.
            if (!expected && p.id.isNull())
                p.name += QStringLiteral(" (sin identidad)");
            p.id = QUuid();
        }
        out.append(e.toJson());
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
}

QStringList described(const std::vector<CalendarOption>& options)
{
    QStringList out;
    for (const CalendarOption& o : options)
        out << QStringList{o.id, o.title, o.sourceTitle, o.colorHex, rawValue(o.provider)}.join(u'|');
    return out;
}

// The id is left null on purpose: described blanks the ids it compares.
Participant person(const QString& name, std::optional<QString> email, std::optional<QString> company)
{
    return Participant{QUuid(), name, std::move(email), std::move(company)};
}

} // namespace

class CalendarEdsStoreTest : public QObject {
    Q_OBJECT

    EdsFixture* m_eds = nullptr;
    QTemporaryDir m_dir;
    QString m_work, m_family, m_broken;

    // The events are listed by start time because the comparison goes by position. There are seven
    // with the flag set and six without it, and an event added to the .ics file inside the tested
    // window has to be added here at its place in that order.
    std::vector<CalendarEventSnapshot> fixtureEvents(bool includeEventsWithoutParticipants) const
    {
        const Participant ana = person(QStringLiteral("Ana Pérez"), QStringLiteral("ana@acme-corp.com"), QStringLiteral("Acme Corp"));
        auto event = [&](const QString& uid, const QString& title, const char* start, const char* end) {
            CalendarEventSnapshot e;
            // Ids are calendar uid, slash, event uid. An occurrence of a repeating event also
            // carries its original start in UTC, which keeps the occurrences of one series apart.
            e.id = m_work + u'/' + uid;
            e.title = title;
            e.startDate = utc(start);
            e.endDate = utc(end);
            e.calendarIdentifier = m_work;
            e.calendarTitle = QStringLiteral("Trabajo");
            return e;
        };
        std::vector<CalendarEventSnapshot> out;
        // Eastern time, before the daylight-saving change of 10 March: UTC-5.
        auto ny1 = event(QStringLiteral("ny-call/20300305T140000Z"), QStringLiteral("Llamada con Nueva York"),
                         "2030-03-05T14:00:00Z", "2030-03-05T14:30:00Z");
        // Together with ny2 this checks time zones: 14:00 UTC at UTC-5 and 13:00 UTC at UTC-4 are
        // both 9:00 in New York, so the series keeps its local hour across the change.
        ny1.meetingURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
        out.push_back(ny1);
        auto sales = event(QStringLiteral("sales"), QStringLiteral("Reunión de ventas"), "2030-03-05T15:00:00Z",
                           "2030-03-05T16:00:00Z");
        sales.location = QStringLiteral("Sala 3 o https://teams.microsoft.com/l/meetup-join/abc");
        // The link is the one found inside the location text, while the location itself is kept
        // whole.
        sales.meetingURL = QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/abc"));
        // Covers the forms a participant can take. A company comes from the mail domain:
        // acme-corp.com gives "Acme Corp" and ventas.globex.cl gives "Ventas", its first label,
        // but gmail.com gives none. Luis has his address for a name, and the last two have no
        // address, so no company either.
        sales.participants = {ana,
                              person(QStringLiteral("luis@gmail.com"), QStringLiteral("luis@gmail.com"), std::nullopt),
                              person(QStringLiteral("Carla"), QStringLiteral("carla@ventas.globex.cl"), QStringLiteral("Ventas")),
                              person(QStringLiteral("Sala Norte"), std::nullopt, std::nullopt),
                              person(QStringLiteral("Participante"), std::nullopt, std::nullopt)};
        out.push_back(sales);
        auto untitled = event(QStringLiteral("untitled"), QStringLiteral("Reunión sin título"), "2030-03-07T09:00:00Z",
                              "2030-03-07T09:30:00Z");
        untitled.location = QStringLiteral("whereby.com/acme");
        untitled.meetingURL = QUrl(QStringLiteral("http://whereby.com/acme"));
        out.push_back(untitled);
        // The flag decides only this event, which has neither participants nor a meeting link. The
        // New York call and the untitled meeting have no participants either, but they have a link
        // and are expected in both cases.
        if (includeEventsWithoutParticipants)
            out.push_back(event(QStringLiteral("focus"), QStringLiteral("Bloque de foco"), "2030-03-07T14:00:00Z",
                                "2030-03-07T16:00:00Z"));
        // An occurrence moved out of its series: the id keeps the original slot, 11 March at
        // 10:00, while the start is the new one, 12 March at 11:00. The new start decides its
        // place, ahead of the New York call at 13:00.
        auto moved = event(QStringLiteral("standup/20300311T100000Z"), QStringLiteral("Standup semanal (movido)"),
                           "2030-03-12T11:00:00Z", "2030-03-12T11:30:00Z");
        moved.participants = {ana};
        out.push_back(moved);
        // After the change: UTC-4.
        auto ny2 = event(QStringLiteral("ny-call/20300312T130000Z"), QStringLiteral("Llamada con Nueva York"),
                         "2030-03-12T13:00:00Z", "2030-03-12T13:30:00Z");
        ny2.meetingURL = ny1.meetingURL;
        out.push_back(ny2);
        auto standup = event(QStringLiteral("standup/20300318T100000Z"), QStringLiteral("Standup semanal"),
                             "2030-03-18T10:00:00Z", "2030-03-18T10:30:00Z");
        standup.participants = {ana};
        out.push_back(standup);
        return out;
    }

private slots:
    void initTestCase()
    {
        m_eds = new EdsFixture;
        QVERIFY2(m_eds->ok(), qPrintable(m_eds->error()));
        const QString ics = m_dir.filePath(QStringLiteral("trabajo.ics"));
        // The calendar works on a copy because it is writable and a later test changes an event in
        // it; the fixture file must stay as it is.
        QVERIFY(QFile::copy(TestSupport::fixturePath(QStringLiteral("calendar-eds/trabajo.ics")), ics));
        // QFile::copy carries the permissions over, so a read-only fixture would give a calendar
        // file that cannot be written.
        QFile::setPermissions(ics, QFile::ReadOwner | QFile::WriteOwner);
        m_work = EdsFixture::uniqueUid(QStringLiteral("work"));
        m_family = EdsFixture::uniqueUid(QStringLiteral("family"));
        m_broken = EdsFixture::uniqueUid(QStringLiteral("broken"));
        QVERIFY2(m_eds->addCalendar(m_work, QStringLiteral("Trabajo"), QStringLiteral("local"), QStringLiteral("#1a73e8"), ics),
                 qPrintable(m_eds->error()));
        // Has no file of its own and no events. It is here for its lower-case name and for its
        // colour in rgb() form.
        QVERIFY2(m_eds->addCalendar(m_family, QStringLiteral("familia"), QStringLiteral("local"),
                                    QStringLiteral("rgb(51,182,121)")),
                 qPrintable(m_eds->error()));
        // An account whose backend is not installed: listed, but it cannot be opened. Its
        // colour cannot be read either.
        QVERIFY2(m_eds->addCalendar(m_broken, QStringLiteral("Cuenta sin módulo"), QStringLiteral("merivane-missing"),
                                    QStringLiteral("sin color")),
                 qPrintable(m_eds->error()));
    }

    // Removes the seeded calendars from the server while m_dir, which holds the calendar file,
    // still exists. If initTestCase stopped early, this still cleans up whatever was created.
    void cleanupTestCase() { delete m_eds; }

    void accessIsGrantedWhenTheRegistryOpens()
    {
        CalendarService service(std::make_unique<EdsCalendarStore>());
        // Creating the service must not decide anything about access; the status changes only once
        // requestAccess has been answered.
        QCOMPARE(service.authorizationStatus(), CalendarAuthorizationStatus::notDetermined);
        const auto granted = awaitTask(service.requestAccess());
        QVERIFY2(granted.has_value(), qPrintable(granted.has_value() ? QString() : granted.error().description()));
        QCOMPARE(service.authorizationStatus(), CalendarAuthorizationStatus::fullAccess);
    }

    void calendarsAreOfferedByAccountThenName()
    {
        CalendarService service(std::make_unique<EdsCalendarStore>());
        const std::vector<CalendarOption> all = awaitTask(service.availableCalendars());
        std::vector<CalendarOption> ours;
        // The server also lists calendars that this test did not seed. Filtering keeps the order
        // of the answer, so the comparison below still checks the sorting.
        for (const CalendarOption& o : all)
            if (o.id == m_work || o.id == m_family || o.id == m_broken)
                ours.push_back(o);
        // The account's title is taken from the answer instead of being written here, so the test
        // does not depend on its wording. All three calendars must show the same one, as they
        // share a parent.
        const QString account = [&] {
            for (const CalendarOption& o : all)
                if (o.id == m_work)
                    return o.sourceTitle;
            return QString();
        }();
        QVERIFY(!account.isEmpty()); // the built-in "on this computer" account
        // The order within the account ignores case: "familia" falls between "Cuenta" and
        // "Trabajo", whereas a plain comparison of characters would put it last. Colours come out
        // as upper-case hex: rgb(51,182,121) is 33, B6, 79, and the unreadable "sin color" falls
        // back to #7C6BF2.
        const std::vector<CalendarOption> expected = {
            {m_broken, QStringLiteral("Cuenta sin módulo"), account, QStringLiteral("#7C6BF2"), CalendarOption::Provider::other},
            {m_family, QStringLiteral("familia"), account, QStringLiteral("#33B679"), CalendarOption::Provider::local},
            {m_work, QStringLiteral("Trabajo"), account, QStringLiteral("#1A73E8"), CalendarOption::Provider::local},
        };
        QCOMPARE(described(ours), described(expected));
        const auto personal = std::find_if(all.begin(), all.end(), [](const CalendarOption& o) {
            return o.id == QStringLiteral("system-calendar");
        });
        QVERIFY(personal != all.end());
        QCOMPARE(personal->provider, CalendarOption::Provider::local);
    }

    void upcomingEventsFollowTheFixture_data()
    {
        QTest::addColumn<bool>("includeWithoutParticipants");
        QTest::addColumn<bool>("useAllCalendars");
        // With all calendars in use the list must still match exactly, so no other calendar on
        // this server may hold events in the tested window.
        QTest::newRow("meetings only, all calendars") << false << true;
        QTest::newRow("every event, all calendars") << true << true;
        QTest::newRow("every event, chosen calendars") << true << false;
    }

    void upcomingEventsFollowTheFixture()
    {
        QFETCH(bool, includeWithoutParticipants);
        QFETCH(bool, useAllCalendars);
        CalendarService service(std::make_unique<EdsCalendarStore>());
        // The calendar that cannot be opened is chosen too: it is skipped, nothing fails.
        const auto events = awaitTask(service.upcomingEvents({m_work, m_family, m_broken}, useAllCalendars,
                                                       includeWithoutParticipants, utc("2030-03-04T00:00:00Z"),
                                                       utc("2030-03-19T00:00:00Z")));
        QCOMPARE(described(events), described(fixtureEvents(includeWithoutParticipants), true));
    }

    void onlyTheChosenCalendarsAreRead()
    {
        CalendarService service(std::make_unique<EdsCalendarStore>());
        // The window is the one in which the work calendar has seven events, so an empty answer
        // shows that the other calendars were left out. An unknown id is treated alike: it neither
        // fails nor widens the read to every calendar.
        const auto onlyBroken = awaitTask(service.upcomingEvents({m_broken}, false, true, utc("2030-03-04T00:00:00Z"),
                                                           utc("2030-03-19T00:00:00Z")));
        QVERIFY(onlyBroken.empty());
        const auto unknown = awaitTask(service.upcomingEvents({QStringLiteral("no-such-calendar")}, false, true,
                                                        utc("2030-03-04T00:00:00Z"), utc("2030-03-19T00:00:00Z")));
        QVERIFY(unknown.empty());
    }

    void aChangeFromAnotherProcessIsReportedOnce()
    {
        CalendarService service(std::make_unique<EdsCalendarStore>());
        int replaced = 0, calls = 0;
        // Registering a second observer replaces the first, so this counter must still be 0 at the
        // end.
        service.observeChanges([&] { ++replaced; });
        service.observeChanges([&] { ++calls; });
        // Opens every calendar and its view, so the store is watching before the change.
        awaitTask(service.upcomingEvents({}, true, true, utc("2030-03-04T00:00:00Z"), utc("2030-03-19T00:00:00Z")));
        // Each run writes the same title, so the second and third change no text: the test counts
        // saved modifications, not differences in the event.
        const auto touch = [&] {
            QProcess process;
            process.start(QStringLiteral(EDS_CALENDAR_TOUCH), {m_work, QStringLiteral("sales"), QStringLiteral("Ventas: cierre")});
            QVERIFY(process.waitForFinished(30000));
            QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        };
        // A first change is reported after whatever notices opening the views brought.
        touch();
        QTRY_VERIFY_WITH_TIMEOUT(calls >= 1, 15000);
        // Drops the first report and any notices from opening the views, so the exact counts below
        // cover only the next two changes.
        calls = 0;
        replaced = 0;

        touch();
        QTRY_VERIFY_WITH_TIMEOUT(calls >= 1, 15000);
        // Another change, reported in turn: a second report of the one before would have come first.
        touch();
        QTRY_VERIFY_WITH_TIMEOUT(calls >= 2, 15000);
        QCOMPARE(calls, 2);
        QCOMPARE(replaced, 0);

        // The window ends at 15:30, halfway through the event (15:00 to 16:00), and overlapping it
        // is enough to be returned. The call that ended at 14:30 stays out, which leaves one
        // event, and its new title shows that the read did not use old data.
        const auto events = awaitTask(service.upcomingEvents({m_work}, false, false, utc("2030-03-05T15:00:00Z"),
                                                       utc("2030-03-05T15:30:00Z")));
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(events[0].title, QStringLiteral("Ventas: cierre"));
    }

    // The calendar server hangs (SIGSTOP) while events are read: nothing is held
    // meanwhile, and the read completes with every event once it runs again.
    void aHungCalendarServerIsReadOnceItRuns()
    {
        CalendarService service(std::make_unique<EdsCalendarStore>());
        // Opened first, as a running application has it.
        const auto before = awaitTask(service.upcomingEvents({m_work}, false, true, utc("2030-03-04T00:00:00Z"),
                                                             utc("2030-03-19T00:00:00Z")));
        // Only the number is compared with the fixture, because the change test has already given
        // one event another title. The content of this read is the reference for the one made
        // below.
        QCOMPARE(before.size(), fixtureEvents(true).size());
        // Asked after the first read, when both services are running and have their names on the
        // bus. Earlier, the factory might not have been started yet.
        const QList<qint64> pids = EdsFixture::servicePids();
        QVERIFY(pids.size() >= 2); // the registry and the calendar factory
        StoppedProcesses hung(pids);

        std::optional<std::vector<CalendarEventSnapshot>> read;
        QElapsedTimer asking;
        asking.start();
        // A QCoro task starts at once and runs on this thread until it first has to wait, so the
        // time measured next is how long the call held the caller. The result stays empty until
        // the coroutine finishes.
        QCoro::Task<> reading = readInto(service, m_work, utc("2030-03-04T00:00:00Z"), utc("2030-03-19T00:00:00Z"), read);
        // The asking thread is not held (a blocking call would hold it for D-Bus's 25 s).
        // Whether the read waits for the server or is answered from what the client
        // already holds depends on which of its processes serve it: either is right.
        QVERIFY(asking.elapsed() < 5000);
        QTest::qWait(1000); // the time the server stays stopped
        // The processes have to run again before the wait below, since a read that depends on them
        // cannot finish while they are stopped.
        hung.resume();
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 30000);
        QCOMPARE(described(*read), described(before));
    }

    // The id and the times are taken by value because the coroutine outlives the call that starts
    // it. The service and `out` are references, so the caller must keep both alive until the
    // result is there. Qt Test does not run this as a test, although it stands among the slots,
    // because it takes parameters.
    static QCoro::Task<> readInto(CalendarService& s, QString id, Timestamp from, Timestamp through,
                                  std::optional<std::vector<CalendarEventSnapshot>>& out)
    {
        QSet<QString> ids;
        ids.insert(id);
        out = co_await s.upcomingEvents(ids, false, true, from, through);
    }
};

QTEST_GUILESS_MAIN(CalendarEdsStoreTest)
#include "tst_calendar_eds_store.moc"
