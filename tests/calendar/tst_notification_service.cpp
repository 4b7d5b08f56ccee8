/*
 * Drives the notification service against a real notification centre on the session bus, with a
 * separate process playing the desktop's server. Scheduled reminders wait in the centre until a
 * test moves the clock and calls for delivery; recommendations and detected calls go out at once.
 * Tests read the centre's pending and delivered lists and the calls the server recorded. The last
 * test follows the opposite path, from a button signal through the centre and the application
 * delegate to the model. The server has to be started before anything is scheduled or posted,
 * since without it the service counts as not authorized.
 */
#include "FakeNotificationServerProcess.h"
#include "app/ApplicationDelegate.h"
#include "calendar/NotificationService.h"
#include "clock/Clock.h"
#include "platform/FreedesktopNotificationCenter.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// A whole second lets fire times be compared exactly, because reminders drop fractions and their
// identifiers end in whole Unix seconds.
const Timestamp t0 = Timestamp::fromReferenceSeconds(800'000'000); // a whole second

// Builds a half-hour meeting starting the given number of seconds after t0. A link or an attendee
// makes it worth a reminder, so passing false for both gives an event the service skips.
CalendarEventSnapshot meeting(const QString& id, double startsIn, bool withLink = true, bool withPeople = false)
{
    CalendarEventSnapshot e;
    e.id = id;
    e.title = QStringLiteral("Demo ") + id;
    e.startDate = t0.addingSeconds(startsIn);
    e.endDate = e.startDate.addingSeconds(1800);
    e.calendarIdentifier = QStringLiteral("cal");
    e.calendarTitle = QStringLiteral("Trabajo");
    if (withLink)
        e.meetingURL = QUrl(QStringLiteral("https://meet.example.com/abc"));
    if (withPeople)
        e.participants.push_back(Participant{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, std::nullopt});
    return e;
}

// Sorts the identifiers as text, so the tests do not depend on the order in which the centre lists
// its requests.
QStringList identifiers(const QList<NotificationRequest>& requests)
{
    QStringList ids;
    for (const auto& r : requests)
        ids.append(r.identifier);
    ids.sort();
    return ids;
}

// Records the actions it is given as "action|event|title", with "-" for a missing part, so one
// string comparison covers all three.
class FakeModel : public AppModelActions {
public:
    bool isRecording() const override { return false; }
    QCoro::Task<> finishRecording(bool) override { co_return; }
    void handleMeetingNotificationAction(const QString& action, const std::optional<QString>& eventID,
                                         const std::optional<QString>& title) override
    {
        calls.append(action + u'|' + eventID.value_or(QStringLiteral("-")) + u'|' + title.value_or(QStringLiteral("-")));
    }
    QStringList calls;
};

// A notification server, our centre on the session bus and the service over it.
struct Fixture {
    // Members are built in this order and destroyed in reverse: the clock's callback reads now,
    // and the service holds on to the centre, so each must come after what it uses.
    Timestamp now = t0;
    // The callback captures this, so a Fixture must stay where it was built. Assigning now is all
    // it takes to move time.
    ScopedClock clock{[this] { return now; }};
    FakeNotificationServerProcess server;
    FreedesktopNotificationCenter center;
    NotificationService service{center};
    // Reminders refer to their buttons through a category identifier, so the category is
    // registered before any test can schedule one.
    Fixture() { service.registerMeetingActions(); }
    Expected<void, NotificationError> schedule(const QList<CalendarEventSnapshot>& events, qint64 minutes)
    {
        return QCoro::waitFor(service.scheduleUpcomingMeetings(events, minutes));
    }
};
} // namespace

class NotificationServiceTest : public QObject {
    Q_OBJECT
private slots:
    void reminderForLeadTime_data();
    void reminderForLeadTime();
    void atMostFortyReminders();
    void notAuthorizedChangesNothing();
    void cancellingOneEventSparesItsNamesakes();
    void recommendationAndDetectedCallContents();
    void actionsAreRegisteredOnce();
    void onlyTheServersAnswerReachesTheModel();
};

// The fire time is the start less the lead: for 3600 seconds and 5 minutes, 3600 - 300 = 3300. A
// negative lead counts as 0, and the wording changes for 0, 1 and more minutes.
void NotificationServiceTest::reminderForLeadTime_data()
{
    QTest::addColumn<CalendarEventSnapshot>("event");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<double>("firesIn"); // < 0: no reminder
    QTest::addColumn<QString>("body");
    QTest::newRow("lead 0") << meeting("e", 3600) << qint64(0) << 3600.0 << "«Demo e» comienza ahora.";
    QTest::newRow("lead 1") << meeting("e", 3600) << qint64(1) << 3540.0 << "«Demo e» comienza en un minuto.";
    QTest::newRow("lead 5") << meeting("e", 3600) << qint64(5) << 3300.0 << "«Demo e» comienza en 5 minutos.";
    QTest::newRow("negative lead") << meeting("e", 3600) << qint64(-3) << 3600.0 << "«Demo e» comienza ahora.";
    // 3600.75 - 120 gives 3480.75, which is cut to 3480.
    QTest::newRow("fraction of a second dropped")
        << meeting("e", 3600.75) << qint64(2) << 3480.0 << "«Demo e» comienza en 2 minutos.";
    QTest::newRow("attendees, no link") << meeting("e", 3600, false, true) << qint64(2) << 3480.0
                                        << "«Demo e» comienza en 2 minutos.";
    QTest::newRow("sooner than the lead") << meeting("e", 180) << qint64(5) << -1.0 << QString();
    // 300 - 300 is 0, the present moment. A reminder has to lie strictly in the future, so none is
    // made.
    QTest::newRow("due exactly now") << meeting("e", 300) << qint64(5) << -1.0 << QString();
    QTest::newRow("neither link nor attendees") << meeting("e", 3600, false, false) << qint64(2) << -1.0 << QString();
}

void NotificationServiceTest::reminderForLeadTime()
{
    QFETCH(CalendarEventSnapshot, event);
    QFETCH(qint64, minutes);
    QFETCH(double, firesIn);
    QFETCH(QString, body);
    Fixture f;
    QVERIFY(f.server.start());
    // Scheduling succeeds even in rows where no reminder results; an event that is skipped is not
    // an error.
    QVERIFY(f.schedule({event}, minutes).has_value());
    const auto pending = f.center.pendingRequests();
    if (firesIn < 0) {
        QVERIFY(pending.isEmpty());
        return;
    }
    QCOMPARE(pending.size(), 1);
    const Timestamp fire = t0.addingSeconds(firesIn);
    // The identifier joins the event's id and the fire time in Unix seconds, so another lead time
    // for the same event gives another identifier.
    QCOMPARE(pending.first().identifier,
             QStringLiteral("tessaro.calendar.e.") + QString::number(qint64(fire.unixSeconds())));
    QCOMPARE(pending.first().fireDate, std::optional<Timestamp>(fire));
    QCOMPARE(pending.first().content.title, QStringLiteral("¿Comenzamos a grabar?"));
    QCOMPARE(pending.first().content.body, body);
    QCOMPARE(pending.first().content.categoryIdentifier, QStringLiteral("TESSARO_MEETING_RECOMMENDATION"));
    // The event's id and title travel with the request, which is how a pressed button can later be
    // traced to its meeting.
    QCOMPARE(pending.first().content.userInfo,
             (QVariantMap{{"calendarEventID", "e"}, {"calendarEventTitle", "Demo e"}}));

    // Nothing is shown before its time; at its time the server shows it with both buttons.
    f.now = fire.addingSeconds(-1);
    f.center.deliverDueRequests();
    f.now = fire;
    f.center.deliverDueRequests();
    // The call has to reach another process, so the count is polled for up to ten seconds instead
    // of being read once.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.calls(QStringLiteral("Notify")).size(), 1, 10000);
    const auto shown = f.server.calls(QStringLiteral("Notify")).first().toObject();
    QCOMPARE(shown.value("body").toString(), body);
    // The protocol passes actions as a flat list in which each key is followed by its label.
    QCOMPARE(shown.value("actions").toVariant().toStringList(),
             (QStringList{"TESSARO_START_RECORDING", "Comenzar a grabar", "TESSARO_DISMISS_RECOMMENDATION", "Ahora no"}));
}

void NotificationServiceTest::atMostFortyReminders()
{
    Fixture f;
    QVERIFY(f.server.start());
    QList<CalendarEventSnapshot> events;
    events.append(meeting(QStringLiteral("plain"), 600, false, false)); // not counted
    // The number is padded to two digits, m00 to m49, so that sorting identifiers as text gives
    // the same order as the start times, one minute apart.
    for (int i = 0; i < 50; ++i)
        events.append(meeting(QStringLiteral("m%1").arg(i, 2, 10, QChar(u'0')), 3600 + i * 60));
    QVERIFY(f.schedule(events, 2).has_value());
    const QStringList first = identifiers(f.center.pendingRequests());
    QCOMPARE(first.size(), 40);
    QVERIFY(first.first().startsWith("tessaro.calendar.m00."));
    QVERIFY(first.last().startsWith("tessaro.calendar.m39."));

    // Scheduling the same events again must leave the same forty requests, with no duplicates.
    QVERIFY(f.schedule(events, 2).has_value());
    QCOMPARE(identifiers(f.center.pendingRequests()), first);

    // Another lead time replaces the reminders rather than adding to them.
    QVERIFY(f.schedule(events, 10).has_value());
    QCOMPARE(f.center.pendingRequests().size(), 40);
    // Going from 2 to 10 minutes moves each fire time 480 seconds earlier, so the identifiers
    // change and the old ones must be gone.
    QVERIFY(!identifiers(f.center.pendingRequests()).contains(first.first()));

    // Events past their fire time still count toward the forty.
    events[1].startDate = t0.addingSeconds(60);
    events[2].startDate = t0.addingSeconds(60);
    QVERIFY(f.schedule(events, 2).has_value());
    // Index 0 is the plain event, so m00 and m01 were moved. They start in 60 seconds with a lead
    // of 120, which is already past, yet they use two of the forty places: 40 - 2 = 38.
    QCOMPARE(f.center.pendingRequests().size(), 38);
}

void NotificationServiceTest::notAuthorizedChangesNothing()
{
    Fixture f;
    QVERIFY(f.server.start());
    QVERIFY(QCoro::waitFor(f.service.requestAccess()).has_value());
    QVERIFY(f.schedule({meeting("a", 3600)}, 2).has_value());
    const auto before = f.center.pendingRequests();
    f.server.stop();

    QVERIFY(!QCoro::waitFor(f.service.isAuthorized()));
    const auto denied = QCoro::waitFor(f.service.requestAccess());
    QVERIFY(!denied.has_value());
    QCOMPARE(denied.error().description(), QStringLiteral("Las notificaciones de Merivane no están permitidas."));
    // Scheduling without permission reports success but touches nothing: the reminder for "a"
    // stays and none is added for "b".
    QVERIFY(f.schedule({meeting("b", 3600)}, 2).has_value());
    QCOMPARE(f.center.pendingRequests(), before);

    // A server without buttons could never offer the two actions.
    QVERIFY(f.server.start(QStringLiteral("body")));
    QVERIFY(!QCoro::waitFor(f.service.isAuthorized()));
    QCoro::waitFor(f.service.notifyDetectedCall(QStringLiteral("Zoom")));
    // This server offers only the "body" capability, so the detected call is dropped without a
    // Notify reaching it.
    QCOMPARE(f.server.calls(QStringLiteral("Notify")).size(), 0);
}

// The ids are chosen to overlap. "AB" begins with "A", and the identifier for "A.1" begins with
// that for "A" including its dot, so matching on a simple prefix would cancel too much.
void NotificationServiceTest::cancellingOneEventSparesItsNamesakes()
{
    Fixture f;
    QVERIFY(f.server.start());
    QVERIFY(f.schedule({meeting("A", 3600), meeting("AB", 3600), meeting("A.1", 7200)}, 2).has_value());
    QCoro::waitFor(f.service.notifyMeetingRecommendation(meeting("A", 60), std::nullopt));
    QCoro::waitFor(f.service.notifyMeetingRecommendation(meeting("AB", 60), std::nullopt));
    QCoro::waitFor(f.service.notifyDetectedCall(QStringLiteral("Zoom")));
    QCOMPARE(f.center.deliveredNotifications().size(), 3);

    f.service.cancelMeetingNotification(QStringLiteral("A"));
    const QStringList pending = identifiers(f.center.pendingRequests());
    QCOMPARE(pending.size(), 2);
    // A dot sorts before "B", which puts the request for A.1 first.
    QVERIFY(pending[0].startsWith("tessaro.calendar.A.1."));
    QVERIFY(pending[1].startsWith("tessaro.calendar.AB."));
    const QStringList delivered = identifiers(f.center.deliveredNotifications());
    QCOMPARE(delivered.size(), 2);
    QVERIFY(delivered[0].startsWith("tessaro.call."));
    QCOMPARE(delivered[1], QStringLiteral("tessaro.recommendation.AB"));
    // Of the three notifications on screen only the recommendation for A belongs to the event, so
    // the server is asked to close exactly one.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.calls(QStringLiteral("CloseNotification")).size(), 1, 10000);

    // Cancelling all takes every pending reminder and leaves what is on screen.
    f.service.cancelMeetingNotifications();
    QVERIFY(f.center.pendingRequests().isEmpty());
    QCOMPARE(f.center.deliveredNotifications().size(), 2);
}

void NotificationServiceTest::recommendationAndDetectedCallContents()
{
    Fixture f;
    QVERIFY(f.server.start());
    // With an application name the text mentions the detected call as well as the meeting; with
    // nullopt it speaks of the meeting alone.
    QCoro::waitFor(f.service.notifyMeetingRecommendation(meeting("x", 60), QStringLiteral("Zoom")));
    QCoro::waitFor(f.service.notifyMeetingRecommendation(meeting("y", 60), std::nullopt));
    QCoro::waitFor(f.service.notifyDetectedCall(QStringLiteral("Slack")));
    // Read without polling, so the test relies on each waitFor() returning only after the server
    // has recorded its call.
    const auto notify = f.server.calls(QStringLiteral("Notify"));
    QCOMPARE(notify.size(), 3);
    QCOMPARE(notify[0].toObject().value("body").toString(), QStringLiteral("Detectamos Zoom y «Demo x» está por comenzar."));
    QCOMPARE(notify[1].toObject().value("body").toString(), QStringLiteral("«Demo y» está por comenzar."));
    QCOMPARE(notify[2].toObject().value("body").toString(),
             QStringLiteral("Detectamos Slack. Merivane no grabará hasta que confirmes."));
    for (const auto& call : notify)
        QCOMPARE(call.toObject().value("summary").toString(), QStringLiteral("¿Comenzamos a grabar?"));

    NotificationRequest call;
    for (const auto& r : f.center.deliveredNotifications())
        if (r.identifier.startsWith("tessaro.call."))
            call = r;
    // Each detected call has a UUID in its identifier instead of an event id. QUuid writes
    // lower-case digits by itself, so the upper case expected here has to be produced by the
    // service.
    QVERIFY(QRegularExpression(QStringLiteral("^tessaro\\.call\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(call.identifier)
                .hasMatch());
    // A detected call belongs to no calendar event, so there is no event id, and the title is made
    // from the application's name.
    QCOMPARE(call.content.userInfo, (QVariantMap{{"calendarEventTitle", "Reunión en Slack"}}));
}

// Needs neither server nor Fixture, as registering only changes the centre's own list. The second
// call must leave a single category with its two actions in the same order.
void NotificationServiceTest::actionsAreRegisteredOnce()
{
    FreedesktopNotificationCenter center;
    NotificationService service(center);
    service.registerMeetingActions();
    service.registerMeetingActions();
    const auto categories = center.notificationCategories();
    QCOMPARE(categories.size(), 1);
    QCOMPARE(categories.first().identifier, QStringLiteral("TESSARO_MEETING_RECOMMENDATION"));
    QCOMPARE(categories.first().actions,
             (QList<NotificationAction>{{"TESSARO_START_RECORDING", "Comenzar a grabar", true},
                                        {"TESSARO_DISMISS_RECOMMENDATION", "Ahora no", false}}));
}

void NotificationServiceTest::onlyTheServersAnswerReachesTheModel()
{
    Fixture f;
    QVERIFY(f.server.start());
    FakeModel model;
    ApplicationDelegate delegate([] {});
    // The delegate is joined to the centre and then to the model before anything is posted, so an
    // answer finds the whole path in place.
    delegate.applicationDidFinishLaunching(f.center);
    delegate.attach(&model);
    QCoro::waitFor(f.service.notifyMeetingRecommendation(meeting("e1", 60), std::nullopt));
    const uint id = uint(f.server.calls(QStringLiteral("Notify")).first().toObject().value("id").toInt());

    // A second connection has its own unique bus name, so signals sent through it have a different
    // sender from the server's.
    auto intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    // Addressed directly to this process's connection, with the right path, interface,
    // notification id and action. The sender is the only thing that tells it from a real answer.
    auto forged = QDBusMessage::createTargetedSignal(QDBusConnection::sessionBus().baseService(),
                                                     FreedesktopNotificationCenter::objectPath,
                                                     FreedesktopNotificationCenter::interfaceName,
                                                     QStringLiteral("ActionInvoked"));
    forged << id << NotificationService::startRecordingAction;
    QVERIFY(intruder.send(forged));
    // A blocking round trip to the bus: messages from one connection are handled in order, so once
    // the reply is here the forged signal has been passed on and disconnecting cannot lose it.
    intruder.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
    f.server.emitActionInvoked(id + 7, NotificationService::startRecordingAction); // never posted
    f.server.emitActionInvoked(id, NotificationService::startRecordingAction);

    // The real answer, sent last, arrives: every signal before it was handled before it, in bus order.
    const QStringList expected{"TESSARO_START_RECORDING|e1|Demo e1"};
    QTRY_VERIFY_WITH_TIMEOUT(!model.calls.isEmpty(), 10000);
    // Compares the whole list, so either of the two earlier signals would show up as an extra
    // entry ahead of the real one.
    QCOMPARE(model.calls, expected);
}

QTEST_GUILESS_MAIN(NotificationServiceTest)
#include "tst_notification_service.moc"
