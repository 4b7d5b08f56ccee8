/*
 * Pins the texts DurationFormatter gives for a number of seconds, in a worded form and a clock
 * form. Each _data slot fills a table, and Qt Test runs the slot of the same name once per row.
 * Both forms round down, and both give their lowest text for negative input.
 */
#include "text/DurationFormatter.h"

#include <QTest>

class DurationFormatterTest : public QObject {
    Q_OBJECT
private slots:
    void words_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59.0 << QStringLiteral("< 1 min");
        QTest::newRow("60 s") << 60.0 << QStringLiteral("1 min");
        QTest::newRow("3599 s") << 3599.0 << QStringLiteral("59 min");
        QTest::newRow("3600 s") << 3600.0 << QStringLiteral("1 h 0 min");
        QTest::newRow("5400 s") << 5400.0 << QStringLiteral("1 h 30 min");
        QTest::newRow("negative") << -120.0 << QStringLiteral("< 1 min");
        // NaN compares false with every number, so a check such as seconds < 60 would let it
        // through.
        QTest::newRow("not a number") << std::nan("") << QStringLiteral("< 1 min");
    }
    void words()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationFormatter::words(seconds), text);
    }
    void clock_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << QStringLiteral("00:00");
        QTest::newRow("59.9 truncated") << 59.9 << QStringLiteral("00:59");
        QTest::newRow("3599") << 3599.0 << QStringLiteral("59:59");
        QTest::newRow("3600") << 3600.0 << QStringLiteral("01:00:00");
        QTest::newRow("3661") << 3661.0 << QStringLiteral("01:01:01");
        QTest::newRow("negative") << -5.0 << QStringLiteral("00:00");
        // Hours are neither wrapped into days nor held to two digits: 360000 / 3600 = 100.
        QTest::newRow("100 h") << 360000.0 << QStringLiteral("100:00:00");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QStringLiteral("00:00");
    }
    void clock()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationFormatter::clock(seconds), text);
    }
};

QTEST_GUILESS_MAIN(DurationFormatterTest)
#include "tst_duration_formatter.moc"
