#include "PulsePlayback.h"

#include "PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

QString AudioPlaybackError::description() const
{
    QString text;
    switch (kind) {
    case Kind::serverUnavailable: text = QStringLiteral("No se pudo conectar con el servidor de sonido"); break;
    case Kind::serverNotResponding: text = QStringLiteral("El servidor de sonido no responde"); break;
    case Kind::deviceUnavailable: text = QStringLiteral("No se encontró la salida de audio"); break;
    case Kind::streamFailed: text = QStringLiteral("La reproducción de audio se detuvo"); break;
    }
    // A hung server's detail is only the wait that ran out.
    if (detail.isEmpty() || kind == Kind::serverNotResponding)
        return text + QLatin1Char('.');
    return text + QStringLiteral(": ") + detail;
}

namespace {

class PulsePlaybackStream final : public AudioPlaybackStream {
public:
    explicit PulsePlaybackStream(const PulsePlaybackOptions& options)
        : m_options(options), m_pulse(options.connectTimeoutMilliseconds) {}
    ~PulsePlaybackStream() override { stop(); }

    Expected<AudioPlaybackFormat, AudioPlaybackError> start(RenderHandler render, FailureHandler onFailure) override
    {
        if (m_pulse.isStarted())
            return unexpected(AudioPlaybackError{AudioPlaybackError::Kind::streamFailed, QStringLiteral("already started")});
        m_render = std::move(render);
        m_onFailure = std::move(onFailure);
        return m_pulse.open([this] { return connectLocked(); }, [this] { teardown(); },
                            AudioPlaybackError{AudioPlaybackError::Kind::streamFailed, QStringLiteral("no main loop")});
    }

    // Neither holding, releasing nor flushing waits for the server: each is sent and
    // watched from the loop's thread, and one it leaves unanswered past the operation
    // bound tells the stream's failure. The server takes a client's requests in the
    // order sent, so what follows one needs no answer to it first.
    void setPaused(bool paused) override
    {
        if (!m_pulse.isStarted())
            return;
        m_pulse.lock();
        if (!m_silent && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            ++m_pauseRequest;
            if (paused)
                sendLocked(pa_stream_cork(m_stream, 1, nullptr, nullptr));
            else
                releaseLocked();
        }
        m_pulse.unlock();
    }

    void discardBuffered(const std::function<void()>& reset) override
    {
        if (!m_pulse.isStarted()) {
            reset();
            return;
        }
        m_pulse.lock();
        // Rendering happens only on the loop's thread, which waits for this lock:
        // the flush reaches the server before any frame rendered after the reset.
        reset();
        if (!m_silent && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
            sendLocked(pa_stream_flush(m_stream, nullptr, nullptr));
        m_pulse.unlock();
    }

    std::optional<qint64> playingIndex() override
    {
        if (!m_pulse.isStarted())
            return std::nullopt;
        std::optional<qint64> index;
        m_pulse.lock();
        pa_usec_t latency = 0;
        int negative = 0;
        if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY
            && pa_stream_get_latency(m_stream, &latency, &negative) == 0) {
            // Latency runs from the last frame written to the one being heard.
            const qint64 behind = negative ? 0 : qint64(double(latency) * m_format.sampleRate / 1e6);
            index = std::max<qint64>(0, m_written - behind);
        }
        m_pulse.unlock();
        return index;
    }

    void stop() override
    {
        if (!m_pulse.isStarted())
            return;
        m_pulse.lock();
        m_stopped = true;
        PulseLoop::disconnectLocked(m_stream);
        m_pulse.unlock();
        teardown();
    }

private:
    AudioPlaybackError errorOf(AudioPlaybackError::Kind kind) const
    {
        return AudioPlaybackError{kind, QString::fromUtf8(pa_strerror(m_pulse.context() ? pa_context_errno(m_pulse.context()) : PA_ERR_UNKNOWN))};
    }

    Expected<AudioPlaybackFormat, AudioPlaybackError> connectLocked()
    {
        using Kind = AudioPlaybackError::Kind;
        const auto connected = m_pulse.connectLocked(m_options.server, [this] { reportFailure(); });
        if (!connected)
            return unexpected(AudioPlaybackError{m_pulse.timedOut() ? Kind::serverNotResponding : Kind::serverUnavailable,
                                                 connected.error()});

        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = uint32_t(m_format.sampleRate);
        spec.channels = uint8_t(m_format.channelCount);
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        m_frameBytes = pa_frame_size(&spec);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        m_stream = pa_stream_new_with_proplist(m_pulse.context(), "Reproducción de la reunión", &spec, &map, props);
        pa_proplist_free(props);
        if (!m_stream)
            return unexpected(errorOf(Kind::streamFailed));
        pa_stream_set_state_callback(m_stream, &PulsePlaybackStream::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &PulsePlaybackStream::onWrite, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(m_options.bufferMilliseconds) * PA_USEC_PER_MSEC, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                             | PA_STREAM_INTERPOLATE_TIMING);
        const QByteArray sink = m_options.sinkName.toUtf8();
        if (pa_stream_connect_playback(m_stream, sink.isEmpty() ? nullptr : sink.constData(), &attr, flags, nullptr, nullptr) < 0)
            return unexpected(errorOf(Kind::streamFailed));
        const bool ready = m_pulse.waitLocked([&] {
            const auto s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!ready)
            return unexpected(AudioPlaybackError{Kind::serverNotResponding, QStringLiteral("timed out")});
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            const bool missing = pa_context_errno(m_pulse.context()) == PA_ERR_NOENTITY;
            return unexpected(errorOf(missing ? Kind::deviceUnavailable : Kind::streamFailed));
        }
        m_running = true;
        return m_format;
    }

    // Sends an operation without waiting for it; the watch checks that it is answered.
    void sendLocked(pa_operation* op)
    {
        if (!op)
            return;
        if (m_silent) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
            return;
        }
        timeval now;
        pa_gettimeofday(&now);
        const pa_usec_t deadline = pa_timeval_load(&now) + pa_usec_t(m_options.operationTimeoutMilliseconds) * PA_USEC_PER_MSEC;
        m_sent.push_back(Sent{op, deadline});
        if (m_sent.size() == 1)
            armWatchLocked(deadline);
    }

    void armWatchLocked(pa_usec_t at)
    {
        timeval when;
        pa_timeval_store(&when, at);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pulse.loop());
        if (m_watch)
            api->time_restart(m_watch, &when);
        else
            m_watch = api->time_new(api, &when, &PulsePlaybackStream::onWatch, this);
    }

    // On the loop's thread: drops what was answered; one past its bound marks the
    // server as hung, nothing more is asked of it and the failure is told.
    static void onWatch(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        auto* s = static_cast<PulsePlaybackStream*>(self);
        timeval now;
        pa_gettimeofday(&now);
        const pa_usec_t at = pa_timeval_load(&now);
        bool hung = false;
        std::erase_if(s->m_sent, [&](const Sent& sent) {
            if (pa_operation_get_state(sent.op) != PA_OPERATION_RUNNING) {
                pa_operation_unref(sent.op);
                return true;
            }
            hung = hung || sent.deadline <= at;
            return false;
        });
        if (hung) {
            s->m_silent = true;
            s->dropSentLocked();
            if (s->m_running && !s->m_stopped && !s->m_failed) {
                s->m_failed = true;
                if (s->m_onFailure)
                    s->m_onFailure(AudioPlaybackError{AudioPlaybackError::Kind::serverNotResponding, QStringLiteral("timed out")});
            }
            return;
        }
        if (!s->m_sent.empty())
            s->armWatchLocked(std::min_element(s->m_sent.begin(), s->m_sent.end(), [](const Sent& a, const Sent& b) {
                                  return a.deadline < b.deadline;
                              })->deadline);
    }

    void dropSentLocked()
    {
        for (const Sent& sent : m_sent) {
            pa_operation_cancel(sent.op);
            pa_operation_unref(sent.op);
        }
        m_sent.clear();
    }

    // A virtual sink (a null sink) that nobody plays into renders silence far
    // ahead, up to 2 s on a freshly started server, and takes back only as much of
    // it as its latency now allows when a stream starts: what we play would wait
    // behind that silence. Restarting such a sink while it is idle drops what it
    // rendered ahead. Devices are left alone: they take back all they rendered,
    // and other programs' sound is never cut. The sink is asked first, and the
    // stream released when it has answered, unless it was held again meanwhile.
    void releaseLocked()
    {
        const uint32_t sink = pa_stream_get_device_index(m_stream);
        m_releaseRequest = m_pauseRequest;
        m_sinkIdleVirtual = false;
        m_sinkLatency = 0;
        if (sink == PA_INVALID_INDEX) {
            sendLocked(pa_stream_cork(m_stream, 0, nullptr, nullptr));
            return;
        }
        sendLocked(pa_context_get_sink_info_by_index(m_pulse.context(), sink, &PulsePlaybackStream::onSinkInfo, this));
    }

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulsePlaybackStream*>(self);
        if (!eol && info) {
            s->m_sinkIdleVirtual = !(info->flags & PA_SINK_HARDWARE) && info->state == PA_SINK_IDLE;
            s->m_sinkLatency = info->latency;
            return;
        }
        if (s->m_silent || s->m_stopped || s->m_releaseRequest != s->m_pauseRequest || !s->m_stream
            || pa_stream_get_state(s->m_stream) != PA_STREAM_READY)
            return;
        const pa_usec_t target = pa_usec_t(s->m_options.bufferMilliseconds) * PA_USEC_PER_MSEC;
        if (s->m_sinkIdleVirtual && s->m_sinkLatency > target) {
            const uint32_t sink = pa_stream_get_device_index(s->m_stream);
            s->sendLocked(pa_context_suspend_sink_by_index(context, sink, 1, nullptr, nullptr));
            s->sendLocked(pa_context_suspend_sink_by_index(context, sink, 0, nullptr, nullptr));
        }
        s->sendLocked(pa_stream_cork(s->m_stream, 0, nullptr, nullptr));
    }

    void teardown()
    {
        m_pulse.stopThread();
        dropSentLocked();
        if (m_watch) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pulse.loop());
            api->time_free(m_watch);
            m_watch = nullptr;
        }
        m_pulse.releaseStream(m_stream);
        m_render = {};
        m_onFailure = {};
    }

    void reportFailure()
    {
        if (!m_running || m_stopped || m_failed)
            return;
        m_failed = true;
        if (m_onFailure)
            m_onFailure(errorOf(AudioPlaybackError::Kind::streamFailed));
    }

    static void onStreamState(pa_stream* st, void* self)
    {
        auto* s = static_cast<PulsePlaybackStream*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(st)))
            s->reportFailure();
        s->m_pulse.signal();
    }

    // Runs on the loop's thread whenever the server wants more.
    static void onWrite(pa_stream* st, size_t requested, void* self)
    {
        auto* s = static_cast<PulsePlaybackStream*>(self);
        while (!s->m_stopped && requested >= s->m_frameBytes) {
            const qint64 frames = qint64(std::min(requested, size_t(1) << 16) / s->m_frameBytes);
            const size_t bytes = size_t(frames) * s->m_frameBytes;
            s->m_scratch.resize(bytes / sizeof(float));
            if (s->m_render)
                s->m_render(s->m_scratch.data(), frames, s->m_written);
            else
                std::fill(s->m_scratch.begin(), s->m_scratch.end(), 0.f);
            if (pa_stream_write(st, s->m_scratch.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                s->reportFailure();
                return;
            }
            s->m_written += frames;
            requested -= bytes;
        }
    }

    PulsePlaybackOptions m_options;
    AudioPlaybackFormat m_format;
    RenderHandler m_render;
    FailureHandler m_onFailure;
    PulseLoop m_pulse;
    pa_stream* m_stream = nullptr;
    size_t m_frameBytes = 8;
    qint64 m_written = 0;
    std::vector<float> m_scratch;
    bool m_running = false;
    bool m_stopped = false;
    bool m_failed = false;
    bool m_silent = false; // an operation went unanswered: the server is hung
    struct Sent {
        pa_operation* op;
        pa_usec_t deadline;
    };
    std::vector<Sent> m_sent; // operations not yet seen answered
    pa_time_event* m_watch = nullptr;
    quint64 m_pauseRequest = 0;   // counts holds and releases
    quint64 m_releaseRequest = 0; // the release the sink is being asked for
    bool m_sinkIdleVirtual = false;
    pa_usec_t m_sinkLatency = 0;
};

} // namespace

PulsePlaybackBackend::PulsePlaybackBackend(PulsePlaybackOptions options) : m_options(std::move(options)) {}

std::unique_ptr<AudioPlaybackStream> PulsePlaybackBackend::createStream()
{
    return std::make_unique<PulsePlaybackStream>(m_options);
}
