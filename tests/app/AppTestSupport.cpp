#include "AppTestSupport.h"

#include <QFile>
#include <QTest>
#include <qcoro/qcorotimer.h>

Expected<std::optional<QByteArray>, SecretStoreError> MemorySecretStore::read(const QString& service,
                                                                             const QString& account)
{
    if (failing)
        return unexpected(SecretStoreError{-1, QStringLiteral("failing")});
    const auto it = items.constFind(service + QLatin1Char('/') + account);
    if (it == items.cend())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(*it);
}

Expected<void, SecretStoreError> MemorySecretStore::store(const QString& service, const QString& account,
                                                          const QByteArray& data, const QString&)
{
    if (failing)
        return unexpected(SecretStoreError{-1, QStringLiteral("failing")});
    items.insert(service + QLatin1Char('/') + account, data);
    return {};
}

Expected<void, SecretStoreError> MemorySecretStore::remove(const QString& service, const QString& account)
{
    if (failing)
        return unexpected(SecretStoreError{-1, QStringLiteral("failing")});
    items.remove(service + QLatin1Char('/') + account);
    return {};
}

QCoro::Task<Expected<bool, CalendarStoreError>> MemoryCalendarStore::requestFullAccess()
{
    auto answer = m->requestAnswer;
    if (answer && *answer)
        m->status = CalendarAuthorizationStatus::fullAccess;
    co_return answer;
}

QCoro::Task<bool> MemoryCalendarStore::hasFullAccess()
{
    co_return m->status == CalendarAuthorizationStatus::fullAccess;
}

QCoro::Task<std::vector<CalendarStoreCalendar>> MemoryCalendarStore::calendars()
{
    auto copy = m->calendars;
    co_return copy;
}

QCoro::Task<std::vector<CalendarStoreEvent>> MemoryCalendarStore::events(Timestamp, Timestamp,
                                                                         std::vector<QString> calendarIdentifiers)
{
    ++m->eventReads;
    std::vector<CalendarStoreEvent> out;
    for (const auto& e : m->events) {
        if (std::find(calendarIdentifiers.begin(), calendarIdentifiers.end(), e.calendarIdentifier)
            != calendarIdentifiers.end())
            out.push_back(e);
    }
    co_return out;
}

QCoro::Task<NotificationAuthorization> MemoryNotificationCenter::authorizationStatus()
{
    co_return authorization;
}

QCoro::Task<Expected<void, NotificationCenterError>> MemoryNotificationCenter::add(NotificationRequest request)
{
    added << request;
    if (request.fireDate) {
        pending.removeIf([&](const NotificationRequest& r) { return r.identifier == request.identifier; });
        pending << request;
    } else {
        delivered << request;
    }
    co_return Expected<void, NotificationCenterError>();
}

void MemoryNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    pending.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
}

void MemoryNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    delivered.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
}

QCoro::Task<Expected<ScriptedRecorder::StartResult, MicrophoneRecorderError>>
ScriptedRecorder::start(QString microphonePath, QString systemAudioPath)
{
    const std::shared_ptr<State> state = m;
    state->calls << QStringLiteral("start");
    while (state->holdStart)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    if (state->running)
        co_return unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::alreadyRecording, {}});
    if (!state->startAnswer)
        co_return state->startAnswer;
    auto write = [&](const QString& path) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(state->trackBytes);
    };
    write(microphonePath);
    if (!state->startAnswer->systemAudioFailed)
        write(systemAudioPath);
    state->running = true;
    co_return state->startAnswer;
}

QCoro::Task<std::optional<QString>> ScriptedRecorder::stop()
{
    const std::shared_ptr<State> state = m;
    state->calls << QStringLiteral("stop");
    while (state->holdStop)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    state->running = false;
    co_return state->stopAnswer;
}

AppServices makeTestServices(AppTestHandles& handles, const QString& googleConfigurationDirectory,
                             const AppTestOptions& options)
{
    AppServices s;
    s.secrets = handles.secrets;
    s.network = std::make_unique<QNetworkAccessManager>();
    s.desktop = std::make_unique<FakeDesktop>(handles.desktop);
    s.audioPlayer = std::make_unique<MeetingAudioPlayer>();
    s.recorder = makeDualTrackRecorderControl(std::make_unique<DualTrackRecorder>());
    s.processor = makeMeetingProcessing(std::make_unique<MeetingProcessor>(nullptr, options.cloudBaseURL));
    s.cloudAI = std::make_unique<CloudAIService>(options.cloudBaseURL);
    s.calendarService = std::make_unique<CalendarService>(std::make_unique<MemoryCalendarStore>(handles.calendar));
    s.googleCalendarClient = std::make_unique<GoogleCalendarClient>(
        GoogleOAuthKeychain(s.secrets, googleConfigurationDirectory), s.network.get(), options.googleEndpoints,
        [](const QUrl&) { return false; });
    s.citavoClient = std::make_unique<CitavoClient>(CitavoHTTPTransport::live());
    s.citavoKeychain = std::make_unique<CitavoKeychain>(s.secrets);
    auto center = std::make_unique<MemoryNotificationCenter>();
    handles.notifications = center.get();
    s.notificationCenter = std::move(center);
    s.notificationService = std::make_unique<NotificationService>(*s.notificationCenter);
    s.callDetectionService = std::make_unique<CallDetectionService>(QList<ActiveApplicationMonitor*>{});
    s.mediaPauseService = std::make_unique<MediaPauseService>();
    return s;
}

OpenedLibrary openTestLibrary(const QString& dataLocation)
{
    return LocalLibraryStore::open(dataLocation);
}

void writeTestMeeting(const QString& dataLocation, const Meeting& meeting)
{
    const auto library = LocalLibraryStore::open(dataLocation);
    const auto saved = library.store.meetings().save(meeting);
    if (!saved)
        qFatal("could not write a test meeting: %s", qPrintable(saved.error().description()));
}

Meeting testMeeting(const QString& title, Timestamp startedAt, Meeting::Status status)
{
    Meeting m;
    m.title = title;
    m.startedAt = startedAt;
    m.endedAt = startedAt.addingSeconds(1800);
    m.status = status;
    m.modifiedAt = *m.endedAt;
    return m;
}
