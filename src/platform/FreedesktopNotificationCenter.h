#pragma once
// Notifications through org.freedesktop.Notifications on the session bus.
// The server has no date triggers, so requests with a fire date wait here and a
// timer posts them when Clock::now() reaches their time.
#include "UserNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QTimer>

class FreedesktopNotificationCenter : public UserNotificationCenter {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
    // The installed desktop entry's id and its icon's name: the desktop groups the
    // notifications under the application and can open it from them.
    static inline const QString desktopEntry = QStringLiteral("cl.varnel.Merivane");
    static inline const QString applicationIcon = QStringLiteral("cl.varnel.Merivane");

    // How long a call waits for the server: a hung one would otherwise hold a reminder
    // or a settings change for the bus's 25 seconds.
    static constexpr int defaultAnswerWaitMs = 8000;

    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                           QString applicationName = QStringLiteral("Merivane"),
                                           QObject* parent = nullptr, int answerWaitMs = defaultAnswerWaitMs);
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<NotificationAuthorization> authorizationStatus() override;
    void setNotificationCategories(const QList<NotificationCategory>& categories) override;
    QList<NotificationCategory> notificationCategories() const override;
    QCoro::Task<Expected<void, NotificationCenterError>> add(NotificationRequest request) override;
    QList<NotificationRequest> pendingRequests() const override;
    void removePendingRequests(const QStringList& identifiers) override;
    QList<NotificationRequest> deliveredNotifications() const override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;

    // Posts every pending request whose time has come. The timer calls it; tests
    // call it after moving the clock.
    void deliverDueRequests();

    // The longest single timer wait; after it the clock is read again, so a
    // suspended machine or a changed system time delays a reminder by at most this.
    static constexpr int maximumTimerWaitMs = 60'000;

signals:
    // A request with a fire date reached its time and is being shown.
    void scheduledRequestFired(const NotificationRequest& request);

private slots:
    void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
    void onServiceOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Capabilities {
        NotificationAuthorization authorization = NotificationAuthorization::unavailable;
        bool bodyMarkup = false;
    };
    struct Delivered {
        NotificationRequest request;
        QString server; // unique bus name of the server that issued the id
    };

    QCoro::Task<Capabilities> readCapabilities();
    QCoro::Task<Expected<void, NotificationCenterError>> post(NotificationRequest request);
    void rearmTimer();

    QDBusConnection m_bus;
    QString m_applicationName;
    int m_answerWaitMs;
    QDBusServiceWatcher m_ownerWatcher;
    QTimer m_timer;
    QList<NotificationCategory> m_categories;
    QList<NotificationRequest> m_pending;
    QHash<uint, Delivered> m_delivered;
};
