/*
 * Carries requests to the account's intelligence service and turns each outcome into a value or an
 * AIError. A chat question becomes a JSON body in answer, goes through post to send, and comes
 * back through chatAnswerFrom; usage calls send directly. The token and address checks, the time
 * and size limits and the sorting of replies into "no answer", "error status" and "body" all sit
 * in send. Replies still awaited are kept in m_inFlight, which the destructor aborts. The static
 * helpers near the end order, label and cut transcripts and round durations.
 */
#include "CloudAIService.h"

#include "CloudAIWire.h"
#include "clock/Clock.h"
#include "platform/BoundedReplyReader.h"
#include "text/TextUtils.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString postFailure = QStringLiteral("La inteligencia de Merivane no pudo completar la solicitud.");
const QString usageFailure = QStringLiteral("No pudimos consultar el consumo.");

// QHostAddress parses literal addresses only and looks nothing up, so "localhost" has to be
// matched by name first; any other host name gives a null address and is refused.
bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Whether the reply carries the service's answer (any status) rather than a
// failure to get one. Statuses of 400 and more arrive as content, protocol or
// server errors; everything in the network and proxy ranges (time-out, abort,
// refused redirect, reset connection) means there is no complete answer. A 407
// is the exception: Qt files it under proxy errors, but no proxy is configured
// here, so it is the service's own answer.
bool isHttpAnswer(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    // Held as an int so the code can be compared by range: 404 arrives as ContentNotFoundError
    // (203) and passes the test against ContentAccessDenied (201), while a cancelled request (5)
    // does not.
    const int error = reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    // Must come before the range test: this error is 105, so the test below would discard a real
    // 407.
    if (error == QNetworkReply::ProxyAuthenticationRequiredError)
        return status.toInt() == 407;
    if (error < QNetworkReply::ContentAccessDenied) // network and proxy ranges
        return false;
    // The protocol range cannot be refused whole, because Qt reports status 400 as
    // ProtocolInvalidOperationError, and that is an answer.
    return error != QNetworkReply::ProtocolFailure && error != QNetworkReply::ProtocolUnknownError;
}

// Deletion waits for the event loop: send resumes from the reply's own finished signal, and
// deleting the reply there would destroy it while it is still emitting.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

} // namespace

// The two kinds that return m_message have a text that differs by call: the service's own error or
// the default given to send, and the reason the JSON could not be written.
QString CloudAIService::AIError::description() const
{
    switch (m_kind) {
    case Kind::requestFailed:
        return m_message;
    case Kind::missingAccessToken:
        return QStringLiteral("La cuenta necesita validarse antes de usar la inteligencia de Merivane.");
    case Kind::invalidResponse:
        return QStringLiteral("La inteligencia de Merivane devolvió una respuesta inválida.");
    case Kind::serviceUnavailable:
        return QStringLiteral("No pudimos conectar con la inteligencia de Merivane. Revisa tu conexión.");
    case Kind::unencodableRequest:
        return m_message;
    }
    return {};
}

QUrl CloudAIService::defaultBaseURL() { return QUrl(QStringLiteral("https://api.merivane.app")); }

CloudAIService::CloudAIService(QUrl baseURL, Timeouts timeouts, QObject* parent)
    : QObject(parent), m_baseURL(std::move(baseURL)), m_timeouts(timeouts), m_network(new QNetworkAccessManager(this))
{
    // Decided once here and only recorded: construction never fails, and send turns an unusable
    // address into serviceUnavailable.
    const QString scheme = m_baseURL.scheme().toLower();
    m_baseUsable = m_baseURL.isValid() && !m_baseURL.host().isEmpty()
                   && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(m_baseURL.host())));
}

CloudAIService::~CloudAIService()
{
    // Aborting finishes each reply at once, so every waiting call resumes with
    // serviceUnavailable while this object is still whole.
    const auto running = m_inFlight;
    // Walks a copy because abort() resumes send, which removes the reply from m_inFlight; looping
    // over the set itself would change it during the iteration.
    for (QNetworkReply* reply : running)
        reply->abort();
}

// Keeps a path prefix of the base and needs a path starting with "/". A base path "/x/" with
// "/api/v1/ai/usage" gives "/x/api/v1/ai/usage", without a double slash; a query or fragment of
// the base is dropped.
QUrl CloudAIService::endpoint(const QString& path) const
{
    QUrl url = m_baseURL;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Parameters are taken by value because the coroutine outlives the caller's expression: a
// reference could dangle once it suspends at co_await. Everything before that point runs inside
// the call itself.
QCoro::Task<Expected<QByteArray, CloudAIService::AIError>>
CloudAIService::send(Method method, QString path, QByteArray body, std::optional<QString> accessToken,
                     std::chrono::milliseconds timeout, std::chrono::milliseconds deadline, QString defaultFailure)
{
    // A token of blanks is still a token: only a missing or empty one is refused.
    if (!accessToken || accessToken->isEmpty())
        co_return unexpected(AIError::missingAccessToken());
    if (!m_baseUsable)
        co_return unexpected(AIError::serviceUnavailable());

    QNetworkRequest request(endpoint(path));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // The bearer token goes with every request: never follow a redirect elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());

    QNetworkReply* reply = nullptr;
    if (method == Method::post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_network->post(request, body);
    } else {
        reply = m_network->get(request);
    }
    // Created before the wait, so the size limit and the deadline hold while the answer is still
    // arriving; its breach and body are read once the reply has finished.
    auto* reader = new BoundedReplyReader(reply, maximumAnswerBytes, deadline);
    // The set holds a reply only while it is awaited. After the removal below, the coroutine uses
    // nothing but its own locals and parameters, which matters when the destructor is what resumed
    // it.
    m_inFlight.insert(reply);
    co_await reply;
    m_inFlight.remove(reply);
    const std::unique_ptr<QNetworkReply, DeleteLater> owned(reply);

    // An answer cut off at the size limit or the deadline is no answer.
    if (reader->breach() != BoundedReplyReader::Breach::none || !isHttpAnswer(*reply))
        co_return unexpected(AIError::serviceUnavailable());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reader->body();
    if (status < 200 || status > 299) {
        // A body that is not JSON, or has no error text, falls back to the default: a 503 with an
        // HTML page still gives requestFailed with status 503 and defaultFailure as its message.
        const auto error = CloudAIWire::readAnswer<CloudAIWire::ErrorResponse>(answer);
        QString message = error && error->error ? *error->error : defaultFailure;
        co_return unexpected(AIError::requestFailed(status, std::move(message)));
    }
    co_return answer;
}

QCoro::Task<Expected<QByteArray, CloudAIService::AIError>>
CloudAIService::post(QString path, Expected<QByteArray, JsonError> body, std::optional<QString> accessToken)
{
    // Repeated from send so that a missing token is reported ahead of a body that could not be
    // written.
    if (!accessToken || accessToken->isEmpty())
        co_return unexpected(AIError::missingAccessToken());
    if (!body)
        co_return unexpected(AIError::unencodableRequest(body.error().description()));
    co_return co_await send(Method::post, std::move(path), std::move(*body), std::move(accessToken), m_timeouts.post,
                            m_timeouts.postDeadline, postFailure);
}

QCoro::Task<Expected<CloudAIService::UsageSnapshot, CloudAIService::AIError>>
CloudAIService::usage(std::optional<QString> accessToken)
{
    auto body = co_await send(Method::get, QStringLiteral("/api/v1/ai/usage"), {}, std::move(accessToken),
                              m_timeouts.usage, m_timeouts.usageDeadline, usageFailure);
    if (!body)
        co_return unexpected(body.error());
    // The request succeeded here, so a body that does not read is invalidResponse, not a
    // connection problem.
    auto snapshot = CloudAIWire::readAnswer<UsageSnapshot>(*body);
    if (!snapshot)
        co_return unexpected(AIError::invalidResponse());
    co_return *snapshot;
}

// A plain function, not a coroutine: the references are read before it returns, and only owned
// values go on to post and chatAnswerFrom.
QCoro::Task<Expected<QString, CloudAIService::AIError>>
CloudAIService::answer(const QString& question, const std::vector<Meeting>& meetings, const AppSettings& settings,
                       std::optional<QString> accessToken)
{
    CloudAIWire::ChatRequest request;
    request.question = question;
    request.language = settings.summaryLanguage;
    // Three meetings send three, twelve send the first eight in the caller's order, and none sends
    // an empty list.
    const auto count = std::min<std::size_t>(meetings.size(), chatMeetingLimit);
    for (std::size_t i = 0; i < count; ++i) {
        const Meeting& m = meetings[i];
        // ISO 8601 in UTC to the second: the fraction is dropped, not rounded.
        const auto whole = static_cast<qint64>(std::floor(m.startedAt.unixSeconds()));
        request.meetings.push_back({m.title, QDateTime::fromSecsSinceEpoch(whole, Qt::UTC).toString(Qt::ISODate),
                                    TextUtils::prefixCharacters(m.searchableText(), chatContentCharacterLimit)});
    }
    return chatAnswerFrom(post(QStringLiteral("/api/v1/ai/answer"), CloudAIWire::encodeRequest(request),
                               std::move(accessToken)));
}

// Takes the task by value, so this coroutine's frame keeps it alive until its result is in.
QCoro::Task<Expected<QString, CloudAIService::AIError>>
CloudAIService::chatAnswerFrom(QCoro::Task<Expected<QByteArray, AIError>> sent)
{
    const auto body = co_await std::move(sent);
    if (!body)
        co_return unexpected(body.error());
    auto chat = CloudAIWire::readAnswer<CloudAIWire::ChatResponse>(*body);
    if (!chat)
        co_return unexpected(AIError::invalidResponse());
    co_return std::move(chat->answer);
}

std::vector<TranscriptSegment> CloudAIService::segmentsInStartOrder(std::vector<TranscriptSegment> segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    return segments;
}

// Segments at 5 s ("b", Otros) and 1 s ("a", Yo) give "[Yo] a", a line feed, then "[Otros] b". No
// segments give an empty text.
QString CloudAIService::transcriptLines(std::vector<TranscriptSegment> segments)
{
    segments = segmentsInStartOrder(std::move(segments));
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(segments.size()));
    for (const auto& s : segments)
        lines.append(QLatin1Char('[') + displayName(s.speaker) + QStringLiteral("] ") + s.text);
    return lines.join(QLatin1Char('\n'));
}

// The stored text is used only when there are no segments. Segments that exist but cannot be read
// give nothing rather than falling back to it. The cut comes after labelling, so each "[Yo] " uses
// 5 of the allowed characters.
std::optional<QString> CloudAIService::boundedTranscript(const Meeting& meeting)
{
    std::optional<QString> text;
    if (meeting.transcriptSegments.empty()) {
        text = meeting.transcript.read();
    } else if (auto segments = meeting.transcriptSegments.read()) {
        text = transcriptLines(std::move(*segments));
    }
    if (!text)
        return std::nullopt;
    return TextUtils::prefixCharacters(*text, transcriptCharacterLimit);
}

// Shaped like a failed encoding, so post can take it in place of a body and report
// unencodableRequest after its token check.
Expected<QByteArray, JsonError> CloudAIService::unreadableTranscript()
{
    return unexpected(JsonError(QString(), Meeting::unreadableTextsMessage));
}

qint64 CloudAIService::durationSeconds(const Meeting& meeting)
{
    // Whole milliseconds first, so a meeting of exactly 60 s is not sent as 61
    // because of the last bits of two large timestamps.
    const double millis = std::round(meeting.duration(Clock::now()) * 1000.0);
    // Written as a negation so that NaN also gives 0; converting NaN to an integer is undefined.
    if (!(millis > 0))
        return 0;
    // 60.0000001 s has already become 60000 ms and gives 60; 60.2 s is 60200 ms and gives 61.
    return static_cast<qint64>(std::ceil(millis / 1000.0));
}

// A failed key throws JsonError, which readAnswer catches, so usage reports invalidResponse. The
// counts are not compared: minutesUsed may exceed minutesLimit.
CloudAIUsageSnapshot CloudAIUsageSnapshot::fromJson(const JsonReader& r)
{
    CloudAIUsageSnapshot u;
    u.minutesUsed = r.required<qint64>("minutes_used");
    u.minutesLimit = r.required<qint64>("minutes_limit");
    u.periodEnd = CloudAIWire::requiredInternetDate(r, "period_end");
    u.summaryRequests = r.required<qint64>("summary_requests");
    u.chatRequests = r.required<qint64>("chat_requests");
    return u;
}
