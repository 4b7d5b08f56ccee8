// Notification actions, reminder and recommendation settings, call detection,
// recording permissions and the login item.
#include "AppModel.h"

void AppModel::handleMeetingNotificationAction(const QString& actionIdentifier, const std::optional<QString>& eventID,
                                               const std::optional<QString>& title)
{
    Q_UNUSED(actionIdentifier);
    Q_UNUSED(eventID);
    Q_UNUSED(title);
}

void AppModel::configureCallDetection() {}
