#pragma once
// Google Calendar API v3 answers turned into the system's own values: the calendar
// list into GoogleCalendarDescriptor, one calendar's events into CalendarEventSnapshot.
// Answers are read strictly: a missing required key or a wrong type refuses the whole answer.
#include "base/Expected.h"
#include "records/CalendarEventSnapshot.h"
#include "records/LocalJSONCoding.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

struct GoogleCalendarDescriptor {
    QString id;
    QString title;
    QString colorHex; // "#7C5CFC" when Google gives none
    bool isPrimary = false;

    // How the user's selection and the events' calendar identifier name this calendar.
    QString selectionKey() const { return QStringLiteral("google:") + id; }

    bool operator==(const GoogleCalendarDescriptor&) const = default;
};

inline size_t qHash(const GoogleCalendarDescriptor& d, size_t seed = 0)
{
    return qHashMulti(seed, d.id, d.title, d.colorHex, d.isPrimary);
}

struct GoogleCalendarAPIParser {
    static const QString defaultColor; // "#7C5CFC"

    // Primary calendars first, then by title (localised, ignoring case); ties keep the answer's order.
    static Expected<std::vector<GoogleCalendarDescriptor>, JsonError> calendars(const QByteArray& body);

    // Usable events only (not cancelled, with a start and end time), by start; ties keep the answer's order.
    static Expected<std::vector<CalendarEventSnapshot>, JsonError> events(const QByteArray& body,
                                                                           const GoogleCalendarDescriptor& calendar);

    // The first link in `text` on a known video-call host (any subdomain counts).
    static std::optional<QUrl> firstMeetingURL(const QString& text);
};
