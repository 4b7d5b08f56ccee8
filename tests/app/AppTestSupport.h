#pragma once
// What every application-model test needs: a model over a library folder of its
// own, real services pointed at local endpoints (nothing leaves 127.0.0.1), and
// doubles only for what cannot run here (dialogs, the clipboard, the calendar
// store unless a test seeds EDS, the notification server).
#include "AppModel.h"
#include "AwaitTask.h"
#include "CalendarStore.h"
#include "SecretStore.h"
#include "UserNotificationCenter.h"

#include <QHash>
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

// Secrets in memory; a test can make every call fail.
class MemorySecretStore final : public SecretStore {
public:
    QHash<QString, QByteArray> items; // "service/account" -> data
    bool failing = false;
    Expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    Expected<void, SecretStoreError> store(const QString& service, const QString& account, const QByteArray& data,
                                           const QString& label) override;
    Expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;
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
    };
    explicit ScriptedRecorder(std::shared_ptr<State> state) : m(std::move(state)) {}
    QCoro::Task<Expected<StartResult, MicrophoneRecorderError>> start(QString microphonePath,
                                                                      QString systemAudioPath) override;
    void pause() override { m->calls << QStringLiteral("pause"); }
    void resume() override { m->calls << QStringLiteral("resume"); }
    QCoro::Task<std::optional<QString>> stop() override;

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
};

struct AppTestOptions {
    // The cloud service (notes, chat, sales, usage). The default refuses at once.
    QUrl cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    GoogleEndpoints googleEndpoints = {QUrl(QStringLiteral("http://127.0.0.1:9")),
                                       QUrl(QStringLiteral("http://127.0.0.1:9")),
                                       QUrl(QStringLiteral("http://127.0.0.1:9"))};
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

// Runs a task without a result to its end in a nested event loop.
inline void awaitTask(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}
