// The one locale the interface writes dates in, as a launch gets it from its
// environment: where the session chose none (LANG and LC_ALL unset, C or POSIX)
// the dates are Spanish; a locale the session chose keeps its own formats. Each
// case runs this program again with that environment, as a launch would be.
#include "app/AppModel.h"
#include "clock/Clock.h"
#include "kit/ListPage.h"
#include "kit/ViewKit.h"
#include "store/MeetingExport.h"
#include "text/AppLocale.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

// What a launch in this environment writes: one "name=value" per line.
int printFormats()
{
    // The locale is set before anything is formatted, because the lines below depend on it and a
    // value written earlier would show the one before.
    AppLocale::apply();
    // A Wednesday with seconds that are not zero, so a weekday in the wrong language or a time
    // written as 01:36:26 shows up in the output.
    const Timestamp when = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(1, 36, 26), Qt::LocalTime));
    QStringList lines;
    lines << QStringLiteral("locale=") + QLocale().name();
    lines << QStringLiteral("title=") + AppModel::defaultTitle(when);
    lines << QStringLiteral("long=") + ViewDates::longDateTime(when);
    lines << QStringLiteral("abbreviated=") + ViewDates::abbreviatedDateTime(when);
    Meeting meeting;
    meeting.title = QStringLiteral("Plan");
    meeting.startedAt = when;
    meeting.endedAt = when.addingSeconds(60);
    // The prefix "- Fecha: " is nine characters long, so mid(9) leaves the date alone. An export
    // that gives no value becomes an empty string and writes no "export=" line, which then fails
    // the Spanish cases that look for it.
    for (const QString& line : MeetingExport::markdownExport(meeting, Clock::now()).value_or(QString()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("- Fecha: ")))
            lines << QStringLiteral("export=") + line.mid(9);
    QDateEdit* field = Kit::dateField();
    field->setDate(QDate(2026, 12, 16));
    lines << QStringLiteral("field=") + field->text();
    QCalendarWidget* calendar = field->calendarWidget();
    calendar->setSelectedDate(QDate(2026, 12, 16));
    // The button is found by the object name Qt gives it inside the calendar. If it is not found
    // the line is left out, and the cases that expect calendarMonth fail for want of it.
    if (auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton")))
        lines << QStringLiteral("calendarMonth=") + month->text();
    // Day 1 is Monday in Qt, hence "lun" in the Spanish rows and "Mo." in the German one.
    lines << QStringLiteral("calendarDay=") + calendar->locale().dayName(1, QLocale::ShortFormat);
    delete field;
    std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    return 0;
}

} // namespace

// Two levels of the same rule: chosenForTheSession asks AppLocale directly with a given system
// locale, while datesFollowTheLaunchEnvironment starts this program again and reads what
// printFormats() wrote. The second needs a new process because the environment has to be in place
// from the launch.
class AppLocaleTest : public QObject {
    Q_OBJECT
private slots:
    void chosenForTheSession_data();
    void chosenForTheSession();
    void datesFollowTheLaunchEnvironment_data();
    void datesFollowTheLaunchEnvironment();
};

// C and POSIX count as no choice and give es_CL. The es_ES row shows that a chosen Spanish locale
// keeps its own country.
void AppLocaleTest::chosenForTheSession_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("C") << QLocale::c() << QStringLiteral("es_CL");
    QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << QStringLiteral("es_CL");
    QTest::newRow("en_US") << QLocale(QStringLiteral("en_US")) << QStringLiteral("en_US");
    QTest::newRow("de_DE") << QLocale(QStringLiteral("de_DE")) << QStringLiteral("de_DE");
    QTest::newRow("es_ES") << QLocale(QStringLiteral("es_ES")) << QStringLiteral("es_ES");
}

void AppLocaleTest::chosenForTheSession()
{
    QFETCH(QLocale, system);
    QFETCH(QString, chosen);
    QCOMPARE(AppLocale::forSystem(system).name(), chosen);
}

void AppLocaleTest::datesFollowTheLaunchEnvironment_data()
{
    QTest::addColumn<QStringList>("environment"); // NAME=value; the other locale variables unset
    QTest::addColumn<QStringList>("expected");    // lines the launch writes
    // The complete set for a launch without a chosen locale. Its "locale=es_CL" line also switches
    // on the stricter checks at the end of the test.
    const QStringList spanish{QStringLiteral("locale=es_CL"), QStringLiteral("title=Reunión 16-12-2026, 01:36"),
                              QStringLiteral("long=16 de diciembre de 2026, 01:36"),
                              QStringLiteral("abbreviated=16 dic 2026, 01:36"),
                              QStringLiteral("calendarMonth=diciembre"), QStringLiteral("calendarDay=lun")};
    QTest::newRow("nothing chosen") << QStringList{} << spanish;
    QTest::newRow("LANG=C") << QStringList{QStringLiteral("LANG=C")} << spanish;
    QTest::newRow("LANG=C.UTF-8") << QStringList{QStringLiteral("LANG=C.UTF-8")} << spanish;
    // LC_ALL outranks LANG, so the German choice does not count here and the Spanish lines are
    // expected.
    QTest::newRow("LC_ALL=POSIX over a chosen LANG")
        << QStringList{QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LC_ALL=POSIX")} << spanish;
    // Only the formats follow the locale: the title's word stays "Reunión" while its date takes
    // German dots.
    QTest::newRow("LANG=de_DE.UTF-8")
        << QStringList{QStringLiteral("LANG=de_DE.UTF-8")}
        << QStringList{QStringLiteral("locale=de_DE"), QStringLiteral("title=Reunión 16.12.2026, 01:36"),
                       QStringLiteral("calendarMonth=Dezember"), QStringLiteral("calendarDay=Mo.")};
    QTest::newRow("LANG=en_US.UTF-8")
        << QStringList{QStringLiteral("LANG=en_US.UTF-8")}
        << QStringList{QStringLiteral("locale=en_US"), QStringLiteral("calendarMonth=December")};
}

// Builds a clean environment, runs this program with --print-formats in it and compares whole
// output lines with the row's. Lines the row does not name are ignored.
void AppLocaleTest::datesFollowTheLaunchEnvironment()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, expected);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited, so the locale variables of the machine running the
    // test must go first, or they would decide rows that leave them unset.
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE", "LC_COLLATE",
                             "LC_MONETARY", "LC_MEASUREMENT", "LC_PAPER"})
        env.remove(QString::fromLatin1(name));
    // Splits at the first equals sign: "LANG=de_DE.UTF-8" gives the name LANG and the value
    // de_DE.UTF-8. The second section runs to the end, so a value may hold further equals signs.
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // The launch builds real widgets, and the offscreen platform lets it do so without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess launch;
    launch.setProcessEnvironment(env);
    launch.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-formats")});
    // False when the program did not start as well as when it is still running after a minute.
    QVERIFY(launch.waitForFinished(60000));
    QCOMPARE(launch.exitCode(), 0);
    const QString output = QString::fromUtf8(launch.readAllStandardOutput());
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : expected)
        QVERIFY2(lines.contains(line), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(line, output)));
    // No English names and no seconds where no locale was chosen; the export and
    // the date field write the same locale as the rest.
    if (expected.contains(QStringLiteral("locale=es_CL"))) {
        // The time would read 01:36:26 with seconds, so ":26" finds them. The colon matters: the
        // year 2026 and the field's 16-12-26 also end in 26.
        for (const QString& english : {QStringLiteral("December"), QStringLiteral("Dec "), QStringLiteral("Wed"),
                                       QStringLiteral(":26")})
            QVERIFY2(!output.contains(english), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("export=miércoles, 16 de diciembre de 2026 01:36")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("field=16-12-26")), qPrintable(output));
    }
}

int main(int argc, char** argv)
{
    // Looked at before QTest sees the arguments, since this option is ours and not one of the test
    // library's.
    if (argc > 1 && qstrcmp(argv[1], "--print-formats") == 0) {
        // The formats include those of a date field and its calendar, and widgets need a
        // QApplication before they can be made.
        QApplication app(argc, argv);
        return printFormats();
    }
    QApplication app(argc, argv);
    AppLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_locale.moc"
