// The private X server the window tests start (XvfbTest::startXvfb): it keeps serving,
// as it was, when its last client leaves, and it goes when the test that started it dies.
#include "XvfbTestMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr char markName[] = "MERIVANE_TEST_MARK";

// A connection of its own, made again while the server drops it (a server that resets
// drops the clients that connect meanwhile).
xcb_connection_t* connectTo(const QByteArray& display)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
        if (!xcb_connection_has_error(c))
            return c;
        xcb_disconnect(c);
        QTest::qWait(100);
    }
    return nullptr;
}

// Leaves a property on the root window, then closes the connection.
bool leaveMark(const QByteArray& display)
{
    xcb_connection_t* c = connectTo(display);
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t mark = XvfbTest::detail::atom(c, markName);
    const uint32_t value = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, mark, XCB_ATOM_CARDINAL, 32, 1, &value);
    // The round trip makes sure the server has the property before the connection goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// In a new connection, closed at once: 1 when the root window has the mark, 0 when
// not, -1 when the server could not be reached.
int markFound(const QByteArray& display)
{
    xcb_connection_t* c = connectTo(display);
    if (!c)
        return -1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const bool found = !XvfbTest::detail::property(c, root, markName).empty();
    xcb_disconnect(c);
    return found ? 1 : 0;
}

bool running(qint64 pid)
{
    // A process that has ended but is not yet reaped counts as gone.
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && !stat.contains(") Z ");
}

constexpr char childMode[] = "MERIVANE_TEST_START_X_AND_WAIT";

} // namespace

class PrivateXServerTest : public QObject {
    Q_OBJECT
private slots:
    void keepsServingWhenItsLastClientLeaves_data();
    void keepsServingWhenItsLastClientLeaves();
    void endsWithTheTestThatStartedIt();
};

void PrivateXServerTest::keepsServingWhenItsLastClientLeaves_data()
{
    QTest::addColumn<bool>("ours");
    QTest::newRow("started by the tests") << true;
    // The same check on a server started the default way proves that it sees a reset.
    QTest::newRow("a server that resets") << false;
}

void PrivateXServerTest::keepsServingWhenItsLastClientLeaves()
{
    QFETCH(bool, ours);
    QProcess xvfb;
    TestSupport::endWithTheTest(xvfb);
    std::optional<QByteArray> display;
    if (ours) {
        display = XvfbTest::startXvfb(xvfb);
    } else {
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
        if (TestSupport::waitForLine(xvfb))
            display = ":" + xvfb.readLine().trimmed();
    }
    QVERIFY2(display, qPrintable(xvfb.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(xvfb.readAllStandardError())));
    const auto stop = qScopeGuard([&] {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    });
    QVERIFY(leaveMark(*display));
    // One connection after another, each the only client while it lasts: a server that
    // resets when its last client leaves has lost the mark by the last of them.
    QList<int> seen;
    for (int round = 0; round < 4; ++round)
        seen << markFound(*display);
    const QString said = QStringLiteral("display %1, the mark in each connection (1 found, 0 not, -1 no connection): %2")
                             .arg(QString::fromLatin1(*display))
                             .arg([&] {
                                 QStringList out;
                                 for (int s : seen)
                                     out << QString::number(s);
                                 return out.join(QLatin1Char(' '));
                             }());
    if (ours)
        QVERIFY2(!seen.contains(0) && !seen.contains(-1), qPrintable(said));
    else
        QVERIFY2(seen.constLast() == 0, qPrintable(said));
}

void PrivateXServerTest::endsWithTheTestThatStartedIt()
{
    // This test's own program, in a mode that starts a server and waits, stands for a
    // test that crashes with its server running.
    QProcess test;
    TestSupport::endWithTheTest(test);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(childMode), QStringLiteral("1"));
    test.setProcessEnvironment(env);
    test.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY2(test.waitForStarted(), qPrintable(test.errorString()));
    QTRY_VERIFY2_WITH_TIMEOUT(test.canReadLine() || test.state() == QProcess::NotRunning,
                              qPrintable(QString::fromLocal8Bit(test.readAllStandardError())), TestSupport::hangBoundMs);
    const QByteArray line = test.readLine().trimmed();
    bool number = false;
    const qint64 server = line.toLongLong(&number);
    QVERIFY2(number && server > 0, qPrintable(QStringLiteral("the test said \"%1\", and on its standard error: %2")
                                                   .arg(QString::fromLocal8Bit(line), QString::fromLocal8Bit(test.readAllStandardError()))));
    QVERIFY2(running(server), "the server was not running while its test ran");
    QCOMPARE(::kill(pid_t(test.processId()), SIGKILL), 0);
    QVERIFY(test.waitForFinished(30000));
    QTRY_VERIFY2_WITH_TIMEOUT(!running(server), qPrintable(QStringLiteral("Xvfb (process %1) outlived its test").arg(server)),
                              30000);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childMode)) {
        QProcess xvfb;
        if (!XvfbTest::startXvfb(xvfb)) {
            fprintf(stderr, "Xvfb did not start: %s\n", qPrintable(xvfb.errorString()));
            return 1;
        }
        printf("%lld\n", xvfb.processId());
        fflush(stdout);
        ::pause(); // until killed
        return 0;
    }
    PrivateXServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_private_x_server.moc"
