#pragma once
// Which calendar event, if any, to suggest recording now, and what counts as a
// meeting at all. A pure rule over event snapshots: "now" is an argument, and
// nothing is started here; recording begins only when the user confirms.
#include "records/CalendarEventSnapshot.h"

#include <QSet>
#include <optional>
#include <vector>

namespace MeetingRecommendationEngine {

// An event with a video-call link or with attendees. Nothing else counts.
bool isMeetingLike(const CalendarEventSnapshot& event);

// Among the meeting-like events that have not ended, start between
// now - gracePeriod and now + leadTime (both inclusive; a negative or NaN
// duration counts as 0) and are in neither identifier set: one already under way
// wins (the latest started first), otherwise the earliest start; equal starts
// keep the order of `events`.
std::optional<CalendarEventSnapshot> recommendedEvent(const std::vector<CalendarEventSnapshot>& events, Timestamp now,
                                                      double leadTime, double gracePeriod,
                                                      const QSet<QString>& ignoredEventIDs,
                                                      const QSet<QString>& recordedEventIDs);

} // namespace MeetingRecommendationEngine
