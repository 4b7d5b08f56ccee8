#pragma once
// Routes the answers to meeting notifications to the application model, keeping
// one that arrives before the model exists, and keeps the application from
// exiting in the middle of a recording, whichever way the exit is asked for:
// the quit action, a termination signal, or the session manager's logout.
#include "AppModelActions.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class TerminationSignalWatcher;
class UserNotificationCenter;
struct NotificationResponse;

class ApplicationDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, later };

    // `terminate` ends the application (QCoreApplication::quit by default).
    explicit ApplicationDelegate(std::function<void()> terminate = {}, QObject* parent = nullptr);
    ~ApplicationDelegate() override;

    // Listens to the centre's answers, to termination signals and to the session manager.
    void applicationDidFinishLaunching(UserNotificationCenter& center);

    // Later: the recording is being finished, after which `terminate` runs.
    TerminateReply applicationShouldTerminate();
    // The quit action and termination signals: quit now or once the recording is saved.
    void requestQuit();
    // The session is ending and will not wait for the event loop: finish the
    // recording before returning.
    void finishBeforeSessionEnds();

    void userNotificationCenterDidReceive(const NotificationResponse& response);

    void attach(AppModelActions* model);
    AppModelActions* model() const { return m_model; }

signals:
    void recordingFinishedForQuit();

private:
    struct PendingAction {
        QString actionIdentifier;
        std::optional<QString> eventID;
        std::optional<QString> title;
    };

    void route(const PendingAction& action);
    QCoro::Task<> finishRecording(QPointer<AppModelActions> model);
    QCoro::Task<> finishThenTerminate(QPointer<AppModelActions> model);

    QPointer<AppModelActions> m_model;
    std::optional<PendingAction> m_pendingNotificationAction;
    std::function<void()> m_terminate;
    std::unique_ptr<TerminationSignalWatcher> m_signals;
    bool m_terminationPending = false;
    bool m_finishing = false;
};
