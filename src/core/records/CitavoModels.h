#pragma once
// Records of the Citavo booking and CRM service, its errors and the connection
// credentials. Answers are read strictly: a missing or null required key, a
// wrong type or a date with fractional seconds makes the whole record unreadable.
#include "LocalJSONCoding.h"
#include "Timestamp.h"
#include "base/Expected.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <variant>
#include <vector>

// ---- wire conventions -------------------------------------------------------------------------
namespace CitavoJson {

// An internet date-time to the whole second with "Z" or a numeric offset; no
// fraction, no number form.
std::optional<Timestamp> parseDate(const QString& text);
QString formatDate(Timestamp t); // UTC, whole seconds, "Z"

Timestamp requiredDate(const JsonReader& r, const char* key);

// Signed 64-bit integers, read exactly (not through a double).
qint64 requiredInteger(const JsonReader& r, const char* key);
std::optional<qint64> optionalInteger(const JsonReader& r, const char* key);

// Compact, keys in ascending order, "/" escaped as "\/", non-ASCII as UTF-8.
// Equal values always give the same bytes.
QByteArray encode(const QJsonObject& object);

} // namespace CitavoJson

// ---- records ----------------------------------------------------------------------------------
struct CitavoAccount {
    struct Tenant {
        QString id;
        QString name;

        QJsonObject toJson() const;
        static Tenant fromJson(const JsonReader& r);
        bool operator==(const Tenant&) const = default;
    };

    QString id;
    QString name;
    Tenant tenant;
    std::vector<QString> scopes;

    QJsonObject toJson() const;
    static CitavoAccount fromJson(const JsonReader& r);
    bool operator==(const CitavoAccount&) const = default;
};

struct CitavoBooking {
    struct Location {
        QString type;
        std::optional<QString> value;

        QJsonObject toJson() const;
        static Location fromJson(const JsonReader& r);
        bool operator==(const Location&) const = default;
    };
    struct Guest {
        QString name;
        QString email;
        QString locale;
        std::optional<QString> notes;

        QJsonObject toJson() const;
        static Guest fromJson(const JsonReader& r);
        bool operator==(const Guest&) const = default;
    };

    QString uid;
    QString eventTypeId;
    QString status; // "confirmed" and "completed" are the ones this system acts on
    Timestamp startsAt;
    Timestamp endsAt;
    QString timezone;
    QString title;
    Location location;
    Guest guest;
    qint64 revision = 0;
    std::optional<QString> cancellationReason;
    Timestamp createdAt;
    Timestamp updatedAt;

    const QString& id() const { return uid; }

    QJsonObject toJson() const;
    static CitavoBooking fromJson(const JsonReader& r);
    bool operator==(const CitavoBooking&) const = default;
};

struct CitavoMeetingOutcome {
    QString id;
    QString bookingId;
    std::optional<QString> opportunityId;
    std::optional<QString> taskId;
    std::optional<qint64> opportunityRevision;
    bool replayed = false;

    QJsonObject toJson() const;
    static CitavoMeetingOutcome fromJson(const JsonReader& r);
    bool operator==(const CitavoMeetingOutcome&) const = default;
};

// ---- errors -----------------------------------------------------------------------------------
class CitavoIntegrationError {
public:
    enum class Kind {
        bookingCannotComplete,
        server,
        invalidAPIKey,
        invalidBaseURL,
        credentialsMissing,
        invalidResponse,
        noMatchingBooking,
        meetingHasNoSummary,
        // The service answered a completion with another booking than the one
        // chosen: the outcome is not sent, so it cannot land on the wrong booking.
        bookingMismatch,
    };

    static CitavoIntegrationError bookingCannotComplete(QString status);
    static CitavoIntegrationError server(int status, QString code, QString message);
    static CitavoIntegrationError invalidAPIKey() { return CitavoIntegrationError(Kind::invalidAPIKey); }
    static CitavoIntegrationError invalidBaseURL() { return CitavoIntegrationError(Kind::invalidBaseURL); }
    static CitavoIntegrationError credentialsMissing() { return CitavoIntegrationError(Kind::credentialsMissing); }
    static CitavoIntegrationError invalidResponse() { return CitavoIntegrationError(Kind::invalidResponse); }
    static CitavoIntegrationError noMatchingBooking() { return CitavoIntegrationError(Kind::noMatchingBooking); }
    static CitavoIntegrationError meetingHasNoSummary() { return CitavoIntegrationError(Kind::meetingHasNoSummary); }
    static CitavoIntegrationError bookingMismatch(QString answeredUID);

    // The model's check of an account's scopes: server(403, "CITAVO_SCOPES_MISSING", ...)
    // naming the missing ones in ascending order, or nothing when all are there.
    static std::optional<CitavoIntegrationError> missingScopes(const std::vector<QString>& granted);
    static const std::vector<QString>& requiredScopes();

    Kind kind() const { return m_kind; }
    // bookingCannotComplete: the booking's status; bookingMismatch: the answered uid.
    const QString& bookingStatus() const { return m_text; }
    int status() const { return m_status; }     // server only
    const QString& code() const { return m_code; } // server only
    const QString& message() const { return m_text; } // server only

    QString description() const; // the Spanish text shown to the user

    bool operator==(const CitavoIntegrationError&) const = default;

private:
    explicit CitavoIntegrationError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    int m_status = 0;
    QString m_code;
    QString m_text;
};

// A failure of the network layer itself (no connection, time-out, TLS, cancelled),
// passed on with that layer's own description.
struct CitavoTransportError {
    int code = 0; // QNetworkReply::NetworkError
    QString description;
    bool operator==(const CitavoTransportError&) const = default;
};

// What a Citavo call can fail with.
class CitavoError {
public:
    CitavoError(CitavoIntegrationError e) : m_v(std::move(e)) {}
    CitavoError(CitavoTransportError e) : m_v(std::move(e)) {}

    const CitavoIntegrationError* integration() const { return std::get_if<CitavoIntegrationError>(&m_v); }
    const CitavoTransportError* transport() const { return std::get_if<CitavoTransportError>(&m_v); }
    QString description() const;

    bool operator==(const CitavoError&) const = default;

private:
    std::variant<CitavoIntegrationError, CitavoTransportError> m_v;
};

template <typename T>
using CitavoResult = Expected<T, CitavoError>;

// ---- credentials ------------------------------------------------------------------------------
// The API key (a bearer secret: never logged or shown) and the normalised base
// address of the service's API.
class CitavoCredentials {
public:
    // Every key of the live environment starts with this.
    static constexpr const char* liveKeyPrefix = "ct_live_";
    static constexpr qsizetype minimumKeyLength = 60;

    // Checks the key (trimmed), then normalises the address.
    static Expected<CitavoCredentials, CitavoIntegrationError> make(const QString& apiKey, const QUrl& baseURL);
    // Trims and parses the address text first; text that does not parse is invalidBaseURL.
    static Expected<CitavoCredentials, CitavoIntegrationError> make(const QString& apiKey, const QString& baseURLString);

    // https (or http to localhost / 127.0.0.1), no user info, no query or fragment,
    // trailing "/" removed, "/api/v1" when no path is left.
    static Expected<QUrl, CitavoIntegrationError> normalizedBaseURL(const QUrl& url);

    // Stored values are used as they were stored: no checks are repeated.
    static CitavoCredentials stored(QString apiKey, QUrl baseURL);

    const QString& apiKey() const { return m_apiKey; }
    const QUrl& baseURL() const { return m_baseURL; }

    QJsonObject toJson() const;
    static CitavoCredentials fromJson(const JsonReader& r);
    bool operator==(const CitavoCredentials&) const = default;

private:
    CitavoCredentials() = default;
    QString m_apiKey;
    QUrl m_baseURL;
};
