/*
 * Runs a PulseAudio context on a threaded main loop and turns its asynchronous answers into waits
 * with a time-out. Callbacks on the loop's thread signal the loop; a caller that holds the lock
 * then wakes in waitLocked and tests its condition again. The order is start, connect under the
 * lock, then stopThread with the lock given up, and release last.
 */
#include "PulseLoop.h"

PulseLoop::~PulseLoop()
{
    stopThread();
    release();
}

bool PulseLoop::start()
{
    m_loop = pa_threaded_mainloop_new();
    // If the thread fails to start, m_loop stays set, so isStarted() is true until release() frees
    // it.
    return m_loop && pa_threaded_mainloop_start(m_loop) >= 0;
}

Expected<void, QString> PulseLoop::beginConnectLocked(const QString& server, std::function<void()> onFailure,
                                                      std::function<void()> onReady)
{
    m_onFailure = std::move(onFailure);
    m_onReady = std::move(onReady);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Merivane");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "merivane");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Merivane", props);
    pa_proplist_free(props);
    if (!m_context)
        return unexpected(QStringLiteral("no context"));
    pa_context_set_state_callback(m_context, &PulseLoop::onContextState, this);
    const QByteArray name = server.toUtf8();
    if (pa_context_connect(m_context, name.isEmpty() ? nullptr : name.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return unexpected(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    return {};
}

Expected<void, QString> PulseLoop::connectLocked(const QString& server, std::function<void()> onFailure)
{
    if (auto begun = beginConnectLocked(server, std::move(onFailure)); !begun)
        return begun;
    // A context gone bad also ends the wait, so a refused connection is told at once; the state is
    // read again below to tell it from a ready one.
    const bool settled = waitLocked([&] {
        const auto s = pa_context_get_state(m_context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled)
        return unexpected(QStringLiteral("timed out"));
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return unexpected(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
    return {};
}

void PulseLoop::restartSinkLocked(uint32_t sink)
{
    const auto done = [](pa_context*, int, void* loop) { static_cast<PulseLoop*>(loop)->signal(); };
    if (runLocked(pa_context_suspend_sink_by_index(m_context, sink, 1, done, this)))
        runLocked(pa_context_suspend_sink_by_index(m_context, sink, 0, done, this));
}

bool PulseLoop::runLocked(pa_operation* op)
{
    if (!op)
        return false;
    // True means the operation ended, not that the server granted it.
    const bool finished = waitLocked([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // Cancelling keeps a late answer from calling back after the caller has given up.
    if (!finished)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished;
}

void PulseLoop::stopThread()
{
    // The caller must not hold the lock: this joins the loop's thread, which may need it to
    // finish.
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
}

void PulseLoop::release()
{
    if (m_context) {
        // Disconnecting changes the context's state, so with the callback still set an ordinary
        // teardown would run m_onFailure.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
    m_onFailure = {};
    m_onReady = {};
}

void PulseLoop::releaseStream(pa_stream*& stream)
{
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    release();
}

void PulseLoop::onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
{
    auto* s = static_cast<PulseLoop*>(self);
    // Without this flag the woken waiter would find done() still false and sleep again.
    s->m_timedOut = true;
    pa_threaded_mainloop_signal(s->m_loop, 0);
}

void PulseLoop::onContextState(pa_context* c, void* self)
{
    auto* s = static_cast<PulseLoop*>(self);
    const auto state = pa_context_get_state(c);
    // Both handlers run on the loop's thread with its lock held, so they must not wait on the loop
    // or stop it.
    if (!PA_CONTEXT_IS_GOOD(state) && s->m_onFailure)
        s->m_onFailure();
    if (state == PA_CONTEXT_READY && s->m_onReady)
        s->m_onReady();
    pa_threaded_mainloop_signal(s->m_loop, 0);
}
