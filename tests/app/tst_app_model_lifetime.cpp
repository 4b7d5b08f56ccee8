// The model destroyed while its jobs wait, in every area: each waiting job is
// resumed during or after the teardown and must end without touching the model.
#include "AppTestSupport.h"

#include <coroutine>
#include <vector>
#include <QTest>

namespace {
// A door that opens when it is destroyed: what waits behind it resumes while its
// owner is being torn down, as a service ending its calls does.
class Door {
public:
    ~Door()
    {
        const auto waiting = std::move(m_waiting);
        for (std::coroutine_handle<> h : waiting)
            h.resume();
    }
    auto wait()
    {
        struct Awaiter {
            Door* door;
            bool await_ready() const { return false; }
            void await_suspend(std::coroutine_handle<> h) { door->m_waiting.push_back(h); }
            void await_resume() const {}
        };
        return Awaiter{this};
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

// A desktop calendar store that keeps every request waiting until it goes; then
// it answers that it has no access, as a store that has been shut down does.
class WaitingCalendarStore final : public CalendarStore {
public:
    explicit WaitingCalendarStore(int* waiting) : m_waiting(waiting) {}
    ~WaitingCalendarStore() override { m_gone = true; }
    CalendarAuthorizationStatus authorizationStatus() const override { return CalendarAuthorizationStatus::fullAccess; }
    QCoro::Task<Expected<bool, CalendarStoreError>> requestFullAccess() override { co_return co_await hold(); }
    QCoro::Task<bool> hasFullAccess() override { co_return co_await hold(); }
    QCoro::Task<std::vector<CalendarStoreCalendar>> calendars() override
    {
        co_await hold();
        co_return std::vector<CalendarStoreCalendar>{};
    }
    QCoro::Task<std::vector<CalendarStoreEvent>> events(Timestamp, Timestamp, std::vector<QString>) override
    {
        co_await hold();
        co_return std::vector<CalendarStoreEvent>{};
    }
    void setChangeHandler(std::function<void()>) override {}

private:
    // True when the store answered, false when it went away first.
    QCoro::Task<bool> hold()
    {
        if (m_gone)
            co_return false;
        ++*m_waiting;
        co_await m_door.wait();
        co_return false;
    }
    int* m_waiting;
    bool m_gone = false;
    Door m_door; // last: it opens once the store is marked gone
};
} // namespace

class AppModelLifetimeTest : public QObject {
    Q_OBJECT
private slots:
    void recordingStartAndStop_data();
    void recordingStartAndStop();
    void calendarRequests();
    void citavoConnection();
    void permissionAnswersAfterwards();
    void keyringAnswersAfterwards();
};

void AppModelLifetimeTest::recordingStartAndStop_data()
{
    QTest::addColumn<bool>("duringStop");
    QTest::newRow("start") << false;
    QTest::newRow("stop") << true;
}

void AppModelLifetimeTest::recordingStartAndStop()
{
    QFETCH(bool, duringStop);
    CloudModelHarness h;
    h.open();
    auto recorder = h.handles.recorder;
    std::optional<QCoro::Task<>> job;
    if (duringStop) {
        awaitTask(h.model->startRecording());
        QVERIFY(h.model->isRecording());
        recorder->holdStop = true;
        job.emplace(h.model->stopRecording());
        QTRY_VERIFY(recorder->calls.contains(QStringLiteral("stop")));
    } else {
        recorder->holdStart = true;
        job.emplace(h.model->startRecording());
        QTRY_VERIFY(recorder->calls.contains(QStringLiteral("start")));
    }
    h.model.reset();
    recorder->holdStart = recorder->holdStop = false;
    QTRY_VERIFY(job->isReady());
}

void AppModelLifetimeTest::calendarRequests()
{
    CloudModelHarness h;
    int waiting = 0;
    h.options.calendarStore = [&waiting] { return std::make_unique<WaitingCalendarStore>(&waiting); };
    h.open();
    QCoro::Task<> access = h.model->requestCalendarAccess();
    QCoro::Task<> refresh = h.model->refreshCalendar();
    // The start-up's read waits; the refresh asked meanwhile waits for it to end.
    QTRY_VERIFY(waiting >= 1);
    QVERIFY(!refresh.isReady());
    h.model.reset();
    QTRY_VERIFY_WITH_TIMEOUT(access.isReady(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(refresh.isReady(), 60000);
}

void AppModelLifetimeTest::citavoConnection()
{
    CloudModelHarness h;
    TestHttpServer citavo;
    QVERIFY(citavo.listen());
    CannedResponse slow = CannedResponse::json(200, "{}");
    slow.delayMs = 60000;
    citavo.setHandler([slow](const RecordedRequest&) { return slow; });
    h.open();
    QCoro::Task<> connect = h.model->connectCitavo(QStringLiteral("ct_live_") + QString(56, QLatin1Char('k')),
                                                   citavo.baseUrl().toString());
    QVERIFY(citavo.waitForRequests(1, 20000));
    h.model.reset();
    // The connection drops: the request fails and its job resumes.
    citavo.close();
    QTRY_VERIFY_WITH_TIMEOUT(connect.isReady(), 30000);
}

void AppModelLifetimeTest::permissionAnswersAfterwards()
{
    CloudModelHarness h;
    h.handles.permissions->microphone = ScriptedPermissionChecks::State::Answer::never;
    h.handles.permissions->systemAudio = ScriptedPermissionChecks::State::Answer::never;
    h.handles.permissions->speech = ScriptedPermissionChecks::State::Answer::never;
    h.open();
    h.model->checkRecordingPermissions();
    QTRY_VERIFY(!h.handles.permissions->held.isEmpty());
    h.model.reset();
    // The desktop answers once the model has gone.
    for (const auto& answer : std::as_const(h.handles.permissions->held))
        answer(true);
    QCoreApplication::processEvents();
}

// The keyring answers the start-up's reads, a disconnect and a cloud call's token
// only once the model has gone.
void AppModelLifetimeTest::keyringAnswersAfterwards()
{
    CloudModelHarness h;
    MemorySecretStore& secrets = *h.handles.secrets;
    secrets.items.insert(QStringLiteral("Merivane/access-token"), QByteArray("tok"));
    secrets.holding = true;
    h.open({}, std::nullopt);
    QCoro::Task<> disconnect = h.model->disconnectCitavo();
    QCoro::Task<> usage = h.model->refreshAIUsage();
    QCoro::Task<> google = h.model->disconnectGoogleCalendar();
    h.model.reset();
    secrets.release();
    QTRY_VERIFY(disconnect.isReady() && usage.isReady() && google.isReady());
    QVERIFY(h.cloud.http().requests().isEmpty());
}

QTEST_GUILESS_MAIN(AppModelLifetimeTest)
#include "tst_app_model_lifetime.moc"
