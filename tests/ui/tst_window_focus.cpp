// The application's windows on a real X server under a window manager, on a
// large screen where the window needs no fitting and (run again with
// MERIVANE_XVFB_SCREEN=900x600x24) on a small one: where the keyboard goes after
// another launch, where the notice lies in a window shown again, and how the
// settings window fits and closes.
#include "ShellTestSupport.h"
#include "XvfbTestMain.h"
#include "meeting/NewFolderSheet.h"
#include "platform/SingleInstance.h"
#include "settings/SettingsWindow.h"
#include "shell/FloatingAskBar.h"
#include "shell/LibraryWindow.h"
#include "shell/NoticeToast.h"
#include "shell/Sidebar.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolButton>

namespace {

bool windowManagerRuns = false;

// What another launch does: asks the running instance to show itself.
void launchAgain(const QString& name)
{
    QProcess second;
    second.start(QStringLiteral("gdbus"),
                 {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), name,
                  QStringLiteral("--object-path"), SingleInstance::objectPath, QStringLiteral("--method"),
                  QStringLiteral("org.freedesktop.Application.Activate"), QStringLiteral("{}")});
    // The caller's answer needs this event loop.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 0);
}

} // namespace

class WindowFocusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void anotherLaunchGivesTheKeyboardToTheOpenSheet_data();
    void anotherLaunchGivesTheKeyboardToTheOpenSheet();
    void noticeLiesInTheWindowShownAgain();
    void settingsFitTheScreenAndCloseByKey_data();
    void settingsFitTheScreenAndCloseByKey();
    void screenshots();
};

void WindowFocusTest::initTestCase()
{
    QVERIFY2(windowManagerRuns, "openbox did not start");
}

void WindowFocusTest::anotherLaunchGivesTheKeyboardToTheOpenSheet_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("minimized");
    QTest::newRow("search, another window in front") << QStringLiteral("search") << false;
    QTest::newRow("new folder, another window in front") << QStringLiteral("folder") << false;
    QTest::newRow("search, minimized") << QStringLiteral("search") << true;
    QTest::newRow("new folder, minimized") << QStringLiteral("folder") << true;
}

void WindowFocusTest::anotherLaunchGivesTheKeyboardToTheOpenSheet()
{
    QFETCH(QString, sheet);
    QFETCH(bool, minimized);
    ShellFixture f;
    const QString name = QStringLiteral("cl.varnel.Merivane.Focus%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    connect(&first, &SingleInstance::activated, f.shell.get(), &ApplicationShell::showLibrary);

    f.shell->showLibrary();
    QPointer<LibraryWindow> window = f.shell->libraryWindow();
    QVERIFY2(QTest::qWaitForWindowActive(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
    if (sheet == QLatin1String("search"))
        f.model->setIsSearchPresented(true);
    else
        window->setCreatingFolder(true);
    auto presented = [&]() -> QDialog* {
        return sheet == QLatin1String("search") ? window->searchSheet() : static_cast<QDialog*>(window->newFolderSheet());
    };
    QTRY_VERIFY(presented() && presented()->isVisible());
    QPointer<QDialog> dialog = presented();
    QVERIFY2(QTest::qWaitForWindowActive(dialog, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(dialog)));

    // The user goes to another program's window, or puts the library window away.
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Otro programa"));
    elsewhere.resize(300, 200);
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(&elsewhere, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(&elsewhere)));
    if (minimized) {
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), XvfbTest::exposeTimeoutMs);
    }
    QVERIFY(!dialog->isActiveWindow());

    launchAgain(name);
    // The keyboard is in the sheet, and what is typed lands in its field.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog,
                             XvfbTest::exposeTimeoutMs);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(field);
    QTest::keyClicks(nullptr, QStringLiteral("Plan"));
    QCOMPARE(field->text(), QStringLiteral("Plan"));
    if (sheet == QLatin1String("folder"))
        QCOMPARE(window->folderName(), QStringLiteral("Plan"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(!presented());
    window->close();
    QTRY_VERIFY(!window);
}

void WindowFocusTest::noticeLiesInTheWindowShownAgain()
{
    ShellFixture f;
    f.shell->showLibrary();
    QPointer<LibraryWindow> window = f.shell->libraryWindow();
    QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
    window->close();
    QTRY_VERIFY(!window);

    // A notice raised while the window is closed waits for the next window.
    f.model->setNoticeMessage(QStringLiteral("Reunión exportada."));
    f.shell->showLibrary();
    window = f.shell->libraryWindow();
    QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
    NoticeToast* toast = window->noticeToast();
    QWidget* content = window->centralWidget();
    QWidget* detail = window->askBar()->parentWidget();

    // At rest: at the foot of the content column, centred on it as the ask bar is,
    // wholly inside it (clear of the sidebar), under the ask bar.
    auto capsule = [&] {
        return toast->geometry().adjusted(NoticeToast::shadowMargin, NoticeToast::shadowMargin,
                                          -NoticeToast::shadowMargin, -NoticeToast::shadowMargin);
    };
    auto placement = [&] {
        const QRect c = capsule().translated(detail->mapTo(content, QPoint()));
        return QStringLiteral("toast %1,%2 %3x%4 in a column at %5 of %6x%7, sidebar %8 wide")
            .arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height()).arg(detail->x())
            .arg(detail->width()).arg(detail->height()).arg(window->sidebar()->width());
    };
    QCOMPARE(toast->parentWidget(), detail);
    QTRY_VERIFY2_WITH_TIMEOUT(toast->isVisible() && detail->rect().contains(capsule())
                                  && capsule().bottom() + 1 == detail->height() - NoticeToast::bottomInset
                                  && qAbs(capsule().center().x() - detail->width() / 2) <= 1,
                              qPrintable(placement()), 20000);
    QVERIFY2(!window->sidebar()->geometry().intersects(capsule().translated(detail->mapTo(content, QPoint()))),
             qPrintable(placement()));
    const QRect bar = window->askBar()->geometry();
    QVERIFY(bar.adjusted(FloatingAskBar::shadowMargin, FloatingAskBar::shadowMargin, -FloatingAskBar::shadowMargin,
                         -FloatingAskBar::shadowMargin).bottom() < capsule().top());
    QVERIFY2(qAbs(window->askBar()->capsuleRect().translated(window->askBar()->pos()).center().x() - capsule().center().x()) <= 1,
             qPrintable(placement()));
    QVERIFY(window->destinationView()->geometry().bottom() < window->askBar()->capsuleRect().translated(
                window->askBar()->pos()).top());

    // Its close button takes a click at its place on the screen.
    QToolButton* close = toast->closeButton();
    QVERIFY(close->isVisible());
    QCOMPARE(content->childAt(close->mapTo(content, close->rect().center())), close);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!f.model->noticeMessage());

    // Gone, it leaves no band: the ask bar returns to the foot of the column.
    QTRY_COMPARE(window->askBar()->capsuleRect().translated(window->askBar()->pos()).bottom(),
                 detail->height() - 1 - 15);
    window->close();
    QTRY_VERIFY(!window);
}

void WindowFocusTest::settingsFitTheScreenAndCloseByKey_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void WindowFocusTest::settingsFitTheScreenAndCloseByKey()
{
    QFETCH(QKeySequence, keys);
    ShellFixture f;
    f.shell->showLibrary();
    QPointer<LibraryWindow> window = f.shell->libraryWindow();
    QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
    f.shell->showSettings();
    SettingsWindow* settings = f.shell->settingsWindow();
    QVERIFY2(QTest::qWaitForWindowActive(settings, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(settings)));

    // On this small screen the window, its title bar included, lies in the free area
    // (a frame the same as the window: the window manager's frame not yet known).
    const QRect room = settings->screen()->availableGeometry();
    const auto seen = [&] {
        return QStringLiteral("frame %1,%2 %3x%4 in %5x%6; ")
                   .arg(settings->frameGeometry().x()).arg(settings->frameGeometry().y())
                   .arg(settings->frameGeometry().width()).arg(settings->frameGeometry().height())
                   .arg(room.width()).arg(room.height())
            + XvfbTest::windowReport(settings);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(room.contains(settings->frameGeometry()) && settings->frameGeometry() != settings->geometry(),
                              qPrintable(seen()), XvfbTest::exposeTimeoutMs);

    // The keys close the settings, and only them.
    QTest::keySequence(static_cast<QWidget*>(nullptr), keys);
    QTRY_VERIFY(!settings->isVisible());
    QVERIFY(window && window->isVisible());
    window->close();
    QTRY_VERIFY(!window);
}

void WindowFocusTest::screenshots()
{
    // Pictures of the whole screen, window manager's frames included, to look at.
    const QString out = qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("MERIVANE_SCREENSHOT_DIR is not set");
    QDir().mkpath(out);
    const QString size = QStringLiteral("%1x%2").arg(QGuiApplication::primaryScreen()->size().width())
                             .arg(QGuiApplication::primaryScreen()->size().height());
    auto shoot = [&](const QString& name) {
        QApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + name + QLatin1Char('-') + size
                                                                     + QStringLiteral(".png")));
    };
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ShellFixture f;
        AppSettings s = f.model->settings();
        s.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light;
        f.model->setSettings(s);
        f.shell->showLibrary();
        QPointer<LibraryWindow> window = f.shell->libraryWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
        window->close();
        QTRY_VERIFY(!window);
        f.model->setNoticeMessage(QStringLiteral("Español (Chile) no tiene un modelo de voz instalado; la grabación "
                                                 "se guarda y se transcribirá cuando lo instales."),
                                  AppModel::NoticeKind::warning);
        f.shell->showLibrary();
        window = f.shell->libraryWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
        // Once the toast has come to rest at the window's foot.
        QTRY_VERIFY(window->noticeToast()->isVisible()
                    && window->noticeToast()->geometry().bottom() - NoticeToast::shadowMargin + 1
                           == window->noticeToast()->parentWidget()->height() - NoticeToast::bottomInset);
        shoot(QStringLiteral("window-warning-") + look);

        f.model->setIsSearchPresented(true);
        QTRY_VERIFY(window->searchSheet() && window->searchSheet()->isVisible());
        QVERIFY2(QTest::qWaitForWindowActive(window->searchSheet(), XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window->searchSheet())));
        shoot(QStringLiteral("search-sheet-") + look);
        f.model->setIsSearchPresented(false);
        QTRY_VERIFY(!window->searchSheet());

        f.shell->showSettings();
        QVERIFY2(QTest::qWaitForWindowActive(f.shell->settingsWindow(), XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(f.shell->settingsWindow())));
        f.shell->settingsWindow()->selectSection(SettingsSection::calendar);
        shoot(QStringLiteral("settings-calendar-") + look);
        f.shell->settingsWindow()->close();
        window->close();
        QTRY_VERIFY(!window);
    }
}

// A screen, and its window manager, before the application starts.
int main(int argc, char** argv)
{
    return XvfbTest::runUnderWindowManager<WindowFocusTest>(
        argc, argv, windowManagerRuns, qEnvironmentVariable("MERIVANE_XVFB_SCREEN", QStringLiteral("1920x1080x24")));
}

#include "tst_window_focus.moc"
