#include "PulseCapture.h"

#include "PulseLoop.h"
#include "base/SpareBuffers.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <optional>
#include <pthread.h>

namespace {

AudioCaptureError makeError(AudioCaptureError::Kind kind, pa_context* context)
{
    const int code = context ? pa_context_errno(context) : PA_ERR_UNKNOWN;
    return AudioCaptureError{kind, QString::fromUtf8(pa_strerror(code))};
}

// An output with no device behind it. PipeWire calls every sink's driver "PipeWire":
// there the null sink is the node its null-sink factory made, with no device API.
bool isNullSink(const pa_sink_info& info)
{
    if (info.driver && QByteArray(info.driver).contains("module-null-sink"))
        return true;
    const char* factory = info.proplist ? pa_proplist_gets(info.proplist, "factory.name") : nullptr;
    const char* api = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_API) : nullptr;
    return factory && QByteArray(factory) == "support.null-audio-sink" && !api;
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

// One stream on its own loop. Its callbacks point at it, so it is let go only once
// its loop has stopped (see PulseCaptureStream).
class PulseCaptureCore {
public:
    using BlockHandler = AudioCaptureStream::BlockHandler;
    using FailureHandler = AudioCaptureStream::FailureHandler;

    PulseCaptureCore(const PulseCaptureOptions& options, AudioCaptureDevice device)
        : m_options(options), m_device(device), m_pulse(options.connectTimeoutMilliseconds) {}
    ~PulseCaptureCore() { stop(); }
    PulseCaptureCore(const PulseCaptureCore&) = delete;
    PulseCaptureCore& operator=(const PulseCaptureCore&) = delete;

    // From now on no handler is called, nor is one running when this returns. Never
    // waits on the loop.
    void closeHandlers()
    {
        std::lock_guard gate(m_handlerGate);
        m_handlersClosed = true;
    }

    Expected<AudioCaptureFormat, AudioCaptureError> start(BlockHandler onBlock, FailureHandler onFailure)
    {
        if (m_pulse.isStarted())
            return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("already started")});
        m_onBlock = std::move(onBlock);
        m_onFailure = std::move(onFailure);
        {
            std::lock_guard gate(m_handlerGate);
            m_handlersClosed = false;
        }
        return m_pulse.open([this] { return connectLocked(); }, [this] { teardown(); },
                            AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("no main loop")});
    }

    // Set while the stream starts, read after: no lock needed.
    const QString& description() const { return m_description; }
    QString deviceName() const
    {
        return QString::fromUtf8(m_device == AudioCaptureDevice::systemOutput ? m_recordedSink : m_recordedSource);
    }

    Expected<void, AudioCaptureError> stop()
    {
        if (!m_pulse.isStarted())
            return {};
        std::optional<AudioCaptureError> failure;
        m_pulse.lock();
        m_stopped = true;
        if (m_wake) // the loop frees it
            pa_context_rttime_restart(m_pulse.context(), m_wake, PA_USEC_INVALID);
        if (m_streamCheck)
            pa_context_rttime_restart(m_pulse.context(), m_streamCheck, PA_USEC_INVALID);
        if (!PulseLoop::disconnectLocked(m_stream))
            failure = makeError(AudioCaptureError::Kind::streamFailed, m_pulse.context());
        if (m_failedWhileRunning)
            failure = m_failure;
        m_pulse.unlock();
        teardown();
        if (failure)
            return unexpected(*failure);
        return {};
    }

private:
    Expected<AudioCaptureFormat, AudioCaptureError> connectLocked()
    {
        using Kind = AudioCaptureError::Kind;
        const auto connected = m_pulse.connectLocked(m_options.server, [this] {
            reportFailure(AudioCaptureError::Kind::serverUnavailable);
        });
        if (!connected)
            return unexpected(AudioCaptureError{m_pulse.timedOut() ? Kind::serverNotResponding : Kind::serverUnavailable,
                                                connected.error()});
        pa_context* const context = m_pulse.context();

        // Which source to record: the default input, or the monitor of the default output.
        if (!m_pulse.runLocked(pa_context_get_server_info(context, &PulseCaptureCore::onServerInfo, this)))
            return unexpected(makeError(Kind::streamFailed, context));
        QByteArray sourceName;
        if (m_device == AudioCaptureDevice::microphone) {
            sourceName = m_options.sourceName.isEmpty() ? m_defaultSource : m_options.sourceName.toUtf8();
        } else {
            const QByteArray sink = m_options.sinkName.isEmpty() ? m_defaultSink : m_options.sinkName.toUtf8();
            if (sink.isEmpty())
                return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no default sink")});
            m_recordedSink = sink;
            m_found = false;
            if (!m_pulse.runLocked(pa_context_get_sink_info_by_name(context, sink.constData(), &PulseCaptureCore::onSinkInfo, this)))
                return unexpected(makeError(Kind::streamFailed, context));
            sourceName = m_monitorName;
            if (!m_found || sourceName.isEmpty())
                return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no such sink")});
            // Both servers name so the output they make up while they have none (a
            // server just restarted offers it until its devices are back).
            m_format.standIn = sink == standInSinkName;
        }
        if (sourceName.isEmpty())
            return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no default source")});
        m_found = false;
        if (!m_pulse.runLocked(pa_context_get_source_info_by_name(context, sourceName.constData(), &PulseCaptureCore::onSourceInfo, this)))
            return unexpected(makeError(Kind::streamFailed, context));
        if (!m_found)
            return unexpected(AudioCaptureError{Kind::deviceUnavailable, QStringLiteral("no such source")});
        const pa_channel_map sourceMap = m_sourceMap;
        m_recordedSource = sourceName;
        m_format.hearsOutput = m_sourceMonitorOf != PA_INVALID_INDEX;
        if (m_device == AudioCaptureDevice::microphone)
            m_description = m_foundDescription;
        m_sourceIndex = m_foundIndex;
        m_sourceModule = m_foundModule;
        // A PipeWire source that a module makes from another (remapped, filtered) hands
        // a new stream first what its buffers kept from their last use: sound from
        // before the recording, left out.
        m_staleFrames = m_pipewire && !m_format.hearsOutput && m_sourceModule != PA_INVALID_INDEX
            ? qint64(pipewireStaleSeconds * 48000) : 0;
        findMonitoredSinkLocked();
        m_sourceMap = sourceMap;
        // A null sink renders ahead by the latency its monitor's streams ask for, and
        // a sound that starts on it is taken in only as that runs out: a short latency
        // keeps each sound near where it was heard, whether the monitor is recorded
        // directly or through a source made from it.
        int fragmentMilliseconds = m_options.fragmentMilliseconds;
        int firstMilliseconds = m_options.firstFragmentMilliseconds;
        m_settlingSeconds = 0;
        if (m_heardSink != PA_INVALID_INDEX) {
            m_heardSinkIsNull = false;
            if (!m_pulse.runLocked(pa_context_get_sink_info_by_index(context, m_heardSink, &PulseCaptureCore::onHeardSinkInfo, this)))
                return unexpected(makeError(Kind::streamFailed, context));
            if (m_heardSinkIsNull && m_pipewire) {
                fragmentMilliseconds = std::min(fragmentMilliseconds, m_options.pipewireNullSinkFragmentMilliseconds);
                firstMilliseconds = std::min(firstMilliseconds, m_options.pipewireSettlingFragmentMilliseconds);
                m_settlingSeconds = m_options.pipewireSettlingMilliseconds / 1000.0;
            } else if (m_heardSinkIsNull) {
                fragmentMilliseconds = std::min(fragmentMilliseconds, m_options.nullSinkMonitorFragmentMilliseconds);
            }
        }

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
        pa_stream_set_state_callback(m_stream, &PulseCaptureCore::onStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureCore::onRead, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = fragmentBytes(std::min(firstMilliseconds, fragmentMilliseconds), spec);
        m_steadyAttr = attr;
        m_steadyAttr.fragsize = fragmentBytes(fragmentMilliseconds, spec);
        m_fragmentSeconds = fragmentMilliseconds / 1000.0;
        // Timing is asked for once, when the first data has come; after that the sample
        // count and arrival keep time (see checkDrift), and the server sends no timing traffic.
        // When the device goes away (unplugged, its module unloaded) the server would
        // move the stream where it likes (a monitor's to the default input, so the
        // system track would record the microphone): the stream ends instead, and the
        // consumer sets it up again on the device then in use.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, sourceName.constData(), &attr, flags) < 0)
            return unexpected(makeError(Kind::streamFailed, context));
        const bool ready = m_pulse.waitLocked([&] {
            const auto s = pa_stream_get_state(m_stream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!ready)
            return unexpected(AudioCaptureError{Kind::serverNotResponding, QStringLiteral("timed out")});
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            const bool missing = pa_context_errno(context) == PA_ERR_NOENTITY;
            return unexpected(makeError(missing ? Kind::deviceUnavailable : Kind::streamFailed, context));
        }
        restartUnusedNullSinkLocked();
        m_running = true;
        followDefaultLocked();
        m_lastDataAt = captureClockNow();
        m_streamCheck = pa_context_rttime_new(context, checkAt(), &PulseCaptureCore::onStreamCheck, this);
        return m_format;
    }

    // PipeWire's server ends a stream whose node failed without a word to its client
    // (it tells only one it disconnected as killed): under load a stream ended from
    // outside may go so, and just stops delivering on a connection still good. So
    // while nothing comes for a while, the server is asked whether the stream is still
    // there; gone is the device's loss, as when the server tells it.
    static pa_usec_t checkAt() { return pa_rtclock_now() + pa_usec_t(streamCheckSeconds * 1e6); }
    static void onStreamCheck(pa_mainloop_api*, pa_time_event* event, const timeval*, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (s->m_stopped || !s->m_stream || s->m_failedWhileRunning)
            return;
        pa_context* const context = s->m_pulse.context();
        if (!s->m_streamAsked && captureClockNow() - s->m_lastDataAt > streamCheckSeconds) {
            s->m_streamSeen = false;
            if (pa_operation* op = pa_context_get_source_output_info(context, pa_stream_get_index(s->m_stream),
                                                                     &PulseCaptureCore::onOwnStreamInfo, s)) {
                pa_operation_unref(op);
                s->m_streamAsked = true;
            }
        }
        pa_context_rttime_restart(context, event, checkAt());
    }
    static void onOwnStreamInfo(pa_context* context, const pa_source_output_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0) {
            s->m_streamSeen = s->m_streamSeen || info;
            return;
        }
        s->m_streamAsked = false;
        if (eol < 0 && !s->m_streamSeen && pa_context_errno(context) == PA_ERR_NOENTITY)
            s->reportFailure(AudioCaptureError::Kind::deviceUnavailable);
    }

    // A stream on the default device stands for whatever the user now uses: when the
    // default changes (headphones plugged in, a headset connected) the consumer is
    // told, to set it up again there. A monitor never stands for a microphone.
    void followDefaultLocked()
    {
        const bool named = m_device == AudioCaptureDevice::microphone ? !m_options.sourceName.isEmpty() : !m_options.sinkName.isEmpty();
        if (named)
            return;
        pa_context_set_subscribe_callback(m_pulse.context(), &PulseCaptureCore::onServerEvent, this);
        if (pa_operation* op = pa_context_subscribe(m_pulse.context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
    }
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (s->m_stopped || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
            return;
        if (pa_operation* op = pa_context_get_server_info(context, &PulseCaptureCore::onDefaultsChanged, s))
            pa_operation_unref(op);
    }
    static void onDefaultsChanged(pa_context* context, const pa_server_info* info, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (!info || s->m_stopped)
            return;
        if (s->m_device == AudioCaptureDevice::systemOutput) {
            const QByteArray sink(info->default_sink_name ? info->default_sink_name : "");
            if (!sink.isEmpty() && sink != s->m_recordedSink)
                s->reportFailure(AudioCaptureError::Kind::deviceChanged);
            return;
        }
        const QByteArray source(info->default_source_name ? info->default_source_name : "");
        if (source.isEmpty() || source == s->m_recordedSource)
            return;
        if (pa_operation* op = pa_context_get_source_info_by_name(context, source.constData(), &PulseCaptureCore::onNewDefaultSource, s))
            pa_operation_unref(op);
    }
    static void onNewDefaultSource(pa_context*, const pa_source_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX && !s->m_stopped)
            s->reportFailure(AudioCaptureError::Kind::deviceChanged);
    }

    // A source made from another (a remapped or filtered one) whose chain ends in a
    // sink's monitor hears that sink's sound when it plays, like the monitor itself;
    // the server reports such a source's latency without the sink's part (it would
    // be negative), so the sink is found here and asked when the stream begins.
    void findMonitoredSinkLocked()
    {
        m_chainSink = PA_INVALID_INDEX;
        m_heardSink = m_sourceMonitorOf;
        if (m_sourceMonitorOf != PA_INVALID_INDEX)
            return; // a monitor: the server counts its sink itself
        QByteArray master = m_sourceMaster;
        uint32_t module = m_pipewire ? m_foundModule : PA_INVALID_INDEX;
        for (int depth = 0; depth < 4 && (!master.isEmpty() || module != PA_INVALID_INDEX); ++depth) {
            uint32_t masterIndex = PA_INVALID_INDEX;
            if (master.isEmpty()) {
                // PipeWire names no master: the module's own record stream shows what it hears.
                m_moduleHears = PA_INVALID_INDEX;
                m_moduleAsked = module;
                if (!m_pulse.runLocked(pa_context_get_source_output_info_list(m_pulse.context(), &PulseCaptureCore::onModuleOutputInfo, this))
                    || m_moduleHears == PA_INVALID_INDEX)
                    return;
                masterIndex = m_moduleHears;
            }
            m_found = false;
            m_sourceMaster.clear();
            m_sourceMonitorOf = PA_INVALID_INDEX;
            pa_operation* op = masterIndex != PA_INVALID_INDEX
                ? pa_context_get_source_info_by_index(m_pulse.context(), masterIndex, &PulseCaptureCore::onSourceInfo, this)
                : pa_context_get_source_info_by_name(m_pulse.context(), master.constData(), &PulseCaptureCore::onSourceInfo, this);
            if (!m_pulse.runLocked(op) || !m_found)
                return;
            if (m_sourceMonitorOf != PA_INVALID_INDEX) {
                m_chainSink = m_heardSink = m_sourceMonitorOf;
                return;
            }
            master = m_sourceMaster;
            module = m_pipewire && master.isEmpty() ? m_foundModule : PA_INVALID_INDEX;
        }
    }
    static void onModuleOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info && info->owner_module == s->m_moduleAsked && s->m_moduleHears == PA_INVALID_INDEX)
            s->m_moduleHears = info->source;
        if (eol != 0)
            s->m_pulse.signal();
    }

    // A null sink renders up to two seconds ahead (as long as its streams allow),
    // all handed to its monitor before our stream came, and rewinds no further than
    // the latency now asked of it: our first block, and anything played meanwhile,
    // would come only when that runs out, up to two seconds late, and what was heard
    // until then never reaches the track. Restarting the sink makes it render from
    // now. That is done only where nobody can tell: a sink with no device behind it,
    // and no program but us hearing it. A module's stream on its monitor passes on
    // the silence of a sink that plays nothing; while a stream plays, the restart
    // skips what the sink had rendered ahead of it, so then the only other stream
    // allowed is the one that makes the source we record. Any other output is left
    // alone (a device rewinds all it rendered; the monitor's timing then counts what
    // it has ahead).
    void restartUnusedNullSinkLocked()
    {
        // PipeWire's null sink renders nothing ahead: a restart would only glitch its
        // players, and asking would hold the start a round trip longer.
        if (m_heardSink == PA_INVALID_INDEX || m_pipewire)
            return;
        pa_context* const context = m_pulse.context();
        m_heardSinkRestartable = false;
        if (!m_pulse.runLocked(pa_context_get_sink_info_by_index(context, m_heardSink, &PulseCaptureCore::onHeardSinkInfo, this))
            || !m_heardSinkRestartable)
            return;
        m_heardSinkPlays = false;
        if (!m_pulse.runLocked(pa_context_get_sink_input_info_list(context, &PulseCaptureCore::onSinkInputInfo, this)))
            return;
        m_otherProgramHears = m_otherModuleHears = false;
        if (!m_pulse.runLocked(pa_context_get_source_output_info_list(context, &PulseCaptureCore::onOtherOutputInfo, this))
            || m_otherProgramHears || (m_heardSinkPlays && m_otherModuleHears))
            return;
        m_pulse.restartSinkLocked(m_heardSink);
    }
    static void onHeardSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info) {
            s->m_heardSinkIsNull = isNullSink(*info);
            s->m_heardSinkRestartable = s->m_heardSinkIsNull && (info->state == PA_SINK_IDLE || info->state == PA_SINK_RUNNING);
            s->m_heardMonitor = info->monitor_source;
        }
        if (eol != 0)
            s->m_pulse.signal();
    }
    static void onSinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info && info->sink == s->m_heardSink && !info->corked)
            s->m_heardSinkPlays = true;
        if (eol != 0)
            s->m_pulse.signal();
    }
    static void onOtherOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info && info->index != pa_stream_get_index(s->m_stream)) {
            // The stream that makes our own source out of the monitor hears nothing
            // we do not; others who record that source hear what it passes on.
            const bool ownChain = s->m_chainSink != PA_INVALID_INDEX && info->source == s->m_heardMonitor
                                  && s->m_sourceModule != PA_INVALID_INDEX && info->owner_module == s->m_sourceModule;
            const bool hears = info->source == s->m_heardMonitor || (s->m_chainSink != PA_INVALID_INDEX && info->source == s->m_sourceIndex);
            if (hears && !ownChain) {
                if (info->client != PA_INVALID_INDEX)
                    s->m_otherProgramHears = true;
                else
                    s->m_otherModuleHears = true;
            }
        }
        if (eol != 0)
            s->m_pulse.signal();
    }

    static uint32_t fragmentBytes(int milliseconds, const pa_sample_spec& spec)
    {
        return uint32_t(pa_usec_to_bytes(pa_usec_t(milliseconds) * PA_USEC_PER_MSEC, &spec));
    }

    void teardown()
    {
        m_pulse.stopThread();
        if (m_pulse.context())
            pa_context_set_subscribe_callback(m_pulse.context(), nullptr, nullptr);
        m_pulse.releaseStream(m_stream);
        m_onBlock = {};
        m_onFailure = {};
        m_held.clear();
        m_spareSamples.clear();
        m_heldFrames = 0;
    }

    // Runs on the loop's thread. A broken connection is the server's loss; a stream
    // ended on a connection still good is its device's (the server ends the streams
    // of a source or output that goes away).
    void reportFailure(AudioCaptureError::Kind kind)
    {
        if (!m_running || m_stopped || m_failedWhileRunning)
            return;
        pa_context* const context = m_pulse.context();
        if (!context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            kind = AudioCaptureError::Kind::serverUnavailable;
        m_failedWhileRunning = true;
        m_failure = makeError(kind, context);
        std::lock_guard gate(m_handlerGate);
        if (m_onFailure && !m_handlersClosed)
            m_onFailure(m_failure);
    }

    static void onStreamState(pa_stream* st, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(st)))
            s->reportFailure(AudioCaptureError::Kind::deviceUnavailable);
        s->m_pulse.signal();
    }
    static void onServerInfo(pa_context*, const pa_server_info* info, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (info) {
            s->m_defaultSource = QByteArray(info->default_source_name ? info->default_source_name : "");
            s->m_defaultSink = QByteArray(info->default_sink_name ? info->default_sink_name : "");
            s->m_pipewire = info->server_name && QByteArray(info->server_name).contains("PipeWire");
        }
        s->m_pulse.signal();
    }
    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info) {
            s->m_found = true;
            s->m_monitorName = QByteArray(info->monitor_source_name ? info->monitor_source_name : "");
            s->m_description = QString::fromUtf8(info->description ? info->description : info->name);
        }
        s->m_pulse.signal();
    }
    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (eol == 0 && info) {
            s->m_found = true;
            s->m_foundIndex = info->index;
            s->m_foundModule = info->owner_module;
            s->m_sourceMap = info->channel_map;
            s->m_sourceMonitorOf = info->monitor_of_sink;
            s->m_foundDescription = QString::fromUtf8(info->description ? info->description : info->name);
            const char* master = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE) : nullptr;
            s->m_sourceMaster = QByteArray(master ? master : "");
        }
        s->m_pulse.signal();
    }

    // Runs on the loop's thread. Copies only a block that must wait to be heard; the
    // handler copies what it is handed, and returns.
    static void onRead(pa_stream* st, size_t readable, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (!s->m_threadNamed) {
            // Named from the loop's own thread (which names itself as it starts), so
            // that a profiler or top tells the two tracks' capture apart.
            pthread_setname_np(pthread_self(), s->m_device == AudioCaptureDevice::microphone ? "capture-mic" : "capture-system");
            s->m_threadNamed = true;
        }
        if (!s->m_haveOrigin) {
            // Where the stream begins is asked of the server once data has come: the
            // answer then covers what was written, and the data waits for it in our
            // buffer (one round trip).
            // PipeWire hands every source a cycle's sound as the cycle runs, the output's
            // monitor included (nothing is rendered ahead): what came ends about now.
            if (s->m_pipewire && pa_stream_readable_size(st) > 0)
                s->setOrigin(std::nullopt);
            else if (!s->m_timingAsked && !s->m_stopped && pa_stream_readable_size(st) > 0 && !s->askTiming())
                s->setOrigin(std::nullopt);
            if (!s->m_haveOrigin)
                return;
        }
        s->drain(st, readable);
        // A monitor's blocks come before they are heard, by the output's render-ahead,
        // which changes as streams come and go; whether the count ran ahead of the
        // sound (a repeat) is asked of the server, now and then, while blocks come early.
        if (s->m_checkWanted && !s->m_timingAsked && !s->m_stopped && captureClockNow() - s->m_timingAskedAt > recheckSeconds)
            s->askTiming();
        // PulseAudio's count of what it kept tells a stall's loss (see serverLead); how it
        // stands against the count drifts with the device's clock, so it is read again now and then.
        else if (!s->m_pipewire && !s->m_timingBroken && !s->m_timingAsked && !s->m_stopped && !s->m_resyncing
                 && captureClockNow() - s->m_timingAskedAt > leadRecheckSeconds) {
            s->askTiming();
            s->m_leadOnly = true;
        }
        s->waitForMore();
    }

    // Short blocks (a null sink's monitor on PulseAudio, whose short latency keeps
    // each sound's start: the sink renders ahead by that latency and drops what it
    // renders again over a part already sent, whoever records it) are taken in
    // together: each block wakes this loop, which costs far more than taking it in.
    // One that comes while the loop was idle holds it until the interval since the
    // last such wait has passed; what came meanwhile then follows at once. The
    // blocks keep their counted time; only their arrival is later. The loop's lock
    // stays held, so a stop waits at most the interval. Not while the stream settles
    // or catches up after a stall, nor on PipeWire: arrivals are watched there.
    void waitForMore()
    {
        const double interval = m_options.readIntervalMilliseconds / 1000.0;
        if (m_pipewire || m_fragmentSeconds > shortFragmentSeconds || !m_haveOrigin || m_steadyFrom > 0 || m_resyncing
            || m_stopped || m_failedWhileRunning)
            return;
        const double now = captureClockNow();
        // Soon after the last wait: what came meanwhile, still coming in.
        if (now - m_waitedUntil < m_fragmentSeconds / 2)
            return;
        if (const double left = m_waitedUntil + interval - now; left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, interval)));
        m_waitedUntil = captureClockNow();
    }

    // The server's answer on where our stream stands takes up to three round trips:
    // the stream's timing, what its queue holds back, and for a source made from a
    // monitor the output's render-ahead. Only one is ever in flight.
    bool askTiming()
    {
        m_timingAsked = true;
        m_checkWanted = false;
        m_leadOnly = false;
        m_timingAskedAt = captureClockNow();
        if (pa_operation* op = pa_stream_update_timing_info(m_stream, &PulseCaptureCore::onTiming, this)) {
            pa_operation_unref(op);
            return true;
        }
        m_timingAsked = false;
        return false;
    }

    // PipeWire's server counts what it sent us, what it skipped included: the gap in
    // our count is exact there, where the lag after a stall swings with the load.
    // What it sent before it skipped is the oldest sound of the stall (what the
    // connection held); once we read again it skips to the newest fragment and goes
    // on from there. So the gap lies after whatever had been sent when an answer
    // still showed no skip, or, when the first answer already shows it, before the
    // last fragment that answer found sent.
    void askServerIndex()
    {
        if (m_indexAsked)
            return;
        m_indexAsked = true;
        m_indexAskedAt = captureClockNow();
        if (pa_operation* op = pa_stream_update_timing_info(m_stream, &PulseCaptureCore::onServerIndex, this))
            pa_operation_unref(op);
        else
            m_indexAsked = false;
    }
    static void onServerIndex(pa_stream* st, int success, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        s->m_indexAsked = false;
        if (s->m_stopped)
            return;
        const pa_timing_info* info = success ? pa_stream_get_timing_info(st) : nullptr;
        if (!info || info->read_index_corrupt || info->read_index < 0)
            return;
        // What we took from the stream, what it still holds for us, and the server's
        // count of what it sent (less what it still holds).
        const qint64 taken = s->m_framesDelivered + s->m_heldFrames;
        const qint64 queued = qint64(pa_stream_readable_size(st) / s->m_frameBytes);
        const qint64 skipped = info->read_index / qint64(s->m_frameBytes) - taken;
        const bool firstAnswer = !s->m_serverSkipBase;
        if (firstAnswer)
            s->m_serverSkipBase = skipped;
        s->noteServerLag(*info, taken);
        if (!s->m_resyncing || firstAnswer)
            return;
        const qint64 skip = skipped - *s->m_serverSkipBase;
        if (skip <= 0) {
            s->m_beforeSkipFrames = std::max(s->m_beforeSkipFrames, taken + queued);
            s->m_noSkipSaidAt = captureClockNow();
            if (s->m_liveSaidAt > 0)
                s->settleResync(s->m_noSkipSaidAt);
            s->drainHeld();
            s->armWake();
            return;
        }
        if (s->m_noSkipSaidAt == 0) {
            // It skipped before our first question: after the skip it sent the newest
            // fragment, and little more can have come since.
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(st);
            const qint64 fragment = attr ? qint64(attr->fragsize / s->m_frameBytes) : 0;
            s->m_beforeSkipFrames = std::max(s->m_beforeSkipFrames, taken + queued - fragment);
        }
        s->m_serverSkip = skip;
        *s->m_serverSkipBase = skipped;
        s->settleResync(captureClockNow());
        s->drainHeld();
        s->armWake();
    }

    static void onTiming(pa_stream* st, int success, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (s->m_stopped)
            return;
        const pa_timing_info* info = success ? pa_stream_get_timing_info(st) : nullptr;
        if (!info || info->write_index_corrupt || info->write_index < 0) {
            s->timingDone(false);
            return;
        }
        s->m_timing = *info;
        s->m_timingAt = captureClockNow();
        s->m_heldBack = 0;
        // What the server holds back in our stream's own queue (a derived source keeps
        // back what its master may still rewind) is older than the timing says.
        if (pa_operation* op = pa_context_get_source_output_info(s->m_pulse.context(), pa_stream_get_index(st),
                                                                 &PulseCaptureCore::onOutputInfo, s))
            pa_operation_unref(op);
        else
            s->askChainSink();
    }

    static void onOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (s->m_stopped || !s->m_stream)
            return;
        if (eol == 0) {
            if (info)
                s->m_heldBack = double(info->buffer_usec) / 1e6;
            return; // the end of the list comes next
        }
        s->askChainSink();
    }

    void askChainSink()
    {
        if (m_heardSink != PA_INVALID_INDEX) {
            if (pa_operation* op = pa_context_get_sink_info_by_index(m_pulse.context(), m_heardSink,
                                                                     &PulseCaptureCore::onChainSinkInfo, this)) {
                pa_operation_unref(op);
                return;
            }
        }
        timingDone(true);
    }

    static void onChainSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (s->m_stopped || !s->m_stream)
            return;
        if (eol == 0) {
            if (info) {
                // A block leaves the output as it renders, up to its configured latency ahead.
                s->m_renderAheadMost = double(info->configured_latency) / 1e6;
            }
            if (info && s->m_chainSink != PA_INVALID_INDEX && s->m_timing.source_usec == 0) {
                // The sink plays what it has rendered ahead: its latency now, plus the
                // time since the stream's answer, was its latency then.
                const double ahead = double(info->latency) / 1e6 + (captureClockNow() - s->m_timingAt);
                s->m_timing.sink_usec = pa_usec_t(std::max(0.0, ahead) * 1e6);
            }
            return;
        }
        s->timingDone(true);
    }

    void timingDone(bool timed)
    {
        m_timingAsked = false;
        const double now = captureClockNow();
        if (!m_haveOrigin) {
            setOrigin(timed ? std::optional(originFrom(m_timing)) : std::nullopt);
            if (timed) {
                m_renderAhead = std::max(m_renderAheadMost, double(m_timing.sink_usec) / 1e6) ;
                m_serverLead = serverLead(m_timing);
            }
            drain(m_stream);
            return;
        }
        if (!timed) {
            m_timingBroken = true;
            if (m_resyncing) // the lag alone tells the loss now
                settleResync(now);
            return;
        }
        m_renderAhead = std::max(m_renderAheadMost, double(m_timing.sink_usec) / 1e6);
        if (m_resyncing && !m_pipewire && m_serverLead) {
            // An answer the server gave before the stall cannot tell what it dropped in it.
            if (m_timingAskedAt < m_resyncFrom) {
                askTiming();
                return;
            }
            const double lead = serverLead(m_timing);
            if (lead - *m_serverLead > aheadTolerance && !keptAll(m_timing)) {
                // It dropped some: how much shows once the backlog is in (settleResync).
                m_serverSaidLoss = true;
                settleResync(now);
            } else {
                // It kept all: what comes is backlog, however late.
                endResync(now, 0, 0);
                m_serverLead = lead;
            }
            drain(m_stream);
            return;
        }
        // Only a prompt answer outside a stall is a measure of the stream at its own pace:
        // one held up by a stopped server may already count what it dropped meanwhile.
        if (!m_pipewire && !m_resyncing && m_jumpSeconds == 0 && now - m_timingAskedAt < stallSeconds)
            m_serverLead = serverLead(m_timing);
        // Asked for that alone: a backlog in the stream's queue would make the answer
        // below place a monitor earlier than it is.
        if (std::exchange(m_leadOnly, false))
            return;
        // The count ran ahead of the sound (the server repeated audio): the server's
        // answer places the stream earlier than the count does. The other way round
        // proves nothing (lost audio is never made up for).
        const double fresh = originFrom(m_timing);
        if (fresh < m_origin - aheadTolerance) {
            moveOrigin(fresh - m_origin);
            drain(m_stream); // a held block may be heard by now
        }
    }

    // Where the stream's first frame was heard, by the server's answer: at one instant
    // it had written `write_index` to us, the newest of it taken the source's latency
    // and what our queue holds back ago, and, for a monitor or a source made from one,
    // to be heard only after the output's render-ahead (a monitor delivers sound before
    // it plays; it is placed where it is heard).
    double originFrom(const pa_timing_info& info) const
    {
        const double at = captureClockNow() - double(pa_timeval_age(&info.timestamp)) / 1e6;
        const double newest = at - double(info.source_usec) / 1e6 - m_heldBack + double(info.sink_usec) / 1e6;
        return newest - double(info.write_index / qint64(m_frameBytes)) / m_format.sampleRate;
    }

    // How much later the server places the newest frame it kept for us than our count
    // does. Outside a stall that holds still (but for the device's clock drifting against
    // ours); what PulseAudio could not keep while we did not read is missing from its
    // count too, so after a stall it has grown only if the server dropped some, however
    // late and however unevenly a starved capture reads what it kept. The output's
    // render-ahead is left out: it changes as streams come and go, and drops nothing.
    // So is what the stream's queue holds (m_heldBack): the server counts that in
    // too, and after a stall it holds the backlog.
    double serverLead(const pa_timing_info& info) const
    {
        const double at = captureClockNow() - double(pa_timeval_age(&info.timestamp)) / 1e6;
        const double newest = at - double(info.source_usec) / 1e6;
        return newest - countedTime(info.write_index / qint64(m_frameBytes));
    }

    // PulseAudio drops what comes for a stream only while its queue is full. All it wrote
    // to us since the stall began, with what we had not read by then, bounds what that
    // queue can have held: well short of its length, nothing was dropped. (Under load
    // the answer may come late and that bound be loose; the lead above is the other witness.)
    bool keptAll(const pa_timing_info& info) const
    {
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
        if (!attr || attr->maxlength == uint32_t(-1))
            return false;
        const qint64 written = info.write_index / qint64(m_frameBytes);
        const qint64 queueFrames = qint64(attr->maxlength / m_frameBytes);
        return written - m_stallFrame < queueFrames - qint64(queueMarginSeconds * m_format.sampleRate);
    }

    void setOrigin(std::optional<double> origin)
    {
        // No answer: the data in our buffer ends about now.
        m_origin = origin ? *origin
                          : captureClockNow() - double(pa_stream_readable_size(m_stream) / m_frameBytes) / m_format.sampleRate;
        m_haveOrigin = true;
        // The newest frame came about now: the server's lag starts at nil (noteServerLag),
        // and time it dropped before its first answer shows as a rise too.
        m_serverLagFloor = 0;
        if (m_pipewire)
            askServerIndex();
        // From now on blocks may come less often; where arrivals place them, once
        // they have settled where the stream lies.
        if (m_settlingSeconds > 0)
            m_steadyFrom = captureClockNow() + m_settlingSeconds;
        else
            goSteady();
    }

    void goSteady()
    {
        m_steadyFrom = 0;
        const pa_buffer_attr* current = pa_stream_get_buffer_attr(m_stream);
        if (current && current->fragsize != m_steadyAttr.fragsize)
            if (pa_operation* op = pa_stream_set_buffer_attr(m_stream, &m_steadyAttr, nullptr, nullptr))
                pa_operation_unref(op);
    }

    // A peeked block stays acquired, in memory the server shares with us, until it
    // is dropped; when the connection breaks, the library waits on the loop's thread,
    // holding the loop's lock, for every such block to be let go. One kept across
    // callbacks would hold the loop for ever, and every stop behind it. So each block
    // is dropped in the callback that peeked it, and one that must wait to be heard
    // is copied into m_held first.
    // `readable`: what the read callback said is there. Data comes only on this
    // thread, so that is all there is; not asking again saves the client library's
    // checks (each a system call) on every block.
    void drain(pa_stream* st, std::optional<size_t> readable = std::nullopt)
    {
        takeIn(st, readable);
        armWake();
    }
    void takeIn(pa_stream* st, std::optional<size_t> readable)
    {
        // Data is taken in here alone (its arrival, a wake-up for a held block, a
        // timing answer: after a stall the loop runs its timers first). Nothing taken
        // for a while: this process or the server did not run. What the server kept
        // meanwhile comes now, at once; what it could not keep is missing from the
        // count, which then lags the clock by as much once the stream is live again.
        const double now = captureClockNow();
        if (m_haveOrigin && m_lastDrainAt > 0 && now - m_lastDrainAt > stallSeconds && !m_stopped && !m_resyncing) {
            beginResync(now);
        }
        m_lastDrainAt = now;
        if (m_steadyFrom > 0 && now >= m_steadyFrom && !m_resyncing && !m_stopped)
            goSteady();
        drainHeld();
        bool held = false;
        size_t left = readable ? *readable : pa_stream_readable_size(st);
        while (!m_stopped && left > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(st, &data, &bytes) < 0) {
                reportFailure(AudioCaptureError::Kind::streamFailed);
                return;
            }
            if (bytes == 0)
                return;
            left -= std::min(left, bytes);
            m_lastDataAt = now;
            const qint64 frames = qint64(bytes / m_frameBytes);
            const auto* samples = static_cast<const float*>(data);
            const double lag = now - countedTime(m_framesDelivered + m_heldFrames + frames);
            if (lostTimeSuspected(lag)) {
                beginResync(now);
                m_lagRose = true;
            }
            noteLag(lag, now);
            if (!m_held.empty() || partBeforeJump(frames) < frames || !handOn(samples, frames)) {
                HeldBlock block;
                block.frames = frames;
                if (samples)
                    block.samples = m_spareSamples.copied(samples, samples + frames * m_format.channelCount());
                m_held.push_back(std::move(block));
                m_heldFrames += frames;
                held = true;
            }
            pa_stream_drop(st);
        }
        if (m_resyncing && m_haveOrigin) {
            if (m_pipewire)
                askServerIndex();
            settleResync(now);
        } else if (m_pipewire && m_haveOrigin && !m_stopped && now - m_indexAskedAt >= serverLagAskSeconds) {
            askServerIndex(); // see noteServerLag
        }
        if (held)
            drainHeld();
    }

    // How long after its last frame's counted time a block comes. Delays only add to
    // it, so its least value over a while is the stream's own latency; a stall that
    // lost audio raises that least value by as much, once the backlog is in.
    void noteLag(double lag, double now)
    {
        if (m_resyncing) {
            // The server too may have been held up: until blocks come at their own
            // pace, what comes is backlog, however late or early it looks.
            if (now - m_resyncBlockAt > liveGapSeconds())
                m_liveFrom = now;
            m_resyncBlockAt = now;
            if (lag < m_resyncFloor - floorStep) {
                m_resyncFloor = lag;
                m_resyncFloorAt = now;
                m_blocksSinceFloor = 0;
            } else {
                m_resyncFloor = std::min(m_resyncFloor, lag);
                ++m_blocksSinceFloor;
            }
            return;
        }
        if (now - m_lagWindowFrom > lagWindowSeconds) {
            m_lagFloorBefore = m_lagFloor;
            m_lagFloor = infiniteLag;
            m_lagWindowFrom = now;
        }
        m_lagFloor = std::min(m_lagFloor, lag);
    }
    double lagFloor() const { return std::min(m_lagFloor, m_lagFloorBefore); }

    // PipeWire's graph drops cycles on a loaded machine, with no stall to show it:
    // from there on the count lags the clock by as much, and every sound after it
    // would be placed that much early. The server's own answers tell each drop
    // (noteServerLag); while it has given none, the arrivals must. There the origin
    // is the earliest any block came (checkDrift), so the stream's least lag is nil:
    // a block that comes later than that allows is watched as after a stall, held
    // until the lag shows whether time was lost, which then goes where that block
    // begins. A block only held up is followed by blocks at the least lag again, and
    // nothing moves.
    bool lostTimeSuspected(double lag) const
    {
        return m_pipewire && m_haveOrigin && !m_resyncing && !m_stopped && !m_failedWhileRunning && !m_serverSkipBase
            && lag > pipewireLostTolerance;
    }

    // PipeWire's PulseAudio server answers with how much it has written for us and
    // when it answered: the newest frame it has, against our count, lags by little
    // more than a graph cycle's phase, the same for every reader of the source and
    // untouched by how late this process reads. A dropped cycle raises that lag by a
    // cycle (21 ms) at once, for good, in every stream at the same moment; on a
    // loaded machine they add up to hundreds of ms. A rise beyond a cycle's jitter is
    // watched over a few answers, and their least value is time lost: a gap where the
    // stream stands then, so every reader keeps within a cycle or two of the clock,
    // rather than each letting the lag grow to a tolerance and taking it back at its
    // own moment. Blocks are not held meanwhile: a capture killed in that while would
    // lose them, and most rises are an answer's jitter.
    void noteServerLag(const pa_timing_info& info, qint64 taken)
    {
        if (!m_pipewire || !m_haveOrigin || m_stopped || m_failedWhileRunning || info.write_index_corrupt)
            return;
        if (m_resyncing) { // a stall's own watch tells its loss
            m_serverLagRose = false;
            return;
        }
        const double now = captureClockNow();
        const double at = now - double(pa_timeval_age(&info.timestamp)) / 1e6 - double(info.source_usec) / 1e6;
        // In our count: what it skipped (read_index beyond what we took) is no part of it.
        const qint64 newest = taken + (info.write_index - info.read_index) / qint64(m_frameBytes);
        const double lag = at - countedTime(newest);
        if (!m_serverLagRose) {
            if (lag <= m_serverLagFloor + serverLagStep) {
                m_serverLagFloor = std::min(m_serverLagFloor, lag);
                return;
            }
            m_serverLagRose = true;
            m_serverLagFrom = now;
            m_serverLagLeast = lag;
            m_serverLagAnswers = 1;
            return;
        }
        m_serverLagLeast = std::min(m_serverLagLeast, lag);
        ++m_serverLagAnswers;
        // A jump still to come is counted in the lag already; one at a time.
        if (now - m_serverLagFrom < serverLagWatchSeconds || m_serverLagAnswers < serverLagAnswersNeeded || m_jumpSeconds > 0)
            return;
        m_serverLagRose = false;
        const double lost = m_serverLagLeast - m_serverLagFloor;
        if (lost <= serverLagStep)
            return;
        m_jumpAtFrame = m_framesDelivered + m_heldFrames;
        m_jumpSeconds = lost;
    }

    // Where the counted timeline puts the start of a frame, a jump still to come included.
    double countedTime(qint64 frame) const
    {
        const double jump = m_jumpSeconds > 0 && frame > m_jumpAtFrame ? m_jumpSeconds : 0.0;
        return m_origin + double(frame) / m_format.sampleRate + jump;
    }

    void moveOrigin(double by)
    {
        m_origin += by;
        if (m_serverLead)
            *m_serverLead -= by;
        m_lagFloor -= by;
        m_lagFloorBefore -= by;
        m_resyncFloor -= by;
        m_serverLagFloor -= by;
        m_serverLagLeast -= by;
    }

    void beginResync(double now)
    {
        m_resyncing = true;
        m_resyncFrom = now;
        m_stallFrame = m_framesDelivered + m_heldFrames;
        m_resyncFloor = infiniteLag;
        m_resyncFloorAt = now;
        m_blocksSinceFloor = 0;
        m_liveFrom = m_resyncBlockAt = now;
        m_serverSkip.reset();
        m_beforeSkipFrames = m_stallFrame;
        m_liveSaidAt = m_noSkipSaidAt = 0;
        m_serverSaidLoss = false;
        m_lagRose = m_serverLagRose = false;
        if (m_pipewire)
            askServerIndex();
    }
    // Blocks further apart than this while catching up after a stall: the server has
    // not been sending live.
    double liveGapSeconds() const { return std::max(2.5 * m_fragmentSeconds, 0.25); }

    // Once the backlog is in (nothing more to read, and for a while no block came
    // sooner after its counted time than the earliest one did), the rise of the least
    // lag over what it was before the stall is what the server dropped. PulseAudio
    // kept the first of what came while nobody read, up to its queue's length, and
    // refused the rest: the gap ends where reading began again. PipeWire's server
    // says how much it skipped and, nearly, where (see askServerIndex); the lag
    // only serves there when it cannot say, or skipped nothing (the server itself
    // stood still), and the gap is then taken to begin where reading stopped.
    // The least lag is taken over blocks that came at the stream's own pace for a
    // while: PipeWire's server hands its backlog on late under load (a second or more
    // after reading began again), and its lag rises and falls by some 30 ms as its
    // cycles and our fragments fall in and out of step, so it is watched there for as
    // long as the least lag before the stall was. A stream that never comes steadily
    // is taken as it stands after a while.
    void settleResync(double now)
    {
        if (m_serverSkip) {
            // The server said how much it dropped and where: no need to watch the lag.
            endResync(now, double(*m_serverSkip) / m_format.sampleRate, m_beforeSkipFrames);
            return;
        }
        if (!m_pipewire && !m_timingBroken && m_serverLead && !m_serverSaidLoss) {
            // PulseAudio's answer tells whether it dropped anything (timingDone); the
            // lag of a capture still starved would take what it kept for lost.
            if (m_timingAsked || m_stopped || askTiming())
                return;
            m_serverSaidLoss = true; // no answer to be had: the lag tells
        }
        // A lag that rose while blocks kept coming has no backlog behind it to wait for.
        const double steady = m_pipewire && !m_lagRose ? lagWindowSeconds : settleSeconds;
        const bool waitedLong = now - m_resyncFrom >= longestSettleSeconds;
        if (pa_stream_readable_size(m_stream) > 0 || now - m_resyncFrom < settleSeconds
            || now - m_resyncFloorAt < settleSeconds || m_blocksSinceFloor < settleBlocks
            || (now - m_liveFrom < steady && !waitedLong))
            return;
        if (m_pipewire && m_serverSkipBase && !waitedLong) {
            // The lag says the stream is live: only an answer sent after that may say
            // the server skipped nothing.
            if (m_liveSaidAt == 0)
                m_liveSaidAt = now;
            if (m_noSkipSaidAt < m_liveSaidAt) {
                askServerIndex();
                return;
            }
        }
        const double before = m_lagRose ? 0.0 : lagFloor();
        const double lost = std::isfinite(before) ? m_resyncFloor - before : 0.0;
        if (lost <= (m_lagRose ? pipewireLostTolerance : aheadTolerance)) {
            endResync(now, 0, 0);
            return;
        }
        endResync(now, lost, m_pipewire ? m_stallFrame : qint64(std::llround((m_resyncFrom - lost - m_origin) * m_format.sampleRate)));
    }

    // The stream is live again: the counted timeline jumps by `lost` at frame `at`.
    void endResync(double now, double lost, qint64 at)
    {
        m_lagRose = false;
        m_resyncing = false;
        m_lagFloor = m_lagFloorBefore = infiniteLag;
        m_lagWindowFrom = now;
        if (lost > 0) {
            m_jumpAtFrame = std::max(at, m_framesDelivered);
            m_jumpSeconds = lost;
        }
    }

    void drainHeld()
    {
        while (!m_stopped && !m_held.empty()) {
            HeldBlock& held = m_held.front();
            const qint64 part = partBeforeJump(held.frames);
            if (!handOn(held.samples.empty() ? nullptr : held.samples.data(), part))
                break;
            m_heldFrames -= part;
            if (part < held.frames) {
                held.frames -= part;
                if (!held.samples.empty())
                    held.samples.erase(held.samples.begin(), held.samples.begin() + part * m_format.channelCount());
                continue;
            }
            m_spareSamples.giveBack(std::move(held.samples));
            m_held.pop_front();
        }
    }

    // How much of a block comes before the timeline's jump, all of it when none lies in it.
    qint64 partBeforeJump(qint64 frames) const
    {
        if (m_jumpSeconds > 0 && m_framesDelivered < m_jumpAtFrame && m_framesDelivered + frames > m_jumpAtFrame)
            return m_jumpAtFrame - m_framesDelivered;
        return frames;
    }

    // Hands a block on once it is heard; false, with a wake-up set, while it is not.
    bool handOn(const float* samples, qint64 frames)
    {
        if (m_jumpSeconds > 0 && m_framesDelivered >= m_jumpAtFrame && !m_resyncing) {
            const double jump = std::exchange(m_jumpSeconds, 0.0);
            m_origin += jump; // the lags noted meant the timeline after the jump already
        }
        double predicted = m_origin + double(m_framesDelivered) / m_format.sampleRate;
        checkDrift(frames, predicted);
        // A monitor's block comes before it is heard. It is handed on only once
        // heard: a consumer that stops at an instant may already have written
        // what it got, and sound played after the stop is no part of the recording.
        const double heardIn = predicted + double(frames) / m_format.sampleRate - captureClockNow();
        if (m_failedWhileRunning) {
            // The track ends where its loss was told: what was still to be heard, or
            // comes from where the server moved the stream, is no part of it.
            m_framesDelivered += frames;
            return true;
        }
        if (m_resyncing)
            return false;
        // PipeWire's monitor hands on what is being heard: no block waits there.
        if (heardIn > 0 && !m_pipewire) {
            // The next block's arrival hands it on, heard by then: the wake-up is for
            // when none comes, so that blocks do not wake the loop twice.
            wakeIn(heardIn + m_fragmentSeconds + heldBlockSlack);
            return false;
        }
        if (m_framesDelivered < m_staleFrames) {
            const qint64 skip = std::min(frames, m_staleFrames - m_framesDelivered);
            m_framesDelivered += skip;
            frames -= skip;
            predicted += double(skip) / m_format.sampleRate;
            if (samples)
                samples += skip * m_format.channelCount();
            if (frames == 0)
                return true;
        }
        AudioBlock block;
        block.samples = samples; // nullptr: a gap
        block.frames = frames;
        block.captureTime = predicted;
        block.channels = &m_format.channels;
        m_framesDelivered += frames;
        if (frames > 0) {
            std::lock_guard gate(m_handlerGate);
            if (m_onBlock && !m_handlersClosed)
                m_onBlock(block);
        }
        return true;
    }

    // Every held block asks for its wake-up; the timer is set once its caller has
    // taken in all that came (armWake): each setting writes to the loop's wake-up
    // pipe, and a server that hands a block on in many small pieces would pay
    // that for each piece. The last block held asks for the latest.
    void wakeIn(double seconds) { m_wakeWanted = pa_rtclock_now() + pa_usec_t(seconds * 1e6) + 1; }
    void armWake()
    {
        const pa_usec_t at = std::exchange(m_wakeWanted, 0);
        // Nothing held any more: what asked for it was handed on meanwhile.
        if (at == 0 || m_stopped || m_held.empty())
            return;
        if (m_wake)
            pa_context_rttime_restart(m_pulse.context(), m_wake, at);
        else
            m_wake = pa_context_rttime_new(m_pulse.context(), at, &PulseCaptureCore::onWake, this);
    }
    static void onWake(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        auto* s = static_cast<PulseCaptureCore*>(self);
        if (!s->m_stopped && s->m_stream && s->m_haveOrigin)
            s->drain(s->m_stream);
    }

    // Counting samples keeps each block's time exact, until the server repeats
    // data (a monitor replaying what a rewound sink rendered again): then the count
    // runs ahead of the clock. A microphone's block cannot arrive before its last
    // frame was captured, so one that does is re-anchored to its arrival; consumers
    // see the jump back in captureTime and drop the overlap. A monitor's block comes
    // ahead of its hearing by the output's render-ahead, which changes as streams
    // come and go, so its arrival proves nothing: the server's own account of where
    // the stream stands re-anchors it instead (timingDone), asked now and then while
    // blocks come early and at once when one comes earlier than the render-ahead.
    // (A late block proves nothing either: the server may simply have held it, so
    // lateness is never corrected.)
    void checkDrift(qint64 frames, double& predicted)
    {
        const double lateness = captureClockNow() - (predicted + double(frames) / m_format.sampleRate);
        const double tolerance = m_pipewire ? pipewireAheadTolerance : aheadTolerance;
        if (lateness >= -tolerance)
            return;
        if (m_heardSink == PA_INVALID_INDEX || m_timingBroken || m_pipewire) {
            const double ahead = m_heardSink != PA_INVALID_INDEX && !m_pipewire ? m_renderAhead : 0.0;
            if (lateness >= -(ahead + tolerance))
                return;
            moveOrigin(lateness + ahead);
            predicted += lateness + ahead;
            return;
        }
        // A monitor's block: how early it may come changes as streams come and go, so
        // the server is asked where the stream stands (see timingDone), at once when
        // the block is earlier than the render-ahead last heard of, else now and then.
        if (lateness < -(m_renderAhead + aheadTolerance) && !m_timingAsked && !m_stopped
            && captureClockNow() - m_timingAskedAt > urgentRecheckSeconds)
            askTiming();
        else
            m_checkWanted = true;
    }
    static constexpr double recheckSeconds = 0.25;
    static constexpr double leadRecheckSeconds = 2.0;
    // Short of its queue's length by this, PulseAudio cannot have dropped a block.
    static constexpr double queueMarginSeconds = 1.0;
    // Blocks come at least five times a second: a longer silence means this process
    // or the server did not run.
    static constexpr double stallSeconds = 1.0;
    // A backlog comes in at once: once the least lag has held this long, over a few
    // blocks, the stream is live again.
    static constexpr double settleSeconds = 0.3;
    static constexpr int settleBlocks = 3;
    static constexpr double longestSettleSeconds = 5.0;
    static constexpr double floorStep = 0.002; // a lower least lag by less than this is noise
    static constexpr double lagWindowSeconds = 1.0;
    static constexpr double infiniteLag = std::numeric_limits<double>::infinity();
    static constexpr double urgentRecheckSeconds = 0.05;
    static constexpr double aheadTolerance = 0.04;
    // On PipeWire arrival is the only clock: a block that comes early by more than a
    // short cycle's jitter shows where the stream stands.
    static constexpr double pipewireAheadTolerance = 0.01;
    static constexpr double heldBlockSlack = 0.005;
    // Blocks this short are taken in together (waitForMore); a device's own come less often.
    static constexpr double shortFragmentSeconds = 0.05;
    // A PipeWire stream's blocks end up to a graph cycle (43 ms at most) after the
    // newest sound they hold, as its cycles and our fragments fall in and out of step:
    // a least lag beyond that is time lost.
    static constexpr double pipewireLostTolerance = 0.05;
    static constexpr double pipewireStaleSeconds = 0.05;
    // Blocks come several times a second: none for this long and the stream is asked after.
    static constexpr double streamCheckSeconds = 2.0;
    // The server's lag (noteServerLag): asked this often; a rise beyond this is a
    // dropped cycle (21 ms) rather than an answer's jitter; watched this long.
    static constexpr double serverLagAskSeconds = 0.1;
    static constexpr double serverLagStep = 0.01;
    static constexpr double serverLagWatchSeconds = 0.2;
    static constexpr int serverLagAnswersNeeded = 2;
    static constexpr const char* standInSinkName = "auto_null";

    PulseCaptureOptions m_options;
    AudioCaptureDevice m_device;
    BlockHandler m_onBlock;
    FailureHandler m_onFailure;
    std::mutex m_handlerGate; // held while a handler runs
    bool m_handlersClosed = false;
    PulseLoop m_pulse;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_wake = nullptr; // hands on a block held until heard
    pa_time_event* m_streamCheck = nullptr; // asks whether the stream is still there (onStreamCheck)
    double m_lastDataAt = 0;
    bool m_streamAsked = false, m_streamSeen = false;
    pa_usec_t m_wakeWanted = 0;      // when a held block wants it to fire; armWake() sets it so (0: no change)
    bool m_found = false;
    bool m_running = false;
    std::atomic<bool> m_stopped{false};
    bool m_failedWhileRunning = false;
    // After blocks stopped coming for a while (this process or the server was stopped),
    // nothing is handed on until the server has said where the stream stands.
    bool m_resyncing = false;
    double m_resyncFrom = 0; // when blocks came again
    qint64 m_stallFrame = 0; // the first frame that came after the stall
    // The least lag of a block after its counted time (see noteLag): over this window
    // and the one before it, and since reading began again after a stall.
    double m_lagFloor = infiniteLag, m_lagFloorBefore = infiniteLag, m_lagWindowFrom = 0;
    double m_resyncFloor = infiniteLag, m_resyncFloorAt = 0;
    int m_blocksSinceFloor = 0;
    double m_resyncBlockAt = 0, m_liveFrom = 0; // the last block while catching up, and since when they came steadily
    qint64 m_heldFrames = 0;
    double m_lastDrainAt = 0;
    // Audio the server could not keep while we did not read: the counted timeline
    // jumps ahead by m_jumpSeconds at frame m_jumpAtFrame (counted from m_origin).
    double m_jumpSeconds = 0;
    qint64 m_jumpAtFrame = 0;
    // PipeWire's count of what it skipped in our stream (see askServerIndex): as first
    // answered, and in the current stall once it skipped; the frames known to precede that skip.
    std::optional<qint64> m_serverSkipBase, m_serverSkip;
    std::optional<double> m_serverLead; // PulseAudio's: see serverLead, as last read outside a stall
    bool m_serverSaidLoss = false;      // in this stall
    bool m_lagRose = false;             // this "stall" is a lag that rose while blocks came (lostTimeSuspected)
    bool m_serverLagRose = false;       // the server's lag rose: watched since m_serverLagFrom (noteServerLag)
    double m_serverLagFloor = infiniteLag, m_serverLagLeast = infiniteLag, m_serverLagFrom = 0; // outside such a rise, and since it
    int m_serverLagAnswers = 0;
    double m_indexAskedAt = 0;
    qint64 m_beforeSkipFrames = 0;
    bool m_indexAsked = false;
    double m_liveSaidAt = 0, m_noSkipSaidAt = 0; // in a stall: when the lag first said live, when the server last said no skip
    QByteArray m_recordedSink, m_recordedSource;
    QString m_description, m_foundDescription;
    AudioCaptureError m_failure; // the first failure while running
    struct HeldBlock {
        std::vector<float> samples; // empty: a gap
        qint64 frames = 0;
    };
    std::deque<HeldBlock> m_held; // copied from the stream, in order, until heard
    // Most blocks wait to be heard, one or two at a time: their memory is used again
    // rather than taken from the allocator and given back fifty times a second.
    SpareBuffers<float> m_spareSamples{4};
    QByteArray m_defaultSource, m_defaultSink, m_monitorName;
    pa_channel_map m_sourceMap{};
    uint32_t m_sourceMonitorOf = PA_INVALID_INDEX;
    uint32_t m_foundIndex = PA_INVALID_INDEX, m_foundModule = PA_INVALID_INDEX; // of the source last looked up
    uint32_t m_sourceIndex = PA_INVALID_INDEX;  // the source we record
    uint32_t m_sourceModule = PA_INVALID_INDEX; // the module that made it, if one did
    QByteArray m_sourceMaster;
    uint32_t m_chainSink = PA_INVALID_INDEX; // the sink whose monitor a derived source records
    uint32_t m_heardSink = PA_INVALID_INDEX; // the sink whose monitor this stream hears, if any
    bool m_heardSinkRestartable = false; // no device behind it, and it renders
    bool m_heardSinkPlays = false;       // a stream plays on it
    bool m_otherProgramHears = false;    // another program records its monitor, or the source we record from it
    bool m_otherModuleHears = false;     // a module's stream does (other than the one making our source)
    bool m_heardSinkIsNull = false;
    bool m_pipewire = false; // the server is PipeWire's
    uint32_t m_moduleAsked = PA_INVALID_INDEX, m_moduleHears = PA_INVALID_INDEX; // a module's stream, and the source it records
    uint32_t m_heardMonitor = PA_INVALID_INDEX;
    pa_timing_info m_timing{};
    double m_timingAt = 0;
    bool m_timingAsked = false;
    bool m_leadOnly = false; // the question in flight is only for serverLead
    double m_timingAskedAt = 0;
    bool m_checkWanted = false;
    bool m_timingBroken = false; // the server gave no usable timing: arrival alone re-anchors
    double m_renderAheadMost = 0;
    double m_renderAhead = 0; // how far ahead of its hearing a monitor's block may come, last we asked
    double m_heldBack = 0;
    pa_buffer_attr m_steadyAttr{};
    double m_fragmentSeconds = 0; // how often blocks come once steady
    double m_waitedUntil = 0;     // when the loop last waited for more blocks (waitForMore)
    double m_settlingSeconds = 0;  // blocks come more often this long from the origin
    double m_steadyFrom = 0;       // capture clock: when they may come less often; 0: they do
    AudioCaptureFormat m_format;
    size_t m_frameBytes = 4;
    bool m_haveOrigin = false;
    bool m_threadNamed = false;
    double m_origin = 0;
    qint64 m_framesDelivered = 0;
    qint64 m_staleFrames = 0; // the first frames a stream hands on are left out up to here
};

// Stopping takes the loop's lock and waits for its thread. Should the client library
// ever hold them for good (it waits on the loop's thread for memory a broken
// connection shares), a stop must still return, so that a recording can be
// finished and the application can quit: it is done aside, and after a time the
// stream is let go as it stands, its handlers closed.
class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(const PulseCaptureOptions& options, AudioCaptureDevice device)
        : m_core(std::make_shared<PulseCaptureCore>(options, device)), m_stopLimit(options.stopTimeoutMilliseconds) {}
    ~PulseCaptureStream() override { stop(); }

    Expected<AudioCaptureFormat, AudioCaptureError> start(BlockHandler onBlock, FailureHandler onFailure) override
    {
        if (!m_core)
            return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("already stopped")});
        m_running = true;
        return m_core->start(std::move(onBlock), std::move(onFailure));
    }

    Expected<void, AudioCaptureError> stop() override
    {
        if (!m_core || !std::exchange(m_running, false))
            return {};
        using Result = Expected<void, AudioCaptureError>;
        auto result = std::make_shared<std::promise<Result>>();
        std::future<Result> stopped = result->get_future();
        // The thread owns the stream too: one let go is freed if its stop ever ends.
        std::thread([core = m_core, result] {
            core->closeHandlers();
            result->set_value(core->stop());
        }).detach();
        if (stopped.wait_for(std::chrono::milliseconds(m_stopLimit)) == std::future_status::ready)
            return stopped.get();
        m_core.reset();
        return unexpected(AudioCaptureError{AudioCaptureError::Kind::streamFailed, QStringLiteral("the stream did not stop")});
    }

    QString deviceDescription() const override { return m_core ? m_core->description() : QString(); }
    QString deviceName() const override { return m_core ? m_core->deviceName() : QString(); }

private:
    std::shared_ptr<PulseCaptureCore> m_core;
    int m_stopLimit;
    bool m_running = false; // started, and not stopped since
};

} // namespace

PulseCaptureBackend::PulseCaptureBackend(PulseCaptureOptions options) : m_options(std::move(options)) {}

std::unique_ptr<AudioCaptureStream> PulseCaptureBackend::createStream(AudioCaptureDevice device)
{
    return std::make_unique<PulseCaptureStream>(m_options, device);
}

