// Recording control, audio import and meeting processing.
#include "AppModel.h"

QCoro::Task<> AppModel::finishRecording(bool processAfterStopping)
{
    Q_UNUSED(processAfterStopping);
    co_return;
}

void AppModel::startRecording(std::optional<CalendarEventSnapshot> event)
{
    Q_UNUSED(event);
}
