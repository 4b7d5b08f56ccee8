#pragma once
// Track files whose sound tells where on the timeline it comes from: a tone gated
// on for the first 200 ms of every 250 ms, so each rise marks a multiple of 0.25 s,
// with a silent stretch to seek into and out of.
#include "audio/AacTrackFile.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

struct MarkedTracks {
    static constexpr double period = 0.25, gateOn = 0.2;
    double silentFrom = 30, silentTo = 60;

    float value(double t, double hz) const
    {
        if (t >= silentFrom && t < silentTo)
            return 0.f;
        if (std::fmod(t, period) >= gateOn)
            return 0.f;
        return 0.3f * float(std::sin(2 * M_PI * hz * t));
    }
    bool write(const QString& path, double seconds, TrackFileKind kind, double hz) const
    {
        const int channels = AacTrackFile::channels(kind);
        const qint64 frames = qint64(seconds * 48000);
        std::vector<float> pcm(size_t(frames * channels));
        for (qint64 f = 0; f < frames; ++f) {
            const float v = value(double(f) / 48000, hz);
            for (int c = 0; c < channels; ++c)
                pcm[size_t(f * channels + c)] = v;
        }
        return AacTrackFile::writeFromPcm(path, pcm.data(), frames, channels, 48000, kind).has_value();
    }
};

// Where the sound rises after at least 30 ms of silence, from sample `from` on
// (sound right at `from` counts as a rise).
inline std::vector<qint64> soundRises(const std::vector<float>& s, qint64 from, float threshold = 0.02f)
{
    std::vector<qint64> rises;
    qint64 quiet = 1440;
    for (qint64 i = std::max<qint64>(from, 0); i < qint64(s.size()); ++i) {
        if (std::abs(s[size_t(i)]) < threshold) {
            ++quiet;
            continue;
        }
        if (quiet >= 1440)
            rises.push_back(i);
        quiet = 0;
    }
    return rises;
}

// The first sample at or after `from` that is not silent.
inline qint64 firstSound(const std::vector<float>& s, qint64 from, float threshold = 0.02f)
{
    for (qint64 i = std::max<qint64>(from, 0); i < qint64(s.size()); ++i)
        if (std::abs(s[size_t(i)]) >= threshold)
            return i;
    return -1;
}

// The marked sound of MarkedTracks (a tone gated on for 200 ms of every 250 ms, no
// silent stretch) played for `seconds` until the object dies: into `sink`, or with
// none into the default output, following it as it changes as players do. A short
// latency keeps a moved player's sound close to where it was heard.
class MarkedPlayback {
public:
    // `aheadMs`: how far ahead the player renders. Far ahead, a player starved on a loaded
    // machine never underruns (which would shift every later mark), but a null output then
    // renders as far ahead while nothing records its monitor.
    MarkedPlayback(const QString& sink, double hz, double seconds, int aheadMs = 100)
    {
        MarkedTracks marks;
        marks.silentFrom = marks.silentTo = -1;
        const qint64 frames = qint64(seconds * 48000);
        std::vector<float> pcm(size_t(frames * 2));
        for (qint64 f = 0; f < frames; ++f)
            pcm[size_t(2 * f)] = pcm[size_t(2 * f + 1)] = marks.value(double(f) / 48000, hz);
        QFile file(m_dir.filePath(QStringLiteral("marked.raw")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * sizeof(float)));
        file.close();
        QStringList args{QStringLiteral("--raw"), QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=%1").arg(aheadMs)};
        if (!sink.isEmpty())
            args << QStringLiteral("-d") << sink;
        m_process.start(QStringLiteral("paplay"), args << file.fileName());
        m_process.waitForStarted();
    }
    ~MarkedPlayback()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
