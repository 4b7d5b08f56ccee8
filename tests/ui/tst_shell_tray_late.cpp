// A tray host that comes after the application (a desktop panel started later
// than an application launched at login): the icon registers as soon as the
// host's watcher appears on the bus.
#include "LibraryWindow.h"
#include "ShellTestSupport.h"
#include "StoppedProcesses.h"
#include "TrayIcon.h"
#include "XvfbTestMain.h"

#include <QDBusInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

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
    QVERIFY(watcher.waitForReadyRead(20000));
    QVERIFY(watcher.readAllStandardOutput().contains("ready"));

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
// stopped never holds the window (a ticker on the window's thread keeps its pace
// across the retries, where a wait would leave a gap of the whole bound), and the
// icon registers once it runs again.
void ShellTrayLateTest::aHungHostHoldsNothingAndTheIconComesWhenItAnswers()
{
    QProcess watcher;
    watcher.start(QStringLiteral(FAKE_WATCHER), {});
    QVERIFY(watcher.waitForReadyRead(20000));
    QVERIFY(watcher.readAllStandardOutput().contains("ready"));
    StoppedProcesses hung({watcher.processId()});

    ShellFixture f;
    f.shell->start(ApplicationShell::Launch::atLogin);
    QVERIFY(f.shell->isStarting());
    QSignalSpy shown(f.shell->trayIcon(), &TrayIcon::shown);

    QElapsedTimer pace;
    pace.start();
    qint64 lastTick = 0, widestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, [&] {
        const qint64 at = pace.elapsed();
        widestGap = std::max(widestGap, at - lastTick);
        lastTick = at;
        ++ticks;
    });
    ticker.start();
    // No answer comes: the window shows all the same.
    QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pace.elapsed() > 8000 && ticks > 100, 60000); // two retries and more
    ticker.stop();
    QVERIFY2(widestGap < 450, qPrintable(QString::number(widestGap)));
    QVERIFY(!f.shell->trayIcon()->isVisible());

    hung.resume();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 30000);
    QVERIFY(f.shell->trayIcon()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(registeredItems().size(), 1, 10000);

    watcher.terminate();
    QVERIFY(watcher.waitForFinished(10000));
}

// A real X server without any tray: the application starts before the host.
int main(int argc, char** argv) { return XvfbTest::run<ShellTrayLateTest>(argc, argv); }

#include "tst_shell_tray_late.moc"
