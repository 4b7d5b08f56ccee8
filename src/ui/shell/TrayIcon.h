#pragma once
// The tray icon: its symbol follows the recording state; a click opens the
// panel; its menu holds the meeting commands, the library window and Quit.
// Desktops without a tray (stock GNOME) simply show none.
#include <QObject>
#include <QPointer>
#include <memory>

class AppModel;
class QMenu;
class QSystemTrayIcon;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `menu` stays owned by the caller.
    TrayIcon(AppModel& model, QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    static bool isAvailable();
    // Shows the icon when the desktop has a tray; false when it has none.
    bool show();
    bool isVisible() const;
    QSystemTrayIcon* systemTrayIcon() const { return m_icon.get(); }
    // The symbol shown: "record.circle.fill" while recording, "waveform" otherwise.
    QString symbol() const;

signals:
    // A click on the icon, at the pointer's place on the screen.
    void panelRequested(const QPoint& anchor);

private:
    void update();

    AppModel& m_model;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
