#pragma once
// The desktop's calendar store as the calendar service sees it: access, the event
// calendars with their accounts, the occurrences of a time window and change notices.
// EdsCalendarStore (platform) is the real backend; tests may hand in their own.
#include "base/Expected.h"
#include "records/CalendarAuthorizationStatus.h"
#include "records/Timestamp.h"

#include <QString>
#include <QUrl>
#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// The kind of account a calendar belongs to.
enum class CalendarSourceType { local, exchange, calDAV, mobileMe, subscribed, birthdays, other };

struct CalendarStoreSource {
    QString title;            // the account's name
    QString sourceIdentifier; // stable identifier of the account
    CalendarSourceType type = CalendarSourceType::other;

    bool operator==(const CalendarStoreSource&) const = default;
};

// A colour already in sRGB, each component from 0 to 1.
struct CalendarColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const CalendarColor&) const = default;
};

struct CalendarStoreCalendar {
    QString identifier;
    QString title;
    std::optional<CalendarColor> color; // none when the calendar has none or it cannot be read
    CalendarStoreSource source;

    bool operator==(const CalendarStoreCalendar&) const = default;
};

struct CalendarStoreAttendee {
    QString url;  // the attendee's address as a URL ("mailto:..."), scheme in lower case
    QString name; // as the calendar gives it; may be empty

    bool operator==(const CalendarStoreAttendee&) const = default;
};

// One occurrence: a single event, or one instance of a recurring series (a moved or
// changed occurrence comes with its own data).
struct CalendarStoreEvent {
    QString identifier; // unique per occurrence and stable across reads
    std::optional<QString> title;
    Timestamp startDate;
    Timestamp endDate;
    bool isAllDay = false;
    bool isCancelled = false;
    QString calendarIdentifier;
    QString calendarTitle;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    std::vector<CalendarStoreAttendee> attendees;

    bool operator==(const CalendarStoreEvent&) const = default;
};

// A failure of the store itself (not a refusal), with the backend's message.
struct CalendarStoreError {
    QString message;
    bool operator==(const CalendarStoreError&) const = default;
};

class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    // Cheap, without I/O and without asking the user.
    virtual CalendarAuthorizationStatus authorizationStatus() const = 0;

    // Asks for full access to events. True when granted, false when refused.
    virtual QCoro::Task<Expected<bool, CalendarStoreError>> requestFullAccess() = 0;

    // Whether full access exists now, found out without asking the user.
    virtual QCoro::Task<bool> hasFullAccess() = 0;

    // The event calendars, in the store's own order.
    virtual QCoro::Task<std::vector<CalendarStoreCalendar>> calendars() = 0;

    // The occurrences in the given calendars that overlap [from, through), recurrences
    // expanded, in the store's own order. A calendar that cannot be read is skipped.
    virtual QCoro::Task<std::vector<CalendarStoreEvent>> events(Timestamp from, Timestamp through,
                                                                std::vector<QString> calendarIdentifiers) = 0;

    // Replaces the one change handler (empty: none). A burst of changes, from this
    // process or any other, calls it once, later, from the event loop.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};
