#pragma once
// What FFmpeg's own tools read from an audio file: the stream's format and the
// decoded samples. Tests judge our files by them, not by our own reader.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <cmath>
#include <vector>

struct ProbedAudio {
    bool ok = false;
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
};

inline ProbedAudio probeAudio(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=codec_name,sample_rate,channels:format=duration"),
                                        QStringLiteral("-of"), QStringLiteral("json"), path});
    ProbedAudio r;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject s = o.value(QStringLiteral("streams")).toArray().at(0).toObject();
    r.codec = s.value(QStringLiteral("codec_name")).toString();
    r.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
    r.channels = s.value(QStringLiteral("channels")).toInt();
    r.duration = o.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    r.ok = !r.codec.isEmpty();
    return r;
}

// Seconds of audio in a track's stream file as it records (ADTS frames of 1024
// samples, the encoder's priming among them), as ffprobe counts its packets.
inline double streamedSeconds(const QString& partialAac)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                        QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets,sample_rate"),
                                        QStringLiteral("-of"), QStringLiteral("json"), partialAac});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return 0;
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject s = o.value(QStringLiteral("streams")).toArray().at(0).toObject();
    const double rate = s.value(QStringLiteral("sample_rate")).toString().toDouble();
    return rate > 0 ? s.value(QStringLiteral("nb_read_packets")).toString().toDouble() * 1024 / rate : 0;
}

// Decodes a file to mono float samples at 48 kHz through the ffmpeg tool.
inline std::vector<float> decodeMono(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("48000"),
                                       QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    std::vector<float> out;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return out;
    const QByteArray raw = p.readAllStandardOutput();
    out.resize(size_t(raw.size()) / sizeof(float));
    memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    return out;
}

inline double rms(const std::vector<float>& s, size_t from = 0, size_t to = size_t(-1))
{
    to = std::min(to, s.size());
    if (from >= to)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Strength of a frequency in a stretch of samples (one bin of a Fourier sum), on the
// same scale as rms: a pure tone of that frequency gives about its rms.
inline double toneLevel(const std::vector<float>& s, double hz, size_t from = 0, size_t to = size_t(-1))
{
    to = std::min(to, s.size());
    if (from >= to)
        return 0;
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        const double a = 2 * M_PI * hz * double(i) / 48000.0;
        re += s[i] * std::cos(a);
        im += s[i] * std::sin(a);
    }
    return std::sqrt(re * re + im * im) * std::sqrt(2.0) / double(to - from);
}
