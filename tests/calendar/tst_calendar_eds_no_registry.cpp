// Without a calendar registry to talk to, access is refused and both readers give nothing.
#include "AwaitTask.h"
#include "TestSupport.h"
#include "calendar/CalendarService.h"
#include "platform/EdsCalendarStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Starts a private D-Bus daemon that offers no services and checks that CalendarService refuses
// access and returns empty lists. The one test runs twice, first against a socket path where
// nothing listens, then against that daemon, where the registry cannot be found. Each row sets the
// session bus address before it creates the store, since the address is read when a connection is
// made.
class CalendarEdsNoRegistryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_bus; // a session bus that knows no services at all

private slots:
    void initTestCase()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The daemon picks its own socket name inside the temporary directory. No service
        // directory is configured, so a request for the calendar registry cannot start one.
        f.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(m_dir.path())
                + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                  "<allow receive_sender=\"*\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
        f.close();
        // Without forking, the daemon stays the child that cleanupTestCase can stop. It prints its
        // address on standard output, which is where the second row reads it.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY(TestSupport::waitForLine(m_bus));
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        if (!m_bus.waitForFinished(5000))
            m_bus.kill();
    }

    // The rows run in order: GLib keeps the first session bus it reaches.
    void accessIsDenied_data()
    {
        QTest::addColumn<bool>("busRunning");
        QTest::newRow("no session bus") << false;
        QTest::newRow("registry service not installed") << true;
    }

    void accessIsDenied()
    {
        QFETCH(bool, busRunning);
        // readLine consumes the address that initTestCase waited for, so only one row can take it.
        const QByteArray address = busRunning ? m_bus.readLine().trimmed()
                                              : QByteArray("unix:path=") + QFile::encodeName(m_dir.filePath(QStringLiteral("none")));
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        CalendarService service(std::make_unique<EdsCalendarStore>());
        const auto granted = awaitTask(service.requestAccess());
        QVERIFY(!granted.has_value());
        QCOMPARE(granted.error().kind, CalendarService::CalendarError::Kind::accessDenied);
        QCOMPARE(granted.error().description(), QStringLiteral("Merivane no tiene acceso de lectura al calendario."));
        QCOMPARE(service.authorizationStatus(), CalendarAuthorizationStatus::denied);
        QVERIFY(awaitTask(service.availableCalendars()).empty());
        // The range runs from 1970 to 2096 with every calendar and every event allowed, so an
        // empty answer cannot come from the filters.
        QVERIFY(awaitTask(service.upcomingEvents({}, true, true, Timestamp::fromUnixSeconds(0),
                                           Timestamp::fromUnixSeconds(4e9)))
                    .empty());
    }
};

QTEST_GUILESS_MAIN(CalendarEdsNoRegistryTest)
#include "tst_calendar_eds_no_registry.moc"
