// Recording control, audio import and meeting processing.
#include "AppModel.h"

// Placeholders until the recorder is wired in: they publish only the state the
// views follow.
QCoro::Task<> AppModel::startRecording(std::optional<CalendarEventSnapshot> event)
{
    Q_UNUSED(event);
    if (m_isRecording)
        co_return;
    setIsPaused(false);
    setRecordingStartedAt(Timestamp::now());
    setIsRecording(true);
}

void AppModel::togglePause()
{
    if (m_isRecording)
        setIsPaused(!m_isPaused);
}

QCoro::Task<> AppModel::stopRecording()
{
    if (m_isRecording)
        co_await finishRecording(true);
}

QCoro::Task<> AppModel::finishRecording(bool processAfterStopping)
{
    Q_UNUSED(processAfterStopping);
    setIsRecording(false);
    setIsPaused(false);
    setRecordingStartedAt(std::nullopt);
    co_return;
}

QCoro::Task<> AppModel::importAudio()
{
    if (m_services.desktop)
        m_services.desktop->chooseOpenFile(QStringLiteral("Importar audio"), QString());
    co_return;
}
