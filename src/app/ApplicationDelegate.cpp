/*
 * Makes sure a recording is finished before the application goes away, and carries notification
 * answers to the model. A quit request, a termination signal and the end of the desktop session
 * all lead to finishRecording(), which reports its end through recordingFinishedForQuit. The first
 * two wait for it as coroutines, while the session's end has to block in a nested event loop.
 * m_finishing and m_terminationPending keep these paths from starting the same work twice.
 * Notification answers that arrive before a model is attached wait in a single slot.
 */
#include "ApplicationDelegate.h"

#include "calendar/NotificationService.h"
#include "platform/TerminationSignalWatcher.h"
#include "platform/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {
// A recording that is still starting is finished too, once it has started.
bool hasRecording(const AppModelActions* model)
{
    return model && (model->isRecording() || model->isRecordingStarting());
}

// Gives a value only if the entry is stored as a QString. A missing key or another type, such as a
// number, yields nullopt instead of a converted string.
std::optional<QString> stringEntry(const QVariantMap& userInfo, const QString& key)
{
    const auto it = userInfo.constFind(key);
    if (it == userInfo.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}
} // namespace

// An empty function falls back to quitting the Qt application, so m_terminate can be called
// without a check.
ApplicationDelegate::ApplicationDelegate(std::function<void()> terminate, QObject* parent)
    : QObject(parent)
    , m_terminate(terminate ? std::move(terminate) : [] { QCoreApplication::quit(); })
{
}

ApplicationDelegate::~ApplicationDelegate() = default;

void ApplicationDelegate::applicationDidFinishLaunching(UserNotificationCenter& center)
{
    connect(&center, &UserNotificationCenter::responseReceived, this,
            &ApplicationDelegate::userNotificationCenterDidReceive);
    m_signals = std::make_unique<TerminationSignalWatcher>();
    connect(m_signals.get(), &TerminationSignalWatcher::terminationRequested, this, &ApplicationDelegate::requestQuit);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session manager goes on as soon as the handler returns.
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { finishBeforeSessionEnds(); }, Qt::DirectConnection);
    }
}

// Answering "later" also starts the work: the coroutine runs on by itself and calls m_terminate
// once the recording is finished.
ApplicationDelegate::TerminateReply ApplicationDelegate::applicationShouldTerminate()
{
    if (!hasRecording(m_model))
        return TerminateReply::now;
    finishThenTerminate(m_model);
    return TerminateReply::later;
}

void ApplicationDelegate::requestQuit()
{
    if (m_terminationPending)
        return; // already finishing the recording; the application exits after it
    if (applicationShouldTerminate() == TerminateReply::now)
        m_terminate();
}

// Waits out a start in progress, then stops the recording and emits the signal the other paths
// wait for. The model may disappear during a wait, so its QPointer is tested again each time; the
// signal is still emitted then.
QCoro::Task<> ApplicationDelegate::finishRecording(QPointer<AppModelActions> model)
{
    // Lives in the coroutine frame, so it can be tested after a wait even if this object was
    // destroyed meanwhile; members may be touched only after that test.
    QPointer<ApplicationDelegate> self(this);
    m_finishing = true;
    while (model && model->isRecordingStarting()) {
        co_await qCoro(model.data(), &AppModelActions::recordingStartSettled);
        if (!self)
            co_return;
    }
    if (model && model->isRecording())
        co_await model->finishRecording(false);
    if (!self)
        co_return;
    m_finishing = false;
    emit recordingFinishedForQuit();
}

QCoro::Task<> ApplicationDelegate::finishThenTerminate(QPointer<AppModelActions> model)
{
    QPointer<ApplicationDelegate> self(this);
    // Set before the first wait, so a second quit request already sees it and returns.
    m_terminationPending = true;
    // Let the caller have its answer first, as a deferred reply would.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    if (!self)
        co_return;
    // The session's end may have begun finishing while the timer ran. Then this waits for that
    // run's signal instead of stopping the recording a second time.
    if (!m_finishing)
        co_await finishRecording(model);
    else
        co_await qCoro(this, &ApplicationDelegate::recordingFinishedForQuit);
    if (!self)
        co_return;
    m_terminationPending = false;
    m_terminate();
}

// Must not return before the recording is finished, so it runs a nested event loop in which the
// coroutine can go on.
void ApplicationDelegate::finishBeforeSessionEnds()
{
    if (!m_finishing && !hasRecording(m_model))
        return;
    QEventLoop loop;
    // Connected before the work starts, so that the signal cannot be missed.
    connect(this, &ApplicationDelegate::recordingFinishedForQuit, &loop, &QEventLoop::quit);
    if (!m_finishing)
        finishRecording(m_model);
    // finishRecording() may have run to its end without waiting. Its signal then came before
    // exec(), where quit() has no effect, and entering the loop would wait for a signal already
    // sent.
    if (m_finishing)
        loop.exec();
}

void ApplicationDelegate::userNotificationCenterDidReceive(const NotificationResponse& response)
{
    // Copies what is needed out of the response, as the queued call runs after the reference may
    // have ended.
    PendingAction action{response.actionIdentifier,
                         stringEntry(response.request.content.userInfo, NotificationService::eventIDKey),
                         stringEntry(response.request.content.userInfo, NotificationService::eventTitleKey)};
    // Answer the centre at once; the work runs later in the event loop.
    QMetaObject::invokeMethod(this, [this, action = std::move(action)] { route(action); }, Qt::QueuedConnection);
}

void ApplicationDelegate::route(const PendingAction& action)
{
    // Other identifiers are dropped here, so they can never replace an answer waiting in the slot.
    if (action.actionIdentifier != NotificationService::startRecordingAction
        && action.actionIdentifier != NotificationService::dismissRecommendationAction)
        return;
    if (m_model) {
        m_model->handleMeetingNotificationAction(action.actionIdentifier, action.eventID, action.title);
        return;
    }
    // Holds one answer only: if two arrive before a model is attached, the later one is kept.
    m_pendingNotificationAction = action;
}

// A null model detaches the current one and leaves a waiting answer in place for the next.
void ApplicationDelegate::attach(AppModelActions* model)
{
    m_model = model;
    if (!m_model || !m_pendingNotificationAction)
        return;
    // Clear the slot first, so the action runs at most once.
    const PendingAction action = *std::exchange(m_pendingNotificationAction, std::nullopt);
    m_model->handleMeetingNotificationAction(action.actionIdentifier, action.eventID, action.title);
}
