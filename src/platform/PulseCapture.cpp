#include "PulseCapture.h"

#include "PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

AudioCaptureError makeError(AudioCaptureError::Kind kind, pa_context* context)
{
    const int code = context ? pa_context_errno(context) : PA_ERR_UNKNOWN;
    return AudioCaptureError{kind, QString::fromUtf8(pa_strerror(code))};
}

ChannelSide sideOf(pa_channel_position_t position)
{
    switch (position) {
    case PA_CHANNEL_POSITION_FRONT_LEFT:
    case PA_CHANNEL_POSITION_REAR_LEFT:
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_LEFT:
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return ChannelSide::left;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
    case PA_CHANNEL_POSITION_REAR_RIGHT:
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return ChannelSide::right;
    default:
        return ChannelSide::centre;
    }
}

class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(const PulseCaptureOptions& options, AudioCaptureDevice device)
        : m_options(options), m_device(device), m_pulse(options.connectTimeoutMilliseconds) {}
    ~PulseCaptureStream() override { stop(); }

    Expected<AudioCaptureFormat, AudioCaptureError> start(BlockHandler onBlock, FailureHandler onFailure) override
    {
        if (m_pulse.isStarted())
            return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("already started")});
        m_onBlock = std::move(onBlock);
        m_onFailure = std::move(onFailure);
        if (!m_pulse.start()) {
            teardown();
            return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("no main loop")});
        }
        m_pulse.lock();
        auto result = connectLocked();
        m_pulse.unlock();
        if (!result)
            teardown();
        return result;
    }

    Expected<void, AudioCaptureError> stop() override
    {
        if (!m_pulse.isStarted())
            return {};
        bool failed = false;
        QString detail;
        m_pulse.lock();
        m_stopped = true;
        if (m_stream) {
            if (pa_stream_get_state(m_stream) == PA_STREAM_READY && pa_stream_disconnect(m_stream) < 0) {
                failed = true;
                detail = QString::fromUtf8(pa_strerror(pa_context_errno(m_pulse.context())));
            }
        }
        if (m_failedWhileRunning) {
            failed = true;
            detail = m_failureDetail;
        }
        m_pulse.unlock();
        teardown();
        if (failed)
            return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, detail});
        return {};
    }

private:
    Expected<AudioCaptureFormat, AudioCaptureError> connectLocked()
    {
        using Kind = AudioCaptureError::Kind;
        const auto connected = m_pulse.connectLocked(m_options.server, [this] {
            reportFailure(QString::fromUtf8(pa_strerror(pa_context_errno(m_pulse.context()))));
        });
        if (!connected)
            return unexpected(AudioCaptureError{Kind::serverUnavailable, connected.error()});
        pa_context* const context = m_pulse.context();

        // Which source to record: the default input, or the monitor of the default output.
        if (!m_pulse.runLocked(pa_context_get_server_info(context, &PulseCaptureStream::onServerInfo, this)))
            return unexpected(makeError(Kind::streamFailed, context));
        QByteArray sourceName;
        if (m_device == AudioCaptureDevice::microphone) {
            sourceName = m_options.sourceName.isEmpty() ? m_defaultSource : m_options.sourceName.toUtf8();
        } else {
            const QByteArray sink = m_options.sinkName.isEmpty() ? m_defaultSink : m_options.sinkName.toUtf8();
            if (sink.isEmpty())
                return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no default sink")});
            m_found = false;
            if (!m_pulse.runLocked(pa_context_get_sink_info_by_name(context, sink.constData(), &PulseCaptureStream::onSinkInfo, this)))
                return unexpected(makeError(Kind::streamFailed, context));
            sourceName = m_monitorName;
            if (!m_found || sourceName.isEmpty())
                return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no such sink")});
        }
        if (sourceName.isEmpty())
            return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no default source")});
        m_found = false;
        if (!m_pulse.runLocked(pa_context_get_source_info_by_name(context, sourceName.constData(), &PulseCaptureStream::onSourceInfo, this)))
            return unexpected(makeError(Kind::streamFailed, context));
        if (!m_found)
            return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no such source")});

        // Capture at the device's own channel count; folding to mono or stereo is the consumer's.
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = 48000;
        spec.channels = m_sourceMap.channels;
        m_format.sampleRate = int(spec.rate);
        m_format.channels.clear();
        for (int i = 0; i < m_sourceMap.channels; ++i)
            m_format.channels.push_back(sideOf(m_sourceMap.map[i]));
        m_frameBytes = pa_frame_size(&spec);

        m_stream = pa_stream_new(context, m_device == AudioCaptureDevice::microphone ? "Micrófono" : "Audio del sistema",
                                 &spec, &m_sourceMap);
        if (!m_stream)
            return unexpected(makeError(Kind::streamFailed, context));
        pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onRead, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = fragmentBytes(std::min(m_options.firstFragmentMilliseconds, m_options.fragmentMilliseconds), spec);
        m_steadyAttr = attr;
        m_steadyAttr.fragsize = fragmentBytes(m_options.fragmentMilliseconds, spec);
        // Timing is asked for once, for the first block; after that the sample count
        // and arrival keep time (see checkDrift), and the server sends no timing traffic.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(m_stream, sourceName.constData(), &attr, flags) < 0)
            return unexpected(makeError(Kind::streamFailed, context));
        const bool ready = m_pulse.waitLocked([&] {
            const auto s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!ready)
            return unexpected(AudioCaptureError{Kind::streamFailed, QStringLiteral("timed out")});
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            const bool missing = pa_context_errno(context) == PA_ERR_NOENTITY;
            return unexpected(makeError(missing ? Kind::deviceUnavailable : Kind::streamFailed, context));
        }
        if (pa_operation* op = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
        m_running = true;
        return m_format;
    }

    static uint32_t fragmentBytes(int milliseconds, const pa_sample_spec& spec)
    {
        return uint32_t(pa_usec_to_bytes(pa_usec_t(milliseconds) * PA_USEC_PER_MSEC, &spec));
    }

    void teardown()
    {
        m_pulse.stopThread();
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_pulse.release();
        m_onBlock = {};
        m_onFailure = {};
    }

    void reportFailure(const QString& detail)
    {
        if (!m_running || m_stopped || m_failedWhileRunning)
            return;
        m_failedWhileRunning = true;
        m_failureDetail = detail;
        if (m_onFailure)
            m_onFailure(AudioCaptureError{AudioCaptureError::Kind::streamFailed, detail});
    }

    static void onStreamState(pa_stream* st, void* self)
    {
        auto* s = static_cast<PulseCaptureStream*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(st)))
            s->reportFailure(QString::fromUtf8(pa_strerror(pa_context_errno(s->m_pulse.context()))));
        s->m_pulse.signal();
    }
    static void onServerInfo(pa_context*, const pa_server_info* info, void* self)
    {
        auto* s = static_cast<PulseCaptureStream*>(self);
        if (info) {
            s->m_defaultSource = QByteArray(info->default_source_name ? info->default_source_name : "");
            s->m_defaultSink = QByteArray(info->default_sink_name ? info->default_sink_name : "");
        }
        s->m_pulse.signal();
    }
    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureStream*>(self);
        if (eol == 0 && info) {
            s->m_found = true;
            s->m_monitorName = QByteArray(info->monitor_source_name ? info->monitor_source_name : "");
        }
        s->m_pulse.signal();
    }
    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureStream*>(self);
        if (eol == 0 && info) {
            s->m_found = true;
            s->m_sourceMap = info->channel_map;
        }
        s->m_pulse.signal();
    }

    // Runs on the loop's thread. Copies nothing itself: the handler does, and returns.
    static void onRead(pa_stream* st, size_t, void* self)
    {
        auto* s = static_cast<PulseCaptureStream*>(self);
        while (!s->m_stopped && pa_stream_readable_size(st) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(st, &data, &bytes) < 0) {
                s->reportFailure(QString::fromUtf8(pa_strerror(pa_context_errno(s->m_pulse.context()))));
                return;
            }
            if (bytes == 0)
                return;
            const qint64 frames = qint64(bytes / s->m_frameBytes);
            if (!s->m_haveOrigin) {
                // The data at the read index was captured `latency` ago: that, not the
                // arrival, is where this track begins.
                pa_usec_t latency = 0;
                int negative = 0;
                const double now = captureClockNow();
                if (pa_stream_get_latency(st, &latency, &negative) == 0 && !negative)
                    s->m_origin = now - double(latency) / 1e6;
                else
                    s->m_origin = now - double(frames) / s->m_format.sampleRate;
                s->m_haveOrigin = true;
                // From now on blocks may come less often.
                const pa_buffer_attr* current = pa_stream_get_buffer_attr(st);
                if (current && current->fragsize != s->m_steadyAttr.fragsize)
                    if (pa_operation* op = pa_stream_set_buffer_attr(st, &s->m_steadyAttr, nullptr, nullptr))
                        pa_operation_unref(op);
            }
            double predicted = s->m_origin + double(s->m_framesDelivered) / s->m_format.sampleRate;
            s->checkDrift(frames, predicted);
            AudioBlock block;
            block.samples = data ? static_cast<const float*>(data) : nullptr;
            block.frames = frames;
            block.captureTime = predicted;
            s->m_framesDelivered += frames;
            if (s->m_onBlock && frames > 0)
                s->m_onBlock(block);
            pa_stream_drop(st);
        }
    }

    // Counting samples keeps each block's time exact, until the server repeats
    // data (a monitor replaying what a rewound sink rendered again): then the count
    // runs ahead of the clock. A block cannot arrive before its last frame was
    // captured, so a block that does is re-anchored to its arrival; consumers see
    // the jump back in captureTime and drop the overlap. (A late block proves
    // nothing: the server may simply have held it, so lateness is never corrected.)
    void checkDrift(qint64 frames, double& predicted)
    {
        const double lateness = captureClockNow() - (predicted + double(frames) / m_format.sampleRate);
        if (lateness < -aheadTolerance) {
            m_origin += lateness;
            predicted += lateness;
        }
    }
    static constexpr double aheadTolerance = 0.04;

    PulseCaptureOptions m_options;
    AudioCaptureDevice m_device;
    BlockHandler m_onBlock;
    FailureHandler m_onFailure;
    PulseLoop m_pulse;
    pa_stream* m_stream = nullptr;
    bool m_found = false;
    bool m_running = false;
    std::atomic<bool> m_stopped{false};
    bool m_failedWhileRunning = false;
    QString m_failureDetail;
    QByteArray m_defaultSource, m_defaultSink, m_monitorName;
    pa_channel_map m_sourceMap{};
    pa_buffer_attr m_steadyAttr{};
    AudioCaptureFormat m_format;
    size_t m_frameBytes = 4;
    bool m_haveOrigin = false;
    double m_origin = 0;
    qint64 m_framesDelivered = 0;
};

} // namespace

PulseCaptureBackend::PulseCaptureBackend(PulseCaptureOptions options) : m_options(std::move(options)) {}

std::unique_ptr<AudioCaptureStream> PulseCaptureBackend::createStream(AudioCaptureDevice device)
{
    return std::make_unique<PulseCaptureStream>(m_options, device);
}
