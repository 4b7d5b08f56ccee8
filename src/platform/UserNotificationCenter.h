#pragma once
// What the application asks of the desktop's notification service: actionable
// notifications grouped by category, requests delivered at once or at a given
// time, and the user's answers. The Linux backend is FreedesktopNotificationCenter;
// tests may hand a service a stand-in through this interface.
#include "base/Expected.h"
#include "records/Timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

struct NotificationAction {
    QString identifier;
    QString title;
    bool foreground = false; // the answer should bring the application to the front

    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;

    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
    QString title;
    QString body;
    QString categoryIdentifier;
    QVariantMap userInfo; // kept on our side; never sent to the server

    bool operator==(const NotificationContent&) const = default;
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    std::optional<Timestamp> fireDate; // none: deliver at once

    bool operator==(const NotificationRequest&) const = default;
};

// The user chose an action of a notification this process posted.
struct NotificationResponse {
    QString actionIdentifier;
    NotificationRequest request;
};

enum class NotificationAuthorization {
    authorized,  // a server is present and shows actions
    noActions,   // a server is present but cannot show buttons
    unavailable, // nobody serves notifications on this session
    notResponding, // a server holds the name but did not answer in time (a hung one)
};

struct NotificationCenterError {
    QString message;
};

class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UserNotificationCenter() override = default;

    // Asked anew each time: the server may come and go during a session.
    virtual QCoro::Task<NotificationAuthorization> authorizationStatus() = 0;

    // Replaces every category registered before.
    virtual void setNotificationCategories(const QList<NotificationCategory>& categories) = 0;
    virtual QList<NotificationCategory> notificationCategories() const = 0;

    // A request with a fire date waits among the pending ones; without, it is shown at once.
    // A pending request with the same identifier is replaced.
    virtual QCoro::Task<Expected<void, NotificationCenterError>> add(NotificationRequest request) = 0;

    virtual QList<NotificationRequest> pendingRequests() const = 0;
    virtual void removePendingRequests(const QStringList& identifiers) = 0;

    // Shown and not yet closed.
    virtual QList<NotificationRequest> deliveredNotifications() const = 0;
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;

signals:
    void responseReceived(const NotificationResponse& response);
};

Q_DECLARE_METATYPE(NotificationResponse)
