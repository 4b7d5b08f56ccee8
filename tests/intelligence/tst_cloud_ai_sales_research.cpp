// Sales analysis and research through the client, against a local server: what
// is sent (caps, order, playbook) and how answers become library records.
#include "IntelligenceTestSupport.h"
#include "TestHttpServer.h"
#include "clock/Clock.h"
#include "intelligence/CloudAIWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// An undefined segmentID leaves the key out, while a null one is written as JSON null. The client
// meets both forms, and both must end as evidence without a segment.
QJsonObject evidence(const QJsonValue& segmentID, const QString& quote)
{
    QJsonObject e{{"quote", quote}};
    if (!segmentID.isUndefined())
        e.insert("segment_id", segmentID);
    return e;
}

// Only the pain carries evidence, so the tests read it from pains.front(). The last two arguments
// follow the same rule as in evidence(): undefined omits the key, null sends null.
QByteArray salesAnswer(const QJsonArray& painEvidence, const QJsonValue& playbookResults, const QJsonValue& fieldValues)
{
    QJsonObject o{{"momentum", "good"},
                  {"momentum_rationale", "Interés"},
                  {"pains", QJsonArray{QJsonObject{{"title", "Costos"}, {"detail", "Altos"}, {"evidence", painEvidence}}}},
                  {"buying_signals", QJsonArray{}},
                  {"objections", QJsonArray{}},
                  {"competitors", QJsonArray{}},
                  {"commitments", QJsonArray{}},
                  {"missing_information", QJsonArray{"Presupuesto"}},
                  {"recommended_next_step", "Demo"},
                  {"coaching_tips", QJsonArray{}},
                  {"generator", "nube"}};
    if (!playbookResults.isUndefined())
        o.insert("playbook_results", playbookResults);
    if (!fieldValues.isUndefined())
        o.insert("field_values", fieldValues);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The id is passed on as plain text, so a test can send one that is no UUID; the title then tells
// which results were kept.
QJsonObject result(const QString& criterionID, const QString& title)
{
    return {{"criterion_id", criterionID}, {"title", title}, {"status", "met"}, {"rationale", "r"}, {"evidence", QJsonArray{}}};
}

// The address appears twice, under the fact and in the list of sources, so a test that passes a
// bad one spoils both places at once.
QByteArray researchAnswer(const QString& sourceURL)
{
    return QJsonDocument(QJsonObject{{"person_name", "Ana Pérez"},
                                     {"company_name", "Acme"},
                                     {"website", "acme.cl"},
                                     {"summary", "Empresa"},
                                     {"facts", QJsonArray{QJsonObject{{"claim", "Crece"},
                                                                      {"kind", "sourced"},
                                                                      {"source_urls", QJsonArray{sourceURL}}}}},
                                     {"suggested_questions", QJsonArray{"¿Plazo?"}},
                                     {"sources", QJsonArray{QJsonObject{{"title", "Sitio"}, {"url", sourceURL}}}},
                                     {"generator", "nube"}})
        .toJson(QJsonDocument::Compact);
}

// Reads the latest request and needs at least one, so call it after a client call that did send
// something.
QJsonObject sentBody(const TestHttpServer& server) { return QJsonDocument::fromJson(server.requests().last().body).object(); }

} // namespace

// One server object serves the whole run and each test gets a new client. Tests queue an answer,
// or set a handler where the answer depends on the request, and compare the returned record with
// what the server received.
class CloudAISalesResearchTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(server.listen());
        client = std::make_unique<CloudAIService>(server.baseUrl());
    }
    // The server outlives the test, so its requests and handler are cleared by hand. Left in
    // place, an old request would upset the exact count in failuresReachTheCaller(), and an old
    // handler could keep references to locals of a test that has returned.
    void cleanup()
    {
        client.reset();
        server.close();
        server.clearRequests();
        server.setHandler({});
    }

    // 4500 segments stored out of order: the first 4000 by start time go out, a
    // long text is cut, and evidence resolves only to what was sent.
    void salesCapsAndEvidence()
    {
        Meeting meeting;
        std::vector<TranscriptSegment> made;
        // Counts down, so the latest segment is stored first and sending the first 4000 as stored
        // would give the wrong ones. Odd numbers are spoken by others, and number 3 gets a text of
        // 9000 characters, over the limit.
        for (int i = 4499; i >= 0; --i) {
            TranscriptSegment s;
            s.id = QUuid::createUuid();
            s.speaker = i % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me;
            s.text = i == 3 ? QString(9000, QLatin1Char('a')) : QStringLiteral("t%1").arg(i);
            s.startTime = i;
            made.push_back(s);
        }
        meeting.transcriptSegments = made;
        // Undoes the reversed storage: the segment starting at 7 s sits at index 4499 - 7 = 4492.
        auto byStart = [&](int i) { return made[size_t(4499 - i)]; };
        const QString sent7 = CloudAIWire::wireID(byStart(7).id);
        // Four pieces of evidence: segment 7 under its id in upper case, segment 4200, which
        // exists but lies beyond the 4000 sent, a null id and no id. Four criterion ids: no UUID,
        // upper case, braced and lower case. The field values are null.
        server.enqueue(CannedResponse::json(
            200, salesAnswer(QJsonArray{evidence(sent7.toUpper(), "q7"), evidence(CloudAIWire::wireID(byStart(4200).id), "q4200"),
                                        evidence(QJsonValue::Null, "qnull"), evidence(QJsonValue::Undefined, "qnone")},
                             QJsonArray{result("no-es-uuid", "x"), result(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), "a"),
                                        result(QStringLiteral("{%1}").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), "b"),
                                        result(QUuid::createUuid().toString(QUuid::WithoutBraces), "c")},
                             QJsonValue::Null)));

        const auto analysis = awaitTask(client->analyzeSales(meeting, std::nullopt, AppSettings{}, QStringLiteral("t")));
        QVERIFY(analysis.has_value());

        const QJsonObject body = sentBody(server);
        QVERIFY(!body.contains("playbook"));
        const QJsonArray segments = body.value("segments").toArray();
        QCOMPARE(segments.size(), 4000);
        QCOMPARE(segments.first().toObject().value("id").toString(), CloudAIWire::wireID(byStart(0).id));
        QCOMPARE(segments.last().toObject().value("start_time").toDouble(), 3999.0);
        QCOMPARE(segments.at(1).toObject().value("speaker").toString(), QStringLiteral("Otros"));
        QCOMPARE(segments.at(3).toObject().value("text").toString().size(), 8000);

        const auto& ev = analysis->pains.front().evidence;
        QCOMPARE(ev.size(), size_t(4));
        // The id matches in spite of its upper case; speaker and time come from the meeting's
        // segment, as the answer holds neither.
        QCOMPARE(ev[0].segmentID, std::optional(byStart(7).id));
        QCOMPARE(ev[0].speaker, std::optional(QStringLiteral("Otros")));
        QCOMPARE(ev[0].startTime, std::optional(7.0));
        // Evidence that cannot be tied to a sent segment is kept for its quote, but without
        // segment, speaker or time.
        for (size_t i = 1; i < 4; ++i) {
            QVERIFY(!ev[i].segmentID && !ev[i].speaker && !ev[i].startTime);
            QVERIFY(!ev[i].quote.isEmpty());
        }
        QVERIFY(ev[0].id != ev[1].id);

        QCOMPARE(analysis->playbookResults.size(), size_t(2)); // not a UUID, and the braced form, dropped
        QCOMPARE(analysis->playbookResults[0].title, QStringLiteral("a"));
        QCOMPARE(analysis->playbookResults[1].title, QStringLiteral("c"));
        // null counts as an empty list here, just as a missing key does for the playbook results
        // in the next test.
        QVERIFY(analysis->fieldValues.empty());
        QVERIFY(!analysis->playbookID);
        QCOMPARE(analysis->playbookName, QString());
        QCOMPARE(analysis->generator, QStringLiteral("nube"));
        QCOMPARE(analysis->momentum, DealMomentum::good);
    }

    // No segments: one stand-alone segment of the stored transcript, which the
    // evidence can cite; the playbook goes out and names the analysis.
    void salesFromStoredTranscriptWithPlaybook()
    {
        ScopedClock clock(Timestamp{1000});
        Meeting meeting;
        meeting.transcript = QString(12000, QLatin1Char('b'));
        SalesPlaybook playbook = SalesPlaybook::builtIns().front();
        // The stand-alone segment gets its id inside the client, so the answer has to copy it from
        // the request. The handler refers to the local playbook and must not be called after this
        // test; cleanup() removes it.
        server.setHandler([&](const RecordedRequest& r) {
            const auto sent = QJsonDocument::fromJson(r.body).object().value("segments").toArray().first().toObject();
            const QUuid field = playbook.fields.empty() ? QUuid::createUuid() : playbook.fields.front().id;
            return CannedResponse::json(200, salesAnswer(QJsonArray{evidence(sent.value("id"), "q")}, QJsonValue::Undefined,
                                                         QJsonArray{QJsonObject{{"field_id", CloudAIWire::wireID(field)},
                                                                                {"label", "Monto"}, {"value", "10"},
                                                                                {"evidence", QJsonArray{}}}}));
        });
        const auto analysis = awaitTask(client->analyzeSales(meeting, playbook, AppSettings{}, QStringLiteral("t")));
        QVERIFY(analysis.has_value());

        const QJsonObject body = sentBody(server);
        const QJsonArray segments = body.value("segments").toArray();
        QCOMPARE(segments.size(), 1);
        const QJsonObject only = segments.first().toObject();
        QCOMPARE(only.value("speaker").toString(), QStringLiteral("Otros"));
        QCOMPARE(only.value("start_time").toDouble(), 0.0);
        // The limit of 8000 holds for the stored transcript too: 12000 characters go in, and the
        // rest is not spread over further segments.
        QCOMPARE(only.value("text").toString().size(), 8000);
        const QJsonObject sentPlaybook = body.value("playbook").toObject();
        QCOMPARE(sentPlaybook.value("id").toString(), CloudAIWire::wireID(playbook.id));
        QCOMPARE(sentPlaybook.value("criteria").toArray().size(), qsizetype(playbook.criteria.size()));

        const auto& ev = analysis->pains.front().evidence.front();
        QVERIFY(ev.segmentID.has_value());
        QCOMPARE(ev.segmentID->toString(QUuid::WithoutBraces), only.value("id").toString());
        QCOMPARE(ev.speaker, std::optional(QStringLiteral("Otros")));
        QCOMPARE(ev.startTime, std::optional(0.0));
        // The stand-alone segment exists for the request only; the meeting is not changed.
        QVERIFY(meeting.transcriptSegments.empty());
        QVERIFY(analysis->playbookResults.empty()); // absent counts as empty
        QCOMPARE(analysis->fieldValues.size(), size_t(1));
        // The answer does not name the playbook; id and name come from the one passed in.
        QCOMPARE(analysis->playbookID, std::optional(playbook.id));
        QCOMPARE(analysis->playbookName, playbook.name);
        QCOMPARE(analysis->analyzedAt, Timestamp{1000});
    }

    // Two calls with the same answer: the first checks request and record, the second that facts
    // and sources get new ids each time.
    void researchRequestAndBrief()
    {
        ScopedClock clock(Timestamp{2000});
        server.setHandler([](const RecordedRequest&) {
            return CannedResponse::json(200, researchAnswer(QStringLiteral("https://acme.cl/n")));
        });
        AppSettings settings;
        settings.summaryLanguage = QStringLiteral("English");
        // 25000 letters and one accented character against a limit of 20000: the cut falls within
        // the plain letters, so exactly 20000 of them remain.
        const auto brief = awaitTask(client->research(QString(), QStringLiteral("Acme"), QString(),
                                                      QString(25000, QLatin1Char('c')) + QStringLiteral("e\u0301"),
                                                      settings, QStringLiteral("t")));
        QVERIFY(brief.has_value());
        const QJsonObject body = sentBody(server);
        QCOMPARE(server.requests().last().path(), QByteArray("/api/v1/ai/research"));
        // Compares whole values, since toString() would return an empty text for a missing key as
        // well. The null QStrings passed in must go out as empty texts.
        QCOMPARE(body.value("person_name"), QJsonValue(QString()));
        QCOMPARE(body.value("website"), QJsonValue(QString()));
        QCOMPARE(body.value("company_name").toString(), QStringLiteral("Acme"));
        QCOMPARE(body.value("language").toString(), QStringLiteral("English"));
        QCOMPARE(body.value("local_context").toString(), QString(20000, QLatin1Char('c')));

        QCOMPARE(brief->personName, QStringLiteral("Ana Pérez")); // as answered, not as asked
        QCOMPARE(brief->facts.size(), size_t(1));
        QCOMPARE(brief->facts.front().sourceURLs, QStringList{QStringLiteral("https://acme.cl/n")});
        QCOMPARE(brief->sources.front().url, QStringLiteral("https://acme.cl/n"));
        QCOMPARE(brief->researchedAt, Timestamp{2000});
        QCOMPARE(brief->generator, QStringLiteral("nube"));

        const auto again = awaitTask(client->research(QString(), QStringLiteral("Acme"), QString(), QString(), settings,
                                                      QStringLiteral("t")));
        QVERIFY(again.has_value());
        QVERIFY(again->facts.front().id != brief->facts.front().id);
        QVERIFY(again->sources.front().id != brief->sources.front().id);
    }

    // The address opens a bracket for the host and never closes it, so it does not parse. The
    // whole brief is refused, not just the source that holds it.
    void researchWithInvalidSourceAddress()
    {
        server.enqueue(CannedResponse::json(200, researchAnswer(QStringLiteral("http://[::1"))));
        const auto brief = awaitTask(client->research(QStringLiteral("Ana"), QString(), QString(), QString(), AppSettings{},
                                                      QStringLiteral("t")));
        QVERIFY(!brief.has_value());
        QCOMPARE(brief.error(), CloudAIService::AIError::invalidResponse());
    }

    // The server's own error text reaches the caller, even for a meeting with nothing in it. The
    // research call has no token and stops before sending, so the count stays at 1.
    void failuresReachTheCaller()
    {
        server.enqueue(CannedResponse::json(503, QByteArrayLiteral("{\"error\":\"Ocupado\"}")));
        const auto analysis = awaitTask(client->analyzeSales(Meeting{}, std::nullopt, AppSettings{}, QStringLiteral("t")));
        QCOMPARE(analysis.error(), CloudAIService::AIError::requestFailed(503, QStringLiteral("Ocupado")));
        const auto brief = awaitTask(client->research(QStringLiteral("Ana"), {}, {}, {}, AppSettings{}, std::nullopt));
        QCOMPARE(brief.error(), CloudAIService::AIError::missingAccessToken());
        QCOMPARE(server.requests().size(), 1);
    }

private:
    TestHttpServer server;
    // Declared after the server, so it is destroyed first.
    std::unique_ptr<CloudAIService> client;
};

QTEST_GUILESS_MAIN(CloudAISalesResearchTest)
#include "tst_cloud_ai_sales_research.moc"
