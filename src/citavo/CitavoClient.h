#pragma once
// The client of the Citavo REST API. It keeps no state of its own beyond its
// transport: every call gets the credentials and stands alone; nothing is
// retried, cached or logged.
#include "CitavoHTTPTransport.h"
#include "records/CitavoModels.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QJsonObject>
#include <vector>

// How requests are addressed and answers read; shared by every call.
namespace CitavoProtocol {

struct QueryItem {
    QString name;
    QString value;
};

// A path segment with every character outside the URL path set, and "/", "?"
// and "#", percent-encoded: "a/b" stays one segment.
QString encodedPathSegment(const QString& segment);

// The address, method and headers of one request: base + "/" + path (already
// encoded), the query items in order ("+" sent as %2B so it never reads as a
// space), "Authorization", "Accept", then "Content-Type" with a body and
// "Idempotency-Key" when one is given; a 15 s time-out.
Expected<CitavoHTTPRequest, CitavoIntegrationError> buildRequest(const CitavoCredentials& credentials,
                                                                 const QByteArray& method, const QString& path,
                                                                 const std::vector<QueryItem>& query,
                                                                 const std::optional<QByteArray>& body,
                                                                 const std::optional<QString>& idempotencyKey);

// 2xx: the body as a JSON object (invalidResponse when it is not one). Other
// statuses: server() with the service's code and message, or "HTTP_<status>"
// and a fixed message when the error body does not read.
Expected<QJsonObject, CitavoError> classify(const CitavoHTTPResponse& response);

// {"data": T}, {"data": [T]} and {"booking": CitavoBooking}, read strictly.
template <typename T>
Expected<T, CitavoError> readEnvelope(const QJsonObject& body)
{
    try {
        return JsonReader(body).required<T>("data");
    } catch (const JsonError&) {
        return unexpected(CitavoError(CitavoIntegrationError::invalidResponse()));
    }
}

// The data of a completion answer: the booking as the service left it.
struct BookingMutationResult {
    CitavoBooking booking;
    QJsonObject toJson() const { return JsonWriter().set("booking", booking); }
    static BookingMutationResult fromJson(const JsonReader& r) { return {r.required<CitavoBooking>("booking")}; }
};

} // namespace CitavoProtocol

class CitavoClient {
public:
    explicit CitavoClient(CitavoHTTPTransport transport) : m_transport(std::move(transport)) {}

    // The account the key belongs to (GET account). Checks nothing else: the
    // caller checks the scopes (CitavoIntegrationError::missingScopes).
    QCoro::Task<CitavoResult<CitavoAccount>> validate(CitavoCredentials credentials) const;

    // The bookings that may be this meeting, best first, at most five: one
    // search per participant address (at most five), one without an address
    // only when those found nothing. Any failed search fails the whole call.
    QCoro::Task<CitavoResult<std::vector<CitavoBooking>>> matchingBookings(Meeting meeting,
                                                                           CitavoCredentials credentials) const;

    // Sends the meeting's outcome to the chosen booking, completing a
    // "confirmed" booking first, and returns the receipt.
    QCoro::Task<CitavoResult<CitavoSyncReceipt>> sync(Meeting meeting, CitavoBooking booking,
                                                      CitavoCredentials credentials) const;

    // One page of bookings in a window (GET bookings; at most 100).
    QCoro::Task<CitavoResult<std::vector<CitavoBooking>>> listBookings(CitavoCredentials credentials, Timestamp from,
                                                                       Timestamp to,
                                                                       std::optional<QString> guestEmail) const;

    // One request and its classified answer. Public so the booking search and
    // the outcome upload share one path.
    QCoro::Task<CitavoResult<QJsonObject>> request(CitavoCredentials credentials, QByteArray method, QString path,
                                                   std::vector<CitavoProtocol::QueryItem> query,
                                                   std::optional<QByteArray> body,
                                                   std::optional<QString> idempotencyKey) const;

    // POST of a body written by CitavoJson::encode, under an idempotency key.
    QCoro::Task<CitavoResult<QJsonObject>> mutate(CitavoCredentials credentials, QString path, QString idempotencyKey,
                                                  QJsonObject body) const;

private:
    CitavoHTTPTransport m_transport;
};
