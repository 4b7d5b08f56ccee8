/*
 * Turns a calendar event into JSON and back. Both directions spell out the same nine keys, so a
 * key renamed in one must be renamed in the other.
 */
#include "CalendarEventSnapshot.h"

QJsonObject CalendarEventSnapshot::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("title", title)
        .set("startDate", startDate)
        .set("endDate", endDate)
        .set("calendarIdentifier", calendarIdentifier)
        .set("calendarTitle", calendarTitle)
        .set("location", location)
        .set("meetingURL", meetingURL)
        .set("participants", participants);
}

CalendarEventSnapshot CalendarEventSnapshot::fromJson(const JsonReader& r)
{
    CalendarEventSnapshot e;
    e.id = r.required<QString>("id");
    e.title = r.required<QString>("title");
    e.startDate = r.required<Timestamp>("startDate");
    e.endDate = r.required<Timestamp>("endDate");
    e.calendarIdentifier = r.required<QString>("calendarIdentifier");
    e.calendarTitle = r.required<QString>("calendarTitle");
    // Just the place and the link may be absent. The participants are required, so an event
    // without any still has to carry an empty list.
    e.location = r.optional<QString>("location");
    e.meetingURL = r.optional<QUrl>("meetingURL");
    e.participants = r.required<std::vector<Participant>>("participants");
    return e;
}
