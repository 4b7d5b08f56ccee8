// The notes request: what a meeting sends and how the answer becomes its summary.
#include "CloudAIService.h"

#include "CloudAIWire.h"
#include "clock/Clock.h"

// Builds the notes request from the meeting, the settings and an optional template, then hands the
// pending post to summaryFrom, which turns the answer into a MeetingSummary. This is a plain
// function, not a coroutine, so its own use of the meeting, template and settings references ends
// before it returns. When the transcript gives no value, unreadableTranscript() goes to post in
// place of the encoded request, and the outcome still arrives through the returned task.
QCoro::Task<Expected<MeetingSummary, CloudAIService::AIError>>
CloudAIService::generateInsights(const Meeting& meeting, const std::optional<NoteTemplate>& noteTemplate,
                                 const AppSettings& settings, std::optional<QString> accessToken)
{
    CloudAIWire::InsightRequest request;
    const std::optional<QString> transcript = boundedTranscript(meeting);
    // Without a transcript this is an empty placeholder. The optional is tested again below, so
    // the placeholder is never encoded.
    request.transcript = transcript.value_or(QString());
    request.meetingID = CloudAIWire::wireID(meeting.id);
    request.language = settings.summaryLanguage;
    request.durationSeconds = durationSeconds(meeting);
    if (noteTemplate) {
        CloudAIWire::TemplatePayload payload;
        payload.name = noteTemplate->name;
        payload.context = noteTemplate->meetingContext;
        for (const auto& section : noteTemplate->sections)
            payload.sections.push_back({section.title, section.guidance});
        request.templatePayload = std::move(payload);
    }
    return summaryFrom(post(QStringLiteral("/api/v1/ai/insights"),
                            transcript ? CloudAIWire::encodeRequest(request) : unreadableTranscript(),
                            std::move(accessToken)));
}

// Awaits the post and passes its error on unchanged; a body that cannot be read as an insight
// answer becomes invalidResponse.
QCoro::Task<Expected<MeetingSummary, CloudAIService::AIError>>
CloudAIService::summaryFrom(QCoro::Task<Expected<QByteArray, AIError>> sent)
{
    const auto body = co_await std::move(sent);
    if (!body)
        co_return unexpected(body.error());
    auto insight = CloudAIWire::readAnswer<CloudAIWire::InsightResponse>(*body);
    if (!insight)
        co_return unexpected(AIError::invalidResponse());

    MeetingSummary summary;
    summary.markdown = std::move(insight->markdown);
    summary.decisions = std::move(insight->decisions);
    summary.actionItems.reserve(insight->actionItems.size());
    for (auto& action : insight->actionItems) {
        ActionItem item;
        item.id = QUuid::createUuid(); // new on every generation
        item.title = std::move(action.title);
        item.owner = std::move(action.owner);
        summary.actionItems.push_back(std::move(item));
    }
    summary.topics = std::move(insight->topics);
    summary.followUpEmail = std::move(insight->followUpEmail);
    // Taken once the answer has been read, so it excludes the time spent waiting for it.
    summary.generatedAt = Clock::now();
    summary.generator = std::move(insight->generator);
    co_return summary;
}
