#pragma once
// The system's own copy of one calendar event, whatever calendar it came from.
// The library never stores one; the JSON form serves tests and hand-offs.
#include "LocalJSONCoding.h"
#include "Transcript.h"

#include <QUrl>
#include <optional>
#include <vector>

struct CalendarEventSnapshot {
    QString id; // chosen by the calendar source; stable across refreshes
    QString title;
    Timestamp startDate;
    Timestamp endDate;
    QString calendarIdentifier;
    QString calendarTitle;
    std::optional<QString> location;
    std::optional<QUrl> meetingURL; // the video-call link
    std::vector<Participant> participants;

    QJsonObject toJson() const;
    static CalendarEventSnapshot fromJson(const JsonReader& r);
    bool operator==(const CalendarEventSnapshot&) const = default;
};
