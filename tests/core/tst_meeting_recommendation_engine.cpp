/*
 * Checks which calendar event, if any, MeetingRecommendationEngine::recommendedEvent picks at a
 * fixed instant, and which events isMeetingLike accepts. events() turns the short texts of a data
 * row into snapshots timed relative to that instant, so a row reads as a small timeline in
 * seconds. recommended() runs the engine once per row and compares the chosen identifier, then
 * checks that the result equals an element of the list it was given.
 */
#include "engines/MeetingRecommendationEngine.h"

#include <QTest>
#include <cmath>
#include <limits>

namespace {

// Passed to the engine in place of the system clock, so rows one second apart, such as starts at
// 120 and 121, give the same answer on every run.
const Timestamp now{789000000};

// "id start end what": offsets in seconds from now; what is people, link or none.
std::vector<CalendarEventSnapshot> events(const QStringList& specs)
{
    std::vector<CalendarEventSnapshot> out;
    for (const QString& spec : specs) {
        // Fields are taken by position, so a spec needs four of them, parted by single spaces, and
        // an identifier cannot contain a space.
        const QStringList f = spec.split(QLatin1Char(' '));
        CalendarEventSnapshot e;
        e.id = f[0];
        e.title = QStringLiteral("Evento ") + f[0];
        e.startDate = now.addingSeconds(f[1].toDouble());
        e.endDate = now.addingSeconds(f[2].toDouble());
        e.calendarIdentifier = QStringLiteral("cal");
        e.calendarTitle = QStringLiteral("Trabajo");
        if (f[3] == QLatin1String("link"))
            e.meetingURL = QUrl(QStringLiteral("https://meet.example.com/abc-defg"));
        else if (f[3] == QLatin1String("people"))
            e.participants = {Participant{QUuid::createUuid(), QStringLiteral("Ana"), std::nullopt, std::nullopt}};
        else
            e.location = QStringLiteral("Sala 3"); // a place alone does not make a meeting
        out.push_back(e);
    }
    return out;
}

} // namespace

class MeetingRecommendationEngineTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs this with recommended() by name. Streamed values must match the columns in
    // order and type, which is why whole numbers are written as 120.0.
    void recommended_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<double>("lead");
        QTest::addColumn<double>("grace");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<QString>("expected"); // empty: no recommendation
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QStringList none;

        QTest::newRow("empty list") << QStringList{} << 120.0 << 600.0 << none << none << "";
        QTest::newRow("not meeting-like") << QStringList{"a 60 3600 none"} << 120.0 << 600.0 << none << none << "";
        QTest::newRow("attendees only") << QStringList{"a 60 3600 people"} << 120.0 << 600.0 << none << none << "a";
        QTest::newRow("link only") << QStringList{"a 60 3600 link"} << 120.0 << 600.0 << none << none << "a";
        // With a lead of 120 the edge itself is inside: a start 120 s ahead is recommended, one
        // 121 s ahead is not.
        QTest::newRow("starts at the lead edge") << QStringList{"a 120 3600 people"} << 120.0 << 600.0 << none << none << "a";
        QTest::newRow("starts past the lead edge") << QStringList{"a 121 3600 people"} << 120.0 << 600.0 << none << none << "";
        // The grace edge is inclusive as well: started 600 s ago passes, 601 s ago does not,
        // although both events still have 60 s to run.
        QTest::newRow("started at the grace edge") << QStringList{"a -600 60 link"} << 120.0 << 600.0 << none << none << "a";
        QTest::newRow("started before the grace edge") << QStringList{"a -601 60 link"} << 120.0 << 600.0 << none << none << "";
        // The end is exclusive: an event ending at this very instant is over, while one with a
        // single second left is still offered.
        QTest::newRow("ends exactly now") << QStringList{"a -60 0 people"} << 120.0 << 600.0 << none << none << "";
        QTest::newRow("ends a second after now") << QStringList{"a -60 1 people"} << 120.0 << 600.0 << none << none << "a";
        QTest::newRow("lead 0, starts now") << QStringList{"a 0 60 people"} << 0.0 << 600.0 << none << none << "a";
        QTest::newRow("lead 0, starts in 1 s") << QStringList{"a 1 60 people"} << 0.0 << 600.0 << none << none << "";
        QTest::newRow("negative lead counts as 0") << QStringList{"a 1 60 people", "b 0 60 people"} << -300.0 << 600.0 << none << none << "b";
        QTest::newRow("NaN lead counts as 0") << QStringList{"a 1 60 people"} << nan << 600.0 << none << none << "";
        // A negative or NaN grace still admits an event starting exactly now, but not one that
        // began a second ago.
        QTest::newRow("negative grace") << QStringList{"a -1 60 people", "b 0 60 people"} << 120.0 << -5.0 << none << none << "b";
        QTest::newRow("NaN grace") << QStringList{"a -1 60 people"} << 120.0 << nan << none << none << "";
        QTest::newRow("huge lead") << QStringList{"a 1000000000 1000003600 people"} << 1e12 << 600.0 << none << none << "a";
        QTest::newRow("infinite lead") << QStringList{"a 1000000000 1000003600 people"} << inf << 600.0 << none << none << "a";
        // The expected event is listed second, so list order cannot explain the result. Among
        // events under way the latest start wins (-100 over -300); among upcoming ones the
        // earliest does (60 over 90).
        QTest::newRow("under way beats upcoming") << QStringList{"up 60 3600 people", "run -30 1800 people"} << 120.0 << 600.0 << none << none << "run";
        QTest::newRow("later-started under way wins") << QStringList{"early -300 1800 people", "late -100 1800 link"} << 120.0 << 600.0 << none << none << "late";
        QTest::newRow("earlier upcoming wins") << QStringList{"b 90 3600 people", "a 60 3600 people"} << 120.0 << 600.0 << none << none << "a";
        QTest::newRow("equal starts keep list order") << QStringList{"first 60 3600 people", "second 60 1800 link"} << 120.0 << 600.0 << none << none << "first";
        QTest::newRow("equal under way keep list order") << QStringList{"first -60 3600 people", "second -60 1800 link"} << 120.0 << 600.0 << none << none << "first";
        QTest::newRow("dismissed") << QStringList{"a 60 3600 people"} << 120.0 << 600.0 << QStringList{"a"} << none << "";
        QTest::newRow("recorded") << QStringList{"a -60 3600 people"} << 120.0 << 600.0 << none << QStringList{"a"} << "";
        // Without the dismissal "a" would win, being under way. "x" matches no event and must
        // change nothing.
        QTest::newRow("dismissed skipped for the next") << QStringList{"a -60 3600 people", "b 100 3600 people"} << 120.0 << 600.0 << QStringList{"a"} << QStringList{"x"} << "b";
        QTest::newRow("identifiers exact") << QStringList{"A 60 3600 people"} << 120.0 << 600.0 << QStringList{"a"} << none << "A";
    }

    void recommended()
    {
        QFETCH(QStringList, specs);
        QFETCH(double, lead);
        QFETCH(double, grace);
        QFETCH(QStringList, ignored);
        QFETCH(QStringList, recorded);
        QFETCH(QString, expected);
        const auto list = events(specs);
        const auto result = MeetingRecommendationEngine::recommendedEvent(
            list, now, lead, grace, QSet<QString>(ignored.begin(), ignored.end()), QSet<QString>(recorded.begin(), recorded.end()));
        // An absent result becomes an empty string, which cannot be mistaken for a match because
        // the identifiers in the rows are never empty.
        QCOMPARE(result ? result->id : QString(), expected);
        if (result) // an unchanged copy of the element
            QVERIFY(std::find(list.begin(), list.end(), *result) != list.end());
    }

    void meetingLike()
    {
        const auto list = events({"a 0 1 people", "b 0 1 link", "c 0 1 none"});
        QVERIFY(MeetingRecommendationEngine::isMeetingLike(list[0]));
        QVERIFY(MeetingRecommendationEngine::isMeetingLike(list[1]));
        QVERIFY(!MeetingRecommendationEngine::isMeetingLike(list[2]));
    }
};

QTEST_APPLESS_MAIN(MeetingRecommendationEngineTest)
#include "tst_meeting_recommendation_engine.moc"
