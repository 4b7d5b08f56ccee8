// The sales-analysis request: what a meeting and a playbook send, and how the
// answer becomes the meeting's sales reading with its evidence resolved.
#include "CloudAIService.h"

#include "CloudAIWire.h"
#include "clock/Clock.h"
#include "text/TextUtils.h"

#include <QHash>
#include <QRegularExpression>

// Carries what the answer alone cannot supply from the request to the reading of its answer.
// analyzeSales fills it while building the request and moves it into salesAnalysisFrom, which
// looks up the segments cited as evidence and copies the playbook's identity into the result.
// Because it holds copies, the meeting and the playbook are not consulted again after the request
// is built.
struct CloudAIService::SalesContext {
    // Lower-case identifier of every sent segment to what evidence copies of it.
    struct Cited {
        QUuid id;
        QString speaker;
        double startTime = 0;
    };
    QHash<QString, Cited> segments;
    // Stays unset, with an empty name, when the analysis ran without a playbook.
    std::optional<QUuid> playbookID;
    QString playbookName;
};

namespace {

// Only the 36-character hyphenated form counts (no braces, no other layout).
std::optional<QUuid> strictUuid(const QString& text)
{
    // \A and \z tie the pattern to the whole text; unlike $, \z also refuses a trailing line
    // break. Being static, the expression is built once and reused.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

// Chooses the segments to send, records them in the context under the identifiers used in the
// request, adds the playbook if there is one, and chains the post into salesAnalysisFrom. A
// transcript that cannot be read does not return early: the request is still built, but
// unreadableTranscript() goes to post in its place.
QCoro::Task<Expected<SalesAnalysis, CloudAIService::AIError>>
CloudAIService::analyzeSales(const Meeting& meeting, const std::optional<SalesPlaybook>& playbook,
                             const AppSettings& settings, std::optional<QString> accessToken)
{
    std::vector<TranscriptSegment> segments;
    bool readable = true; // else nothing is sent
    if (!meeting.transcriptSegments.empty()) {
        auto read = meeting.transcriptSegments.read();
        readable = bool(read);
        // A failed read leaves an empty list here; `readable` is what keeps that from passing for
        // a meeting without words.
        segments = segmentsInStartOrder(std::move(read).value_or(std::vector<TranscriptSegment>()));
    } else {
        // Exists only for this request and its evidence; the meeting is not changed.
        TranscriptSegment whole;
        // The segment needs an identifier so that the answer can cite it like a stored one.
        // Evidence that does so gets this identifier, the name for `others` and start time 0.
        whole.id = QUuid::createUuid();
        whole.speaker = TranscriptSpeaker::others;
        auto text = meeting.transcript.read();
        readable = bool(text);
        whole.text = std::move(text).value_or(QString());
        whole.startTime = 0;
        segments.push_back(std::move(whole));
    }
    // Cutting after the sort keeps the earliest segments: with three more than the limit, the
    // three that start last are dropped. They are not in the context either, so evidence cannot
    // resolve to them.
    if (qsizetype(segments.size()) > salesSegmentLimit)
        segments.resize(size_t(salesSegmentLimit));

    CloudAIWire::SalesAnalysisRequest request;
    request.meetingID = CloudAIWire::wireID(meeting.id);
    request.meetingTitle = meeting.title;
    request.language = settings.summaryLanguage;
    request.durationSeconds = durationSeconds(meeting);

    SalesContext context;
    request.segments.reserve(segments.size());
    for (const auto& segment : segments) {
        // The same string goes into the request and serves as the lookup key, which is what lets a
        // cited identifier find its segment again.
        const QString id = CloudAIWire::wireID(segment.id);
        const QString speaker = displayName(segment.speaker);
        // The limit applies to each segment's text on its own, not to the total.
        request.segments.push_back(
            {id, speaker, segment.startTime, TextUtils::prefixCharacters(segment.text, salesSegmentCharacterLimit)});
        // Identifiers are unique within a meeting; should two collide, the first one sent wins.
        if (!context.segments.contains(id))
            context.segments.insert(id, {segment.id, speaker, segment.startTime});
    }

    if (playbook) {
        CloudAIWire::SalesAnalysisRequest::Playbook payload;
        payload.id = CloudAIWire::wireID(playbook->id);
        payload.name = playbook->name;
        payload.context = playbook->context;
        for (const auto& criterion : playbook->criteria)
            payload.criteria.push_back({CloudAIWire::wireID(criterion.id), criterion.title, criterion.guidance});
        // Criterion and field identifiers go out so that the results can name them;
        // salesAnalysisFrom reads them back through strictUuid.
        for (const auto& field : playbook->fields)
            payload.fields.push_back({CloudAIWire::wireID(field.id), field.label, rawValue(field.type), field.guidance,
                                      field.options, field.isRequired});
        request.playbook = std::move(payload);
        context.playbookID = playbook->id;
        context.playbookName = playbook->name;
    }

    // The context is moved into the coroutine's parameter, since this local one is gone by the
    // time the answer arrives.
    return salesAnalysisFrom(post(QStringLiteral("/api/v1/ai/sales-analysis"),
                                  readable ? CloudAIWire::encodeRequest(request) : unreadableTranscript(),
                                  std::move(accessToken)),
                             std::move(context));
}

// Turns the answer into a SalesAnalysis. The context is taken by value so that it lives in the
// coroutine's frame across the wait, and the lambdas below can refer to it.
QCoro::Task<Expected<SalesAnalysis, CloudAIService::AIError>>
CloudAIService::salesAnalysisFrom(QCoro::Task<Expected<QByteArray, AIError>> sent, SalesContext context)
{
    const auto body = co_await std::move(sent);
    if (!body)
        co_return unexpected(body.error());
    auto answer = CloudAIWire::readAnswer<CloudAIWire::SalesAnalysisResponse>(*body);
    if (!answer)
        co_return unexpected(AIError::invalidResponse());

    using Answer = CloudAIWire::SalesAnalysisResponse;
    // Moves the quotes out of the entries, so each list can be converted only once.
    auto evidenceOf = [&context](std::vector<Answer::Evidence>& entries) {
        std::vector<SalesEvidence> out;
        out.reserve(entries.size());
        for (auto& entry : entries) {
            SalesEvidence evidence;
            evidence.id = QUuid::createUuid();
            evidence.quote = std::move(entry.quote);
            if (entry.segmentID) {
                // Keys are lower case, so a citation returned as "3F2A..." still finds "3f2a...".
                // With a missing or unknown identifier the quote is kept, but segment, speaker and
                // start time stay at their defaults.
                const auto cited = context.segments.constFind(entry.segmentID->toLower());
                if (cited != context.segments.constEnd()) {
                    evidence.segmentID = cited->id;
                    evidence.speaker = cited->speaker;
                    evidence.startTime = cited->startTime;
                }
            }
            out.push_back(std::move(evidence));
        }
        return out;
    };
    // Gives each signal its own identifier and resolves its evidence through evidenceOf; the five
    // signal lists below share this path.
    auto signalsOf = [&evidenceOf](std::vector<Answer::Signal>& entries) {
        std::vector<SalesSignal> out;
        out.reserve(entries.size());
        for (auto& entry : entries)
            out.push_back({QUuid::createUuid(), std::move(entry.title), std::move(entry.detail), evidenceOf(entry.evidence)});
        return out;
    };

    SalesAnalysis analysis;
    analysis.momentum = answer->momentum;
    analysis.momentumRationale = std::move(answer->momentumRationale);
    analysis.pains = signalsOf(answer->pains);
    analysis.buyingSignals = signalsOf(answer->buyingSignals);
    analysis.objections = signalsOf(answer->objections);
    analysis.competitors = signalsOf(answer->competitors);
    analysis.commitments = signalsOf(answer->commitments);
    analysis.missingInformation = std::move(answer->missingInformation);
    analysis.recommendedNextStep = std::move(answer->recommendedNextStep);
    analysis.coachingTips = std::move(answer->coachingTips);
    // Taken from the context, not from the answer, so the analysis names the playbook that was
    // used for the request.
    analysis.playbookID = context.playbookID;
    analysis.playbookName = context.playbookName;
    // An answer without this list leaves the results empty; it is not an error.
    if (answer->playbookResults) {
        for (auto& entry : *answer->playbookResults) {
            // An identifier in another form, such as one in braces, drops this entry alone; the
            // rest of the analysis stays.
            const auto criterionID = strictUuid(entry.criterionID);
            if (!criterionID)
                continue;
            analysis.playbookResults.push_back({QUuid::createUuid(), *criterionID, std::move(entry.title), entry.status,
                                                std::move(entry.rationale), evidenceOf(entry.evidence)});
        }
    }
    if (answer->fieldValues) {
        for (auto& entry : *answer->fieldValues) {
            // Same rule as for criteria: the check comes before anything is moved, and a refused
            // entry is skipped by itself.
            const auto fieldID = strictUuid(entry.fieldID);
            if (!fieldID)
                continue;
            analysis.fieldValues.push_back({QUuid::createUuid(), *fieldID, std::move(entry.label), std::move(entry.value),
                                            evidenceOf(entry.evidence)});
        }
    }
    // Set after the conversion, from the local clock rather than from the answer.
    analysis.analyzedAt = Clock::now();
    analysis.generator = std::move(answer->generator);
    co_return analysis;
}
