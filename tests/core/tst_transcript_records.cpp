/*
 * Pins down how the transcript records turn into text and JSON and back: the raw and display names
 * of the enumerations, which JSON a segment accepts, and how a participant's optional fields are
 * written, read, compared and joined for searching. Segments and participants pass through
 * LocalJSONCoding, whose results are tested for a value wherever a refusal is an expected outcome.
 */
#include "records/Transcript.h"

#include <QTest>

class TranscriptRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void enumerations()
    {
        // The vectors are compared element by element, so the order of the cases is checked as
        // well as their presence.
        QCOMPARE(allCases<TranscriptSpeaker>(), (std::vector{TranscriptSpeaker::me, TranscriptSpeaker::others}));
        QCOMPARE(allCases<TranscriptionLanguage>(),
                 (std::vector{TranscriptionLanguage::spanishChile, TranscriptionLanguage::englishUS}));
        QCOMPARE(displayName(TranscriptSpeaker::me), QStringLiteral("Yo"));
        QCOMPARE(displayName(TranscriptSpeaker::others), QStringLiteral("Otros"));
        QCOMPARE(displayName(TranscriptionLanguage::spanishChile), QStringLiteral("Español (Chile)"));
        QCOMPARE(displayName(TranscriptionLanguage::englishUS), QStringLiteral("English (US)"));
        QCOMPARE(rawValue(TranscriptionLanguage::spanishChile), QStringLiteral("es-CL"));
        // Raw values match by exact case: "es-CL" is the stored form and "es-cl" gives no value.
        QVERIFY(!enumFromRawValue<TranscriptionLanguage>(QStringLiteral("es-cl")));
    }

    void segmentRoundTrip()
    {
        const TranscriptSegment s{QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("Hola, ¿cómo estás?"), 12.25, 3.5, 0.87f};
        const auto data = LocalJSONCoding::encode(s);
        QVERIFY(data.has_value());
        const auto back = LocalJSONCoding::decode<TranscriptSegment>(*data);
        QVERIFY(back.has_value());
        QCOMPARE(*back, s);
        // QCOMPARE allows a tiny rounding difference between floats, while the comparison above
        // goes through the record's own equality.
        QCOMPARE(back->confidence, 0.87f);
    }

    void segmentReadingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        const QByteArray id = R"("id": "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B")";
        // Holds the fields after the speaker. Rows that spoil one of these write them out instead,
        // so that no key appears twice.
        const QByteArray rest = R"("text": "x", "startTime": 1, "duration": 2, "confidence": 0.5)";
        // The one row that must be accepted; each later row spoils a single field.
        QTest::newRow("others") << "{" + id + R"(, "speaker": "others", )" + rest + "}" << true;
        QTest::newRow("display name") << "{" + id + R"(, "speaker": "Otros", )" + rest + "}" << false;
        QTest::newRow("upper case raw") << "{" + id + R"(, "speaker": "ME", )" + rest + "}" << false;
        QTest::newRow("no confidence") << "{" + id + R"(, "speaker": "me", "text": "x", "startTime": 1, "duration": 2})" << false;
        QTest::newRow("no id") << R"({"speaker": "me", )" + rest + "}" << false;
        QTest::newRow("text number") << "{" + id + R"(, "speaker": "me", "text": 1, "startTime": 1, "duration": 2, "confidence": 0.5})" << false;
        // 1e40 is a valid JSON number and fits a double, but a float ends near 3.4e38, so the
        // segment must be refused.
        QTest::newRow("confidence too big") << "{" + id + R"(, "speaker": "me", "text": "x", "startTime": 1, "duration": 2, "confidence": 1e40})" << false;
        QTest::newRow("bad uuid") << R"({"id": "nope", "speaker": "me", )" + rest + "}" << false;
    }
    void segmentReadingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(LocalJSONCoding::decode<TranscriptSegment>(json).has_value(), ok);
    }

    void segmentEquality()
    {
        const TranscriptSegment a{QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("a"), 0, 1, 0.5f};
        // The copy keeps the same id, so the two differ in text alone: equality must look beyond
        // the id.
        TranscriptSegment b = a;
        b.text = QStringLiteral("b");
        QVERIFY(a != b);
    }

    void participantJson()
    {
        const Participant ana{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, std::nullopt};
        const auto data = LocalJSONCoding::encode(ana);
        const auto keys = QJsonDocument::fromJson(*data).object().keys();
        // Fields without a value are left out, not written as null. QJsonObject gives its keys
        // sorted, so this list must be in alphabetical order.
        QCOMPARE(keys, (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
        QCOMPARE(*LocalJSONCoding::decode<Participant>(*data), ana);

        // Reading is more lenient than writing: an explicit null and a missing key, as company is
        // here, are both accepted.
        const auto nullEmail = LocalJSONCoding::decode<Participant>(
            R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "name": "Ana", "email": null})");
        QVERIFY(nullEmail.has_value());
        QVERIFY(!nullEmail->email.has_value());

        Participant empty = ana;
        // An optional that holds a null string still holds a value, so it must differ from one
        // that holds nothing.
        empty.email = QString();
        QVERIFY(empty != ana);
    }

    void participantSearchableText_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("expected");
        // Name, email and company are joined by single spaces and a missing one counts as empty,
        // hence two spaces between Ana and Acme.
        QTest::newRow("company only") << QString() << QStringLiteral("Acme") << QStringLiteral("Ana  Acme");
        QTest::newRow("neither") << QString() << QString() << QStringLiteral("Ana  ");
        QTest::newRow("all") << QStringLiteral("ana@acme.cl") << QStringLiteral("Acme") << QStringLiteral("Ana ana@acme.cl Acme");
    }
    void participantSearchableText()
    {
        QFETCH(QString, email);
        QFETCH(QString, company);
        QFETCH(QString, expected);
        Participant p{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, std::nullopt};
        // A null string in the table stands for an absent field, so the optional is left unset.
        if (!email.isNull())
            p.email = email;
        if (!company.isNull())
            p.company = company;
        QCOMPARE(p.searchableText(), expected);
    }
};

QTEST_GUILESS_MAIN(TranscriptRecordsTest)
#include "tst_transcript_records.moc"
