#pragma once
// The Google Calendar connection: OAuth 2.0 for installed applications with PKCE
// (S256) and a loopback redirect, the token exchange and renewal, the connection
// status and disconnection, and the read-only Calendar API requests.
#include "GoogleCalendarError.h"
#include "GoogleCalendarModels.h"
#include "GoogleOAuthKeychain.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class LoopbackOAuthServer;

// Where Google lives. Tests point all three at a server on 127.0.0.1.
struct GoogleEndpoints {
    QUrl authorization = QUrl(QStringLiteral("https://accounts.google.com")); // + "/o/oauth2/v2/auth"
    QUrl token = QUrl(QStringLiteral("https://oauth2.googleapis.com"));       // + "/token"
    QUrl calendarAPI = QUrl(QStringLiteral("https://www.googleapis.com"));    // + "/calendar/v3/..."
};

// How long one request to Google may take: `idle` without any progress, `whole`
// from sending to the last byte of the answer.
struct GoogleRequestTimeouts {
    std::chrono::milliseconds idle = std::chrono::seconds(60);
    std::chrono::milliseconds whole = std::chrono::seconds(180);
};

struct GoogleCalendarConnectionStatus {
    bool configured = false; // a readable client file with a client identifier exists
    bool connected = false;  // a stored token record with a refresh token exists

    bool operator==(const GoogleCalendarConnectionStatus&) const = default;
};

class GoogleCalendarClient {
public:
    static const QString calendarListScope;
    static const QString eventsScope;

    // Opens the consent page in the user's browser; false when it could not be opened.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static bool openInBrowser(const QUrl& url); // QDesktopServices

    // A consent page left unanswered ends the attempt after this long.
    static constexpr std::chrono::milliseconds defaultConnectionTimeout = std::chrono::minutes(5);
    // Answers are read up to this size; a longer one fails as a transport error. The
    // largest answer is an events page of at most 2500 events (maxResults): this leaves
    // about 13 KiB for each, several times a long event with many attendees.
    static constexpr qint64 maximumAnswerBytes = 32 * 1024 * 1024;

    GoogleCalendarClient(GoogleOAuthKeychain keychain, QNetworkAccessManager* session,
                         GoogleEndpoints endpoints = {}, UrlOpener openUrl = &GoogleCalendarClient::openInBrowser);
    ~GoogleCalendarClient();
    GoogleCalendarClient(const GoogleCalendarClient&) = delete;
    GoogleCalendarClient& operator=(const GoogleCalendarClient&) = delete;

    const GoogleOAuthKeychain& keychain() const { return m_keychain; }
    void setConnectionTimeout(std::chrono::milliseconds timeout) { m_connectionTimeout = timeout; }
    void setRequestTimeouts(GoogleRequestTimeouts timeouts) { m_requestTimeouts = timeouts; }

    // Blocking forms read the keyring on the calling thread; the interface thread asks
    // through the *Later forms, which never wait for it.
    Expected<GoogleCalendarConnectionStatus, GoogleFailure> connectionStatus() const;
    QCoro::Task<Expected<GoogleCalendarConnectionStatus, GoogleFailure>> connectionStatusLater() const;

    // One whole authorisation; on success the tokens are stored. A failure leaves any
    // earlier connection as it was.
    QCoro::Task<Expected<void, GoogleFailure>> connect();
    // Ends a waiting connection attempt as cancelled ("La conexión con Google fue cancelada.").
    void cancelConnection();
    // Forgets the stored tokens; nothing is sent to Google and the client file stays.
    Expected<void, GoogleFailure> disconnect();
    QCoro::Task<Expected<void, GoogleFailure>> disconnectLater();

    // An access token with more than 90 s of life left, renewed first when needed.
    QCoro::Task<Expected<QString, GoogleFailure>> validAccessToken();

    // The user's calendars (first page only), primary first, then by title.
    QCoro::Task<Expected<std::vector<GoogleCalendarDescriptor>, GoogleFailure>> calendars();

    // The events of the chosen calendars between `from` and `through`, by start time.
    // A calendar is chosen when `useAllCalendars` holds or its "google:" key is selected;
    // they are read one after another, and any failure fails the whole call. Unless
    // `includeEventsWithoutParticipants`, events with neither participants nor a link are dropped.
    QCoro::Task<Expected<std::vector<CalendarEventSnapshot>, GoogleFailure>>
    upcomingEvents(std::vector<GoogleCalendarDescriptor> calendars, QSet<QString> selectedCalendarIDs,
                   bool useAllCalendars, bool includeEventsWithoutParticipants, Timestamp from, Timestamp through);

private:
    struct TokenResponse {
        QString accessToken;
        double expiresIn = 0;
        std::optional<QString> refreshToken;
        std::optional<QString> scope;
        QString tokenType;
        static TokenResponse fromJson(const JsonReader& r);
    };

    QCoro::Task<Expected<TokenResponse, GoogleFailure>> requestToken(std::map<QString, QString> parameters);
    // GET with a valid bearer token; the body of a 2xx answer. A 401 is not retried.
    QCoro::Task<Expected<QByteArray, GoogleFailure>> authorizedGET(QUrl url);

    GoogleOAuthKeychain m_keychain;
    QPointer<QNetworkAccessManager> m_session;
    GoogleEndpoints m_endpoints;
    UrlOpener m_openUrl;
    std::chrono::milliseconds m_connectionTimeout = defaultConnectionTimeout;
    GoogleRequestTimeouts m_requestTimeouts;
    std::vector<QPointer<LoopbackOAuthServer>> m_attempts; // servers of the attempts still waiting
    // Expires with the client, so a task resumed afterwards ends without touching it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// The small pieces of the Google wire format, kept apart so they can be checked alone.
namespace GoogleWire {
// `byteCount` secure random bytes, Base64 with "+" → "-", "/" → "_" and no "=".
QString randomURLSafeString(int byteCount);
// The URL-safe Base64 of the SHA-256 of the verifier's UTF-8 bytes.
QString codeChallenge(const QString& verifier);
// A query or form component: everything but letters, digits and "-._~" percent-encoded
// when `strict`; otherwise the characters a query allows ("!$'()*,;:@/?") also stay.
// "&", "=", "+", "#" and spaces are always encoded.
QByteArray encodeQueryComponent(const QString& text, bool strict);
// name=value pairs sorted by name, joined by "&", every component strictly encoded.
QByteArray formBody(const std::map<QString, QString>& parameters);
// The base address (any trailing "/" dropped) followed by an already encoded path and query.
QUrl address(const QUrl& base, const QByteArray& encodedPath, const QByteArray& encodedQuery = {});
// Google's error text from an error body, or "Respuesta sin detalle".
QString apiMessage(const QByteArray& body);
// One path segment: what a path allows stays, except "/"; everything else is percent-encoded.
QByteArray encodePathSegment(const QString& segment);
// UTC, whole seconds: "2026-12-14T09:30:00Z".
QString iso8601(Timestamp t);
} // namespace GoogleWire
