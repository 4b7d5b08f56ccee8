/*
 * Checks the Markdown export of a meeting at two levels. Sample meetings are compared whole with
 * golden files, and small tables then pin one rule at a time: clock, duration, date and which
 * sections appear. The table tests start from `bare`, a half-hour meeting without content, and add
 * what the rule needs, so a changed rule shows in its own test. Locale and zone are passed in,
 * which keeps the results independent of the machine's settings.
 */
#include "RecordSamples.h"
#include "TestSupport.h"
#include "store/MeetingExport.h"

#include <QTest>

using namespace Samples;

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);
const QTimeZone santiago("America/Santiago");

// `now`: what a meeting still running is measured up to.
QString exported(const Meeting& m, Timestamp now = {})
{
    return MeetingExport::markdownExport(m, now, chile, santiago).value();
}

Meeting bare(double durationSeconds = 1800)
{
    Meeting m;
    m.title = QStringLiteral("Reunión");
    m.startedAt = at();
    m.endedAt = at(durationSeconds);
    return m;
}

// The id is random and the last two numbers are fixed, since the expected texts depend on start,
// speaker and text alone.
TranscriptSegment segment(double start, TranscriptSpeaker speaker = TranscriptSpeaker::me, const QString& text = "x")
{
    return TranscriptSegment{QUuid::createUuid(), speaker, text, start, 1, 1};
}

// Compares with a golden file; on a difference the actual text is left beside
// the build for inspection.
void compareGolden(const QString& actual, const QString& name)
{
    const QString path = TestSupport::fixturePath(QStringLiteral("export/") + name);
    const QString expected = QString::fromUtf8(TestSupport::readFile(path));
    // The actual text must be written before the comparison, because QCOMPARE leaves the function
    // on a difference. It leaves this helper and not its caller, so a test with two golden files
    // still compares the second.
    if (actual != expected)
        TestSupport::writeFile(QStringLiteral(MERIVANE_BINARY_DIR "/export-actual/") + name, actual.toUtf8());
    QCOMPARE(actual, expected);
}

} // namespace

class MeetingExportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(santiago.isValid()); }

    void goldenFullMeeting()
    {
        const Meeting m = meeting();
        compareGolden(exported(m), QStringLiteral("full-meeting.md"));
        compareGolden(MeetingExport::transcriptMarkdown(m).value(), QStringLiteral("full-meeting-transcript.md"));
    }

    void goldenEmptyMeeting()
    {
        // Still running, nothing in it yet: measured up to now.
        Meeting m;
        m.title = QStringLiteral("Nueva nota");
        m.startedAt = at();
        // No end is set, so the duration runs to the `now` given below, 59 s after the start and
        // still under one minute.
        m.status = Meeting::Status::recording;
        QVERIFY(MeetingExport::transcriptMarkdown(m).value().isEmpty());
        compareGolden(exported(m, at(59)), QStringLiteral("empty-meeting.md"));
    }

    // Fractions are cut off, not rounded: 59.99 gives 00:59. From 3600 s on there is an hour part,
    // which may pass two digits: 3725 = 3600 + 2 * 60 + 5 gives 01:02:05. A start below zero or
    // NaN must give 00:00; NaN needs a check before any conversion, as turning it into an integer
    // is undefined in C++.
    void clock_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("clock");
        QTest::newRow("fraction") << 75.9 << "01:15";
        QTest::newRow("59.99") << 59.99 << "00:59";
        QTest::newRow("60") << 60.0 << "01:00";
        QTest::newRow("3599") << 3599.0 << "59:59";
        QTest::newRow("3600") << 3600.0 << "01:00:00";
        QTest::newRow("3725") << 3725.0 << "01:02:05";
        QTest::newRow("36000") << 36000.0 << "10:00:00";
        QTest::newRow("360000") << 360000.0 << "100:00:00";
        QTest::newRow("negative") << -5.0 << "00:00";
        QTest::newRow("not a number") << qQNaN() << "00:00";
    }
    void clock()
    {
        QFETCH(double, start);
        QFETCH(QString, clock);
        Meeting m = bare();
        m.transcriptSegments = {segment(start, TranscriptSpeaker::others, "Hola")};
        QCOMPARE(MeetingExport::transcriptMarkdown(m).value(), "**[" + clock + "] Otros:** Hola");
    }

    // Segments come out by start time, and those with one start keep their stored order: c30, a10,
    // d30, b10 becomes a, b, c, d.
    void transcriptOrder()
    {
        Meeting m = bare();
        m.transcriptSegments = {segment(30, TranscriptSpeaker::me, "c"), segment(10, TranscriptSpeaker::others, "a"),
                                segment(30, TranscriptSpeaker::others, "d"), segment(10, TranscriptSpeaker::me, "b")};
        // Kept to show that the export sorts a copy and leaves the meeting's own list as it was.
        const auto stored = m.transcriptSegments;
        QCOMPARE(MeetingExport::transcriptMarkdown(m).value(),
                 QStringLiteral("**[00:10] Otros:** a\n\n**[00:10] Yo:** b\n\n**[00:30] Yo:** c\n\n**[00:30] Otros:** d"));
        QVERIFY(m.transcriptSegments == stored);
    }

    // Whole minutes, cut off: 3599 s is 59 min. From one hour on the minutes are shown even when
    // zero, and 8100 = 2 * 3600 + 15 * 60 gives 2 h 15 min. An end before the start counts as
    // zero.
    void duration_data()
    {
        QTest::addColumn<double>("seconds"); // NaN: still running, 5400.7 s by the clock
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59.0 << "0 min";
        QTest::newRow("59 min 59 s") << 3599.0 << "59 min";
        QTest::newRow("one hour") << 3600.0 << "1 h 0 min";
        QTest::newRow("2 h 15 min") << 8100.0 << "2 h 15 min";
        QTest::newRow("ends before it starts") << -600.0 << "0 min";
        QTest::newRow("running") << qQNaN() << "1 h 30 min";
    }
    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        Meeting m = bare(seconds);
        if (qIsNaN(seconds))
            m.endedAt.reset();
        // Split at line breaks, the export has the heading at 0, an empty line at 1, the date at 2
        // and the duration at 3. `now` is passed for ended meetings as well, which shows that it
        // is ignored there: 59 s gives 0 min, not 90.
        QCOMPARE(exported(m, at(5400.7)).split('\n').at(3), "- Duración: " + text);
    }

    void dateFollowsLocaleAndZone_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("line");
        QTest::newRow("es-CL, Santiago") << chile << santiago << "- Fecha: martes, 4 de marzo de 2025 10:00";
        QTest::newRow("en-US, UTC") << QLocale(QLocale::English, QLocale::UnitedStates) << QTimeZone::utc()
                                    << "- Fecha: Tuesday, March 4, 2025 1:00 PM";
    }
    void dateFollowsLocaleAndZone()
    {
        QFETCH(QLocale, locale);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, line);
        QCOMPARE(MeetingExport::markdownExport(bare(), Timestamp{}, locale, zone).value().split('\n').at(2), line);
    }

    // Which optional sections appear, with the text that decides it.
    void sections_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<QString>("tail"); // everything after the duration line

        // Blank notes give no section, but notes with text keep their padding. A summary counts by
        // its markdown alone: empty gives no section even with other content, while one space is
        // enough. Segments win over the plain transcript, and a participant without a name leaves
        // a gap between the commas.
        Meeting blankNotes = bare();
        blankNotes.notes = " \n\t \n";
        Meeting paddedNotes = bare();
        paddedNotes.notes = "\n  nota  \n";
        Meeting emptySummary = bare();
        emptySummary.summary = MeetingSummary{QString(), {"d"}, {}, {}, {}, at(), "manual"};
        Meeting spaceSummary = emptySummary;
        spaceSummary.summary->markdown = " ";
        Meeting plainTranscript = bare();
        plainTranscript.transcript = "Yo: hola";
        Meeting segmentsWin = plainTranscript;
        segmentsWin.transcriptSegments = {segment(1, TranscriptSpeaker::me, "hola")};
        Meeting emptyName = bare();
        emptyName.participants = {Participant{uuid(1), "Ana", {}, {}}, Participant{uuid(2), "", {}, {}},
                                  Participant{uuid(3), "Luis", "l@x.cl", "X"}};

        QTest::newRow("nothing") << bare() << "";
        QTest::newRow("blank notes") << blankNotes << "";
        QTest::newRow("notes kept untrimmed") << paddedNotes << "\n\n## Mis notas\n\n\n  nota  \n";
        QTest::newRow("empty summary markdown") << emptySummary << "";
        QTest::newRow("summary of one space") << spaceSummary << "\n\n## Notas mejoradas\n\n ";
        QTest::newRow("plain transcript") << plainTranscript << "\n\n## Transcripción\n\nYo: hola";
        QTest::newRow("segments over plain text") << segmentsWin << "\n\n## Transcripción\n\n**[00:01] Yo:** hola";
        QTest::newRow("participant without name") << emptyName << "\n- Participantes: Ana, , Luis";
    }
    void sections()
    {
        QFETCH(Meeting, meeting);
        QFETCH(QString, tail);
        // The fixed start of the export of `bare`, 1800 s being 30 min. Comparing head and tail
        // together covers the whole text, so an unexpected section fails too.
        const QString head = "# Reunión\n\n- Fecha: martes, 4 de marzo de 2025 10:00\n- Duración: 30 min";
        QCOMPARE(exported(meeting), head + tail);
    }
};

QTEST_GUILESS_MAIN(MeetingExportTest)
#include "tst_meeting_export.moc"
