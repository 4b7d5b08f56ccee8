#pragma once
// Real track files and canned cloud answers for the processor's tests and benchmark.
#include "TestHttpServer.h"
#include "audio/AacTrackFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace ProcessorTestSupport {

// 16 kHz 16-bit mono raw speech from pocketsphinx's test data.
inline std::vector<float> rawSpeech(const QString& name = QStringLiteral("goforward"))
{
    QFile f(QStringLiteral("/usr/share/pocketsphinx/test/data/%1.raw").arg(name));
    std::vector<float> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = f.readAll();
    const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
    out.reserve(size_t(bytes.size() / 2));
    for (qsizetype i = 0; i < bytes.size() / 2; ++i)
        out.push_back(float(s[i]) / 32768.f);
    return out;
}

// Real speech recordings one after another, with a second of silence between
// them, until `seconds` are filled.
inline std::vector<float> speechOfLength(double seconds)
{
    const std::vector<std::vector<float>> clips{rawSpeech(QStringLiteral("goforward")),
                                                rawSpeech(QStringLiteral("something")),
                                                rawSpeech(QStringLiteral("numbers"))};
    const size_t total = size_t(seconds * 16000);
    std::vector<float> out;
    out.reserve(total);
    for (size_t i = 0; out.size() < total; ++i) {
        const auto& clip = clips[i % clips.size()];
        out.insert(out.end(), clip.begin(), clip.end());
        out.insert(out.end(), 16000, 0.f);
    }
    out.resize(total);
    return out;
}

// A track file as the recorder writes it.
inline bool writeTrack(const QString& path, const std::vector<float>& pcm16k, TrackFileKind kind)
{
    return bool(AacTrackFile::writeFromPcm(path, pcm16k.data(), qint64(pcm16k.size()), 1, 16000, kind));
}

inline QByteArray insightAnswer()
{
    return QJsonDocument(QJsonObject{{"markdown", "## Notas\n- Avanzar"},
                                     {"decisions", QJsonArray{"Avanzar diez metros"}},
                                     {"action_items", QJsonArray{QJsonObject{{"title", "Medir"}, {"owner", "Ana"}}}},
                                     {"topics", QJsonArray{"avance"}},
                                     {"follow_up_email", "Hola"},
                                     {"generator", "nube-1"}})
        .toJson(QJsonDocument::Compact);
}

} // namespace ProcessorTestSupport
