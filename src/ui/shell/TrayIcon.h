#pragma once
// The tray icon: its symbol follows the recording state; a click opens the
// panel; its menu holds the meeting commands, the library window and Quit.
// Desktops without a tray (stock GNOME) show none until a tray host appears on
// the session bus, which may happen at any time (a panel started after us).
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class AppModel;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

    // `menu` stays owned by the caller.
    TrayIcon(AppModel& model, QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Asks the bus and waits for the tray's host (for tests and tools).
    static bool isAvailable();
    // Asks the desktop for a tray without waiting: the icon shows (shown()) when the
    // answer says there is one, or later as soon as a tray host appears. True when
    // it is shown now.
    bool show();
    // Whether the first question after show() has been answered, or went unanswered
    // within its bound (the icon then comes when the host answers a later one).
    bool isSettled() const { return m_settled; }
    // Whether a question to the tray host's watcher is under way (asked without waiting).
    bool isAskingHost() const { return m_asking; }
    bool isVisible() const;
    // Null until a tray exists.
    QSystemTrayIcon* systemTrayIcon() const { return m_icon.get(); }
    // The symbol shown: "record.circle.fill" while recording, "waveform" otherwise.
    QString symbol() const;

signals:
    // A click on the icon, at the pointer's place on the screen.
    void panelRequested(const QPoint& anchor);
    // The icon was shown.
    void shown();
    // isSettled() has become true.
    void settled();

private slots:
    void retryShow();

private:
    // Shows the icon where the tray is there, by the watcher's answer.
    bool showIfAvailable(bool hostRegistered);
    void tookTheTray();
    void settle();
    void update();

    AppModel& m_model;
    QPointer<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QDBusServiceWatcher> m_hostWatcher;
    QTimer m_hostRetry; // asks again a watcher that did not answer (a hung panel)
    bool m_asking = false; // a question to the watcher is under way
    bool m_settled = false;
};
