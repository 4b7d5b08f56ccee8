// The model over the desktop's real calendar store (Evolution Data Server on the test
// run's private bus): start-up finds out that the calendars can be read, and a refresh
// publishes the seeded events and a suggestion.
#include "AppTestSupport.h"
#include "EdsCalendarStore.h"
#include "EdsFixture.h"
#include "StoppedProcesses.h"
#include "TestSupport.h"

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
    ModelOverEds()
    {
        AppTestOptions options;
        options.calendarStore = [] { return std::make_unique<EdsCalendarStore>(); };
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
        QCOMPARE(AppModel::recommendationTimingDescription(*model.recommendedEvent(), Timestamp::now()),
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
};

QTEST_GUILESS_MAIN(AppCalendarEdsTest)
#include "tst_app_calendar_eds.moc"
