// A tray host that comes after the application (a desktop panel started later
// than an application launched at login): the icon registers as soon as the
// host's watcher appears on the bus.
#include "ShellTestSupport.h"
#include "StoppedProcesses.h"
#include "XvfbTestMain.h"
#include "shell/LibraryWindow.h"
#include "shell/TrayIcon.h"

#include <QDBusInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

namespace {
QStringList registeredItems()
{
    QDBusInterface watcher(TrayIcon::watcherService, QStringLiteral("/StatusNotifierWatcher"), TrayIcon::watcherService);
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}
} // namespace

class ShellTrayLateTest : public QObject {
    Q_OBJECT
private slots:
    void iconRegistersWhenTheHostComesLater();
    void aHungHostHoldsNothingAndTheIconComesWhenItAnswers();
};

void ShellTrayLateTest::iconRegistersWhenTheHostComesLater()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ShellFixture f;
    // Started at login with no tray to wait in: the window shows.
    f.shell->start(ApplicationShell::Launch::atLogin);
    QVERIFY(!TrayIcon::isAvailable());
    QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible(), 10000);
    QVERIFY(!f.shell->trayIcon()->isVisible());
    QSignalSpy shown(f.shell->trayIcon(), &TrayIcon::shown);

    QProcess watcher;
    watcher.start(QStringLiteral(FAKE_WATCHER), {});
    QVERIFY(TestSupport::waitForOutput(watcher, "ready"));

    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    QVERIFY(f.shell->trayIcon()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(registeredItems().size(), 1, 10000);
    QCOMPARE(f.shell->trayIcon()->symbol(), QStringLiteral("waveform"));

    watcher.terminate();
    QVERIFY(watcher.waitForFinished(10000));
}

// The panel's watcher owns its name but is stopped (SIGSTOP) when the application
// starts: the start is not held by it (the window shows from the event loop, once
// the short wait for the desktop's answers ends), asking it again while it stays
// stopped never holds the window's thread (the test, on that thread, sees each
// question under way: a blocking one would begin and end inside one call), and the
// icon registers once it runs again. How the thread keeps its pace meanwhile is a
// figure of bench_app_launch --hung-peers.
void ShellTrayLateTest::aHungHostHoldsNothingAndTheIconComesWhenItAnswers()
{
    QProcess watcher;
    watcher.start(QStringLiteral(FAKE_WATCHER), {});
    QVERIFY(TestSupport::waitForOutput(watcher, "ready"));
    StoppedProcesses hung({watcher.processId()});

    ShellFixture f;
    f.shell->start(ApplicationShell::Launch::atLogin);
    QVERIFY(f.shell->isStarting());
    TrayIcon* tray = f.shell->trayIcon();
    QSignalSpy shown(tray, &TrayIcon::shown);

    // No answer comes: the window shows all the same.
    QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tray->isSettled(), 60000); // the start's question went unanswered
    // Two questions after the start's, each seen under way from this thread and then
    // ended unanswered. One missed (the thread not run while it lasted) is seen at the next.
    for (int question = 1; question <= 2; ++question) {
        QTRY_VERIFY2_WITH_TIMEOUT(tray->isAskingHost(),
                                  qPrintable(QStringLiteral("question %1 after the start's never seen under way").arg(question)),
                                  60000);
        QTRY_VERIFY2_WITH_TIMEOUT(!tray->isAskingHost(),
                                  qPrintable(QStringLiteral("question %1 after the start's never ended").arg(question)), 60000);
        QVERIFY2(!tray->isVisible() && shown.isEmpty(),
                 qPrintable(QStringLiteral("the icon showed while the watcher was stopped, after question %1").arg(question)));
    }

    hung.resume();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 30000);
    QVERIFY(tray->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(registeredItems().size(), 1, 10000);

    watcher.terminate();
    QVERIFY(watcher.waitForFinished(10000));
}

// A real X server without any tray: the application starts before the host.
int main(int argc, char** argv) { return XvfbTest::run<ShellTrayLateTest>(argc, argv); }

#include "tst_shell_tray_late.moc"
