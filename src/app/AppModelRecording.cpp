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

// Placeholders until the recorder is wired in: they publish only the state the
// views follow.
void AppModel::togglePause()
{
    if (m_isRecording)
        setIsPaused(!m_isPaused);
}

QCoro::Task<> AppModel::stopRecording()
{
    if (!m_isRecording)
        co_return;
    setIsRecording(false);
    setIsPaused(false);
    setRecordingStartedAt(std::nullopt);
}

QCoro::Task<> AppModel::importAudio()
{
    if (m_services.desktop)
        m_services.desktop->chooseOpenFile(QStringLiteral("Importar audio"), QString());
    co_return;
}
