#include "platform/X11ActiveWindowMonitor.h"

#include "PrivateXServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {
// A private X server, and a client that plays the window manager: it makes
// windows with a class and names one of them active on the root window.
class XServer {
public:
    bool start()
    {
        const std::optional<QByteArray> served = XvfbTest::startXvfb(m_process);
        if (!served)
            return false;
        display = *served;
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const char* name = "_NET_ACTIVE_WINDOW";
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 18, name), nullptr);
        m_activeAtom = reply->atom;
        std::free(reply);
        return true;
    }

    xcb_window_t window(const QByteArray& instance, const QByteArray& windowClass)
    {
        const xcb_window_t w = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray value = instance + '\0' + windowClass + '\0';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(value.size()), value.constData());
        xcb_flush(m_connection);
        return w;
    }

    void activate(xcb_window_t w)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_activeAtom, XCB_ATOM_WINDOW, 32, 1, &w);
        xcb_flush(m_connection);
    }

    ~XServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    QByteArray display;

private:
    QProcess m_process;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_activeAtom = 0;
};
} // namespace

class X11ActiveWindowMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void reportsTheClassOfEachNewlyActiveWindow();
    void noActivationIsMissedUnderRapidChanges();
    void withoutX11StaysIdle();
};

void X11ActiveWindowMonitorTest::reportsTheClassOfEachNewlyActiveWindow()
{
    XServer x;
    QVERIFY(x.start());
    const auto editor = x.window("gedit", "Gedit");
    x.activate(editor); // in front before the monitor looks: not reported
    X11ActiveWindowMonitor monitor(x.display);
    QSignalSpy activated(&monitor, &ActiveApplicationMonitor::applicationActivated);
    monitor.start();
    QVERIFY(monitor.isWatching());

    const auto zoom = x.window("zoom", "zoom");
    x.activate(zoom);
    QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, TestSupport::hangBoundMs);
    QCOMPARE(activated.takeFirst().first().toStringList(), (QStringList{"zoom", "zoom"}));

    x.activate(zoom); // the same window again is no new activation
    x.activate(editor);
    QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, TestSupport::hangBoundMs);
    QCOMPARE(activated.takeFirst().first().toStringList(), (QStringList{"gedit", "Gedit"}));

    monitor.stop();
    // Another monitor, still watching, sees the change: the stopped one could have too.
    X11ActiveWindowMonitor witness(x.display);
    QSignalSpy seen(&witness, &ActiveApplicationMonitor::applicationActivated);
    witness.start();
    QVERIFY(witness.isWatching());
    x.activate(zoom);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, TestSupport::hangBoundMs);
    QCoreApplication::processEvents();
    QVERIFY2(activated.isEmpty(), qPrintable(QStringLiteral("the stopped monitor reported %1 windows").arg(activated.size())));
}

// Another client changes the active window while the monitor may be waiting for a
// property reply: what the server sends meanwhile must still be read. Each round
// makes two quick changes and waits until the window left in front is reported;
// the one in between may be passed over, the one left in front never.
void X11ActiveWindowMonitorTest::noActivationIsMissedUnderRapidChanges()
{
    XServer x;
    QVERIFY(x.start());
    const xcb_window_t passing = x.window("passing", "Passing");
    const xcb_window_t fronts[2] = {x.window("first", "First"), x.window("second", "Second")};
    const QStringList frontClasses[2] = {{"first", "First"}, {"second", "Second"}};
    X11ActiveWindowMonitor monitor(x.display);
    monitor.start();
    QVERIFY(monitor.isWatching());

    constexpr int rounds = 300;
    std::atomic<int> expected{-1};
    QSemaphore reported;
    connect(&monitor, &ActiveApplicationMonitor::applicationActivated, this, [&](const QStringList& classes) {
        const int round = expected.load();
        if (round >= 0 && classes == frontClasses[round % 2]) {
            expected.store(-1);
            reported.release();
        }
    });

    // The pauses between the two activations are random; the seed is printed so a
    // failing order can be replayed with MERIVANE_TEST_SEED.
    const quint32 seed = qEnvironmentVariableIsSet("MERIVANE_TEST_SEED")
                             ? quint32(qEnvironmentVariableIntValue("MERIVANE_TEST_SEED"))
                             : QRandomGenerator::system()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    std::atomic<int> missedRound{-1};
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> activator(QThread::create([&] {
        for (int round = 0; round < rounds && !stop; ++round) {
            expected.store(round);
            x.activate(passing);
            QThread::usleep(random.bounded(500));
            x.activate(fronts[round % 2]);
            // A minute without the report is a miss, not a slow machine; the test as a
            // whole stays inside QTest's watchdog.
            if (!reported.tryAcquire(1, 60000)) {
                missedRound.store(round);
                return;
            }
        }
    }));
    activator->start();
    QElapsedTimer running;
    running.start();
    while (!activator->isFinished() && running.elapsed() < 90000)
        QTest::qWait(10);
    stop = true;
    activator->wait();
    QVERIFY2(missedRound.load() < 0, qPrintable(QStringLiteral("round %1 never reported (seed %2)").arg(missedRound.load()).arg(seed)));
}

void X11ActiveWindowMonitorTest::withoutX11StaysIdle()
{
    X11ActiveWindowMonitor monitor(":999");
    monitor.start();
    QVERIFY(monitor.isRunning());
    QVERIFY(!monitor.isWatching());
    monitor.stop();
    QVERIFY(!monitor.isRunning());
}

QTEST_GUILESS_MAIN(X11ActiveWindowMonitorTest)
#include "tst_x11_active_window_monitor.moc"
