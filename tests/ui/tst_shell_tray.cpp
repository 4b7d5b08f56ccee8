// The tray on a real X server (Xvfb) with a tray host on the private bus: the
// icon registers, its menu works through the desktop's menu protocol, a click
// opens the panel, and the panel is captured in light and dark.
#include "AwaitTask.h"
#include "ShellTestSupport.h"
#include "XvfbTestMain.h"
#include "clock/Clock.h"
#include "kit/Style.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/MenuBarPanel.h"
#include "shell/RecordingIndicator.h"
#include "shell/TrayIcon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

namespace {
// One node of the menu as the com.canonical.dbusmenu protocol sends it, holding its children by
// value.
struct MenuItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuItem> children;
};

// On the bus an item is a structure of its id, a map of properties and an array of variants, each
// variant holding another such structure. The fields must be read in that order, and every begin
// needs its end, or the reading position is lost for the item that encloses this one.
void readItem(const QDBusArgument& arg, MenuItem& item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        MenuItem c;
        // Qt leaves a nested structure in the variant undecoded, as a QDBusArgument, so each child
        // is read by the same function.
        readItem(child.variant().value<QDBusArgument>(), c);
        item.children << c;
    }
    arg.endArray();
    arg.endStructure();
}

// Our own items live in this process: every call must let the event loop run.
QDBusMessage callAndWait(const QDBusMessage& call)
{
    // The bus gives up after 10 seconds and the wait after 15, so a call without an answer
    // normally ends as an error reply and not as a wait that ran out.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 10000);
    QDBusPendingCallWatcher watcher(pending);
    // The empty message returned on a failed wait is of the invalid type, so callers that compare
    // with ReplyMessage take it as a failure like any error reply.
    if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 15000))
        return {};
    return pending.reply();
}

// The watcher is read with a plain blocking property, unlike our own items, which go through
// callAndWait. If the property cannot be read, the list is empty, which callers see as nothing
// registered yet.
QStringList registeredItems()
{
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"));
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

// Takes the last entry and cuts it at the first slash, so ":1.42/StatusNotifierItem" gives
// ":1.42", the name calls are sent to.
QString itemService()
{
    const QStringList items = registeredItems();
    return items.isEmpty() ? QString() : items.constLast().section(QLatin1Char('/'), 0, 0);
}

// The service of an item registered since `before` was taken (an earlier test's item
// may still be listed until the watcher hears it has gone).
QString newItemService(const QStringList& before)
{
    // Searched from the end, and whole entries are compared while the service part alone is
    // returned. `before` has to be taken before the shell starts, or its own item would count as
    // old. The result is empty until the item registers, so the tests wait on it.
    const QStringList items = registeredItems();
    for (auto item = items.crbegin(); item != items.crend(); ++item)
        if (!before.contains(*item))
            return item->section(QLatin1Char('/'), 0, 0);
    return {};
}

// label -> id of the items the menu shows (hidden ones left out).
QHash<QString, int> menuLabels(const QString& service)
{
    auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                               QStringLiteral("GetLayout"));
    // Asks for the layout from the root item 0, to full depth with -1, and with an empty list of
    // names, which stands for all properties.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = callAndWait(call);
    QHash<QString, int> out;
    // A failed call gives an empty table, so clickMenuItem then finds no label and returns false.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return out;
    // The reply carries the layout's revision first and the root item second. The root itself is
    // not a command; its direct children are the entries.
    MenuItem root;
    readItem(reply.arguments().at(1).value<QDBusArgument>(), root);
    for (const MenuItem& item : root.children) {
        // The protocol leaves out properties that have their default value, so an entry without
        // "visible" is a visible one.
        if (item.properties.value(QStringLiteral("visible"), true).toBool()
            && item.properties.value(QStringLiteral("type")).toString() != QLatin1String("separator"))
            out.insert(item.properties.value(QStringLiteral("label")).toString(), item.id);
    }
    return out;
}

// A click on the icon, as the tray host reports it (near the top right of the screen).
bool clickIcon(const QString& service, QPoint at = QPoint(1200, 10))
{
    // Activate carries the point of the click in screen coordinates, which is all the shell learns
    // of where the icon is.
    auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << at.x() << at.y();
    // True means that the item answered the call. Whether the panel opened is for the caller to
    // wait for.
    return callAndWait(call).type() == QDBusMessage::ReplyMessage;
}

bool clickMenuItem(const QString& service, const QString& label)
{
    // The layout is fetched again for each click, because the entries change with the state:
    // "Pausar" is there only during a recording. A label the menu does not show is not clicked.
    const auto labels = menuLabels(service);
    if (!labels.contains(label))
        return false;
    auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                               QStringLiteral("Event"));
    // The protocol's Event takes the id, the event's name, a variant of data and an unsigned
    // timestamp. The types must match on the bus, hence the wrapped QDBusVariant and the unsigned
    // 0u.
    call << labels.value(label) << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    return callAndWait(call).type() == QDBusMessage::ReplyMessage;
}

void setTheme(AppModel& model, AppSettings::Theme theme)
{
    AppSettings s = model.settings();
    s.theme = theme;
    model.setSettings(s);
}

void capture(MenuBarPanel* panel, const QString& name)
{
    QVERIFY2(QTest::qWaitForWindowExposed(panel, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(panel)));
    QCoreApplication::processEvents();
    // Taken from the X server, so the picture is what the screen shows. If that gives nothing, the
    // panel paints itself into a pixmap instead.
    QPixmap shot = panel->screen()->grabWindow(panel->winId());
    if (shot.isNull())
        shot = panel->grab();
    QVERIFY(!shot.isNull());
    // The width of a pixmap is in device pixels, so this equals the panel's width at a scale of 1.
    QCOMPARE(shot.width(), MenuBarPanel::panelWidth);
    // Without the variable the capture is still taken and checked but not saved. With it, the
    // light theme's "next" state becomes panel-light-next.png.
    const QString folder = qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(shot.save(folder + QStringLiteral("/panel-%1.png").arg(name)));
    }
}
} // namespace

// The tests share one X server and one bus, so an item of an earlier test can still be listed when
// the next one starts. That is why most of them note the registered items before they start their
// shell.
class ShellTrayTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void iconRegistersAndFollowsTheRecording();
    void startedAtLoginStaysInTheTray();
    void menuCommandsWork();
    void clickOnTheIconOpensThePanel();
    void panelOpensAtTheReportedPoint_data();
    void panelOpensAtTheReportedPoint();
    void panelButtonsLeaveTheIconWorking_data();
    void panelButtonsLeaveTheIconWorking();
    void keysReachTheOpenPanel_data();
    void keysReachTheOpenPanel();
    void panelInLightAndDark();
};

// QTest runs this before the tests and skips them all if it fails, so a wrong platform or a
// missing tray host shows up here once and not as a row of timeouts.
void ShellTrayTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(TrayIcon::isAvailable());
}

void ShellTrayTest::iconRegistersAndFollowsTheRecording()
{
    ShellFixture f;
    f.shell->start();
    QTRY_VERIFY_WITH_TIMEOUT(f.shell->trayIcon()->isVisible(), 10000);
    // The icon being visible in the shell does not yet mean that the tray host lists it, so the
    // two are waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(!itemService().isEmpty(), 10000);
    QCOMPARE(f.shell->trayIcon()->symbol(), QStringLiteral("waveform"));
    // The cache key changes when another icon is set, so the check below proves that the tray's
    // picture changed and not only the symbol's name.
    const qint64 idleIcon = f.shell->trayIcon()->systemTrayIcon()->icon().cacheKey();
    AppModelTestAccess(*f.model).setIsRecording(true);
    AppModelTestAccess(*f.model).setIsPaused(true); // paused still counts as recording
    QCOMPARE(f.shell->trayIcon()->symbol(), QStringLiteral("record.circle.fill"));
    QVERIFY(f.shell->trayIcon()->systemTrayIcon()->icon().cacheKey() != idleIcon);
    AppModelTestAccess(*f.model).setIsPaused(false);
    AppModelTestAccess(*f.model).setIsRecording(false);
    QCOMPARE(f.shell->trayIcon()->symbol(), QStringLiteral("waveform"));
}

void ShellTrayTest::startedAtLoginStaysInTheTray()
{
    // Started by the login entry on a desktop with a tray: the icon only, no window,
    // not even for a moment while the tray is asked.
    ShellFixture f;
    f.shell->setStartAnswersWait(20000); // however loaded the machine, the tray answers first
    f.shell->start(ApplicationShell::Launch::atLogin);
    // start() returns before the tray has answered, so the shell is still starting here.
    QVERIFY(f.shell->isStarting());
    // This wait is half of the 20 seconds set above, so a start that ends in time was ended by the
    // tray's answer and not by that limit running out.
    QTRY_VERIFY_WITH_TIMEOUT(!f.shell->isStarting(), 10000);
    QVERIFY(f.shell->trayIcon()->isVisible());
    QVERIFY(!f.shell->libraryWindow());
    // The user's own launch shows it.
    ShellFixture user;
    // A start without an argument counts as the user's own launch, and the same tray then does not
    // keep the window away.
    user.shell->start();
    QTRY_VERIFY_WITH_TIMEOUT(user.shell->libraryWindow() && user.shell->libraryWindow()->isVisible(), 10000);
}

void ShellTrayTest::menuCommandsWork()
{
    ShellFixture f;
    const QStringList before = registeredItems();
    f.shell->start();
    QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow(), 10000);
    // The launch opened the library window. It is closed first so that "Abrir Merivane" below has
    // something to open.
    f.shell->libraryWindow()->close();
    QTRY_VERIFY(!f.shell->libraryWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!newItemService(before).isEmpty(), 10000);
    const QString service = newItemService(before);

    QVERIFY(!menuLabels(service).contains(QStringLiteral("Pausar")));
    QVERIFY(clickMenuItem(service, QStringLiteral("Iniciar grabación")));
    QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
    // The layout is asked for again on each try, since the menu may follow the model a little
    // later.
    QTRY_VERIFY(menuLabels(service).contains(QStringLiteral("Pausar")));
    QVERIFY(clickMenuItem(service, QStringLiteral("Detener grabación")));
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);

    QVERIFY(clickMenuItem(service, QStringLiteral("Abrir Merivane")));
    QTRY_VERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());
    // Left to the end because it asks the application to quit. The fixture counts the request, and
    // the test process runs on.
    QVERIFY(clickMenuItem(service, QStringLiteral("Salir de Merivane")));
    QTRY_COMPARE(f.terminations, 1);
}

void ShellTrayTest::clickOnTheIconOpensThePanel()
{
    ShellFixture f;
    const QStringList before = registeredItems();
    f.shell->start();
    QTRY_VERIFY_WITH_TIMEOUT(!newItemService(before).isEmpty(), 10000);
    QVERIFY(clickIcon(newItemService(before)));
    QTRY_VERIFY(f.shell->panel()->isVisible());
    // Kept on the screen, under a tray at the top.
    const QRect screen = f.shell->panel()->screen()->availableGeometry();
    QVERIFY(screen.contains(f.shell->panel()->frameGeometry()));
}

void ShellTrayTest::panelOpensAtTheReportedPoint_data()
{
    QTest::addColumn<QPoint>("at");
    // The points lie near both sides and near the top and the bottom. At x = 30, for example, a
    // panel wider than 60 pixels that was centred on the point would cross the left edge and has
    // to be moved in.
    QTest::newRow("tray at the top right") << QPoint(1200, 10);
    QTest::newRow("tray at the top left") << QPoint(30, 5);
    QTest::newRow("tray at the bottom, middle") << QPoint(700, 790);
}

void ShellTrayTest::panelOpensAtTheReportedPoint()
{
    // The pointer far from the icon, as after a click with the keyboard or a touch.
    QFETCH(QPoint, at);
    ShellFixture f;
    const QStringList before = registeredItems();
    f.shell->start();
    QTRY_VERIFY_WITH_TIMEOUT(!newItemService(before).isEmpty(), 10000);
    // A panel placed by the pointer instead of the reported point would open near 400,500 and fail
    // the checks below.
    QVERIFY(XvfbTest::xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("500")}));
    QVERIFY(clickIcon(newItemService(before), at));
    MenuBarPanel* panel = f.shell->panel();
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(panel, XvfbTest::exposeTimeoutMs));
    // Beside the point, under a tray at the top and above one at the bottom, and on screen.
    const QRect shown = panel->frameGeometry();
    const QRect screen = panel->screen()->geometry();
    const QString where = QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
    QVERIFY2(screen.contains(shown), qPrintable(where));
    // The point has to lie within the panel's width but not at its middle, which leaves room for
    // moving the panel in from an edge.
    QVERIFY2(shown.left() <= at.x() && at.x() <= shown.right(), qPrintable(where));
    // The half of the screen that holds the point decides the side, and the gap may be at most 24
    // pixels. For a click at y = 10 the panel's top must lie from 10 to 34; at y = 790 its bottom
    // must lie from 766 to 790.
    if (at.y() < screen.center().y())
        QVERIFY2(shown.top() >= at.y() && shown.top() - at.y() <= 24, qPrintable(where));
    else
        QVERIFY2(shown.bottom() <= at.y() && at.y() - shown.bottom() <= 24, qPrintable(where));
    panel->hide();
}

void ShellTrayTest::panelButtonsLeaveTheIconWorking_data()
{
    QTest::addColumn<QString>("button");
    // The pause and stop buttons show only during a recording, so their rows need one before the
    // panel opens.
    QTest::addColumn<bool>("recording"); // a recording runs when the panel opens
    QTest::newRow("Iniciar grabación libre") << QStringLiteral("freeRecordButton") << false;
    QTest::newRow("Pausar") << QStringLiteral("pauseButton") << true;
    QTest::newRow("Detener") << QStringLiteral("stopButton") << true;
    QTest::newRow("Abrir Merivane") << QStringLiteral("openButton") << false;
    QTest::newRow("Ajustes") << QStringLiteral("settingsButton") << false;
}

void ShellTrayTest::panelButtonsLeaveTheIconWorking()
{
    // A button of the panel used with the pointer, then the icon clicked again:
    // the panel opens again every time.
    QFETCH(QString, button);
    QFETCH(bool, recording);
    ShellFixture f;
    const QStringList before = registeredItems();
    // The login launch opens no library window, so the one the "openButton" row finds was opened
    // by that button.
    f.shell->start(ApplicationShell::Launch::atLogin);
    QTRY_VERIFY_WITH_TIMEOUT(!newItemService(before).isEmpty(), 10000);
    const QString service = newItemService(before);
    // Waited to its end, so the panel opens on a recording that already runs.
    if (recording)
        awaitTask(f.model->startRecording());
    QCOMPARE(f.model->isRecording(), recording);
    MenuBarPanel* panel = f.shell->panel();
    QVERIFY(clickIcon(service));
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(panel, XvfbTest::exposeTimeoutMs));
    auto* pressed = panel->findChild<QPushButton*>(button);
    QVERIFY(pressed && pressed->isVisible());
    // A real click through the X server, as a person's.
    const QPoint at = pressed->mapToGlobal(pressed->rect().center());
    // One xdotool call moves the pointer to the middle of the button and clicks the left button
    // there. The click passes through the server and the panel's own window, which QTest's direct
    // events would leave out.
    QVERIFY(XvfbTest::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                               QStringLiteral("click"), QStringLiteral("1")}));

    // What the button does is done.
    if (button == QLatin1String("freeRecordButton")) {
        QTRY_VERIFY(f.model->isRecording());
        // The floating indicator shows for a recording started here as for any other.
        QTRY_VERIFY(RecordingIndicator::current() && RecordingIndicator::current()->isVisible());
    } else if (button == QLatin1String("pauseButton")) {
        QTRY_VERIFY(f.model->isPaused());
    } else if (button == QLatin1String("stopButton")) {
        QTRY_VERIFY(!f.model->isRecording());
    } else if (button == QLatin1String("openButton")) {
        QTRY_VERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());
    } else {
        QTRY_VERIFY(f.shell->settingsWindow() && f.shell->settingsWindow()->isVisible());
    }
    // The panel has to be closed before the icon is clicked again, or the visibility check after
    // that click would pass without the panel having opened.
    QTRY_VERIFY2(!panel->isVisible(), "the panel stays open over what its button did");

    QStringList seen; // what the panel went through, for a failure to tell
    // An event filter that notes each show and hide and returns false, so the panel still handles
    // them. In a failure "shown hidden" tells of a panel that opened and closed again, and an
    // empty list of one that did not open.
    struct Watch : QObject {
        QStringList* seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
                *seen << (e->type() == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("hidden"));
            return false;
        }
    } watch;
    watch.seen = &seen;
    panel->installEventFilter(&watch);
    QVERIFY(clickIcon(service));
    QTRY_VERIFY2(panel->isVisible(), qPrintable(QStringLiteral("the next click on the icon did not open the panel: ")
                                                + seen.join(QLatin1Char(' '))));
    panel->removeEventFilter(&watch);
    panel->hide();
    // The rows that started or paused a recording still have one here, and it is ended before the
    // fixture goes.
    if (f.model->isRecording())
        awaitTask(f.model->finishRecording(false));
    // The indicator is reached through a static function shared by all rows, so one left over
    // could pass for the next row's own.
    QTRY_VERIFY(!RecordingIndicator::current());
}

void ShellTrayTest::keysReachTheOpenPanel_data()
{
    // The values are key names as xdotool takes them.
    QTest::addColumn<QString>("key");
    QTest::newRow("Ctrl+K searches") << QStringLiteral("ctrl+k");
    QTest::newRow("Escape closes") << QStringLiteral("Escape");
}

void ShellTrayTest::keysReachTheOpenPanel()
{
    QFETCH(QString, key);
    // The panel opened from the icon takes the keyboard as a menu does, without the
    // desktop's focus: the window of another program that has the focus keeps it, and
    // a key typed with the pointer far from the panel reaches the panel.
    xcb_connection_t* other = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    // Placed before the error check because xcb_connect returns a connection object even when it
    // fails, and that has to be released too. The guard also covers a failed check further down,
    // and closing the connection removes the window made on it.
    const auto disconnect = qScopeGuard([other] { xcb_disconnect(other); });
    QVERIFY(!xcb_connection_has_error(other));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t focused = xcb_generate_id(other);
    // A plain window at the left side of the screen on a connection of its own, so to the server
    // it belongs to another client than the panel.
    xcb_create_window(other, XCB_COPY_FROM_PARENT, focused, screen->root, 0, 500, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(other, focused);
    // XCB holds requests back in a buffer, so the window would not be made and shown yet without
    // the flush.
    xcb_flush(other);
    // Asks the server itself and not Qt, which knows only of its own windows. The reply belongs to
    // the caller and is freed here. Without a reply the result is no window, which cannot equal
    // `focused`.
    const auto focusNow = [other] {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr);
        const xcb_window_t out = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return out;
    };
    // Focused once it is viewable (the server refuses the focus to a window not yet shown).
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        // Sent again on each try, as a refused request has no effect. The question that follows
        // waits for an answer on the same connection, so the server has handled this request by
        // then.
        xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, focused, XCB_CURRENT_TIME);
        return focusNow() == focused;
    }()), XvfbTest::exposeTimeoutMs);

    ShellFixture f;
    const QStringList before = registeredItems();
    f.shell->start(ApplicationShell::Launch::atLogin);
    QTRY_VERIFY_WITH_TIMEOUT(!newItemService(before).isEmpty(), 10000);
    QVERIFY(clickIcon(newItemService(before)));
    MenuBarPanel* panel = f.shell->panel();
    QTRY_VERIFY(panel->isVisible());
    QVERIFY2(QTest::qWaitForWindowExposed(panel, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(panel)));
    // Checked with the panel already on screen: the other window still has the focus, so a key
    // that reaches the panel below did not come by way of the focus. The message gives the window
    // ids in hexadecimal.
    QVERIFY2(focusNow() == focused, qPrintable(QStringLiteral("the focus went from 0x%1 to 0x%2 (the panel is 0x%3)")
                                                   .arg(focused, 0, 16).arg(focusNow(), 0, 16).arg(panel->winId(), 0, 16)));
    // The panel hangs near the top right, so at 20,780 the pointer is well away from it and cannot
    // be what directs the key.
    QVERIFY(XvfbTest::xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("780")}));
    QVERIFY(!f.model->isSearchPresented());
    // No window is named, so the key is typed into the server like one from a keyboard and goes
    // wherever the server sends it.
    QVERIFY(XvfbTest::xdotool({QStringLiteral("key"), key}));
    if (key == QLatin1String("ctrl+k")) {
        QTRY_VERIFY2(f.model->isSearchPresented(), qPrintable(XvfbTest::windowReport(panel)));
        QTRY_VERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());
        QVERIFY(!panel->isVisible());
        return;
    }
    QTRY_VERIFY2(!panel->isVisible(), qPrintable(XvfbTest::windowReport(panel)));
    // Closed for good: not shown again once what the closing queued has run.
    bool queuedRan = false;
    // A zero timer runs after the events already waiting in the loop, so the check below comes
    // after them.
    QTimer::singleShot(0, panel, [&queuedRan] { queuedRan = true; });
    QTRY_VERIFY(queuedRan);
    QVERIFY2(!panel->isVisible(), "the panel closed with Escape opened again");
    // Escape closes the panel and must not open the library as Ctrl+K does.
    QVERIFY(!f.shell->libraryWindow());
}

void ShellTrayTest::panelInLightAndDark()
{
    ShellFixture f;
    f.shell->start();
    QTRY_VERIFY_WITH_TIMEOUT(!f.shell->isStarting(), 10000); // the window comes first
    MenuBarPanel* panel = f.shell->panel();
    CalendarEventSnapshot demo;
    demo.id = QStringLiteral("demo");
    demo.title = QStringLiteral("Demo de producto con Acme Logística");
    // The clock is not pinned in this test, so the times are set from the present one: the meeting
    // starts in 90 seconds and the other in an hour, each 30 minutes long.
    demo.startDate = Clock::now().addingSeconds(90);
    demo.endDate = demo.startDate.addingSeconds(1800);
    CalendarEventSnapshot next = demo;
    next.id = QStringLiteral("next");
    next.title = QStringLiteral("Revisión semanal del embudo");
    next.startDate = Clock::now().addingSeconds(3600);
    next.endDate = next.startDate.addingSeconds(1800);

    // Four captures for each theme, on one shell whose model is moved from state to state:
    // recommendation, next meeting, recording and paused.
    for (auto theme : {AppSettings::Theme::light, AppSettings::Theme::dark}) {
        setTheme(*f.model, theme);
        const QString themeName = theme == AppSettings::Theme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Read straight after the setting, so the shell has to change its theme within
        // setSettings.
        QCOMPARE(f.shell->theme().isDark(), theme == AppSettings::Theme::dark);

        // Both events are set, so this capture also shows the recommendation taking the place of
        // the upcoming card, here with the processing row below.
        AppModelTestAccess(*f.model).setCalendarEvents({next});
        AppModelTestAccess(*f.model).setRecommendedEvent(demo);
        AppModelTestAccess(*f.model).setProcessingMeetingID(QUuid::createUuid());
        AppModelTestAccess(*f.model).setProcessingStage(QStringLiteral("Transcribiendo audio"));
        AppModelTestAccess(*f.model).setProcessingProgress(0.46);
        // popup() is called directly with the point a tray at the top right would report, so no
        // icon has to be clicked.
        panel->popup(QPoint(1200, 10));
        capture(panel, themeName + QStringLiteral("-recommendation"));
        panel->hide();

        // With the recommendation gone, the upcoming card takes its place, and without a meeting
        // id the processing row goes.
        AppModelTestAccess(*f.model).setRecommendedEvent(std::nullopt);
        AppModelTestAccess(*f.model).setProcessingMeetingID(std::nullopt);
        panel->popup(QPoint(1200, 10));
        capture(panel, themeName + QStringLiteral("-next"));
        panel->hide();

        // 754 seconds are 12 minutes and 34 seconds, so the clock in the capture reads about
        // 12:34. The start comes before the recording flag so that the panel has a time to count
        // from.
        AppModelTestAccess(*f.model).setRecordingStartedAt(Clock::now().addingSeconds(-754));
        AppModelTestAccess(*f.model).setIsRecording(true);
        AppModelTestAccess(*f.model).setProcessingMeetingID(QUuid::createUuid());
        panel->popup(QPoint(1200, 10));
        capture(panel, themeName + QStringLiteral("-recording"));
        panel->hide();
        AppModelTestAccess(*f.model).setIsPaused(true);
        AppModelTestAccess(*f.model).setProcessingMeetingID(std::nullopt);
        panel->popup(QPoint(1200, 10));
        capture(panel, themeName + QStringLiteral("-paused"));
        panel->hide();
        // Everything the recording states set is undone, flag before start, so the second theme
        // begins from an idle model again.
        AppModelTestAccess(*f.model).setIsPaused(false);
        AppModelTestAccess(*f.model).setIsRecording(false);
        AppModelTestAccess(*f.model).setRecordingStartedAt(std::nullopt);
    }
}

// A real X server and a tray host exist before the application asks for a tray.
int main(int argc, char** argv)
{
    // Takes the place of QTEST_MAIN, which would make the application straight away.
    return XvfbTest::run<ShellTrayTest>(argc, argv, {QStringLiteral(FAKE_WATCHER)});
}

#include "tst_shell_tray.moc"
