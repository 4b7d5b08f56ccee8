#pragma once
// Read-only gateway to the calendars the desktop synchronises: full access, the
// selectable calendars, upcoming events as snapshots (participants, their companies,
// the video-call link) and change notices. It never writes to a calendar.
#include "platform/CalendarStore.h"
#include "records/CalendarEventSnapshot.h"
#include "records/CalendarOption.h"
#include "records/LocalJSONCoding.h"

#include <QSet>
#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CalendarService {
public:
    struct CalendarError {
        enum class Kind { accessDenied, store };
        Kind kind = Kind::accessDenied;
        QString storeMessage; // the store's own text, for Kind::store

        // "Merivane no tiene acceso de lectura al calendario." or the store's text.
        QString description() const;
        bool operator==(const CalendarError&) const = default;
    };

    explicit CalendarService(std::unique_ptr<CalendarStore> store);
    CalendarService(const CalendarService&) = delete;
    CalendarService& operator=(const CalendarService&) = delete;

    // The store's authorisation, read without I/O (for the settings and the home card).
    CalendarAuthorizationStatus authorizationStatus() const { return m_store->authorizationStatus(); }

    // Replaces any earlier observation: only the latest handler is ever called, once per
    // burst of changes, from the event loop.
    void observeChanges(std::function<void()> handler);

    // True when full access exists or is granted now.
    QCoro::Task<Expected<bool, CalendarError>> requestAccess();

    // Sorted by account name, then calendar name; empty without full access.
    QCoro::Task<std::vector<CalendarOption>> availableCalendars();

    // Timed, non-cancelled events of the chosen calendars in the window, by start.
    // `through` defaults to defaultEnd(now). Empty without full access.
    QCoro::Task<std::vector<CalendarEventSnapshot>> upcomingEvents(QSet<QString> selectedCalendarIDs,
                                                                   bool useAllCalendars,
                                                                   bool includeEventsWithoutParticipants,
                                                                   Timestamp from,
                                                                   std::optional<Timestamp> through = std::nullopt);

    // 14 calendar days after `now` in the local time zone.
    static Timestamp defaultEnd(Timestamp now);

    // The conversion rules, shared by both readers.
    static std::optional<CalendarEventSnapshot> snapshot(const CalendarStoreEvent& event,
                                                         bool includeEventsWithoutParticipants);
    static std::vector<Participant> participants(const std::vector<CalendarStoreAttendee>& attendees);
    static std::optional<QUrl> meetingURL(const CalendarStoreEvent& event);
    static bool isMeetingURL(const QUrl& url);
    static std::optional<QString> companyName(const std::optional<QString>& email);
    static QString hexColor(const std::optional<CalendarColor>& color);
    static CalendarOption::Provider provider(const CalendarStoreSource& source);
    // The links found in a text, in order of appearance (web addresses with or without
    // a scheme; e-mail addresses are not web links).
    static std::vector<QUrl> detectLinks(const QString& text);

private:
    std::unique_ptr<CalendarStore> m_store;
};
