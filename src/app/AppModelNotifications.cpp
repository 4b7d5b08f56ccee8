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

void AppModel::dismissMeetingRecommendation(const QString& eventID)
{
    AppSettings changed = m_settings;
    changed.dismissedMeetingRecommendationIDs.insert(eventID);
    setSettings(changed);
    if (m_recommendedEvent && m_recommendedEvent->id == eventID)
        setRecommendedEvent(std::nullopt);
    persistSettings();
}
