/*
 * Turns booking operations into HTTP requests and their answers into typed records or errors. Each
 * operation goes through request(): buildRequest() makes the URL and headers, the transport sends
 * them, and classify() reduces the answer to a JSON object or an error, from which readEnvelope()
 * takes the typed data. The first step that fails ends the operation, and its error is returned as
 * a value. The coroutines take their arguments by value so that these outlive a wait; the client
 * itself must stay alive while matchingBookings() or sync() runs, since both go back to it after
 * waiting.
 */
#include "CitavoClient.h"

#include "CitavoMatching.h"
#include "CitavoOutcome.h"
#include "clock/Clock.h"

#include <QJsonDocument>
#include <map>

namespace CitavoProtocol {

// "%" is encoded too, so a segment must be passed raw and only once: "50%" becomes "50%25", and a
// second pass would give "50%2525".
QString encodedPathSegment(const QString& segment)
{
    // Unreserved characters stay as they are, and so do the sub-delimiters, ":"
    // and "@", which a path may hold literally.
    return QString::fromLatin1(QUrl::toPercentEncoding(segment, "!$&'()*+,;=:@"));
}

namespace {
QString encodedQueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, ":@"));
}
} // namespace

Expected<CitavoHTTPRequest, CitavoIntegrationError> buildRequest(const CitavoCredentials& credentials,
                                                                 const QByteArray& method, const QString& path,
                                                                 const std::vector<QueryItem>& query,
                                                                 const std::optional<QByteArray>& body,
                                                                 const std::optional<QString>& idempotencyKey)
{
    const QUrl& base = credentials.baseURL();
    // A relative base or one without a host gives no server to send the key to, so it is refused
    // before any header is made.
    if (!base.isValid() || base.isRelative() || base.host().isEmpty())
        return unexpected(CitavoIntegrationError::invalidBaseURL());

    QUrl url = base;
    // The base path is taken in its encoded form because the path added to it is already encoded.
    // With a base path of "/v1" or "/v1/", "account" gives "/v1/account" either way.
    QString fullPath = base.path(QUrl::FullyEncoded);
    if (!fullPath.endsWith(QLatin1Char('/')))
        fullPath += QLatin1Char('/');
    fullPath += path;
    // StrictMode takes the text as already encoded and does not repair it. A malformed path leaves
    // the URL invalid, which the check after the query catches.
    url.setPath(fullPath, QUrl::StrictMode);
    if (!query.empty()) {
        QStringList items;
        for (const auto& item : query)
            items.append(encodedQueryValue(item.name) + QLatin1Char('=') + encodedQueryValue(item.value));
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!url.isValid() || url.isRelative())
        return unexpected(CitavoIntegrationError::invalidBaseURL());

    CitavoHTTPRequest request;
    request.method = method;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + credentials.apiKey().toUtf8()});
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // The test is whether a body was given, not whether it holds bytes: an empty but present body
    // still gets its Content-Type.
    if (body) {
        request.body = *body;
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    if (idempotencyKey)
        request.headers.append({QByteArrayLiteral("Idempotency-Key"), idempotencyKey->toUtf8()});
    // Both limits convert to milliseconds on assignment, so 15 s is stored as 15000, the count the
    // live transport hands to Qt. The first limits a pause in the transfer, the second the request
    // as a whole.
    request.timeout = std::chrono::seconds(15);
    request.deadline = std::chrono::seconds(45);
    return request;
}

namespace {
// {"error": {"code": ..., "message": ...}}: the body of a refused request.
struct ServerErrorEnvelope {
    QString code;
    QString message;
    QJsonObject toJson() const { return JsonWriter().set("code", code).set("message", message); }
    // Both members are required. When the read throws JsonError, classify() falls back to its
    // generic error instead of reporting half an envelope.
    static ServerErrorEnvelope fromJson(const JsonReader& r)
    {
        return {r.required<QString>("code"), r.required<QString>("message")};
    }
};

// Gives no value for malformed JSON, for an empty body and for valid JSON that is not an object,
// such as "[]". classify() decides from the status what that means.
std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

Expected<QJsonObject, CitavoError> classify(const CitavoHTTPResponse& response)
{
    const auto object = parseObject(response.body);
    if (response.status >= 200 && response.status <= 299) {
        // An empty 204 also ends here as invalidResponse, because success requires an object.
        if (!object)
            return unexpected(CitavoError(CitavoIntegrationError::invalidResponse()));
        return *object;
    }
    if (object) {
        // An object without a readable "error" is no failure of its own: the exception is dropped
        // and control goes on to the generic error below, which still carries the status.
        try {
            const auto envelope = JsonReader(*object).required<ServerErrorEnvelope>("error");
            return unexpected(CitavoError(CitavoIntegrationError::server(response.status, envelope.code, envelope.message)));
        } catch (const JsonError&) {
        }
    }
    // Reached for each non-2xx answer without a readable envelope. A 502 with an HTML page becomes
    // code "HTTP_502"; a redirect the transport did not follow is reported the same way, as
    // "HTTP_302" for instance.
    return unexpected(CitavoError(CitavoIntegrationError::server(
        response.status, QStringLiteral("HTTP_") + QString::number(response.status),
        QStringLiteral("Citavo no pudo completar la solicitud."))));
}

} // namespace CitavoProtocol

QCoro::Task<CitavoResult<QJsonObject>> CitavoClient::request(CitavoCredentials credentials, QByteArray method,
                                                             QString path,
                                                             std::vector<CitavoProtocol::QueryItem> query,
                                                             std::optional<QByteArray> body,
                                                             std::optional<QString> idempotencyKey) const
{
    auto built = CitavoProtocol::buildRequest(credentials, method, path, query, body, idempotencyKey);
    if (!built)
        co_return unexpected(CitavoError(built.error()));
    // A failure of the transport is passed on unchanged, so the caller can tell it from a refusal
    // by the service, which comes from classify().
    const auto answer = co_await m_transport.data(std::move(*built));
    if (!answer)
        co_return unexpected(answer.error());
    co_return CitavoProtocol::classify(*answer);
}

QCoro::Task<CitavoResult<QJsonObject>> CitavoClient::mutate(CitavoCredentials credentials, QString path,
                                                            QString idempotencyKey, QJsonObject body) const
{
    // The body is encoded here, so a caller that needs the exact bytes, as sync() does for its
    // fingerprint, calls request() with its own instead.
    co_return co_await request(std::move(credentials), QByteArrayLiteral("POST"), std::move(path), {},
                               CitavoJson::encode(body), std::move(idempotencyKey));
}

QCoro::Task<CitavoResult<CitavoAccount>> CitavoClient::validate(CitavoCredentials credentials) const
{
    const auto body = co_await request(std::move(credentials), QByteArrayLiteral("GET"), QStringLiteral("account"), {},
                                       std::nullopt, std::nullopt);
    if (!body)
        co_return unexpected(body.error());
    co_return CitavoProtocol::readEnvelope<CitavoAccount>(*body);
}

QCoro::Task<CitavoResult<std::vector<CitavoBooking>>> CitavoClient::listBookings(CitavoCredentials credentials,
                                                                                  Timestamp from, Timestamp to,
                                                                                  std::optional<QString> guestEmail) const
{
    // Values are given raw, since buildRequest() encodes them; encoding here would escape them
    // twice. Only one page is asked for, and bookings beyond the limit are not fetched.
    std::vector<CitavoProtocol::QueryItem> query{{QStringLiteral("from"), CitavoJson::formatDate(from)},
                                                 {QStringLiteral("to"), CitavoJson::formatDate(to)},
                                                 {QStringLiteral("limit"), QStringLiteral("100")}};
    if (guestEmail)
        query.push_back({QStringLiteral("guestEmail"), *guestEmail});
    const auto body = co_await request(std::move(credentials), QByteArrayLiteral("GET"), QStringLiteral("bookings"),
                                       std::move(query), std::nullopt, std::nullopt);
    if (!body)
        co_return unexpected(body.error());
    co_return CitavoProtocol::readEnvelope<std::vector<CitavoBooking>>(*body);
}

QCoro::Task<CitavoResult<std::vector<CitavoBooking>>> CitavoClient::matchingBookings(Meeting meeting,
                                                                                      CitavoCredentials credentials) const
{
    const auto window = CitavoMatching::searchWindow(meeting);
    // Keyed by uid, so a booking returned by two searches is kept once, with the later copy
    // replacing the earlier.
    std::map<QString, CitavoBooking> merged;
    auto merge = [&merged](std::vector<CitavoBooking>& page) {
        for (auto& b : page)
            merged.insert_or_assign(b.uid, std::move(b));
    };
    // One query per address, one after another; any failure ends the search.
    for (const QString& address : CitavoMatching::queryAddresses(meeting)) {
        auto page = co_await listBookings(credentials, window.from, window.to, address);
        if (!page)
            co_return unexpected(page.error());
        merge(*page);
    }
    // Also the path for a meeting with no usable address, where the loop ran no search. The test
    // comes before rank() drops bookings by status, so any booking found above, whatever its
    // status, prevents this wider search.
    if (merged.empty()) {
        auto page = co_await listBookings(credentials, window.from, window.to, std::nullopt);
        if (!page)
            co_return unexpected(page.error());
        merge(*page);
    }
    std::vector<CitavoBooking> found;
    found.reserve(merged.size());
    // The map hands the bookings over in uid order; rank() sets the final order and cuts the list.
    for (auto& [uid, booking] : merged)
        found.push_back(std::move(booking));
    co_return CitavoMatching::rank(std::move(found), meeting);
}

QCoro::Task<CitavoResult<CitavoSyncReceipt>> CitavoClient::sync(Meeting meeting, CitavoBooking booking,
                                                               CitavoCredentials credentials) const
{
    // Checked before anything is sent, so a meeting that yields no outcome never completes a
    // booking.
    const auto input = CitavoOutcome::input(meeting);
    if (!input)
        co_return unexpected(CitavoError(input.error()));
    // Encoded once: the fingerprint, the idempotency key and the upload all come from these same
    // bytes. Encoding again for the upload could let them drift apart.
    const QByteArray body = CitavoOutcome::body(*input);
    const QString fingerprint = CitavoOutcome::fingerprint(body);

    // A booking already "completed" skips this block and goes straight to the upload. Any other
    // status fails without a request.
    if (booking.status == QLatin1String("confirmed")) {
        QJsonObject completion;
        // Sends the revision the caller's copy of the booking holds, so that copy has to be the
        // one the user chose from, not one rebuilt without its revision.
        completion.insert(QStringLiteral("expectedRevision"), booking.revision);
        const auto answer = co_await mutate(credentials,
                                            QStringLiteral("bookings/") + CitavoProtocol::encodedPathSegment(booking.uid)
                                                + QStringLiteral("/complete"),
                                            CitavoOutcome::completionKey(meeting, booking), completion);
        if (!answer)
            co_return unexpected(answer.error());
        auto result = CitavoProtocol::readEnvelope<CitavoProtocol::BookingMutationResult>(*answer);
        if (!result)
            co_return unexpected(result.error());
        // The outcome goes only to the booking the user chose.
        if (result->booking.uid != booking.uid)
            co_return unexpected(CitavoError(CitavoIntegrationError::bookingMismatch(result->booking.uid)));
        // A 2xx answer alone is not enough: the upload goes ahead only if the returned booking
        // says it is completed.
        if (result->booking.status != QLatin1String("completed"))
            co_return unexpected(CitavoError(CitavoIntegrationError::bookingCannotComplete(result->booking.status)));
        // From here on the service's copy is used, so the outcome key and the receipt's title
        // reflect the booking after completion, not the one passed in.
        booking = std::move(result->booking);
    } else if (booking.status != QLatin1String("completed")) {
        co_return unexpected(CitavoError(CitavoIntegrationError::bookingCannotComplete(booking.status)));
    }

    // A separate request from the completion: if it fails, the booking stays completed, as no step
    // here undoes that, and the caller gets only the error.
    const auto answer = co_await request(credentials, QByteArrayLiteral("POST"),
                                         QStringLiteral("crm/meetings/") + CitavoProtocol::encodedPathSegment(booking.uid)
                                             + QStringLiteral("/outcomes"),
                                         {}, body, CitavoOutcome::outcomeKey(meeting, booking, fingerprint));
    if (!answer)
        co_return unexpected(answer.error());
    const auto outcome = CitavoProtocol::readEnvelope<CitavoMeetingOutcome>(*answer);
    if (!outcome)
        co_return unexpected(outcome.error());
    // Built only after the outcome's id has been read. It carries the fingerprint of the bytes
    // that were sent, and the time is taken after the answer.
    co_return CitavoSyncReceipt{booking.uid, booking.title, outcome->id, fingerprint, Clock::now()};
}
