/*
 * Converts sales analyses and research briefs, with the evidence, signals, results, facts and
 * sources nested in them, to and from JSON, and flattens the two outer records into plain text for
 * searching. Reading starts at an outer fromJson, which asks the JsonReader for whole vectors of
 * the nested records, while writing mirrors this through JsonWriter chains. The two sides share
 * nothing but their key strings, so a key changed in toJson has to change in the matching fromJson
 * too. An analysis fills in missing keys with defaults, whereas a brief requires its keys.
 */
#include "SalesIntelligence.h"

namespace {

// A web address kept as the exact text it was given: QUrl would normalise it
// (case, percent-encoding), so only its validity is checked here.
QString decodeUrlText(const QJsonValue& v, const QString& path)
{
    // The decoded QUrl is dropped on purpose: the call is there for its check, and `path` tells it
    // which place in the document the text came from.
    JsonCodec<QUrl>::decode(v, path);
    return v.toString();
}

QString requiredUrl(const JsonReader& r, const char* key)
{
    const auto text = r.required<QString>(key); // reports a missing key or a wrong type first
    return decodeUrlText(text, r.pathOf(key));
}

QStringList requiredUrlList(const JsonReader& r, const char* key)
{
    const auto texts = r.required<QStringList>(key);
    // Each address is checked under its own index, so a bad third entry is tied to position 2 of
    // the list rather than to the key as a whole. An empty list passes, and order and duplicates
    // stay as they were read.
    for (qsizetype i = 0; i < texts.size(); ++i)
        decodeUrlText(texts.at(i), JsonPath::index(r.pathOf(key), i));
    return texts;
}

// Adds two entries for each signal, its title and then its detail. The evidence is left out, so
// quotes can't be found through the analysis's searchable text.
void appendSignals(QStringList& out, const std::vector<SalesSignal>& list)
{
    for (const auto& s : list) {
        out.append(s.title);
        out.append(s.detail);
    }
}

} // namespace

QString displayName(DealMomentum momentum)
{
    switch (momentum) {
    case DealMomentum::low:
        return QStringLiteral("Bajo");
    case DealMomentum::medium:
        return QStringLiteral("Medio");
    case DealMomentum::good:
        return QStringLiteral("Bueno");
    case DealMomentum::strong:
        return QStringLiteral("Fuerte");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler that warns
    // about unhandled enumerators can point here when one is added.
    return {};
}

QString displayName(PlaybookCriterionStatus status)
{
    switch (status) {
    case PlaybookCriterionStatus::met:
        return QStringLiteral("Cumplido");
    case PlaybookCriterionStatus::partial:
        return QStringLiteral("Parcial");
    case PlaybookCriterionStatus::missing:
        return QStringLiteral("Faltante");
    }
    return {};
}

// ---- evidence and signals ----------------------------------------------------------------------

QJsonObject SalesEvidence::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("segmentID", segmentID)
        .set("quote", quote)
        .set("speaker", speaker)
        .set("startTime", startTime);
}

// An id and a quote are enough to make a valid record; the segment, speaker and start time may
// each be absent.
SalesEvidence SalesEvidence::fromJson(const JsonReader& r)
{
    SalesEvidence e;
    e.id = r.required<QUuid>("id");
    e.segmentID = r.optional<QUuid>("segmentID");
    e.quote = r.required<QString>("quote");
    e.speaker = r.optional<QString>("speaker");
    e.startTime = r.optional<double>("startTime");
    return e;
}

QJsonObject SalesSignal::toJson() const
{
    return JsonWriter().set("id", id).set("title", title).set("detail", detail).set("evidence", evidence);
}

SalesSignal SalesSignal::fromJson(const JsonReader& r)
{
    SalesSignal s;
    s.id = r.required<QUuid>("id");
    s.title = r.required<QString>("title");
    s.detail = r.required<QString>("detail");
    // The key itself is required, so a signal without evidence is stored with an empty list, not
    // by leaving the key out.
    s.evidence = r.required<std::vector<SalesEvidence>>("evidence");
    return s;
}

// ---- playbook results ----------------------------------------------------------------------------

QJsonObject PlaybookCriterionResult::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("criterionID", criterionID)
        .set("title", title)
        .set("status", status)
        .set("rationale", rationale)
        .set("evidence", evidence);
}

PlaybookCriterionResult PlaybookCriterionResult::fromJson(const JsonReader& r)
{
    PlaybookCriterionResult p;
    p.id = r.required<QUuid>("id");
    p.criterionID = r.required<QUuid>("criterionID");
    p.title = r.required<QString>("title");
    // Unlike the momentum of an analysis, a status has no fallback: a result that lacks one is not
    // read as some default verdict.
    p.status = r.required<PlaybookCriterionStatus>("status");
    p.rationale = r.required<QString>("rationale");
    p.evidence = r.required<std::vector<SalesEvidence>>("evidence");
    return p;
}

QJsonObject SalesFieldValue::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("fieldID", fieldID)
        .set("label", label)
        .set("value", value)
        .set("evidence", evidence);
}

SalesFieldValue SalesFieldValue::fromJson(const JsonReader& r)
{
    SalesFieldValue f;
    f.id = r.required<QUuid>("id");
    f.fieldID = r.required<QUuid>("fieldID");
    f.label = r.required<QString>("label");
    // The value is text whatever the field's type. The record holds only the field's id and label,
    // so telling a number from a choice takes the field's definition.
    f.value = r.required<QString>("value");
    f.evidence = r.required<std::vector<SalesEvidence>>("evidence");
    return f;
}

// ---- sales analysis ------------------------------------------------------------------------------

QString SalesAnalysis::searchableText() const
{
    // Empty texts are kept as entries and become blank lines: with a single pain "Cost" / "Too
    // high" and all else empty, the result is three line breaks, then "Cost", a line break and
    // "Too high".
    QStringList parts{momentumRationale, recommendedNextStep, playbookName};
    appendSignals(parts, pains);
    appendSignals(parts, buyingSignals);
    appendSignals(parts, objections);
    appendSignals(parts, competitors);
    appendSignals(parts, commitments);
    parts.append(missingInformation);
    parts.append(coachingTips);
    for (const auto& result : playbookResults) {
        parts.append(result.title);
        parts.append(result.rationale);
    }
    for (const auto& field : fieldValues) {
        parts.append(field.label);
        parts.append(field.value);
    }
    // The line break keeps neighbouring entries apart, so a phrase can't match across the end of
    // one and the start of the next.
    return parts.join(QLatin1Char('\n'));
}

// QJsonObject sorts its keys, so the order of these calls doesn't show in the result. The names
// matter more: since fromJson defaults most missing keys, a mismatch would lose a field silently
// instead of failing.
QJsonObject SalesAnalysis::toJson() const
{
    return JsonWriter()
        .set("momentum", momentum)
        .set("momentumRationale", momentumRationale)
        .set("pains", pains)
        .set("buyingSignals", buyingSignals)
        .set("objections", objections)
        .set("competitors", competitors)
        .set("commitments", commitments)
        .set("missingInformation", missingInformation)
        .set("recommendedNextStep", recommendedNextStep)
        .set("coachingTips", coachingTips)
        .set("playbookID", playbookID)
        .set("playbookName", playbookName)
        .set("playbookResults", playbookResults)
        .set("fieldValues", fieldValues)
        .set("analyzedAt", analyzedAt)
        .set("generator", generator);
}

SalesAnalysis SalesAnalysis::fromJson(const JsonReader& r)
{
    // Declaration order, so the first bad key is the one reported.
    SalesAnalysis a;
    // Missing keys fall back one by one: an empty object reads as medium momentum, empty texts and
    // lists, no playbook id and the generator "local".
    a.momentum = r.value("momentum", DealMomentum::medium);
    a.momentumRationale = r.value("momentumRationale", QString());
    a.pains = r.value("pains", std::vector<SalesSignal>());
    a.buyingSignals = r.value("buyingSignals", std::vector<SalesSignal>());
    a.objections = r.value("objections", std::vector<SalesSignal>());
    a.competitors = r.value("competitors", std::vector<SalesSignal>());
    a.commitments = r.value("commitments", std::vector<SalesSignal>());
    a.missingInformation = r.value("missingInformation", QStringList());
    a.recommendedNextStep = r.value("recommendedNextStep", QString());
    a.coachingTips = r.value("coachingTips", QStringList());
    a.playbookID = r.optional<QUuid>("playbookID");
    a.playbookName = r.value("playbookName", QString());
    a.playbookResults = r.value("playbookResults", std::vector<PlaybookCriterionResult>());
    a.fieldValues = r.value("fieldValues", std::vector<SalesFieldValue>());
    // A missing time becomes the context's readAt when there is one, so analyses read under the
    // same context get the same time. Otherwise it is the current clock, and two reads of the same
    // bytes can differ. The context pointer is tested first because it may be null.
    a.analyzedAt = r.valueOr<Timestamp>("analyzedAt", [&r] {
        return r.context() && r.context()->readAt ? *r.context()->readAt : Timestamp::systemNow();
    });
    a.generator = r.value("generator", QStringLiteral("local"));
    return a;
}

// ---- research brief ------------------------------------------------------------------------------

QJsonObject ResearchSource::toJson() const
{
    return JsonWriter().set("id", id).set("title", title).set("url", url);
}

ResearchSource ResearchSource::fromJson(const JsonReader& r)
{
    ResearchSource s;
    s.id = r.required<QUuid>("id");
    s.title = r.required<QString>("title");
    // Goes through requiredUrl so that toJson later writes back the same characters that were
    // read.
    s.url = requiredUrl(r, "url");
    return s;
}

QJsonObject ResearchFact::toJson() const
{
    return JsonWriter().set("id", id).set("claim", claim).set("kind", kind).set("sourceURLs", sourceURLs);
}

ResearchFact ResearchFact::fromJson(const JsonReader& r)
{
    ResearchFact f;
    f.id = r.required<QUuid>("id");
    f.claim = r.required<QString>("claim");
    f.kind = r.required<Kind>("kind");
    // These are addresses, not ids of ResearchSource records, and no look-up among the brief's
    // sources happens here.
    f.sourceURLs = requiredUrlList(r, "sourceURLs");
    return f;
}

QString MeetingResearchBrief::searchableText() const
{
    QStringList parts{personName, companyName, website, summary};
    // A fact adds only its claim and a source only its title; their addresses are not searchable,
    // though the brief's own website is.
    for (const auto& fact : facts)
        parts.append(fact.claim);
    parts.append(suggestedQuestions);
    for (const auto& source : sources)
        parts.append(source.title);
    return parts.join(QLatin1Char('\n'));
}

QJsonObject MeetingResearchBrief::toJson() const
{
    return JsonWriter()
        .set("personName", personName)
        .set("companyName", companyName)
        .set("website", website)
        .set("summary", summary)
        .set("facts", facts)
        .set("suggestedQuestions", suggestedQuestions)
        .set("sources", sources)
        .set("researchedAt", researchedAt)
        .set("generator", generator);
}

MeetingResearchBrief MeetingResearchBrief::fromJson(const JsonReader& r)
{
    MeetingResearchBrief b;
    b.personName = r.required<QString>("personName");
    b.companyName = r.required<QString>("companyName");
    // Read as an ordinary string, without the address check that sources get, so an empty website
    // is accepted.
    b.website = r.required<QString>("website");
    b.summary = r.required<QString>("summary");
    b.facts = r.required<std::vector<ResearchFact>>("facts");
    b.suggestedQuestions = r.required<QStringList>("suggestedQuestions");
    b.sources = r.required<std::vector<ResearchSource>>("sources");
    // No fallback to readAt or the clock here, in contrast to analyzedAt: a brief without its time
    // is not read.
    b.researchedAt = r.required<Timestamp>("researchedAt");
    b.generator = r.required<QString>("generator");
    return b;
}
