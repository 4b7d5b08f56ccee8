#pragma once
// The application around the model: the theme, the "Reunión" commands with
// their application-wide shortcuts, the tray icon and its panel, the floating
// recording indicator, and the library window. Every way out goes through the application delegate, which finishes a
// running recording first.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class AppModel;
class ApplicationDelegate;
class LibraryWindow;
class MenuBarPanel;
class NoticeToast;
class QAction;
class QApplication;
class QWidget;
class SettingsWindow;
class QMenu;
class ThemeController;
class TrayIcon;

class ApplicationShell : public QObject {
    Q_OBJECT
public:
    ApplicationShell(QApplication& app, AppModel& model, ApplicationDelegate& delegate, QObject* parent = nullptr);
    ~ApplicationShell() override;

    enum class Launch { byUser, atLogin };
    // Shows the tray icon where the desktop has a tray, then the library window;
    // started at login, the window waits in the tray where there is one. Returns at
    // once: the window shows from the event loop when the desktop has told its tray
    // and colour scheme, or after startAnswersWaitMs (150 ms) without them.
    void start(Launch launch = Launch::byUser);
    static constexpr int startAnswersWaitMs = 150;
    // How long start() waits for the answers (before it is called).
    void setStartAnswersWait(int ms) { m_startAnswersWaitMs = ms; }
    // start() still waits for the desktop's answers.
    bool isStarting() const { return m_startWait != nullptr; }

    ThemeController& theme() { return *m_theme; }
    // "Reunión": start/stop, pause (only while recording), import, search, new chat.
    QMenu* meetingMenu() const { return m_meetingMenu.get(); }
    QMenu* trayMenu() const { return m_trayMenu.get(); }
    // The commands whose shortcuts work in every window of the application.
    QList<QAction*> commandActions() const;
    QAction* recordAction() const { return m_recordAction; }
    QAction* pauseAction() const { return m_pauseAction; }
    QAction* quitAction() const { return m_quitAction; }

    MenuBarPanel* panel() const { return m_panel.get(); }
    TrayIcon* trayIcon() const { return m_tray.get(); }
    // The open library window, or null while it is closed.
    LibraryWindow* libraryWindow() const;
    // The settings window, once it has been opened (one for the application's life).
    SettingsWindow* settingsWindow() const { return m_settings.get(); }
    // Moves a top-level window so that it lies centred over `over` (or its screen)
    // and wholly inside the screen's free area.
    static void placeOnScreen(QWidget* window, const QWidget* over);

public slots:
    // Opens the library window (a new one after it was closed) and brings it forward,
    // with the keyboard in the sheet or alert it presents, if any.
    void showLibrary();
    void showPanel(const QPoint& anchor);
    void showSettings();
    // Quits through the delegate: a running recording is saved first.
    void quit();
    // Hands the model to the delegate, which replays an action that waited for it.
    void handOver();

signals:
    // "Ajustes…" was chosen; the settings window is already open and in front.
    void settingsRequested();

private:
    void buildActions();
    void updateActions();
    void followTheme();
    // Whether the library window, or what it presents, has the keyboard.
    bool libraryInFront() const;
    void followFront();
    // The notice shows in the window the user acted in: the settings when they are in
    // front as it comes, else the library window (also once the settings close).
    void placeNotice();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QApplication& m_app;
    AppModel& m_model;
    ApplicationDelegate& m_delegate;
    std::unique_ptr<ThemeController> m_theme;

    QAction* m_recordAction = nullptr;
    QAction* m_pauseAction = nullptr;
    QAction* m_importAction = nullptr;
    QAction* m_searchAction = nullptr;
    QAction* m_newChatAction = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_quitAction = nullptr;
    std::unique_ptr<QMenu> m_meetingMenu;
    std::unique_ptr<QMenu> m_applicationMenu;
    std::unique_ptr<QMenu> m_trayMenu;

    std::unique_ptr<MenuBarPanel> m_panel;
    std::unique_ptr<TrayIcon> m_tray;
    QPointer<LibraryWindow> m_library;
    // Closed windows whose deletion is still pending: never shown again.
    std::vector<QPointer<LibraryWindow>> m_closedLibraries;
    std::unique_ptr<SettingsWindow> m_settings;
    QPointer<NoticeToast> m_settingsToast;
    bool m_noticeInSettings = false;
    // While start() waits for the desktop's answers; its connections go with it.
    std::unique_ptr<QObject> m_startWait;
    int m_startAnswersWaitMs = startAnswersWaitMs;
    QTimer m_frontCheck;
};
