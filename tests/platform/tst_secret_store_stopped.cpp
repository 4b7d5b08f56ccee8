// LibsecretStore while the Secret Service is stopped (SIGSTOP): the caller gets an
// answer within the store's wait, the store recovers when the service runs again,
// and the store can go while a call still waits. The test runs its own session bus
// and keyring daemon, so stopping it disturbs no other test.
#include "PrivateKeyring.h"
#include "StoppedProcesses.h"
#include "platform/LibsecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

PrivateKeyring* keyring = nullptr;
const QString service = QStringLiteral("merivane.test.stopped-keyring");

bool isNoAnswer(const SecretStoreError& e) { return e.code == SecretStoreError::noAnswer; }

// The answer of a later call, the event loop turning meanwhile; none if it never came.
template <typename T>
std::optional<T> answerOf(QCoro::Task<T> task)
{
    std::optional<T> answer;
    QObject context;
    QCoro::connect(std::move(task), &context, [&](T value) { answer = std::move(value); });
    QDeadlineTimer deadline(30000);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answer;
}

} // namespace

class SecretStoreStoppedTest : public QObject {
    Q_OBJECT

    static constexpr std::chrono::milliseconds wait{1500};

private slots:
    void initTestCase()
    {
        // The first item also creates the default collection, which may take a while.
        LibsecretStore store(60s);
        QVERIFY(store.store(service, "a", "uno", "Prueba").has_value());
    }

    void aStoppedServiceIsToldWithinTheWaitAndReadAgainWhenItRuns()
    {
        LibsecretStore store(wait);
        int answeredAgain = 0;
        store.setAnsweringAgainHandler([&] { ++answeredAgain; });
        StoppedProcesses hung({keyring->pid()});

        QElapsedTimer clock;
        clock.start();
        const auto read = store.read(service, "a");
        QVERIFY(!read.has_value());
        QVERIFY(isNoAnswer(read.error()));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));

        // The first call still waits on the service: the next ones do not wait at all.
        clock.restart();
        for (int i = 0; i < 3; ++i) {
            const auto again = store.read(service, "a");
            QVERIFY(!again.has_value() && isNoAnswer(again.error()));
        }
        QVERIFY2(clock.elapsed() < wait.count(), qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(answeredAgain, 0);

        hung.resume();
        QTRY_COMPARE_WITH_TIMEOUT(answeredAgain, 1, 30000);
        // What the read given up on found comes from the store, without asking the
        // service again (an unlock prompt answered late is not shown twice): it is
        // read even while the service is stopped once more.
        {
            StoppedProcesses again({keyring->pid()});
            clock.restart();
            const auto after = store.read(service, "a");
            QVERIFY(after.has_value());
            QCOMPARE(after->value_or(QByteArray()), QByteArray("uno"));
            QVERIFY2(clock.elapsed() < wait.count(), qPrintable(QString::number(clock.elapsed())));
        }
        const auto asked = store.read(service, "a");
        QVERIFY(asked.has_value());
        QCOMPARE(asked->value_or(QByteArray()), QByteArray("uno"));
    }

    // A change sent before the service stopped answering is not lost: it is made
    // when the service runs again, and the handler says when to read it.
    void aChangeGivenUpOnIsMadeWhenTheServiceRunsAgain()
    {
        LibsecretStore store(wait);
        bool answeredAgain = false;
        store.setAnsweringAgainHandler([&] { answeredAgain = true; });
        StoppedProcesses hung({keyring->pid()});
        const auto stored = store.store(service, "b", "dos", "Prueba");
        QVERIFY(!stored.has_value() && isNoAnswer(stored.error()));

        hung.resume();
        QTRY_VERIFY_WITH_TIMEOUT(answeredAgain, 30000);
        QCOMPARE(store.read(service, "b")->value_or(QByteArray()), QByteArray("dos"));
        QVERIFY(store.remove(service, "b").has_value());
    }

    // The forms that answer later leave the asking thread's loop free while the
    // service is stopped (a timer on it keeps firing), answer within the wait, and
    // are answered in the order they were asked once it runs again.
    void laterCallsLeaveTheLoopFree()
    {
        LibsecretStore store(wait);
        int answeredAgain = 0;
        store.setAnsweringAgainHandler([&] { ++answeredAgain; });
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        StoppedProcesses hung({keyring->pid()});

        std::optional<Expected<std::optional<QByteArray>, SecretStoreError>> read;
        QCoro::connect(store.readLater(service, "a"), &ticker, [&](auto r) { read = std::move(r); });
        QVERIFY(!read); // asked, not waited for
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20000);
        QVERIFY(!read->has_value() && isNoAnswer(read->error()));
        QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
        // Known not to answer: the next call is answered at once.
        const auto again = answerOf(store.removeLater(service, "c"));
        QVERIFY(again && !again->has_value() && isNoAnswer(again->error()));

        hung.resume();
        QTRY_COMPARE_WITH_TIMEOUT(answeredAgain, 1, 30000);
        std::optional<Expected<void, SecretStoreError>> stored;
        QCoro::connect(store.storeLater(service, "c", "tres", "Prueba"), &ticker, [&](auto r) { stored = std::move(r); });
        const auto afterStore = answerOf(store.readLater(service, "c"));
        QVERIFY(stored && stored->has_value());
        QVERIFY(afterStore && afterStore->has_value());
        QCOMPARE((*afterStore)->value_or(QByteArray()), QByteArray("tres"));
        const auto removed = answerOf(store.removeLater(service, "c"));
        QVERIFY(removed && removed->has_value());
    }

    // Quitting while the service is stopped: the store goes without waiting for it.
    void theStoreGoesWhileACallWaits()
    {
        StoppedProcesses hung({keyring->pid()});
        QElapsedTimer clock;
        {
            LibsecretStore store(wait);
            bool called = false;
            store.setAnsweringAgainHandler([&] { called = true; });
            QVERIFY(!store.read(service, "a").has_value());
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        hung.resume();

        // A new store works at once once the service runs.
        LibsecretStore store(60s);
        QCOMPARE(store.read(service, "a")->value_or(QByteArray()), QByteArray("uno"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PrivateKeyring own;
    if (const QString failed = own.start(); !failed.isEmpty()) {
        qWarning("%s", qPrintable(failed));
        return 1;
    }
    keyring = &own;
    SecretStoreStoppedTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secret_store_stopped.moc"
