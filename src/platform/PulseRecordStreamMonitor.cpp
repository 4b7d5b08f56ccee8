/*
 * Reports the applications that open record streams on the sound server. connectToServer starts
 * the loop's thread and a connection; onReady then subscribes to source outputs,
 * onSubscriptionEvent asks for the details of each new one, and onSourceOutputInfo collects its
 * names. The callbacks queue their results to the monitor's thread, where m_wanted and m_connected
 * are checked. A failed or lost connection arms a timer that tries again while m_wanted holds.
 */
#include "PulseRecordStreamMonitor.h"

#include "PulseLoop.h"

#include <QCoreApplication>
#include <pulse/pulseaudio.h>
#include <unistd.h>

namespace {
// The monitor outlives every callback: it stops the loop thread before it goes.
void onSourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
{
    auto* monitor = static_cast<PulseRecordStreamMonitor*>(userdata);
    // The server ends its answer with a call that has no info and a non-zero eol, negative on an
    // error.
    if (eol != 0 || !info)
        return;
    // Our own recorder is never a call application.
    if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
        if (QByteArray(pid).toLongLong() == qint64(::getpid()))
            return;
    QStringList identifiers;
    for (const auto& key : PulseRecordStreamMonitor::identifyingProperties()) {
        const char* value = pa_proplist_gets(info->proplist, key.toUtf8().constData());
        if (value && *value)
            identifiers.append(QString::fromUtf8(value));
    }
    if (identifiers.isEmpty())
        return;
    // Runs on the sound server's thread: hand the names to the monitor's thread.
    QMetaObject::invokeMethod(
        monitor,
        [monitor, identifiers] {
            // stop() may have run while this call sat in the queue; its result is then dropped.
            if (monitor->isRunning())
                emit monitor->applicationActivated(identifiers);
        },
        Qt::QueuedConnection);
}
} // namespace

PulseRecordStreamMonitor::PulseRecordStreamMonitor(QObject* parent)
    : ActiveApplicationMonitor(parent)
    , m_pulse(std::make_unique<PulseLoop>(5000)) // never waits on the loop, so the time-out is unused
{
    m_reconnect.setSingleShot(true);
    m_reconnect.setInterval(reconnectDelayMs);
    connect(&m_reconnect, &QTimer::timeout, this, [this] {
        if (m_wanted)
            connectToServer();
    });
}

PulseRecordStreamMonitor::~PulseRecordStreamMonitor() { stop(); }

const QStringList& PulseRecordStreamMonitor::identifyingProperties()
{
    static const QStringList keys = {
        QStringLiteral(PA_PROP_APPLICATION_PROCESS_BINARY),
        QStringLiteral(PA_PROP_APPLICATION_NAME),
        QStringLiteral(PA_PROP_APPLICATION_ID),
        QStringLiteral("pipewire.access.portal.app_id"), // Flatpak applications under PipeWire
    };
    return keys;
}

void PulseRecordStreamMonitor::start()
{
    if (m_wanted)
        return;
    m_wanted = true;
    connectToServer();
}

void PulseRecordStreamMonitor::stop()
{
    // Cleared first, so that calls already queued by the callbacks find it false and do nothing.
    m_wanted = false;
    m_reconnect.stop();
    disconnectFromServer();
}

bool PulseRecordStreamMonitor::isConnected() const { return m_connected; }

void PulseRecordStreamMonitor::connectToServer()
{
    // A retry may find remains of the previous connection, so each attempt begins from a released
    // loop.
    disconnectFromServer();
    if (!m_pulse->start()) {
        disconnectFromServer();
        lostServer();
        return;
    }
    // The lock keeps the loop's thread out until the subscribe callback is set, so no event can
    // arrive before it.
    m_pulse->lock();
    const auto begun = m_pulse->beginConnectLocked(
        QString(),
        [this] {
            // Queued because disconnectFromServer stops the loop's thread, which must not be done
            // from that thread itself.
            QMetaObject::invokeMethod(this, [this] {
                if (!m_wanted)
                    return;
                disconnectFromServer();
                lostServer();
            }, Qt::QueuedConnection);
        },
        [this] { onReady(); });
    if (begun)
        pa_context_set_subscribe_callback(
            m_pulse->context(),
            [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self) {
                onSubscriptionEvent(c, int(type), index, self);
            },
            this);
    m_pulse->unlock();
    if (!begun) {
        disconnectFromServer();
        lostServer();
    }
}

void PulseRecordStreamMonitor::disconnectFromServer()
{
    m_pulse->stopThread(); // no callback runs after this
    if (m_pulse->context())
        pa_context_set_subscribe_callback(m_pulse->context(), nullptr, nullptr);
    m_pulse->release();
    if (m_connected) {
        // Cleared before the signal, so a slot that asks isConnected() sees the new state; an
        // attempt that never got connected emits nothing.
        m_connected = false;
        emit connectedChanged(false);
    }
}

void PulseRecordStreamMonitor::lostServer()
{
    // The sound server restarts now and then (a PipeWire update, a crash): try again later.
    if (m_wanted)
        m_reconnect.start();
}

// Runs on the loop's thread.
void PulseRecordStreamMonitor::onReady()
{
    pa_operation* op = pa_context_subscribe(
        m_pulse->context(), PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT,
        [](pa_context*, int success, void* self) {
            if (!success)
                return;
            auto* monitor = static_cast<PulseRecordStreamMonitor*>(self);
            QMetaObject::invokeMethod(monitor, [monitor] {
                // A confirmation that arrives after stop() is ignored, and a repeated one does not
                // emit twice.
                if (monitor->m_wanted && !monitor->m_connected) {
                    monitor->m_connected = true;
                    emit monitor->connectedChanged(true);
                }
            }, Qt::QueuedConnection);
        },
        this);
    // This gives up only our reference; the request itself goes on and its callback still runs.
    if (op)
        pa_operation_unref(op);
}

void PulseRecordStreamMonitor::onSubscriptionEvent(pa_context* context, int type, unsigned index, void* self)
{
    // One value packs both parts: 0x0003 is source output (3) plus new (0) and passes, while
    // 0x0013 has the same facility but kind 0x10, a change, and is skipped.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT || kind != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    // The event carries only the stream's index, so its properties need a second request.
    if (pa_operation* op = pa_context_get_source_output_info(context, index, onSourceOutputInfo, self))
        pa_operation_unref(op);
}
