// The cloud client's transport, driven through the usage query against a real
// HTTP server on 127.0.0.1: request shape, token refusal, statuses and error
// bodies, time-out, redirects and cancellation.
#include "IntelligenceTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "intelligence/CloudAIService.h"

#include <QElapsedTimer>
#include <QTest>
#include <QCoroTask>

#include <memory>

using AIError = CloudAIService::AIError;
using Kind = AIError::Kind;
using namespace std::chrono_literals;


namespace {
// The row tests edit this text by plain replacement, so "42", ":3}" and the opening brace each
// have to occur just once in it. A second match would be changed as well and spoil more than the
// field a row is about.
const QByteArray validUsage = R"({"minutes_used":42,"minutes_limit":600,"period_end":"2026-01-31T23:59:59Z",)"
                              R"("summary_requests":7,"chat_requests":3})";

// Runs one usage call to its end and hands back either the snapshot or the error, so a test reads
// as a straight line. Tests that need a call still in flight use client->usage() directly and
// await it later.
Expected<CloudAIService::UsageSnapshot, AIError> usage(CloudAIService& client, std::optional<QString> token)
{
    return awaitTask(client.usage(std::move(token)));
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. init() and cleanup() surround each row, so no recorded request or queued
// answer passes from one row to the next. Tests that need other time-outs or another address
// replace the client that init() made.
class CloudAITransportTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        server = std::make_unique<TestHttpServer>();
        // The address is read only once listening has succeeded. A failed check here makes Qt Test
        // skip the test body, so the body can rely on both pointers being set.
        QVERIFY(server->listen());
        client = std::make_unique<CloudAIService>(server->baseUrl());
    }
    void cleanup()
    {
        // The client goes first, so that calls still waiting are ended while the server exists.
        // Either pointer may already be null, since some tests reset one themselves, and resetting
        // a null unique_ptr does nothing.
        client.reset();
        server.reset();
    }

    void usageRequestIsAnAuthenticatedGet()
    {
        server->enqueue(CannedResponse::json(200, validUsage));
        const auto result = usage(*client, QStringLiteral("tok-123"));
        QVERIFY(result.has_value());
        QCOMPARE(result->minutesUsed, 42);
        QCOMPARE(result->minutesLimit, 600);
        // The date is compared as a parsed instant, not as text.
        QCOMPARE(result->periodEnd, *Timestamp::parseIso8601(QStringLiteral("2026-01-31T23:59:59Z")));
        QCOMPARE(result->summaryRequests, 7);
        QCOMPARE(result->chatRequests, 3);

        // This check also protects first() below, which must not be called on an empty list:
        // QCOMPARE leaves the test when it fails. A count of one shows that the query was not sent
        // twice.
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest& req = server->requests().first();
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.target, QByteArray("/api/v1/ai/usage"));
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer tok-123"));
        // The usage query has no body, so it must not announce a type for one.
        QVERIFY(!req.hasHeader("Content-Type"));
        QVERIFY(req.body.isEmpty());
    }

    void missingOrEmptyTokenSendsNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        // Two different states are covered: an optional that holds nothing, and one that holds a
        // string of length zero. Both must end in the same error.
        QTest::newRow("missing") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
    }
    void missingOrEmptyTokenSendsNothing()
    {
        QFETCH(std::optional<QString>, token);
        // A good answer is waiting on purpose. If the client did send a request, the call would
        // succeed and the next check would fail, rather than end in some other error.
        server->enqueue(CannedResponse::json(200, validUsage));
        const auto result = usage(*client, token);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), AIError::missingAccessToken());
        QCOMPARE(result.error().description(),
                 QStringLiteral("La cuenta necesita validarse antes de usar la inteligencia de Merivane."));
        // Keeps the event loop running for 50 ms, so a request sent in spite of the error would be
        // recorded before the list is checked.
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // Only an empty token is refused on the client's side. Two spaces are not empty, so the
    // request goes out and it is left to the service to judge the token.
    void blankTokenIsSent()
    {
        server->enqueue(CannedResponse::json(200, validUsage));
        QVERIFY(usage(*client, QStringLiteral("  ")).has_value());
        QCOMPARE(server->requests().size(), 1);
        // Surrounding blanks of a header value are not part of it on the wire.
        QVERIFY(server->requests().first().header("Authorization").startsWith("Bearer"));
    }

    void statusesAndErrorBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("expectedDescription");
        // Expected whenever the body gives no text under "error": no body, not JSON, not an
        // object, key absent, null or a number. An empty text is still a text, so the 422 row
        // expects an empty description and not this one.
        const QString fallback = QStringLiteral("No pudimos consultar el consumo.");
        QTest::newRow("500 with message") << 500 << QByteArray(R"({"error":"Cuota agotada"})") << 500
                                          << QStringLiteral("Cuota agotada");
        QTest::newRow("401 empty body") << 401 << QByteArray() << 401 << fallback;
        QTest::newRow("401 not JSON") << 401 << QByteArray("<html>denied</html>") << 401 << fallback;
        QTest::newRow("400 null error") << 400 << QByteArray(R"({"error":null})") << 400 << fallback;
        QTest::newRow("422 empty message") << 422 << QByteArray(R"({"error":""})") << 422 << QString();
        QTest::newRow("503 error not text") << 503 << QByteArray(R"({"error":5})") << 503 << fallback;
        QTest::newRow("404 empty object") << 404 << QByteArray("{}") << 404 << fallback;
        QTest::newRow("429 array body") << 429 << QByteArray(R"(["x"])") << 429 << fallback;
        // Success ends at 299: this row is the first status above it, and the 299 row of the
        // strict reading test is the last one inside.
        QTest::newRow("300 is a failure") << 300 << QByteArray(R"({"error":"Elige"})") << 300 << QStringLiteral("Elige");
        QTest::newRow("extra keys ignored") << 502 << QByteArray(R"({"code":9,"error":"Caído"})") << 502
                                            << QStringLiteral("Caído");
        // Qt files a 407 under proxy failures; here it is the service's own answer.
        QTest::newRow("407 with message") << 407 << QByteArray(R"({"error":"Pago pendiente"})") << 407
                                          << QStringLiteral("Pago pendiente");
    }
    void statusesAndErrorBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedDescription);
        server->enqueue(CannedResponse::json(status, body));
        const auto result = usage(*client, QStringLiteral("tok"));
        QVERIFY(!result.has_value());
        // Each row must give the same kind, with the HTTP status passed on unchanged. Only the
        // description depends on the body.
        QCOMPARE(result.error().kind(), Kind::requestFailed);
        QCOMPARE(result.error().status(), expectedStatus);
        QCOMPARE(result.error().description(), expectedDescription);
    }

    void successfulAnswersAreReadStrictly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        // Works on a copy and replaces each match. A pattern that is not found leaves the body
        // valid, so a row that expects a refusal would then fail instead of passing by accident.
        auto with = [](const char* from, const char* to) { return QByteArray(validUsage).replace(from, to); };
        // The quotes belong to the pattern, which lets a row put a bare number in place of the
        // text.
        const char* date = R"("2026-01-31T23:59:59Z")";
        QTest::newRow("valid") << 200 << validUsage << true;
        QTest::newRow("299 valid body") << 299 << validUsage << true;
        // A 2xx status alone is not enough: with no body there is nothing to read, and the result
        // is invalidResponse rather than requestFailed.
        QTest::newRow("204 empty") << 204 << QByteArray() << false;
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << false;
        QTest::newRow("array") << 200 << QByteArray("[]") << false;
        QTest::newRow("extra keys") << 200 << with("{", R"({"plan":{"x":1},)") << true;
        // 20:59:59 at three hours behind UTC is 23:59:59Z, the same instant as in the valid body.
        // The row checks only that this form is accepted.
        QTest::newRow("offset zone") << 200 << with(date, R"("2026-01-31T20:59:59-03:00")") << true;
        QTest::newRow("fractional seconds") << 200 << with(date, R"("2026-01-31T23:59:59.000Z")") << false;
        QTest::newRow("date only") << 200 << with(date, R"("2026-01-31")") << false;
        QTest::newRow("no zone") << 200 << with(date, R"("2026-01-31T23:59:59")") << false;
        QTest::newRow("date as number") << 200 << with(date, "790000000") << false;
        QTest::newRow("minutes as text") << 200 << with(":42,", R"(:"42",)") << false;
        QTest::newRow("minutes with fraction") << 200 << with(":42,", ":42.5,") << false;
        QTest::newRow("null required") << 200 << with(":3}", ":null}") << false;
        // The comma is removed with the field, so the body remains valid JSON and the missing key
        // is the only reason to refuse it.
        QTest::newRow("missing required") << 200 << with(R"("summary_requests":7,)", "") << false;
    }
    void successfulAnswersAreReadStrictly()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        server->enqueue(CannedResponse::json(status, body));
        const auto result = usage(*client, QStringLiteral("tok"));
        QCOMPARE(result.has_value(), readable);
        if (!readable) {
            QCOMPARE(result.error(), AIError::invalidResponse());
            QCOMPARE(result.error().description(),
                     QStringLiteral("La inteligencia de Merivane devolvió una respuesta inválida."));
        }
    }

    void noAnswerIsServiceUnavailable_data()
    {
        // The text selects the branch that sets up the failure in the test below; a text it does
        // not know would fall into the last branch.
        QTest::addColumn<QString>("situation");
        QTest::newRow("dropped connection") << QStringLiteral("drop");
        QTest::newRow("nothing listening") << QStringLiteral("closed");
        QTest::newRow("time-out") << QStringLiteral("slow");
        QTest::newRow("plain http elsewhere") << QStringLiteral("insecure");
    }
    void noAnswerIsServiceUnavailable()
    {
        QFETCH(QString, situation);
        if (situation == QLatin1String("drop")) {
            // Qt sends a request again once when the connection closes unanswered.
            server->setHandler([](const RecordedRequest&) {
                // A handler answers each request, so the repeated one is dropped too. One queued
                // answer would cover only the first attempt.
                CannedResponse r;
                r.dropConnection = true;
                return r;
            });
        } else if (situation == QLatin1String("closed")) {
            // The address is copied before the server is destroyed. Afterwards it names a port on
            // which this test no longer listens, and cleanup() finds a null server.
            const QUrl base = server->baseUrl();
            server.reset();
            client = std::make_unique<CloudAIService>(base);
        } else if (situation == QLatin1String("slow")) {
            // A valid answer that arrives too late: only the time-out can make this fail.
            CannedResponse r = CannedResponse::json(200, validUsage);
            // 20 seconds of delay against a 300 ms time-out leaves a wide margin, even on a slow
            // machine.
            r.delayMs = 20000;
            server->enqueue(r);
            CloudAIService::Timeouts t;
            t.usage = 300ms;
            // Time-outs are given at construction, so changing them means replacing the client
            // from init().
            client = std::make_unique<CloudAIService>(server->baseUrl(), t);
        } else {
            // The host lies in a range reserved for documentation, so no real service is expected
            // there. Plain http to a host other than this machine must end in the same error as a
            // lost connection.
            client = std::make_unique<CloudAIService>(QUrl(QStringLiteral("http://192.0.2.1:9")));
        }
        const auto result = usage(*client, QStringLiteral("tok"));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), AIError::serviceUnavailable());
        QCOMPARE(result.error().description(),
                 QStringLiteral("No pudimos conectar con la inteligencia de Merivane. Revisa tu conexión."));
    }

    // A server that never ends, sends too much or trickles is cut off by the size
    // limit or the whole-request deadline, within bounded memory.
    void hostileAnswersAreNoAnswer_data()
    {
        QTest::addColumn<CannedResponse>("answer");
        QTest::addColumn<int>("deadlineMs");
        // A deadline far beyond what the size rows need, so only the size limit can end them.
        QTest::newRow("endless body") << CannedResponse::endless() << 60000;
        QTest::newRow("200 MiB body") << CannedResponse::huge(200LL << 20) << 60000;
        // Never a pause as long as the idle time-out: only the deadline can end it.
        QTest::newRow("one byte at a time") << CannedResponse::trickle(100) << 1000;
    }
    void hostileAnswersAreNoAnswer()
    {
        QFETCH(CannedResponse, answer);
        QFETCH(int, deadlineMs);
        // The handler keeps its own copy of the answer and returns it for each request, so a
        // repeated request meets the same behaviour.
        server->setHandler([answer](const RecordedRequest&) { return answer; });
        CloudAIService::Timeouts t;
        // The idle time-out is set to twice the 30 seconds allowed below, so it cannot be what
        // ends a passing row.
        t.usage = 60s;
        t.usageDeadline = std::chrono::milliseconds(deadlineMs);
        client = std::make_unique<CloudAIService>(server->baseUrl(), t);

        // Where the peak cannot be reset, an old peak would be counted against this call. The
        // memory check is then left out, while the error and the duration are still checked.
        const bool measured = TestSupport::resetPeakMemory();
        const qint64 before = TestSupport::residentBytes();
        QElapsedTimer elapsed;
        elapsed.start();
        const auto result = usage(*client, QStringLiteral("tok"));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), AIError::serviceUnavailable());
        // 30 seconds is half the 60 second deadline of the size rows. Finishing within it shows
        // that the size limit ended them, and not the clock.
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(QString::number(elapsed.elapsed())));
        if (measured)
            QVERIFY2(TestSupport::peakResidentBytes() - before < CloudAIService::maximumAnswerBytes + (32LL << 20),
                     qPrintable(QString::number((TestSupport::peakResidentBytes() - before) >> 20) + " MiB"));
    }

    // A request with a body (a chat question) meets the same bounds, from a server that sends
    // as fast as it can while the interface thread is busy: ten endless answers in a row never
    // take more than the limit and a margin.
    void endlessAnswerToAPostStaysBounded()
    {
        // This server is local and goes before cleanup() destroys the client. By then each call
        // has been awaited, so none is still using the connection.
        const TestHttpServerThread fast([](const RecordedRequest&) { return CannedResponse::endless(); });
        QVERIFY(fast.baseUrl().isValid());
        client = std::make_unique<CloudAIService>(fast.baseUrl());
        // Eight notes of 40,000 characters make 320,000 in all, which gives the POST a body of
        // real size to send before the answer arrives.
        std::vector<Meeting> meetings(8);
        for (Meeting& m : meetings)
            m.notes = QString(40000, QLatin1Char('n'));
        // The checks inside the lambda leave only the lambda when they fail, yet they still mark
        // the test as failed.
        const qint64 worst = TestSupport::worstPeakGrowth(10, [&] {
            const TestSupport::BusyEventLoop busy(100);
            const auto result = awaitTask(client->answer(QStringLiteral("¿Qué acordamos?"), meetings, AppSettings{},
                                                         QStringLiteral("tok")));
            QVERIFY(!result.has_value());
            QCOMPARE(result.error(), AIError::serviceUnavailable());
        });
        // A negative growth means that nothing could be measured. The skip comes after the calls,
        // so their errors have been checked by then.
        if (worst < 0)
            QSKIP("the peak of resident memory cannot be reset here");
        QVERIFY2(worst < CloudAIService::maximumAnswerBytes + (32LL << 20), qPrintable(QString::number(worst >> 20) + " MiB"));
    }

    // An answer just within the limit is read whole.
    void answerAtTheSizeLimitIsRead()
    {
        QByteArray body = validUsage;
        // Inserted just after the opening brace. The key, its colon and the opening quote take 7
        // bytes, the closing quote and comma 2, hence the 9: old size + 7 + (limit - old size - 9)
        // + 2 is exactly the limit. The extra key itself is ignored by the reader.
        body.insert(1, "\"pad\":\"" + QByteArray(CloudAIService::maximumAnswerBytes - body.size() - 9, 'p') + "\",");
        QCOMPARE(body.size(), CloudAIService::maximumAnswerBytes);
        server->enqueue(CannedResponse::json(200, body));
        const auto result = usage(*client, QStringLiteral("tok"));
        QVERIFY(result.has_value());
        QCOMPARE(result->minutesUsed, 42);
    }

    void redirectsStayOnTheSameOrigin()
    {
        TestHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        // The second server would give a valid answer, so following the redirect to it would turn
        // the expected error into a success.
        elsewhere.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, validUsage); });
        // Two hops are served: the usage path leads to another path on this server, and that one
        // leads to the second server. Its different port makes it another origin.
        server->setHandler([&](const RecordedRequest& req) {
            CannedResponse r = CannedResponse::json(302, {});
            if (req.path() == "/api/v1/ai/usage")
                r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/moved/usage")));
            else if (req.path() == "/moved/usage")
                r.headers.append(qMakePair(QByteArray("Location"), elsewhere.baseUrl().toString().toUtf8() + "/stolen"));
            return r;
        });
        const auto result = usage(*client, QStringLiteral("secret-token"));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), AIError::serviceUnavailable());
        // The same-origin hop was followed with the credential; the other origin never saw it.
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->requests().at(1).path(), QByteArray("/moved/usage"));
        QCOMPARE(server->requests().at(1).header("Authorization"), QByteArray("Bearer secret-token"));
        // Gives a late request to the other server time to arrive before its absence is checked.
        QTest::qWait(50);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void sameOriginRedirectReachesTheAnswer()
    {
        // The relative Location stays on this server, and any path other than the first gets the
        // valid answer. Reading 42 therefore shows that the redirect was followed to its end.
        server->setHandler([](const RecordedRequest& req) {
            if (req.path() == "/api/v1/ai/usage") {
                CannedResponse r = CannedResponse::json(307, {});
                r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/v2/usage")));
                return r;
            }
            return CannedResponse::json(200, validUsage);
        });
        const auto result = usage(*client, QStringLiteral("tok"));
        QVERIFY(result.has_value());
        QCOMPARE(result->minutesUsed, 42);
    }

    void destroyingTheClientEndsWaitingCalls()
    {
        CannedResponse r = CannedResponse::json(200, validUsage);
        // Long enough that the answer cannot arrive before the client is destroyed, so only the
        // destruction can end the call.
        r.delayMs = 20000;
        server->enqueue(r);
        auto task = client->usage(QStringLiteral("tok"));
        // Without this wait the client might be destroyed before its request had left, and the
        // test would not cover a call in flight.
        QVERIFY(server->waitForRequests(1));
        client.reset();
        // The task outlives its client here: it still has to finish, and with an error rather than
        // by waiting for ever.
        const auto result = awaitTask(std::move(task));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), AIError::serviceUnavailable());
    }

    void concurrentCallsEachGetTheirAnswer()
    {
        server->setHandler([](const RecordedRequest& req) {
            // Puts the last two characters of the token into the answer: "Bearer t-11" gives
            // minutes_used 11. Each caller can thus tell its own answer from the other's.
            CannedResponse r = CannedResponse::json(200, QByteArray(validUsage).replace("42", req.header("Authorization").right(2)));
            // The first call is held back by 200 ms, so the answers come in the opposite order to
            // the requests. Matching them by order of arrival would swap 11 and 22.
            r.delayMs = req.header("Authorization").endsWith("11") ? 200 : 0;
            return r;
        });
        auto first = client->usage(QStringLiteral("t-11"));
        auto second = client->usage(QStringLiteral("t-22"));
        // The later call is awaited first, so the earlier one has to keep its result until it is
        // asked for.
        const auto b = awaitTask(std::move(second));
        const auto a = awaitTask(std::move(first));
        QVERIFY(a.has_value() && b.has_value());
        QCOMPARE(a->minutesUsed, 11);
        QCOMPARE(b->minutesUsed, 22);
    }

private:
    // Declared before the client, so that even without cleanup() members are destroyed in reverse
    // order and the client goes first.
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<CloudAIService> client;
};

// Provides a main() with a QCoreApplication, whose event loop the sockets need, and no display.
QTEST_GUILESS_MAIN(CloudAITransportTest)
#include "tst_cloud_ai_transport.moc"
