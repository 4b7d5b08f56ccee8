/*
 * Holds what was said in a meeting, as timed segments, and who took part, as participants. A
 * segment knows its speaker only as me or others and has no link to a participant.
 */
#pragma once
#include "LocalJSONCoding.h"

#include <QUuid>
#include <optional>

enum class TranscriptSpeaker { me, others };
MERIVANE_JSON_ENUM(TranscriptSpeaker, {TranscriptSpeaker::me, QStringLiteral("me")},
                   {TranscriptSpeaker::others, QStringLiteral("others")});
QString displayName(TranscriptSpeaker speaker); // "Yo" / "Otros"

enum class TranscriptionLanguage { spanishChile, englishUS };
// These strings are what is written and read back; changing one would leave values already saved
// under the old string unmatched.
MERIVANE_JSON_ENUM(TranscriptionLanguage, {TranscriptionLanguage::spanishChile, QStringLiteral("es-CL")},
                   {TranscriptionLanguage::englishUS, QStringLiteral("en-US")});
QString displayName(TranscriptionLanguage language); // "Español (Chile)" / "English (US)"

struct TranscriptSegment {
    QUuid id;
    TranscriptSpeaker speaker = TranscriptSpeaker::me;
    QString text;
    double startTime = 0; // seconds on the meeting's timeline
    double duration = 0;
    float confidence = 0;

    QJsonObject toJson() const;
    static TranscriptSegment fromJson(const JsonReader& r);
    // Compares the id and the exact floating-point values too, so equal text alone does not make
    // two segments equal.
    bool operator==(const TranscriptSegment&) const = default;
};

struct Participant {
    QUuid id;
    QString name;
    // May be present yet blank; LocalSearchEngine::usableEmail treats that as absent.
    std::optional<QString> email;
    std::optional<QString> company;

    // name, e-mail and company joined by single spaces; absent parts are empty.
    QString searchableText() const;

    QJsonObject toJson() const;
    static Participant fromJson(const JsonReader& r);
    bool operator==(const Participant&) const = default;
};
