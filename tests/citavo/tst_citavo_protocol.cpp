#include "AwaitTask.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "citavo/CitavoClient.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <optional>

namespace {

const QString apiKey = QStringLiteral("ct_live_") + QString(56, QLatin1Char('k'));

const QByteArray accountJson = R"({"id":"acc_1","name":"Ana","tenant":{"id":"t_1","name":"Acme"},"scopes":["bookings:read"]})";

CitavoCredentials credentialsFor(const TestHttpServer& server, const QString& path = QString())
{
    QUrl base = server.baseUrl();
    base.setPath(path);
    auto c = CitavoCredentials::make(apiKey, base);
    Q_ASSERT(c);
    return *c;
}

// A transport that records every request and answers from a fixed list.
struct Recorder {
    std::vector<CitavoHTTPRequest> requests;
    CitavoHTTPTransport transport()
    {
        return CitavoHTTPTransport([this](CitavoHTTPRequest r) -> QCoro::Task<CitavoHTTPResult> {
            requests.push_back(r);
            co_return CitavoHTTPResponse{200, "{\"data\":" + accountJson + "}"};
        });
    }
};

} // namespace

class CitavoProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void accountCheckSendsExactlyTheBearerAndAccept()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(CannedResponse::json(200, "{\"data\":" + accountJson + ",\"meta\":{}}"));
        const CitavoClient client(CitavoHTTPTransport::live());

        const auto account = awaitTask(client.validate(credentialsFor(server)));
        QVERIFY(account);
        QCOMPARE(account->tenant.name, QStringLiteral("Acme"));
        QCOMPARE(account->scopes, std::vector<QString>{QStringLiteral("bookings:read")});

        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& r = server.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/api/v1/account"));
        QCOMPARE(r.header("Authorization"), "Bearer " + apiKey.toUtf8());
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QVERIFY(!r.hasHeader("Content-Type"));
        QVERIFY(!r.hasHeader("Idempotency-Key"));
        QVERIFY(r.body.isEmpty());
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("errorStatus"); // 0: invalidResponse
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString fallback = QStringLiteral("Citavo no pudo completar la solicitud.");
        QTest::newRow("201 envelope") << 201 << "{\"data\":" + accountJson + "}" << true << 0 << "" << "";
        QTest::newRow("204 empty") << 204 << QByteArray() << false << 0 << "" << "";
        QTest::newRow("200 bare record") << 200 << accountJson << false << 0 << "" << "";
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>ok</html>") << false << 0 << "" << "";
        QTest::newRow("200 null data") << 200 << QByteArray("{\"data\":null}") << false << 0 << "" << "";
        QTest::newRow("200 data without tenant")
            << 200 << QByteArray(R"({"data":{"id":"a","name":"b","scopes":[]}})") << false << 0 << "" << "";
        QTest::newRow("404 error envelope")
            << 404 << QByteArray(R"({"error":{"code":"BOOKING_NOT_FOUND","message":"La reserva no existe."}})") << false
            << 404 << "BOOKING_NOT_FOUND" << "La reserva no existe.";
        QTest::newRow("409 empty message")
            << 409 << QByteArray(R"({"error":{"code":"STALE","message":""}})") << false << 409 << "STALE" << "";
        QTest::newRow("502 HTML") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << false << 502
                                  << "HTTP_502" << fallback;
        QTest::newRow("401 error without message")
            << 401 << QByteArray(R"({"error":{"code":"UNAUTHORIZED"}})") << false << 401 << "HTTP_401" << fallback;
        QTest::newRow("500 JSON without error") << 500 << QByteArray(R"({"message":"boom"})") << false << 500
                                                << "HTTP_500" << fallback;
        QTest::newRow("400 empty") << 400 << QByteArray() << false << 400 << "HTTP_400" << fallback;
        QTest::newRow("403 code not text")
            << 403 << QByteArray(R"({"error":{"code":403,"message":"x"}})") << false << 403 << "HTTP_403" << fallback;
        // Qt files a 407 under proxy failures; here it is the service's own answer.
        QTest::newRow("407 error envelope")
            << 407 << QByteArray(R"({"error":{"code":"PLAN_REQUIRED","message":"Actualiza tu plan."}})") << false << 407
            << "PLAN_REQUIRED" << "Actualiza tu plan.";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, errorStatus);
        QFETCH(QString, code);
        QFETCH(QString, message);

        TestHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(CannedResponse::json(status, body));
        const CitavoClient client(CitavoHTTPTransport::live());
        const auto account = awaitTask(client.validate(credentialsFor(server)));
        QCOMPARE(account.has_value(), ok);
        if (ok)
            return;
        const CitavoIntegrationError expected = errorStatus == 0
            ? CitavoIntegrationError::invalidResponse()
            : CitavoIntegrationError::server(errorStatus, code, message);
        QVERIFY(account.error().integration());
        QCOMPARE(*account.error().integration(), expected);
        QCOMPARE(account.error().description(), expected.description());
    }

    // A booking page: paging keys are ignored; one unreadable booking spoils the whole answer.
    void bookingPage_data()
    {
        QTest::addColumn<QByteArray>("startsAt");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole seconds") << QByteArray("2026-03-02T10:00:00Z") << true;
        QTest::newRow("fractional seconds") << QByteArray("2026-03-02T10:00:00.250Z") << false;
    }
    void bookingPage()
    {
        QFETCH(QByteArray, startsAt);
        QFETCH(bool, ok);
        // Single quotes stand for double quotes, to keep the literal readable.
        const QByteArray booking = QByteArray("{'uid':'b1','eventTypeId':'e','status':'confirmed','startsAt':'" + startsAt
                                              + "','endsAt':'2026-03-02T11:00:00Z','timezone':'UTC','title':'Demo',"
                                                "'location':{'type':'video'},'guest':{'name':'Ana','email':'ana@example.com',"
                                                "'locale':'es'},'revision':1,'createdAt':'2026-03-01T00:00:00Z',"
                                                "'updatedAt':'2026-03-01T00:00:00Z'}")
                                       .replace('\'', '"');
        TestHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(CannedResponse::json(200, "{\"data\":[" + booking + "],\"nextCursor\":\"abc\",\"total\":40}"));
        const CitavoClient client(CitavoHTTPTransport::live());
        const auto body = awaitTask(client.request(credentialsFor(server), "GET", QStringLiteral("bookings"), {}, std::nullopt,
                                             std::nullopt));
        QVERIFY(body);
        const auto page = CitavoProtocol::readEnvelope<std::vector<CitavoBooking>>(*body);
        QCOMPARE(page.has_value(), ok);
        if (ok) {
            QCOMPARE(page->size(), size_t(1));
            QCOMPARE(page->front().uid, QStringLiteral("b1"));
        } else {
            QCOMPARE(*page.error().integration(), CitavoIntegrationError::invalidResponse());
        }
    }

    // A POST carries its body as written, the content type and the idempotency key;
    // a "/" in a path segment and a "+" in a query value are sent encoded.
    void postAndEncodedAddress()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(CannedResponse::json(200, R"({"data":{}})"));
        server.enqueue(CannedResponse::json(200, R"({"data":[]})"));
        const CitavoClient client(CitavoHTTPTransport::live());
        const auto creds = credentialsFor(server, QStringLiteral("/v2"));

        QJsonObject body;
        body.insert(QStringLiteral("expectedRevision"), 3);
        const QString path = QStringLiteral("bookings/") + CitavoProtocol::encodedPathSegment(QStringLiteral("a/b c?#%"))
            + QStringLiteral("/complete");
        QVERIFY(awaitTask(client.mutate(creds, path, QStringLiteral("merivane-x-complete"), body)));
        QVERIFY(awaitTask(client.request(creds, "GET", QStringLiteral("bookings"),
                                   {{QStringLiteral("from"), QStringLiteral("2026-03-02T06:00:00Z")},
                                    {QStringLiteral("limit"), QStringLiteral("100")},
                                    {QStringLiteral("guestEmail"), QStringLiteral("ana+ventas@example.com")}},
                                   std::nullopt, std::nullopt)));

        QCOMPARE(server.requests().size(), 2);
        const RecordedRequest& post = server.requests().at(0);
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.target, QByteArray("/v2/bookings/a%2Fb%20c%3F%23%25/complete"));
        QCOMPARE(post.body, QByteArray(R"({"expectedRevision":3})"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.header("Idempotency-Key"), QByteArray("merivane-x-complete"));
        QCOMPARE(post.header("Authorization"), "Bearer " + apiKey.toUtf8());

        const RecordedRequest& get = server.requests().at(1);
        QCOMPARE(get.target,
                 QByteArray("/v2/bookings?from=2026-03-02T06:00:00Z&limit=100&guestEmail=ana%2Bventas@example.com"));
        QCOMPARE(get.query().queryItemValue(QStringLiteral("guestEmail"), QUrl::FullyDecoded),
                 QStringLiteral("ana+ventas@example.com"));
    }

    void requestCarriesA15SecondTimeout()
    {
        Recorder recorder;
        const CitavoClient client(recorder.transport());
        QVERIFY(awaitTask(client.validate(CitavoCredentials::stored(apiKey, QUrl(QStringLiteral("https://citavo.example/api/v1"))))));
        QCOMPARE(recorder.requests.size(), size_t(1));
        const CitavoHTTPRequest& r = recorder.requests.front();
        QCOMPARE(r.timeout, std::chrono::milliseconds(15000));
        QCOMPARE(r.url, QUrl(QStringLiteral("https://citavo.example/api/v1/account")));
        QCOMPARE(r.headers.size(), 2);
        QCOMPARE(r.headers.at(0).first, QByteArray("Authorization"));
        QCOMPARE(r.headers.at(1).first, QByteArray("Accept"));
    }

    void addressThatCannotCarryARequestSendsNothing()
    {
        Recorder recorder;
        const CitavoClient client(recorder.transport());
        const auto result = awaitTask(client.validate(CitavoCredentials::stored(apiKey, QUrl(QStringLiteral("relative/path")))));
        QVERIFY(!result);
        QCOMPARE(*result.error().integration(), CitavoIntegrationError::invalidBaseURL());
        QVERIFY(recorder.requests.empty());
    }

    // The live transport honours the request's time-out and reports it as one.
    void timeoutPassesThrough()
    {
        // A server that accepts the connection and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const CitavoHTTPTransport live = CitavoHTTPTransport::live();
        const CitavoClient client(CitavoHTTPTransport([live](CitavoHTTPRequest r) {
            r.timeout = std::chrono::milliseconds(300);
            return live.data(std::move(r));
        }));
        const auto creds = CitavoCredentials::make(apiKey, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        QVERIFY(creds);
        const auto result = awaitTask(client.validate(*creds));
        QVERIFY(!result);
        QCOMPARE(*result.error().transport(),
                 (CitavoTransportError{QNetworkReply::TimeoutError, QStringLiteral("Citavo no respondió a tiempo.")}));
    }

    // A request with a body, from a server that sends as fast as it can while the interface
    // thread is busy: ten endless answers in a row never take more than the limit and a margin.
    void endlessAnswerToAPostStaysBounded()
    {
        const TestHttpServerThread fast([](const RecordedRequest&) { return CannedResponse::endless(); });
        QVERIFY(fast.baseUrl().isValid());
        CitavoHTTPRequest request;
        request.method = "POST";
        request.url = fast.baseUrl().resolved(QUrl(QStringLiteral("/v1/sync")));
        request.body = QByteArray("{\"notes\":\"") + QByteArray(200000, 'n') + "\"}";
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        const CitavoHTTPTransport live = CitavoHTTPTransport::live();
        const qint64 worst = TestSupport::worstPeakGrowth(10, [&] {
            const TestSupport::BusyEventLoop busy(100);
            const auto result = awaitTask(live.data(request));
            QVERIFY(!result);
            QVERIFY(result.error().transport());
            QCOMPARE(result.error().transport()->code, int(QNetworkReply::UnknownContentError));
        });
        if (worst < 0)
            QSKIP("the peak of resident memory cannot be reset here");
        QVERIFY2(worst < CitavoHTTPTransport::maximumAnswerBytes + (32LL << 20), qPrintable(QString::number(worst >> 20) + " MiB"));
    }

    // A server that never ends, sends too much or trickles is cut off by the size
    // limit or the whole-request deadline, within bounded memory.
    void hostileAnswers_data()
    {
        QTest::addColumn<CannedResponse>("answer");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<CitavoTransportError>("expected");
        const CitavoTransportError tooLarge{QNetworkReply::UnknownContentError,
                                            QStringLiteral("Citavo no pudo completar la solicitud.")};
        // A deadline far beyond what the size rows need, so only the size limit can end them.
        QTest::newRow("endless body") << CannedResponse::endless() << 60000 << tooLarge;
        QTest::newRow("200 MiB body") << CannedResponse::huge(200LL << 20) << 60000 << tooLarge;
        // Never a pause as long as the idle time-out: only the deadline can end it.
        QTest::newRow("one byte at a time")
            << CannedResponse::trickle(100) << 1000
            << CitavoTransportError{QNetworkReply::TimeoutError, QStringLiteral("Citavo no respondió a tiempo.")};
    }
    void hostileAnswers()
    {
        QFETCH(CannedResponse, answer);
        QFETCH(int, deadlineMs);
        QFETCH(CitavoTransportError, expected);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([answer](const RecordedRequest&) { return answer; });
        const CitavoHTTPTransport live = CitavoHTTPTransport::live();
        const CitavoClient client(CitavoHTTPTransport([live, deadlineMs](CitavoHTTPRequest r) {
            r.timeout = std::chrono::seconds(60);
            r.deadline = std::chrono::milliseconds(deadlineMs);
            return live.data(std::move(r));
        }));

        const bool measured = TestSupport::resetPeakMemory();
        const qint64 before = TestSupport::residentBytes();
        QElapsedTimer elapsed;
        elapsed.start();
        const auto result = awaitTask(client.validate(credentialsFor(server)));
        QVERIFY(!result);
        QVERIFY(result.error().transport());
        QCOMPARE(*result.error().transport(), expected);
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));
        if (measured)
            QVERIFY2(TestSupport::peakResidentBytes() - before < CitavoHTTPTransport::maximumAnswerBytes + (32LL << 20),
                     qPrintable(QString::number((TestSupport::peakResidentBytes() - before) >> 20) + " MiB"));
    }

    void refusedConnectionPassesThrough()
    {
        quint16 port = 0;
        {
            TestHttpServer probe;
            QVERIFY(probe.listen());
            port = probe.port();
        }
        const CitavoClient client(CitavoHTTPTransport::live());
        const auto creds = CitavoCredentials::make(apiKey, QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY(creds);
        const auto result = awaitTask(client.validate(*creds));
        QVERIFY(!result);
        QVERIFY(result.error().transport());
        QCOMPARE(result.error().description(), QStringLiteral("No pudimos conectar con Citavo. Revisa tu conexión."));
    }

    // The bearer key never follows a redirect to another origin; the refused
    // redirect reaches the caller as the 3xx answer it was.
    void redirectsStayWithinTheOrigin()
    {
        TestHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, "{\"data\":" + accountJson + "}"); });

        TestHttpServer server;
        QVERIFY(server.listen());
        CannedResponse away = CannedResponse::text(302, "moved");
        away.headers.append({"Location", elsewhere.baseUrl().toString().toUtf8() + "/api/v1/account"});
        server.enqueue(away);
        const CitavoClient client(CitavoHTTPTransport::live());
        const auto refused = awaitTask(client.validate(credentialsFor(server)));
        QVERIFY(!refused);
        QVERIFY(refused.error().integration());
        QCOMPARE(*refused.error().integration(),
                 CitavoIntegrationError::server(302, QStringLiteral("HTTP_302"),
                                                QStringLiteral("Citavo no pudo completar la solicitud.")));
        QTest::qWait(100);
        QVERIFY(elsewhere.requests().isEmpty());

        // Within the same origin the redirect is followed as usual.
        CannedResponse moved = CannedResponse::text(307, "moved");
        moved.headers.append({"Location", server.baseUrl().toString().toUtf8() + "/api/v2/account"});
        server.enqueue(moved);
        server.enqueue(CannedResponse::json(200, "{\"data\":" + accountJson + "}"));
        QVERIFY(awaitTask(client.validate(credentialsFor(server))));
        QCOMPARE(server.requests().last().target, QByteArray("/api/v2/account"));
    }
};

QTEST_GUILESS_MAIN(CitavoProtocolTest)
#include "tst_citavo_protocol.moc"
