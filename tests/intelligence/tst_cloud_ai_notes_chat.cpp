// The notes and chat requests of the cloud client against a real HTTP server on
// 127.0.0.1: what is sent (method, path, headers, exact JSON), the limits in
// user-perceived characters, and how answers become records.
#include "IntelligenceTestSupport.h"
#include "TestHttpServer.h"
#include "clock/Clock.h"
#include "intelligence/CloudAIService.h"
#include "text/TextUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <set>

using AIError = CloudAIService::AIError;
Q_DECLARE_METATYPE(Meeting)

namespace {
// A complete answer whose second action has no owner. Other tests edit it by replacing exact
// pieces of text, and replace() does nothing when a piece no longer matches, so a change here can
// turn a broken-answer row into a valid one.
const QByteArray validInsight = R"({"markdown":"## Resumen\nTodo bien","decisions":["Firmar"],)"
                                R"("action_items":[{"title":"Enviar propuesta","owner":"Ana"},{"title":"Llamar"}],)"
                                R"("topics":["Precio"],"follow_up_email":"Hola Ana","generator":"nube-v2"})";

// The present time for each test here. The quarter second is exact in a double, and a generatedAt
// cut to whole seconds would not match it.
const Timestamp fixedNow = Timestamp::fromReferenceSeconds(790000000.25);

TranscriptSegment segment(TranscriptSpeaker speaker, double start, const QString& text)
{
    return TranscriptSegment{QUuid::createUuid(), speaker, text, start, 1.0, 0.9f};
}

// The meeting began 600 s and ended 300 s before fixedNow, so it lasts 300 s, the duration_seconds
// expected in the request.
Meeting meetingWith(std::vector<TranscriptSegment> segments, const QString& transcript = {})
{
    Meeting m;
    m.title = QStringLiteral("Demo");
    m.startedAt = fixedNow.addingSeconds(-600);
    m.endedAt = fixedNow.addingSeconds(-300);
    m.transcriptSegments = std::move(segments);
    m.transcript = transcript;
    return m;
}

QJsonObject bodyOf(const RecordedRequest& req) { return QJsonDocument::fromJson(req.body).object(); }

// Comparing the whole sorted list finds a field too many as well as one missing, which looking up
// single values would not.
QStringList keysOf(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// n user-perceived characters, each "e" with a combining accent (two code units).
QString accented(qsizetype n) { return QString(QStringLiteral("e\u0301")).repeated(n); }
// Three emoji held together by two zero-width joiners: one character to the reader, but 2 + 1 + 2
// + 1 + 2 = 8 UTF-16 code units. A limit counted in code units could cut through it.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
} // namespace

// A test queues its answers, or sets a handler, before it calls the client, then reads
// server->requests() to see what went out. Functions ending in _data supply the rows for the test
// of the same name; init() and cleanup() run around each row, so no request or queued answer
// carries over.
class CloudAINotesChatTest : public QObject {
    Q_OBJECT
private slots:
    // The server has to listen before the client is built, because the client is given its base
    // URL. A failed listen() leaves init() through QVERIFY, and QTest then skips the test.
    void init()
    {
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->listen());
        client = std::make_unique<CloudAIService>(server->baseUrl());
        clock = std::make_unique<ScopedClock>(fixedNow);
    }
    // Undone in reverse order: the clock override ends first, and the client goes while the server
    // it talks to still exists.
    void cleanup()
    {
        clock.reset();
        client.reset();
        server.reset();
    }

    // Two segments become two lines, each led by its speaker's label: me gives [Yo], others gives
    // [Otros]. The link in the second text is there for its slashes, which the raw body must carry
    // escaped.
    void insightsRequestIsExactlyAsSpecified()
    {
        server->enqueue(CannedResponse::json(200, validInsight));
        Meeting m = meetingWith({segment(TranscriptSpeaker::me, 0, QStringLiteral("Hola")),
                                 segment(TranscriptSpeaker::others, 1.5, QStringLiteral("Ver https://x.cl/a"))});
        AppSettings settings;
        settings.summaryLanguage = QStringLiteral("English");
        const auto result = awaitTask(client->generateInsights(m, std::nullopt, settings, QStringLiteral("tok")));
        QVERIFY(result.has_value());

        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest& req = server->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, QByteArray("/api/v1/ai/insights"));
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer tok"));
        // Compact, "/" escaped.
        QVERIFY(req.body.contains(R"(https:\/\/x.cl\/a)"));
        // The line break between the two transcript lines does not trip this, since a JSON string
        // carries it as a backslash and an n. A raw one would come from indented output.
        QVERIFY(!req.body.contains('\n'));

        const QJsonObject body = bodyOf(req);
        QCOMPARE(keysOf(body), QStringList({"duration_seconds", "language", "meeting_id", "transcript"}));
        QCOMPARE(body.value("transcript").toString(), QStringLiteral("[Yo] Hola\n[Otros] Ver https://x.cl/a"));
        QCOMPARE(body.value("meeting_id").toString(), m.id.toString(QUuid::WithoutBraces).toLower());
        QVERIFY(body.value("duration_seconds").isDouble());
        QCOMPARE(body.value("duration_seconds").toInteger(), 300);
        QCOMPARE(body.value("language").toString(), QStringLiteral("English"));
    }

    // The exact key list shows that the template's id and symbol are not sent. The second call
    // repeats the request with the sections cleared, to tell an empty list from a missing one.
    void insightsRequestCarriesTheTemplate()
    {
        server->enqueue(CannedResponse::json(200, validInsight));
        server->enqueue(CannedResponse::json(200, validInsight));
        NoteTemplate t;
        t.id = QUuid::createUuid();
        t.name = QStringLiteral("Ventas");
        t.symbol = QStringLiteral("$");
        t.meetingContext = QStringLiteral("Llamada de descubrimiento");
        t.sections = {TemplateSection{QUuid::createUuid(), QStringLiteral("Dolor"), QStringLiteral("Qué duele")},
                      TemplateSection{QUuid::createUuid(), QStringLiteral("Próximo paso"), QString()}};
        QVERIFY(awaitTask(client->generateInsights(meetingWith({}), t, {}, QStringLiteral("tok"))).has_value());
        t.sections.clear();
        QVERIFY(awaitTask(client->generateInsights(meetingWith({}), t, {}, QStringLiteral("tok"))).has_value());

        const QJsonObject first = bodyOf(server->requests().at(0)).value("template").toObject();
        QCOMPARE(keysOf(first), QStringList({"context", "name", "sections"}));
        QCOMPARE(first.value("name").toString(), QStringLiteral("Ventas"));
        QCOMPARE(first.value("context").toString(), QStringLiteral("Llamada de descubrimiento"));
        const QJsonArray sections = first.value("sections").toArray();
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections.at(0).toObject(),
                 QJsonObject({{"title", QStringLiteral("Dolor")}, {"guidance", QStringLiteral("Qué duele")}}));
        // A section without guidance sends it as an empty text; neither null nor a missing key
        // would compare equal.
        QCOMPARE(sections.at(1).toObject(), QJsonObject({{"title", QStringLiteral("Próximo paso")}, {"guidance", ""}}));

        const QJsonValue empty = bodyOf(server->requests().at(1)).value("template").toObject().value("sections");
        // toArray() also returns an empty array for a missing key, so isArray() has to prove that
        // the list was sent.
        QVERIFY(empty.isArray());
        QVERIFY(empty.toArray().isEmpty());
    }

    // Both times are seconds before fixedNow, so a larger number is earlier. 1000.3 and 940.3 have
    // no exact binary form, yet their difference must stay 60 and not be lifted to 61 by a
    // rounding error. An end before the start, 10 - 20 = -10, counts as 0.
    void durationIsWholeSecondsRoundedUp_data()
    {
        QTest::addColumn<double>("startBeforeNow");
        QTest::addColumn<double>("endBeforeNow"); // negative: no end
        QTest::addColumn<qint64>("expected");
        QTest::newRow("running, 90.2 s") << 90.2 << -1.0 << qint64(91);
        QTest::newRow("exactly 60 s") << 1000.3 << 940.3 << qint64(60);
        QTest::newRow("end before start") << 10.0 << 20.0 << qint64(0);
        QTest::newRow("zero") << 5.0 << 5.0 << qint64(0);
    }
    void durationIsWholeSecondsRoundedUp()
    {
        QFETCH(double, startBeforeNow);
        QFETCH(double, endBeforeNow);
        QFETCH(qint64, expected);
        Meeting m;
        m.startedAt = fixedNow.addingSeconds(-startBeforeNow);
        // Without an end the meeting is measured up to the present, which init() has fixed: 90.2 s
        // since the start round up to 91.
        m.endedAt = endBeforeNow < 0 ? std::nullopt : std::optional(fixedNow.addingSeconds(-endBeforeNow));
        QCOMPARE(CloudAIService::durationSeconds(m), expected);
    }

    void answerBecomesASummaryWithNewIdentifiers()
    {
        // A handler gives both requests the same body. The replacement turns the single ownerless
        // action into two, so the three owners are a name, an explicit null and an empty text.
        server->setHandler([](const RecordedRequest&) {
            return CannedResponse::json(200, QByteArray(validInsight).replace(R"({"title":"Llamar"})",
                                                                              R"({"title":"Llamar","owner":null},{"title":"Revisar","owner":""})"));
        });
        const Meeting m = meetingWith({});
        const auto first = awaitTask(client->generateInsights(m, std::nullopt, {}, QStringLiteral("tok")));
        const auto second = awaitTask(client->generateInsights(m, std::nullopt, {}, QStringLiteral("tok")));
        QVERIFY(first.has_value() && second.has_value());

        const MeetingSummary& s = *first;
        QCOMPARE(s.markdown, QStringLiteral("## Resumen\nTodo bien"));
        QCOMPARE(s.decisions, QStringList({"Firmar"}));
        QCOMPARE(s.topics, QStringList({"Precio"}));
        QCOMPARE(s.followUpEmail, QStringLiteral("Hola Ana"));
        QCOMPARE(s.generator, QStringLiteral("nube-v2"));
        QCOMPARE(s.generatedAt, fixedNow);
        QCOMPARE(s.actionItems.size(), std::size_t(3));
        QCOMPARE(s.actionItems[0].title, QStringLiteral("Enviar propuesta"));
        QCOMPARE(s.actionItems[0].owner, std::optional<QString>(QStringLiteral("Ana")));
        QCOMPARE(s.actionItems[1].title, QStringLiteral("Llamar"));
        // A null owner becomes no value, while the empty text of the third action is kept as a
        // value.
        QCOMPARE(s.actionItems[1].owner, std::nullopt);
        QCOMPARE(s.actionItems[2].owner, std::optional<QString>(QString()));

        std::set<QUuid> ids;
        for (const auto* summary : {&*first, &*second})
            for (const auto& item : summary->actionItems) {
                QVERIFY(!item.id.isNull());
                QVERIFY(!item.dueDate);
                QVERIFY(!item.isCompleted);
                ids.insert(item.id);
            }
        // Three actions in each of two equal answers: the set reaches 6 only if no id repeats, so
        // ids cannot be derived from the content alone.
        QCOMPARE(ids.size(), std::size_t(6));
    }

    // The keys are there but their values are empty. The meeting has neither segments nor stored
    // text, and that does not hold the request back.
    void emptyAnswerIsAccepted()
    {
        server->enqueue(CannedResponse::json(200, R"({"markdown":"","decisions":[],"action_items":[],"topics":[],)"
                                                  R"("follow_up_email":"","generator":"g"})"));
        const auto result = awaitTask(client->generateInsights(meetingWith({}), std::nullopt, {}, QStringLiteral("tok")));
        QVERIFY(result.has_value());
        QVERIFY(result->markdown.isEmpty() && result->actionItems.empty() && result->topics.isEmpty());
        QCOMPARE(bodyOf(server->requests().first()).value("transcript").toString(), QString());
    }

    // The rows built with the lambda each damage one place in validInsight and leave the rest
    // readable, so the refusal can only come from that place. An absent owner is fine, as the
    // valid answer shows, but a number in its place is not.
    void unreadableInsightsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        auto with = [](const char* from, const char* to) { return QByteArray(validInsight).replace(from, to); };
        QTest::newRow("topics missing") << with(R"("topics":["Precio"],)", "");
        QTest::newRow("topics null") << with(R"(["Precio"])", "null");
        QTest::newRow("topics not a list") << with(R"(["Precio"])", R"("Precio")");
        QTest::newRow("decision not text") << with(R"(["Firmar"])", "[1]");
        QTest::newRow("action without title") << with(R"({"title":"Llamar"})", R"({"owner":"Ana"})");
        QTest::newRow("owner not text") << with(R"("owner":"Ana")", R"("owner":7)");
        QTest::newRow("markdown null") << with(R"("## Resumen\nTodo bien")", "null");
        QTest::newRow("generator missing") << with(R"(,"generator":"nube-v2")", "");
        QTest::newRow("e-mail not text") << with(R"("Hola Ana")", "{}");
        QTest::newRow("not JSON") << QByteArray("<html>");
        // The first 40 bytes end inside the key "decisions", after its third letter, so the JSON
        // breaks off in the middle of a string.
        QTest::newRow("truncated") << validInsight.left(40);
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("empty") << QByteArray();
    }
    // The status is 200 each time, so the body alone decides. One unreadable field spoils the
    // whole answer: the caller gets an error and no partly filled summary.
    void unreadableInsightsAreRefused()
    {
        QFETCH(QByteArray, body);
        server->enqueue(CannedResponse::json(200, body));
        const auto result = awaitTask(client->generateInsights(meetingWith({}), std::nullopt, {}, QStringLiteral("tok")));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), AIError::invalidResponse());
    }

    // Queued answers are used in order, the 401 for the insights and the 500 for the chat. An
    // empty body leaves the client's own general message; an "error" text in the body replaces it.
    void postFailuresUseThePostMessage()
    {
        server->enqueue(CannedResponse::json(401, {}));
        server->enqueue(CannedResponse::json(500, R"({"error":"Modelo saturado"})"));
        const auto a = awaitTask(client->generateInsights(meetingWith({}), std::nullopt, {}, QStringLiteral("tok")));
        const auto b = awaitTask(client->answer(QStringLiteral("¿?"), {}, {}, QStringLiteral("tok")));
        QCOMPARE(a.error(), AIError::requestFailed(401, QStringLiteral("La inteligencia de Merivane no pudo completar la solicitud.")));
        QCOMPARE(b.error(), AIError::requestFailed(500, QStringLiteral("Modelo saturado")));
        QCOMPARE(b.error().description(), QStringLiteral("Modelo saturado"));
    }

    // No token and an empty token are refused alike. The queued answer would let a request that
    // did go out succeed, and the error comparison would then fail.
    void noTokenNoRequest()
    {
        server->enqueue(CannedResponse::json(200, validInsight));
        const auto a = awaitTask(client->generateInsights(meetingWith({}), std::nullopt, {}, std::nullopt));
        const auto b = awaitTask(client->answer(QStringLiteral("hola"), {meetingWith({})}, {}, QString()));
        QCOMPARE(a.error(), AIError::missingAccessToken());
        QCOMPARE(b.error(), AIError::missingAccessToken());
        // Keeps the event loop running for 50 ms, so a request sent by mistake has time to reach
        // the server before the list is checked.
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    // The server would answer after 20 s; the client gives up after 0.3 s. Timeouts are handed
    // over at construction, which is why this test builds a client of its own.
    void slowPostTimesOut()
    {
        CannedResponse r = CannedResponse::json(200, validInsight);
        r.delayMs = 20000;
        server->enqueue(r);
        CloudAIService::Timeouts t;
        t.post = std::chrono::milliseconds(300);
        CloudAIService quick(server->baseUrl(), t);
        const auto result = awaitTask(quick.generateInsights(meetingWith({}), std::nullopt, {}, QStringLiteral("tok")));
        QCOMPARE(result.error(), AIError::serviceUnavailable());
    }

    void boundedTranscript_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<QString>("expected");
        const auto a = segment(TranscriptSpeaker::others, 2, QStringLiteral(" b "));
        const auto b = segment(TranscriptSpeaker::me, 2, QStringLiteral("c"));
        const auto c = segment(TranscriptSpeaker::others, 0.5, QStringLiteral("a"));
        // c starts at 0.5 and moves to the front; a and b both start at 2 and keep the order they
        // were given in. The stored transcript is not used once there are segments.
        QTest::newRow("sorted, stable, texts untrimmed")
            << meetingWith({a, b, c}, QStringLiteral("ignored")) << QStringLiteral("[Otros] a\n[Otros]  b \n[Yo] c");
        QTest::newRow("stored text without segments")
            << meetingWith({}, QStringLiteral("[Yo] guardado")) << QStringLiteral("[Yo] guardado");
        QTest::newRow("cut at 320000 characters")
            << meetingWith({}, QString(500000, QLatin1Char('x'))) << QString(320000, QLatin1Char('x'));
        // 320005 characters are 640010 code units, of which 640000 remain. Counting code units
        // would keep half as many letters.
        QTest::newRow("accents count as one character")
            << meetingWith({}, accented(320005)) << accented(320000);
        // 319999 + 1 reaches the limit exactly, with all 8 code units of the emoji kept, and yz is
        // dropped.
        QTest::newRow("an emoji at the cut stays whole")
            << meetingWith({}, QString(319999, QLatin1Char('x')) + family + QStringLiteral("yz"))
            << QString(319999, QLatin1Char('x')) + family;
        // The label and its space take 5 of the 320000 characters, leaving 319995 for the text.
        QTest::newRow("segments are cut too")
            << meetingWith({segment(TranscriptSpeaker::me, 0, QString(330000, QLatin1Char('x')))})
            << QStringLiteral("[Yo] ") + QString(320000 - 5, QLatin1Char('x'));
    }
    void boundedTranscript()
    {
        QFETCH(Meeting, meeting);
        QFETCH(QString, expected);
        const QString text = CloudAIService::boundedTranscript(meeting).value();
        // A wrong cut is reported as two lengths. The texts themselves go through QVERIFY, which
        // does not print them on failure.
        QCOMPARE(text.size(), expected.size());
        QVERIFY(text == expected);
    }

    void longTranscriptIsSentBounded()
    {
        server->enqueue(CannedResponse::json(200, validInsight));
        const Meeting m = meetingWith({}, accented(400000));
        QVERIFY(awaitTask(client->generateInsights(m, std::nullopt, {}, QStringLiteral("tok"))).has_value());
        const QString sent = bodyOf(server->requests().first()).value("transcript").toString();
        QCOMPARE(TextUtils::characterCount(sent), qsizetype(320000));
        QVERIFY(sent == accented(320000));
    }

    // Twelve meetings are offered; the first two overrun the content limit in different ways and
    // the others are short. Question and answer both carry outer spaces, which must pass through
    // untrimmed, and the unknown key in the answer is ignored.
    void chatRequestIsExactlyAsSpecified()
    {
        server->enqueue(CannedResponse::json(200, R"({"answer":"  Ana pidió el 10%.\n","extra":1})"));
        std::vector<Meeting> meetings;
        for (int i = 0; i < 12; ++i) {
            Meeting m = meetingWith({});
            m.title = QStringLiteral("Reunión %1").arg(i);
            // 2025-03-04T15:30:00.750Z: the fraction is dropped.
            m.startedAt = Timestamp::fromUnixSeconds(1741102200.75 + i * 86400);
            meetings.push_back(m);
        }
        meetings[0].notes = accented(50000) + family;
        meetings[1].transcript = QString(39988, QLatin1Char('x')) + family + QStringLiteral("tail");
        AppSettings settings;
        settings.summaryLanguage = QStringLiteral("Español neutro");

        const auto result =
            awaitTask(client->answer(QStringLiteral("  ¿Qué pidió Ana? "), meetings, settings, QStringLiteral("tok")));
        QVERIFY(result.has_value());
        QCOMPARE(*result, QStringLiteral("  Ana pidió el 10%.\n"));

        const RecordedRequest& req = server->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, QByteArray("/api/v1/ai/answer"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = bodyOf(req);
        QCOMPARE(keysOf(body), QStringList({"language", "meetings", "question"}));
        QCOMPARE(body.value("question").toString(), QStringLiteral("  ¿Qué pidió Ana? "));
        QCOMPARE(body.value("language").toString(), QStringLiteral("Español neutro"));
        const QJsonArray sent = body.value("meetings").toArray();
        // Only the first 8 of the 12 go out, in the order given; the titles checked in the loop
        // would show a different choice.
        QCOMPARE(sent.size(), 8);
        for (int i = 0; i < 8; ++i) {
            const QJsonObject m = sent.at(i).toObject();
            QCOMPARE(keysOf(m), QStringList({"content", "date", "title"}));
            QCOMPARE(m.value("title").toString(), QStringLiteral("Reunión %1").arg(i));
        }
        QCOMPARE(sent.at(0).toObject().value("date").toString(), QStringLiteral("2025-03-04T15:30:00Z"));
        QCOMPARE(sent.at(1).toObject().value("date").toString(), QStringLiteral("2025-03-05T15:30:00Z"));
        const QString first = sent.at(0).toObject().value("content").toString();
        // The title and the line break after it, 10 characters, count towards the 40000, which
        // leaves room for 39990 accented letters.
        QCOMPARE(TextUtils::characterCount(first), qsizetype(40000));
        QVERIFY(first.startsWith(QStringLiteral("Reunión 0\ne\u0301")));
        QVERIFY(first.endsWith(QStringLiteral("e\u0301")));
        // "Reunión 1\n\n" is 11 characters, so the emoji is the 40000th: it is sent whole.
        const QString second = sent.at(1).toObject().value("content").toString();
        QCOMPARE(TextUtils::characterCount(second), qsizetype(40000));
        QVERIFY(second.endsWith(family));
        QCOMPARE(sent.at(2).toObject().value("content").toString(), meetings[2].searchableText());
    }

    // A question needs no meeting: the key is still sent, as an empty list. An empty text is a
    // valid answer.
    void chatWithoutMeetingsSendsAnEmptyList()
    {
        server->enqueue(CannedResponse::json(200, R"({"answer":""})"));
        const auto result = awaitTask(client->answer(QStringLiteral("hola"), {}, {}, QStringLiteral("tok")));
        QVERIFY(result.has_value());
        QCOMPARE(*result, QString());
        const QJsonValue meetings = bodyOf(server->requests().first()).value("meetings");
        QVERIFY(meetings.isArray() && meetings.toArray().isEmpty());
    }

    // The reply has to be an object with a text under "answer"; a text inside a list is not
    // unwrapped, and another key is no substitute.
    void unreadableChatAnswersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no answer") << QByteArray(R"({"text":"hola"})");
        QTest::newRow("answer null") << QByteArray(R"({"answer":null})");
        QTest::newRow("answer not text") << QByteArray(R"({"answer":["hola"]})");
        QTest::newRow("not JSON") << QByteArray("hola");
    }
    void unreadableChatAnswersAreRefused()
    {
        QFETCH(QByteArray, body);
        server->enqueue(CannedResponse::json(200, body));
        const auto result = awaitTask(client->answer(QStringLiteral("hola"), {}, {}, QStringLiteral("tok")));
        QCOMPARE(result.error(), AIError::invalidResponse());
    }

private:
    // Declared in the order init() fills them, so even without cleanup() they would be destroyed
    // in reverse: clock, client, server.
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<CloudAIService> client;
    std::unique_ptr<ScopedClock> clock;
};

QTEST_GUILESS_MAIN(CloudAINotesChatTest)
#include "tst_cloud_ai_notes_chat.moc"
