#pragma once
// The one place that turns a duration in seconds into text.
#include <QString>

namespace DurationFormatter {
// "< 1 min", "45 min", "1 h 30 min": for lists and metadata lines.
QString words(double seconds);
// "09:07", "01:02:05", "100:00:00": for running clocks and positions; truncated, never negative.
QString clock(double seconds);
} // namespace DurationFormatter
