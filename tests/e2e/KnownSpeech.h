#pragma once
// The read-aloud speech the end-to-end test plays on each side, with the words each
// clip is known to say (the reference transcripts that come with pocketsphinx-testdata),
// and what a transcript of a recording of it must hold: most known words of every clip
// heard whole, in segments of its side at the clip's place, and segments from the
// recording's start to its end.
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace KnownSpeech {

inline QString dataFolder() { return QStringLiteral("/usr/share/pocketsphinx/test/data"); }

// Words only, lower case: sentences compared whatever their punctuation and capitals.
inline QStringList wordsOf(const QString& text)
{
    static const QRegularExpression nonWords(QStringLiteral("[^\\w']+"));
    return text.toLower().split(nonWords, Qt::SkipEmptyParts);
}

// A reference transcript: a line "<s> the words </s> (clip name)" for each clip.
inline QHash<QString, QStringList> transcripts(const QString& path)
{
    static const QRegularExpression line(QStringLiteral("^\\s*(?:<s>)?(.*?)(?:</s>)?\\s*\\(([^)]+)\\)\\s*$"));
    QHash<QString, QStringList> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            out.insert(m.captured(2).trimmed(), wordsOf(m.captured(1)));
    }
    return out;
}

// Seconds of a clip as the test data keeps it: 16 kHz 16-bit mono, a WAV file (whose
// data chunk is read) or headerless ".raw".
inline double clipSeconds(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = f.readAll();
    if (path.endsWith(QLatin1String(".raw")))
        return double(bytes.size()) / 32000;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at + 4);
        const quint32 size = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        if (id == "data")
            return double(std::min<qint64>(size, bytes.size() - at - 8)) / 32000;
        at += 8 + qsizetype(size) + (size & 1);
    }
    return 0;
}

struct Clip {
    QString file;
    double seconds = 0;
    QStringList words; // none where the test data gives no transcript
};

// Clips played one after another, each followed by `gap` seconds of silence, over
// and over (as SpeechPlayback plays a list of files).
struct Voice {
    QList<Clip> clips;
    double gap = 1.5;

    QStringList files() const
    {
        QStringList out;
        for (const Clip& c : clips)
            out << c.file;
        return out;
    }
    double pass() const
    {
        double out = 0;
        for (const Clip& c : clips)
            out += c.seconds + gap;
        return out;
    }
    bool complete() const
    {
        return !clips.isEmpty() && std::all_of(clips.begin(), clips.end(), [](const Clip& c) { return c.seconds > 0; });
    }
};

// The clips a side plays, in order, with what each is known to say from `transcript`
// (a file of the test data; a clip it does not name says nothing known).
inline Voice voice(const QStringList& files, const QString& transcript, double gap)
{
    const QHash<QString, QStringList> said = transcripts(dataFolder() + QLatin1Char('/') + transcript);
    Voice v;
    v.gap = gap;
    for (const QString& file : files)
        v.clips << Clip{file, clipSeconds(file), said.value(QFileInfo(file).completeBaseName())};
    return v;
}

struct Segment {
    double start = 0; // seconds from the meeting's start
    double end = 0;
    QString text;
};

// One clip as heard in a track: where it lies there, and which of its known words
// the segments around it hold.
struct HeardClip {
    QString name;
    double at = 0;
    double seconds = 0;
    QStringList known; // distinct
    QStringList found;
    double share() const { return known.isEmpty() ? 1 : double(found.size()) / double(known.size()); }
};

struct Hearing {
    double shift = 0; // seconds of the playback before the meeting's time 0 (modulo a pass)
    QList<HeardClip> clips;
    double together = 0; // seconds the clips and their segments lie together
    int found() const
    {
        int n = 0;
        for (const HeardClip& c : clips)
            n += int(c.found.size());
        return n;
    }
    // Known words heard, less those of the same clips not heard: a placement that takes
    // in one clip more gains only if most of that clip's words are where it puts it.
    int score() const
    {
        int n = 0;
        for (const HeardClip& c : clips)
            n += 2 * int(c.found.size()) - int(c.known.size());
        return n;
    }
};

// The clips with known words that lie whole in the track [trackStart, trackEnd] (meeting
// seconds), `margin` from its ends, when the playback's time 0 was `shift` seconds before
// the meeting's, each with the known words that the segments lying with it (give or take
// `slack`) hold. The margin spares a clip whose first or last word the track may have
// cut, as the placement is only known to a few tenths of a second, and the recogniser's
// first moments, while it learns the track's level.
inline Hearing hear(const Voice& voice, const QList<Segment>& segments, double trackStart, double trackEnd, double shift,
                    double slack = 0.5, double margin = 1.0)
{
    Hearing h;
    h.shift = shift;
    const double pass = voice.pass();
    if (pass <= 0)
        return h;
    for (double passStart = 0; passStart - shift < trackEnd; passStart += pass) {
        double t = passStart;
        for (const Clip& clip : voice.clips) {
            const double at = t - shift;
            t += clip.seconds + voice.gap;
            if (clip.words.isEmpty() || at < trackStart + margin || at + clip.seconds > trackEnd - margin)
                continue;
            HeardClip heard{QFileInfo(clip.file).completeBaseName(), at, clip.seconds, {}, {}};
            // A segment is the clip's when at least half of the shorter of the two lie
            // together: a neighbour's segment that only touches the clip's edge is not.
            QSet<QString> near;
            for (const Segment& s : segments) {
                const double together = std::min(s.end, at + clip.seconds + slack) - std::max(s.start, at - slack);
                if (together > 0 && together >= 0.5 * std::min(s.end - s.start, clip.seconds)) {
                    for (const QString& w : wordsOf(s.text))
                        near.insert(w);
                    h.together += std::max(0.0, std::min(s.end, at + clip.seconds) - std::max(s.start, at));
                }
            }
            for (const QString& w : clip.words) {
                if (heard.known.contains(w))
                    continue;
                heard.known << w;
                if (near.contains(w))
                    heard.found << w;
            }
            h.clips << heard;
        }
    }
    return h;
}

// Where the playback lies against the track is read from the words themselves: of
// every placement within one pass, the one where the segments hold the most known
// words, less the known words of its clips they miss (and, of those, lie the longest
// with their clips). No guess of how long the sound server took to start playing is
// needed. Counting the misses keeps a placement from winning by taking in one clip
// more at the track's end while it moves every clip off its own words.
inline Hearing bestHearing(const Voice& voice, const QList<Segment>& segments, double trackStart, double trackEnd)
{
    Hearing best;
    bool any = false;
    const double pass = voice.pass();
    for (double shift = 0; shift < pass; shift += 0.05) {
        Hearing h = hear(voice, segments, trackStart, trackEnd, shift);
        if (!any || h.score() > best.score() || (h.score() == best.score() && h.together > best.together)) {
            best = std::move(h);
            any = true;
        }
    }
    return best;
}

inline QString describe(const Hearing& h)
{
    QStringList out;
    out << QStringLiteral("the playback placed %1 s before the meeting's start (modulo a pass)").arg(h.shift, 0, 'f', 2);
    for (const HeardClip& c : h.clips)
        out << QStringLiteral("  %1 at %2-%3 s: %4 of %5 known words (%6)")
                   .arg(c.name)
                   .arg(c.at, 0, 'f', 1)
                   .arg(c.at + c.seconds, 0, 'f', 1)
                   .arg(c.found.size())
                   .arg(c.known.size())
                   .arg(c.known.join(QLatin1Char(' ')));
    return out.join(QLatin1Char('\n'));
}

} // namespace KnownSpeech
