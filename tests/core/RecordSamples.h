/*
 * Builds one meeting by nesting smaller builders: evidence() feeds signal(), signal() feeds
 * analysis(), and meeting() gathers that with summary(), brief() and receipt(). Identifiers and
 * times come from uuid() and at(), so repeated calls give equal values, and a changed number
 * changes what gets encoded. The rest works on JSON: mutate() removes or swaps one member of an
 * encoded record, and reads() tells whether the result still decodes. json() supplies replacement
 * values from short text.
 */
#pragma once
// Fully populated sample records shared by the record tests. Fixed identifiers
// and times so that golden files stay stable.
#include "records/Meeting.h"

#include <QJsonDocument>

namespace Samples {

// Pads n to twelve decimal digits for the last group, so uuid(7) ends in 000000000007. Callers
// take their numbers from separate hundreds (evidence 100, segments 200, signals 300 and so on),
// so a new sample needs a number that is still free.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// 2025-03-04 13:00:00 UTC, 10:00 in Santiago (summer time, UTC-3).
inline Timestamp at(double secondsAfterStart = 0) { return Timestamp{762786000.0 + secondsAfterStart}; }

// With `full` false the segment, speaker and start time stay unset, which gives the optional
// members both a present and an absent case. The quote holds accents, guillemets and a slash,
// characters that an encoder may treat in different ways.
inline SalesEvidence evidence(int n, bool full = true)
{
    SalesEvidence e{uuid(100 + n), std::nullopt, QStringLiteral("Cita %1: «necesitamos integrarlo» / sí").arg(n), std::nullopt, std::nullopt};
    if (full) {
        e.segmentID = uuid(200 + n);
        e.speaker = QStringLiteral("Otros");
        e.startTime = 61.25 + n;
    }
    return e;
}

// The second evidence is the bare form of the next number, so neighbouring signals share an
// identifier: signal 1 holds evidence 101 in full and 102 bare, and signal 2 holds 102 in full.
// Evidence identifiers are therefore not unique within analysis().
inline SalesSignal signal(int n, const QString& title, const QString& detail)
{
    return SalesSignal{uuid(300 + n), title, detail, {evidence(n), evidence(n + 1, false)}};
}

inline SalesAnalysis analysis()
{
    SalesAnalysis a;
    a.momentum = DealMomentum::good;
    a.momentumRationale = QStringLiteral("Hay presupuesto y urgencia.");
    a.pains = {signal(1, QStringLiteral("Reportes manuales"), QStringLiteral("Pierden 10 h semanales."))};
    a.buyingSignals = {signal(2, QStringLiteral("Piden precios"), QStringLiteral("Quieren cotización."))};
    a.objections = {signal(3, QStringLiteral("Costo"), QStringLiteral("Les parece caro."))};
    a.competitors = {signal(4, QStringLiteral("Planilla"), QStringLiteral("Usan hojas de cálculo."))};
    a.commitments = {signal(5, QStringLiteral("Demo técnica"), QStringLiteral("El jueves con TI."))};
    a.missingInformation = {QStringLiteral("Quién firma"), QStringLiteral("Fecha de decisión")};
    a.recommendedNextStep = QStringLiteral("Agendar demo técnica.");
    a.coachingTips = {QStringLiteral("Preguntar por el proceso de compra.")};
    // The same identifier as salesPlaybookID in meeting(), so the analysis and the meeting point
    // at one playbook. Change both together.
    a.playbookID = uuid(400);
    a.playbookName = QStringLiteral("Descubrimiento");
    a.playbookResults = {PlaybookCriterionResult{uuid(401), uuid(402), QStringLiteral("Dolor identificado"),
                                                 PlaybookCriterionStatus::partial, QStringLiteral("Falta cuantificar."),
                                                 {evidence(6)}}};
    // The evidence list is left empty here, while the criterion result above has one entry, so
    // both cases get encoded.
    a.fieldValues = {SalesFieldValue{uuid(403), uuid(404), QStringLiteral("Presupuesto"), QStringLiteral("USD 20.000"), {}}};
    // 14:00:00.5 UTC; the half second shows whether fractions of a second survive.
    a.analyzedAt = at(3600.5);
    a.generator = QStringLiteral("nube-ventas-2");
    return a;
}

inline MeetingResearchBrief brief()
{
    // The second link of the first fact has an upper-case scheme, a mixed-case host and percent
    // escapes, so code that normalised links instead of keeping their text would change it. The
    // inferred fact has no links at all. The negative offset puts the time a day and a quarter
    // second before the meeting, at 12:59:59.75 UTC on 3 March.
    return MeetingResearchBrief{
        QStringLiteral("Ana Pérez"),
        QStringLiteral("Acme SpA"),
        QStringLiteral("acme.cl"),
        QStringLiteral("Distribuidora regional en expansión."),
        {ResearchFact{uuid(500), QStringLiteral("Abrió oficina en Lima."), ResearchFact::Kind::sourced,
                      {QStringLiteral("https://acme.cl/noticias/lima"), QStringLiteral("HTTPS://Example.COM/a%20b?q=%7E")}},
         ResearchFact{uuid(501), QStringLiteral("Probablemente evalúa un CRM."), ResearchFact::Kind::inference, {}}},
        {QStringLiteral("¿Cómo miden hoy las ventas?")},
        {ResearchSource{uuid(502), QStringLiteral("Noticias Acme"), QStringLiteral("https://acme.cl/noticias/lima")}},
        at(-86400.25),
        QStringLiteral("nube-investigacion"),
    };
}

inline MeetingSummary summary()
{
    // The two action items are opposites: the first has an owner, a date one week after the start
    // and a false flag; the second has neither owner nor date and a true flag. The Markdown and
    // the message contain line breaks, which JSON has to escape.
    return MeetingSummary{
        QStringLiteral("### Resumen\n\n- Se acordó una demo.\n\n### Próximos pasos\n\n- [ ] Enviar propuesta"),
        {QStringLiteral("Hacer una demo técnica")},
        {ActionItem{uuid(600), QStringLiteral("Enviar propuesta"), QStringLiteral("Ana"), at(7 * 86400), false},
         ActionItem{uuid(601), QStringLiteral("Revisar contrato"), std::nullopt, std::nullopt, true}},
        {QStringLiteral("Precios"), QStringLiteral("Integraciones")},
        QStringLiteral("Hola Ana,\n\nGracias por la reunión."),
        at(1900),
        QStringLiteral("extractivo-local"),
    };
}

inline CitavoSyncReceipt receipt()
{
    // The long hexadecimal text is a constant; nothing here computes it from the meeting, so it
    // does not follow changes to the samples.
    return CitavoSyncReceipt{QStringLiteral("bk_123"), QStringLiteral("Demo Acme"), QStringLiteral("out_9"),
                             QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"), at(4000)};
}

// A meeting with every field set.
inline Meeting meeting()
{
    Meeting m;
    m.id = uuid(700);
    m.title = QStringLiteral("Demo técnica con Acme");
    m.startedAt = at();
    // 8142 seconds after the start, 15:15:42 UTC: hours, minutes and seconds are all non-zero and
    // differ.
    m.endedAt = at(2 * 3600 + 15 * 60 + 42);
    m.status = Meeting::Status::ready;
    // Derived from the identifier, so m.id has to be set before this line.
    m.directoryName = Meeting::defaultDirectoryName(m.id);
    m.microphoneFileName = QStringLiteral("microphone.caf");
    m.systemAudioFileName = QStringLiteral("system-audio.caf");
    m.microphoneStartOffset = 0.125;
    m.systemAudioStartOffset = 1.5;
    // The spaces at the start, the spaces before the last line break and the break itself are
    // deliberate content: trimming the notes would change them.
    m.notes = QStringLiteral("  Llevar la propuesta impresa.\n- Confirmar sala  \n");
    // Plain text that is not made from the segments below: it has two lines and they are three,
    // with other wording.
    m.transcript = QStringLiteral("Yo: Hola.\nOtros: Buenos días.");
    // Not in time order: the first starts at 3725 s (1:02:05), the other two both at 75.9 s.
    // Sorting by start time would move the first to the end and leave a tie between the others.
    // The last text keeps its outer spaces.
    m.transcriptSegments = {
        TranscriptSegment{uuid(701), TranscriptSpeaker::others, QStringLiteral("Buenos días, ¿empezamos?"), 3725, 2, 0.5f},
        TranscriptSegment{uuid(702), TranscriptSpeaker::me, QStringLiteral("Hola a todos."), 75.9, 1.5, 0.87f},
        TranscriptSegment{uuid(703), TranscriptSpeaker::others, QStringLiteral(" Hola "), 75.9, 1, 0.9f},
    };
    m.summary = summary();
    m.salesAnalysis = analysis();
    m.researchBrief = brief();
    m.salesPlaybookID = uuid(400);
    m.folderID = uuid(704);
    m.templateID = uuid(705);
    m.calendarEventIdentifier = QStringLiteral("evt-42@calendario");
    m.participants = {Participant{uuid(706), QStringLiteral("Ana Pérez"), QStringLiteral("ana@acme.cl"), QStringLiteral("Acme SpA")},
                      Participant{uuid(707), QStringLiteral("Luis"), std::nullopt, std::nullopt}};
    m.citavoSync = receipt();
    m.tags = {QStringLiteral("cliente"), QStringLiteral("piloto")};
    m.isFavorite = true;
    m.isArchived = true;
    m.language = TranscriptionLanguage::englishUS;
    // 15:30:00.5 UTC, later than the end of the meeting.
    m.modifiedAt = at(9000.5);
    m.errorMessage = QStringLiteral("La IA no respondió; se generó un resumen extractivo en este equipo.");
    return m;
}

// The sorted key list of a record's JSON object.
template <typename T>
QStringList keysOf(const T& value)
{
    return value.toJson().keys();
}

// Decodes `object` as T through the library document path; true when it reads.
template <typename T>
bool reads(const QJsonObject& object)
{
    // The object is turned into text first, so the decoder parses bytes as it would from a file.
    return LocalJSONCoding::decode<T>(QJsonDocument(object).toJson()).has_value();
}

// Removes (no replacement) or replaces the member at `path`; "a.b[0].c" descends.
inline QJsonValue mutate(const QJsonValue& value, QStringView path, const std::optional<QJsonValue>& replacement)
{
    // Each call handles one step of the path and passes the rest on. For "a.b[0].c" the steps are
    // "a", "b", "[0]" and "c". Qt's JSON values are copies, so every level stores the changed
    // child in its own copy and returns that; the caller's value stays as it was.
    qsizetype end = 0;
    while (end < path.size() && path[end] != u'.' && path[end] != u'[')
        ++end;
    // A step starting with a bracket leaves `end` at 0. For "[0].c", `close` is 2, the index is 0
    // and the rest becomes "c". The index must exist in the array, since writing through
    // array[index] does not extend it.
    if (end == 0 && path.startsWith(u'[')) {
        const qsizetype close = path.indexOf(u']');
        const qsizetype index = path.mid(1, close - 1).toInt();
        QJsonArray array = value.toArray();
        QStringView rest = path.mid(close + 1);
        if (rest.startsWith(u'.'))
            rest = rest.mid(1);
        if (rest.isEmpty()) {
            if (replacement)
                array[index] = *replacement;
            else
                array.removeAt(index);
        } else {
            array[index] = mutate(array.at(index), rest, replacement);
        }
        return array;
    }
    // A value that is absent or not an object turns into an empty object here. So a replacement at
    // "a.b" in {} creates {"a":{"b":...}}, and a removal there still leaves {"a":{}}.
    QJsonObject object = value.toObject();
    const QString key = path.left(end).toString();
    QStringView rest = path.mid(end);
    if (rest.startsWith(u'.'))
        rest = rest.mid(1);
    if (rest.isEmpty()) {
        // An empty optional removes the key, while an optional holding a JSON null writes null.
        // These are different cases for a decoder.
        if (replacement)
            object.insert(key, *replacement);
        else
            object.remove(key);
    } else {
        object.insert(key, mutate(object.value(key), rest, replacement));
    }
    return object;
}

// The path has to start with a key, because the root is an object.
inline QJsonObject mutated(const QJsonObject& object, const QString& path, const std::optional<QJsonValue>& replacement)
{
    return mutate(object, path, replacement).toObject();
}

// A JSON value written compactly in a test table: parsed from text.
inline QJsonValue json(const char* text)
{
    // The brackets let a bare value such as true or "x" be parsed as the only element of an array.
    // Text that does not parse gives an undefined value, not an error.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace Samples
