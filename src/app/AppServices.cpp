/*
 * Builds the set of services the application model runs on, using the Linux desktop backends, and
 * takes it down again. Two adapters in the unnamed namespace put the concrete recorder and meeting
 * processor behind the interfaces the model calls, and outside callers reach them through the
 * factory functions. Construction goes from shared resources, such as the secret store and the
 * network session, to the services that are handed them; shutDown() goes the opposite way, because
 * several services hold plain pointers or references to others.
 */
#include "AppServices.h"

#include "LinuxPermissionChecks.h"
#include "platform/EdsCalendarStore.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "platform/LibsecretStore.h"
#include "platform/PulseRecordStreamMonitor.h"
#include "platform/X11ActiveWindowMonitor.h"
#include "platform/XdgAutostart.h"

#include <QGuiApplication>

namespace {
// Forwards each call to the recorder it owns and keeps no state of its own. The pointer is used
// without a check, so it must not be null.
class DualTrackRecorderControl final : public RecorderControl {
public:
    explicit DualTrackRecorderControl(std::unique_ptr<DualTrackRecorder> recorder) : m_recorder(std::move(recorder)) {}
    QCoro::Task<Expected<StartResult, MicrophoneRecorderError>> start(QString microphonePath,
                                                                      QString systemAudioPath) override
    {
        // The paths are taken by value, so they live in the coroutine frame until they are moved
        // on; a caller's temporaries may end before the recorder is done.
        co_return co_await m_recorder->start(std::move(microphonePath), std::move(systemAudioPath));
    }
    void pause() override { m_recorder->pause(); }
    void resume() override { m_recorder->resume(); }
    QCoro::Task<std::optional<QString>> stop() override { co_return co_await m_recorder->stop(); }
    double recordedLength() const override { return m_recorder->recordedLength(); }
    void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler) override
    {
        m_recorder->setWriteFailureHandler(std::move(handler));
    }
    void setCaptureEventHandler(std::function<void(const DualTrackRecorder::TrackEvent&)> handler) override
    {
        m_recorder->setCaptureEventHandler(std::move(handler));
    }

private:
    std::unique_ptr<DualTrackRecorder> m_recorder;
};

// Owns the processor and passes one meeting run through it. Like the recorder adapter, it expects
// a non-null pointer.
class MeetingProcessorAdapter final : public MeetingProcessing {
public:
    explicit MeetingProcessorAdapter(std::unique_ptr<MeetingProcessor> processor) : m_processor(std::move(processor)) {}
    QCoro::Task<Meeting> process(Meeting meeting, MeetingStore store, std::optional<NoteTemplate> noteTemplate,
                                 AppSettings settings, std::optional<QString> accessToken, Progress progress,
                                 Commit commit) override
    {
        // Each argument belongs to this coroutine and is used once, so all are moved rather than
        // copied; the result or an exception comes back through the co_await.
        co_return co_await m_processor->process(std::move(meeting), std::move(store), std::move(noteTemplate),
                                                std::move(settings), std::move(accessToken), std::move(progress),
                                                std::move(commit));
    }

private:
    std::unique_ptr<MeetingProcessor> m_processor;
};
} // namespace

// Follows the reverse of the declaration order in AppServices. The detection service goes before
// the monitors whose raw pointers it was given, and the notification service before the centre it
// was built on. Resetting an empty pointer does nothing, so a partly filled set or a second call
// passes through. The file path and the test hooks are left as they are.
void AppServices::shutDown()
{
    mediaPauseService.reset();
    callDetectionService.reset();
    callMonitors.clear();
    permissionChecks.reset();
    launchAtLoginService.reset();
    notificationService.reset();
    notificationCenter.reset();
    citavoKeychain.reset();
    citavoClient.reset();
    googleCalendarClient.reset();
    calendarService.reset();
    cloudAI.reset();
    processor.reset();
    recorder.reset();
    audioPlayer.reset();
    desktop.reset();
    network.reset();
    // The store is shared, so this gives up only this struct's share; the store ends with its last
    // holder.
    secrets.reset();
}

QUrl cloudServiceBaseURL()
{
    return CloudAIService::defaultBaseURL();
}

std::unique_ptr<RecorderControl> makeDualTrackRecorderControl(std::unique_ptr<DualTrackRecorder> recorder)
{
    return std::make_unique<DualTrackRecorderControl>(std::move(recorder));
}

std::unique_ptr<MeetingProcessing> makeMeetingProcessing(std::unique_ptr<MeetingProcessor> processor)
{
    return std::make_unique<MeetingProcessorAdapter>(std::move(processor));
}

// Needs the QGuiApplication to exist already, since the choice of call monitors asks it for the
// platform name. The window memory path and the test hooks stay empty for the caller to fill.
AppServices makeLinuxServices(const QString& googleConfigurationDirectory, std::unique_ptr<DesktopIntegration> desktop)
{
    AppServices s;
    s.secrets = std::make_shared<LibsecretStore>();
    s.network = std::make_unique<QNetworkAccessManager>();
    s.desktop = std::move(desktop);
    s.audioPlayer = std::make_unique<MeetingAudioPlayer>();
    s.recorder = makeDualTrackRecorderControl(std::make_unique<DualTrackRecorder>());
    s.processor = makeMeetingProcessing(std::make_unique<MeetingProcessor>());
    s.cloudAI = std::make_unique<CloudAIService>(cloudServiceBaseURL());
    s.calendarService = std::make_unique<CalendarService>(std::make_unique<EdsCalendarStore>());
    // The client gets a plain pointer to the network manager, which s keeps owning. Returning s
    // moves the owning pointers but not the objects behind them, so that address stays valid.
    s.googleCalendarClient = std::make_unique<GoogleCalendarClient>(
        GoogleOAuthKeychain(s.secrets, googleConfigurationDirectory), s.network.get());
    s.citavoClient = std::make_unique<CitavoClient>(CitavoHTTPTransport::live());
    s.citavoKeychain = std::make_unique<CitavoKeychain>(s.secrets);
    s.notificationCenter = std::make_unique<FreedesktopNotificationCenter>();
    s.notificationService = std::make_unique<NotificationService>(*s.notificationCenter);
    s.callMonitors.push_back(std::make_unique<PulseRecordStreamMonitor>());
    // Active windows are watched through X11 only when Qt itself runs on it. With a platform name
    // such as "wayland" the list holds just the record stream monitor.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        s.callMonitors.push_back(std::make_unique<X11ActiveWindowMonitor>());
    // Collected only after the last monitor is added, as the detection service is handed this list
    // once; a monitor pushed later would not be in it.
    QList<ActiveApplicationMonitor*> monitors;
    for (const auto& m : s.callMonitors)
        monitors << m.get();
    s.callDetectionService = std::make_unique<CallDetectionService>(monitors);
    s.mediaPauseService = std::make_unique<MediaPauseService>();
    s.launchAtLoginService = std::make_unique<XdgAutostart>(XdgAutostart::forThisProgram());
    s.permissionChecks = std::make_unique<LinuxPermissionChecks>();
    return s;
}
