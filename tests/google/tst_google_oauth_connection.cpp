// The Google connection: consent address, loopback redirect checks, code exchange,
// renewal, status and disconnection, against a fake Google on 127.0.0.1.
#include "GoogleFixture.h"
#include "clock/Clock.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

// Tests that depend on token lifetimes put a ScopedClock on this instant, so an expiry such as now
// plus 3599 seconds can be compared exactly.
const Timestamp now{800000000};
// A complete answer to a code exchange. It needs the refresh token, without which connect() fails,
// and it carries an id_token that has no place in the stored record.
const QByteArray goodAnswer =
    R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1","scope":"s1 s2","token_type":"Bearer","id_token":"x"})";
// The record of an earlier connection. Tests store it before an attempt that must fail and then
// check that it is unchanged; its values differ from those in goodAnswer, so an overwrite would
// show.
const GoogleOAuthTokens earlier{"old-access", "old-refresh", Timestamp{1}, "old-scope", "Bearer"};

// Keeps the names in the order they were sent, so a comparison checks the sorting of the form as
// well as its contents.
QStringList formNames(const QByteArray& body)
{
    QStringList names;
    for (const QByteArray& pair : body.split('&'))
        names << QString::fromUtf8(pair.left(pair.indexOf('=')));
    return names;
}

// The = is part of the prefix, so looking for code doesn't find code_verifier. Percent escapes are
// decoded but a + stays a +, so a space sent as + would not compare equal. A name that isn't there
// gives an empty string.
QString formValue(const QByteArray& body, const QByteArray& name)
{
    for (const QByteArray& pair : body.split('&'))
        if (pair.startsWith(name + '='))
            return QUrl::fromPercentEncoding(pair.mid(name.size() + 1));
    return {};
}

// The alphabet of base64url without padding. An empty string doesn't match, so a missing value
// fails too.
bool isURLSafe(const QString& s) { return QRegularExpression("^[A-Za-z0-9_-]+$").match(s).hasMatch(); }

} // namespace

// Each test builds its own GoogleFixture, which stands in for both the service and the browser.
// connect() opens the consent address, the fixture records it in opened and requests browserTarget
// at the loopback address, with {state} replaced by the state of that attempt. The client then
// exchanges the code at the fake server, so the answer must be queued or a handler set before
// connect() is awaited.
class GoogleOAuthConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("MERIVANE_TEST_ROOT"))
            QSKIP("needs the private keyring of scripts/test-env");
    }

    void aGoodRoundStoresTheTokens()
    {
        // Declared before the fixture, so it is destroyed after it and the fixture lives wholly
        // within the fixed time.
        ScopedClock clock(now);
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        // Decoded, the code is 4/0A+b=c&d e. Its &, = and + would split or change the form if the
        // client sent them on without encoding them again.
        f.browserTarget = "/?state={state}&code=4%2F0A%2Bb%3Dc%26d%20e&scope=x";
        f.google.enqueue(CannedResponse::json(200, goodAnswer));

        const auto result = awaitTask(f.client->connect());
        QVERIFY2(result.has_value(), qPrintable(failureText(result)));

        // The consent address: the ten items in order, the two scopes joined by %20.
        QCOMPARE(f.opened.size(), 1);
        const QUrl consent = f.opened.first();
        // Only the path is checked, because the host is that of the fake server.
        QCOMPARE(consent.path(), QStringLiteral("/o/oauth2/v2/auth"));
        const QUrlQuery query(consent);
        QStringList names;
        for (const auto& [name, value] : query.queryItems())
            names << name;
        QCOMPARE(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                     "include_granted_scopes", "code_challenge", "code_challenge_method", "state"}));
        // Decodes fully, so the values below can be written as plain text; the raw encoding is
        // checked separately where it matters.
        auto item = [&](const char* name) { return query.queryItemValue(name, QUrl::FullyDecoded); };
        QCOMPARE(item("client_id"), QStringLiteral("id-1.apps.googleusercontent.com"));
        const QString redirectURI = item("redirect_uri");
        QVERIFY(QRegularExpression("^http://127\\.0\\.0\\.1:[1-9][0-9]*$").match(redirectURI).hasMatch());
        QCOMPARE(item("response_type"), QStringLiteral("code"));
        QCOMPARE(item("scope"), QStringLiteral("https://www.googleapis.com/auth/calendar.calendarlist.readonly "
                                               "https://www.googleapis.com/auth/calendar.events.readonly"));
        // Looks at the raw query, since the decoded value can't tell whether the space between the
        // scopes was sent as %20 or in some other way.
        QVERIFY(consent.query(QUrl::FullyEncoded).contains("calendarlist.readonly%20https"));
        QCOMPARE(item("access_type"), QStringLiteral("offline"));
        QCOMPARE(item("prompt"), QStringLiteral("consent"));
        QCOMPARE(item("include_granted_scopes"), QStringLiteral("true"));
        QCOMPARE(item("code_challenge_method"), QStringLiteral("S256"));
        const QString challenge = item("code_challenge");
        const QString state = item("state");
        // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that takes 43
        // characters without padding. The state has the same length.
        QCOMPARE(challenge.size(), 43);
        QCOMPARE(state.size(), 43);
        QVERIFY(isURLSafe(challenge) && isURLSafe(state));

        // The exchange: one form POST, parameters sorted, every reserved character encoded.
        const auto posts = f.requestsTo("/token");
        QCOMPARE(posts.size(), 1);
        const RecordedRequest& post = posts.first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(formNames(post.body), QStringList({"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
        // The & on both sides shows that the encoded code is one whole form value, with nothing of
        // it spilling into a neighbouring parameter.
        QVERIFY(post.body.contains("&code=4%2F0A%2Bb%3Dc%26d%20e&"));
        QCOMPARE(formValue(post.body, "code"), QStringLiteral("4/0A+b=c&d e"));
        QCOMPARE(formValue(post.body, "grant_type"), QStringLiteral("authorization_code"));
        // OAuth requires the exchange to repeat the redirect address of the consent request, so
        // both have to come from the same attempt, port included.
        QCOMPARE(formValue(post.body, "redirect_uri"), redirectURI);
        QVERIFY(post.body.contains("redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
        const QString verifier = formValue(post.body, "code_verifier");
        // What 64 bytes give in base64url without padding: 512 bits at 6 bits a character, rounded
        // up. PKCE allows from 43 to 128 characters.
        QCOMPARE(verifier.size(), 86);
        QVERIFY(isURLSafe(verifier));
        // Works out the S256 challenge again from the verifier in the POST. It matches only if the
        // client sent the hash to the consent page and kept the verifier itself for the exchange.
        QCOMPARE(challenge, QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));

        // The expiry is stored as an instant, the fixed time plus the 3599 seconds of the answer,
        // and not as a lifetime.
        const GoogleOAuthTokens expected{"at-1", "rt-1", now.addingSeconds(3599), "s1 s2", "Bearer"};
        QCOMPARE(f.storedTokens(), std::optional(expected));
        // The first flag says that there is a client file, the second that there is a usable token
        // record.
        QCOMPARE(f.client->connectionStatus().value(), (GoogleCalendarConnectionStatus{true, true}));
    }

    // Two attempts by the same client must not share a state or a verifier, or an answer meant for
    // the first could be taken for the second. The challenge stands for the verifier here, since
    // it is derived from it.
    void eachAttemptHasItsOwnSecrets()
    {
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        QVERIFY(awaitTask(f.client->connect()).has_value());
        QVERIFY(awaitTask(f.client->connect()).has_value());
        const QUrlQuery a(f.opened[0]), b(f.opened[1]);
        QVERIFY(a.queryItemValue("state") != b.queryItemValue("state"));
        QVERIFY(a.queryItemValue("code_challenge") != b.queryItemValue("code_challenge"));
    }

    // The secret is optional in the client file. When it is there, both the exchange and the
    // renewal have to send it, so the test goes through one of each.
    void theClientSecretIsSentWhenTheFileHasOne()
    {
        ScopedClock clock(now);
        GoogleFixture f;
        QVERIFY(f.writeClientFile(R"({"clientID":"id-1","clientSecret":"GOCSPX-a+b/c"})"));
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        QVERIFY(awaitTask(f.client->connect()).has_value());
        const QByteArray exchange = f.requestsTo("/token").value(0).body;
        QCOMPARE(formNames(exchange),
                 QStringList({"client_id", "client_secret", "code", "code_verifier", "grant_type", "redirect_uri"}));
        // The + and / of the secret become %2B and %2F, while the hyphen stays as it is.
        QVERIFY(exchange.contains("client_secret=GOCSPX-a%2Bb%2Fc&"));

        // Replaces the record just stored by connect() with one that has 10 seconds left, which
        // forces validAccessToken() to renew.
        QVERIFY(f.storeTokens({"a", "r", now.addingSeconds(10), std::nullopt, "Bearer"}));
        f.google.enqueue(CannedResponse::json(200, R"({"access_token":"b","expires_in":60,"token_type":"Bearer"})"));
        QVERIFY(awaitTask(f.client->validAccessToken()).has_value());
        // Index 1 is the renewal, since the exchange above was the first request to /token.
        // Comparing the whole body fixes the order of the parameters and the absence of any
        // others.
        QCOMPARE(f.requestsTo("/token").value(1).body,
                 QByteArray("client_id=id-1&client_secret=GOCSPX-a%2Bb%2Fc&grant_type=refresh_token&refresh_token=r"));
    }

    void theRedirectIsChecked_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("error"); // empty: the code is exchanged

        // Anything but this attempt's answer (its state with a code, or an error) is
        // no answer: the wait goes on to the time-out.
        const QString waited = "La conexión con Google fue cancelada.";
        // This row text is for an error sent with the right state: the user's refusal ends the
        // attempt at once, without waiting for the time-out.
        const QString cancelled = "Se canceló la autorización de Google Calendar.";
        QTest::newRow("no query") << QByteArray("/") << waited;
        QTest::newRow("empty query") << QByteArray("/?") << waited;
        QTest::newRow("wrong state") << QByteArray("/?state=nope&code=c") << waited;
        QTest::newRow("state without value") << QByteArray("/?state&code=c") << waited;
        // Parameter names are matched with their letter case, so STATE doesn't count as a state.
        QTest::newRow("state in other letter case") << QByteArray("/?STATE={state}&code=c") << waited;
        // When a name is repeated the first value decides. This row and the next hold the same two
        // kinds of state in opposite order, and only the one with the right state first connects.
        QTest::newRow("first of two states wrong") << QByteArray("/?state=x&state={state}&code=c") << waited;
        QTest::newRow("first of two states right") << QByteArray("/?state={state}&state=x&code=c") << QString();
        QTest::newRow("error and right state") << QByteArray("/?error=access_denied&state={state}") << cancelled;
        // The mere presence of error is enough, even without a value, and it wins over a code in
        // the same request.
        QTest::newRow("error without value") << QByteArray("/?state={state}&error&code=c") << cancelled;
        // An error counts only with the right state; otherwise any local program could end the
        // sign-in by sending one.
        QTest::newRow("error and wrong state") << QByteArray("/?error=access_denied&state=x") << waited;
        QTest::newRow("no code") << QByteArray("/?state={state}") << waited;
        QTest::newRow("code without value") << QByteArray("/?state={state}&code") << waited;
        QTest::newRow("empty code") << QByteArray("/?state={state}&code=") << waited;
        QTest::newRow("browser icon request") << QByteArray("/favicon.ico") << waited;
    }

    void theRedirectIsChecked()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, error);
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        QVERIFY(f.storeTokens(earlier));
        f.browserTarget = target;
        // Queued for the failing rows too, so a client that wrongly went on to the exchange would
        // succeed and be caught, not fail for lack of an answer.
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        // The rows in which the wait goes on end only through this time-out, so it is kept short;
        // it must still leave time for a whole round in the row that connects.
        f.client->setConnectionTimeout(std::chrono::milliseconds(1500));

        const auto result = awaitTask(f.client->connect());
        if (error.isEmpty()) {
            QVERIFY2(result.has_value(), qPrintable(failureText(result)));
            QCOMPARE(f.requestsTo("/token").size(), 1);
            QCOMPARE(f.storedTokens()->accessToken, QStringLiteral("at-1"));
            return;
        }
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(), error);
        // The check has to come before the exchange: a rejected redirect must not lead to a token
        // request at all.
        QCOMPARE(f.requestsTo("/token").size(), 0);
        QCOMPARE(f.storedTokens(), std::optional(earlier)); // a failed re-connection keeps the earlier one
    }

    // Only a whole request line yields a code: a split line is read to its end, and a
    // line cut off or too long fails without any token request.
    void theRequestLineIsReadWhole_data()
    {
        QTest::addColumn<QByteArray>("target");
        // True when the fake browser closes the connection at the pause instead of sending the
        // rest of the line.
        QTest::addColumn<bool>("closesAtPause");
        QTest::addColumn<bool>("connects");
        // A line cut off or too long is no answer: the wait goes on to the time-out.
        QTest::newRow("split 200 ms apart") << QByteArray("/?state={state}&code=GOOGLE") << false << true;
        QTest::newRow("cut off mid-line") << QByteArray("/?state={state}&code=GOOGLE") << true << false;
        // The line is longer than the client accepts, though it begins with the right state and a
        // code that looks usable.
        QTest::newRow("100 KB line") << "/?state={state}&code=GOO" + QByteArray(100000, 'G') << false << false;
    }
    void theRequestLineIsReadWhole()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, closesAtPause);
        QFETCH(bool, connects);
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        f.browserTarget = target;
        // All three targets contain this text. At the pause the client has seen the right state
        // and the code GOO, so one that didn't wait for the end of the line would exchange a
        // shortened code.
        f.browserPausesAfter = "code=GOO";
        f.browserClosesAtPause = closesAtPause;
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        f.client->setConnectionTimeout(std::chrono::milliseconds(1500));

        const auto result = awaitTask(f.client->connect());
        if (connects) {
            QVERIFY2(result.has_value(), qPrintable(failureText(result)));
            QCOMPARE(f.requestsTo("/token").size(), 1);
            // The full GOOGLE shows that the part sent after the pause was joined to the first.
            QCOMPARE(QUrlQuery(QString::fromLatin1(f.requestsTo("/token").first().body)).queryItemValue("code"),
                     QStringLiteral("GOOGLE"));
            return;
        }
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(), QStringLiteral("La conexión con Google fue cancelada."));
        QCOMPARE(f.requestsTo("/token").size(), 0);
        // Nothing was stored before the attempt, so any record here would have come from the
        // partial line.
        QVERIFY(!f.storedTokens());
    }

    // Other local programs and the browser's own extra requests cannot end the
    // sign-in: each gets the failure page, and the real answer still comes through.
    void strayRequestsDoNotEndTheSignIn()
    {
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        // In order: a connection that sends nothing, the browser's request for an icon, an answer
        // from an older attempt with another state, and a POST with a code but no state.
        f.strayRequests = {QByteArray(), "GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /?state=old&code=stale HTTP/1.1\r\n\r\n",
                           "POST /?code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n"};
        f.browserTarget = "/?state={state}&code=real";
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        const auto result = awaitTask(f.client->connect());
        QVERIFY2(result.has_value(), qPrintable(failureText(result)));
        const auto posts = f.requestsTo("/token");
        QCOMPARE(posts.size(), 1);
        // The code is checked as well as the count, because the stale answer also carried a code
        // and must not be the one exchanged.
        QCOMPARE(formValue(posts.first().body, "code"), QStringLiteral("real"));
    }

    void tokenEndpointAnswers_data()
    {
        QTest::addColumn<CannedResponse>("answer");
        // The exact text of the error, or empty where the test expects a GoogleTransportError
        // instead.
        QTest::addColumn<QString>("error");
        // The detail of an error comes from error_description when error is plain text, and in the
        // next row from the message inside an error object. A body with neither gives a fixed text
        // in its place.
        QTest::newRow("400 with a description")
            << CannedResponse::json(400, R"({"error":"invalid_grant","error_description":"Bad Request"})")
            << "Google Calendar respondió con error 400: Bad Request";
        QTest::newRow("401 with an error object")
            << CannedResponse::json(401, R"({"error":{"code":401,"message":"Invalid Credentials"}})")
            << "Google Calendar respondió con error 401: Invalid Credentials";
        QTest::newRow("500 without JSON") << CannedResponse::text(500, "oops")
                                         << "Google Calendar respondió con error 500: Respuesta sin detalle";
        // The status is 200 and the answer is otherwise complete, but without a refresh token the
        // connection couldn't outlive its first access token, so it counts as a failure.
        QTest::newRow("no refresh token")
            << CannedResponse::json(200, R"({"access_token":"a","expires_in":3599,"token_type":"Bearer"})")
            << "Google no devolvió un código de autorización válido.";
        QTest::newRow("no token type") << CannedResponse::json(200, R"({"access_token":"a","expires_in":1,"refresh_token":"r"})")
                                       << "Falta la clave requerida: token_type (en token_type)";
        // The lifetime must be a JSON number; the text "1" is refused rather than converted.
        QTest::newRow("lifetime as text")
            << CannedResponse::json(200, R"({"access_token":"a","expires_in":"1","refresh_token":"r","token_type":"B"})")
            << "Tipo incorrecto: se esperaba número (en expires_in)";
        CannedResponse dropped;
        dropped.dropConnection = true;
        QTest::newRow("connection dropped") << dropped << "";
    }

    void tokenEndpointAnswers()
    {
        QFETCH(CannedResponse, answer);
        QFETCH(QString, error);
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        QVERIFY(f.storeTokens(earlier));
        // Every attempt gets the same answer: Qt itself sends a request again once when the
        // connection drops before any answer.
        f.google.setHandler([answer](const RecordedRequest&) { return answer; });

        const auto result = awaitTask(f.client->connect());
        QVERIFY(!result.has_value());
        if (error.isEmpty())
            QVERIFY(result.error().as<GoogleTransportError>());
        else
            QCOMPARE(result.error().description(), error);
        // The new record may replace the old one only after the answer has been read and accepted,
        // so each kind of failure leaves the earlier connection in place.
        QCOMPARE(f.storedTokens(), std::optional(earlier));
    }

    // The limit is inclusive: 90 seconds left renews and 90.5 doesn't, which also shows that the
    // time left isn't cut to whole seconds before the comparison. An expiry in the past is just a
    // smaller number and takes the same path.
    void renewalAt90SecondsOrLess_data()
    {
        QTest::addColumn<double>("secondsLeft");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("91 s left") << 91.0 << false;
        QTest::newRow("90.5 s left") << 90.5 << false;
        QTest::newRow("90 s left") << 90.0 << true;
        QTest::newRow("expired") << -3600.0 << true;
    }

    void renewalAt90SecondsOrLess()
    {
        QFETCH(double, secondsLeft);
        QFETCH(bool, renewed);
        ScopedClock clock(now);
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        // The refresh token has a / and a + to check their encoding in the form, and the scope is
        // there to show that it survives an answer without one.
        const GoogleOAuthTokens stored{"old", "refresh/1+", now.addingSeconds(secondsLeft), "kept scope", "Bearer"};
        QVERIFY(f.storeTokens(stored));
        // A new refresh token in the answer is not used; no scope keeps the stored one.
        f.google.enqueue(CannedResponse::json(
            200, R"({"access_token":"new","expires_in":1800.5,"refresh_token":"other","token_type":"bearer"})"));

        const auto token = awaitTask(f.client->validAccessToken());
        QVERIFY(token.has_value());
        if (!renewed) {
            QCOMPARE(*token, QStringLiteral("old"));
            // No request at all, and an unchanged record below: a token that still has time left
            // is returned straight from the store.
            QCOMPARE(f.google.requests().size(), 0);
            QCOMPARE(f.storedTokens(), std::optional(stored));
            return;
        }
        QCOMPARE(*token, QStringLiteral("new"));
        QCOMPARE(f.requestsTo("/token").value(0).body,
                 QByteArray("client_id=id-1.apps.googleusercontent.com&grant_type=refresh_token&refresh_token=refresh%2F1%2B"));
        // The new record mixes both sources. The access token, the lifetime and the type come from
        // the answer, with bearer kept in its own letter case and the half second preserved; the
        // refresh token and the scope come from the stored record.
        const GoogleOAuthTokens expected{"new", "refresh/1+", now.addingSeconds(1800.5), "kept scope", "bearer"};
        QCOMPARE(f.storedTokens(), std::optional(expected));
    }

    void aRefusedRenewalKeepsTheRecord()
    {
        ScopedClock clock(now);
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        // Expires at this very instant, so it has zero seconds left and must be renewed.
        const GoogleOAuthTokens stored{"old", "r", now, std::nullopt, "Bearer"};
        QVERIFY(f.storeTokens(stored));
        f.google.enqueue(CannedResponse::json(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"));
        const auto token = awaitTask(f.client->validAccessToken());
        QVERIFY(!token.has_value());
        QCOMPARE(token.error().description(),
                 QStringLiteral("Google Calendar respondió con error 400: Token has been expired or revoked."));
        QCOMPARE(f.storedTokens(), std::optional(stored));
        // The status says that a record with a refresh token is stored, not that Google still
        // accepts it. A refused renewal therefore reaches the caller as an error but doesn't
        // disconnect the account.
        QVERIFY(f.client->connectionStatus()->connected);
    }

    void withoutTokensOrClientFile()
    {
        ScopedClock clock(now);
        GoogleFixture f;
        const QString notConnected = "Google Calendar OAuth no está conectado.";
        const QString notConfigured = "Google OAuth aún no tiene un Client ID configurado en este equipo.";

        QCOMPARE(f.client->connectionStatus().value(), (GoogleCalendarConnectionStatus{false, false}));
        QCOMPARE(awaitTask(f.client->validAccessToken()).error().description(), notConnected);
        // The client file is checked before anything else happens, so the user never sees a
        // consent page that couldn't lead to a connection.
        QCOMPARE(awaitTask(f.client->connect()).error().description(), notConfigured);
        QVERIFY(f.opened.isEmpty());

        // A record without a refresh token is no connection, whatever its access token.
        QVERIFY(f.storeTokens({"a", std::nullopt, now.addingSeconds(3600), std::nullopt, "Bearer"}));
        QCOMPARE(f.client->connectionStatus().value(), (GoogleCalendarConnectionStatus{false, false}));
        QCOMPARE(awaitTask(f.client->validAccessToken()).error().description(), notConnected);

        // Connected without a client file; renewing then needs the file.
        QVERIFY(f.storeTokens({"a", "r", now, std::nullopt, "Bearer"}));
        // The two flags are independent: a stored record counts as connected even though there is
        // no client file.
        QCOMPARE(f.client->connectionStatus().value(), (GoogleCalendarConnectionStatus{false, true}));
        QCOMPARE(awaitTask(f.client->validAccessToken()).error().description(), notConfigured);

        // Valid JSON, but an array and not an object. A file that can't be read is an error of the
        // whole status and isn't reported as not configured.
        QVERIFY(f.writeClientFile("[]"));
        QCOMPARE(f.client->connectionStatus().error().description(),
                 QStringLiteral("El llavero del sistema devolvió datos OAuth inválidos."));
    }

    // Disconnecting is local: it removes the token record and leaves the client file, so the
    // status stays configured and the user can connect again without setting it up.
    void disconnectForgetsTheTokensOnly()
    {
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        // Having nothing to delete isn't an error, so callers needn't check the status first.
        QVERIFY(f.client->disconnect().has_value()); // nothing stored yet
        QVERIFY(f.storeTokens(earlier));
        QVERIFY(f.client->disconnect().has_value());
        QVERIFY(!f.storedTokens());
        QCOMPARE(f.client->connectionStatus().value(), (GoogleCalendarConnectionStatus{true, false}));
        QCOMPARE(f.google.requests().size(), 0); // nothing revoked at Google
    }

    void anUnansweredAttemptEndsAndAnotherCanFollow()
    {
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        // With an empty target the fixture makes no request to the loopback address, so the
        // attempt has nothing to end it but the time-out.
        f.browserTarget.clear(); // the user never finishes the consent page
        f.client->setConnectionTimeout(std::chrono::milliseconds(300));
        const auto timedOut = awaitTask(f.client->connect());
        QVERIFY(!timedOut.has_value());
        QCOMPARE(timedOut.error().description(), QStringLiteral("La conexión con Google fue cancelada."));

        // The same for a cancellation, long before the time-out.
        f.client->setConnectionTimeout(std::chrono::minutes(5));
        // The timer fires while awaitTask() is waiting below. It has to be started before
        // connect() is awaited, since nothing after that line runs until the attempt is over.
        QTimer::singleShot(100, [&f] { f.client->cancelConnection(); });
        const auto cancelled = awaitTask(f.client->connect());
        QVERIFY(!cancelled.has_value());
        QVERIFY(cancelled.error().as<LoopbackOAuthError>());
        // The error type is checked and not only the text, because callers may need to tell a
        // stopped wait from other failures.
        QCOMPARE(cancelled.error().as<LoopbackOAuthError>()->kind, LoopbackOAuthError::Kind::stopped);

        // The redirect address of an ended attempt no longer listens.
        const QUrl redirect(QUrlQuery(f.opened.last()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QTcpSocket late;
        late.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(redirect.port()));
        QVERIFY(!late.waitForConnected(2000));

        // A third attempt on the same client goes through, so neither the time-out nor the
        // cancellation left it believing that an attempt is still running.
        f.browserTarget = "/?state={state}&code=c";
        f.google.enqueue(CannedResponse::json(200, goodAnswer));
        QVERIFY(awaitTask(f.client->connect()).has_value());
    }

    void destroyingTheClientEndsAWaitingAttempt()
    {
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        f.browserTarget.clear();
        // Destroys the client while connect() is suspended. The waiting task must then finish with
        // the cancelled error; if it were simply dropped, awaitTask() would have nothing to
        // return.
        QTimer::singleShot(100, [&f] { f.client.reset(); });
        const auto result = awaitTask(f.client->connect());
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(), QStringLiteral("La conexión con Google fue cancelada."));
    }

    // When the browser can't be opened no answer will come, so the attempt has to end at once and
    // not wait for the time-out. It gives the same message as a refusal on the consent page.
    void aBrowserThatCannotOpenCancels()
    {
        GoogleFixture f;
        QVERIFY(f.writeClientFile());
        f.browserOpens = false;
        const auto result = awaitTask(f.client->connect());
        QCOMPARE(result.error().description(), QStringLiteral("Se canceló la autorización de Google Calendar."));
        // The fixture records the address even though the opening fails, so a count of one shows
        // that the client tried once and didn't repeat it.
        QCOMPARE(f.opened.size(), 1);
    }
};

// Needs no display: the browser is simulated by the fixture, and a QCoreApplication is enough for
// sockets and timers.
QTEST_GUILESS_MAIN(GoogleOAuthConnectionTest)
#include "tst_google_oauth_connection.moc"
