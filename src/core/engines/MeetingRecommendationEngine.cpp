/*
 * Picks the one calendar event to suggest at a given moment. Events pass a filter first, then a
 * single pass keeps the best by an ordering that puts running events before upcoming ones.
 */
#include "MeetingRecommendationEngine.h"

namespace MeetingRecommendationEngine {

bool isMeetingLike(const CalendarEventSnapshot& event)
{
    return event.meetingURL.has_value() || !event.participants.empty();
}

std::optional<CalendarEventSnapshot> recommendedEvent(const std::vector<CalendarEventSnapshot>& events, Timestamp now,
                                                      double leadTime, double gracePeriod,
                                                      const QSet<QString>& ignoredEventIDs,
                                                      const QSet<QString>& recordedEventIDs)
{
    // "Not >= 0" also catches NaN.
    const double lead = leadTime >= 0 ? leadTime : 0;
    const double grace = gracePeriod >= 0 ? gracePeriod : 0;
    // Both bounds are inclusive: with now 1000, lead 300 and grace 600, starts from 400 to 1300
    // qualify.
    const double upper = now.seconds + lead;
    const double lower = now.seconds - grace;

    const auto underWay = [&](const CalendarEventSnapshot& e) { return e.startDate <= now && e.endDate > now; };
    // Whether a goes before b; a single pass that keeps the earlier of equals
    // gives what a stable sort would put first.
    const auto before = [&](const CalendarEventSnapshot& a, const CalendarEventSnapshot& b) {
        const bool aRunning = underWay(a);
        const bool bRunning = underWay(b);
        // Among running events the latest start wins: at 10:35, one begun at 10:30 beats one begun
        // at 10:00.
        if (aRunning && bRunning)
            return a.startDate > b.startDate;
        if (aRunning != bRunning)
            return aRunning;
        // Filtered events have not ended, so two that are not running both lie ahead, and the
        // sooner wins.
        return a.startDate < b.startDate;
    };

    const CalendarEventSnapshot* best = nullptr;
    for (const CalendarEventSnapshot& e : events) {
        if (!isMeetingLike(e) || !(e.endDate > now) || !(e.startDate.seconds <= upper) || !(e.startDate.seconds >= lower)
            || ignoredEventIDs.contains(e.id) || recordedEventIDs.contains(e.id))
            continue;
        if (!best || before(e, *best))
            best = &e;
    }
    if (!best)
        return std::nullopt;
    // Copies the event, since best points into the caller's vector.
    return *best;
}

} // namespace MeetingRecommendationEngine
