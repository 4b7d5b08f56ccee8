/*
 * Checks that a calendar event written as JSON reads back equal, and that JSON with a missing or
 * wrongly typed member is refused. One fully filled event is the base of nearly every case: a test
 * copies it or its JSON object, changes one thing and sends it through the encoder or decoder.
 * Refusal shows as an empty optional, so the tests check whether a value came back and not which
 * error was given. Rows made by a function ending in _data reach the test of the same name through
 * columns fetched by name.
 */
#include "RecordSamples.h"
#include "records/CalendarEventSnapshot.h"

#include <QTest>

using namespace Samples;

namespace {

// Every optional member of the event is filled, so a test can clear just the one it is about. The
// two attendees lack different optionals: the first has no fourth field, the second no third, so
// one event covers both gaps.
CalendarEventSnapshot sampleEvent()
{
    return CalendarEventSnapshot{
        QStringLiteral("evt-42@calendario"),
        QStringLiteral("Demo con Acme"),
        at(),
        at(1800),
        QStringLiteral("cal-trabajo"),
        QStringLiteral("Trabajo"),
        QStringLiteral("Sala 3"),
        QUrl(QStringLiteral("https://video.example/sala%20demo?pwd=a/b")),
        {Participant{uuid(1), QStringLiteral("Ana"), QStringLiteral("ana@acme.cl"), std::nullopt},
         Participant{uuid(2), QStringLiteral("Luis"), std::nullopt, QStringLiteral("Acme")}},
    };
}

// Goes through serialized bytes, so the object crosses the same decoder as stored data. Any error
// the decoder reports is dropped: callers see only a value or nothing.
std::optional<CalendarEventSnapshot> read(const QJsonObject& o)
{
    auto e = LocalJSONCoding::decode<CalendarEventSnapshot>(QJsonDocument(o).toJson());
    if (!e)
        return std::nullopt;
    return *e;
}

} // namespace

class CalendarEventSnapshotTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<CalendarEventSnapshot>("snapshot");
        QTest::addColumn<QStringList>("expectedKeys");
        // Kept in alphabetical order because QJsonObject::keys() returns its keys sorted and the
        // lists are compared in order.
        const QStringList required{"calendarIdentifier", "calendarTitle", "endDate", "id", "participants", "startDate", "title"};
        QStringList all = required;
        all << "location" << "meetingURL";
        // The two optional keys were appended at the end; sorting puts them between "id" and
        // "participants", where keys() will give them.
        all.sort();

        CalendarEventSnapshot bare = sampleEvent();
        bare.location.reset();
        bare.meetingURL.reset();
        // An empty attendee list is still written: "participants" stays among the required keys,
        // unlike the two optionals, whose keys go away.
        bare.participants.clear();
        CalendarEventSnapshot odd = bare;
        odd.title.clear();
        odd.endDate = at(-60); // ends before it starts: kept as given

        QTest::newRow("full") << sampleEvent() << all;
        QTest::newRow("no location, link or attendees") << bare << required;
        QTest::newRow("empty title, end before start") << odd << required;
    }
    void roundTrip()
    {
        QFETCH(CalendarEventSnapshot, snapshot);
        QFETCH(QStringList, expectedKeys);
        const auto data = LocalJSONCoding::encode(snapshot);
        QVERIFY(data.has_value());
        // Comparing the exact key set catches an optional written as null, which the comparison of
        // values below would not notice.
        QCOMPARE(QJsonDocument::fromJson(*data).object().keys(), expectedKeys);
        const auto back = LocalJSONCoding::decode<CalendarEventSnapshot>(*data);
        QVERIFY(back.has_value());
        QCOMPARE(*back, snapshot);
    }

    void linkIsWrittenReadably()
    {
        // A percent-encoded link must come back as the same link, not as text the reader refuses.
        const QJsonObject o = sampleEvent().toJson();
        QCOMPARE(o.value("meetingURL").toString(), QStringLiteral("https://video.example/sala%20demo?pwd=a/b"));
    }

    void nullOptionals()
    {
        // Null in the file means the same as an absent member, and writing the event again leaves
        // the key out instead of repeating the null.
        QJsonObject o = sampleEvent().toJson();
        o["location"] = QJsonValue::Null;
        o["meetingURL"] = QJsonValue::Null;
        const auto e = read(o);
        QVERIFY(e.has_value());
        QVERIFY(!e->location && !e->meetingURL);
        QVERIFY(!e->toJson().contains("location"));
        QVERIFY(!e->toJson().contains("meetingURL"));
    }

    void isoStartDate()
    {
        QJsonObject o = sampleEvent().toJson();
        // 10:00 at three hours behind UTC is 13:00 UTC, which must be the instant at() stands for:
        // the offset has to be applied, not dropped.
        o["startDate"] = QStringLiteral("2025-03-04T10:00:00-03:00");
        const auto e = read(o);
        QVERIFY(e.has_value());
        QCOMPARE(e->startDate, at());
    }

    void malformedIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("replacement"); // empty: the member is removed
        // Each of these seven keys is removed in turn. Location and link are not in the list
        // because an event without them is valid.
        for (const char* key : {"id", "title", "startDate", "endDate", "calendarIdentifier", "calendarTitle", "participants"})
            QTest::addRow("without %s", key) << key << "";
        QTest::newRow("title null") << "title" << "null";
        QTest::newRow("id number") << "id" << "42";
        // The replacement is parsed as JSON, so a string value needs its own quotes inside the raw
        // literal.
        QTest::newRow("date only") << "endDate" << R"("2025-03-04")";
        QTest::newRow("participants object") << "participants" << "{}";
        QTest::newRow("attendee without name") << "participants[1].name" << "";
        QTest::newRow("link with a space") << "meetingURL" << R"("https://video.example/a b")";
        QTest::newRow("location number") << "location" << "3";
    }
    void malformedIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, replacement);
        // Keeps removal apart from a JSON null: an empty replacement leaves this unset, while the
        // text "null" sets it to a null value.
        std::optional<QJsonValue> value;
        if (!replacement.isEmpty())
            value = json(replacement.toUtf8().constData());
        // The untouched event must read first; otherwise a broken sample would make every refusal
        // below pass for the wrong reason.
        QVERIFY(read(sampleEvent().toJson()).has_value());
        QVERIFY(!read(mutated(sampleEvent().toJson(), path, value)).has_value());
    }

    void emptyAttendeeListReads()
    {
        // The counterpart of the "without participants" row: an empty list is a valid value, a
        // missing one is refused.
        QJsonObject o = sampleEvent().toJson();
        o["participants"] = QJsonArray();
        const auto e = read(o);
        QVERIFY(e.has_value());
        QVERIFY(e->participants.empty());
    }
};

QTEST_GUILESS_MAIN(CalendarEventSnapshotTest)
#include "tst_calendar_event_snapshot.moc"
