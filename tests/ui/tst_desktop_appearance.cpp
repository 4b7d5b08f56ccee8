// The theme "Sistema" follows the desktop's colour-scheme preference as the XDG
// settings portal publishes it, at start and at each change while the program runs.
// The portal is a small stand-in owning the portal's name on a session bus of the
// test's own, so that no other program on the shared test bus hears its changes.
#include "ShellTestSupport.h"
#include "StoppedProcesses.h"
#include "TestSupport.h"
#include "kit/Style.h"
#include "shell/LibraryWindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Runs the stand-in portal, answering `scheme` (0 none, 1 dark, 2 light).
bool startPortal(QProcess& portal, int scheme)
{
    portal.start(QStringLiteral(FAKE_PORTAL), {QString::number(scheme)});
    return TestSupport::waitForOutput(portal, "ready");
}

void stopPortal(QProcess& portal)
{
    portal.closeWriteChannel();
    QVERIFY(portal.waitForFinished(10000));
}

// The window's canvas colour each time a library window is shown.
class ShownCanvas : public QObject {
public:
    QList<QColor> colors;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<LibraryWindow*>(watched))
            colors << qApp->palette().color(QPalette::Window);
        return false;
    }
};
} // namespace

class DesktopAppearanceTest : public QObject {
    Q_OBJECT
private slots:
    void systemThemeFollowsTheDesktopWhileRunning();
    void aStoppedPortalHoldsNothingAndItsAnswerApplies();
    void theWindowShowsInTheDesktopsAppearance();
};

void DesktopAppearanceTest::systemThemeFollowsTheDesktopWhileRunning()
{
    QProcess portal;
    QVERIFY(startPortal(portal, 1));
    // What the desktop's appearance settings do: 0 no preference, 1 dark, 2 light.
    auto publish = [&portal](int scheme) { portal.write(QByteArray::number(scheme) + '\n'); };

    ThemeController theme(*qApp);
    theme.setTheme(AppSettings::Theme::system);
    // Read at start, as soon as the portal answers.
    QTRY_VERIFY(theme.isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(true).canvas);

    // Each change while running, at once.
    publish(2);
    QTRY_VERIFY(!theme.isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(false).canvas);
    publish(1);
    QTRY_VERIFY(theme.isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(true).canvas);
    // No preference is the light appearance.
    publish(0);
    QTRY_VERIFY(!theme.isDark());

    // A chosen theme stays whatever the desktop says; "Sistema" again follows it.
    theme.setTheme(AppSettings::Theme::light);
    publish(1);
    QTRY_VERIFY(theme.desktopPrefersDark());
    QVERIFY(!theme.isDark());
    theme.setTheme(AppSettings::Theme::system);
    QVERIFY(theme.isDark());

    stopPortal(portal);
}

// The portal owns its name but is stopped (SIGSTOP): the theme starts light, as with
// no portal, without waiting for it, and turns dark when the portal answers, even
// after the bus has given up on the first question (its own wait, 25 s).
void DesktopAppearanceTest::aStoppedPortalHoldsNothingAndItsAnswerApplies()
{
    Style::apply(*qApp, false);
    QProcess portal;
    QVERIFY(startPortal(portal, 1));
    StoppedProcesses stopped({portal.processId()});

    ThemeController theme(*qApp);
    QVERIFY(!theme.isDesktopPreferenceSettled());
    QVERIFY(theme.mayChangeAtStart());
    QVERIFY(!theme.isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(false).canvas);

    QSignalSpy changed(&theme, &ThemeController::appearanceChanged);
    QTRY_VERIFY_WITH_TIMEOUT(theme.isDesktopPreferenceSettled(), 60000);
    QVERIFY(!theme.isDark());
    QVERIFY(changed.isEmpty());
    stopped.resume();
    // Resumed, the portal answers the first question, which the bus gave up on, and
    // the one asked again (at once, or as soon as it is asked): the second answer is
    // the one that applies.
    int answered = 0;
    const auto seen = [&] {
        answered += int(portal.readAllStandardOutput().count("answered"));
        return QStringLiteral("the portal answered %1 question(s) since it was resumed; the theme: settled %2, "
                              "desktop prefers dark %3, dark %4, %5 change(s)")
            .arg(answered).arg(theme.isDesktopPreferenceSettled()).arg(theme.desktopPrefersDark())
            .arg(theme.isDark()).arg(changed.count());
    };
    QTRY_VERIFY2_WITH_TIMEOUT((seen(), answered >= 2), qPrintable(seen()), 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(theme.isDark(), qPrintable(seen()), 20000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(true).canvas);
    stopPortal(portal);
}

// A desktop that prefers dark and answers at once: the window is dark the first time
// it shows, never light first.
void DesktopAppearanceTest::theWindowShowsInTheDesktopsAppearance()
{
    Style::apply(*qApp, false);
    QProcess portal;
    QVERIFY(startPortal(portal, 1));
    ShownCanvas canvas;
    qApp->installEventFilter(&canvas);
    {
        ShellFixture f;
        f.shell->setStartAnswersWait(20000); // however loaded the machine, the portal answers first
        f.shell->start();
        QVERIFY(!f.shell->libraryWindow()); // the answer is not waited for here
        QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible(), 20000);
        QVERIFY(f.shell->theme().isDark());
    }
    qApp->removeEventFilter(&canvas);
    QVERIFY(!canvas.colors.isEmpty());
    QCOMPARE(canvas.colors.constFirst(), Style::palette(true).canvas);
    stopPortal(portal);
}

int main(int argc, char** argv)
{
    // A bus that knows no services: only the stand-in answers for the portal.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir.path())
            + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
              "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
    f.close();
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!TestSupport::waitForLine(bus)) {
        fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    int status = 0;
    {
        QApplication app(argc, argv);
        DesktopAppearanceTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    bus.terminate();
    bus.waitForFinished(5000);
    return status;
}
#include "tst_desktop_appearance.moc"
