// The "Reunión" commands and their shortcuts, the hand-over of the model to the
// delegate, the ways out and the single instance, over the real model.
#include "DesktopScreens.h"
#include "ShellTestSupport.h"
#include "XvfbTestMain.h"
#include "calendar/NotificationService.h"
#include "kit/Style.h"
#include "platform/SingleInstance.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/MenuBarPanel.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QHash>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {
// Texts of the entries a user would see, in menu order. Hidden actions are skipped and a separator
// becomes "—", so a single list comparison checks wording, order, visibility and grouping
// together.
QStringList visibleEntries(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isVisible())
            out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    }
    return out;
}

// Builds the answer the notification centre would give for a calendar event. The request
// identifier is the same for every response, so tests tell answers apart by action and event ID,
// which the model logs as "action|eventID".
NotificationResponse response(const QString& action, const QString& eventID)
{
    NotificationResponse r;
    r.actionIdentifier = action;
    r.request.identifier = QStringLiteral("n1");
    r.request.content.userInfo = {{NotificationService::eventIDKey, eventID},
                                  {NotificationService::eventTitleKey, QStringLiteral("Demo")}};
    return r;
}

// Path of the built application. The build directory is a string macro joined to the rest at
// compile time, so the tests that launch it need the program built in that tree first.
QString merivaneProgram()
{
    return QStringLiteral(MERIVANE_BINARY_DIR "/src/merivane");
}
} // namespace

// Drives the shell through its real actions, menus, windows and key presses, and checks the model,
// the delegate or the bus for the effect. Tests of the shell each build their own ShellFixture, so
// no recording, window or setting carries over. The last three build none: they start the real
// program and share one name on the session bus, SingleInstance::applicationId, which must be free
// again before the next of them begins. Slots run in the order declared here.
class ShellCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void startThenStopFromTheMenu();
    void menuEntriesFollowTheRecording();
    void shortcutsReachTheirOperations_data();
    void shortcutsReachTheirOperations();
    void pauseShortcutDoesNothingWhileIdle();
    void pendingNotificationActionReplaysOnce();
    void everyWayOutGoesThroughTheDelegate();
    void libraryWindowReopensFresh();
    void themeFollowsTheSetting();
    void activationShowsTheLibrary();
    void closedWindowReturnsAfterASession();
    void activationBeforeTheClosedWindowGoesBuildsANewOne();
    void secondLaunchHandsOverAndExits();
    void secondLaunchRefusedSaysSo();
    void secondLaunchSaysTheFirstIsFrozen();
};

// Uses one and the same action for both directions: its text and effect must follow the model's
// recording state. The waits are long because real recording and processing run underneath.
void ShellCommandsTest::startThenStopFromTheMenu()
{
    ShellFixture f;
    QAction* record = f.shell->recordAction();
    QCOMPARE(record->text(), QStringLiteral("Iniciar grabación"));
    record->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
    QCOMPARE(record->text(), QStringLiteral("Detener grabación"));
    // The choice is made from the state when chosen: the second time it stops.
    record->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
    QCOMPARE(record->text(), QStringLiteral("Iniciar grabación"));
    // The stop hands the meeting to processing; let it end before the model goes.
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->processingMeetingID(), 240000);
}

// Compares the whole list of visible entries at each state, so an extra, missing or misplaced
// entry fails as surely as a wrong text.
void ShellCommandsTest::menuEntriesFollowTheRecording()
{
    ShellFixture f;
    const QStringList idle{QStringLiteral("Iniciar grabación"), QStringLiteral("—"), QStringLiteral("Importar audio…"),
                           QStringLiteral("Buscar en todo"), QStringLiteral("Nueva consulta")};
    QCOMPARE(visibleEntries(f.shell->meetingMenu()), idle);
    QCOMPARE(f.shell->meetingMenu()->title(), QStringLiteral("Reunión"));

    // The state is set directly, without starting a recording, so only the menu's reaction to the
    // change is under test.
    AppModelTestAccess(*f.model).setIsRecording(true);
    QStringList recording = idle;
    // Index 0 changes its text and the pause entry goes in at 1, pushing the separator to 2:
    // "Detener grabación", "Pausar", "—", then the three other commands as before.
    recording[0] = QStringLiteral("Detener grabación");
    recording.insert(1, QStringLiteral("Pausar"));
    QCOMPARE(visibleEntries(f.shell->meetingMenu()), recording);
    AppModelTestAccess(*f.model).setIsPaused(true);
    recording[1] = QStringLiteral("Reanudar");
    QCOMPARE(visibleEntries(f.shell->meetingMenu()), recording);
    // The tray's menu carries the same commands.
    QVERIFY(visibleEntries(f.shell->trayMenu()).contains(QStringLiteral("Reanudar")));
    QVERIFY(visibleEntries(f.shell->trayMenu()).contains(QStringLiteral("Salir de Merivane")));

    // Going back to idle must both hide the pause entry and restore the first text, which the
    // comparison with the untouched idle list shows.
    AppModelTestAccess(*f.model).setIsPaused(false);
    AppModelTestAccess(*f.model).setIsRecording(false);
    QCOMPARE(visibleEntries(f.shell->meetingMenu()), idle);
    // No entry shown is ever disabled.
    for (const QAction* a : f.shell->meetingMenu()->actions())
        QVERIFY(!a->isVisible() || a->isEnabled());
}

// Each row gives a key sequence and a word for the effect to look for. The test below treats any
// word other than "search" and "chat" as the file dialog, so a new kind of effect needs its own
// branch there.
void ShellCommandsTest::shortcutsReachTheirOperations_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Ctrl+K presents the search only") << QKeySequence(Qt::CTRL | Qt::Key_K) << "search";
    QTest::newRow("Ctrl+Shift+N starts a chat") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N) << "chat";
    QTest::newRow("Ctrl+Shift+I asks for a file") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I) << "import";
}

void ShellCommandsTest::shortcutsReachTheirOperations()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, expected);
    ShellFixture f;
    f.shell->showLibrary();
    LibraryWindow* window = f.shell->libraryWindow();
    // Key events reach shortcuts only in an active window, so the keys must not be sent before
    // this holds.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // A known starting place: the chat row then has to move away from home, and the search row can
    // show that presenting the search left the destination alone.
    f.model->setSelectedDestination(SidebarDestination::home());
    QTest::keySequence(window, keys);
    if (expected == QLatin1String("search")) {
        QTRY_VERIFY(f.model->isSearchPresented());
        QCOMPARE(f.model->selectedDestination(), std::optional(SidebarDestination::home()));
    } else if (expected == QLatin1String("chat")) {
        QTRY_COMPARE(f.model->selectedDestination(), std::optional(SidebarDestination::chat()));
    } else {
        // The desktop fixture records the titles of the dialogs asked for, so one title means the
        // file was asked for exactly once.
        QTRY_COMPARE(f.handles.desktop->dialogTitles.size(), 1);
    }
}

// The pause action is hidden while nothing records, and its shortcut must be dead along with it.
// Events are processed before counting, so a change that was merely queued would still be caught.
void ShellCommandsTest::pauseShortcutDoesNothingWhileIdle()
{
    ShellFixture f;
    f.shell->showLibrary();
    QVERIFY(QTest::qWaitForWindowActive(f.shell->libraryWindow()));
    QSignalSpy paused(f.model.get(), &AppModel::isPausedChanged);
    QTest::keySequence(f.shell->libraryWindow(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    QCoreApplication::processEvents();
    QCOMPARE(paused.size(), 0);
    QVERIFY(!f.shell->pauseAction()->isVisible());
}

// An answer that arrives early is kept by the delegate until a view hands it the model. It must
// then be replayed once, however many views appear afterwards.
void ShellCommandsTest::pendingNotificationActionReplaysOnce()
{
    // Answered before the model exists: it waits for the first view.
    ShellFixture f([](ApplicationDelegate& d) {
        // The fixture passes the delegate to this function before the model exists, which is the
        // only moment at which an answer has to wait.
        d.userNotificationCenterDidReceive(response(NotificationService::dismissRecommendationAction, QStringLiteral("e1")));
    });
    // Letting the event loop run is not enough to replay the answer: no view has been shown yet,
    // so nothing may have been handled.
    QCoreApplication::processEvents();
    QVERIFY(f.model->handledActions.isEmpty());

    f.shell->panel()->show();
    QCOMPARE(f.model->handledActions,
             QStringList{NotificationService::dismissRecommendationAction + QStringLiteral("|e1")});
    // Showing the panel again and then opening the library are further chances to hand the model
    // over. The count must stay at 1.
    f.shell->panel()->hide();
    f.shell->panel()->show();
    f.shell->showLibrary();
    QCoreApplication::processEvents();
    QCOMPARE(f.model->handledActions.size(), 1);

    // Once the model is known, answers go straight to it.
    f.delegate->userNotificationCenterDidReceive(response(NotificationService::startRecordingAction, QStringLiteral("e2")));
    QTRY_COMPARE(f.model->handledActions.size(), 2);
}

// The quit action, the tray entry and the panel's button must each end in the delegate's
// termination, which the fixture counts instead of quitting. The count rises by one at each step,
// so a way out that asked twice would fail too.
void ShellCommandsTest::everyWayOutGoesThroughTheDelegate()
{
    ShellFixture f;
    f.shell->showLibrary(); // hands the model over
    f.shell->quitAction()->trigger();
    QCOMPARE(f.terminations, 1);
    // Quitting is taken to be the tray menu's last entry; anything added after it would be
    // triggered here instead.
    f.shell->trayMenu()->actions().constLast()->trigger();
    QCOMPARE(f.terminations, 2);
    f.shell->panel()->show();
    auto* quit = f.shell->panel()->findChild<QPushButton*>(QStringLiteral("quitButton"));
    QVERIFY(quit);
    QTest::mouseClick(quit, Qt::LeftButton);
    QCOMPARE(f.terminations, 3);
    QVERIFY(!f.shell->panel()->isVisible());
}

// Closing destroys the window rather than hiding it, and the next request builds another. The
// QPointer turns null on destruction, which comes through the event loop, hence the retrying
// check.
void ShellCommandsTest::libraryWindowReopensFresh()
{
    ShellFixture f;
    f.shell->showLibrary();
    QPointer<LibraryWindow> first = f.shell->libraryWindow();
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("Merivane"));
    QCOMPARE(first->size(), QSize(1260, 800));
    QCOMPARE(first->minimumSize(), QSize(1020, 680));
    first->close();
    QTRY_VERIFY(!first);
    QVERIFY(!f.shell->libraryWindow());
    // Closing the last window leaves the application running.
    QCOMPARE(f.terminations, 0);
    f.shell->showLibrary();
    QVERIFY(f.shell->libraryWindow());
    QVERIFY(f.shell->libraryWindow()->isVisible());
}

// Follows a setting from the model to the theme controller and on to the application palette. Both
// themes are set in turn, so whichever one the fixture started with, at least one step is a real
// change.
void ShellCommandsTest::themeFollowsTheSetting()
{
    ShellFixture f;
    AppSettings s = f.model->settings();
    s.theme = AppSettings::Theme::dark;
    f.model->setSettings(s);
    QVERIFY(f.shell->theme().isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(true).canvas);
    s.theme = AppSettings::Theme::light;
    f.model->setSettings(s);
    QVERIFY(!f.shell->theme().isDark());
    QCOMPARE(qApp->palette().color(QPalette::Window), Style::palette(false).canvas);
}

void ShellCommandsTest::activationShowsTheLibrary()
{
    // A second launch reaches the first through org.freedesktop.Application.
    ShellFixture f;
    // The process ID keeps this name apart from the real application's and from that of another
    // test run on the same bus: process 4711 claims a name ending in "Test4711".
    const QString name = QStringLiteral("cl.varnel.Merivane.Test%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    connect(&first, &SingleInstance::activated, f.shell.get(), &ApplicationShell::showLibrary);
    QVERIFY(!f.shell->libraryWindow());

    // The call comes from a separate process, so this one stays free to run its event loop and
    // serve it. Waiting here with a blocking call would leave the request unanswered.
    QProcess second;
    second.start(QStringLiteral("gdbus"),
                 {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), name,
                  QStringLiteral("--object-path"), SingleInstance::objectPath, QStringLiteral("--method"),
                  QStringLiteral("org.freedesktop.Application.Activate"), QStringLiteral("{}")});
    QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible(), 10000);
    // The caller's answer needs this event loop too.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
    QCOMPARE(second.exitCode(), 0);
}

void ShellCommandsTest::closedWindowReturnsAfterASession()
{
    // A session leaves windows, sheets and a recording behind; a second launch
    // after the window was closed still brings it back.
    ShellFixture f;
    const QString name = QStringLiteral("cl.varnel.Merivane.Session%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    connect(&first, &SingleInstance::activated, f.shell.get(), &ApplicationShell::showLibrary);

    f.shell->showLibrary();
    QPointer<LibraryWindow> window = f.shell->libraryWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    f.shell->showSettings();
    QVERIFY(QTest::qWaitForWindowExposed(f.shell->settingsWindow()));

    f.model->setIsSearchPresented(true);
    QTRY_VERIFY(window->searchSheet() && window->searchSheet()->isVisible());
    // Dismissed as a user would do it. The window must drop the sheet entirely, since a leftover
    // modal sheet would still belong to the window closed below.
    window->searchSheet()->reject();
    QTRY_VERIFY(!window->searchSheet());

    f.shell->recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
    f.shell->recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);

    // Settings and library are both closed, so the activations below start with neither on screen
    // and have to build the library window anew.
    f.shell->settingsWindow()->close();
    window->close();
    QTRY_VERIFY(!window);
    QVERIFY(!f.shell->libraryWindow());

    // Twice, because the second round closes and reopens a window that was itself built by an
    // activation, not by the first session.
    for (int launch = 0; launch < 2; ++launch) {
        QProcess second;
        second.start(QStringLiteral("gdbus"),
                     {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), name,
                      QStringLiteral("--object-path"), SingleInstance::objectPath, QStringLiteral("--method"),
                      QStringLiteral("org.freedesktop.Application.Activate"), QStringLiteral("{}")});
        QTRY_VERIFY_WITH_TIMEOUT(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(f.shell->libraryWindow()));
        QVERIFY(!f.shell->libraryWindow()->isMinimized());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        f.shell->libraryWindow()->close();
        QTRY_VERIFY(!f.shell->libraryWindow());
    }
    // Processing of the recorded meeting may outlast both launches; it has to end before the
    // fixture takes the model away.
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->processingMeetingID(), 240000);
}

void ShellCommandsTest::activationBeforeTheClosedWindowGoesBuildsANewOne()
{
    // A closed window deletes itself only when the event loop gets there (later still
    // inside a nested loop); an activation handled first must not show that window.
    ShellFixture f;
    f.shell->showLibrary();
    QPointer<LibraryWindow> closing = f.shell->libraryWindow();
    QVERIFY(QTest::qWaitForWindowExposed(closing));
    // From here to the next showLibrary() no event is processed, so the old window is closed but
    // its deletion is still pending. An event loop run in between would remove the very case being
    // tested.
    QVERIFY(closing->close());
    f.shell->showLibrary();
    QPointer<LibraryWindow> shown = f.shell->libraryWindow();
    QVERIFY(shown);
    QVERIFY(shown != closing);
    // Once the old window is really gone, the new one must still be there: the late destruction
    // must not take the shell's newer window with it.
    QTRY_VERIFY(!closing);
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(shown->isVisible());
}

// This process plays the first instance under the real application name. The launched program must
// find it, activate it once and end with success, without opening anything of its own.
void ShellCommandsTest::secondLaunchHandsOverAndExits()
{
    // The real program, launched while an instance holds the name.
    SingleInstance running;
    QCOMPARE(running.claim(), SingleInstance::Role::primary);
    QSignalSpy activated(&running, &SingleInstance::activated);

    QProcess launch;
    // The launched program writes straight to this test's output, so its messages appear in the
    // log if it fails.
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(merivaneProgram(), {});
    // The running instance is asked while the launch waits for the answer.
    QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(launch.state(), QProcess::NotRunning, 20000);
    QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launch.exitCode(), 0);
    // The name still belongs to this process, so the launch neither took it over nor queued its
    // way into it.
    QVERIFY(QDBusConnection::sessionBus().interface()->servicePid(SingleInstance::applicationId).value()
            == quint32(QCoreApplication::applicationPid()));
}

void ShellCommandsTest::secondLaunchRefusedSaysSo()
{
    // The name is held by a connection that serves no application: the launch
    // must not end as if a window were coming.
    QDBusConnection holder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
    QVERIFY(holder.isConnected());
    QVERIFY(holder.registerService(SingleInstance::applicationId));

    // The class is checked first in this process, for its role and a reason to show; the real
    // program must then turn the same situation into exit code 1 and a message.
    SingleInstance second;
    QCOMPARE(second.claim(), SingleInstance::Role::unanswered);
    QVERIFY(!second.refusal().isEmpty());

    QProcess launch;
    launch.start(merivaneProgram(), {});
    QTRY_COMPARE_WITH_TIMEOUT(launch.state(), QProcess::NotRunning, 20000);
    QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launch.exitCode(), 1);
    QVERIFY(QString::fromUtf8(launch.readAllStandardError()).contains(QStringLiteral("Merivane ya está abierto, pero no respondió")));

    // The name is given up explicitly because the connection stays open as long as the local
    // QDBusConnection object refers to it. Disconnecting alone would not yet free the name for the
    // next test.
    holder.unregisterService(SingleInstance::applicationId);
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
}

// A stopped process keeps its bus connection, and so the name, but answers nothing. Two further
// launches meet it, one without a screen and one on a private X server, and both must name its
// process ID.
void ShellCommandsTest::secondLaunchSaysTheFirstIsFrozen()
{
    // The real program as the first instance, then stopped, as a hung one would be.
    QProcess first;
    // Standard output is discarded, while standard error stays readable for the failure reports
    // below.
    first.setStandardOutputFile(QProcess::nullDevice());
    first.start(merivaneProgram(), {});
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    // Kept in a variable because processId() gives 0 once the process has ended, and the guard and
    // the expected message both need the number.
    const quint32 firstPid = quint32(first.processId());
    // Runs on every return, including a failed check. A stopped process does not act on the
    // terminate signal until it is continued, so SIGCONT comes first; kill is the last resort
    // after 30 seconds.
    const auto cleanup = qScopeGuard([&] {
        ::kill(pid_t(firstPid), SIGCONT);
        first.terminate();
        if (!first.waitForFinished(30000))
            first.kill();
    });
    // What each launch did, for a failure to say: its state, how it ended and what it wrote.
    QHash<const QProcess*, QByteArray> errors;
    // Reading standard error empties its buffer, so what was read is added to the text kept for
    // that process. Repeated reports then show the whole output, not just the newest part.
    const auto told = [&](QProcess& p) {
        QByteArray& said = errors[&p];
        said += p.readAllStandardError();
        // The last arg() fills %4 and %5 in one pass, so something like "%5" inside an error text
        // is not mistaken for a place marker.
        return QStringLiteral("%1, exit status %2, exit code %3, %4; standard error: %5")
            .arg(p.state() == QProcess::Running ? QStringLiteral("running")
                 : p.state() == QProcess::Starting ? QStringLiteral("starting") : QStringLiteral("not running"))
            .arg(p.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crashed"))
            .arg(p.exitCode())
            .arg(p.errorString(), QString::fromUtf8(said));
    };
    // The first launch must own the name before it is stopped; stopped earlier, it would leave the
    // name free and the next launch would become the first instance.
    QTRY_VERIFY2_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->servicePid(SingleInstance::applicationId).value()
                                  == firstPid,
                              qPrintable(QStringLiteral("the first launch never held the name: ") + told(first)), 120000);
    // SIGSTOP cannot be caught or ignored, so the program freezes whatever it is doing.
    QCOMPARE(::kill(pid_t(firstPid), SIGSTOP), 0);
    const QString said = QStringLiteral("Merivane ya está abierto (proceso %1), pero no responde.").arg(firstPid);

    // Without a screen to show it on: standard error only, and a failure exit.
    QProcess launch;
    // A copy of the whole environment, so the launch still finds the same session bus; only the
    // screen platform is replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launch.setProcessEnvironment(env);
    launch.start(merivaneProgram(), {});
    QTRY_VERIFY2_WITH_TIMEOUT(launch.state() == QProcess::NotRunning, qPrintable(told(launch)), 120000);
    QVERIFY2(launch.exitStatus() == QProcess::NormalExit && launch.exitCode() == 1, qPrintable(told(launch)));
    // Some of the output may already have been taken by told(), so the kept text and what is still
    // unread are searched together.
    QVERIFY2(QString::fromUtf8(errors[&launch] + launch.readAllStandardError()).contains(said), qPrintable(told(launch)));

    // On a screen (a private X server): a message box as well, until the user closes it.
    QProcess xvfb;
    const std::optional<QByteArray> display = XvfbTest::startXvfb(xvfb);
    QVERIFY(display);
    // Declared before the launch that uses the display, so on leaving the function that launch is
    // destroyed first and the X server stops after it.
    const auto stopX = qScopeGuard([&] {
        xvfb.terminate();
        xvfb.waitForFinished();
    });
    // The server answers before the launch connects to it (a busy machine may be slow to).
    const auto displayAnswers = [&] {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), QString::fromLatin1(*display), QStringLiteral("-root")});
        // xwininfo can describe the root window only after connecting, so exit code 0 shows that
        // the server accepts clients. A started Xvfb process alone would not show that.
        return info.waitForFinished(30000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(displayAnswers(), qPrintable(QStringLiteral("the X server: ") + told(xvfb)), 60000);
    QProcess shown;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(*display));
    shown.setProcessEnvironment(env);
    shown.start(merivaneProgram(), {});
    // Lists every window on the private display. xwininfo prints titles in quotes, and matching
    // the quotes too demands this exact title rather than one that merely contains it.
    const auto boxOnScreen = [&] {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), QString::fromLatin1(*display),
                                                QStringLiteral("-root"), QStringLiteral("-tree")});
        tree.waitForFinished();
        return tree.readAllStandardOutput().contains("\"Merivane no responde\"");
    };
    // Waited for until the box shows or the launch ends (then there is nothing more to wait for).
    QTRY_VERIFY_WITH_TIMEOUT(shown.state() == QProcess::NotRunning || boxOnScreen(), 120000);
    // The wait above also ends when the launch exits, so the box is looked for once more here. The
    // report covers both launches and the X server, since any of them could be why it is absent.
    QVERIFY2(boxOnScreen(), qPrintable(QStringLiteral("no box; the launch: %1; the first: %2; the X server on %3 (%4): %5")
                                               .arg(told(shown), told(first), QString::fromLatin1(*display),
                                                    displayAnswers() ? QStringLiteral("answering") : QStringLiteral("not answering"),
                                                    told(xvfb))));
    // With the box open the launch has to be still running: on a screen it waits for the user,
    // unlike the offscreen launch, which exits by itself.
    QVERIFY2(shown.state() == QProcess::Running, qPrintable(told(shown)));
    // Each retry adds the newly read output to the kept text, so a message that arrives in two
    // pieces is still found whole.
    QTRY_VERIFY2(QString::fromUtf8(errors[&shown] += shown.readAllStandardError()).contains(said), qPrintable(told(shown)));
    // Nobody will close the box, so the launch is killed. The guards then stop the X server and,
    // last, continue and end the first instance.
    shown.kill();
    shown.waitForFinished();
}

MERIVANE_DESKTOP_TEST_MAIN(ShellCommandsTest)
#include "tst_shell_commands.moc"
