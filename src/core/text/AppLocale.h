#pragma once
// The one locale every date, time and number of the interface is written in. The
// interface is Spanish: where the session chose no locale (C or POSIX, as in many
// containers and minimal installs) it is Spanish too, not the C locale's English;
// a locale the session chose keeps its own formats.
#include <QLocale>

namespace AppLocale {
// The locale for a session whose own is `system`.
QLocale forSystem(const QLocale& system);
// Makes forSystem(QLocale::system()) the default QLocale() of the process. Called
// once at start, before any widget (a calendar takes the default when it is made).
void apply();
} // namespace AppLocale
