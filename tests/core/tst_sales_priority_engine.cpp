/*
 * Checks how the priority engine turns meetings into an ordered to-do list at a given moment and
 * time zone. Small builders make meetings, tasks and analyses with predictable identifiers.
 * taskWindow moves one due date across the day limits, including clock changes, while fullList
 * mixes nine meetings to check selection, wording and order together. Both also compare the
 * separate count with the list. The remaining tests fix the names and ranks of the kinds and the
 * stability of an entry's id.
 */
#include "engines/SalesPriority.h"

#include <QTest>

namespace {

const QTimeZone santiago("America/Santiago");

// Due dates and "now" are typed by hand, so a typo stops the whole run through qFatal with the bad
// text and does not become a misleading test result.
Timestamp iso(const char* text)
{
    const auto t = Timestamp::parseIso8601(QString::fromLatin1(text));
    if (!t)
        qFatal("bad date in test: %s", text);
    return *t;
}

// The number is padded with zeros to twelve digits: uuid(11) ends in 000000000011. Meetings and
// tasks draw from the same range, so give them different numbers.
QUuid uuid(int n) { return QUuid(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-%1").arg(n, 12, 10, QLatin1Char('0'))); }
// QUuid prints lower case with braces; the ids of priorities use upper case without them.
QString uuidText(int n) { return uuid(n).toString(QUuid::WithoutBraces).toUpper(); }

ActionItem task(int n, std::optional<Timestamp> due, bool done = false)
{
    return ActionItem{uuid(n), QStringLiteral("Tarea %1").arg(n), std::nullopt, due, done};
}

Meeting meeting(int n, Timestamp started, std::vector<ActionItem> tasks = {})
{
    Meeting m;
    m.id = uuid(n);
    m.title = QStringLiteral("Reunión %1").arg(n);
    m.startedAt = started;
    // A meeting without tasks gets no summary at all, so the engine also meets the unset case.
    if (!tasks.empty()) {
        m.summary = MeetingSummary{};
        m.summary->actionItems = std::move(tasks);
    }
    return m;
}

SalesAnalysis analysis(DealMomentum momentum, const QString& next, const QString& rationale)
{
    SalesAnalysis a;
    a.momentum = momentum;
    a.recommendedNextStep = next;
    a.momentumRationale = rationale;
    return a;
}

} // namespace

class SalesPriorityEngineTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and skips them if it fails. The zone has to be
    // known to the system, or the day limits below would mean nothing.
    void initTestCase() { QVERIFY(santiago.isValid()); }

    // Santiago moves its clocks at midnight: 2025-04-06 00:00 becomes 2025-04-05 23:00
    // (UTC-3 to UTC-4) and 2025-09-07 00:00 becomes 01:00 (UTC-4 to UTC-3).
    void taskWindow_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("due");
        // The raw value of the kind, or empty when the task must not be listed.
        QTest::addColumn<QString>("expected");
        const QString wed = "2025-09-03T15:00:00-04:00";
        // Already six hours late, yet not overdue: a task turns overdue by calendar day, not by
        // the hour.
        QTest::newRow("09:00 today, now 15:00") << wed << "2025-09-03T09:00:00-04:00" << "upcomingTask";
        QTest::newRow("23:59 yesterday") << wed << "2025-09-02T23:59:00-04:00" << "overdueTask";
        // The start of today is included in the upcoming span, and the next row shows the last
        // second that is not.
        QTest::newRow("exactly the start of today") << wed << "2025-09-03T00:00:00-04:00" << "upcomingTask";
        QTest::newRow("a second before today") << wed << "2025-09-02T23:59:59-04:00" << "overdueTask";
        QTest::newRow("a year overdue") << wed << "2024-09-03T10:00:00-03:00" << "overdueTask";
        // The horizon is midnight seven days on, after the clocks moved forward.
        QTest::newRow("a second before the horizon") << wed << "2025-09-09T23:59:59-03:00" << "upcomingTask";
        // The end of the span is excluded, unlike its start.
        QTest::newRow("exactly the horizon") << wed << "2025-09-10T00:00:00-03:00" << "";
        // Adding 168 hours to midnight on 3 September lands on 01:00 on the 10th, because an hour
        // was skipped. This task at 00:30 would then slip in, so days must be counted on the
        // calendar.
        QTest::newRow("within a 7 x 24 h horizon") << wed << "2025-09-10T00:30:00-03:00" << "";
        // On the day that begins at 01:00, that is the start of the day.
        const QString shortDay = "2025-09-07T12:00:00-03:00";
        QTest::newRow("day start at 01:00") << shortDay << "2025-09-07T01:00:00-03:00" << "upcomingTask";
        // 23:59:59 at UTC-4 is 03:59:59 UTC, one second before the short day begins at 04:00 UTC.
        QTest::newRow("last second of the day before") << shortDay << "2025-09-06T23:59:59-04:00" << "overdueTask";
        // Clocks back within the horizon: the last day still ends at its midnight.
        const QString autumn = "2025-04-03T10:00:00-03:00";
        // Here 168 hours would end at 23:00 on 9 April, since one hour repeats, and this task at
        // 23:30 would be lost.
        QTest::newRow("late on the last day, clocks back") << autumn << "2025-04-09T23:30:00-04:00" << "upcomingTask";
        QTest::newRow("horizon after clocks back") << autumn << "2025-04-10T00:00:00-04:00" << "";
    }

    void taskWindow()
    {
        QFETCH(QString, now);
        QFETCH(QString, due);
        QFETCH(QString, expected);
        const Timestamp at = iso(now.toLatin1().constData());
        const auto list = SalesPriorityEngine::priorities({meeting(1, at, {task(11, iso(due.toLatin1().constData()))})}, at, santiago);
        // An empty list becomes empty text, so rows that expect no entry use the same comparison.
        QCOMPARE(list.empty() ? QString() : rawValue(list.front().kind), expected);
        QVERIFY(list.size() <= 1);
        // The count shown beside the list's name counts the same entries.
        QCOMPARE(SalesPriorityEngine::count({meeting(1, at, {task(11, iso(due.toLatin1().constData()))})}, at, santiago),
                 qsizetype(list.size()));
    }

    void fullList()
    {
        const Timestamp now = iso("2025-09-03T15:00:00-04:00");
        const Timestamp day = iso("2025-08-01T10:00:00-04:00");
        std::vector<Meeting> meetings;

        // Three of the six tasks count: 11 is overdue, 12 and 15 are upcoming. Task 13 is done, 14
        // has no due date and 16 lies past the seven days.
        Meeting m1 = meeting(1, day, {task(11, iso("2025-08-31T10:00:00-04:00")), task(12, iso("2025-09-05T10:00:00-04:00")),
                                      task(13, iso("2025-08-01T10:00:00-04:00"), true), task(14, std::nullopt),
                                      task(15, iso("2025-09-05T10:00:00-04:00")), task(16, iso("2025-09-20T10:00:00-03:00"))});
        m1.salesAnalysis = analysis(DealMomentum::medium, QString(), QStringLiteral("Falta presupuesto."));
        Meeting m2 = meeting(2, day.addingSeconds(86400), {task(21, iso("2025-08-20T10:00:00-04:00"))});
        // With both texts present the next step becomes the detail. Meeting 1 has only a
        // rationale, so that is used there, and meeting 9 has neither and gets an empty detail.
        m2.salesAnalysis = analysis(DealMomentum::low, QStringLiteral("Llamar al gerente."), QStringLiteral("Sin urgencia."));
        Meeting m3 = meeting(3, day.addingSeconds(3 * 86400));
        m3.salesAnalysis = analysis(DealMomentum::strong, QString(), QString());
        // An analysed meeting is not listed for analysis despite its transcript, and strong
        // momentum is no risk, so this one adds nothing.
        m3.transcript = QStringLiteral("Cerramos el trato.");
        Meeting m4 = meeting(4, day.addingSeconds(4 * 86400));
        // Blank as it is, this transcript still puts meeting 4 on the list to analyse.
        m4.transcript = QStringLiteral("  \n ");
        Meeting m5 = meeting(5, day.addingSeconds(9 * 86400)); // nothing in it
        Meeting m6 = meeting(6, day.addingSeconds(9 * 86400), {task(61, iso("2025-08-20T10:00:00-04:00"))});
        m6.transcript = QStringLiteral("Archivada.");
        // Its overdue task and its unanalysed transcript would each make an entry; archiving keeps
        // both out.
        m6.isArchived = true;
        Meeting m7 = meeting(7, day.addingSeconds(6 * 86400));
        // Segments alone are enough to ask for analysis; the transcript text stays unset.
        m7.transcriptSegments = {TranscriptSegment{uuid(71), TranscriptSpeaker::me, QStringLiteral("Hola."), 0, 1, 1}};
        Meeting m8 = meeting(8, day.addingSeconds(2 * 86400));
        m8.salesAnalysis = analysis(DealMomentum::good, QStringLiteral("Enviar contrato."), QString());
        Meeting m9 = meeting(9, day.addingSeconds(5 * 86400));
        m9.salesAnalysis = analysis(DealMomentum::medium, QString(), QString());
        meetings = {m1, m2, m3, m4, m5, m6, m7, m8, m9};

        QStringList rows;
        // Two overdue, two upcoming, three at risk and two to analyse make nine.
        QCOMPARE(SalesPriorityEngine::count(meetings, now, santiago), qsizetype(9));
        for (const SalesPriority& p : SalesPriorityEngine::priorities(meetings, now, santiago))
            rows << QStringLiteral("%1 | %2 | %3 | %4").arg(p.id(), p.title, p.detail, p.date->toIso8601());
        // The first arg call fills the two identifiers, and each later one fills the lowest
        // markers left, so the order of the calls matters.
        const QString a = QStringLiteral("overdueTask:%1:%2 | Tarea %3 | Reunión %4 | %5");
        const QString u = QStringLiteral("upcomingTask:%1:%2 | Tarea %3 | Reunión %4 | %5");
        const QString d = QStringLiteral("%1:%2:meeting | Reunión %3 | %4 | %5");
        // Kinds come in rank order. Tasks run from the earliest due date, so 21 precedes 11
        // although its meeting comes later in the input. Risks and analyses run from the newest
        // meeting back: 9, 2, 1 and then 7, 4.
        QCOMPARE(rows, (QStringList{
                           a.arg(uuidText(2), uuidText(21)).arg(21).arg(2).arg("2025-08-20T14:00:00+00:00"),
                           a.arg(uuidText(1), uuidText(11)).arg(11).arg(1).arg("2025-08-31T14:00:00+00:00"),
                           u.arg(uuidText(1), uuidText(12)).arg(12).arg(1).arg("2025-09-05T14:00:00+00:00"),
                           u.arg(uuidText(1), uuidText(15)).arg(15).arg(1).arg("2025-09-05T14:00:00+00:00"),
                           d.arg("dealRisk", uuidText(9)).arg(9).arg("", "2025-08-06T14:00:00+00:00"),
                           d.arg("dealRisk", uuidText(2)).arg(2).arg("Llamar al gerente.", "2025-08-02T14:00:00+00:00"),
                           d.arg("dealRisk", uuidText(1)).arg(1).arg("Falta presupuesto.", "2025-08-01T14:00:00+00:00"),
                           d.arg("needsAnalysis", uuidText(7)).arg(7).arg("La transcripción está lista para una lectura comercial.",
                                                                         "2025-08-07T14:00:00+00:00"),
                           d.arg("needsAnalysis", uuidText(4)).arg(4).arg("La transcripción está lista para una lectura comercial.",
                                                                         "2025-08-05T14:00:00+00:00"),
                       }));
    }

    void kinds()
    {
        QStringList names, raws;
        for (SalesPriorityKind k : allCases<SalesPriorityKind>()) {
            names << displayName(k);
            raws << rawValue(k);
            // The name was just appended, so size minus one is the kind's index: rank must follow
            // declaration order from 0.
            QCOMPARE(sortRank(k), int(names.size()) - 1);
        }
        QCOMPARE(names, (QStringList{"Vencidas", "Próximas", "En riesgo", "Por analizar"}));
        QCOMPARE(raws, (QStringList{"overdueTask", "upcomingTask", "dealRisk", "needsAnalysis"}));
        QVERIFY(!enumFromRawValue<SalesPriorityKind>(QStringLiteral("OverdueTask")));
    }

    void idFixedAtCreation()
    {
        SalesPriority p(SalesPriorityKind::upcomingTask, uuid(1), uuid(2), QStringLiteral("t"), QStringLiteral("d"), std::nullopt);
        QCOMPARE(p.id(), QStringLiteral("upcomingTask:%1:%2").arg(uuidText(1), uuidText(2)));
        // The id was built in the constructor from kind, meeting and task. Changing the members
        // afterwards must leave it alone, so code holding the id still finds the entry.
        p.kind = SalesPriorityKind::overdueTask;
        p.actionItemID.reset();
        QCOMPARE(p.id(), QStringLiteral("upcomingTask:%1:%2").arg(uuidText(1), uuidText(2)));
    }
};

QTEST_APPLESS_MAIN(SalesPriorityEngineTest)
#include "tst_sales_priority_engine.moc"
