/*
 * Writes a length in seconds as text, in words or as a clock; both drop fractions instead of
 * rounding.
 */
#include "DurationFormatter.h"

#include <cmath>
#include <limits>

namespace {
// Non-finite or out-of-range inputs count as 0 (callers pass date differences).
qint64 truncated(double seconds)
{
    // The bound sits just below the largest qint64, as casting a double beyond it is undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return 0;
    return static_cast<qint64>(seconds);
}
} // namespace

QString DurationFormatter::words(double seconds)
{
    const qint64 minutes = truncated(seconds) / 60;
    // Negative lengths end here too.
    if (minutes < 1)
        return QStringLiteral("< 1 min");
    // 3725 s is 62 minutes: "1 h 2 min".
    if (minutes >= 60)
        return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 min").arg(minutes);
}

QString DurationFormatter::clock(double seconds)
{
    const qint64 total = truncated(seconds);
    const qint64 s = total < 0 ? 0 : total;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // 3725 gives "01:02:05", 65 gives "01:05".
    if (total >= 3600)
        return two(s / 3600) + QLatin1Char(':') + two((s % 3600) / 60) + QLatin1Char(':') + two(s % 60);
    return two((s % 3600) / 60) + QLatin1Char(':') + two(s % 60);
}
