/*
 * Checks how the sales records are written to JSON and read back: which keys are written, which
 * malformed values make a read fail, and which defaults fill the gaps in an analysis. The helpers
 * at the top turn a record tag from a data table into a sample object and into the matching typed
 * read, so one test body can serve several record types. Table-driven tests pair a function ending
 * in _data, which fills the rows, with a body that runs once per row. The remaining tests cover
 * the enumerations, null optionals, the default date and the order of the searchable text.
 */
#include "RecordSamples.h"
#include "records/SalesIntelligence.h"

#include <QTest>

using namespace Samples;

namespace {

// Goes through real encoded bytes and compares by value. A failed encode, a failed decode and a
// differing result all give false, so a failing row doesn't tell which of them happened.
template <typename T>
bool readsBackEqual(const T& value)
{
    const auto data = LocalJSONCoding::encode(value);
    if (!data)
        return false;
    const auto back = LocalJSONCoding::decode<T>(*data);
    // The test of back comes first because dereferencing it is valid only when decoding gave a
    // value.
    return back && *back == value;
}

// The tags must be spelled as in readsAs and in the table rows. A tag that matches no branch falls
// through to the whole analysis here and there alike, so a misspelled one would quietly test the
// wrong record.
QJsonObject baseObject(const QString& record)
{
    if (record == u"evidence")
        return evidence(1).toJson();
    if (record == u"signal")
        return signal(1, QStringLiteral("t"), QStringLiteral("d")).toJson();
    // front() needs the sample analysis to hold at least one criterion result; the field branch
    // likewise needs a field value.
    if (record == u"result")
        return analysis().playbookResults.front().toJson();
    if (record == u"field")
        return analysis().fieldValues.front().toJson();
    return analysis().toJson();
}

// Picks the type at run time, since a table column can carry a tag but not a template argument.
bool readsAs(const QString& record, const QJsonObject& object)
{
    if (record == u"evidence")
        return reads<SalesEvidence>(object);
    if (record == u"signal")
        return reads<SalesSignal>(object);
    if (record == u"result")
        return reads<PlaybookCriterionResult>(object);
    if (record == u"field")
        return reads<SalesFieldValue>(object);
    return reads<SalesAnalysis>(object);
}

} // namespace

class SalesRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void enumerations()
    {
        // Comparing whole vectors pins the order as well as the members, so a new or moved
        // enumerator fails here until the list and the names below are updated.
        QCOMPARE(allCases<DealMomentum>(),
                 (std::vector{DealMomentum::low, DealMomentum::medium, DealMomentum::good, DealMomentum::strong}));
        QStringList names;
        for (auto m : allCases<DealMomentum>())
            names << displayName(m);
        QCOMPARE(names, (QStringList{"Bajo", "Medio", "Bueno", "Fuerte"}));
        QCOMPARE(enumFromRawValue<DealMomentum>(QStringLiteral("strong")), DealMomentum::strong);
        // Display names are for people and must not be accepted as stored values: "strong" reads,
        // "Fuerte" doesn't.
        QVERIFY(!enumFromRawValue<DealMomentum>(QStringLiteral("Fuerte")));
        QVERIFY(!enumFromRawValue<DealMomentum>(QString()));

        QCOMPARE(allCases<PlaybookCriterionStatus>(),
                 (std::vector{PlaybookCriterionStatus::met, PlaybookCriterionStatus::partial, PlaybookCriterionStatus::missing}));
        names.clear();
        for (auto s : allCases<PlaybookCriterionStatus>())
            names << displayName(s);
        QCOMPARE(names, (QStringList{"Cumplido", "Parcial", "Faltante"}));
        QCOMPARE(rawValue(PlaybookCriterionStatus::partial), QStringLiteral("partial"));
        QVERIFY(!enumFromRawValue<PlaybookCriterionStatus>(QString()));
    }

    // The encoding and decoding happen while the rows are built; the test body only compares the
    // outcomes. Values streamed into a row must follow the column order: ok, keys, expectedKeys.
    void roundTrips_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("expectedKeys");
        // Has an empty detail and no evidence, yet its row expects both keys: empty members are
        // written, not dropped.
        SalesSignal quiet = signal(9, QStringLiteral("Sin citas"), QString());
        quiet.evidence.clear();
        SalesAnalysis noPlaybook = analysis();
        noPlaybook.playbookID.reset();
        noPlaybook.playbookName.clear();
        noPlaybook.pains.clear();
        noPlaybook.coachingTips.clear();
        noPlaybook.generator.clear();
        // Kept in alphabetical order because the lists are compared position by position. A new
        // member of the analysis has to be added at its sorted place.
        const QStringList analysisKeys{"analyzedAt", "buyingSignals", "coachingTips", "commitments", "competitors",
                                       "fieldValues", "generator", "missingInformation", "momentum", "momentumRationale",
                                       "objections", "pains", "playbookID", "playbookName", "playbookResults",
                                       "recommendedNextStep"};
        QStringList withoutPlaybook = analysisKeys;
        // Only the unset optional id loses its key, taking the 16 keys to 15. The cleared name,
        // pains, tips and generator are still expected in the output.
        withoutPlaybook.removeAll("playbookID");
        const auto result = analysis().playbookResults.front();
        const auto field = analysis().fieldValues.front();

        QTest::newRow("full evidence") << readsBackEqual(evidence(1)) << keysOf(evidence(1))
                                       << QStringList{"id", "quote", "segmentID", "speaker", "startTime"};
        QTest::newRow("bare evidence") << readsBackEqual(evidence(1, false)) << keysOf(evidence(1, false))
                                       << QStringList{"id", "quote"};
        QTest::newRow("signal") << readsBackEqual(signal(1, "a", "b")) << keysOf(signal(1, "a", "b"))
                                << QStringList{"detail", "evidence", "id", "title"};
        QTest::newRow("signal without quotes") << readsBackEqual(quiet) << keysOf(quiet)
                                               << QStringList{"detail", "evidence", "id", "title"};
        QTest::newRow("criterion result") << readsBackEqual(result) << keysOf(result)
                                          << QStringList{"criterionID", "evidence", "id", "rationale", "status", "title"};
        QTest::newRow("field value, no quotes") << readsBackEqual(field) << keysOf(field)
                                                << QStringList{"evidence", "fieldID", "id", "label", "value"};
        QTest::newRow("full analysis") << readsBackEqual(analysis()) << keysOf(analysis()) << analysisKeys;
        QTest::newRow("analysis without playbook") << readsBackEqual(noPlaybook) << keysOf(noPlaybook) << withoutPlaybook;
    }
    void roundTrips()
    {
        QFETCH(bool, ok);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expectedKeys);
        // Checked before the keys, so a broken round trip is reported as such.
        QVERIFY(ok);
        QCOMPARE(keys, expectedKeys);
    }

    // Each row breaks one member of an otherwise valid object; the whole record must be refused.
    void malformedIsRefused_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("replacement"); // empty: the member is removed

        for (const char* key : {"id", "quote"})
            QTest::addRow("evidence without %s", key) << "evidence" << key << "";
        // The replacement is JSON text, so these four letters become a JSON null, while an empty
        // string removes the member.
        QTest::newRow("evidence quote null") << "evidence" << "quote" << "null";
        // The quotes inside the raw string belong to the JSON: this is the text "12", which must
        // not be converted to a number.
        QTest::newRow("evidence startTime text") << "evidence" << "startTime" << R"("12")";
        QTest::newRow("evidence segmentID not uuid") << "evidence" << "segmentID" << R"("seg-1")";
        QTest::newRow("evidence speaker number") << "evidence" << "speaker" << "1";

        for (const char* key : {"id", "title", "detail", "evidence"})
            QTest::addRow("signal without %s", key) << "signal" << key << "";
        QTest::newRow("signal evidence object") << "signal" << "evidence" << "{}";
        // Damages a nested quote other than the first, so a reader that checked only the first
        // element would be caught.
        QTest::newRow("signal with a quote lacking quote") << "signal" << "evidence[1].quote" << "";

        for (const char* key : {"id", "criterionID", "title", "status", "rationale", "evidence"})
            QTest::addRow("result without %s", key) << "result" << key << "";
        QTest::newRow("result status display name") << "result" << "status" << R"("Parcial")";
        QTest::newRow("result status capitals") << "result" << "status" << R"("PARTIAL")";
        QTest::newRow("result bad quote") << "result" << "evidence[0].id" << R"("x")";

        for (const char* key : {"id", "fieldID", "label", "value", "evidence"})
            QTest::addRow("field without %s", key) << "field" << key << "";
        QTest::newRow("field value number") << "field" << "value" << "20000";

        // Lenient record: only present, malformed values are refused.
        QTest::newRow("analysis momentum display name") << "analysis" << "momentum" << R"("Bueno")";
        QTest::newRow("analysis momentum capitals") << "analysis" << "momentum" << R"("GOOD")";
        QTest::newRow("analysis pain without detail") << "analysis" << "pains[0].detail" << "";
        QTest::newRow("analysis result without status") << "analysis" << "playbookResults[0].status" << "";
        QTest::newRow("analysis playbookID not uuid") << "analysis" << "playbookID" << R"("descubrimiento")";
        // A date with no time of day must fail the read instead of being completed or replaced by
        // the default.
        QTest::newRow("analysis date only") << "analysis" << "analyzedAt" << R"("2025-01-02")";
        QTest::newRow("analysis generator number") << "analysis" << "generator" << "5";
        QTest::newRow("analysis tips not list") << "analysis" << "coachingTips" << R"("x")";
        // The list itself is valid here and only its element has the wrong type, which must still
        // refuse the whole analysis.
        QTest::newRow("analysis tip not text") << "analysis" << "missingInformation[0]" << "1";
    }
    void malformedIsRefused()
    {
        QFETCH(QString, record);
        QFETCH(QString, path);
        QFETCH(QString, replacement);
        const QJsonObject base = baseObject(record);
        // The untouched object has to read first; otherwise the refusal below could come from a
        // bad sample and prove nothing about the changed member.
        QVERIFY(readsAs(record, base));
        std::optional<QJsonValue> value;
        if (!replacement.isEmpty())
            value = json(replacement.toUtf8().constData());
        QVERIFY(!readsAs(record, mutated(base, path, value)));
    }

    void evidenceOptionalsMayBeNull()
    {
        QJsonObject o = evidence(1).toJson();
        o["segmentID"] = QJsonValue::Null;
        o["speaker"] = QJsonValue::Null;
        o["startTime"] = QJsonValue::Null;
        const auto e = LocalJSONCoding::decode<SalesEvidence>(QJsonDocument(o).toJson());
        QVERIFY(e.has_value());
        // A null optional must equal an absent one: evidence(1, false) is the form whose keys are
        // just id and quote.
        QCOMPARE(*e, evidence(1, false));
    }

    void analysisDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QByteArray allNull = "{";
        // Taking the keys from an encoded sample brings newly written members into this row
        // without editing it.
        for (const QString& key : analysis().toJson().keys())
            allNull += "\"" + key.toUtf8() + "\": null,";
        // Drops the comma after the last member, which JSON doesn't allow before the closing
        // brace.
        allNull.chop(1);
        allNull += "}";
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("every key null") << allNull;
    }
    void analysisDefaults()
    {
        QFETCH(QByteArray, json);
        const auto a = LocalJSONCoding::decode<SalesAnalysis>(json, nullptr, at(42));
        // error() may be asked only when there is no value, so the message is chosen by the same
        // condition.
        QVERIFY2(a.has_value(), a ? "" : qPrintable(a.error().description()));
        SalesAnalysis expected;
        // A default-constructed analysis supplies the other expected values; the date must be the
        // reading time handed to decode.
        expected.analyzedAt = at(42);
        QCOMPARE(*a, expected);
        QCOMPARE(a->momentum, DealMomentum::medium);
        QCOMPARE(a->generator, QStringLiteral("local"));
        QVERIFY(!a->playbookID);
        // The rationale, next step and playbook name keep their places even when empty, giving two
        // separators, whereas empty lists add nothing.
        QCOMPARE(a->searchableText(), QStringLiteral("\n\n"));
    }

    // Read without a time of reading, a missing date is the system's time then.
    void analysisDefaultDateWithoutReadingTime()
    {
        const Timestamp before = Timestamp::systemNow();
        const auto a = LocalJSONCoding::decode<SalesAnalysis>("{}");
        const Timestamp after = Timestamp::systemNow();
        QVERIFY(a.has_value());
        // Both bounds are inclusive because the clock may not advance between the calls.
        QVERIFY(before <= a->analyzedAt && a->analyzedAt <= after);
    }

    void analysisKeepsPresentEmptyTexts()
    {
        const auto a = LocalJSONCoding::decode<SalesAnalysis>(R"({"generator": "", "momentum": "good"})");
        QVERIFY(a.has_value());
        // The default "local" replaces a missing or null generator, not one that is present and
        // empty.
        QCOMPARE(a->generator, QString(""));
        QCOMPARE(a->momentum, DealMomentum::good);
    }

    void analysisSearchableText()
    {
        // Each text gets its own marker so the result shows order as well as content. The pain
        // carries a quote and the criterion a status, and neither appears in the expected text.
        SalesAnalysis a;
        a.momentumRationale = "R";
        a.recommendedNextStep = "N";
        a.playbookName = "P";
        a.pains = {SalesSignal{uuid(1), "T1", "D1", {evidence(1)}}};
        a.competitors = {SalesSignal{uuid(2), "T2", "D2", {}}};
        a.missingInformation = {"M"};
        a.coachingTips = {"C"};
        a.playbookResults = {PlaybookCriterionResult{uuid(3), uuid(4), "CT", PlaybookCriterionStatus::met, "CR", {}}};
        a.fieldValues = {SalesFieldValue{uuid(5), uuid(6), "L", "V", {}}};
        QCOMPARE(a.searchableText(), QStringLiteral("R\nN\nP\nT1\nD1\nT2\nD2\nM\nC\nCT\nCR\nL\nV"));
    }
};

QTEST_GUILESS_MAIN(SalesRecordsTest)
#include "tst_sales_records.moc"
