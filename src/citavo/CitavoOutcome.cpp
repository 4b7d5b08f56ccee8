/*
 * Turns a meeting into the outcome body for a Citavo booking and derives the keys under which it
 * is sent. Text flows one way: input() picks the summary and next step, classifies the outcome and
 * cuts each text to its limit, body() encodes the result, and fingerprint() hashes those bytes for
 * outcomeKey(). Nothing is kept between calls, so an unchanged meeting gives the same body and the
 * same keys.
 */
#include "CitavoOutcome.h"

#include "CitavoClient.h"
#include "text/TextUtils.h"

#include <QCryptographicHash>

namespace CitavoOutcome {

namespace {

// The text trimmed at both ends, or nothing when nothing is left.
std::optional<QString> nilIfBlank(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QString> nextStepOf(const Meeting& meeting)
{
    // A blank recommendation counts as none and falls through to the action items.
    if (meeting.salesAnalysis)
        if (auto step = nilIfBlank(meeting.salesAnalysis->recommendedNextStep))
            return step;
    if (meeting.summary)
        for (const ActionItem& item : meeting.summary->actionItems)
            if (!item.isCompleted)
                return nilIfBlank(item.title); // only the first open item is tried
    return std::nullopt;
}

QString classify(const Meeting& meeting, const std::optional<QString>& nextStep)
{
    static const char* const proposalWords[] = {"propuesta", "proposal", "cotizacion", "quote"};
    // An absent next step becomes an empty text, which holds none of the words. These words win
    // over the analysis: a strong deal whose next step mentions a "quote" is still
    // proposal_requested.
    const QString folded = TextUtils::fold(nextStep.value_or(QString())).toLower();
    for (const char* word : proposalWords)
        if (folded.contains(QLatin1String(word)))
            return QStringLiteral("proposal_requested");
    if (const auto& analysis = meeting.salesAnalysis) {
        if (analysis->momentum == DealMomentum::good || analysis->momentum == DealMomentum::strong)
            return QStringLiteral("qualified");
        if (!analysis->buyingSignals.empty())
            return QStringLiteral("qualified");
    }
    return QStringLiteral("follow_up");
}

QString meetingKeyPart(const Meeting& meeting) { return meeting.id.toString(QUuid::WithoutBraces).toLower(); }

} // namespace

QJsonObject Input::toJson() const
{
    return JsonWriter()
        .set("attendance", attendance)
        .set("outcome", outcome)
        .set("summary", summary)
        .set("objections", objections)
        .set("nextStep", nextStep);
}

Expected<Input, CitavoIntegrationError> input(const Meeting& meeting)
{
    std::optional<QString> summaryText;
    if (meeting.summary)
        summaryText = nilIfBlank(meeting.summary->markdown);
    // Blank Markdown counts as no summary, so the notes still get their chance.
    if (!summaryText)
        summaryText = nilIfBlank(meeting.notes);
    if (!summaryText)
        return unexpected(CitavoIntegrationError::meetingHasNoSummary());

    const std::optional<QString> nextStep = nextStepOf(meeting);

    Input in;
    // Classified from the uncut next step, so a proposal word beyond the 500th character still
    // counts.
    in.outcome = classify(meeting, nextStep);
    if (meeting.salesAnalysis) {
        const auto& objections = meeting.salesAnalysis->objections;
        for (std::size_t i = 0; i < objections.size() && i < objectionLimit; ++i) {
            QStringList parts;
            // Untrimmed on purpose: a title of spaces is still a title.
            if (!objections[i].title.isEmpty())
                parts.append(objections[i].title);
            if (!objections[i].detail.isEmpty())
                parts.append(objections[i].detail);
            // The limit covers the joined text: a title of 490 characters and a detail of 30 make
            // 522 with the ": ", so only 8 characters of the detail remain. With just one of the
            // two there is no separator.
            in.objections.push_back(TextUtils::prefixCharacters(parts.join(QStringLiteral(": ")), objectionTextLimit));
        }
    }
    in.summary = TextUtils::prefixCharacters(*summaryText, summaryLimit);
    if (nextStep)
        in.nextStep = TextUtils::prefixCharacters(*nextStep, nextStepLimit);
    return in;
}

QByteArray body(const Input& input) { return CitavoJson::encode(input.toJson()); }

QString fingerprint(const QByteArray& body)
{
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

QString completionKey(const Meeting& meeting, const CitavoBooking& booking)
{
    // Built without the fingerprint, so the key stays the same when the meeting's summary is
    // edited.
    return QStringLiteral("merivane-") + meetingKeyPart(meeting) + QLatin1Char('-')
        + CitavoProtocol::encodedPathSegment(booking.uid) + QStringLiteral("-complete");
}

QString outcomeKey(const Meeting& meeting, const CitavoBooking& booking, const QString& fingerprint)
{
    // The fingerprint part ties the key to the content: the same body repeats the key, an edited
    // one gets a new key. Pass the fingerprint of the very bytes being sent.
    return QStringLiteral("merivane-") + meetingKeyPart(meeting) + QLatin1Char('-')
        + CitavoProtocol::encodedPathSegment(booking.uid) + QLatin1Char('-') + fingerprint.left(fingerprintCharactersInKey);
}

} // namespace CitavoOutcome
