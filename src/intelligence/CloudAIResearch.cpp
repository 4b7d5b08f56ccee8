// The research request: the names and local context sent, and how the answer
// becomes the meeting's research brief.
#include "CloudAIService.h"

#include "CloudAIWire.h"
#include "clock/Clock.h"
#include "text/TextUtils.h"

// Fills the research request from the names, the website and the local context, and chains the
// post into researchBriefFrom, which builds the brief once the body arrives. The reference
// parameters are used here only before the function returns, because it awaits nothing itself.
// Failures of the post and unreadable answers both come back as the error of the returned task.
QCoro::Task<Expected<MeetingResearchBrief, CloudAIService::AIError>>
CloudAIService::research(const QString& personName, const QString& companyName, const QString& website,
                         const QString& localContext, const AppSettings& settings, std::optional<QString> accessToken)
{
    CloudAIWire::ResearchRequest request;
    request.language = settings.summaryLanguage;
    request.personName = personName;
    request.companyName = companyName;
    request.website = website;
    // The one field shortened here; the names and the website go out as given.
    request.localContext = TextUtils::prefixCharacters(localContext, researchContextCharacterLimit);
    return researchBriefFrom(
        post(QStringLiteral("/api/v1/ai/research"), CloudAIWire::encodeRequest(request), std::move(accessToken)));
}

// Either a whole brief or an error comes out: nothing is copied into the brief until the body has
// been read in full.
QCoro::Task<Expected<MeetingResearchBrief, CloudAIService::AIError>>
CloudAIService::researchBriefFrom(QCoro::Task<Expected<QByteArray, AIError>> sent)
{
    const auto body = co_await std::move(sent);
    if (!body)
        co_return unexpected(body.error());
    // The reader refuses the whole answer when any source address does not parse.
    auto answer = CloudAIWire::readAnswer<CloudAIWire::ResearchResponse>(*body);
    if (!answer)
        co_return unexpected(AIError::invalidResponse());

    MeetingResearchBrief brief;
    brief.personName = std::move(answer->personName);
    brief.companyName = std::move(answer->companyName);
    brief.website = std::move(answer->website);
    brief.summary = std::move(answer->summary);
    brief.facts.reserve(answer->facts.size());
    // Identifiers are made here, new for each answer. A fact keeps its own source addresses and
    // does not point to entries of brief.sources, so the two lists need no matching identifiers.
    for (auto& fact : answer->facts)
        brief.facts.push_back({QUuid::createUuid(), std::move(fact.claim), fact.kind, std::move(fact.sourceURLs)});
    brief.suggestedQuestions = std::move(answer->suggestedQuestions);
    brief.sources.reserve(answer->sources.size());
    for (auto& source : answer->sources)
        brief.sources.push_back({QUuid::createUuid(), std::move(source.title), std::move(source.url)});
    brief.researchedAt = Clock::now();
    brief.generator = std::move(answer->generator);
    co_return brief;
}
