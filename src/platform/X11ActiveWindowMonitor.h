#pragma once
// On X11 the window manager names the window in front (_NET_ACTIVE_WINDOW on
// the root window). This reports the class of each newly active window. On a
// Wayland-only session there is no such notice and the monitor stays idle.
#include "ActiveApplicationMonitor.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <memory>

struct xcb_connection_t;

class X11ActiveWindowMonitor : public ActiveApplicationMonitor {
    Q_OBJECT
public:
    // `display` as in $DISPLAY; empty: the environment's.
    explicit X11ActiveWindowMonitor(QByteArray display = {}, QObject* parent = nullptr);
    ~X11ActiveWindowMonitor() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    // True while connected to an X server.
    bool isWatching() const { return m_connection != nullptr; }

private:
    void readEvents();
    void checkActiveWindow();
    void disconnectFromServer();

    QByteArray m_display;
    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    quint32 m_root = 0;
    quint32 m_activeWindowAtom = 0;
    quint32 m_lastWindow = 0;
    bool m_running = false;
};
