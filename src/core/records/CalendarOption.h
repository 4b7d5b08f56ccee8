#pragma once
// A calendar offered for selection in the settings, from the desktop's calendars
// or Google Calendar.
#include "LocalJSONCoding.h"

#include <QString>
#include <vector>

struct CalendarOption {
    enum class Provider { google, googleOAuth, iCloud, exchange, calDAV, local, subscribed, birthdays, other };

    QString id; // the calendar's identifier; also what selections in the settings hold
    QString title;
    QString sourceTitle; // the account's name
    QString colorHex;    // "#RRGGBB", upper case
    Provider provider = Provider::other;

    bool supportsGoogleNativeSync() const { return provider == Provider::google || provider == Provider::calDAV; }
    bool isGoogleOAuth() const { return provider == Provider::googleOAuth; }

    bool operator==(const CalendarOption&) const = default;

    // By account name, then calendar name, each compared case-insensitively in the
    // user's locale (stable). Account names that differ only in letter case compare
    // as equal, so their calendars keep the order they came in, whatever their names.
    static std::vector<CalendarOption> sorted(std::vector<CalendarOption> options);
};

MERIVANE_JSON_ENUM(CalendarOption::Provider, {CalendarOption::Provider::google, QStringLiteral("google")},
                   {CalendarOption::Provider::googleOAuth, QStringLiteral("googleOAuth")},
                   {CalendarOption::Provider::iCloud, QStringLiteral("iCloud")},
                   {CalendarOption::Provider::exchange, QStringLiteral("exchange")},
                   {CalendarOption::Provider::calDAV, QStringLiteral("calDAV")},
                   {CalendarOption::Provider::local, QStringLiteral("local")},
                   {CalendarOption::Provider::subscribed, QStringLiteral("subscribed")},
                   {CalendarOption::Provider::birthdays, QStringLiteral("birthdays")},
                   {CalendarOption::Provider::other, QStringLiteral("other")});
