// Calendar refresh, Google Calendar connection, recommendation and the calendar monitor.
#include "AppModel.h"

void AppModel::refreshCalendar() {}

void AppModel::startCalendarMonitor() {}

QCoro::Task<> AppModel::refreshGoogleConnectionStatus()
{
    co_return;
}

void AppModel::evaluateMeetingRecommendation() {}

std::vector<CalendarEventSnapshot> AppModel::notificationEligibleCalendarEvents() const
{
    return {};
}
