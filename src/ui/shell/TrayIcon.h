#pragma once
// The tray icon: its symbol follows the recording state; a click opens the
// panel; its menu holds the meeting commands, the library window and Quit.
// Desktops without a tray (stock GNOME) show none until a tray host appears on
// the session bus, which may happen at any time (a panel started after us).
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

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

    static bool isAvailable();
    // Shows the icon when the desktop has a tray, and otherwise as soon as a tray
    // host appears; true when it is shown now.
    bool show();
    bool isVisible() const;
    // Null until a tray exists.
    QSystemTrayIcon* systemTrayIcon() const { return m_icon.get(); }
    // The symbol shown: "record.circle.fill" while recording, "waveform" otherwise.
    QString symbol() const;

signals:
    // A click on the icon, at the pointer's place on the screen.
    void panelRequested(const QPoint& anchor);
    // The icon was shown after a tray host appeared.
    void shown();

private slots:
    void retryShow();

private:
    // Without an answer of the watcher's, asks it within a short bound.
    bool showIfAvailable(std::optional<bool> hostRegistered = std::nullopt);
    void tookTheTray();
    void update();

    AppModel& m_model;
    QPointer<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QDBusServiceWatcher> m_hostWatcher;
    QTimer m_hostRetry; // asks again a watcher that did not answer (a hung panel)
    bool m_asking = false; // a question to the watcher is under way
};
