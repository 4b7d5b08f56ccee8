// The cloud service's sales-analysis and research bodies: how requests are
// written and how strictly answers are read. (Notes, chat and usage bodies are
// covered end to end with the client.)
#include "intelligence/CloudAIWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>

using namespace CloudAIWire;

// Fixtures write "/" as "\/": moc would take "//" in a raw string for a comment.
namespace {
// Text that is not JSON, or not an object, gives an empty object, so the key checks that follow
// fail instead of passing unnoticed.
QJsonObject parsed(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

// Sorted, so the expected lists are written in alphabetical order and say nothing about the order
// on the wire.
QStringList keysOf(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// Two details matter to the tests. The objection's evidence has no segment_id, which shows that
// the field is optional, and the two playbook lists stand together directly before "generator",
// where one test cuts them out as a block.
const QByteArray validSales = R"({"momentum":"medium","momentum_rationale":"Interés claro",)"
                              R"("pains":[{"title":"Costos","detail":"Altos","evidence":[{"segment_id":"A1B2C3D4-0000-4000-8000-000000000001","quote":"caro"}]}],)"
                              R"("buying_signals":[],"objections":[{"title":"Plazo","detail":"","evidence":[{"quote":"no este mes"}]}],)"
                              R"("competitors":[],"commitments":[],"missing_information":["Presupuesto"],)"
                              R"("recommended_next_step":"Demo","coaching_tips":["Preguntar más"],)"
                              R"("playbook_results":[{"criterion_id":"x","title":"Dolor","status":"partial","rationale":"r","evidence":[]}],)"
                              R"("field_values":[{"field_id":"f","label":"Monto","value":"10","evidence":[]}],)"
                              R"("generator":"nube"})";

// Holds one fact with a source and one without, so both kinds and an empty URL list are read. The
// backslash before a slash is kept by the raw string and is an ordinary JSON escape.
const QByteArray validResearch = R"({"person_name":"Ana Pérez","company_name":"Acme","website":"acme.cl",)"
                                 R"("summary":"Empresa","facts":[{"claim":"Crece","kind":"sourced","source_urls":["https:\/\/acme.cl/Noticias?a=1"]},)"
                                 R"({"claim":"Busca socios","kind":"inference","source_urls":[]}],)"
                                 R"("suggested_questions":["¿Plazo?"],"sources":[{"title":"Sitio","url":"https:\/\/acme.cl"}],)"
                                 R"("generator":"nube"})";
} // namespace

// Calls encodeRequest() and readAnswer() directly on values and bytes, with no client or server.
// Written requests are parsed again to look at their keys. Answers start from one valid body per
// type, and each unreadable row damages one thing in it.
class CloudAIWireBodiesTest : public QObject {
    Q_OBJECT
private slots:
    void salesRequestWithoutPlaybook()
    {
        SalesAnalysisRequest r;
        r.meetingID = QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001");
        r.meetingTitle = QStringLiteral("Demo / cierre");
        r.language = QStringLiteral("Español");
        r.durationSeconds = 125;
        // The values are, in order, the identifier, the speaker, the start time and the text.
        r.segments = {{QStringLiteral("a1b2c3d4-0000-4000-8000-000000000002"), QStringLiteral("Otros"), 12.5,
                       QStringLiteral("hola")}};
        const auto body = encodeRequest(r);
        QVERIFY(body.has_value());
        // Checked on the raw bytes, because parsing would turn the escaped slash back into a plain
        // one and hide how it was written.
        QVERIFY(body->contains(R"("Demo \/ cierre")"));
        QVERIFY(body->contains(R"("start_time":12.5)"));
        const QJsonObject o = parsed(*body);
        // With no playbook set, its key is left out altogether rather than written as null.
        QCOMPARE(keysOf(o), QStringList({"duration_seconds", "language", "meeting_id", "meeting_title", "segments"}));
        QCOMPARE(o.value("duration_seconds").toInteger(), 125);
        const QJsonObject s = o.value("segments").toArray().at(0).toObject();
        QCOMPARE(keysOf(s), QStringList({"id", "speaker", "start_time", "text"}));
        QVERIFY(s.value("start_time").isDouble());
    }

    void salesRequestWithPlaybook()
    {
        SalesAnalysisRequest r;
        SalesAnalysisRequest::Playbook p;
        p.id = QStringLiteral("p");
        p.name = QStringLiteral("Descubrimiento");
        p.context = QStringLiteral("ctx");
        r.playbook = p;
        // The lists of this playbook were never filled. They must still be written as empty
        // arrays, unlike the playbook itself, which disappears when it is not set.
        QJsonObject o = parsed(*encodeRequest(r));
        QCOMPARE(keysOf(o.value("playbook").toObject()), QStringList({"context", "criteria", "fields", "id", "name"}));
        QVERIFY(o.value("playbook").toObject().value("criteria").isArray());
        QVERIFY(o.value("playbook").toObject().value("fields").toArray().isEmpty());
        // The same holds for segments, which this request never sets.
        QVERIFY(o.value("segments").isArray());

        p.criteria = {{QStringLiteral("c"), QStringLiteral("Dolor"), QStringLiteral("g")}};
        // The first field has options and is required; the second has neither. Both leave the
        // guidance empty, and the key must be written all the same.
        p.fields = {{QStringLiteral("f"), QStringLiteral("Etapa"), QStringLiteral("singleChoice"), QString(),
                     {QStringLiteral("A"), QStringLiteral("B")}, true},
                    {QStringLiteral("g"), QStringLiteral("Notas"), QStringLiteral("text"), QString(), {}, false}};
        // The request is given the playbook again now that its lists are filled, and is encoded a
        // second time.
        r.playbook = p;
        o = parsed(*encodeRequest(r));
        const QJsonObject pb = o.value("playbook").toObject();
        QCOMPARE(pb.value("criteria").toArray().at(0).toObject(),
                 QJsonObject({{"id", "c"}, {"title", QStringLiteral("Dolor")}, {"guidance", "g"}}));
        const QJsonObject choice = pb.value("fields").toArray().at(0).toObject();
        QCOMPARE(keysOf(choice), QStringList({"guidance", "id", "label", "options", "required", "type"}));
        QCOMPARE(choice.value("type").toString(), QStringLiteral("singleChoice"));
        QCOMPARE(choice.value("options").toArray(), QJsonArray({"A", "B"}));
        QCOMPARE(choice.value("required"), QJsonValue(true));
        const QJsonObject text = pb.value("fields").toArray().at(1).toObject();
        // A text field has no choices, but its options are still an empty array, so a reader need
        // not tell an absent list from an empty one.
        QVERIFY(text.value("options").isArray() && text.value("options").toArray().isEmpty());
        QCOMPARE(text.value("required"), QJsonValue(false));
    }

    // JSON has no notation for NaN or infinity. The encoder gives no body at all in that case, so
    // the caller has to check the result before using it.
    void nonFiniteStartTimeIsNotWritten()
    {
        SalesAnalysisRequest r;
        r.segments = {{QStringLiteral("s"), QStringLiteral("Yo"), std::numeric_limits<double>::quiet_NaN(), QString()}};
        QVERIFY(!encodeRequest(r).has_value());
        r.segments[0].startTime = std::numeric_limits<double>::infinity();
        QVERIFY(!encodeRequest(r).has_value());
    }

    // Only three of the five texts are set. The other two must appear as empty strings and not as
    // null or as missing keys.
    void researchRequestWritesEveryText()
    {
        ResearchRequest r;
        r.language = QStringLiteral("Español");
        r.companyName = QStringLiteral("Acme");
        r.localContext = QStringLiteral("https://acme.cl");
        const auto body = encodeRequest(r);
        QVERIFY(body->contains(R"("https:\/\/acme.cl")"));
        const QJsonObject o = parsed(*body);
        QCOMPARE(keysOf(o), QStringList({"company_name", "language", "local_context", "person_name", "website"}));
        QCOMPARE(o.value("person_name"), QJsonValue(QString()));
        QCOMPARE(o.value("website"), QJsonValue(QString()));
    }

    void salesAnswerIsRead()
    {
        const auto a = readAnswer<SalesAnalysisResponse>(validSales);
        QVERIFY(a.has_value());
        QCOMPARE(a->momentum, DealMomentum::medium);
        // QCOMPARE needs the same type on both sides, hence the conversion to the size type of the
        // container.
        QCOMPARE(a->pains.size(), std::size_t(1));
        // The identifier is kept exactly as received, capitals included.
        QCOMPARE(a->pains[0].evidence[0].segmentID, std::optional<QString>(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001")));
        // An absent segment_id becomes an empty optional and does not make the answer unreadable,
        // whereas an absent quote does.
        QCOMPARE(a->objections[0].evidence[0].segmentID, std::nullopt);
        QCOMPARE(a->objections[0].evidence[0].quote, QStringLiteral("no este mes"));
        QCOMPARE(a->missingInformation, QStringList({"Presupuesto"}));
        QVERIFY(a->playbookResults.has_value());
        QCOMPARE(a->playbookResults->at(0).status, PlaybookCriterionStatus::partial);
        QCOMPARE(a->playbookResults->at(0).criterionID, QStringLiteral("x")); // identifiers are judged by the mapping
        QCOMPARE(a->fieldValues->at(0).value, QStringLiteral("10"));
        QCOMPARE(a->generator, QStringLiteral("nube"));
    }

    // A missing key and a null both give an empty optional, while an empty array gives a list with
    // no entries. Callers can therefore tell "not supplied" from "nothing found".
    void optionalPlaybookListsAreTriState_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("null") << QByteArray(R"("playbook_results":null,"field_values":null,)") << false;
        QTest::newRow("empty") << QByteArray(R"("playbook_results":[],"field_values":[],)") << true;
    }
    void optionalPlaybookListsAreTriState()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, present);
        QByteArray body = validSales;
        // Everything from the first list up to "generator" is replaced. The text before the cut
        // ends in a comma and each replacement that is not empty ends in one too, so all three
        // bodies remain valid JSON.
        const int from = body.indexOf(R"("playbook_results")");
        const int to = body.indexOf(R"("generator")");
        body = body.left(from) + replacement + body.mid(to);
        const auto a = readAnswer<SalesAnalysisResponse>(body);
        QVERIFY(a.has_value());
        QCOMPARE(a->playbookResults.has_value(), present);
        QCOMPARE(a->fieldValues.has_value(), present);
        // The lists are looked into only when present, since an empty optional must not be
        // dereferenced.
        if (present)
            QVERIFY(a->playbookResults->empty() && a->fieldValues->empty());
    }

    void unreadableSalesAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Replaces every match in a copy. If a pattern no longer matched the fixture, the body
        // would stay readable and its row would fail, so an outdated row does not go unnoticed.
        auto with = [](const char* from, const char* to) { return QByteArray(validSales).replace(from, to); };
        // Values from a fixed set are matched with their exact case: "medium" is read, "Medium" is
        // not.
        QTest::newRow("momentum capitalised") << with(R"("medium")", R"("Medium")");
        QTest::newRow("momentum unknown") << with(R"("medium")", R"("great")");
        QTest::newRow("status unknown") << with(R"("partial")", R"("done")");
        QTest::newRow("status capitalised") << with(R"("partial")", R"("Met")");
        // The comma goes with the quote, leaving an evidence entry that holds only its segment_id.
        QTest::newRow("quote missing") << with(R"(,"quote":"caro")", "");
        QTest::newRow("segment id not text") << with(R"("A1B2C3D4-0000-4000-8000-000000000001")", "12");
        QTest::newRow("signal detail null") << with(R"("detail":"Altos")", R"("detail":null)");
        QTest::newRow("evidence missing") << with(R"(,"evidence":[{"quote":"no este mes"}])", "");
        // Renaming the key tests two things at once: the unknown "pain" is no problem in itself,
        // but the required "pains" is now absent.
        QTest::newRow("pains missing") << with(R"("pains")", R"("pain")");
        QTest::newRow("next step null") << with(R"("Demo")", "null");
        QTest::newRow("tips not texts") << with(R"(["Preguntar más"])", "[true]");
        QTest::newRow("field value a number") << with(R"("value":"10")", R"("value":10)");
        // Two replacements are needed to keep the JSON valid: the first opens an object around the
        // list, the second closes it before "field_values". What is refused is then the type, not
        // broken syntax.
        QTest::newRow("results not a list") << with(R"("playbook_results":[)", R"("playbook_results":{"a":[)")
                                                   .replace(R"(,"field_values")", R"(},"field_values")");
        QTest::newRow("generator missing") << with(R"(,"generator":"nube")", "");
    }
    void unreadableSalesAnswers()
    {
        QFETCH(QByteArray, body);
        QVERIFY(!readAnswer<SalesAnalysisResponse>(body).has_value());
    }

    void researchAnswerIsRead()
    {
        // Adds an unknown key at the very start, which must be ignored. The pattern includes the
        // opening brace, so only the outer object matches.
        const auto b = readAnswer<ResearchResponse>(QByteArray(validResearch).replace("{\"person_name\"", "{\"x\":[1],\"person_name\""));
        QVERIFY(b.has_value());
        QCOMPARE(b->personName, QStringLiteral("Ana Pérez"));
        QCOMPARE(b->facts.size(), std::size_t(2));
        QCOMPARE(b->facts[0].kind, ResearchFact::Kind::sourced);
        // The escaped slashes come back as plain ones, and the path keeps its capital and its
        // query.
        QCOMPARE(b->facts[0].sourceURLs, QStringList({"https://acme.cl/Noticias?a=1"}));
        QCOMPARE(b->facts[1].kind, ResearchFact::Kind::inference);
        QVERIFY(b->facts[1].sourceURLs.isEmpty());
        QCOMPARE(b->sources[0].url, QStringLiteral("https://acme.cl"));
        QCOMPARE(b->suggestedQuestions, QStringList({"¿Plazo?"}));
    }

    void unreadableResearchAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        auto with = [](const char* from, const char* to) { return QByteArray(validResearch).replace(from, to); };
        QTest::newRow("kind capitalised") << with(R"("kind":"sourced")", R"("kind":"Sourced")");
        // The pattern names the key "url", so it hits the entry in "sources" and not the addresses
        // listed under "source_urls".
        QTest::newRow("source url empty") << with(R"("url":"https:\/\/acme.cl")", R"("url":"")");
        // A space inside the host name makes this an invalid URL although it is a perfectly good
        // JSON text.
        QTest::newRow("source url not a URL") << with(R"("url":"https:\/\/acme.cl")", R"("url":"https:\/\/exa mple.com")");
        // The addresses of a fact are held to the same rule as those of the sources: one empty
        // entry makes the whole answer unreadable.
        QTest::newRow("fact url empty") << with(R"(["https:\/\/acme.cl/Noticias?a=1"])", R"([""])");
        // Matches only the second fact, whose list is empty. An empty list is accepted there, but
        // null is not.
        QTest::newRow("source urls null") << with(R"("source_urls":[])", R"("source_urls":null)");
        QTest::newRow("summary missing") << with(R"("summary":"Empresa",)", "");
        // With both quotes in the pattern only the website matches, since in the URLs the name
        // follows a slash.
        QTest::newRow("website null") << with(R"("acme.cl")", "null");
        // The same entry without its brackets: a single object is not taken for a list of one.
        QTest::newRow("sources an object") << with(R"("sources":[{"title":"Sitio","url":"https:\/\/acme.cl"}])",
                                                   R"("sources":{"title":"Sitio","url":"https:\/\/acme.cl"})");
    }
    void unreadableResearchAnswers()
    {
        QFETCH(QByteArray, body);
        QVERIFY(!readAnswer<ResearchResponse>(body).has_value());
    }
};

// No window or network is involved, so a main() without a graphical application is enough.
QTEST_GUILESS_MAIN(CloudAIWireBodiesTest)
#include "tst_cloud_ai_wire_bodies.moc"
