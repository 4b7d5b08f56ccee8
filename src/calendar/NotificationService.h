#pragma once
// Meeting reminders, recommendation and detected-call notifications, each with
// the two actions "Comenzar a grabar" and "Ahora no". No notification starts a
// recording by itself: the answers go to the application delegate.
#include "base/Expected.h"
#include "platform/UserNotificationCenter.h"
#include "records/CalendarEventSnapshot.h"

#include <QObject>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

struct NotificationError {
    enum class Kind {
        accessDenied,
        system, // the notification service's own failure, passed on as it reported it
    };
    Kind kind = Kind::accessDenied;
    QString message; // for `system`

    QString description() const;
    bool operator==(const NotificationError&) const = default;
};

class NotificationService : public QObject {
    Q_OBJECT
public:
    static inline const QString calendarPrefix = QStringLiteral("tessaro.calendar.");
    static inline const QString recommendationPrefix = QStringLiteral("tessaro.recommendation.");
    static inline const QString detectedCallPrefix = QStringLiteral("tessaro.call.");
    static inline const QString categoryIdentifier = QStringLiteral("TESSARO_MEETING_RECOMMENDATION");
    static inline const QString startRecordingAction = QStringLiteral("TESSARO_START_RECORDING");
    static inline const QString dismissRecommendationAction = QStringLiteral("TESSARO_DISMISS_RECOMMENDATION");
    static inline const QString eventIDKey = QStringLiteral("calendarEventID");
    static inline const QString eventTitleKey = QStringLiteral("calendarEventTitle");
    static constexpr int maximumReminders = 40;

    explicit NotificationService(UserNotificationCenter& center, QObject* parent = nullptr);

    // The category and its two actions, replacing whatever was registered.
    void registerMeetingActions();

    // The desktop cannot be asked for permission: notifications are allowed when
    // a server is present and shows actions.
    QCoro::Task<Expected<void, NotificationError>> requestAccess();
    QCoro::Task<bool> isAuthorized();

    // Replaces every pending reminder by one per meeting-like event, due
    // `minutesBefore` before its start. Not authorised: changes nothing.
    QCoro::Task<Expected<void, NotificationError>> scheduleUpcomingMeetings(QList<CalendarEventSnapshot> events,
                                                                            qint64 minutesBefore);
    void cancelMeetingNotifications();
    // The pending reminders and the shown reminders and recommendation of one event.
    void cancelMeetingNotification(const QString& eventID);

    QCoro::Task<> notifyMeetingRecommendation(CalendarEventSnapshot event, std::optional<QString> detectedAppName);
    QCoro::Task<> notifyDetectedCall(QString appName);

    static QString upcomingBody(const QString& title, qint64 minutesBefore);

private:
    static NotificationContent content(const QString& body, QVariantMap userInfo);
    static NotificationRequest reminderRequest(const CalendarEventSnapshot& event, qint64 minutesBefore,
                                               double fireUnixSeconds);
    static NotificationRequest recommendationRequest(const CalendarEventSnapshot& event,
                                                     const std::optional<QString>& detectedAppName);
    static NotificationRequest detectedCallRequest(const QString& appName);

    QPointer<UserNotificationCenter> m_center;
};
