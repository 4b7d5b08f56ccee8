/*
 * Checks that action items, meeting summaries, sync receipts and research briefs survive encoding
 * to JSON and back, and that JSON with one damaged member is refused. The records come from the
 * Samples helpers. A table-driven slot gets its rows from the slot of the same name plus _data. A
 * refusal row carries a record name, a path and a replacement, which lead to a base object, an
 * altered copy and a decode as the matching type. The slots share no state, so their order does
 * not matter.
 */
#include "RecordSamples.h"
#include "records/Meeting.h"

#include <QTest>

using namespace Samples;

namespace {

// A failed encode and a failed decode both end in an empty optional. That compares unequal to a
// plain value, so a caller can write roundTrip(x) == x and get false on failure.
template <typename T>
std::optional<T> roundTrip(const T& value)
{
    const auto data = LocalJSONCoding::encode(value);
    if (!data)
        return std::nullopt;
    auto back = LocalJSONCoding::decode<T>(*data);
    if (!back)
        return std::nullopt;
    return *back;
}

// A name other than the three tested here yields the brief, so a misspelt record in a row would
// exercise the brief unnoticed. Keep the names in step with readsAs, or an object gets decoded as
// the wrong type.
QJsonObject baseObject(const QString& record)
{
    // The front item has both owner and dueDate set, so the rows that spoil those members have
    // something to replace.
    if (record == u"action")
        return summary().actionItems.front().toJson();
    if (record == u"summary")
        return summary().toJson();
    if (record == u"receipt")
        return receipt().toJson();
    return brief().toJson();
}

bool readsAs(const QString& record, const QJsonObject& object)
{
    if (record == u"action")
        return reads<ActionItem>(object);
    if (record == u"summary")
        return reads<MeetingSummary>(object);
    if (record == u"receipt")
        return reads<CitavoSyncReceipt>(object);
    return reads<MeetingResearchBrief>(object);
}

} // namespace

class NotesAndResearchRecordsTest : public QObject {
    Q_OBJECT
private slots:
    // Encoding and comparing happen while the table is built, because the rows deal with different
    // C++ types and a column holds just one. What reaches roundTrips is a bool and two key lists.
    void roundTrips_data()
    {
        QTest::addColumn<bool>("equal");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("expectedKeys");

        const ActionItem bare = summary().actionItems.back();
        const ActionItem full = summary().actionItems.front();
        const MeetingSummary emptySummary{QString(), {}, {}, {}, QString(), at(), QStringLiteral("manual")};
        const MeetingResearchBrief emptyBrief{{}, {}, {}, {}, {}, {}, {}, at(), {}};
        // The key lists are compared in order and stand alphabetically, so the key of a new member
        // belongs at its sorted place.
        const QStringList summaryKeys{"actionItems", "decisions", "followUpEmail", "generatedAt", "generator", "markdown", "topics"};
        const QStringList briefKeys{"companyName", "facts", "generator", "personName", "researchedAt", "sources",
                                    "suggestedQuestions", "summary", "website"};

        // An unset owner or dueDate leaves its key out: three keys here, five for the full item.
        // Empty lists and texts in the summary rows keep theirs.
        QTest::newRow("bare action item") << (roundTrip(bare) == bare) << keysOf(bare)
                                          << QStringList{"id", "isCompleted", "title"};
        QTest::newRow("full action item") << (roundTrip(full) == full) << keysOf(full)
                                          << QStringList{"dueDate", "id", "isCompleted", "owner", "title"};
        QTest::newRow("full summary") << (roundTrip(summary()) == summary()) << keysOf(summary()) << summaryKeys;
        QTest::newRow("empty summary") << (roundTrip(emptySummary) == emptySummary) << keysOf(emptySummary) << summaryKeys;
        QTest::newRow("receipt") << (roundTrip(receipt()) == receipt()) << keysOf(receipt())
                                 << QStringList{"bookingTitle", "bookingUID", "outcomeID", "payloadFingerprint", "syncedAt"};
        QTest::newRow("full brief") << (roundTrip(brief()) == brief()) << keysOf(brief()) << briefKeys;
        QTest::newRow("empty brief") << (roundTrip(emptyBrief) == emptyBrief) << keysOf(emptyBrief) << briefKeys;
        QTest::newRow("fact") << (roundTrip(brief().facts.front()) == brief().facts.front()) << keysOf(brief().facts.front())
                              << QStringList{"claim", "id", "kind", "sourceURLs"};
    }
    void roundTrips()
    {
        QFETCH(bool, equal);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expectedKeys);
        // A false result ends the slot here, so a record that failed to come back is reported
        // before its keys are compared.
        QVERIFY(equal);
        QCOMPARE(keys, expectedKeys);
    }

    void emptyListsAndTextsAreWritten()
    {
        const MeetingSummary s{QString(), {}, {}, {}, QString(), at(), QString()};
        const QJsonObject o = s.toJson();
        // value() gives Undefined for a missing key, which equals neither an empty array nor an
        // empty string. These checks therefore prove that the key is present as well as empty.
        QCOMPARE(o.value("decisions"), QJsonValue(QJsonArray()));
        QCOMPARE(o.value("actionItems"), QJsonValue(QJsonArray()));
        QCOMPARE(o.value("followUpEmail"), QJsonValue(QString("")));
    }

    void urlsKeepTheirText()
    {
        const auto data = LocalJSONCoding::encode(brief());
        // QVERIFY leaves the slot on failure, so the lines below do not dereference an empty
        // optional.
        QVERIFY(data.has_value());
        // The search text includes the JSON quotes, so the whole string must match, with plain
        // slashes. Passing the address through QUrl would lower-case the scheme and host and break
        // this.
        QVERIFY(data->contains("\"HTTPS://Example.COM/a%20b?q=%7E\""));
        QVERIFY(data->contains("\"https://acme.cl/noticias/lima\""));
        QCOMPARE(LocalJSONCoding::decode<MeetingResearchBrief>(*data)->facts.front().sourceURLs.back(),
                 QStringLiteral("HTTPS://Example.COM/a%20b?q=%7E"));
    }

    void actionItemNullOptionals()
    {
        // Starting from the full item means that null really replaces two values. Null then reads
        // as unset for these optional members, while the refusal rows show that null in a required
        // one, such as generatedAt, is an error.
        QJsonObject o = summary().actionItems.front().toJson();
        o["owner"] = QJsonValue::Null;
        o["dueDate"] = QJsonValue::Null;
        const auto a = LocalJSONCoding::decode<ActionItem>(QJsonDocument(o).toJson());
        QVERIFY(a.has_value());
        QVERIFY(!a->owner && !a->dueDate);
    }

    // Each row breaks one member of an otherwise valid object; the whole record must be refused.
    void malformedIsRefused_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("path");
        // Otherwise this is JSON source, so a text needs its own quotes: 3 is a number, while
        // R"("yes")" is a string.
        QTest::addColumn<QString>("replacement"); // empty: the member is removed

        // owner and dueDate are not in this loop because an action item may lack them.
        for (const char* key : {"id", "title", "isCompleted"})
            QTest::addRow("action without %s", key) << "action" << key << "";
        QTest::newRow("action isCompleted text") << "action" << "isCompleted" << R"("yes")";
        // Being optional does not loosen the type: a present owner still has to be text.
        QTest::newRow("action owner number") << "action" << "owner" << "3";
        QTest::newRow("action due date only a day") << "action" << "dueDate" << R"("2025-01-02")";

        for (const char* key : {"markdown", "decisions", "actionItems", "topics", "followUpEmail", "generatedAt", "generator"})
            QTest::addRow("summary without %s", key) << "summary" << key << "";
        // One bad element deep in a list must sink the whole summary; it may not be skipped.
        QTest::newRow("summary item without title") << "summary" << "actionItems[1].title" << "";
        QTest::newRow("summary decision not text") << "summary" << "decisions[0]" << "true";
        QTest::newRow("summary generatedAt null") << "summary" << "generatedAt" << "null";

        for (const char* key : {"bookingUID", "bookingTitle", "outcomeID", "payloadFingerprint", "syncedAt"})
            QTest::addRow("receipt without %s", key) << "receipt" << key << "";

        for (const char* key : {"personName", "companyName", "website", "summary", "facts", "suggestedQuestions",
                                "sources", "researchedAt", "generator"})
            QTest::addRow("brief without %s", key) << "brief" << key << "";
        QTest::newRow("brief researchedAt null") << "brief" << "researchedAt" << "null";
        QTest::newRow("brief generator null") << "brief" << "generator" << "null";
        QTest::newRow("fact kind capitalised") << "brief" << "facts[1].kind" << R"("Inference")";
        QTest::newRow("fact kind unknown") << "brief" << "facts[0].kind" << R"("rumor")";
        QTest::newRow("fact without sourceURLs") << "brief" << "facts[1].sourceURLs" << "";
        QTest::newRow("fact url not text") << "brief" << "facts[0].sourceURLs[0]" << "7";
        QTest::newRow("fact url with a space") << "brief" << "facts[0].sourceURLs[0]" << R"("https://acme.cl/a b")";
        QTest::newRow("fact id not uuid") << "brief" << "facts[0].id" << R"("fact-1")";
        QTest::newRow("source without url") << "brief" << "sources[0].url" << "";
        // The replacement is two quote characters, not an empty QString, so the url is set to ""
        // and stays present. The row above covers removal.
        QTest::newRow("source empty url") << "brief" << "sources[0].url" << R"("")";
        QTest::newRow("source without title") << "brief" << "sources[0].title" << "";
    }
    void malformedIsRefused()
    {
        QFETCH(QString, record);
        QFETCH(QString, path);
        QFETCH(QString, replacement);
        const QJsonObject base = baseObject(record);
        // The untouched object has to be accepted first; otherwise the refusal below could come
        // from a broken sample and prove nothing.
        QVERIFY(readsAs(record, base));
        // Left unset, this asks mutated to take the member out. A JSON null is a set value and so
        // stays distinct from removal.
        std::optional<QJsonValue> value;
        if (!replacement.isEmpty())
            value = json(replacement.toUtf8().constData());
        QVERIFY(!readsAs(record, mutated(base, path, value)));
    }

    void factKindRawValues()
    {
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(allCases<ResearchFact::Kind>(), (std::vector{ResearchFact::Kind::sourced, ResearchFact::Kind::inference}));
        QCOMPARE(enumFromRawValue<ResearchFact::Kind>("inference"), ResearchFact::Kind::inference);
        QVERIFY(!enumFromRawValue<ResearchFact::Kind>("Inference"));
    }

    void briefSearchableText_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all parts") << false << "P\nC\nW\nS\nF1\nF2\nQ\nT";
        // The four single texts take part even when empty, and joining four empty parts gives
        // three line breaks. Empty lists add no part and no separator.
        QTest::newRow("all empty") << true << "\n\n\n";
    }
    void briefSearchableText()
    {
        QFETCH(bool, empty);
        QFETCH(QString, expected);
        MeetingResearchBrief b{{}, {}, {}, {}, {}, {}, {}, at(), QStringLiteral("g")};
        if (!empty) {
            // Each part that should be found has its own marker. The addresses and the generator
            // "g" are filled in too, yet the expected text lacks them, so adding them to the
            // search text would fail here.
            b = MeetingResearchBrief{"P", "C", "W", "S",
                                     {ResearchFact{uuid(1), "F1", ResearchFact::Kind::sourced, {"https://a.cl"}},
                                      ResearchFact{uuid(2), "F2", ResearchFact::Kind::inference, {}}},
                                     {"Q"},
                                     {ResearchSource{uuid(3), "T", "https://a.cl"}},
                                     at(),
                                     "g"};
        }
        QCOMPARE(b.searchableText(), expected);
    }
};

QTEST_GUILESS_MAIN(NotesAndResearchRecordsTest)
#include "tst_notes_and_research_records.moc"
