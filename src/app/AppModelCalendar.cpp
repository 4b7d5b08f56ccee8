// Calendar refresh, Google Calendar connection, recommendation and the calendar monitor.
#include "AppModel.h"

void AppModel::refreshCalendar() {}

void AppModel::startCalendarMonitor() {}

QCoro::Task<> AppModel::refreshGoogleConnectionStatus()
{
    co_return;
}

QString AppModel::recommendationTimingDescription(const CalendarEventSnapshot& event, Timestamp now)
{
    Q_UNUSED(event);
    Q_UNUSED(now);
    return {};
}
