#pragma once
// Plays known audio into the test environment's null sinks: into the default
// output (what the system-audio track hears) or into the microphone's feed.
#include "platform/AudioCapture.h"
#include "platform/PulseLoop.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

inline QString systemSinkName() { return qEnvironmentVariable("MERIVANE_TEST_SYSTEM_SINK", QStringLiteral("sys_out")); }
inline QString microphoneFeedName() { return qEnvironmentVariable("MERIVANE_TEST_MIC_FEED", QStringLiteral("mic_feed")); }

// Whether the test environment's sound server is PipeWire's (MERIVANE_SOUND_SERVER=pipewire).
inline bool soundServerIsPipeWire()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return p.waitForFinished(10000) && p.readAllStandardOutput().contains("on PipeWire");
}

// How many streams the sound server plays (or holds) on its outputs now.
inline int serverPlaybackStreams()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!p.waitForFinished(10000))
        return -1;
    return int(QString::fromUtf8(p.readAllStandardOutput()).count(QLatin1Char('\n')));
}

// A tone of `hz` for `seconds`, made with sox, played with paplay (with its default,
// large buffer unless `playerArgs` say otherwise) until the object dies.
class TonePlayback {
public:
    TonePlayback(const QString& sink, double hz, double seconds, int channels = 2, double volume = 0.5,
                 const QStringList& playerArgs = {})
    {
        m_file = m_dir.filePath(QStringLiteral("tone.wav"));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                  QStringLiteral("-c"), QString::number(channels), QStringLiteral("-b"),
                                                  QStringLiteral("16"), m_file, QStringLiteral("synth"), QString::number(seconds),
                                                  QStringLiteral("sine"), QString::number(hz), QStringLiteral("vol"),
                                                  QString::number(volume)});
        m_process.start(QStringLiteral("paplay"), QStringList(playerArgs) << QStringLiteral("-d") << sink << m_file);
        m_process.waitForStarted();
    }
    ~TonePlayback()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() const { return m_process.state() != QProcess::NotRunning || m_process.exitCode() == 0; }
    // Until the player has handed the whole tone to the server and exited.
    bool played() { return m_process.waitForFinished(10000) && m_process.exitCode() == 0; }

private:
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_process;
};

// Real speech (pocketsphinx-testdata's read-aloud clips, one after another and
// repeated) for `seconds`, played until the object dies: at the clips' own 16 kHz,
// which the sound server resamples, or resampled to `rate` beforehand.
class SpeechPlayback {
public:
    static QStringList clips()
    {
        const QDir dir(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox"));
        QStringList files;
        for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
        return files;
    }
    static bool available() { return !clips().isEmpty(); }
    // A second speaker for the other side: the test data's other recordings.
    static QStringList otherVoice()
    {
        const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data");
        QStringList files;
        for (const QString& name : QDir(data + QStringLiteral("/cards")).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
            files << data + QStringLiteral("/cards/") + name;
        for (const char* raw : {"goforward.raw", "numbers.raw", "something.raw"})
            files << data + QLatin1Char('/') + QLatin1String(raw);
        return files;
    }

    // `rate` 0: the clips' own rate. `reversed`: the clips in the other order, so that
    // two tracks do not carry the same words.
    SpeechPlayback(const QString& sink, double seconds, int rate = 0, bool reversed = false)
    {
        QStringList files = clips();
        if (reversed)
            std::reverse(files.begin(), files.end());
        m_file = m_dir.filePath(QStringLiteral("speech.wav"));
        QStringList args = files;
        args << QStringLiteral("-c") << QStringLiteral("1") << QStringLiteral("-b") << QStringLiteral("16");
        if (rate > 0)
            args << QStringLiteral("-r") << QString::number(rate);
        args << m_file << QStringLiteral("repeat") << QString::number(int(seconds / 24) + 1);
        QProcess::execute(QStringLiteral("sox"), args);
        play(sink);
    }
    // `files` (a voice of the caller's choice; ".raw" ones as the test data keeps them,
    // 16 kHz 16-bit mono) one after another, each followed by `gapSeconds` of silence
    // so that a recogniser hears where one ends, repeated for `seconds`.
    SpeechPlayback(const QString& sink, const QStringList& files, double seconds, double gapSeconds)
    {
        const QString gap = m_dir.filePath(QStringLiteral("gap.wav"));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                  QStringLiteral("16"), gap, QStringLiteral("trim"), QStringLiteral("0"),
                                                  QString::number(gapSeconds)});
        QStringList args;
        for (const QString& file : files) {
            if (file.endsWith(QLatin1String(".raw")))
                args << QStringLiteral("-t") << QStringLiteral("raw") << QStringLiteral("-r") << QStringLiteral("16000")
                     << QStringLiteral("-e") << QStringLiteral("signed") << QStringLiteral("-b") << QStringLiteral("16")
                     << QStringLiteral("-c") << QStringLiteral("1");
            args << file << gap;
        }
        m_file = m_dir.filePath(QStringLiteral("speech.wav"));
        // Each pass lasts at least its gaps.
        const int passes = int(seconds / (gapSeconds * double(std::max<qsizetype>(files.size(), 1)))) + 1;
        args << QStringLiteral("-c") << QStringLiteral("1") << QStringLiteral("-b") << QStringLiteral("16") << m_file
             << QStringLiteral("repeat") << QString::number(passes);
        QProcess::execute(QStringLiteral("sox"), args);
        play(sink);
    }
    ~SpeechPlayback()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    void play(const QString& sink)
    {
        m_process.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, m_file});
        m_process.waitForStarted();
    }

    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_process;
};

// Playback streams of our own, connected held to the given sinks, on a loop of
// their own: to play at a chosen instant, or to hear what the server does to an
// output. Members of subclasses that the loop's callbacks touch are guarded by its lock.
class HeldPlaybackStreams {
public:
    explicit HeldPlaybackStreams(const QStringList& sinks, double bufferSeconds = 0) : m_loop(5000)
    {
        if (!m_loop.start())
            return;
        m_loop.lock();
        m_ok = connectLocked(sinks, bufferSeconds);
        m_loop.unlock();
    }
    ~HeldPlaybackStreams()
    {
        m_loop.stopThread();
        for (pa_stream* st : m_streams) {
            pa_stream_set_state_callback(st, nullptr, nullptr);
            pa_stream_set_suspended_callback(st, nullptr, nullptr);
            pa_stream_disconnect(st);
            pa_stream_unref(st);
        }
        m_loop.release();
    }
    HeldPlaybackStreams(const HeldPlaybackStreams&) = delete;
    HeldPlaybackStreams& operator=(const HeldPlaybackStreams&) = delete;
    bool ok() const { return m_ok; }

protected:
    static constexpr pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    PulseLoop m_loop;
    std::vector<pa_stream*> m_streams;
    bool m_ok = false;

private:
    bool connectLocked(const QStringList& sinks, double bufferSeconds)
    {
        if (!m_loop.connectLocked({}, [] {}))
            return false;
        pa_buffer_attr attr;
        attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferSeconds * 1e6), &spec));
        for (const QString& sink : sinks) {
            pa_stream* st = pa_stream_new(m_loop.context(), "test", &spec, nullptr);
            if (!st)
                return false;
            m_streams.push_back(st);
            pa_stream_set_state_callback(st, [](pa_stream*, void* loop) { static_cast<PulseLoop*>(loop)->signal(); }, &m_loop);
            const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | (bufferSeconds > 0 ? PA_STREAM_ADJUST_LATENCY : 0));
            if (pa_stream_connect_playback(st, sink.toUtf8().constData(), bufferSeconds > 0 ? &attr : nullptr, flags, nullptr, nullptr) < 0)
                return false;
        }
        const bool settled = m_loop.waitLocked([&] {
            return std::all_of(m_streams.begin(), m_streams.end(), [](pa_stream* st) {
                return pa_stream_get_state(st) == PA_STREAM_READY || !PA_STREAM_IS_GOOD(pa_stream_get_state(st));
            });
        });
        return settled && std::all_of(m_streams.begin(), m_streams.end(),
                                      [](pa_stream* st) { return pa_stream_get_state(st) == PA_STREAM_READY; });
    }
};

// One short, sharp-edged tone burst played into several sinks at one instant:
// each sink gets a stream of its own, filled while held, and all are released
// together. Where the burst lands in two recordings tells whether they place one
// sound at the same instant.
class SimultaneousBurst : public HeldPlaybackStreams {
public:
    static constexpr double seconds = 0.15, hz = 1000, level = 0.5;

    explicit SimultaneousBurst(const QStringList& sinks) : HeldPlaybackStreams(sinks, 0.04)
    {
        // The burst, then silence, so that the release rather than a refill starts it.
        std::vector<float> data(size_t(2 * 48000 * (seconds + 0.2)), 0.f);
        for (size_t f = 0; f < size_t(seconds * 48000); ++f)
            data[2 * f] = data[2 * f + 1] = float(level * std::sin(2 * M_PI * hz * double(f) / 48000));
        m_loop.lock();
        for (pa_stream* st : m_streams)
            m_ok = m_ok && pa_stream_write(st, data.data(), data.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) >= 0;
        m_loop.unlock();
    }

    // Releases every stream at once; returns that instant on the capture clock.
    double play()
    {
        m_loop.lock();
        const double at = captureClockNow();
        for (pa_stream* st : m_streams)
            if (pa_operation* op = pa_stream_cork(st, 0, nullptr, nullptr))
                pa_operation_unref(op);
        m_loop.unlock();
        return at;
    }
};
