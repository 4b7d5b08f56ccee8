#pragma once
// Menus and buttons read "&" as a shortcut mark; a user's text keeps it as a character.
#include <QString>

inline QString literalMenuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
