/*
 * Checks how an ApplicationDelegate passes notification actions to the model and how it ends the
 * program around a running recording. The fake model and the terminate callback append to the same
 * list of strings, so one comparison shows both what was asked and in what order. Actions are fed
 * in before and after attach(), while endings come through a quit request, a real signal or the
 * end of the session. The fake's save needs the event loop to complete, so when a check looks at
 * the list matters as much as what it expects.
 */
#include "app/ApplicationDelegate.h"
#include "calendar/NotificationService.h"
#include "platform/FreedesktopNotificationCenter.h"

#include <QTest>
#include <QTimer>
#include <csignal>
#include <qcoro/qcorotimer.h>

namespace {
// Records what the delegate asks of the model, in order, with the terminations.
class FakeModel : public AppModelActions {
public:
    explicit FakeModel(QStringList& log) : log(log) {}
    bool isRecording() const override { return recording; }
    // Leaves recording true until the timer has fired, so a second quit request during the wait
    // meets a model that still reports a recording.
    QCoro::Task<> finishRecording(bool processAfterStopping) override
    {
        log.append(QStringLiteral("finish(%1)").arg(processAfterStopping ? "true" : "false"));
        QTimer saving; // stopping and saving take a moment
        saving.setSingleShot(true);
        saving.start(20);
        // Control goes back to the caller here; the rest runs once an event loop delivers the
        // timeout.
        co_await saving;
        recording = false;
        log.append(QStringLiteral("finished"));
    }
    void handleMeetingNotificationAction(const QString& action, const std::optional<QString>& eventID,
                                         const std::optional<QString>& title) override
    {
        // An absent value is written as "-", which keeps it apart from an empty text.
        log.append(action + u'|' + eventID.value_or(QStringLiteral("-")) + u'|' + title.value_or(QStringLiteral("-")));
    }
    // Refers to the test's own list, which has to outlive the model; one test destroys the model
    // and goes on reading the list.
    QStringList& log;
    bool recording = false;
};

NotificationResponse response(const QString& action, const QVariantMap& userInfo)
{
    return {action, {QStringLiteral("n"), {QStringLiteral("t"), QStringLiteral("b"), NotificationService::categoryIdentifier, userInfo}, {}}};
}

const QString start = NotificationService::startRecordingAction;
const QString dismiss = NotificationService::dismissRecommendationAction;
QVariantMap eventInfo(const QString& id, const QString& title)
{
    return {{NotificationService::eventIDKey, id}, {NotificationService::eventTitleKey, title}};
}
} // namespace

// Lets the list be a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<NotificationResponse>)

class ApplicationDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void actionsBeforeTheModelWaitForIt_data();
    void actionsBeforeTheModelWaitForIt();
    void quitWaitsForARunningRecording_data();
    void quitWaitsForARunningRecording();
    void terminationSignalFinishesTheRecordingThenQuits();
    void sessionEndFinishesTheRecordingBeforeReturning();
};

void ApplicationDelegateTest::actionsBeforeTheModelWaitForIt_data()
{
    QTest::addColumn<QList<NotificationResponse>>("responses");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one, replayed once") << QList<NotificationResponse>{response(start, eventInfo("e1", "Demo"))}
                                        << QStringList{start + "|e1|Demo"};
    // One action waits at a time: the newer replaces the older, so e1 is dropped and never
    // replayed.
    QTest::newRow("two, only the newer")
        << QList<NotificationResponse>{response(start, eventInfo("e1", "Demo")), response(dismiss, eventInfo("e2", "Otra"))}
        << QStringList{dismiss + "|e2|Otra"};
    QTest::newRow("click on the body and foreign actions do nothing")
        << QList<NotificationResponse>{response(QStringLiteral("default"), eventInfo("e1", "Demo")),
                                       response(QStringLiteral("OTHER"), eventInfo("e1", "Demo"))}
        << QStringList{};
    // The number 42 is not turned into the text "42", yet the action itself still goes through.
    QTest::newRow("entries that are not text count as absent")
        << QList<NotificationResponse>{response(start, {{NotificationService::eventIDKey, 42}})}
        << QStringList{start + "|-|-"};
    QTest::newRow("detected call carries only a title")
        << QList<NotificationResponse>{response(start, {{NotificationService::eventTitleKey, "Reunión en Zoom"}})}
        << QStringList{start + "|-|Reunión en Zoom"};
}

void ApplicationDelegateTest::actionsBeforeTheModelWaitForIt()
{
    QFETCH(QList<NotificationResponse>, responses);
    QFETCH(QStringList, expected);
    QStringList log;
    FakeModel model(log);
    ApplicationDelegate delegate([&log] { log.append(QStringLiteral("terminate")); });
    for (const auto& r : responses)
        delegate.userNotificationCenterDidReceive(r);
    // Gives anything queued its chance to run, so an empty log means the action is held and not
    // merely late.
    QCoreApplication::processEvents();
    QVERIFY(log.isEmpty());

    delegate.attach(&model);
    // Compared without running the event loop: the waiting action is handed over inside attach()
    // itself.
    QCOMPARE(log, expected);
    delegate.attach(&model); // shown again: nothing is replayed twice
    QCOMPARE(log, expected);

    // Attached, an action goes straight to the model, after the centre has its answer.
    delegate.userNotificationCenterDidReceive(response(dismiss, eventInfo("e9", "Nueva")));
    QCOMPARE(log, expected);
    QTRY_COMPARE(log, expected + QStringList{dismiss + "|e9|Nueva"});
}

void ApplicationDelegateTest::quitWaitsForARunningRecording_data()
{
    QTest::addColumn<int>("model"); // 0 none, 1 attached, 2 attached then released
    QTest::addColumn<bool>("recording");
    // The recording ends by itself after the quit was put off, so the deferred task finds nothing
    // to finish.
    QTest::addColumn<bool>("stopsBeforeTheTask");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no model") << 0 << false << false << QStringList{"terminate"};
    // The model is destroyed while its recording flag is set, so an immediate quit shows that the
    // delegate noticed it was gone.
    QTest::newRow("model released") << 2 << true << false << QStringList{"terminate"};
    QTest::newRow("not recording") << 1 << false << false << QStringList{"terminate"};
    // The false means the recording is saved without asking for it to be processed.
    QTest::newRow("recording") << 1 << true << false << QStringList{"finish(false)", "finished", "terminate"};
    QTest::newRow("recording stops first") << 1 << true << true << QStringList{"terminate"};
}

void ApplicationDelegateTest::quitWaitsForARunningRecording()
{
    QFETCH(int, model);
    QFETCH(bool, recording);
    QFETCH(bool, stopsBeforeTheTask);
    QFETCH(QStringList, expected);
    QStringList log;
    auto fake = std::make_unique<FakeModel>(log);
    fake->recording = recording;
    ApplicationDelegate delegate([&log] { log.append(QStringLiteral("terminate")); });
    if (model > 0)
        delegate.attach(fake.get());
    if (model == 2)
        fake.reset();

    // True for the last two rows only: the quit is put off by a model that is attached, still
    // alive and recording.
    const bool deferred = model == 1 && recording;
    QCOMPARE(delegate.applicationShouldTerminate(),
             deferred ? ApplicationDelegate::TerminateReply::later : ApplicationDelegate::TerminateReply::now);
    // The reply alone terminates nothing; requestQuit() then runs the callback before it returns.
    if (!deferred) {
        QVERIFY(log.isEmpty());
        delegate.requestQuit();
        QCOMPARE(log, expected);
        return;
    }
    // No event loop has run since the reply, so the flag changes before the deferred task looks at
    // it.
    if (stopsBeforeTheTask)
        fake->recording = false;
    delegate.requestQuit(); // asked again while waiting: still one termination
    QTRY_COMPARE(log, expected);
    // QTRY_COMPARE returns at the first match; the extra 50 ms, longer than the 20 ms save, would
    // reveal a second termination.
    QTest::qWait(50);
    QCOMPARE(log, expected);
}

void ApplicationDelegateTest::terminationSignalFinishesTheRecordingThenQuits()
{
    QStringList log;
    FakeModel model(log);
    model.recording = true;
    FreedesktopNotificationCenter center;
    ApplicationDelegate delegate([&log] { log.append(QStringLiteral("terminate")); });
    // The delegate must have taken the signals over before they are raised, as their default
    // action would end the test process.
    delegate.applicationDidFinishLaunching(center);
    delegate.attach(&model);

    ::raise(SIGTERM);
    ::raise(SIGINT); // a second request while finishing changes nothing
    const QStringList expected{"finish(false)", "finished", "terminate"};
    QTRY_COMPARE_WITH_TIMEOUT(log, expected, 10000);
    QTest::qWait(50);
    QCOMPARE(log, expected);
}

void ApplicationDelegateTest::sessionEndFinishesTheRecordingBeforeReturning()
{
    QStringList log;
    FakeModel model(log);
    model.recording = true;
    ApplicationDelegate delegate([&log] { log.append(QStringLiteral("terminate")); });
    delegate.attach(&model);
    delegate.finishBeforeSessionEnds();
    // Compared at once, with no waiting: the call has to keep events running until the save is
    // over, and it leaves terminating to others.
    QCOMPARE(log, (QStringList{"finish(false)", "finished"}));
    delegate.finishBeforeSessionEnds(); // nothing left to finish
    QCOMPARE(log.size(), 2);
}

QTEST_GUILESS_MAIN(ApplicationDelegateTest)
#include "tst_application_delegate.moc"
