/*
 * Tests that AsyncCallback::wait ends exactly once, with either the first answer or a time-out.
 * The await() coroutine stores what came back in a shared Run, and the tests poll its resume count
 * while QTRY_COMPARE_WITH_TIMEOUT keeps the event loop running. After the first resume they mostly
 * go on waiting a little, so that a second one would be counted. Answers come from timers, from
 * inside the start function, after the time-out and from other threads.
 */
#include "base/AsyncCallback.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Run {
    // Starts as a time-out, so the outcome means nothing until `resumes` is 1; the tests check the
    // count first.
    Expected<int, AsyncCallbackError> outcome = unexpected(AsyncCallbackError::timedOut);
    int resumes = 0;
    QThread* resumedOn = nullptr;
};

// Awaits once and records how often and where the coroutine came back.
QCoro::Task<> await(std::shared_ptr<Run> run, std::chrono::nanoseconds timeout,
                    std::function<void(std::function<void(int)>)> start)
{
    // The coroutine takes its arguments by value because it outlives the call that started it:
    // references could dangle while it is suspended. Its own share of `run` keeps the record alive
    // until the writes below.
    auto outcome = co_await AsyncCallback::wait<int>(timeout, std::move(start));
    run->outcome = std::move(outcome);
    run->resumes += 1;
    run->resumedOn = QThread::currentThread();
}

} // namespace

class AsyncCallbackTest : public QObject {
    Q_OBJECT
private slots:
    void errorText()
    {
        QCOMPARE(description(AsyncCallbackError::timedOut), QStringLiteral("La operación no respondió a tiempo."));
    }

    void answerBeforeTimeOutWinsAndTheTimerNeverReports()
    {
        auto run = std::make_shared<Run>();
        QElapsedTimer clock;
        clock.start();
        auto task = await(run, 1s, [](auto complete) { QTimer::singleShot(100, [complete] { complete(7); }); });
        QTRY_COMPARE_WITH_TIMEOUT(run->resumes, 1, 10000);
        QVERIFY(run->outcome.has_value());
        QCOMPARE(*run->outcome, 7);
        // Well under the 1 s limit, so the answer at about 100 ms ended the wait and not the
        // timer.
        QVERIFY(clock.elapsed() < 900);
        QTest::qWait(1500); // past the time-out: it was cancelled, nothing resumes again
        QCOMPARE(run->resumes, 1);
    }

    void timeOutBeforeAnswerWinsAndLateAnswersAreDropped()
    {
        auto run = std::make_shared<Run>();
        std::function<void(int)> kept;
        QElapsedTimer clock;
        clock.start();
        // Keeps the completion function without calling it, so only the time-out can end this
        // wait.
        auto task = await(run, 200ms, [&kept](auto complete) { kept = complete; });
        QTRY_COMPARE_WITH_TIMEOUT(run->resumes, 1, 10000);
        // 10 ms less than the limit, to allow for a timer that fires slightly early.
        QVERIFY(clock.elapsed() >= 190);
        QVERIFY(!run->outcome.has_value());
        QCOMPARE(run->outcome.error(), AsyncCallbackError::timedOut);
        // The answer arrives after the wait has ended. The short wait that follows gives a wrongly
        // queued resume the chance to run before the count is checked.
        kept(5);
        QTest::qWait(50);
        QCOMPARE(run->resumes, 1);
        QVERIFY(!run->outcome.has_value());
    }

    void firstOfSeveralAnswersWinsEvenInsideStart()
    {
        auto run = std::make_shared<Run>();
        // Both answers are given before start returns. The 30 s limit is longer than the 10 s
        // polling, so a time-out cannot be what ends the wait.
        auto task = await(run, 30s, [](auto complete) {
            complete(1);
            complete(2);
        });
        QTRY_COMPARE_WITH_TIMEOUT(run->resumes, 1, 10000);
        QCOMPARE(*run->outcome, 1);
        QTest::qWait(50);
        QCOMPARE(run->resumes, 1);
    }

    void answerFromAnotherThreadResumesOnTheWaitingThread()
    {
        auto run = std::make_shared<Run>();
        // Lives outside the start function because destroying a std::thread that is still joinable
        // terminates the program.
        std::thread worker;
        auto task = await(run, 30s, [&worker](auto complete) {
            worker = std::thread([complete] {
                std::this_thread::sleep_for(50ms);
                complete(42);
                complete(43);
            });
        });
        QTRY_COMPARE_WITH_TIMEOUT(run->resumes, 1, 10000);
        // The coroutine may resume after the first answer while the worker is still giving the
        // second, so the thread is joined before the checks.
        worker.join();
        QCOMPARE(*run->outcome, 42);
        QCOMPARE(run->resumedOn, QThread::currentThread());
    }

    // The awaiting task going away (the caller gave up on it) does not end the wait early.
    void droppingTheAwaitingTaskChangesNothing()
    {
        auto run = std::make_shared<Run>();
        {
            auto task = await(run, 30s, [](auto complete) { QTimer::singleShot(100, [complete] { complete(9); }); });
        }
        // The event loop has not run since the task was dropped, so the 100 ms timer cannot have
        // fired yet.
        QCOMPARE(run->resumes, 0);
        QTRY_COMPARE_WITH_TIMEOUT(run->resumes, 1, 10000);
        QCOMPARE(*run->outcome, 9);
    }

    // Answers racing the time-out from other threads: whatever wins, each wait ends exactly once.
    void racesEndEachWaitOnce()
    {
        constexpr int count = 40;
        std::vector<std::shared_ptr<Run>> runs;
        std::vector<QCoro::Task<>> tasks;
        std::vector<std::thread> workers;
        workers.reserve(count);
        for (int i = 0; i < count; ++i) {
            runs.push_back(std::make_shared<Run>());
            tasks.push_back(await(runs.back(), 20ms, [&workers, i](auto complete) {
                workers.emplace_back([complete, i] {
                    // Sleeps of 15 to 24 ms lie on both sides of the 20 ms limit: i = 0 gives 15
                    // and i = 9 gives 24, so either side may win.
                    std::this_thread::sleep_for(std::chrono::milliseconds(15 + i % 10));
                    complete(i);
                });
            }));
        }
        for (auto& run : runs)
            QTRY_COMPARE_WITH_TIMEOUT(run->resumes, 1, 10000);
        // Joining before the last wait means that every late answer has been given by then, and a
        // second resume would still be counted.
        for (auto& w : workers)
            w.join();
        QTest::qWait(50);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(runs[i]->resumes, 1);
            // Either result is accepted, but an answer has to be the wait's own number, which
            // shows that parallel waits do not mix their values.
            if (runs[i]->outcome.has_value())
                QCOMPARE(*runs[i]->outcome, i);
        }
    }
};

// Supplies a QCoreApplication without a GUI; the timers and qWait() need its event loop support.
QTEST_GUILESS_MAIN(AsyncCallbackTest)
#include "tst_async_callback.moc"
