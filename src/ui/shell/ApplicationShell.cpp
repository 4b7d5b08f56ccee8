#include "ApplicationShell.h"


#include "LibraryWindow.h"
#include "MenuBarPanel.h"
#include "NoticeToast.h"
#include "RecordingIndicator.h"
#include "TrayIcon.h"
#include "app/AppModel.h"
#include "app/ApplicationDelegate.h"
#include "kit/Style.h"
#include "settings/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QMenu>
#include <QMenuBar>

ApplicationShell::ApplicationShell(QApplication& app, AppModel& model, ApplicationDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_model(model)
    , m_delegate(delegate)
    , m_theme(std::make_unique<ThemeController>(app))
{
    followTheme();
    connect(&m_model, &AppModel::settingsChanged, this, &ApplicationShell::followTheme);

    buildActions();
    m_panel = std::make_unique<MenuBarPanel>(m_model, *m_theme);
    m_panel->addActions(commandActions());
    connect(m_panel.get(), &MenuBarPanel::appeared, this, &ApplicationShell::handOver);
    connect(m_panel.get(), &MenuBarPanel::libraryRequested, this, &ApplicationShell::showLibrary);
    connect(m_panel.get(), &MenuBarPanel::settingsRequested, this, &ApplicationShell::showSettings);
    connect(m_panel.get(), &MenuBarPanel::quitRequested, this, &ApplicationShell::quit);

    m_tray = std::make_unique<TrayIcon>(m_model, m_trayMenu.get());
    // Followed here, not by the library window: a recording started from the panel
    // or a notification, with the window closed, shows the indicator too. Only
    // transitions count: the indicator turned off during a recording stays closed.
    connect(&m_model, &AppModel::isRecordingChanged, this, [this] {
        if (!m_model.isRecording())
            RecordingIndicator::dismiss();
        else if (m_model.settings().showLiveIndicator)
            RecordingIndicator::open(m_model, libraryInFront());
    });
    // The indicator makes way for the library window in front, whose top bar holds the
    // same controls (it would lie over them on a small screen), and comes back when
    // another window, or none of ours, is in front. Decided once the focus has settled:
    // it passes through no window at all on its way between two.
    m_frontCheck.setSingleShot(true);
    m_frontCheck.setInterval(0);
    connect(&m_frontCheck, &QTimer::timeout, this, &ApplicationShell::followFront);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, &m_frontCheck, qOverload<>(&QTimer::start));
    connect(m_tray.get(), &TrayIcon::panelRequested, this, &ApplicationShell::showPanel);
    // Before the library window's own handler: it then knows whether the notice is its own.
    connect(&m_model, &AppModel::noticeMessageChanged, this, &ApplicationShell::placeNotice);
}

ApplicationShell::~ApplicationShell()
{
    m_settings.reset();
    delete m_library.data();
    for (const QPointer<LibraryWindow>& closed : m_closedLibraries)
        delete closed.data();
}

LibraryWindow* ApplicationShell::libraryWindow() const
{
    return m_library;
}

bool ApplicationShell::libraryInFront() const
{
    if (!m_library || !m_library->isVisible() || m_library->isMinimized())
        return false;
    // The window itself, or a sheet or alert it presents.
    for (const QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
        if (w == m_library)
            return true;
    return false;
}

void ApplicationShell::placeNotice()
{
    const std::optional<QString>& notice = m_model.noticeMessage();
    bool settingsInFront = false;
    if (m_settings && m_settings->isVisible() && !m_settings->isMinimized())
        for (const QWidget* w = QApplication::activeWindow(); w && !settingsInFront; w = w->parentWidget())
            settingsInFront = w == m_settings.get();
    m_noticeInSettings = notice && settingsInFront;
    if (m_library)
        m_library->setNoticeElsewhere(m_noticeInSettings);
    if (!m_settingsToast)
        return;
    if (!m_noticeInSettings) {
        m_settingsToast->retract();
        return;
    }
    const AppModel::NoticeKind kind = m_model.noticeKind();
    m_settingsToast->present(*notice, kind == AppModel::NoticeKind::error     ? NoticeToast::Symbol::error
                                      : kind == AppModel::NoticeKind::warning ? NoticeToast::Symbol::warning
                                                                              : NoticeToast::Symbol::check);
}

bool ApplicationShell::eventFilter(QObject* watched, QEvent* event)
{
    // The settings closed over their notice: it goes on in the library window.
    if (watched == m_settings.get() && event->type() == QEvent::Hide && m_noticeInSettings) {
        m_noticeInSettings = false;
        if (m_settingsToast)
            m_settingsToast->retract();
        if (m_library)
            m_library->setNoticeElsewhere(false);
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationShell::followFront()
{
    if (RecordingIndicator* indicator = RecordingIndicator::opened())
        indicator->stepAside(libraryInFront());
}

void ApplicationShell::buildActions()
{
    auto action = [this](const QString& text, const QKeySequence& shortcut) {
        auto* a = new QAction(text, this);
        if (!shortcut.isEmpty()) {
            a->setShortcut(shortcut);
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        return a;
    };
    m_recordAction = action(QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    m_pauseAction = action(QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    m_importAction = action(QStringLiteral("Importar audio…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    m_searchAction = action(QStringLiteral("Buscar en todo"), QKeySequence(Qt::CTRL | Qt::Key_K));
    m_newChatAction = action(QStringLiteral("Nueva consulta"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    m_openAction = action(QStringLiteral("Abrir Merivane"), {});
    m_settingsAction = action(QStringLiteral("Ajustes…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_quitAction = action(QStringLiteral("Salir de Merivane"), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Decided when chosen, from the state at that moment, not from the text shown.
    connect(m_recordAction, &QAction::triggered, this, [this] {
        if (m_model.isRecording())
            m_model.stopRecording();
        else
            m_model.startRecording();
    });
    connect(m_pauseAction, &QAction::triggered, this, [this] { m_model.togglePause(); });
    connect(m_importAction, &QAction::triggered, this, [this] { m_model.importAudio(); });
    // Only the flag: the library window shows the search while it is set.
    connect(m_searchAction, &QAction::triggered, this, [this] { m_model.setIsSearchPresented(true); });
    connect(m_newChatAction, &QAction::triggered, this, [this] { m_model.newChat(); });
    connect(m_openAction, &QAction::triggered, this, &ApplicationShell::showLibrary);
    connect(m_settingsAction, &QAction::triggered, this, &ApplicationShell::showSettings);
    connect(m_quitAction, &QAction::triggered, this, &ApplicationShell::quit);

    m_meetingMenu = std::make_unique<QMenu>(QStringLiteral("Reunión"));
    m_meetingMenu->addAction(m_recordAction);
    m_meetingMenu->addAction(m_pauseAction);
    m_meetingMenu->addSeparator();
    m_meetingMenu->addAction(m_importAction);
    m_meetingMenu->addAction(m_searchAction);
    m_meetingMenu->addAction(m_newChatAction);

    // What the platform's application menu holds elsewhere.
    m_applicationMenu = std::make_unique<QMenu>(QStringLiteral("Merivane"));
    m_applicationMenu->addAction(m_settingsAction);
    m_applicationMenu->addSeparator();
    m_applicationMenu->addAction(m_quitAction);

    // Some trays only ever show the menu, so it reaches everything the panel does.
    m_trayMenu = std::make_unique<QMenu>(QStringLiteral("Merivane"));
    m_trayMenu->addAction(m_openAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addActions(m_meetingMenu->actions());
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_settingsAction);
    m_trayMenu->addAction(m_quitAction);

    connect(&m_model, &AppModel::isRecordingChanged, this, &ApplicationShell::updateActions);
    connect(&m_model, &AppModel::isPausedChanged, this, &ApplicationShell::updateActions);
    updateActions();
}

QList<QAction*> ApplicationShell::commandActions() const
{
    return {m_recordAction, m_pauseAction, m_importAction, m_searchAction, m_newChatAction, m_settingsAction, m_quitAction};
}

void ApplicationShell::updateActions()
{
    m_recordAction->setText(m_model.isRecording() ? QStringLiteral("Detener grabación") : QStringLiteral("Iniciar grabación"));
    m_pauseAction->setText(m_model.isPaused() ? QStringLiteral("Reanudar") : QStringLiteral("Pausar"));
    // Absent while idle, not disabled; a hidden action's shortcut is off too.
    m_pauseAction->setVisible(m_model.isRecording());
}

void ApplicationShell::followTheme()
{
    if (m_model.settings().theme != m_theme->theme())
        m_theme->setTheme(m_model.settings().theme);
}

void ApplicationShell::start(Launch launch)
{
    // The desktop is asked for its tray and its colour scheme without waiting. The
    // window waits for those answers only a short while (startAnswersWaitMs), in the event
    // loop: answers that come in a few milliseconds leave nothing to redraw or hide,
    // and a peer that does not answer costs the start no more than that.
    m_tray->show();
    auto ready = [this, launch] {
        return !m_theme->mayChangeAtStart() && (launch == Launch::byUser || m_tray->isSettled());
    };
    auto begin = [this, launch, done = std::make_shared<bool>(false)] {
        if (*done)
            return;
        *done = true;
        // Later: this may run in one of its own connections.
        if (m_startWait)
            m_startWait.release()->deleteLater();
        // At login the window waits in the tray where there is one; without an answer
        // it shows, and the icon still comes if the tray answers later.
        if (launch == Launch::byUser || !m_tray->isVisible())
            showLibrary();
    };
    if (ready()) {
        begin();
        return;
    }
    m_startWait = std::make_unique<QObject>();
    auto answered = [ready, begin] {
        if (ready())
            begin();
    };
    connect(m_theme.get(), &ThemeController::desktopPreferenceSettled, m_startWait.get(), answered);
    connect(m_tray.get(), &TrayIcon::settled, m_startWait.get(), answered);
    QTimer::singleShot(m_startAnswersWaitMs, m_startWait.get(), begin);
}

void ApplicationShell::showLibrary()
{
    if (!m_library) {
        // Each opening builds a fresh window over the same model.
        m_library = new LibraryWindow(m_model, *m_theme);
        m_library->setAttribute(Qt::WA_DeleteOnClose);
        m_library->menuBar()->addMenu(m_applicationMenu.get());
        m_library->menuBar()->addMenu(m_meetingMenu.get());
        m_library->addActions(commandActions());
        m_library->setNoticeElsewhere(m_noticeInSettings);
        // A closed window deletes itself later, when the event loop allows; an
        // activation handled before then must build a new one, not show one about to go.
        connect(m_library, &LibraryWindow::closed, this, [this, window = m_library] {
            m_frontCheck.start();
            if (m_library != window)
                return;
            std::erase_if(m_closedLibraries, [](const QPointer<LibraryWindow>& w) { return w.isNull(); });
            m_closedLibraries.push_back(window);
            m_library.clear();
        });
    }
    m_library->show();
    if (m_library->isMinimized())
        m_library->showNormal();
    m_library->raise();
    // A sheet or alert blocks the window: the keyboard goes to it, not to the
    // window that would swallow every key.
    QWidget* front = m_library;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_library
        && modal->parentWidget() && modal->parentWidget()->window() == m_library) {
        modal->raise();
        front = modal;
    }
    front->activateWindow();
    handOver();
}

void ApplicationShell::placeOnScreen(QWidget* window, const QWidget* over)
{
    const bool overShown = over && over->isVisible();
    QScreen* screen = overShown ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Centred over the library window when it shows, else on the screen; and
    // inside the screen's free area, its top edge first when it cannot all fit.
    const QRect room = screen->availableGeometry();
    QRect frame(QPoint(), window->isVisible() ? window->frameGeometry().size() : window->size());
    frame.moveCenter(overShown ? over->frameGeometry().center() : room.center());
    if (frame.right() > room.right())
        frame.moveRight(room.right());
    if (frame.left() < room.left())
        frame.moveLeft(room.left());
    if (frame.bottom() > room.bottom())
        frame.moveBottom(room.bottom());
    if (frame.top() < room.top())
        frame.moveTop(room.top());
    window->move(frame.topLeft());
}

void ApplicationShell::showPanel(const QPoint& anchor)
{
    if (m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    m_panel->popup(anchor);
}

void ApplicationShell::showSettings()
{
    // One window, kept when closed, so the chosen section stays; reopening raises it.
    const bool first = !m_settings;
    if (first) {
        m_settings = std::make_unique<SettingsWindow>(m_model, *m_theme);
        m_settings->addActions(commandActions());
        m_settings->installEventFilter(this);
        m_settingsToast = new NoticeToast(m_settings.get());
        m_settingsToast->setLeftInset(SettingsWindow::columnWidth);
        connect(m_settingsToast, &NoticeToast::dismissed, this, [this] { m_model.setNoticeMessage(std::nullopt); });
        placeOnScreen(m_settings.get(), m_library);
    }
    m_settings->show();
    if (first) {
        // Once shown, the frame the window manager added is known: keep all of it on screen.
        QPointer<QWidget> shown(m_settings.get());
        QPointer<QWidget> over(m_library.data());
        QTimer::singleShot(0, m_settings.get(), [shown, over] {
            if (shown)
                placeOnScreen(shown, over);
        });
    }
    if (m_settings->isMinimized())
        m_settings->showNormal();
    m_settings->raise();
    m_settings->activateWindow();
    emit settingsRequested();
}

void ApplicationShell::quit()
{
    m_delegate.requestQuit();
}

void ApplicationShell::handOver()
{
    m_delegate.attach(&m_model);
}
