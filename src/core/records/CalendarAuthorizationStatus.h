#pragma once
// The answer the desktop's calendar store gives about access to events.
// Raw values are the ones the settings and the home card classify.
enum class CalendarAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };
