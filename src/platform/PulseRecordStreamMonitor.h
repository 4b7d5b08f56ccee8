#pragma once
// Call applications open a record stream on the sound server when a call starts,
// which works on X11 and Wayland alike. This watches new record streams (source
// outputs) and reports the application names they carry. It reads only the
// streams' properties, never their audio.
#include "ActiveApplicationMonitor.h"

#include <QTimer>

#include <memory>

class PulseLoop;
struct pa_context;

class PulseRecordStreamMonitor : public ActiveApplicationMonitor {
    Q_OBJECT
public:
    explicit PulseRecordStreamMonitor(QObject* parent = nullptr);
    ~PulseRecordStreamMonitor() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return m_wanted; }

    // True once the subscription to the sound server is in place.
    bool isConnected() const;

    // The stream properties that name an application, in the order they are reported.
    static const QStringList& identifyingProperties();

    static constexpr int reconnectDelayMs = 5000;

signals:
    void connectedChanged(bool connected);

private:
    void onReady();
    static void onSubscriptionEvent(pa_context* context, int type, unsigned index, void* self);
    void connectToServer();
    void disconnectFromServer();
    void lostServer();

    std::unique_ptr<PulseLoop> m_pulse;
    QTimer m_reconnect;
    bool m_wanted = false;
    bool m_connected = false;
};
