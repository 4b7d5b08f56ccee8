/*
 * Builds Markdown from a meeting: either its transcript with a clock time on each paragraph, or
 * one document with Spanish headings. The overloads given just a meeting first read its stored
 * texts, return nothing if that fails, and otherwise pass the result to the overload that does the
 * formatting. The full document reuses the transcript rendering for its last section. Times and
 * durations go through one clamping helper, so odd numbers cannot reach the integer arithmetic.
 */
#include "MeetingExport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whole units toward zero; negative and NaN give 0, values beyond the integer
// range are held at its end rather than wrapping.
qint64 wholeNonNegative(double value)
{
    // Negated on purpose: comparisons with NaN are false, so NaN returns here too, where `value <=
    // 0` would let it through to the cast.
    if (!(value > 0))
        return 0;
    // Just below 2^63; casting a double beyond the qint64 range is undefined behaviour.
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(std::trunc(value));
}

QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString clockText(double seconds)
{
    const qint64 s = wholeNonNegative(seconds);
    // 3599.9 gives "59:59" and 3600 gives "01:00:00"; two digits is a minimum width, so 100 hours
    // shows all three.
    if (s < 3600)
        return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
    return twoDigits(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60) + QLatin1Char(':') + twoDigits(s % 60);
}

QString durationText(double seconds)
{
    // Seconds left over are dropped: 59 s gives "0 min", 3725 s gives "1 h 2 min". An end before
    // the start gives "0 min".
    const qint64 minutes = wholeNonNegative(seconds / 60);
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    return QString::number(minutes / 60) + QStringLiteral(" h ") + QString::number(minutes % 60) + QStringLiteral(" min");
}

QString dateText(Timestamp t, const QLocale& locale, const QTimeZone& timeZone)
{
    // Long date with the short time, joined as the locale's own date-time formats join them.
    const QString format = locale.dateFormat(QLocale::LongFormat) + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
    return locale.toString(t.toDateTime().toTimeZone(timeZone), format);
}

} // namespace

namespace MeetingExport {

std::optional<QString> transcriptMarkdown(const Meeting& meeting)
{
    const auto segments = meeting.transcriptSegments.read();
    if (!segments)
        return std::nullopt;
    return transcriptMarkdown(*segments);
}

QString transcriptMarkdown(const std::vector<TranscriptSegment>& segments)
{
    // Sorting pointers leaves the caller's vector untouched and copies no texts; they stay valid
    // because `segments` does not change during the call.
    std::vector<const TranscriptSegment*> ordered;
    ordered.reserve(segments.size());
    for (const auto& segment : segments)
        ordered.push_back(&segment);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TranscriptSegment* a, const TranscriptSegment* b) { return a->startTime < b->startTime; });

    QStringList paragraphs;
    paragraphs.reserve(qsizetype(ordered.size()));
    for (const auto* segment : ordered)
        paragraphs.append(QStringLiteral("**[") + clockText(segment->startTime) + QStringLiteral("] ")
                          + displayName(segment->speaker) + QStringLiteral(":** ") + segment->text);
    return paragraphs.join(QStringLiteral("\n\n"));
}

std::optional<QString> markdownExport(const Meeting& meeting, Timestamp now, const QLocale& locale,
                                      const QTimeZone& timeZone)
{
    const auto texts = meeting.readTexts();
    if (!texts)
        return std::nullopt;
    return markdownExport(meeting, *texts, now, locale, timeZone);
}

QString markdownExport(const Meeting& meeting, const Meeting::Texts& texts, Timestamp now, const QLocale& locale,
                       const QTimeZone& timeZone)
{
    QStringList lines;
    lines << QStringLiteral("# ") + meeting.title << QString();
    lines << QStringLiteral("- Fecha: ") + dateText(meeting.startedAt, locale, timeZone);
    const Timestamp end = meeting.endedAt ? *meeting.endedAt : now;
    lines << QStringLiteral("- Duración: ") + durationText(end.secondsSince(meeting.startedAt));
    if (!meeting.participants.empty()) {
        QStringList names;
        for (const auto& p : meeting.participants)
            names.append(p.name);
        lines << QStringLiteral("- Participantes: ") + names.join(QStringLiteral(", "));
    }
    // Trimming only decides whether the section appears; the notes are written with their own
    // whitespace.
    if (!meeting.notes.trimmed().isEmpty())
        lines << QString() << QStringLiteral("## Mis notas") << QString() << meeting.notes;
    if (meeting.summary && !meeting.summary->markdown.isEmpty())
        lines << QString() << QStringLiteral("## Notas mejoradas") << QString() << meeting.summary->markdown;
    // Timed segments win over the plain transcript; with neither, the heading is left out.
    if (!texts.segments.empty())
        lines << QString() << QStringLiteral("## Transcripción") << QString() << transcriptMarkdown(texts.segments);
    else if (!texts.transcript.isEmpty())
        lines << QString() << QStringLiteral("## Transcripción") << QString() << texts.transcript;
    return lines.join(QLatin1Char('\n'));
}

} // namespace MeetingExport
