/*
 * Gives the display names of speakers and languages, and converts transcript segments and
 * participants to and from JSON. The display names are for people only; the JSON uses the separate
 * strings tabled in the header. Segments need all their keys, while a participant may lack an
 * e-mail or a company.
 */
#include "Transcript.h"

QString displayName(TranscriptSpeaker speaker)
{
    // Two-way choice: an enumerator added later would read as "Otros" until it is handled here.
    return speaker == TranscriptSpeaker::me ? QStringLiteral("Yo") : QStringLiteral("Otros");
}

QString displayName(TranscriptionLanguage language)
{
    return language == TranscriptionLanguage::spanishChile ? QStringLiteral("Español (Chile)")
                                                           : QStringLiteral("English (US)");
}

QJsonObject TranscriptSegment::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("speaker", speaker)
        .set("text", text)
        .set("startTime", startTime)
        .set("duration", duration)
        .set("confidence", confidence);
}

TranscriptSegment TranscriptSegment::fromJson(const JsonReader& r)
{
    TranscriptSegment s;
    s.id = r.required<QUuid>("id");
    s.speaker = r.required<TranscriptSpeaker>("speaker");
    s.text = r.required<QString>("text");
    s.startTime = r.required<double>("startTime");
    s.duration = r.required<double>("duration");
    s.confidence = r.required<float>("confidence");
    return s;
}

QString Participant::searchableText() const
{
    // Both spaces are always put in, so a missing e-mail leaves two in a row between name and
    // company.
    return name + QLatin1Char(' ') + email.value_or(QString()) + QLatin1Char(' ') + company.value_or(QString());
}

QJsonObject Participant::toJson() const
{
    return JsonWriter().set("id", id).set("name", name).set("email", email).set("company", company);
}

Participant Participant::fromJson(const JsonReader& r)
{
    Participant p;
    p.id = r.required<QUuid>("id");
    p.name = r.required<QString>("name");
    // Read as optional, so that an absent e-mail stays distinct from an empty one.
    p.email = r.optional<QString>("email");
    p.company = r.optional<QString>("company");
    return p;
}
