/*
 * Converts between reference seconds, QDateTime and ISO 8601 text. Parsing does its own calendar
 * arithmetic on whole seconds and bypasses QDateTime, so digits beyond the millisecond are not cut
 * off. Writing text goes through toDateTime, so it rounds to the millisecond.
 */
#include "Timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. 2001-01-01 becomes y 2000, era
    // 5, yoe 0, doy 306: 5 * 146097 + 306 - 719468 = 11323 days, and times 86400 that is
    // unixOffset.
    y -= m <= 2;
    // Integer division truncates toward zero; the 399 makes it round down, keeping yoe in 0..399.
    // January of year 0 arrives as y = -1 and gives era -1, yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}
} // namespace

Timestamp Timestamp::fromDateTime(const QDateTime& dt)
{
    return fromUnixSeconds(static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Timestamp::toDateTime() const
{
    // Rounded, as a double may lie just below the millisecond it stands for and truncation would
    // lose one.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixSeconds() * 1000.0)), QTimeZone::utc());
}

Timestamp Timestamp::systemNow()
{
    return fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

std::optional<Timestamp> Timestamp::parseIso8601(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // The month must be tested before the day, because daysInMonth indexes its table with it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int oh = zone.mid(1, 2).toInt();
        const int om = zone.mid(4, 2).toInt();
        if (oh > 23 || om > 59)
            return std::nullopt;
        // Subtracted below: 10:00+02:00 is 08:00 UTC.
        offset = (oh * 3600 + om * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const qint64 unixWhole = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Subtract the reference offset on integers first so the fraction keeps its digits.
    const qint64 referenceWhole = unixWhole - static_cast<qint64>(unixOffset);
    if (!m.hasCaptured(7))
        return Timestamp{static_cast<double>(referenceWhole)};
    // Parse whole and fraction as one decimal so the result is correctly rounded.
    if (referenceWhole >= 0)
        return Timestamp{(QString::number(referenceWhole) + m.captured(7)).toDouble()};
    // Before the reference date the fraction still runs forward, so it is added:
    // 2000-12-31T23:59:59.25Z is -1 + 0.25 = -0.75, where joined digits would give -1.25.
    return Timestamp{static_cast<double>(referenceWhole) + (QStringLiteral("0") + m.captured(7)).toDouble()};
}

QString Timestamp::toIso8601() const
{
    const QDateTime dt = toDateTime();
    return dt.time().msec() ? dt.toString(Qt::ISODateWithMs) : dt.toString(Qt::ISODate);
}
