// The windows as a person uses them, with a real pointer and keys (XTEST, through
// xdotool) on an X server under a window manager: Escape in an open drop-down list
// of the settings, the wheel over the audio bar's speed picker, and the library
// window opening again where it was and on what it showed.
#include "AwaitTask.h"
#include "ShellTestSupport.h"
#include "UiTestSupport.h"
#include "XvfbTestMain.h"
#include "meeting/MeetingAudioViews.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailContext.h"
#include "meeting/MeetingDetailView.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/NoticeToast.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

bool windowManagerRuns = false;

using XvfbTest::xdotool;

bool pointAt(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

MeetingDetailView* shownDetail(LibraryWindow* window)
{
    auto* browser = qobject_cast<MeetingBrowserView*>(window->destinationView());
    return browser ? browser->detailView() : nullptr;
}

} // namespace

class WindowUseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void escapeClosesOnlyTheOpenList();
    void speedPickerTakesTheWheelOnlyWithTheFocus();
    void windowOpensAgainWhereItWas();
    void rememberedPlaceOffTheScreenComesOnIt();
    void pictures();
};

void WindowUseTest::initTestCase()
{
    QVERIFY2(windowManagerRuns, "openbox did not start");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
}

void WindowUseTest::escapeClosesOnlyTheOpenList()
{
    ShellFixture f;
    f.shell->showSettings();
    SettingsWindow* settings = f.shell->settingsWindow();
    QVERIFY2(QTest::qWaitForWindowActive(settings, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(settings)));
    settings->selectSection(SettingsSection::general);
    auto* theme = settings->generalForm()->findChild<QComboBox*>(QStringLiteral("themePicker"));
    QVERIFY(theme);
    QTRY_VERIFY(theme->isVisible());

    // The list opened with the mouse, closed with Escape: the window stays.
    QVERIFY(pointAt(theme));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(theme->view()->isVisible(), XvfbTest::exposeTimeoutMs);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!theme->view()->isVisible(), XvfbTest::exposeTimeoutMs);
    // The key has been handled whole by now: anything it closed would be closed.
    QCoreApplication::processEvents();
    QVERIFY2(settings->isVisible(), "Escape in the open list closed the settings window");

    // With no list open the same key closes the window: it could have been seen.
    QTRY_VERIFY(settings->isActiveWindow());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!settings->isVisible(), XvfbTest::exposeTimeoutMs);
}

void WindowUseTest::speedPickerTakesTheWheelOnlyWithTheFocus()
{
    ShellFixture f;
    // The bar on a page that scrolls, as in the meeting's detail.
    QScrollArea page;
    page.resize(700, 300);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* elsewhere = new QLineEdit(content);
    column->addWidget(elsewhere);
    auto* bar = new MeetingAudioBar(f.model->audioPlayer(), content);
    column->addWidget(bar);
    column->addSpacing(1200);
    page.setWidget(content);
    page.setWidgetResizable(true);
    page.show();
    page.activateWindow();
    QVERIFY2(QTest::qWaitForWindowActive(&page, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(&page)));
    QComboBox* speed = bar->speedMenu();
    elsewhere->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(elsewhere->hasFocus());
    const int before = speed->currentIndex();
    QScrollBar* scroll = page.verticalScrollBar();
    QCOMPARE(scroll->value(), 0);

    // Unfocused, the wheel over the picker scrolls the page and leaves the speed.
    QVERIFY(pointAt(speed));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    QTRY_VERIFY2_WITH_TIMEOUT(scroll->value() > 0, "the wheel did not arrive", XvfbTest::exposeTimeoutMs);
    QCOMPARE(speed->currentIndex(), before);
    QVERIFY(!speed->hasFocus());

    // Focused (by Tab), the picker takes the wheel.
    scroll->setValue(0);
    UiTest::keyboardFocus(speed);
    QTRY_VERIFY(speed->hasFocus());
    QVERIFY(pointAt(speed));
    QVERIFY(xdotool({QStringLiteral("click"), QString::fromLatin1(before == 0 ? "5" : "4")}));
    QTRY_VERIFY_WITH_TIMEOUT(speed->currentIndex() != before, XvfbTest::exposeTimeoutMs);
}

void WindowUseTest::windowOpensAgainWhereItWas()
{
    QTemporaryDir data;
    QTemporaryDir config;
    AppTestOptions options;
    options.windowMemoryFile = config.path() + QStringLiteral("/Merivane/window.ini");
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QRect placed;

    // Where the window is, its destination and the meeting's tab, as a window shows them.
    auto check = [&](ShellFixture& f, const char* when) {
        f.shell->showLibrary();
        LibraryWindow* window = f.shell->libraryWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
        QTRY_VERIFY2_WITH_TIMEOUT(window->geometry() == placed,
                                  qPrintable(QStringLiteral("%1: %2, not %3").arg(QLatin1String(when),
                                                                                  describe(window->geometry()), describe(placed))),
                                  XvfbTest::exposeTimeoutMs);
        QCOMPARE(f.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
        QTRY_VERIFY_WITH_TIMEOUT(shownDetail(window) && shownDetail(window)->selectedTab() == MeetingDetailTab::transcript,
                                 XvfbTest::exposeTimeoutMs);
    };

    {
        ShellFixture f(data.path(), options);
        awaitTask(f.model->startRecording());
        awaitTask(f.model->finishRecording(false));
        QCOMPARE(f.model->meetings().size(), size_t(1));
        f.shell->showLibrary();
        LibraryWindow* window = f.shell->libraryWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
        // The user moves and sizes the window and opens the meeting's transcript.
        const QRect wanted(room.x() + 137, room.y() + 91, 1040, 690);
        window->setGeometry(wanted);
        QTRY_VERIFY2_WITH_TIMEOUT(window->geometry().size() == wanted.size(), qPrintable(describe(window->geometry())),
                                  XvfbTest::exposeTimeoutMs);
        f.model->selectMeeting(f.model->meetings().front().id, true);
        QTRY_VERIFY(shownDetail(window));
        QTest::mouseClick(shownDetail(window)->tabButton(MeetingDetailTab::transcript), Qt::LeftButton);
        QCOMPARE(shownDetail(window)->selectedTab(), MeetingDetailTab::transcript);
        placed = window->geometry();
        QVERIFY(room.contains(window->frameGeometry()));

        // Closed and opened again in the same run.
        QPointer<LibraryWindow> closing = window;
        window->close();
        QTRY_VERIFY(!closing);
        check(f, "opened again");
        if (QTest::currentTestFailed())
            return;
        // Quit with the window open: it is kept as it is then.
    }
    // The next launch, over the same library.
    ShellFixture next(data.path(), options);
    check(next, "next launch");
}

void WindowUseTest::rememberedPlaceOffTheScreenComesOnIt()
{
    // A place kept on a larger or another screen, no longer there.
    QTemporaryDir data;
    QTemporaryDir config;
    AppTestOptions options;
    options.windowMemoryFile = config.path() + QStringLiteral("/window.ini");
    LibraryWindowMemory memory;
    memory.geometry = QRect(5000, 4000, 3000, 2000);
    QVERIFY(WindowMemory::write(options.windowMemoryFile, memory));

    ShellFixture f(data.path(), options);
    f.shell->showLibrary();
    LibraryWindow* window = f.shell->libraryWindow();
    QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
    const QRect room = window->screen()->availableGeometry();
    QTRY_VERIFY2_WITH_TIMEOUT(room.contains(window->frameGeometry()) && window->frameGeometry() != window->geometry(),
                              qPrintable(describe(window->frameGeometry()) + QStringLiteral(" in ") + describe(room)),
                              XvfbTest::exposeTimeoutMs);
}

void WindowUseTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    // The whole screen, the window manager's frames included: the settings with a
    // list open, and the window with a notice over its content column.
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ShellFixture f;
        AppSettings s = f.model->settings();
        s.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light;
        f.model->setSettings(s);
        f.shell->showLibrary();
        LibraryWindow* window = f.shell->libraryWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window)));
        f.model->setNoticeMessage(AppModel::recordingBusyNotice, AppModel::NoticeKind::warning);
        QTRY_VERIFY(window->noticeToast()->isVisible()
                    && window->noticeToast()->geometry().bottom() - NoticeToast::shadowMargin + 1
                           == window->noticeToast()->parentWidget()->height() - NoticeToast::bottomInset);
        QApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(UiTest::pictureFolder()
                                                                     + QStringLiteral("/window-notice-%1.png").arg(look)));
        f.shell->showSettings();
        SettingsWindow* settings = f.shell->settingsWindow();
        QVERIFY2(QTest::qWaitForWindowActive(settings, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(settings)));
        auto* theme = settings->generalForm()->findChild<QComboBox*>(QStringLiteral("themePicker"));
        QVERIFY(pointAt(theme));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(theme->view()->isVisible(), XvfbTest::exposeTimeoutMs);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(!theme->view()->isVisible(), XvfbTest::exposeTimeoutMs);
        QApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            UiTest::pictureFolder() + QStringLiteral("/settings-after-escape-%1.png").arg(look)));
        settings->close();
    }
}

// A screen, and its window manager, before the application starts.
int main(int argc, char** argv)
{
    return XvfbTest::runUnderWindowManager<WindowUseTest>(argc, argv, windowManagerRuns, QStringLiteral("1920x1080x24"));
}

#include "tst_window_use.moc"
