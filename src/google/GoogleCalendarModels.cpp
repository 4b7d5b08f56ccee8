/*
 * Reads Google Calendar answers into calendar descriptors and event snapshots. decodeItems parses
 * the body and decodes its "items" array into private record structs; the first JsonError there
 * ends the whole read. After that nothing fails: calendars are copied over with defaults for
 * absent fields, while events pass through convert, which leaves unusable ones out and looks for a
 * meeting link with meetingURL. Both lists are then stable-sorted. No results are kept between
 * calls.
 */
#include "GoogleCalendarModels.h"

#include <QCollator>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

const QString GoogleCalendarAPIParser::defaultColor = QStringLiteral("#7C5CFC");

namespace {

// ---- the answers' own records, decode-only -----------------------------------------------------

struct CalendarItem {
    QString id;
    QString summary;
    std::optional<QString> backgroundColor;
    std::optional<bool> primary;

    static CalendarItem fromJson(const JsonReader& r)
    {
        // Aggregate initialisation fills the members by position, so this order must follow the
        // declarations; id and summary are both QString, and a swap would still compile.
        return {r.required<QString>("id"), r.required<QString>("summary"), r.optional<QString>("backgroundColor"),
                r.optional<bool>("primary")};
    }
    QJsonObject toJson() const { return {}; } // never written
};

struct EventDate {
    std::optional<QString> dateTime;
    std::optional<QString> date; // all-day events: read, never used

    static EventDate fromJson(const JsonReader& r) { return {r.optional<QString>("dateTime"), r.optional<QString>("date")}; }
    QJsonObject toJson() const { return {}; }
};

struct EventAttendee {
    QString email;
    std::optional<QString> displayName;

    static EventAttendee fromJson(const JsonReader& r)
    {
        return {r.required<QString>("email"), r.optional<QString>("displayName")};
    }
    QJsonObject toJson() const { return {}; }
};

struct ConferenceEntry {
    QString entryPointType;
    QString uri;

    static ConferenceEntry fromJson(const JsonReader& r)
    {
        return {r.required<QString>("entryPointType"), r.required<QString>("uri")};
    }
    QJsonObject toJson() const { return {}; }
};

struct ConferenceData {
    std::optional<std::vector<ConferenceEntry>> entryPoints;

    static ConferenceData fromJson(const JsonReader& r) { return {r.optional<std::vector<ConferenceEntry>>("entryPoints")}; }
    QJsonObject toJson() const { return {}; }
};

struct EventItem {
    QString id;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> location;
    std::optional<QString> status;
    std::optional<QString> hangoutLink;
    EventDate start;
    EventDate end;
    std::optional<std::vector<EventAttendee>> attendees;
    std::optional<ConferenceData> conferenceData;

    static EventItem fromJson(const JsonReader& r)
    {
        EventItem e;
        e.id = r.required<QString>("id");
        e.summary = r.optional<QString>("summary");
        e.description = r.optional<QString>("description");
        e.location = r.optional<QString>("location");
        e.status = r.optional<QString>("status");
        e.hangoutLink = r.optional<QString>("hangoutLink");
        e.start = r.required<EventDate>("start");
        e.end = r.required<EventDate>("end");
        e.attendees = r.optional<std::vector<EventAttendee>>("attendees");
        e.conferenceData = r.optional<ConferenceData>("conferenceData");
        return e;
    }
    QJsonObject toJson() const { return {}; }
};

// Decodes the "items" array of an answer as records of type T. JsonReader reports trouble by
// throwing, also from inside a T::fromJson, and the catch turns that into a returned error, so one
// bad element loses the whole list. An empty array is a success with no elements.
template <typename T>
Expected<std::vector<T>, JsonError> decodeItems(const QByteArray& body)
{
    auto parsed = LocalJSONCoding::parseDocument(body);
    if (!parsed)
        return unexpected(parsed.error());
    try {
        return JsonReader::fromValue(*parsed, QString()).required<std::vector<T>>("items");
    } catch (const JsonError& e) {
        return unexpected(e);
    }
}

// Treats blank text like absent text, so the callers' value_or fallbacks cover both: " Demo "
// gives "Demo", "   " gives nothing.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QUrl> validURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// Tries the sources in order: hangoutLink, the first video entry point, the location, then the
// description. A source that is absent or yields no valid URL falls through to the next. The first
// two are accepted on syntax alone; the free text goes through firstMeetingURL, which also demands
// a known meeting host.
std::optional<QUrl> meetingURL(const EventItem& item)
{
    if (item.hangoutLink)
        if (auto url = validURL(*item.hangoutLink))
            return url;
    if (item.conferenceData && item.conferenceData->entryPoints) {
        const auto& entries = *item.conferenceData->entryPoints;
        // Only the first video entry is tried.
        const auto video = std::find_if(entries.begin(), entries.end(),
                                        [](const ConferenceEntry& e) { return e.entryPointType == QLatin1String("video"); });
        if (video != entries.end())
            if (auto url = validURL(video->uri))
                return url;
    }
    for (const auto& text : {item.location, item.description})
        if (text)
            if (auto url = GoogleCalendarAPIParser::firstMeetingURL(*text))
                return url;
    return std::nullopt;
}

// Builds the snapshot of one event; nothing returned means that this event is skipped, not that
// the answer failed.
std::optional<CalendarEventSnapshot> convert(const EventItem& item, const GoogleCalendarDescriptor& calendar)
{
    // An absent status compares unequal to the text, so such an event is kept.
    if (item.status == QLatin1String("cancelled"))
        return std::nullopt;
    if (!item.start.dateTime || !item.end.dateTime)
        return std::nullopt; // all-day events carry only a date
    // With or without a fraction of a second, always with a zone.
    const auto start = Timestamp::parseIso8601(*item.start.dateTime);
    const auto end = Timestamp::parseIso8601(*item.end.dateTime);
    // A time that is a string but cannot be parsed drops only this event, whereas a time of
    // another JSON type has already refused the whole answer.
    if (!start || !end)
        return std::nullopt;

    CalendarEventSnapshot snapshot;
    // The calendar's id is part of the event's, so an event present in two calendars gets two
    // distinct ids: event "e1" in calendar "work" becomes "google:work:e1".
    snapshot.id = QStringLiteral("google:") + calendar.id + QLatin1Char(':') + item.id;
    snapshot.title = nonEmpty(item.summary).value_or(QStringLiteral("Reunión sin título"));
    snapshot.startDate = *start;
    snapshot.endDate = *end;
    snapshot.calendarIdentifier = calendar.selectionKey();
    snapshot.calendarTitle = calendar.title;
    snapshot.location = nonEmpty(item.location);
    snapshot.meetingURL = meetingURL(item);
    // Each conversion gives participants fresh UUIDs, so the same attendee has another id after
    // the next read. The e-mail also stands in for a missing or blank display name.
    if (item.attendees)
        for (const EventAttendee& attendee : *item.attendees)
            snapshot.participants.push_back(
                Participant{QUuid::createUuid(), nonEmpty(attendee.displayName).value_or(attendee.email), attendee.email,
                            std::nullopt});
    return snapshot;
}

// One public meeting domain per video-call service.
const QStringList meetingHosts = {
    QStringLiteral("meet.google.com"), QStringLiteral("zoom.us"),     QStringLiteral("teams.microsoft.com"),
    QStringLiteral("webex.com"),       QStringLiteral("whereby.com"), QStringLiteral("around.co"),
};

// The added dot makes the suffix match whole host labels: "us02.zoom.us" ends with ".zoom.us" and
// passes, "notzoom.us" does not.
bool isMeetingHost(const QString& host)
{
    const QString h = host.toLower();
    return std::any_of(meetingHosts.begin(), meetingHosts.end(), [&](const QString& known) {
        return h == known || h.endsWith(QLatin1Char('.') + known);
    });
}

} // namespace

Expected<std::vector<GoogleCalendarDescriptor>, JsonError> GoogleCalendarAPIParser::calendars(const QByteArray& body)
{
    auto items = decodeItems<CalendarItem>(body);
    if (!items)
        return unexpected(items.error());
    std::vector<GoogleCalendarDescriptor> out;
    out.reserve(items->size());
    for (const CalendarItem& item : *items)
        out.push_back({item.id, item.summary, item.backgroundColor.value_or(defaultColor), item.primary.value_or(false)});

    // Compares by the locale's rules; plain QString comparison would go by code units and put
    // accented letters after "z".
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(), [&](const GoogleCalendarDescriptor& a, const GoogleCalendarDescriptor& b) {
        if (a.isPrimary != b.isPrimary)
            return a.isPrimary;
        return collator.compare(a.title, b.title) < 0;
    });
    return out;
}

Expected<std::vector<CalendarEventSnapshot>, JsonError>
GoogleCalendarAPIParser::events(const QByteArray& body, const GoogleCalendarDescriptor& calendar)
{
    auto items = decodeItems<EventItem>(body);
    if (!items)
        return unexpected(items.error());
    std::vector<CalendarEventSnapshot> out;
    for (const EventItem& item : *items)
        if (auto snapshot = convert(item, calendar))
            out.push_back(std::move(*snapshot));
    std::stable_sort(out.begin(), out.end(), [](const CalendarEventSnapshot& a, const CalendarEventSnapshot& b) {
        return a.startDate < b.startDate;
    });
    return out;
}

// Walks through the link-like matches and returns the first whose host is a meeting host, so links
// to other sites before it are passed over.
std::optional<QUrl> GoogleCalendarAPIParser::firstMeetingURL(const QString& text)
{
    // Links as people write them in a location or an invitation (plain or HTML): with a
    // scheme ("https://…", "zoommtg://…") or a bare host with a path ("zoom.us/j/1").
    // A host right after "@" is an e-mail address, not a link.
    static const QRegularExpression link(
        QStringLiteral(R"re((?<![\w@.\-])(?:[a-z][a-z0-9+.\-]*://[^\s<>"'`{}|\\^\[\]]+))re"
                       R"re(|(?<![\w@.\-/])(?:[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?\.)+[a-z]{2,}(?::\d+)?(?:/[^\s<>"'`{}|\\^\[\]]*)?)re"),
        QRegularExpression::CaseInsensitiveOption);
    auto matches = link.globalMatch(text);
    while (matches.hasNext()) {
        QString candidate = matches.next().captured(0);
        // Sentence punctuation after a link is not part of it, nor an unbalanced closing parenthesis.
        while (!candidate.isEmpty()) {
            const QChar last = candidate.back();
            if (QStringLiteral(".,;:!?").contains(last)
                || (last == QLatin1Char(')') && candidate.count(QLatin1Char('(')) < candidate.count(QLatin1Char(')'))))
                candidate.chop(1);
            else
                break;
        }
        if (!candidate.contains(QStringLiteral("://")))
            candidate.prepend(QStringLiteral("http://"));
        const QUrl url(candidate, QUrl::StrictMode);
        if (url.isValid() && isMeetingHost(url.host()))
            return url;
    }
    return std::nullopt;
}
