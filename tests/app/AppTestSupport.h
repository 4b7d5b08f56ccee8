#pragma once
// What every application-model test needs: a model over a library folder of its
// own, real services pointed at local endpoints (nothing leaves 127.0.0.1), and
// doubles only for what cannot run here (dialogs, the clipboard, the calendar
// store unless a test seeds EDS, the notification server).
#include "AppModelTestAccess.h"
#include "AwaitTask.h"
#include "TestHttpServer.h"
#include "app/AppModel.h"
#include "app/AppServices.h"
#include "platform/CalendarStore.h"
#include "platform/SecretStore.h"
#include "platform/UserNotificationCenter.h"

#include <QHash>
#include <QJsonObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// The desktop as the model sees it; remembers what was asked and answers as scripted.
class FakeDesktop final : public DesktopIntegration {
public:
    struct State {
        QList<QUrl> openedUrls;
        QList<SettingsPane> openedPanes;
        QStringList clipboard; // every text put there, in order
        QStringList revealed;
        std::optional<QString> nextSaveFile;
        std::optional<QString> nextOpenFile;
        QStringList dialogTitles;
        bool canOpen = true;
    };
    explicit FakeDesktop(std::shared_ptr<State> state) : m(std::move(state)) {}

    bool openUrl(const QUrl& url) override { m->openedUrls << url; return m->canOpen; }
    bool openSystemSettings(SettingsPane pane) override { m->openedPanes << pane; return m->canOpen; }
    void setClipboardText(const QString& text) override { m->clipboard << text; }
    std::optional<QString> chooseSaveFile(const QString& title, const QString& suggested, const QString&) override
    {
        m->dialogTitles << title + QLatin1Char('|') + suggested;
        return m->nextSaveFile;
    }
    std::optional<QString> chooseOpenFile(const QString& title, const QString&) override
    {
        m->dialogTitles << title;
        return m->nextOpenFile;
    }
    bool revealFile(const QString& path) override { m->revealed << path; return m->canOpen; }

private:
    std::shared_ptr<State> m;
};

// Secrets in memory; a test can make every call fail, or hold the answers of the
// calls that answer later as a keyring that does not answer would.
class MemorySecretStore final : public SecretStore {
public:
    bool holding = false; // later calls wait for release()
    int blockingCalls = 0; // calls made through the forms that wait
    void release();
    QCoro::Task<Expected<std::optional<QByteArray>, SecretStoreError>> readLater(QString service, QString account) override;
    QCoro::Task<Expected<void, SecretStoreError>> storeLater(QString service, QString account, QByteArray data,
                                                             QString label) override;
    QCoro::Task<Expected<void, SecretStoreError>> removeLater(QString service, QString account) override;

    QHash<QString, QByteArray> items; // "service/account" -> data
    bool failing = false;
    int failureCode = -1; // the code a failing store answers with
    int reads = 0; // every read asked, failing or not
    std::function<void()> answeringAgain; // what the model asked to run when a stuck store answers again
    Expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    Expected<void, SecretStoreError> store(const QString& service, const QString& account, const QByteArray& data,
                                           const QString& label) override;
    Expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;
    void setAnsweringAgainHandler(std::function<void()> handler) override { answeringAgain = std::move(handler); }

private:
    QCoro::Task<> answerWhenReleased();
    Expected<std::optional<QByteArray>, SecretStoreError> readNow(const QString& service, const QString& account);
    Expected<void, SecretStoreError> storeNow(const QString& service, const QString& account, const QByteArray& data);
    Expected<void, SecretStoreError> removeNow(const QString& service, const QString& account);
    std::shared_ptr<QPromise<void>> m_gate;
};

// A calendar store answering from memory.
class MemoryCalendarStore final : public CalendarStore {
public:
    struct State {
        CalendarAuthorizationStatus status = CalendarAuthorizationStatus::notDetermined;
        Expected<bool, CalendarStoreError> requestAnswer = true;
        std::vector<CalendarStoreCalendar> calendars;
        std::vector<CalendarStoreEvent> events;
        std::function<void()> changeHandler;
        int eventReads = 0;
    };
    explicit MemoryCalendarStore(std::shared_ptr<State> state) : m(std::move(state)) {}
    CalendarAuthorizationStatus authorizationStatus() const override { return m->status; }
    QCoro::Task<Expected<bool, CalendarStoreError>> requestFullAccess() override;
    QCoro::Task<bool> hasFullAccess() override;
    QCoro::Task<std::vector<CalendarStoreCalendar>> calendars() override;
    QCoro::Task<std::vector<CalendarStoreEvent>> events(Timestamp from, Timestamp through,
                                                        std::vector<QString> calendarIdentifiers) override;
    void setChangeHandler(std::function<void()> handler) override { m->changeHandler = std::move(handler); }

private:
    std::shared_ptr<State> m;
};

// A notification centre that keeps requests in memory and shows actions.
class MemoryNotificationCenter final : public UserNotificationCenter {
public:
    NotificationAuthorization authorization = NotificationAuthorization::authorized;
    QList<NotificationCategory> categories;
    QList<NotificationRequest> pending;
    QList<NotificationRequest> delivered;
    QList<NotificationRequest> added; // every request ever added, in order

    QCoro::Task<NotificationAuthorization> authorizationStatus() override;
    void setNotificationCategories(const QList<NotificationCategory>& c) override { categories = c; }
    QList<NotificationCategory> notificationCategories() const override { return categories; }
    QCoro::Task<Expected<void, NotificationCenterError>> add(NotificationRequest request) override;
    QList<NotificationRequest> pendingRequests() const override { return pending; }
    void removePendingRequests(const QStringList& identifiers) override;
    QList<NotificationRequest> deliveredNotifications() const override { return delivered; }
    void removeDeliveredNotifications(const QStringList& identifiers) override;
};

// Permission checks answered as a test scripts them: at once, later, or never.
class ScriptedPermissionChecks final : public RecordingPermissionChecks {
public:
    struct State {
        enum class Answer { granted, denied, never } microphone = Answer::granted, systemAudio = Answer::granted,
                                                     speech = Answer::granted;
        QList<std::function<void(bool)>> held; // answers kept back, to be given later
        QList<TranscriptionLanguage> withoutModel; // languages whose speech check answers "not installed" at once
        QString modelsFolder = QStringLiteral("/modelos");
    };
    explicit ScriptedPermissionChecks(std::shared_ptr<State> state) : m(std::move(state)) {}
    void checkMicrophone(std::function<void(bool)> done) override { answer(m->microphone, std::move(done)); }
    void checkSystemAudio(std::function<void(bool)> done) override { answer(m->systemAudio, std::move(done)); }
    void checkSpeech(TranscriptionLanguage language, std::function<void(bool)> done) override
    {
        if (m->withoutModel.contains(language))
            done(false);
        else
            answer(m->speech, std::move(done));
    }
    bool hasSpeechModel(TranscriptionLanguage language) const override
    {
        return !m->withoutModel.contains(language) && m->speech != State::Answer::denied;
    }
    QString speechModelFolder(TranscriptionLanguage language) const override
    {
        return m->modelsFolder + QLatin1Char('/') + displayName(language);
    }

private:
    void answer(State::Answer a, std::function<void(bool)> done)
    {
        if (a == State::Answer::never)
            m->held << std::move(done);
        else
            done(a == State::Answer::granted);
    }
    std::shared_ptr<State> m;
};

// An application-activity monitor a test drives by hand.
class ScriptedActivityMonitor final : public ActiveApplicationMonitor {
public:
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    void activate(const QStringList& identifiers) { emit applicationActivated(identifiers); }

private:
    bool m_running = false;
};

// A recorder that answers as the test scripts it and remembers every call. Like
// the real one it refuses a second start while it runs, and a failed start leaves
// nothing running.
class ScriptedRecorder final : public RecorderControl {
public:
    struct State {
        Expected<StartResult, MicrophoneRecorderError> startAnswer = StartResult{0.25, 0.5, false, std::nullopt};
        std::optional<QString> stopAnswer;
        bool holdStart = false; // start waits (after being called) while set
        bool holdStop = false;  // stop waits while set
        QStringList calls;      // "start", "pause", "resume", "stop", in order
        bool running = false;
        QByteArray trackBytes = "scripted"; // written to each track file a start opens
        std::function<void(const TrackWriteFailure&)> writeFailureHandler; // as the model set it
        double recordedLength = 0; // what the tracks held at the last stop, in seconds
    };
    explicit ScriptedRecorder(std::shared_ptr<State> state) : m(std::move(state)) {}
    QCoro::Task<Expected<StartResult, MicrophoneRecorderError>> start(QString microphonePath,
                                                                      QString systemAudioPath) override;
    void pause() override { m->calls << QStringLiteral("pause"); }
    void resume() override { m->calls << QStringLiteral("resume"); }
    QCoro::Task<std::optional<QString>> stop() override;
    double recordedLength() const override { return m->recordedLength; }
    void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler) override
    {
        m->writeFailureHandler = std::move(handler);
    }

private:
    std::shared_ptr<State> m;
};

// Handles to the doubles of one harness, kept by the test after the services
// have moved into the model.
struct AppTestHandles {
    std::shared_ptr<FakeDesktop::State> desktop = std::make_shared<FakeDesktop::State>();
    std::shared_ptr<MemoryCalendarStore::State> calendar = std::make_shared<MemoryCalendarStore::State>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    MemoryNotificationCenter* notifications = nullptr; // owned by the services
    ScriptedActivityMonitor* activity = nullptr;       // owned by the services; feeds call detection
    std::shared_ptr<ScriptedRecorder::State> recorder = std::make_shared<ScriptedRecorder::State>();
    std::shared_ptr<ScriptedPermissionChecks::State> permissions = std::make_shared<ScriptedPermissionChecks::State>();
    // The XDG config folder of the login item (autostart entry), private to the harness.
    std::shared_ptr<QTemporaryDir> configFolder = std::make_shared<QTemporaryDir>();
};

struct AppTestOptions {
    // The cloud service (notes, chat, sales, usage). The default refuses at once.
    QUrl cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    GoogleEndpoints googleEndpoints = {QUrl(QStringLiteral("http://127.0.0.1:9")),
                                       QUrl(QStringLiteral("http://127.0.0.1:9")),
                                       QUrl(QStringLiteral("http://127.0.0.1:9"))};
    // The browser that shows Google's consent page. None: it cannot be opened.
    GoogleCalendarClient::UrlOpener googleBrowser;
    // The desktop calendar store. None: a MemoryCalendarStore over handles.calendar.
    std::function<std::unique_ptr<CalendarStore>()> calendarStore;
    // The real two-track recorder on the test sound server; otherwise a ScriptedRecorder
    // over handles.recorder, so that tests of other areas never wait on audio.
    bool realRecorder = false;
    // The players the media pause looks for on the session bus. None: the usual table.
    std::optional<std::vector<MediaPlayerEntry>> mediaPlayers;
    // Where the library window's place is kept between launches. None: nothing is kept.
    QString windowMemoryFile;
};

// Real services with local endpoints and the doubles above. `googleConfigurationDirectory`
// is where the Google client file is looked for (normally the library folder).
AppServices makeTestServices(AppTestHandles& handles, const QString& googleConfigurationDirectory,
                             const AppTestOptions& options = {});

// A library under `dataLocation` (its "Merivane" folder), as the model opens it.
OpenedLibrary openTestLibrary(const QString& dataLocation);

// Writes a meeting's files under <dataLocation>/Merivane/Meetings through the real store.
void writeTestMeeting(const QString& dataLocation, const Meeting& meeting);

// A meeting with the given title and start, in its default folder.
Meeting testMeeting(const QString& title, Timestamp startedAt, Meeting::Status status = Meeting::Status::ready);

// A data folder holding `meetings`; start() opens the model over its library.
struct LibraryHarness {
    QTemporaryDir data;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;

    explicit LibraryHarness(const std::vector<Meeting>& meetings = {})
    {
        for (const Meeting& m : meetings)
            writeTestMeeting(data.path(), m);
    }
    QString root() const { return data.path() + QStringLiteral("/Merivane"); }
    AppModel& start()
    {
        model = std::make_unique<AppModel>(makeTestServices(handles, root()), openTestLibrary(data.path()));
        return *model;
    }
};

// ---- The cloud service on a local server, and what the model stored --------------------------

// Answers of the cloud intelligence service, written as its wire bodies.
namespace CloudWire {
inline const QByteArray insightsPath = QByteArrayLiteral("/api/v1/ai/insights");
inline const QByteArray salesPath = QByteArrayLiteral("/api/v1/ai/sales-analysis");
inline const QByteArray researchPath = QByteArrayLiteral("/api/v1/ai/research");
inline const QByteArray answerPath = QByteArrayLiteral("/api/v1/ai/answer");
inline const QByteArray usagePath = QByteArrayLiteral("/api/v1/ai/usage");

QByteArray insightsBody(const QString& markdown, const QString& generator, const QStringList& actionTitles = {});
QByteArray salesAnalysisBody(const QString& nextStep, const QString& generator);
QByteArray researchBody(const QString& summary, const QString& generator);
QByteArray answerBody(const QString& answer);
QByteArray usageBody(qint64 minutesUsed, qint64 minutesLimit);
} // namespace CloudWire

// A TestHttpServer answering each path of the cloud service from a table that a
// test may change at any time; paths without an entry get 404.
class CloudTestServer {
public:
    CloudTestServer(); // listens on 127.0.0.1
    QUrl baseUrl() const { return m_http.baseUrl(); }
    void answer(const QByteArray& path, const CannedResponse& response) { m_answers.insert(path, response); }
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    // The JSON body of the latest request to `path` (empty when there is none).
    QJsonObject lastBody(const QByteArray& path) const;
    TestHttpServer& http() { return m_http; }

private:
    TestHttpServer m_http;
    QHash<QByteArray, CannedResponse> m_answers;
};

// A model over a library of its own, its cloud service on a CloudTestServer.
struct CloudModelHarness {
    QTemporaryDir data;
    CloudTestServer cloud;
    AppTestHandles handles;
    AppTestOptions options; // what open() builds the services with (its cloud address aside)
    std::unique_ptr<AppModel> model;

    // Writes `meetings` into the library, then opens the model holding `accessToken`.
    void open(const std::vector<Meeting>& meetings = {},
              std::optional<QString> accessToken = QStringLiteral("token"));
    // The meeting as the library now holds it on disk.
    std::optional<Meeting> storedMeeting(const QUuid& id) const;
    std::vector<ChatThread> storedChatThreads() const;
};
// A browser in which the user at once approves Google's consent page: it calls the
// application's loopback address with the attempt's state and the code "c0de".
GoogleCalendarClient::UrlOpener approvingGoogleBrowser();

// The Google OAuth client file in `googleConfigurationDirectory` (Google configured).
void writeGoogleClientFile(const QString& googleConfigurationDirectory);
// Tokens valid for a day in the harness's secret store (Google connected).
void storeGoogleTokens(AppTestHandles& handles, const QString& googleConfigurationDirectory);
// Runs a task without a result to its end in a nested event loop.
inline void awaitTask(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}
