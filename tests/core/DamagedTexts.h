#pragma once
// A meeting whose long texts hold packed bytes that do not read, as a cache taken
// on its checksum alone or a fault in packing could leave them: the count of
// segments and the transcript's length are there, the texts are not.
#include "records/Meeting.h"

#include <QUuid>
#include <optional>

namespace DamagedTexts {

// 18 segments of a conversation (as a 45-second recording gives), enough text
// for zstd frames of their own.
inline Meeting transcribed(const QString& title)
{
    Meeting m;
    m.title = title;
    m.startedAt = Timestamp::fromUnixSeconds(1741102200);
    m.endedAt = Timestamp::fromUnixSeconds(1741102245);
    m.status = Meeting::Status::ready;
    std::vector<TranscriptSegment> segments;
    for (int i = 0; i < 18; ++i)
        segments.push_back({QUuid::createUuid(), i % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                            QStringLiteral("Frase %1: acordamos revisar el presupuesto de la propuesta con finanzas "
                                           "antes del lunes, y enviar el contrato al cliente.")
                                .arg(i),
                            2.5 * i, 2.25, 0.5f + 0.02f * float(i)});
    QStringList lines;
    for (const auto& s : segments)
        lines << QLatin1Char('[') + displayName(s.speaker) + QStringLiteral("] ") + s.text;
    m.transcriptSegments = segments;
    m.transcript = CompactText::linesOf(lines.join(QLatin1Char('\n')), segments, m.transcriptSegments);
    return m;
}

// `m` with its texts made again from packed forms: the segments' frames cut short
// after their mark, taken on their headers alone (their frames are checked later,
// when read), the transcript kept as the segments' lines.
inline std::optional<Meeting> withCutFrames(const Meeting& m)
{
    QByteArray segments = m.transcriptSegments.packedForm().left(8 + 8 + 1); // count, checksum, mark
    segments += QByteArray("cut", 3);
    auto texts = CompactText::fromSealedPackedForms(m.transcript.packedForm(), segments, {},
                                                    CompactText::SealedCheck::headersOnly);
    if (!texts)
        return std::nullopt;
    Meeting out = m;
    out.transcript = texts->first;
    out.transcriptSegments = texts->second;
    return out;
}

// `m` with one byte of a compressed frame changed so that its shape still checks
// (the bytes are taken as vouched for by a checksum) but it no longer decodes:
// the first such byte from the end of the segments' form.
inline std::optional<Meeting> withBadFrame(const Meeting& m)
{
    const QByteArray text = m.transcript.packedForm();
    const QByteArray good = m.transcriptSegments.packedForm();
    for (qsizetype at = good.size() - 1; at > 64; --at) {
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0x5A);
        auto texts = CompactText::fromSealedPackedForms(text, bad);
        if (!texts || texts->second.read())
            continue;
        Meeting out = m;
        out.transcript = texts->first;
        out.transcriptSegments = texts->second;
        return out;
    }
    return std::nullopt;
}

// A meeting with a plain transcript and no segments (an older file), its text's
// compressed frame changed as withBadFrame() does.
inline std::optional<Meeting> withBadTextFrame(const QString& title)
{
    Meeting m = transcribed(title);
    m.transcript = m.transcript.toString() + QStringLiteral("\nNotas sin segmentos.");
    m.transcriptSegments.clear();
    const QByteArray good = m.transcript.packedForm();
    for (qsizetype at = good.size() - 1; at > 32; --at) {
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0x5A);
        auto texts = CompactText::fromSealedPackedForms(bad, CompactSegments().packedForm());
        if (!texts || texts->first.read())
            continue;
        m.transcript = texts->first;
        return m;
    }
    return std::nullopt;
}

} // namespace DamagedTexts
