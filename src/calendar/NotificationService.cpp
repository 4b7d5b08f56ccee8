/*
 * Builds the meeting notifications and hands them to the notification centre, checking
 * authorisation before anything is added. Reminders carry a fire time and are replaced as a set;
 * recommendations and detected calls carry none. Identifiers are the only record of what was sent:
 * their prefixes and event ids let the cancel methods find requests again by listing those the
 * centre holds. Because the coroutines suspend, they check after waiting that both the service and
 * the centre still exist.
 */
#include "NotificationService.h"

#include "clock/Clock.h"
#include "engines/MeetingRecommendationEngine.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace {
// The heading of every notification, applied in content(). Inside upcomingBody the parameter of
// the same name hides it and means the event's title.
const QString title = QStringLiteral("¿Comenzamos a grabar?");

QStringList identifiersWhere(const QList<NotificationRequest>& requests,
                             const std::function<bool(const QString&)>& matches)
{
    QStringList result;
    for (const auto& request : requests)
        if (matches(request.identifier))
            result.append(request.identifier);
    return result;
}
} // namespace

QString NotificationError::description() const
{
    switch (kind) {
    case Kind::accessDenied:
        return QStringLiteral("Las notificaciones de Merivane no están permitidas.");
    case Kind::system:
        return message;
    }
    // Reached only with a value outside the enum; both kinds return above.
    return {};
}

// The centre is not owned. It is held through a QPointer, which turns null when the centre is
// destroyed, hence the null checks in the other methods.
NotificationService::NotificationService(UserNotificationCenter& center, QObject* parent)
    : QObject(parent)
    , m_center(&center)
{
}

void NotificationService::registerMeetingActions()
{
    if (!m_center)
        return;
    // Notifications carry only the category's identifier, set in content(); the buttons are
    // defined here, so the two must use the same constant.
    m_center->setNotificationCategories(
        {{categoryIdentifier,
          {{startRecordingAction, QStringLiteral("Comenzar a grabar"), true},
           {dismissRecommendationAction, QStringLiteral("Ahora no"), false}}}});
}

QCoro::Task<bool> NotificationService::isAuthorized()
{
    if (!m_center)
        co_return false;
    // Awaited as a statement of its own: g++ 12 mishandles co_await inside larger expressions.
    const NotificationAuthorization status = co_await m_center->authorizationStatus();
    // Every other status counts as no, including a server that does not respond; requestAccess is
    // the one that tells these cases apart.
    co_return status == NotificationAuthorization::authorized;
}

QCoro::Task<Expected<void, NotificationError>> NotificationService::requestAccess()
{
    // A centre that no longer exists is reported like a denied permission.
    if (!m_center)
        co_return unexpected(NotificationError{NotificationError::Kind::accessDenied, {}});
    const NotificationAuthorization status = co_await m_center->authorizationStatus();
    if (status == NotificationAuthorization::authorized)
        co_return {};
    // A hung server refused nothing: saying so keeps the user from looking for a permission.
    if (status == NotificationAuthorization::notResponding)
        co_return unexpected(NotificationError{NotificationError::Kind::system,
                                               QStringLiteral("El servicio de notificaciones del escritorio no responde.")});
    co_return unexpected(NotificationError{NotificationError::Kind::accessDenied, {}});
}

QString NotificationService::upcomingBody(const QString& title, qint64 minutesBefore)
{
    const QString quoted = QStringLiteral("«") + title + QStringLiteral("»");
    // Zero and negative values share the "now" wording, which fits scheduleUpcomingMeetings, where
    // a negative lead is raised to zero. One minute needs the singular, and 5 gives "comienza en 5
    // minutos."
    if (minutesBefore < 1)
        return quoted + QStringLiteral(" comienza ahora.");
    if (minutesBefore == 1)
        return quoted + QStringLiteral(" comienza en un minuto.");
    return quoted + QStringLiteral(" comienza en ") + QString::number(minutesBefore) + QStringLiteral(" minutos.");
}

NotificationContent NotificationService::content(const QString& body, QVariantMap userInfo)
{
    return NotificationContent{title, body, categoryIdentifier, std::move(userInfo)};
}

QCoro::Task<Expected<void, NotificationError>>
NotificationService::scheduleUpcomingMeetings(QList<CalendarEventSnapshot> events, qint64 minutesBefore)
{
    // The service may be destroyed while the coroutine waits. `self` is tested first, because
    // reading m_center through a dead object would be invalid.
    QPointer<NotificationService> self(this);
    const bool authorized = co_await isAuthorized();
    if (!authorized || !self || !m_center)
        co_return {};
    // Old reminders go before new ones are added, even when no event qualifies, so moved or
    // deleted events leave none behind. Recommendations and detected calls have other prefixes and
    // stay.
    m_center->removePendingRequests(identifiersWhere(
        m_center->pendingRequests(), [](const QString& id) { return id.startsWith(calendarPrefix); }));

    QList<CalendarEventSnapshot> eligible;
    for (auto& event : events) {
        // The first 40 meeting-like events are kept in the caller's order, so with a list sorted
        // by start the nearest ones win.
        if (eligible.size() == maximumReminders)
            break;
        if (MeetingRecommendationEngine::isMeetingLike(event))
            eligible.append(std::move(event));
    }

    const double leadSeconds = double(std::max<qint64>(0, minutesBefore)) * 60.0;
    for (const auto& event : std::as_const(eligible)) {
        // Whole seconds, as a calendar trigger would fire.
        const double fireUnix = std::floor(event.startDate.addingSeconds(-leadSeconds).unixSeconds());
        // A reminder whose time has come or gone is skipped, not shown late: with a 10-minute
        // lead, a meeting that starts in 4 minutes gets none.
        if (!(Timestamp::fromUnixSeconds(fireUnix) > Clock::now()))
            continue;
        const auto added = co_await m_center->add(reminderRequest(event, minutesBefore, fireUnix));
        if (!self || !m_center)
            co_return {};
        // The first failure ends the scheduling: reminders already added stay, and later events
        // are not tried.
        if (!added)
            co_return unexpected(NotificationError{NotificationError::Kind::system, added.error().message});
    }
    co_return {};
}

// Withdraws only reminders still waiting to fire; those already shown, and recommendations, are
// left in place.
void NotificationService::cancelMeetingNotifications()
{
    if (!m_center)
        return;
    m_center->removePendingRequests(identifiersWhere(
        m_center->pendingRequests(), [](const QString& id) { return id.startsWith(calendarPrefix); }));
}

void NotificationService::cancelMeetingNotification(const QString& eventID)
{
    if (!m_center)
        return;
    // Only the fire time may follow the event's identifier and its dot: event
    // "A" must not take the reminders of "AB", nor those of "A.1".
    const QString prefix = calendarPrefix + eventID + QLatin1Char('.');
    const auto isReminder = [&prefix](const QString& id) {
        if (!id.startsWith(prefix))
            return false;
        // For event "A", "tessaro.calendar.A.1700" leaves "1700" and matches, while
        // "tessaro.calendar.A.1.1700" leaves "1.1700", whose dot shows that it belongs to event
        // "A.1".
        const QStringView rest = QStringView(id).mid(prefix.size());
        return !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); });
    };
    const QString recommendation = recommendationPrefix + eventID;
    // Only reminders are looked for among the pending requests, since a recommendation has no fire
    // time to wait for. Among those shown, the recommendation is compared whole because nothing
    // follows the event's id.
    m_center->removePendingRequests(identifiersWhere(m_center->pendingRequests(), isReminder));
    m_center->removeDeliveredNotifications(identifiersWhere(m_center->deliveredNotifications(), [&](const QString& id) {
        return isReminder(id) || id == recommendation;
    }));
}

// The event and the name are taken by value, as they are used only after the wait for the
// authorisation.
QCoro::Task<> NotificationService::notifyMeetingRecommendation(CalendarEventSnapshot event,
                                                               std::optional<QString> detectedAppName)
{
    QPointer<NotificationService> self(this);
    const bool authorized = co_await isAuthorized();
    if (!authorized || !self || !m_center)
        co_return;
    // A failure to show it is not the caller's concern.
    co_await m_center->add(recommendationRequest(event, detectedAppName));
}

QCoro::Task<> NotificationService::notifyDetectedCall(QString appName)
{
    QPointer<NotificationService> self(this);
    const bool authorized = co_await isAuthorized();
    if (!authorized || !self || !m_center)
        co_return;
    co_await m_center->add(detectedCallRequest(appName));
}

// The requests are built outside the coroutines: g++ 12 miscompiles string
// literals of Qt inside them.
NotificationRequest NotificationService::reminderRequest(const CalendarEventSnapshot& event, qint64 minutesBefore,
                                                         double fireUnixSeconds)
{
    // cancelMeetingNotification parses this form (prefix, event id, dot, digits), so both must
    // change together. The time is already whole, and the cast only keeps a decimal part or
    // exponent out of the text.
    return {calendarPrefix + event.id + QLatin1Char('.') + QString::number(static_cast<qint64>(fireUnixSeconds)),
            content(upcomingBody(event.title, minutesBefore), {{eventIDKey, event.id}, {eventTitleKey, event.title}}),
            Timestamp::fromUnixSeconds(fireUnixSeconds)};
}

NotificationRequest NotificationService::recommendationRequest(const CalendarEventSnapshot& event,
                                                               const std::optional<QString>& detectedAppName)
{
    const QString quoted = QStringLiteral("«") + event.title + QStringLiteral("»");
    const QString body = detectedAppName
        ? QStringLiteral("Detectamos ") + *detectedAppName + QStringLiteral(" y ") + quoted
            + QStringLiteral(" está por comenzar.")
        : quoted + QStringLiteral(" está por comenzar.");
    // The identifier depends on the event alone, which lets it be found again without knowing when
    // it was sent. The empty last field means no fire time.
    return {recommendationPrefix + event.id, content(body, {{eventIDKey, event.id}, {eventTitleKey, event.title}}), {}};
}

NotificationRequest NotificationService::detectedCallRequest(const QString& appName)
{
    // A detected call belongs to no calendar event, so a random UUID keeps each identifier
    // distinct, and the user info carries a title made from the application's name but no event
    // id.
    return {detectedCallPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            content(QStringLiteral("Detectamos ") + appName + QStringLiteral(". Merivane no grabará hasta que confirmes."),
                    {{eventTitleKey, QStringLiteral("Reunión en ") + appName}}),
            {}};
}
