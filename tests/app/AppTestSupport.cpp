#include "AppTestSupport.h"

#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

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
    s.calendarService = std::make_unique<CalendarService>(
        options.calendarStore ? options.calendarStore()
                              : std::unique_ptr<CalendarStore>(std::make_unique<MemoryCalendarStore>(handles.calendar)));
    GoogleCalendarClient::UrlOpener browser = options.googleBrowser;
    if (!browser)
        browser = [](const QUrl&) { return false; };
    s.googleCalendarClient = std::make_unique<GoogleCalendarClient>(
        GoogleOAuthKeychain(s.secrets, googleConfigurationDirectory), s.network.get(), options.googleEndpoints,
        std::move(browser));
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

GoogleCalendarClient::UrlOpener approvingGoogleBrowser()
{
    return [](const QUrl& url) {
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const QByteArray target = "/?state=" + QUrl::toPercentEncoding(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded))
            + "&code=c0de";
        auto* socket = new QTcpSocket;
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, target] {
            socket->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(redirect.port()));
        return true;
    };
}

void writeGoogleClientFile(const QString& googleConfigurationDirectory)
{
    const GoogleOAuthKeychain keychain(std::make_shared<MemorySecretStore>(), googleConfigurationDirectory);
    const auto stored = keychain.storeClientCredentials({QStringLiteral("id-1.apps.googleusercontent.com"), std::nullopt});
    if (!stored)
        qFatal("could not write the Google client file: %s", qPrintable(stored.error().description()));
}

void storeGoogleTokens(AppTestHandles& handles, const QString& googleConfigurationDirectory)
{
    const GoogleOAuthKeychain keychain(handles.secrets, googleConfigurationDirectory);
    GoogleOAuthTokens tokens;
    tokens.accessToken = QStringLiteral("access-1");
    tokens.refreshToken = QStringLiteral("refresh-1");
    tokens.expiresAt = Clock::now().addingSeconds(86400);
    tokens.tokenType = QStringLiteral("Bearer");
    const auto stored = keychain.storeTokens(tokens);
    if (!stored)
        qFatal("could not store Google tokens: %s", qPrintable(stored.error().description()));
}
