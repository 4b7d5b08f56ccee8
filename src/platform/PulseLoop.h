#pragma once

#include "base/Expected.h"

#include <QString>
#include <pulse/pulseaudio.h>

#include <functional>

// A threaded main loop and its context, for one stream. Every *Locked call
// expects the loop's lock to be held by the caller.
class PulseLoop {
public:
    explicit PulseLoop(int timeoutMilliseconds) : m_timeoutMilliseconds(timeoutMilliseconds) {}
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    bool isStarted() const { return m_loop != nullptr; }
    // Whether the last wait ended at its time-out rather than with its condition.
    bool timedOut() const { return m_timedOut; }
    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }

    // Creates the loop and starts its thread; false when either fails (call release()).
    bool start();
    // Starts the loop and runs connect() under its lock; when either fails, close()
    // runs and the failure is returned (noLoop when the loop would not start).
    template <typename Connect, typename Close, typename Error>
    auto open(Connect connect, Close close, Error noLoop) -> decltype(connect())
    {
        if (!start()) {
            close();
            return unexpected(std::move(noLoop));
        }
        lock();
        auto result = connect();
        unlock();
        if (!result)
            close();
        return result;
    }
    void lock() { pa_threaded_mainloop_lock(m_loop); }
    void unlock() { pa_threaded_mainloop_unlock(m_loop); }
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Connects the context and waits for it to be ready. onFailure runs on the
    // loop's thread whenever the context goes bad, now or later. The error is the
    // detail text to show.
    Expected<void, QString> connectLocked(const QString& server, std::function<void()> onFailure);
    // Starts connecting and returns at once. onReady runs on the loop's thread
    // when the context is ready; onFailure as for connectLocked.
    Expected<void, QString> beginConnectLocked(const QString& server, std::function<void()> onFailure,
                                               std::function<void()> onReady = {});

    // Waits until done() holds or the time-out passes.
    template <typename Done>
    bool waitLocked(Done done)
    {
        m_timedOut = false;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        timeval deadline;
        pa_gettimeofday(&deadline);
        pa_timeval_add(&deadline, pa_usec_t(m_timeoutMilliseconds) * PA_USEC_PER_MSEC);
        pa_time_event* timer = api->time_new(api, &deadline, &PulseLoop::onTimeout, this);
        while (!done() && !m_timedOut)
            pa_threaded_mainloop_wait(m_loop);
        api->time_free(timer);
        return done();
    }

    // Runs op to its end, or cancels it at the time-out.
    bool runLocked(pa_operation* op);
    // Suspends a sink and resumes it at once, which drops what it rendered ahead.
    // Callers decide when nobody can hear the difference.
    void restartSinkLocked(uint32_t sink);

    // Teardown in two steps, so a stream can be let go in between: after
    // stopThread() no callback runs; release() drops the context and the loop.
    void stopThread();
    void release();
    // After stopThread(): lets the stream go with none of its callbacks left, then release().
    void releaseStream(pa_stream*& stream);
    // Ends a running stream; false when the server refused.
    static bool disconnectLocked(pa_stream* stream)
    {
        return !stream || pa_stream_get_state(stream) != PA_STREAM_READY || pa_stream_disconnect(stream) >= 0;
    }

private:
    static void onTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void onContextState(pa_context* c, void* self);

    int m_timeoutMilliseconds;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::function<void()> m_onFailure;
    std::function<void()> m_onReady;
    bool m_timedOut = false;
};
