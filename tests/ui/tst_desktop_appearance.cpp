// The theme "Sistema" follows the desktop's colour-scheme preference as the XDG
// settings portal publishes it, at start and at each change while the program runs.
// The portal is a small stand-in owning the portal's name on a session bus of the
// test's own, so that no other program on the shared test bus hears its changes.
#include "Style.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class DesktopAppearanceTest : public QObject {
    Q_OBJECT
private slots:
    void systemThemeFollowsTheDesktopWhileRunning();
};

void DesktopAppearanceTest::systemThemeFollowsTheDesktopWhileRunning()
{
    QProcess portal;
    portal.start(QStringLiteral(FAKE_PORTAL), {QStringLiteral("1")});
    QVERIFY(portal.waitForReadyRead(20000));
    QVERIFY(portal.readAllStandardOutput().contains("ready"));
    // What the desktop's appearance settings do: 0 no preference, 1 dark, 2 light.
    auto publish = [&portal](int scheme) { portal.write(QByteArray::number(scheme) + '\n'); };

    ThemeController theme(*qApp);
    theme.setTheme(AppSettings::Theme::system);
    // Read at start.
    QVERIFY(theme.isDark());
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

    portal.closeWriteChannel();
    QVERIFY(portal.waitForFinished(10000));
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
    if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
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
