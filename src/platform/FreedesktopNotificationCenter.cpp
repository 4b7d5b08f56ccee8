/*
 * Shows notifications through the desktop's D-Bus notification service and keeps the scheduled
 * ones itself until they are due. A request with a fire date waits in m_pending behind one
 * single-shot timer; a request without one goes straight to post, which queries the server's
 * capabilities, sends Notify and files the request in m_delivered under the id the server
 * returned. Clicks and closings come back as bus signals and are matched against that table by id
 * and sender. The categories must be set before a request is posted, because its buttons are read
 * from them at that moment.
 */
#include "FreedesktopNotificationCenter.h"
#include "clock/Clock.h"

#include <QDBusError>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorodbuspendingcall.h>

namespace {
// Shared by the constructor and the destructor, so that each disconnect names the same signal as
// its connect.
const QString actionInvokedSignal = QStringLiteral("ActionInvoked");
const QString notificationClosedSignal = QStringLiteral("NotificationClosed");
const QString notRespondingText = QStringLiteral("El servicio de notificaciones del escritorio no responde.");
} // namespace

// The wait given here limits both the capability query and the Notify call, so one post can take
// up to twice that long before it fails.
FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, QString applicationName,
                                                             QObject* parent, int answerWaitMs)
    : UserNotificationCenter(parent)
    , m_bus(std::move(bus))
    , m_applicationName(std::move(applicationName))
    , m_answerWaitMs(answerWaitMs)
    , m_ownerWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    // Lets a NotificationResponse travel through queued signal connections, which need a
    // registered type.
    qRegisterMetaType<NotificationResponse>();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FreedesktopNotificationCenter::deliverDueRequests);
    connect(&m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &FreedesktopNotificationCenter::onServiceOwnerChanged);
    // Naming the service makes the bus library drop signals from other senders;
    // the slots check the sender again against the server that issued each id.
    m_bus.connect(serviceName, objectPath, interfaceName, actionInvokedSignal, this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(serviceName, objectPath, interfaceName, notificationClosedSignal, this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    // Qt finds the hook to remove by its arguments, so these must stay identical to those in the
    // constructor.
    m_bus.disconnect(serviceName, objectPath, interfaceName, actionInvokedSignal, this,
                     SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.disconnect(serviceName, objectPath, interfaceName, notificationClosedSignal, this,
                     SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

// Touches no member after the wait, so the object may be destroyed while the answer is
// outstanding. An error other than a timeout leaves the default authorization in place.
QCoro::Task<FreedesktopNotificationCenter::Capabilities> FreedesktopNotificationCenter::readCapabilities()
{
    // Calling the method (rather than asking who owns the name) lets the bus start
    // an activatable server.
    const auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                     QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = co_await m_bus.asyncCall(call, m_answerWaitMs);
    Capabilities result;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout)
            result.authorization = NotificationAuthorization::notResponding;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return result;
    const QStringList capabilities = reply.arguments().constFirst().toStringList();
    // A server that shows notifications but cannot offer buttons counts as noActions, and post
    // refuses it just as it refuses an absent one.
    result.authorization = capabilities.contains(QStringLiteral("actions")) ? NotificationAuthorization::authorized
                                                                           : NotificationAuthorization::noActions;
    result.bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    co_return result;
}

QCoro::Task<NotificationAuthorization> FreedesktopNotificationCenter::authorizationStatus()
{
    const Capabilities capabilities = co_await readCapabilities();
    co_return capabilities.authorization;
}

// Replaces the whole list. Notifications already on screen are affected too, since a click is
// checked against the categories held at that time.
void FreedesktopNotificationCenter::setNotificationCategories(const QList<NotificationCategory>& categories)
{
    m_categories = categories;
}

QList<NotificationCategory> FreedesktopNotificationCenter::notificationCategories() const { return m_categories; }

// A scheduled request succeeds at once without contacting the server; only an immediate one
// reports delivery errors. A fire date already in the past is also queued, and the timer then
// fires without delay.
QCoro::Task<Expected<void, NotificationCenterError>> FreedesktopNotificationCenter::add(NotificationRequest request)
{
    if (request.fireDate) {
        // Keeps at most one pending request per identifier, the latest. This has to run before the
        // move below, because the comparison still reads the request's identifier.
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [&](const NotificationRequest& r) { return r.identifier == request.identifier; }),
                        m_pending.end());
        m_pending.append(std::move(request));
        rearmTimer();
        co_return {};
    }
    auto posted = co_await post(std::move(request));
    co_return posted;
}

QCoro::Task<Expected<void, NotificationCenterError>> FreedesktopNotificationCenter::post(NotificationRequest request)
{
    // The object can be destroyed during either wait, so this guard is checked after each one
    // before any member is used.
    QPointer<FreedesktopNotificationCenter> self(this);
    const Capabilities capabilities = co_await readCapabilities();
    if (!self)
        co_return unexpected(NotificationCenterError{QStringLiteral("El servicio de notificaciones se cerró.")});
    if (capabilities.authorization == NotificationAuthorization::notResponding)
        co_return unexpected(NotificationCenterError{notRespondingText});
    if (capabilities.authorization != NotificationAuthorization::authorized)
        co_return unexpected(
            NotificationCenterError{QStringLiteral("No hay un servicio de notificaciones con acciones en el escritorio.")});

    // The protocol wants a flat list of alternating keys and labels: two actions give four
    // entries. A request whose category is unknown is sent without buttons.
    QStringList actions;
    for (const auto& category : std::as_const(m_categories)) {
        if (category.identifier != request.content.categoryIdentifier)
            continue;
        for (const auto& action : category.actions)
            actions << action.identifier << action.title;
    }
    // Titles come from calendar invitations: a server that reads markup must not
    // interpret them.
    const QString body =
        capabilities.bodyMarkup ? request.content.body.toHtmlEscaped() : request.content.body;

    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    // The argument types must match the method's D-Bus signature, hence the explicit uint and int.
    // Zero asks for a new notification instead of replacing one, and -1 leaves the display time to
    // the server.
    call << m_applicationName << uint(0) << applicationIcon << request.content.title << body << actions << hints
         << int(-1);
    const QDBusMessage reply = co_await m_bus.asyncCall(call, m_answerWaitMs);
    if (!self)
        co_return unexpected(NotificationCenterError{QStringLiteral("El servicio de notificaciones se cerró.")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return unexpected(NotificationCenterError{reply.errorMessage()});
    const uint id = reply.arguments().constFirst().toUInt();
    // The reply's sender is the server's unique bus name. Later signals carry the same name, which
    // is what lets the slots compare them.
    m_delivered.insert(id, Delivered{std::move(request), reply.service()});
    co_return {};
}

QList<NotificationRequest> FreedesktopNotificationCenter::pendingRequests() const { return m_pending; }

void FreedesktopNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const NotificationRequest& r) { return identifiers.contains(r.identifier); }),
                    m_pending.end());
    rearmTimer();
}

QList<NotificationRequest> FreedesktopNotificationCenter::deliveredNotifications() const
{
    QList<NotificationRequest> result;
    for (auto it = m_delivered.cbegin(); it != m_delivered.cend(); ++it)
        result.append(it->request);
    return result;
}

void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    for (auto it = m_delivered.begin(); it != m_delivered.end();) {
        if (!identifiers.contains(it->request.identifier)) {
            ++it;
            continue;
        }
        auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                   QStringLiteral("CloseNotification"));
        call << it.key();
        m_bus.asyncCall(call); // the answer changes nothing here
        // The entry goes without waiting for the server, so the closing signal that follows finds
        // no entry and is ignored.
        it = m_delivered.erase(it);
    }
}

// Due requests leave m_pending and the timer is set again before any signal goes out, so a handler
// may add or remove requests without disturbing the loop or losing its own timer change.
void FreedesktopNotificationCenter::deliverDueRequests()
{
    const Timestamp now = Clock::now();
    QList<NotificationRequest> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->fireDate && *it->fireDate <= now) {
            due.append(std::move(*it));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    rearmTimer();
    // Announced for every due request before the first is posted, and whether or not the desktop
    // manages to show it.
    for (const auto& request : std::as_const(due))
        emit scheduledRequestFired(request);
    // A reminder that cannot be shown now (no server) is dropped, as a missed
    // system notification would be; the next calendar refresh schedules anew.
    for (auto& request : due)
        post(std::move(request));
}

// Must follow each change to m_pending, as the one timer serves only the earliest fire date.
void FreedesktopNotificationCenter::rearmTimer()
{
    std::optional<Timestamp> earliest;
    for (const auto& request : std::as_const(m_pending))
        if (request.fireDate && (!earliest || *request.fireDate < *earliest))
            earliest = request.fireDate;
    // Without this stop, the timer would still fire for a request that has been removed.
    if (!earliest) {
        m_timer.stop();
        return;
    }
    // Rounding up keeps the timer from being set short of the date: 2000.4 ms becomes 2001. An
    // overdue date gives a negative wait, raised to 0. A wait above the maximum is cut to it; the
    // timer then finds nothing due and is set again for the rest.
    const double waitMs = std::ceil(earliest->secondsSince(Clock::now()) * 1000.0);
    m_timer.start(static_cast<int>(std::clamp(waitMs, 0.0, double(maximumTimerWaitMs))));
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message)
{
    // Any client on the session bus can emit this signal. Only the server that
    // issued the id may answer for it, and the request is taken from our table.
    const auto it = m_delivered.constFind(id);
    if (it == m_delivered.cend() || message.service() != it->server)
        return;
    // Accepts only keys that the request's category currently offers, so an action key the server
    // sends on its own account is dropped.
    bool offered = false;
    for (const auto& category : std::as_const(m_categories))
        if (category.identifier == it->request.content.categoryIdentifier)
            for (const auto& action : category.actions)
                offered = offered || action.identifier == actionKey;
    if (!offered)
        return;
    // The entry stays in m_delivered after a click; it is the closing signal that removes it.
    emit responseReceived(NotificationResponse{actionKey, it->request});
}

// The closing reason is ignored: expired, dismissed or closed by a call, the notification is
// forgotten alike.
void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint, const QDBusMessage& message)
{
    const auto it = m_delivered.find(id);
    if (it != m_delivered.end() && message.service() == it->server)
        m_delivered.erase(it);
}

// Only entries issued by the departed owner are dropped, so one already filed under its successor
// survives. Pending requests are untouched and go to whichever server is running when they fall
// due.
void FreedesktopNotificationCenter::onServiceOwnerChanged(const QString&, const QString& oldOwner, const QString&)
{
    // Notifications die with the server that showed them; a new server reuses ids.
    if (oldOwner.isEmpty())
        return;
    for (auto it = m_delivered.begin(); it != m_delivered.end();)
        it = it->server == oldOwner ? m_delivered.erase(it) : std::next(it);
}
