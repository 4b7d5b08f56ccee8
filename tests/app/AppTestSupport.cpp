/*
 * Supplies what a test needs to run an AppModel: services kept in memory, canned cloud answers and
 * library fixtures. makeTestServices() builds the services around state held in AppTestHandles, so
 * a test can script and inspect them after the model has taken them over.
 * CloudModelHarness::open() joins the parts in order: meetings on disk, the cloud address, then
 * the model. The fixture writers end the process through qFatal when they fail, so a broken setup
 * is not mistaken for a failing test.
 */
#include "AppTestSupport.h"
#include "clock/Clock.h"
#include "platform/XdgAutostart.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QFile>
#include <QTest>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

// The blocking calls add to blockingCalls and the ...Later() ones do not, so a test can tell which
// way the store was used. Both end in the same ...Now() function, but a blocking call answers at
// once even while holding is set.
Expected<std::optional<QByteArray>, SecretStoreError> MemorySecretStore::read(const QString& service, const QString& account)
{
    ++blockingCalls;
    return readNow(service, account);
}

Expected<void, SecretStoreError> MemorySecretStore::store(const QString& service, const QString& account,
                                                          const QByteArray& data, const QString&)
{
    ++blockingCalls;
    return storeNow(service, account, data);
}

Expected<void, SecretStoreError> MemorySecretStore::remove(const QString& service, const QString& account)
{
    ++blockingCalls;
    return removeNow(service, account);
}

void MemorySecretStore::release()
{
    // Cleared before the gate opens, so a call made from now on does not wait. The exchange
    // empties m_gate, so a later hold gets a new promise; if no call was waiting there is no gate,
    // and only the flag changes.
    holding = false;
    if (const auto gate = std::exchange(m_gate, nullptr))
        gate->finish();
}

QCoro::Task<> MemorySecretStore::answerWhenReleased()
{
    if (!holding)
        co_return;
    // The first held call makes the gate and the later ones share it, so one release() lets them
    // all go.
    if (!m_gate) {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    const auto gate = m_gate; // kept until it is answered
    co_await qCoro(gate->future()).waitForFinished();
}

// The arguments are taken by value because the coroutine may wait at the gate after the caller's
// strings are gone. The store is read only after the wait, so the answer reflects items and
// failing as they are then, not at the time of the call.
QCoro::Task<Expected<std::optional<QByteArray>, SecretStoreError>> MemorySecretStore::readLater(QString service, QString account)
{
    co_await answerWhenReleased();
    co_return readNow(service, account);
}

QCoro::Task<Expected<void, SecretStoreError>> MemorySecretStore::storeLater(QString service, QString account, QByteArray data,
                                                                            QString)
{
    co_await answerWhenReleased();
    co_return storeNow(service, account, data);
}

QCoro::Task<Expected<void, SecretStoreError>> MemorySecretStore::removeLater(QString service, QString account)
{
    co_await answerWhenReleased();
    co_return removeNow(service, account);
}

Expected<std::optional<QByteArray>, SecretStoreError> MemorySecretStore::readNow(const QString& service, const QString& account)
{
    // Counted before the failing check, so failed reads count too.
    ++reads;
    if (failing)
        return unexpected(SecretStoreError{failureCode, QStringLiteral("failing")});
    const auto it = items.constFind(service + QLatin1Char('/') + account);
    // A missing item is a success with an empty optional, distinct from the error given while
    // failing is set.
    if (it == items.cend())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(*it);
}

Expected<void, SecretStoreError> MemorySecretStore::storeNow(const QString& service, const QString& account,
                                                             const QByteArray& data)
{
    if (failing)
        return unexpected(SecretStoreError{failureCode, QStringLiteral("failing")});
    // The key joins both names with a slash, so service "a" and account "b" give "a/b". Reading
    // and removing must build it the same way.
    items.insert(service + QLatin1Char('/') + account, data);
    return {};
}

Expected<void, SecretStoreError> MemorySecretStore::removeNow(const QString& service, const QString& account)
{
    if (failing)
        return unexpected(SecretStoreError{failureCode, QStringLiteral("failing")});
    // Removing an item that is not there succeeds as well.
    items.remove(service + QLatin1Char('/') + account);
    return {};
}

QCoro::Task<Expected<bool, CalendarStoreError>> MemoryCalendarStore::requestFullAccess()
{
    auto answer = m->requestAnswer;
    // Only a granted request moves the status, so that hasFullAccess() agrees with it afterwards.
    // A refusal or an error is passed on and leaves the status as it was.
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

// The two time bounds are ignored: events are chosen by calendar alone and keep their stored
// order, so a test has to list only those that suit its period. An empty list of identifiers gives
// no events.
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
    // Logs each request, whatever happens to it later; the remove functions leave this list alone.
    added << request;
    if (request.fireDate) {
        // Scheduling an identifier again replaces the pending request, so at most one stays per
        // identifier. No timer runs here: a request with a fire date does not move to delivered
        // when its time comes.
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
    // The local copy keeps the state alive if the recorder is destroyed while this coroutine is
    // suspended. From here on only the copy is used, not the recorder's own members.
    const std::shared_ptr<State> state = m;
    state->calls << QStringLiteral("start");
    // Lets a test look at the model in the middle of a start: the call is already logged, and it
    // goes on within about 2 ms of holdStart being cleared.
    while (state->holdStart)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    // Checked after the wait, so when two starts are held, the second to go on finds the first one
    // running and fails.
    if (state->running)
        co_return unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::alreadyRecording, {}});
    // A scripted failure writes no file and leaves running false, so a later start can succeed.
    if (!state->startAnswer)
        co_return state->startAnswer;
    auto write = [&](const QString& path) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(state->trackBytes);
    };
    write(microphonePath);
    // Without system audio the start still succeeds, with the microphone's file alone.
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
    // Stopping with nothing running is accepted too and gives the same scripted answer.
    state->running = false;
    co_return state->stopAnswer;
}

// The order of the steps matters where one service is built from another: the Google client needs
// the secrets and the network, and the notification service needs its centre. The services own the
// objects behind handles.notifications and handles.activity, so those pointers are good only while
// the services live, and a second call points them at the newer objects.
AppServices makeTestServices(AppTestHandles& handles, const QString& googleConfigurationDirectory,
                             const AppTestOptions& options)
{
    AppServices s;
    s.windowMemoryFile = options.windowMemoryFile;
    s.secrets = handles.secrets;
    s.network = std::make_unique<QNetworkAccessManager>();
    s.desktop = std::make_unique<FakeDesktop>(handles.desktop);
    s.audioPlayer = std::make_unique<MeetingAudioPlayer>();
    if (options.realRecorder)
        s.recorder = makeDualTrackRecorderControl(std::make_unique<DualTrackRecorder>());
    else
        s.recorder = std::make_unique<ScriptedRecorder>(handles.recorder);
    s.processor = makeMeetingProcessing(std::make_unique<MeetingProcessor>(nullptr, options.cloudBaseURL));
    s.cloudAI = std::make_unique<CloudAIService>(options.cloudBaseURL);
    s.calendarService = std::make_unique<CalendarService>(
        options.calendarStore ? options.calendarStore()
                              : std::unique_ptr<CalendarStore>(std::make_unique<MemoryCalendarStore>(handles.calendar)));
    GoogleCalendarClient::UrlOpener browser = options.googleBrowser;
    // With no browser from the test, the opener reports that nothing was opened.
    if (!browser)
        browser = [](const QUrl&) { return false; };
    s.googleCalendarClient = std::make_unique<GoogleCalendarClient>(
        GoogleOAuthKeychain(s.secrets, googleConfigurationDirectory), s.network.get(), options.googleEndpoints,
        std::move(browser));
    s.citavoClient = std::make_unique<CitavoClient>(CitavoHTTPTransport::live());
    s.citavoKeychain = std::make_unique<CitavoKeychain>(s.secrets);
    auto center = std::make_unique<MemoryNotificationCenter>();
    // Taken before the move, which hands over ownership but leaves the object where it is, so the
    // pointer stays good.
    handles.notifications = center.get();
    s.notificationCenter = std::move(center);
    s.notificationService = std::make_unique<NotificationService>(*s.notificationCenter);
    auto activity = std::make_unique<ScriptedActivityMonitor>();
    handles.activity = activity.get();
    // The detection service gets a bare pointer; the entry in callMonitors is what keeps the
    // monitor alive.
    s.callDetectionService = std::make_unique<CallDetectionService>(QList<ActiveApplicationMonitor*>{activity.get()});
    s.callMonitors.push_back(std::move(activity));
    // An unset option means the usual players, while an empty list is passed on as it is, as no
    // players.
    s.mediaPauseService = std::make_unique<MediaPauseService>(
        QDBusConnection::sessionBus(), options.mediaPlayers ? *options.mediaPlayers : MediaPauseService::supportedPlayers());
    // The program's path contains a space, so an autostart entry made from it has to quote the
    // path.
    s.launchAtLoginService = std::make_unique<XdgAutostart>(handles.configFolder->path(), QStringLiteral("/opt/Mi App/merivane"));
    s.permissionChecks = std::make_unique<ScriptedPermissionChecks>(handles.permissions);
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
    // Set whatever the status is. A start at 10:00 gives an end, and a last change, at 10:30.
    m.endedAt = startedAt.addingSeconds(1800);
    m.status = status;
    m.modifiedAt = *m.endedAt;
    return m;
}

namespace CloudWire {
namespace {
QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
} // namespace

QByteArray insightsBody(const QString& markdown, const QString& generator, const QStringList& actionTitles)
{
    // Each title becomes an action with an explicit null owner. No titles give an empty array, not
    // a missing key.
    QJsonArray actions;
    for (const QString& title : actionTitles)
        actions.append(QJsonObject{{"title", title}, {"owner", QJsonValue::Null}});
    return compact({{"markdown", markdown},
                    {"decisions", QJsonArray{}},
                    {"action_items", actions},
                    {"topics", QJsonArray{}},
                    {"follow_up_email", ""},
                    {"generator", generator}});
}

QByteArray salesAnalysisBody(const QString& nextStep, const QString& generator)
{
    return compact({{"momentum", "good"},
                    {"momentum_rationale", "Interés claro"},
                    {"pains", QJsonArray{}},
                    {"buying_signals", QJsonArray{}},
                    {"objections", QJsonArray{}},
                    {"competitors", QJsonArray{}},
                    {"commitments", QJsonArray{}},
                    {"missing_information", QJsonArray{}},
                    {"recommended_next_step", nextStep},
                    {"coaching_tips", QJsonArray{}},
                    {"generator", generator}});
}

QByteArray researchBody(const QString& summary, const QString& generator)
{
    return compact({{"person_name", "Ana Pérez"},
                    {"company_name", "Acme"},
                    {"website", "acme.cl"},
                    {"summary", summary},
                    {"facts", QJsonArray{}},
                    {"suggested_questions", QJsonArray{}},
                    {"sources", QJsonArray{}},
                    {"generator", generator}});
}

QByteArray answerBody(const QString& answer) { return compact({{"answer", answer}}); }

QByteArray usageBody(qint64 minutesUsed, qint64 minutesLimit)
{
    // The period's end is fixed and does not follow the clock.
    return compact({{"minutes_used", minutesUsed},
                    {"minutes_limit", minutesLimit},
                    {"period_end", "2026-01-31T23:59:59Z"},
                    {"summary_requests", 7},
                    {"chat_requests", 3}});
}
} // namespace CloudWire

CloudTestServer::CloudTestServer()
{
    if (!m_http.listen())
        qFatal("the cloud test server could not listen");
    // The answer is looked up when a request comes in, so answers added after construction count.
    // A path without one gets a 404 with an empty JSON object. The handler keeps `this`, so the
    // server must stay at its address.
    m_http.setHandler([this](const RecordedRequest& request) {
        const auto it = m_answers.constFind(request.path());
        return it == m_answers.cend() ? CannedResponse::json(404, "{}") : *it;
    });
}

QList<RecordedRequest> CloudTestServer::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_http.requests()) {
        if (r.path() == path)
            out << r;
    }
    return out;
}

QJsonObject CloudTestServer::lastBody(const QByteArray& path) const
{
    const auto sent = requestsTo(path);
    // No request to the path and a body that is not a JSON object both give an empty object.
    return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
}

void CloudModelHarness::open(const std::vector<Meeting>& meetings, std::optional<QString> accessToken)
{
    // The meetings go to disk before the model's library is opened, and the cloud address into the
    // options before makeTestServices() reads them. In another order the model would be built
    // without them.
    for (const Meeting& m : meetings)
        writeTestMeeting(data.path(), m);
    options.cloudBaseURL = cloud.baseUrl();
    model = std::make_unique<AppModel>(
        makeTestServices(handles, data.path() + QLatin1Char('/') + LocalLibraryStore::libraryFolderName, options),
        openTestLibrary(data.path()));
    model->setAccessToken(std::move(accessToken));
}

std::optional<Meeting> CloudModelHarness::storedMeeting(const QUuid& id) const
{
    // Opens the library again from disk instead of asking the model, so it shows what was really
    // saved. A failed load and an unknown id both give nullopt.
    const auto loaded = openTestLibrary(data.path()).store.meetings().loadAll();
    if (!loaded)
        return std::nullopt;
    for (const Meeting& m : loaded->meetings) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

std::vector<ChatThread> CloudModelHarness::storedChatThreads() const
{
    const auto loaded = openTestLibrary(data.path()).store.loadChatThreads();
    // A failed load looks the same as a library without threads.
    return loaded ? *loaded : std::vector<ChatThread>();
}

// Plays the part of a user who approves: it takes the redirect address and the state from the
// consent URL and sends the callback request itself. It returns true at once, before the
// connection is made, so the caller needs a running event loop for the answer to arrive.
GoogleCalendarClient::UrlOpener approvingGoogleBrowser()
{
    return [](const QUrl& url) {
        const QUrlQuery query(url);
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // The state is decoded and then encoded again, so that "a+b" travels as "a%2Bb" and
        // arrives unchanged.
        const QByteArray target = "/?state=" + QUrl::toPercentEncoding(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded))
            + "&code=c0de";
        auto* socket = new QTcpSocket;
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, target] {
            socket->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        // The socket has no parent and frees itself once the connection is closed.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Goes to the IPv4 loopback address whatever host the redirect names; only its port is
        // used.
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(redirect.port()));
        return true;
    };
}

void writeGoogleClientFile(const QString& googleConfigurationDirectory)
{
    // This secret store lasts only as long as the function, so what remains for later code is what
    // was written to the directory.
    const GoogleOAuthKeychain keychain(std::make_shared<MemorySecretStore>(), googleConfigurationDirectory);
    const auto stored = keychain.storeClientCredentials({QStringLiteral("id-1.apps.googleusercontent.com"), std::nullopt});
    if (!stored)
        qFatal("could not write the Google client file: %s", qPrintable(stored.error().description()));
}

void storeGoogleTokens(AppTestHandles& handles, const QString& googleConfigurationDirectory)
{
    // Uses the handles' store, the same one makeTestServices() gives to the Google client, so that
    // client can find the tokens.
    const GoogleOAuthKeychain keychain(handles.secrets, googleConfigurationDirectory);
    GoogleOAuthTokens tokens;
    tokens.accessToken = QStringLiteral("access-1");
    tokens.refreshToken = QStringLiteral("refresh-1");
    // A day ahead of the clock's present time, so the access token has not expired when the test
    // uses it soon after.
    tokens.expiresAt = Clock::now().addingSeconds(86400);
    tokens.tokenType = QStringLiteral("Bearer");
    const auto stored = keychain.storeTokens(tokens);
    if (!stored)
        qFatal("could not store Google tokens: %s", qPrintable(stored.error().description()));
}
