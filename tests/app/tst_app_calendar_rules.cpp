// The model's pure calendar rules: which events are the same meeting, the order of
// the calendar options, and the wording of how soon a suggested meeting starts.
#include "AppTestSupport.h"

#include <QTest>

namespace {

// Offsets in the rows count from this instant. It falls on a whole minute, so an offset of 59 is
// still 10:00 and 60 is already 10:01.
const Timestamp ten = *Timestamp::parseIso8601(QStringLiteral("2030-03-05T10:00:00Z"));

// An event starting `startOffset` seconds after ten o'clock.
CalendarEventSnapshot ev(const QString& id, const QString& title, double startOffset, double minutes,
                            const QString& link = {})
{
    CalendarEventSnapshot e;
    e.id = id;
    e.title = title;
    e.startDate = ten.addingSeconds(startOffset);
    e.endDate = e.startDate.addingSeconds(minutes * 60);
    // Without a link, meetingURL stays as constructed, so the event can only match another by
    // title and minute.
    if (!link.isEmpty())
        e.meetingURL = QUrl(link);
    return e;
}

using Events = std::vector<CalendarEventSnapshot>;

QStringList ids(const Events& events)
{
    QStringList out;
    for (const auto& e : events)
        out << e.id;
    return out;
}

// Joins account and title into one string, so a single list comparison checks the grouping by
// account and the order inside each group.
QStringList described(const std::vector<CalendarOption>& options)
{
    QStringList out;
    for (const auto& o : options)
        out << o.sourceTitle + u'/' + o.title;
    return out;
}

} // namespace

// Test columns carry their values through QVariant, so the vector type has to be known to Qt's
// meta-type system. The macro specialises a Qt template and therefore stays at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Events)

class AppCalendarRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Calendar names compare as the user's language does.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Chile)); }
    // Qt Test pairs the two slots by name: the one ending in _data fills the table, then the other
    // runs once for each row.
    void deduplication_data();
    void deduplication();
    void calendarOptionOrder();
    void timingText_data();
    void timingText();
};

void AppCalendarRulesTest::deduplication_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("kept");
    const QString room = QStringLiteral("https://meet.example.com/sala-ana");

    // The list has the 10:00:59 copy first, yet the 10:00:00 one is kept: the start time decides,
    // not the position in the list.
    QTest::newRow("same minute, title differing in accents and case: the earlier copy stays")
        << Events{ev("google", "REUNION semanal", 59, 30), ev("desktop", "Reunión Semanal", 0, 30)}
        << QStringList{"desktop"};
    QTest::newRow("same start: the first in the merged list (the desktop copy) stays")
        << Events{ev("desktop", "Ventas", 0, 30), ev("google", "ventas", 0, 30)} << QStringList{"desktop"};
    // One second apart is enough to keep both, because the clock minute is compared and not the
    // distance between the starts.
    QTest::newRow("10:00:59 and 10:01:00 are different minutes")
        << Events{ev("a", "Ventas", 59, 30), ev("b", "Ventas", 60, 30)} << QStringList{"a", "b"};
    QTest::newRow("the title is not trimmed")
        << Events{ev("a", "Ventas", 0, 30), ev("b", "Ventas ", 0, 30)} << QStringList{"a", "b"};
    // The input has next week's event first and the result has it last, so the kept events come
    // out ordered by start.
    QTest::newRow("same link, other day, other title: two meetings")
        << Events{ev("next-week", "Revisión", 7 * 86400, 30, room), ev("today", "Llamada", 0, 30, room)}
        << QStringList{"today", "next-week"};
    // The first ends at 1800 s, exactly when the second starts. Touching ends do not count as
    // overlap.
    QTest::newRow("back to back in one personal room: two meetings")
        << Events{ev("first", "Cliente A", 0, 30, room), ev("second", "Cliente B", 1800, 30, room)}
        << QStringList{"first", "second"};
    // The first runs from 0 to 3600 s and the second from 1200 to 3000 s, so they overlap although
    // their start minutes differ.
    QTest::newRow("same link, overlapping, other titles: one meeting")
        << Events{ev("desktop", "Cliente A", 0, 60, room), ev("google", "Cliente A (Google)", 1200, 30, room)}
        << QStringList{"desktop"};
    // Both events have zero length, at 0 s and 30 s, so their time spans never overlap. The shared
    // start minute alone makes them one meeting.
    QTest::newRow("same link in the same minute, other titles: one meeting")
        << Events{ev("a", "Uno", 0, 0, room), ev("b", "Dos", 30, 0, room)} << QStringList{"a"};
    // What is left to compare is host and path without case. The second starts at 600 s, before
    // the first ends at 1800 s, so the equal link makes them one.
    QTest::newRow("scheme, port, query, fragment and case do not separate links")
        << Events{ev("a", "Uno", 0, 30, "https://Meet.Example.com/Sala-Ana?pwd=1#x"),
                  ev("b", "Dos", 600, 30, "http://meet.example.com:8443/sala-ana")}
        << QStringList{"a"};
    QTest::newRow("another path is another room")
        << Events{ev("a", "Uno", 0, 30, room), ev("b", "Dos", 0, 30, room + "-2")} << QStringList{"a", "b"};
    // These URLs have no host, only a path: "join" and "JOIN" match. The third also overlaps the
    // first, but its path differs, so it stays.
    QTest::newRow("hostless links are keyed by their path alone")
        << Events{ev("a", "Uno", 0, 30, "zoommtg:join"), ev("b", "Dos", 300, 30, "otra:JOIN"),
                  ev("c", "Tres", 900, 30, "zoommtg:other")}
        << QStringList{"a", "c"};
    QTest::newRow("a title match drops the later event whichever has the link")
        << Events{ev("linked", "Ventas", 0, 30, room), ev("plain", "Ventas", 20, 30)} << QStringList{"linked"};
    // Sorted by start, the plain event comes first and wins, even though the link is lost with the
    // dropped copy.
    QTest::newRow("a title match drops the later event, the earlier without link")
        << Events{ev("linked", "Ventas", 20, 30, room), ev("plain", "Ventas", 0, 30)} << QStringList{"plain"};
    // In seconds, a runs 0 to 600, b 5 to 3605 and c 1200 to 3000. Had b left its link behind when
    // dropped, c would be taken for a duplicate of it.
    QTest::newRow("a dropped event adds none of its keys")
        // b is dropped by its title; c shares b's link and overlaps only b, so it stays.
        << Events{ev("a", "Ventas", 0, 10), ev("b", "Ventas", 5, 60, room), ev("c", "Otra", 1200, 30, room)}
        << QStringList{"a", "c"};
}

void AppCalendarRulesTest::deduplication()
{
    QFETCH(Events, events);
    QFETCH(QStringList, kept);
    QCOMPARE(ids(AppModel::deduplicatedCalendarEvents(events)), kept);
}

void AppCalendarRulesTest::calendarOptionOrder()
{
    using P = CalendarOption::Provider;
    const std::vector<CalendarOption> merged = {
        {"1", "Trabajo", "En mi equipo", "#000000", P::local},
        {"2", "zeta", "personal", "#000000", P::calDAV},
        {"3", "Alfa", "Personal", "#000000", P::calDAV}, // same account name up to case: order kept
        {"4", "casa", "En mi equipo", "#000000", P::local},
        {"google:b", "Beta", "Google OAuth", "#000000", P::googleOAuth},
        {"google:a", "álbum", "Google OAuth", "#000000", P::googleOAuth},
    };
    // Titles sort by language inside an account: "casa" precedes "Trabajo" and "álbum" precedes
    // "Beta", which plain code point order would reverse. "zeta" stays ahead of "Alfa" because
    // their account names differ in case, and that pair keeps its input order.
    QCOMPARE(described(CalendarOption::sorted(merged)),
             (QStringList{"En mi equipo/casa", "En mi equipo/Trabajo", "Google OAuth/álbum", "Google OAuth/Beta",
                          "personal/zeta", "Personal/Alfa"}));
}

void AppCalendarRulesTest::timingText_data()
{
    QTest::addColumn<double>("secondsFromStart"); // now minus the start
    QTest::addColumn<QString>("text");
    // From the start onwards whole minutes are counted by rounding down: 59.9 s is still "now",
    // and 119 s gives 1 minute.
    QTest::newRow("exactly at the start") << 0.0 << "Comienza ahora";
    QTest::newRow("30 s after") << 30.0 << "Comienza ahora";
    QTest::newRow("59.9 s after") << 59.9 << "Comienza ahora";
    QTest::newRow("60 s after") << 60.0 << "En curso · comenzó hace 1 minuto";
    QTest::newRow("119 s after") << 119.0 << "En curso · comenzó hace 1 minuto";
    QTest::newRow("120 s after") << 120.0 << "En curso · comenzó hace 2 minutos";
    // Minutes are not turned into hours: 3600 / 60 reads as 60.
    QTest::newRow("an hour after") << 3600.0 << "En curso · comenzó hace 60 minutos";
    // Before the start minutes round up instead, with a separate text below 60 s: 60 s gives 1
    // minute, 60.5 s gives 2 and 121 s gives 3.
    QTest::newRow("0.5 s before") << -0.5 << "Comienza en menos de un minuto";
    QTest::newRow("59 s before") << -59.0 << "Comienza en menos de un minuto";
    QTest::newRow("60 s before") << -60.0 << "Comienza en 1 minuto";
    QTest::newRow("60.5 s before") << -60.5 << "Comienza en 2 minutos";
    QTest::newRow("61 s before") << -61.0 << "Comienza en 2 minutos";
    QTest::newRow("120 s before") << -120.0 << "Comienza en 2 minutos";
    QTest::newRow("121 s before") << -121.0 << "Comienza en 3 minutos";
}

void AppCalendarRulesTest::timingText()
{
    QFETCH(double, secondsFromStart);
    QFETCH(QString, text);
    // The end is not consulted: an event long over still reads as under way.
    const CalendarEventSnapshot e = ev("e", "Ventas", 0, 1);
    QCOMPARE(AppModel::recommendationTimingDescription(e, ten.addingSeconds(secondsFromStart)), text);
}

QTEST_GUILESS_MAIN(AppCalendarRulesTest)
#include "tst_app_calendar_rules.moc"
