// GoogleCalendarAPIParser on JSON fixtures of the Calendar API's answers.
#include "GoogleTestSupport.h"
#include "google/GoogleCalendarModels.h"

#include <QTest>

namespace {

const GoogleCalendarDescriptor work{"team@group.calendar.google.com", "Trabajo", "#123456", false};

// The items go in as raw JSON text, so a caller with several events joins them with commas itself;
// an empty argument gives an empty array.
QByteArray wrap(const QByteArray& items) { return R"({"kind":"calendar#events","items":[)" + items + "]}"; }

// An event with times, to which a row adds its own members.
QByteArray eventItem(const QByteArray& members)
{
    // The object stays open until the last "}" so that a row can add members, written without a
    // leading comma. The comma is added only when there is something after it, as a stray one
    // would make the body invalid JSON. Rows that need other times write the whole object by hand.
    return R"({"id":"e1","start":{"dateTime":"2026-12-14T10:00:00Z"},"end":{"dateTime":"2026-12-14T11:00:00Z"})"
        + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

// The parse result is dereferenced unchecked, so pass only literals that are known to parse.
Timestamp at(const char* iso) { return *Timestamp::parseIso8601(QString::fromLatin1(iso)); }

// Flattens the participants to text, so one QCOMPARE covers names, addresses, order and count. A
// missing address shows as "-", and a set company adds a suffix; expected rows without that suffix
// therefore also assert that no company was set.
QStringList describe(const std::vector<Participant>& participants)
{
    QStringList out;
    for (const Participant& p : participants)
        out << p.name + " <" + p.email.value_or("-") + ">" + (p.company ? " company" : "");
    return out;
}

} // namespace

// Slots are defined below the class: moc misreads raw strings holding "//" or "#".
class GoogleCalendarParserTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, and the slot of the
    // same name without the suffix runs once per row. Rename both together.
    void calendarList_data();
    void calendarList();
    void calendarListRefused_data();
    void calendarListRefused();
    void oneEvent_data();
    void oneEvent();
    void datesWithOrWithoutFractionButWithAZone();
    void eventsByStartKeepingTheAnswersOrderOnTies();
    void answersThatAreRefusedWhole_data();
    void answersThatAreRefusedWhole();
    void emptyItemsAndNullOptionals();
};

void GoogleCalendarParserTest::calendarList_data()
{
    // Column names and types must match the QFETCH calls in calendarList, and each row streams its
    // values in this column order.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected"); // "title|colour|primary" in order

    QTest::newRow("by title ignoring case")
        << QByteArray(R"({"items":[{"id":"1","summary":"beta"},{"id":"2","summary":"Alpha"},{"id":"3","summary":"gamma"}]})")
        << QStringList({"Alpha|#7C5CFC|0", "beta|#7C5CFC|0", "gamma|#7C5CFC|0"});
    // An empty backgroundColor is kept as empty ("Mid||0"), while an absent one gets #7C5CFC. Zeta
    // comes first only because it is primary; by title it would be last.
    QTest::newRow("primary first whatever its title")
        << QByteArray(R"({"items":[{"id":"1","summary":"Alpha","primary":false},{"id":"2","summary":"Zeta","primary":true},)"
                      R"({"id":"3","summary":"Mid","backgroundColor":""}]})")
        << QStringList({"Zeta|#7C5CFC|1", "Alpha|#7C5CFC|0", "Mid||0"});
    // "Same" and "same" are equal when case is ignored, so the answer's order decides. " Untrimmed
    // " sorts first through its leading space; if titles were trimmed, it would come last. A null
    // colour counts as absent.
    QTest::newRow("equal titles keep the answer's order; colours as given")
        << QByteArray(R"({"items":[{"id":"1","summary":"Same","backgroundColor":"#0b8043"},{"id":"2","summary":"same",)"
                      R"("backgroundColor":null},{"id":"3","summary":" Untrimmed "}]})")
        << QStringList({" Untrimmed |#7C5CFC|0", "Same|#0b8043|0", "same|#7C5CFC|0"});
    QTest::newRow("empty list") << QByteArray(R"({"items":[]})") << QStringList();
}

void GoogleCalendarParserTest::calendarList()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    const auto calendars = GoogleCalendarAPIParser::calendars(body);
    // QVERIFY2 returns from the slot on failure, so the dereference below is reached only with a
    // value.
    QVERIFY2(calendars.has_value(), qPrintable(failureText(calendars)));
    QStringList got;
    for (const auto& c : *calendars)
        got << c.title + "|" + c.colorHex + "|" + (c.isPrimary ? "1" : "0");
    QCOMPARE(got, expected);
}

void GoogleCalendarParserTest::calendarListRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no items") << QByteArray(R"({"kind":"calendarList"})");
    // Null is no substitute for the required list, unlike the null backgroundColor that
    // calendarList accepts.
    QTest::newRow("items null") << QByteArray(R"({"items":null})");
    QTest::newRow("entry without summary") << QByteArray(R"({"items":[{"id":"1"}]})");
    QTest::newRow("entry without id") << QByteArray(R"({"items":[{"summary":"a"}]})");
    // Types are strict: the text "true" is not taken as a boolean, and this one entry refuses the
    // whole list.
    QTest::newRow("primary as text") << QByteArray(R"({"items":[{"id":"1","summary":"a","primary":"true"}]})");
    QTest::newRow("not JSON") << QByteArray("<html>");
    // Valid JSON, but the root is an array where an object is needed.
    QTest::newRow("array") << QByteArray("[]");
}

void GoogleCalendarParserTest::calendarListRefused()
{
    QFETCH(QByteArray, body);
    QVERIFY(!GoogleCalendarAPIParser::calendars(body).has_value());
}

void GoogleCalendarParserTest::oneEvent_data()
{
    // Rows with kept false still need a value in each column; their empty strings are never
    // compared, because oneEvent returns before reaching them.
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("location"); // "-": none
    QTest::addColumn<QString>("link");     // "-": none
    QTest::addColumn<QStringList>("participants");

    const QStringList none;
    QTest::newRow("cancelled") << eventItem(R"("status":"cancelled","summary":"x")") << false << "" << "" << "" << none;
    // The status is compared case-sensitively: only the exact "cancelled" drops an event.
    QTest::newRow("other letter case of cancelled is kept")
        << eventItem(R"("status":"Cancelled","summary":"x")") << true << "x" << "-" << "-" << none;
    QTest::newRow("tentative") << eventItem(R"("status":"tentative","summary":"x")") << true << "x" << "-" << "-" << none;
    // An all-day event carries "date" instead of "dateTime". It is left out while the answer as a
    // whole still succeeds.
    QTest::newRow("all-day")
        << QByteArray(R"({"id":"e1","summary":"x","start":{"date":"2026-12-14"},"end":{"date":"2026-12-15"}})") << false
        << "" << "" << "" << none;
    // Without a zone the start names no definite instant, so the event is dropped, not read as
    // local time or UTC.
    QTest::newRow("no zone")
        << QByteArray(R"({"id":"e1","start":{"dateTime":"2026-12-14T10:00:00"},"end":{"dateTime":"2026-12-14T11:00:00Z"}})")
        << false << "" << "" << "" << none;
    QTest::newRow("end not a date")
        << QByteArray(R"({"id":"e1","start":{"dateTime":"2026-12-14T10:00:00Z"},"end":{"dateTime":"mañana"}})") << false
        << "" << "" << "" << none;
    // Inside the raw string, \n is a JSON escape that becomes a line break only when parsed. Text
    // of whitespace alone counts as missing: the title falls back to the default and the location
    // to none.
    QTest::newRow("blank title and location") << eventItem(R"("summary":"  \n ","location":"   ")") << true
                                               << "Reunión sin título" << "-" << "-" << none;
    QTest::newRow("no title") << eventItem("") << true << "Reunión sin título" << "-" << "-" << none;
    QTest::newRow("title and location trimmed") << eventItem(R"("summary":" Demo ","location":" Sala 3 \n")") << true
                                                 << "Demo" << "Sala 3" << "-" << none;
    // The display name is trimmed, but the address keeps its trailing space. A blank or absent
    // name is replaced by the address, and the room stays in the list like a person.
    QTest::newRow("attendees in order")
        << eventItem(R"("attendees":[{"email":"Ana@Example.com ","displayName":" Ana Soto "},)"
                 R"({"email":"room@resource.calendar.google.com","displayName":" "},{"email":"b@x.cl"}])")
        << true << "Reunión sin título" << "-" << "-"
        << QStringList({"Ana Soto <Ana@Example.com >",
                        "room@resource.calendar.google.com <room@resource.calendar.google.com>", "b@x.cl <b@x.cl>"});

    // The meeting link, first success wins.
    const QByteArray video = R"("conferenceData":{"entryPoints":[{"entryPointType":"phone","uri":"tel:+1-555"},)"
                             R"({"entryPointType":"video","uri":"https://meet.google.com/aaa-bbbb-ccc"}]})";
    QTest::newRow("hangout link before video entry")
        << eventItem(R"("hangoutLink":"https://meet.google.com/hhh-hhhh-hhh",)" + video) << true << "Reunión sin título"
        << "-" << "https://meet.google.com/hhh-hhhh-hhh" << none;
    // The same host in a description yields no link (see "other host only"); the known-host check
    // does not apply to hangoutLink.
    QTest::newRow("hangout link needs no known host")
        << eventItem(R"("hangoutLink":"https://example.com/call")") << true << "Reunión sin título" << "-"
        << "https://example.com/call" << none;
    QTest::newRow("video entry before location")
        << eventItem(video + R"(,"location":"https://zoom.us/j/1")") << true << "Reunión sin título"
        << "https://zoom.us/j/1" << "https://meet.google.com/aaa-bbbb-ccc" << none;
    QTest::newRow("only the first video entry is tried")
        << eventItem(R"("conferenceData":{"entryPoints":[{"entryPointType":"video","uri":"http://bad host"},)"
                 R"({"entryPointType":"video","uri":"https://meet.google.com/second"}]},)"
                 R"("description":"https://whereby.com/sala")")
        << true << "Reunión sin título" << "-" << "https://whereby.com/sala" << none;
    // The full stop that ends the sentence is cut from the link, yet stays in the location text.
    QTest::newRow("location before description")
        << eventItem(R"("location":"Zoom: https://us02web.zoom.us/j/123?pwd=x.","description":"https://meet.google.com/d")")
        << true << "Reunión sin título" << "Zoom: https://us02web.zoom.us/j/123?pwd=x."
        << "https://us02web.zoom.us/j/123?pwd=x" << none;
    QTest::newRow("first link on a known host wins in a text")
        << eventItem(R"("description":"Agenda https://docs.example.com/a then https://teams.microsoft.com/l/meetup-join/1 or https://zoom.us/j/9")")
        << true << "Reunión sin título" << "-" << "https://teams.microsoft.com/l/meetup-join/1" << none;
    QTest::newRow("link inside HTML")
        << eventItem(R"("description":"<a href=\"https://acme.webex.com/meet/ana\">Unirse</a>")") << true
        << "Reunión sin título" << "-" << "https://acme.webex.com/meet/ana" << none;
    QTest::newRow("bare host with a path")
        << eventItem(R"("location":"meet.google.com/abc-defg-hij")") << true << "Reunión sin título"
        << "meet.google.com/abc-defg-hij" << "http://meet.google.com/abc-defg-hij" << none;
    // A known host's name in the path does not count, only the host itself.
    QTest::newRow("other host only") << eventItem(R"("description":"https://example.com/zoom.us")") << true
                                     << "Reunión sin título" << "-" << "-" << none;
    // Hosts match on whole labels from the right: us02web.zoom.us passes above, but notzoom.us is
    // a different name, and around.co.evil.com merely starts like a known one.
    QTest::newRow("name that only ends like a known host")
        << eventItem(R"("description":"https://notzoom.us/j/1 https://around.co.evil.com/x")") << true
        << "Reunión sin título" << "-" << "-" << none;
    QTest::newRow("e-mail address on a known host is no link")
        << eventItem(R"("description":"Escribe a soporte@zoom.us")") << true << "Reunión sin título" << "-" << "-" << none;
    // Scheme and host come back in lower case, while the path "/Sala" keeps its capital.
    QTest::newRow("upper-case host") << eventItem(R"("location":"HTTPS://WHEREBY.COM/Sala")") << true
                                     << "Reunión sin título" << "HTTPS://WHEREBY.COM/Sala" << "https://whereby.com/Sala"
                                     << none;
}

void GoogleCalendarParserTest::oneEvent()
{
    QFETCH(QByteArray, item);
    QFETCH(bool, kept);
    QFETCH(QString, title);
    QFETCH(QString, location);
    QFETCH(QString, link);
    QFETCH(QStringList, participants);

    const auto events = GoogleCalendarAPIParser::events(wrap(item), work);
    QVERIFY2(events.has_value(), qPrintable(failureText(events)));
    // A dropped event must leave a successful, empty result; the check above has already ruled out
    // a refusal.
    if (!kept) {
        QCOMPARE(events->size(), size_t(0));
        return;
    }
    QCOMPARE(events->size(), size_t(1));
    const CalendarEventSnapshot& e = events->front();
    QCOMPARE(e.id, QStringLiteral("google:team@group.calendar.google.com:e1"));
    QCOMPARE(e.calendarIdentifier, QStringLiteral("google:team@group.calendar.google.com"));
    QCOMPARE(e.calendarTitle, QStringLiteral("Trabajo"));
    QCOMPARE(e.title, title);
    // "-" stands for no value, so a location that is present but empty would fail here instead of
    // passing as none.
    QCOMPARE(e.location.value_or("-"), location);
    QCOMPARE(e.meetingURL ? e.meetingURL->toString() : QStringLiteral("-"), link);
    QCOMPARE(describe(e.participants), participants);
    for (const Participant& p : e.participants)
        QVERIFY(!p.id.isNull());
}

void GoogleCalendarParserTest::datesWithOrWithoutFractionButWithAZone()
{
    // 10:00 at -03:00 is 13:00 UTC, which the first comparison expects. The end's .250 must
    // survive as 0.25 s past 13:30.
    const QByteArray body = wrap(
        R"({"id":"a","start":{"dateTime":"2026-12-14T10:00:00-03:00"},"end":{"dateTime":"2026-12-14T13:30:00.250Z"}})");
    const auto events = GoogleCalendarAPIParser::events(body, work);
    QVERIFY(events.has_value());
    QCOMPARE(events->front().startDate, at("2026-12-14T13:00:00Z"));
    QCOMPARE(events->front().endDate.secondsSince(at("2026-12-14T13:30:00Z")), 0.25);
}

void GoogleCalendarParserTest::eventsByStartKeepingTheAnswersOrderOnTies()
{
    // tie2 starts at 06:00-03:00, which is 09:00 UTC, the same instant as tie1. Sorting by the
    // text would put tie2 first, and so would breaking the tie by end time, as it ends at 08:00
    // against 10:00.
    const QByteArray body = wrap(
        R"({"id":"late","start":{"dateTime":"2026-12-14T12:00:00Z"},"end":{"dateTime":"2026-12-14T13:00:00Z"}},)"
        R"({"id":"tie1","start":{"dateTime":"2026-12-14T09:00:00Z"},"end":{"dateTime":"2026-12-14T10:00:00Z"}},)"
        R"({"id":"tie2","start":{"dateTime":"2026-12-14T06:00:00-03:00"},"end":{"dateTime":"2026-12-14T08:00:00Z"}},)"
        R"({"id":"early","start":{"dateTime":"2026-12-14T08:00:00Z"},"end":{"dateTime":"2026-12-14T07:00:00Z"}})");
    const auto events = GoogleCalendarAPIParser::events(body, work);
    QVERIFY(events.has_value());
    QStringList ids;
    for (const auto& e : *events)
        ids << e.id.section(':', -1);
    QCOMPARE(ids, QStringList({"early", "tie1", "tie2", "late"}));
    QVERIFY(events->front().endDate < events->front().startDate); // taken as given

    // The same body under another calendar must give other ids, so that one event seen in two
    // calendars stays two entries.
    const auto other = GoogleCalendarAPIParser::events(body, {"other", "Otro", "#000000", true});
    QVERIFY(other->front().id != events->front().id);
}

void GoogleCalendarParserTest::answersThatAreRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no items") << QByteArray(R"({"kind":"events"})");
    QTest::newRow("event without id")
        << wrap(R"({"start":{"dateTime":"2026-12-14T10:00:00Z"},"end":{"dateTime":"2026-12-14T11:00:00Z"}})");
    // A missing end refuses the whole answer, whereas an end that is present but unreadable, as in
    // oneEvent's "end not a date", drops only that event.
    QTest::newRow("event without end") << wrap(R"({"id":"a","start":{"dateTime":"2026-12-14T10:00:00Z"}})");
    QTest::newRow("attendee without e-mail") << wrap(eventItem(R"("attendees":[{"displayName":"Ana"}])"));
    QTest::newRow("entry point without uri")
        << wrap(eventItem(R"("conferenceData":{"entryPoints":[{"entryPointType":"video"}]})"));
    QTest::newRow("summary a number") << wrap(eventItem(R"("summary":5)"));
    // The good event ahead of the bad one is not returned on its own: a wrongly typed member fails
    // the entire answer.
    QTest::newRow("one bad event among good ones") << wrap(eventItem("") + "," + eventItem(R"("status":true)"));
    QTest::newRow("not JSON") << QByteArray("{");
}

void GoogleCalendarParserTest::answersThatAreRefusedWhole()
{
    QFETCH(QByteArray, body);
    QVERIFY(!GoogleCalendarAPIParser::events(body, work).has_value());
}

void GoogleCalendarParserTest::emptyItemsAndNullOptionals()
{
    QVERIFY(GoogleCalendarAPIParser::events(R"({"items":[]})", work)->empty());
    // Null in these optional members, the nested entryPoints included, reads as absent and the
    // event is kept; a value of the wrong type, such as a numeric summary, is refused.
    const auto events = GoogleCalendarAPIParser::events(
        wrap(eventItem(R"("summary":null,"attendees":null,"conferenceData":{"entryPoints":null},"hangoutLink":null)")), work);
    QVERIFY2(events.has_value(), qPrintable(failureText(events)));
    QCOMPARE(events->size(), size_t(1));
}


// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(GoogleCalendarParserTest)
#include "tst_google_calendar_parser.moc"
