/*
 * Drives the notification center against a fake server in a process of its own, checking both what
 * the center reports and which calls the server recorded. Where a test starts a server, it does so
 * before building the center, then registers the categories before adding requests. Coroutines are
 * run to their end with QCoro::waitFor, while effects that come by D-Bus signal or timer are
 * polled with a time limit, which also keeps the event loop running. Servers, centers and clocks
 * are local to a test, so nothing carries over between tests.
 */
#include "FakeNotificationServerProcess.h"
#include "StoppedProcesses.h"
#include "clock/Clock.h"
#include "platform/FreedesktopNotificationCenter.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {
// Both registers the category and tags each request, which ties a request to its two buttons.
const QString category = QStringLiteral("MEETING");

QList<NotificationCategory> categories()
{
    return {{category,
             {{QStringLiteral("START"), QStringLiteral("Comenzar a grabar"), true},
              {QStringLiteral("DISMISS"), QStringLiteral("Ahora no"), false}}}};
}

// Equal arguments build equal requests, so tests compare what the center returns with one built
// afresh. Without a fire date a request is posted at once; with one it stays pending until the
// clock gets there.
NotificationRequest request(const QString& id, const QString& body = QStringLiteral("cuerpo"),
                            std::optional<Timestamp> fireDate = std::nullopt)
{
    return {id,
            {QStringLiteral("¿Comenzamos a grabar?"), body, category,
             QVariantMap{{QStringLiteral("calendarEventID"), QStringLiteral("event-1")}}},
            fireDate};
}

// Moves with the test, so scheduled requests fire exactly when the test says.
struct TestClock {
    Timestamp now = Timestamp::fromReferenceSeconds(800'000'000);
    // The lambda reads now through this on each call, so assigning now moves time for the center.
    // It also means the object must stay where it was built, and must outlive the center that asks
    // it.
    ScopedClock scope{[this] { return now; }};
};
} // namespace

// Qt Test runs the private slots as tests, calling one that has a _data partner once for each row.
class FreedesktopNotificationCenterTest : public QObject {
    Q_OBJECT
private slots:
    void authorizationFollowsTheServer_data();
    void authorizationFollowsTheServer();
    void notifySendsActionsAndEscapesMarkup_data();
    void notifySendsActionsAndEscapesMarkup();
    void actionInvokedOnlyFromTheIssuingServer();
    void deliveredNotificationsCloseBothWays();
    void pendingRequestsWaitForTheirTime();
    void timerDeliversADueRequest();
    void aHungServerIsToldAndUsedAgainWhenItRuns();
};

void FreedesktopNotificationCenterTest::authorizationFollowsTheServer_data()
{
    QTest::addColumn<QString>("capabilities"); // empty: no server at all
    QTest::addColumn<NotificationAuthorization>("expected");
    QTest::newRow("no server") << QString() << NotificationAuthorization::unavailable;
    // This server runs but cannot show buttons, so a request is refused although something would
    // answer it.
    QTest::newRow("no actions") << "body,body-markup" << NotificationAuthorization::noActions;
    QTest::newRow("actions") << "actions,body" << NotificationAuthorization::authorized;
}

void FreedesktopNotificationCenterTest::authorizationFollowsTheServer()
{
    QFETCH(QString, capabilities);
    QFETCH(NotificationAuthorization, expected);
    FakeNotificationServerProcess server;
    if (!capabilities.isEmpty())
        QVERIFY(server.start(capabilities));
    FreedesktopNotificationCenter center;
    center.setNotificationCategories(categories());
    QCOMPARE(QCoro::waitFor(center.authorizationStatus()), expected);

    // Only an authorised server is sent anything.
    const auto added = QCoro::waitFor(center.add(request(QStringLiteral("now"))));
    // One comparison serves the three rows: add succeeds for authorized and returns an error for
    // noActions and unavailable.
    QCOMPARE(added.has_value(), expected == NotificationAuthorization::authorized);
    // Only a started server has a record to read: one Notify for authorized, none for noActions.
    if (!capabilities.isEmpty())
        QCOMPARE(server.calls(QStringLiteral("Notify")).size(), expected == NotificationAuthorization::authorized ? 1 : 0);
}

void FreedesktopNotificationCenterTest::notifySendsActionsAndEscapesMarkup_data()
{
    QTest::addColumn<QString>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sentBody");
    // Without body-markup the server shows the text as it is, so escaping would put a literal
    // &amp; on the screen.
    QTest::newRow("plain server") << "actions,body" << "«Q&A <b>» comienza ahora."
                                  << "«Q&A <b>» comienza ahora.";
    // With body-markup the server parses the body, and an unescaped <b> would be taken for a bold
    // tag. Only &, < and > change; the guillemets stay.
    QTest::newRow("markup server") << "actions,body,body-markup" << "«Q&A <b>» comienza ahora."
                                   << "«Q&amp;A &lt;b&gt;» comienza ahora.";
}

void FreedesktopNotificationCenterTest::notifySendsActionsAndEscapesMarkup()
{
    QFETCH(QString, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, sentBody);
    FakeNotificationServerProcess server;
    QVERIFY(server.start(capabilities));
    FreedesktopNotificationCenter center;
    center.setNotificationCategories(categories());
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("r1"), body))).has_value());

    const auto notify = server.calls(QStringLiteral("Notify"));
    QCOMPARE(notify.size(), 1);
    const auto call = notify.first().toObject();
    QCOMPARE(call.value("appName").toString(), QStringLiteral("Merivane"));
    QCOMPARE(call.value("summary").toString(), QStringLiteral("¿Comenzamos a grabar?"));
    QCOMPARE(call.value("body").toString(), sentBody);
    // Notify takes actions as one flat list alternating identifier and title, so two actions make
    // four strings, in the order they were registered.
    QCOMPARE(call.value("actions").toVariant().toStringList(),
             (QStringList{"START", "Comenzar a grabar", "DISMISS", "Ahora no"}));
    // Zero means a new notification that replaces none.
    QCOMPARE(call.value("replacesId").toInt(), 0);
    // With -1 the server decides how long the notification stays.
    QCOMPARE(call.value("expireTimeout").toInt(), -1);
    // The desktop groups it under the installed application and can open it from there.
    QCOMPARE(call.value("appIcon").toString(), QStringLiteral("cl.varnel.Merivane"));
    QCOMPARE(call.value("desktopEntry").toString(), QStringLiteral("cl.varnel.Merivane"));
    // The center keeps the request as it was given: in the markup row the server got &amp; but the
    // body here still has a plain &.
    QCOMPARE(center.deliveredNotifications(), QList<NotificationRequest>{request(QStringLiteral("r1"), body)});
}

void FreedesktopNotificationCenterTest::actionInvokedOnlyFromTheIssuingServer()
{
    FakeNotificationServerProcess server;
    QVERIFY(server.start());
    FreedesktopNotificationCenter center;
    center.setNotificationCategories(categories());
    QSignalSpy responses(&center, &UserNotificationCenter::responseReceived);
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("r1")))).has_value());
    // The id comes from the server's own record, so the intruder's signals below differ from
    // genuine ones only in their sender.
    const uint id = uint(server.calls(QStringLiteral("Notify")).first().toObject().value("id").toInt());

    // Another client of the bus tries to answer for the server, broadcast and aimed at us.
    auto intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    QVERIFY(intruder.isConnected());
    auto broadcast = QDBusMessage::createSignal(FreedesktopNotificationCenter::objectPath,
                                                FreedesktopNotificationCenter::interfaceName,
                                                QStringLiteral("ActionInvoked"));
    broadcast << id << QStringLiteral("START");
    QVERIFY(intruder.send(broadcast));
    // The bus delivers a targeted signal to its destination whatever match rules that connection
    // has set, so a rule on the sender is not enough to keep this one out.
    auto aimed = QDBusMessage::createTargetedSignal(QDBusConnection::sessionBus().baseService(),
                                                    FreedesktopNotificationCenter::objectPath,
                                                    FreedesktopNotificationCenter::interfaceName,
                                                    QStringLiteral("ActionInvoked"));
    aimed << id << QStringLiteral("START");
    QVERIFY(intruder.send(aimed));
    // A blocking call used as a barrier: the bus takes one connection's messages in order, so its
    // reply means both signals have been routed before the real server sends its own.
    intruder.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));

    // The real server: an id we never posted, the click on the body, then the button.
    server.emitActionInvoked(id + 100, QStringLiteral("START"));
    // The specification's key for a click on the notification itself; it matches no registered
    // action and must give no response.
    server.emitActionInvoked(id, QStringLiteral("default"));
    server.emitActionInvoked(id, QStringLiteral("DISMISS"));

    // The button, sent last, is answered: every signal before it was handled before it, in bus order.
    QTRY_VERIFY_WITH_TIMEOUT(!responses.isEmpty(), 10000);
    // Five signals were sent and one counts. The intruder's carry START, so accepting one would
    // also show in the action compared below.
    QCOMPARE(responses.size(), 1);
    const auto response = responses.first().first().value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, QStringLiteral("DISMISS"));
    QCOMPARE(response.request, request(QStringLiteral("r1")));
}

void FreedesktopNotificationCenterTest::deliveredNotificationsCloseBothWays()
{
    FakeNotificationServerProcess server;
    QVERIFY(server.start());
    FreedesktopNotificationCenter center;
    center.setNotificationCategories(categories());
    // The server numbers notifications from 1 in order of arrival, so a, b and c get 1, 2 and 3,
    // the ids used below.
    for (const auto* id : {"a", "b", "c"})
        QVERIFY(QCoro::waitFor(center.add(request(QString::fromLatin1(id)))).has_value());
    QCOMPARE(center.deliveredNotifications().size(), 3);

    center.removeDeliveredNotifications({QStringLiteral("b")});
    QTRY_COMPARE_WITH_TIMEOUT(server.calls(QStringLiteral("CloseNotification")).size(), 1, 10000);
    QCOMPARE(server.calls(QStringLiteral("CloseNotification")).first().toObject().value("id").toInt(), 2);

    server.emitNotificationClosed(1, 2); // the user closed "a"
    // Of three, b was removed by us and a by the server's signal, which leaves c.
    QTRY_COMPARE_WITH_TIMEOUT(center.deliveredNotifications().size(), 1, 10000);
    QCOMPARE(center.deliveredNotifications().first().identifier, QStringLiteral("c"));

    // A restarted server forgets every notification; so do we.
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(center.deliveredNotifications().isEmpty(), 10000);
}

void FreedesktopNotificationCenterTest::pendingRequestsWaitForTheirTime()
{
    // Declared before the center, so it is destroyed after it.
    TestClock clock;
    FakeNotificationServerProcess server;
    QVERIFY(server.start());
    FreedesktopNotificationCenter center;
    center.setNotificationCategories(categories());
    // The later request is added first, so order of adding cannot pass for order of firing.
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("late"), QStringLiteral("b"), clock.now.addingSeconds(600))))
                .has_value());
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("soon"), QStringLiteral("a"), clock.now.addingSeconds(120))))
                .has_value());
    // The same identifier replaces the pending request.
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("soon"), QStringLiteral("a2"), clock.now.addingSeconds(120))))
                .has_value());
    // Three adds but two identifiers.
    QCOMPARE(center.pendingRequests().size(), 2);
    QSignalSpy fired(&center, &FreedesktopNotificationCenter::scheduledRequestFired);

    // At 119.5 s the request due at 120 s must still wait.
    clock.now = clock.now.addingSeconds(119.5);
    center.deliverDueRequests();
    QCOMPARE(center.pendingRequests().size(), 2);
    QCOMPARE(fired.count(), 0);

    // 119.5 + 0.5 reaches 120 s exactly: a request is due at its time, not only after it. The one
    // at 600 s stays.
    clock.now = clock.now.addingSeconds(0.5);
    center.deliverDueRequests();
    QCOMPARE(center.pendingRequests().size(), 1);
    QCOMPARE(fired.count(), 1);
    QCOMPARE(fired.first().first().value<NotificationRequest>().identifier, QStringLiteral("soon"));
    QCOMPARE(center.pendingRequests().first().identifier, QStringLiteral("late"));
    // The pending list and the signal change within deliverDueRequests, but the post to the server
    // finishes later, so it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(center.deliveredNotifications().size(), 1, 10000);
    const auto notify = server.calls(QStringLiteral("Notify"));
    QCOMPARE(notify.size(), 1);
    QCOMPARE(notify.first().toObject().value("body").toString(), QStringLiteral("a2"));
    QCOMPARE(notify.first().toObject().value("appIcon").toString(), QStringLiteral("cl.varnel.Merivane"));
    QCOMPARE(notify.first().toObject().value("desktopEntry").toString(), QStringLiteral("cl.varnel.Merivane"));

    center.removePendingRequests({QStringLiteral("late")});
    QVERIFY(center.pendingRequests().isEmpty());
}

void FreedesktopNotificationCenterTest::timerDeliversADueRequest()
{
    TestClock clock;
    FakeNotificationServerProcess server;
    QVERIFY(server.start());
    FreedesktopNotificationCenter center;
    center.setNotificationCategories(categories());
    // Due at once by a clock that never moves, and the test never calls deliverDueRequests: only
    // the center's own timer can post it, while the polling below runs the event loop.
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("due"), QStringLiteral("b"), clock.now))).has_value());
    QTRY_COMPARE_WITH_TIMEOUT(server.calls(QStringLiteral("Notify")).size(), 1, 10000);
    QVERIFY(center.pendingRequests().isEmpty());
}

// A server that holds the name but is stopped (SIGSTOP): the center says so within
// its wait, sends it nothing, and uses it again once it runs.
void FreedesktopNotificationCenterTest::aHungServerIsToldAndUsedAgainWhenItRuns()
{
    FakeNotificationServerProcess server;
    QVERIFY(server.start());
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), QStringLiteral("Merivane"), nullptr, 3000);
    center.setNotificationCategories(categories());
    // A stopped process keeps its bus connection and its name, which is why the status is
    // notResponding and not unavailable.
    StoppedProcesses hung({server.pid()});

    QCOMPARE(QCoro::waitFor(center.authorizationStatus()), NotificationAuthorization::notResponding);
    const auto added = QCoro::waitFor(center.add(request(QStringLiteral("hung"))));
    QVERIFY(!added.has_value());
    QCOMPARE(added.error().message, QStringLiteral("El servicio de notificaciones del escritorio no responde."));

    hung.resume();
    QCOMPARE(QCoro::waitFor(center.authorizationStatus()), NotificationAuthorization::authorized);
    QVERIFY(QCoro::waitFor(center.add(request(QStringLiteral("after")))).has_value());
    const auto notify = server.calls(QStringLiteral("Notify"));
    // A call sent during the hang would have waited in the server's socket and been recorded on
    // resuming, making two; one proves the first request was never sent.
    QCOMPARE(notify.size(), 1);
    QCOMPARE(center.deliveredNotifications(), QList<NotificationRequest>{request(QStringLiteral("after"))});
}

// Gives the tests a QCoreApplication without a GUI, whose event loop D-Bus signals and timers
// need.
QTEST_GUILESS_MAIN(FreedesktopNotificationCenterTest)
#include "tst_freedesktop_notification_center.moc"
