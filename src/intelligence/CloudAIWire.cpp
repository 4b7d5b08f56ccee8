/*
 * Turns request records into JSON bytes and answer JSON into records. On the way out, a record's
 * toJson builds a QJsonObject, nesting lists of child records through objects, and encodeBody
 * makes the bytes. On the way in, readAnswer parses the bytes and calls the record's fromJson,
 * which takes its keys in turn and throws JsonError at the first that fails, so a caller never
 * sees a half-filled record. The functions keep no state between calls beyond one compiled date
 * pattern.
 */
#include "CloudAIWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace CloudAIWire {

namespace {
// Keeps the list's order, and an empty list gives an empty array, so the key is still sent. A
// JsonError from one element passes straight through and gives up the whole body.
template <typename T>
QJsonArray objects(const std::vector<T>& list)
{
    QJsonArray a;
    for (const auto& e : list)
        a.append(e.toJson());
    return a;
}
} // namespace

QByteArray encodeBody(const QJsonObject& body)
{
    // Outside strings compact JSON has no "/", and "/" (0x2F) never occurs inside a
    // multi-byte UTF-8 sequence, so escaping every byte of it is exact.
    QByteArray out = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The replacement is two bytes, a backslash and a slash, which a JSON parser reads back as
    // "/": 1/2 is sent as 1\/2. QJsonDocument leaves "/" unescaped, so nothing is escaped twice,
    // and a backslash already in the text has been doubled by then.
    out.replace('/', "\\/");
    return out;
}

// A null id is not refused; it gives the usual 36 characters, all digits zero.
QString wireID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

// ---- request bodies ---------------------------------------------------------------------------

QJsonObject TemplatePayload::Section::toJson() const
{
    return JsonWriter().set("title", title).set("guidance", guidance);
}

QJsonObject TemplatePayload::toJson() const
{
    QJsonObject o = JsonWriter().set("name", name).set("context", context);
    // Inserted after the plain values, which does not affect the bytes: QJsonObject keeps its keys
    // sorted.
    o.insert(QStringLiteral("sections"), objects(sections));
    return o;
}

QJsonObject InsightRequest::toJson() const
{
    QJsonObject o = JsonWriter()
                        .set("transcript", transcript)
                        .set("meeting_id", meetingID)
                        .set("language", language)
                        .set("duration_seconds", durationSeconds);
    // With no template the key is missing altogether, which is not the same body as one with a
    // null template.
    if (templatePayload)
        o.insert(QStringLiteral("template"), templatePayload->toJson());
    return o;
}

// A NaN or infinite start time throws here. The error passes through objects and the enclosing
// toJson to encodeRequest, which returns it as a value, so a single bad segment stops the whole
// request.
QJsonObject SalesAnalysisRequest::Segment::toJson() const
{
    return JsonWriter().set("id", id).set("speaker", speaker).set("start_time", startTime).set("text", text);
}

QJsonObject SalesAnalysisRequest::Playbook::Criterion::toJson() const
{
    return JsonWriter().set("id", id).set("title", title).set("guidance", guidance);
}

QJsonObject SalesAnalysisRequest::Playbook::Field::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("label", label)
        .set("type", type)
        .set("guidance", guidance)
        .set("options", options)
        .set("required", required);
}

// The ids of the playbook, its criteria and its fields are plain text by now and are not checked
// here; the form the service expects is the one wireID gives.
QJsonObject SalesAnalysisRequest::Playbook::toJson() const
{
    QJsonObject o = JsonWriter().set("id", id).set("name", name).set("context", context);
    o.insert(QStringLiteral("criteria"), objects(criteria));
    o.insert(QStringLiteral("fields"), objects(fields));
    return o;
}

QJsonObject SalesAnalysisRequest::toJson() const
{
    QJsonObject o = JsonWriter()
                        .set("meeting_id", meetingID)
                        .set("meeting_title", meetingTitle)
                        .set("language", language)
                        .set("duration_seconds", durationSeconds);
    // Segments go out in the order they are held; nothing is sorted at this level.
    o.insert(QStringLiteral("segments"), objects(segments));
    if (playbook)
        o.insert(QStringLiteral("playbook"), playbook->toJson());
    return o;
}

QJsonObject ResearchRequest::toJson() const
{
    return JsonWriter()
        .set("language", language)
        .set("person_name", personName)
        .set("company_name", companyName)
        .set("website", website)
        .set("local_context", localContext);
}

QJsonObject ChatRequest::MeetingContext::toJson() const
{
    return JsonWriter().set("title", title).set("date", date).set("content", content);
}

QJsonObject ChatRequest::toJson() const
{
    QJsonObject o = JsonWriter().set("question", question).set("language", language);
    o.insert(QStringLiteral("meetings"), objects(meetings));
    return o;
}

// ---- reading ------------------------------------------------------------------------------------

namespace {
// A web address kept as the exact text the service gave; it must form a URL.
QString urlText(const QString& text, const QString& path)
{
    // Called only for the JsonError it throws; the decoded QUrl is dropped. Turning it back into
    // text could alter what the service wrote, since QUrl lower-cases the scheme and host.
    JsonCodec<QUrl>::decode(text, path);
    return text;
}
} // namespace

// Checks the form first, then the value. A time ending in "10:00:00.5Z" or lacking a zone fails
// the pattern; month 13 fits the pattern and is left to parseIso8601 to refuse.
Timestamp requiredInternetDate(const JsonReader& r, const char* key)
{
    static const QRegularExpression toTheSecond(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    const QString text = r.required<QString>(key);
    if (toTheSecond.match(text).hasMatch())
        if (auto t = Timestamp::parseIso8601(text))
            return *t;
    // Both failures end here, and the error carries the path of the key, not just the text that
    // was refused.
    throw JsonError(r.pathOf(key), LocalJSONCoding::invalidDateMessage(text));
}

// ---- answer bodies ------------------------------------------------------------------------------

InsightResponse::Action InsightResponse::Action::fromJson(const JsonReader& r)
{
    Action a;
    a.title = r.required<QString>("title");
    // An action may have no owner, but one without a title refuses the whole answer.
    a.owner = r.optional<QString>("owner");
    return a;
}

InsightResponse InsightResponse::fromJson(const JsonReader& r)
{
    InsightResponse i;
    i.markdown = r.required<QString>("markdown");
    i.decisions = r.required<QStringList>("decisions");
    // Each element is read by Action::fromJson through the JsonCodec for answer records in the
    // header, which is what lets required take a list of them.
    i.actionItems = r.required<std::vector<Action>>("action_items");
    i.topics = r.required<QStringList>("topics");
    i.followUpEmail = r.required<QString>("follow_up_email");
    i.generator = r.required<QString>("generator");
    return i;
}

SalesAnalysisResponse::Evidence SalesAnalysisResponse::Evidence::fromJson(const JsonReader& r)
{
    Evidence e;
    // A quote may arrive without the segment it came from; that is passed on as an absent id
    // rather than refusing the answer.
    e.segmentID = r.optional<QString>("segment_id");
    e.quote = r.required<QString>("quote");
    return e;
}

SalesAnalysisResponse::Signal SalesAnalysisResponse::Signal::fromJson(const JsonReader& r)
{
    Signal s;
    s.title = r.required<QString>("title");
    s.detail = r.required<QString>("detail");
    s.evidence = r.required<std::vector<Evidence>>("evidence");
    return s;
}

SalesAnalysisResponse::PlaybookResult SalesAnalysisResponse::PlaybookResult::fromJson(const JsonReader& r)
{
    PlaybookResult p;
    // Read as text, not as a UUID, so a malformed id does not refuse the answer at this point.
    p.criterionID = r.required<QString>("criterion_id");
    p.title = r.required<QString>("title");
    // An unknown status throws; the default in the struct never stands in for it.
    p.status = r.required<PlaybookCriterionStatus>("status");
    p.rationale = r.required<QString>("rationale");
    p.evidence = r.required<std::vector<Evidence>>("evidence");
    return p;
}

SalesAnalysisResponse::FieldValue SalesAnalysisResponse::FieldValue::fromJson(const JsonReader& r)
{
    FieldValue f;
    f.fieldID = r.required<QString>("field_id");
    f.label = r.required<QString>("label");
    // Text whatever the field's type is; no conversion happens while reading.
    f.value = r.required<QString>("value");
    f.evidence = r.required<std::vector<Evidence>>("evidence");
    return f;
}

SalesAnalysisResponse SalesAnalysisResponse::fromJson(const JsonReader& r)
{
    SalesAnalysisResponse s;
    s.momentum = r.required<DealMomentum>("momentum");
    s.momentumRationale = r.required<QString>("momentum_rationale");
    // The five signal lists are each required: a service with nothing to report must send an empty
    // list, as leaving one out refuses the answer.
    s.pains = r.required<std::vector<Signal>>("pains");
    s.buyingSignals = r.required<std::vector<Signal>>("buying_signals");
    s.objections = r.required<std::vector<Signal>>("objections");
    s.competitors = r.required<std::vector<Signal>>("competitors");
    s.commitments = r.required<std::vector<Signal>>("commitments");
    s.missingInformation = r.required<QStringList>("missing_information");
    s.recommendedNextStep = r.required<QString>("recommended_next_step");
    s.coachingTips = r.required<QStringList>("coaching_tips");
    // These two may be left out, and the absence is kept, so a reader can tell "not answered" from
    // "answered with no results".
    s.playbookResults = r.optional<std::vector<PlaybookResult>>("playbook_results");
    s.fieldValues = r.optional<std::vector<FieldValue>>("field_values");
    s.generator = r.required<QString>("generator");
    return s;
}

ResearchResponse::Fact ResearchResponse::Fact::fromJson(const JsonReader& r)
{
    Fact f;
    f.claim = r.required<QString>("claim");
    f.kind = r.required<ResearchFact::Kind>("kind");
    f.sourceURLs = r.required<QStringList>("source_urls");
    // Checks the addresses without changing the list. The path given to urlText includes the
    // index, so the error points at the bad entry, and one bad address refuses the whole research
    // answer.
    for (qsizetype i = 0; i < f.sourceURLs.size(); ++i)
        urlText(f.sourceURLs.at(i), JsonPath::index(r.pathOf("source_urls"), i));
    return f;
}

ResearchResponse::Source ResearchResponse::Source::fromJson(const JsonReader& r)
{
    Source s;
    s.title = r.required<QString>("title");
    s.url = urlText(r.required<QString>("url"), r.pathOf("url"));
    return s;
}

ResearchResponse ResearchResponse::fromJson(const JsonReader& r)
{
    ResearchResponse b;
    b.personName = r.required<QString>("person_name");
    b.companyName = r.required<QString>("company_name");
    // Plain text that does not go through urlText, unlike the source addresses: a website that
    // forms no URL does not refuse the brief.
    b.website = r.required<QString>("website");
    b.summary = r.required<QString>("summary");
    b.facts = r.required<std::vector<Fact>>("facts");
    b.suggestedQuestions = r.required<QStringList>("suggested_questions");
    b.sources = r.required<std::vector<Source>>("sources");
    b.generator = r.required<QString>("generator");
    return b;
}

ChatResponse ChatResponse::fromJson(const JsonReader& r)
{
    ChatResponse c;
    c.answer = r.required<QString>("answer");
    return c;
}

ErrorResponse ErrorResponse::fromJson(const JsonReader& r)
{
    ErrorResponse e;
    // Optional, so an error body without this key still reads. A value of the wrong type throws
    // and readAnswer gives nothing; in both cases send uses its default message.
    e.error = r.optional<QString>("error");
    return e;
}

} // namespace CloudAIWire
