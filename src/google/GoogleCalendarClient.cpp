/*
 * Signs a user in to Google Calendar through the browser, keeps the access token fresh and reads
 * calendars and events, all as coroutines. connect() ties a one-time verifier and state to a
 * loopback server, trades the returned code for tokens and stores them in the keychain. Later
 * reads go through authorizedGET(), which asks validAccessToken() for a token, renewed when it is
 * close to expiry. Token and calendar requests share send(), where network, size, time and status
 * failures become one error type. Tasks that use members after a wait first check a weak reference
 * to m_lifetime, since the client may be gone.
 */
#include "GoogleCalendarClient.h"

#include "LoopbackOAuthServer.h"
#include "clock/Clock.h"
#include "platform/BoundedReplyReader.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QTimer>
#include <qcoronetworkreply.h>

#include <cmath>
#include <cstring>
#include <memory>

const QString GoogleCalendarClient::calendarListScope =
    QStringLiteral("https://www.googleapis.com/auth/calendar.calendarlist.readonly");
const QString GoogleCalendarClient::eventsScope = QStringLiteral("https://www.googleapis.com/auth/calendar.events.readonly");

namespace {

// A token with this little time left is renewed before use, so that it does not lapse between the
// check and the request.
constexpr double renewalMarginSeconds = 90;

// A coroutine may be resumed from a signal of the very object it then drops; deleteLater() keeps
// that object alive until control is back in the event loop.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// Base64 with "-" and "_" and no "=" padding, so the result needs no escaping in a query: 32 bytes
// give 43 characters.
QString urlSafe(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An HTTP answer, or why there was none.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// Whether the reply failed before an HTTP answer came: connection, TLS, time-out,
// redirect and proxy failures. The codes from ContentAccessDenied on only mirror an
// HTTP status, which is answered from the status itself; so is a 407, which Qt files
// under proxy failures although no proxy is configured: it is Google's own answer.
bool isTransportFailure(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError e = reply.error();
    // With no status at all toInt() gives 0, so a proxy error without an HTTP answer still counts
    // as a transport failure.
    if (e == QNetworkReply::ProxyAuthenticationRequiredError)
        return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 407;
    // Relies on the numeric order of Qt's codes: HostNotFoundError (3) is a transport failure,
    // ContentNotFoundError (203) is left to its 404 status.
    return e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied;
}

GoogleTransportError timedOut()
{
    return {int(QNetworkReply::TimeoutError), QStringLiteral("Google Calendar no respondió a tiempo.")};
}

// Qt's texts are English and name no service: say what happened, in the user's language.
GoogleTransportError transportError(QNetworkReply::NetworkError e)
{
    // Nothing here cancels a reply but the transfer time-out, which Qt reports as a cancellation.
    if (e == QNetworkReply::TimeoutError || e == QNetworkReply::OperationCanceledError)
        return timedOut();
    // The original code is kept for the caller; only the text is general.
    return {int(e), QStringLiteral("No pudimos conectar con Google Calendar. Revisa tu conexión.")};
}

// Performs one request and succeeds only with a 2xx answer. The parameters are taken by value
// because the coroutine frame must own what it reads after a wait, and the session is a QPointer
// so that one already destroyed is noticed. Any method but "POST" goes out as a GET and its body
// is ignored.
QCoro::Task<Expected<HttpAnswer, GoogleFailure>> send(QPointer<QNetworkAccessManager> session, QNetworkRequest request,
                                                     QByteArray method, QByteArray body, GoogleRequestTimeouts timeouts)
{
    if (!session)
        co_return unexpected(GoogleTransportError{int(QNetworkReply::UnknownNetworkError),
                                                  QStringLiteral("No hay acceso a la red.")});
    // This limit counts only time without any transfer; an answer that trickles in slowly is
    // bounded by `timeouts.whole`, given to the reader below.
    request.setTransferTimeout(static_cast<int>(timeouts.idle.count()));
    // Bearer tokens and codes must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(method == "POST" ? session->post(request, body)
                                                                       : session->get(request));
    // Attached before the wait, so that the size and time limits apply while the answer is
    // arriving.
    auto* reader = new BoundedReplyReader(reply.get(), GoogleCalendarClient::maximumAnswerBytes, timeouts.whole);
    co_await reply.get();
    // The reader's verdict comes before the reply's own error, so a missed deadline or an
    // oversized answer gets its own message whatever the reply reports.
    switch (reader->breach()) {
    case BoundedReplyReader::Breach::deadline:
        co_return unexpected(timedOut());
    case BoundedReplyReader::Breach::tooLarge:
        co_return unexpected(GoogleTransportError{int(QNetworkReply::UnknownContentError),
                                                  QStringLiteral("Google Calendar no pudo completar la solicitud.")});
    case BoundedReplyReader::Breach::none:
        break;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The second half catches an error code from ContentAccessDenied on that came without any
    // status to answer from.
    if (isTransportFailure(*reply) || (!status.isValid() && reply->error() != QNetworkReply::NoError))
        co_return unexpected(transportError(reply->error()));
    if (!status.isValid())
        co_return unexpected(GoogleCalendarError::of(GoogleCalendarError::Kind::invalidResponse));
    HttpAnswer answer{status.toInt(), reader->body()};
    // Callers never see the body of a failed answer, only the message apiMessage() finds in it.
    if (answer.status < 200 || answer.status > 299)
        co_return unexpected(GoogleCalendarError::api(answer.status, GoogleWire::apiMessage(answer.body)));
    co_return answer;
}

// The query items of a redirect as written, in order; an item without "=" has no value.
struct QueryItem {
    QString name;
    std::optional<QString> value;
};

// Nothing is returned when the address has no "?", and an empty list when nothing follows it.
// "?code=&state=a%20b&x" gives code with an empty value, state with "a b", and x with no value.
std::optional<std::vector<QueryItem>> queryItems(const QUrl& url)
{
    if (!url.hasQuery())
        return std::nullopt;
    std::vector<QueryItem> items;
    // Split while still encoded: an escaped "&" or "=" inside a value must not be taken for a
    // separator.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (query.isEmpty())
        return items;
    for (const QByteArray& piece : query.split('&')) {
        // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c".
        const int eq = piece.indexOf('=');
        QueryItem item;
        item.name = QUrl::fromPercentEncoding(eq < 0 ? piece : piece.left(eq));
        if (eq >= 0)
            item.value = QUrl::fromPercentEncoding(piece.mid(eq + 1));
        items.push_back(std::move(item));
    }
    return items;
}

// When a name is repeated the first item wins. The pointer leads into `items`, so it holds only
// while that vector lives unchanged.
const QueryItem* firstNamed(const std::vector<QueryItem>& items, const QString& name)
{
    for (const QueryItem& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// What a task reports when its client was destroyed while it waited.
GoogleFailure clientGone() { return LoopbackOAuthError{LoopbackOAuthError::Kind::stopped, {}}; }

} // namespace

// ---- wire helpers --------------------------------------------------------------------------------

namespace GoogleWire {

// Draws whole 32-bit words and copies only the bytes asked for: 5 bytes take 2 words and leave 3
// bytes unused. The 64 bytes of connect()'s verifier become 86 characters, within the 43 to 128
// that PKCE allows.
QString randomURLSafeString(int byteCount)
{
    std::vector<quint32> words(static_cast<size_t>((byteCount + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    QByteArray bytes(byteCount, Qt::Uninitialized);
    std::memcpy(bytes.data(), words.data(), static_cast<size_t>(byteCount));
    return urlSafe(bytes);
}

// The S256 form of PKCE: the raw 32-byte digest, not its hexadecimal text, is encoded. Google
// repeats this on the verifier sent with the code and compares.
QString codeChallenge(const QString& verifier)
{
    return urlSafe(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// Both forms escape "&", "=" and "+", which would otherwise split an item or be read as a space.
// "a/b c" becomes "a%2Fb%20c" when strict and "a/b%20c" when not.
QByteArray encodeQueryComponent(const QString& text, bool strict)
{
    return QUrl::toPercentEncoding(text, strict ? QByteArray() : QByteArray("!$'()*,;:@/?"));
}

// The map puts the fields in name order. Strict encoding of both names and values keeps every "&"
// and "=" left in the body a true separator.
QByteArray formBody(const std::map<QString, QString>& parameters)
{
    QByteArray body;
    for (const auto& [name, value] : parameters) {
        if (!body.isEmpty())
            body += '&';
        body += encodeQueryComponent(name, true) + '=' + encodeQueryComponent(value, true);
    }
    return body;
}

// Expects a path that starts with "/" and, like the query, is already escaped, because nothing is
// escaped here.
QUrl address(const QUrl& base, const QByteArray& encodedPath, const QByteArray& encodedQuery)
{
    // A query or fragment on the base would end up in front of the appended path. Trailing slashes
    // go too, so a base ending in "/" plus "/token" has a single slash between them.
    QByteArray text = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (text.endsWith('/'))
        text.chop(1);
    text += encodedPath;
    if (!encodedQuery.isEmpty())
        text += '?' + encodedQuery;
    // Strict parsing turns a malformed result into an invalid QUrl instead of repairing it;
    // connect() and upcomingEvents() test for that.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// Understands two shapes: the calendar API's "error" object with a "message" inside, and the token
// endpoint's "error_description" at the top level. A body that is not a JSON object, or has
// neither as a string, gives the fixed text at the end.
QString apiMessage(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
            return error.toObject().value(QStringLiteral("message")).toString();
        const QJsonValue description = object.value(QStringLiteral("error_description"));
        if (description.isString())
            return description.toString();
    }
    return QStringLiteral("Respuesta sin detalle");
}

// "/", "?" and "#" are escaped, so an id stays a single path segment: "a/b#c" becomes "a%2Fb%23c".
QByteArray encodePathSegment(const QString& segment) { return QUrl::toPercentEncoding(segment, "!$&'()*+,;=:@"); }

QString iso8601(Timestamp t)
{
    // Rounds down, also before 1970: -0.5 becomes -1, where a plain cast would move it forward to
    // 0.
    const qint64 whole = static_cast<qint64>(std::floor(t.unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(whole, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace GoogleWire

// ---- client ------------------------------------------------------------------------------------------

GoogleCalendarClient::TokenResponse GoogleCalendarClient::TokenResponse::fromJson(const JsonReader& r)
{
    TokenResponse t;
    t.accessToken = r.required<QString>("access_token");
    t.expiresIn = r.required<double>("expires_in");
    // Optional because a renewal may come without it; connect() insists on it by itself.
    t.refreshToken = r.optional<QString>("refresh_token");
    t.scope = r.optional<QString>("scope");
    t.tokenType = r.required<QString>("token_type");
    return t;
}

bool GoogleCalendarClient::openInBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

GoogleCalendarClient::GoogleCalendarClient(GoogleOAuthKeychain keychain, QNetworkAccessManager* session,
                                           GoogleEndpoints endpoints, UrlOpener openUrl)
    : m_keychain(std::move(keychain)), m_session(session), m_endpoints(std::move(endpoints)),
      m_openUrl(std::move(openUrl))
{
}

// Stops open sign-ins while the members still exist, so a connect() resumed from here can still
// reach m_attempts; one resumed later finds m_lifetime expired.
GoogleCalendarClient::~GoogleCalendarClient() { cancelConnection(); }

// Answers from the keychain alone, without asking Google whether the grant still holds.
Expected<GoogleCalendarConnectionStatus, GoogleFailure> GoogleCalendarClient::connectionStatus() const
{
    auto credentials = m_keychain.loadClientCredentials();
    if (!credentials)
        return unexpected(credentials.error());
    auto tokens = m_keychain.loadTokens();
    if (!tokens)
        return unexpected(tokens.error());
    // Connected means that a refresh token is stored. An expired access token does not matter,
    // since validAccessToken() can get another.
    return GoogleCalendarConnectionStatus{credentials->has_value(),
                                          tokens->has_value() && (*tokens)->refreshToken.has_value()};
}

// Gives the same answer as connectionStatus(). Only local values are read after the wait, so no
// m_lifetime check is needed.
QCoro::Task<Expected<GoogleCalendarConnectionStatus, GoogleFailure>> GoogleCalendarClient::connectionStatusLater() const
{
    auto credentials = m_keychain.loadClientCredentials();
    if (!credentials)
        co_return unexpected(credentials.error());
    // The keychain's later forms hold its store: the client may go while the keyring answers.
    auto tokens = co_await m_keychain.loadTokensLater();
    if (!tokens)
        co_return unexpected(tokens.error());
    co_return GoogleCalendarConnectionStatus{credentials->has_value(),
                                             tokens->has_value() && (*tokens)->refreshToken.has_value()};
}

// Runs one sign-in from consent page to stored tokens. The order matters: the server must have its
// port before the redirect address can be written, and the callback filter and the time-out must
// be in place before the browser opens.
QCoro::Task<Expected<void, GoogleFailure>> GoogleCalendarClient::connect()
{
    using Kind = GoogleCalendarError::Kind;
    auto loaded = m_keychain.loadClientCredentials();
    if (!loaded)
        co_return unexpected(loaded.error());
    if (!loaded->has_value())
        co_return unexpected(GoogleCalendarError::of(Kind::notConfigured));
    // A copy in the coroutine frame, still needed after the browser wait for the token request.
    const GoogleOAuthClientCredentials credentials = **loaded;

    // Held only for this attempt, never stored or logged.
    const QString verifier = GoogleWire::randomURLSafeString(64);
    const QString challenge = GoogleWire::codeChallenge(verifier);
    // Comes back with the redirect and ties that answer to this attempt.
    const QString state = GoogleWire::randomURLSafeString(32);

    // Deleted from the event loop: its own handlers may still be on the stack.
    std::unique_ptr<LoopbackOAuthServer, DeleteLater> server(new LoopbackOAuthServer);
    auto port = server->start();
    if (!port)
        co_return unexpected(port.error());
    const QString redirectURI = QStringLiteral("http://127.0.0.1:") + QString::number(*port);

    // "offline" together with "consent" asks Google for a refresh token even when the user has
    // agreed before; without one the attempt fails further down.
    const std::pair<QString, QString> items[] = {
        {QStringLiteral("client_id"), credentials.clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), calendarListScope + QLatin1Char(' ') + eventsScope},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("include_granted_scopes"), QStringLiteral("true")},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
    };
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += GoogleWire::encodeQueryComponent(name, false) + '=' + GoogleWire::encodeQueryComponent(value, false);
    }
    const QUrl consent = GoogleWire::address(m_endpoints.authorization, "/o/oauth2/v2/auth", query);
    if (!consent.isValid()) {
        // Stopped by hand, because the deleter destroys the server only once the event loop gets
        // to it.
        server->stop();
        co_return unexpected(GoogleCalendarError::of(Kind::invalidAuthorizationResponse));
    }

    // Only the answer to this attempt ends the wait: another local program, a
    // favicon request or a stale tab cannot cancel the sign-in.
    server->setCallbackFilter([state](const QUrl& url) {
        // Runs for addresses that reach the server, with its own copy of `state`. A match needs
        // the right state and either an "error" item or a code that is not empty:
        // "?state=<state>&code=" alone does not end the wait.
        const auto received = queryItems(url);
        if (!received)
            return false;
        const QueryItem* stateItem = firstNamed(*received, QStringLiteral("state"));
        if (!stateItem || !stateItem->value || *stateItem->value != state)
            return false;
        const QueryItem* codeItem = firstNamed(*received, QStringLiteral("code"));
        return firstNamed(*received, QStringLiteral("error"))
            || (codeItem && codeItem->value && !codeItem->value->isEmpty());
    });

    // A page the user never answers must not hold the attempt forever: time-out and
    // cancellation both end it through stop(), so whichever result comes first wins.
    m_attempts.emplace_back(server.get());
    LoopbackOAuthServer* raw = server.get();
    // With the server as context object, Qt drops the timer when the server is destroyed first, so
    // the lambda does not run on a dead pointer.
    QTimer::singleShot(m_connectionTimeout, raw, [raw] { raw->stop(); });

    // An empty opener counts as a failed one. The entry in m_attempts stays behind here; its
    // QPointer turns null with the server, and the next attempt to finish its wait sweeps it out.
    if (!m_openUrl || !m_openUrl(consent)) {
        server->stop();
        co_return unexpected(GoogleCalendarError::of(Kind::authorizationCancelled));
    }

    // Weak, so that waiting does not itself keep the marker alive. The check after the wait must
    // come before m_attempts is touched.
    const std::weak_ptr<int> alive = m_lifetime;
    const auto callback = co_await server->waitForCallback();
    if (alive.expired())
        co_return unexpected(clientGone());
    // Takes out this attempt and those whose server is already gone; other sign-ins still waiting
    // stay listed.
    std::erase_if(m_attempts, [raw](const QPointer<LoopbackOAuthServer>& s) { return !s || s == raw; });
    if (!callback)
        co_return unexpected(callback.error());

    // The filter only said yes or no, so the address is parsed again. The state is compared before
    // "error" or "code" is looked at, so an answer belonging to another attempt is not acted on.
    const auto received = queryItems(*callback);
    if (!received || received->empty())
        co_return unexpected(GoogleCalendarError::of(Kind::stateMismatch));
    const QueryItem* stateItem = firstNamed(*received, QStringLiteral("state"));
    if (!stateItem || !stateItem->value || *stateItem->value != state)
        co_return unexpected(GoogleCalendarError::of(Kind::stateMismatch));
    // Whatever error Google names, the attempt is reported as cancelled.
    if (firstNamed(*received, QStringLiteral("error")))
        co_return unexpected(GoogleCalendarError::of(Kind::authorizationCancelled));
    const QueryItem* codeItem = firstNamed(*received, QStringLiteral("code"));
    if (!codeItem || !codeItem->value || codeItem->value->isEmpty()) // "code=" is no code
        co_return unexpected(GoogleCalendarError::of(Kind::invalidAuthorizationResponse));

    // The redirect address must be the same one the consent request carried, and the verifier is
    // the plain text behind the challenge sent there; Google refuses the code otherwise.
    std::map<QString, QString> parameters{
        {QStringLiteral("client_id"), credentials.clientID},
        {QStringLiteral("code"), *codeItem->value},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), redirectURI},
    };
    if (credentials.clientSecret)
        parameters.emplace(QStringLiteral("client_secret"), *credentials.clientSecret);
    const auto answer = co_await requestToken(std::move(parameters));
    if (alive.expired())
        co_return unexpected(clientGone());
    if (!answer)
        co_return unexpected(answer.error());
    // Nothing is stored in this case: validAccessToken() treats tokens without a refresh token as
    // not connected.
    if (!answer->refreshToken)
        co_return unexpected(GoogleCalendarError::of(Kind::invalidAuthorizationResponse));

    GoogleOAuthTokens tokens;
    tokens.accessToken = answer->accessToken;
    tokens.refreshToken = answer->refreshToken;
    // Google sends a lifetime, the keychain keeps a moment: an answer at 10:00:00 with expires_in
    // 3600 is stored as 11:00:00.
    tokens.expiresAt = Clock::now().addingSeconds(answer->expiresIn);
    tokens.scope = answer->scope;
    tokens.tokenType = answer->tokenType;
    auto stored = co_await m_keychain.storeTokensLater(tokens);
    if (!stored)
        co_return unexpected(stored.error());
    co_return {};
}

void GoogleCalendarClient::cancelConnection()
{
    // Walks a copy, because stop() can let a waiting connect() go on and erase its entry from
    // m_attempts during the loop.
    const auto attempts = m_attempts;
    for (const QPointer<LoopbackOAuthServer>& server : attempts)
        if (server)
            server->stop();
}

// Forgets the tokens held here and sends nothing to Google. The client credentials stay, so
// connect() can be run again.
Expected<void, GoogleFailure> GoogleCalendarClient::disconnect()
{
    auto removed = m_keychain.deleteTokens();
    if (!removed)
        return unexpected(removed.error());
    return {};
}

QCoro::Task<Expected<void, GoogleFailure>> GoogleCalendarClient::disconnectLater()
{
    auto removed = co_await m_keychain.deleteTokensLater();
    if (!removed)
        co_return unexpected(removed.error());
    co_return {};
}

// Returns the stored access token while it lasts, else renews it with the refresh token and stores
// the result before returning it.
QCoro::Task<Expected<QString, GoogleFailure>> GoogleCalendarClient::validAccessToken()
{
    using Kind = GoogleCalendarError::Kind;
    const std::weak_ptr<int> alive = m_lifetime;
    auto loaded = co_await m_keychain.loadTokensLater();
    if (alive.expired())
        co_return unexpected(clientGone());
    if (!loaded)
        co_return unexpected(loaded.error());
    // Without a refresh token even an access token that is still good is not handed out.
    if (!loaded->has_value() || !(*loaded)->refreshToken)
        co_return unexpected(GoogleCalendarError::of(Kind::notConnected));
    GoogleOAuthTokens tokens = **loaded;
    // With 91 seconds left the stored token is used as it is; with 90 or fewer it is renewed.
    if (tokens.expiresAt.secondsSince(Clock::now()) > renewalMarginSeconds)
        co_return tokens.accessToken;

    auto credentials = m_keychain.loadClientCredentials();
    if (!credentials)
        co_return unexpected(credentials.error());
    if (!credentials->has_value())
        co_return unexpected(GoogleCalendarError::of(Kind::notConfigured));

    std::map<QString, QString> parameters{
        {QStringLiteral("client_id"), (*credentials)->clientID},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), *tokens.refreshToken},
    };
    if ((*credentials)->clientSecret)
        parameters.emplace(QStringLiteral("client_secret"), *(*credentials)->clientSecret);
    const auto answer = co_await requestToken(std::move(parameters));
    if (alive.expired())
        co_return unexpected(clientGone());
    if (!answer)
        co_return unexpected(answer.error());

    // The stored refresh token stays: one in a renewal answer is not used.
    tokens.accessToken = answer->accessToken;
    tokens.expiresAt = Clock::now().addingSeconds(answer->expiresIn);
    // A renewal answer may leave the scope out; the one stored earlier then still holds.
    if (answer->scope)
        tokens.scope = answer->scope;
    tokens.tokenType = answer->tokenType;
    // A token that could not be stored fails the call, although Google has already issued it.
    auto stored = co_await m_keychain.storeTokensLater(tokens);
    if (!stored)
        co_return unexpected(stored.error());
    co_return tokens.accessToken;
}

// Serves both grants, the code exchange in connect() and the renewal in validAccessToken(); they
// differ only in the parameters they pass.
QCoro::Task<Expected<GoogleCalendarClient::TokenResponse, GoogleFailure>>
GoogleCalendarClient::requestToken(std::map<QString, QString> parameters)
{
    QNetworkRequest request(GoogleWire::address(m_endpoints.token, "/token"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const auto answer = co_await send(m_session, request, "POST", GoogleWire::formBody(parameters), m_requestTimeouts);
    if (!answer)
        co_return unexpected(answer.error());
    auto parsed = LocalJSONCoding::parseDocument(answer->body);
    if (!parsed)
        co_return unexpected(parsed.error());
    // A JsonError thrown while reading the fields becomes an ordinary failed result, so callers
    // have just the Expected to look at.
    try {
        co_return TokenResponse::fromJson(JsonReader::fromValue(*parsed, QString()));
    } catch (const JsonError& e) {
        co_return unexpected(e);
    }
}

// Asks for the token on each call, so a long series of requests can go on past the expiry of the
// first token. A 401 is returned like other failures, not retried with a new token.
QCoro::Task<Expected<QByteArray, GoogleFailure>> GoogleCalendarClient::authorizedGET(QUrl url)
{
    const std::weak_ptr<int> alive = m_lifetime;
    const auto token = co_await validAccessToken();
    if (alive.expired())
        co_return unexpected(clientGone());
    if (!token)
        co_return unexpected(token.error());
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setRawHeader("Accept", "application/json");
    const auto answer = co_await send(m_session, request, "GET", {}, m_requestTimeouts);
    if (!answer)
        co_return unexpected(answer.error());
    co_return answer->body;
}

QCoro::Task<Expected<std::vector<GoogleCalendarDescriptor>, GoogleFailure>> GoogleCalendarClient::calendars()
{
    // The query is written already escaped, as address() expects. The reader role leaves out
    // calendars that show only free or busy times, and "fields" keeps the answer small.
    const QUrl url = GoogleWire::address(m_endpoints.calendarAPI, "/calendar/v3/users/me/calendarList",
                                         "minAccessRole=reader&showDeleted=false&fields=items(id,summary,backgroundColor,primary)");
    const auto body = co_await authorizedGET(url);
    if (!body)
        co_return unexpected(body.error());
    auto parsed = GoogleCalendarAPIParser::calendars(*body);
    if (!parsed)
        co_return unexpected(parsed.error());
    co_return std::move(*parsed);
}

// Reads the chosen calendars and merges their events into one list by start time. The first failed
// request or unreadable answer ends the whole call and drops the events gathered so far.
QCoro::Task<Expected<std::vector<CalendarEventSnapshot>, GoogleFailure>>
GoogleCalendarClient::upcomingEvents(std::vector<GoogleCalendarDescriptor> calendars, QSet<QString> selectedCalendarIDs,
                                     bool useAllCalendars, bool includeEventsWithoutParticipants, Timestamp from,
                                     Timestamp through)
{
    // Keeps the order of `calendars`, which later decides between events that start together. When
    // nothing is chosen, no request is made and the result is empty.
    std::vector<GoogleCalendarDescriptor> chosen;
    for (const GoogleCalendarDescriptor& calendar : calendars)
        if (useAllCalendars || selectedCalendarIDs.contains(calendar.selectionKey()))
            chosen.push_back(calendar);

    // Google accepts ordering by start time only together with singleEvents, which also turns a
    // recurring event into its separate occurrences.
    const std::pair<QString, QString> items[] = {
        {QStringLiteral("timeMin"), GoogleWire::iso8601(from)},
        {QStringLiteral("timeMax"), GoogleWire::iso8601(through)},
        {QStringLiteral("singleEvents"), QStringLiteral("true")},
        {QStringLiteral("orderBy"), QStringLiteral("startTime")},
        {QStringLiteral("showDeleted"), QStringLiteral("false")},
        {QStringLiteral("maxResults"), QStringLiteral("2500")},
        {QStringLiteral("fields"),
         QStringLiteral("items(id,summary,description,location,status,hangoutLink,start,end,"
                        "attendees(email,displayName),conferenceData(entryPoints(entryPointType,uri)))")},
    };
    // Built once, since only the path differs from calendar to calendar.
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += GoogleWire::encodeQueryComponent(name, false) + '=' + GoogleWire::encodeQueryComponent(value, false);
    }

    std::vector<CalendarEventSnapshot> result;
    // One calendar after another, never in parallel.
    for (const GoogleCalendarDescriptor& calendar : chosen) {
        const QUrl url = GoogleWire::address(
            m_endpoints.calendarAPI, "/calendar/v3/calendars/" + GoogleWire::encodePathSegment(calendar.id) + "/events",
            query);
        // An address that cannot be formed skips just this calendar, unlike a failed request.
        if (!url.isValid())
            continue;
        const std::weak_ptr<int> alive = m_lifetime;
        const auto body = co_await authorizedGET(url);
        // Needed on each round, because the next one reads m_endpoints again.
        if (alive.expired())
            co_return unexpected(clientGone());
        if (!body)
            co_return unexpected(body.error());
        auto events = GoogleCalendarAPIParser::events(*body, calendar);
        if (!events)
            co_return unexpected(events.error());
        // An event with neither participants nor a meeting link is dropped unless the caller asked
        // for such events; a link alone is enough to keep it.
        for (CalendarEventSnapshot& event : *events)
            if (includeEventsWithoutParticipants || !event.participants.empty() || event.meetingURL)
                result.push_back(std::move(event));
    }
    // Each calendar's events arrive sorted, but the joined list is not. A stable sort leaves two
    // events at 10:00 in the order of their calendars.
    std::stable_sort(result.begin(), result.end(), [](const CalendarEventSnapshot& a, const CalendarEventSnapshot& b) {
        return a.startDate < b.startDate;
    });
    co_return result;
}
