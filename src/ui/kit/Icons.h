#pragma once
// The symbols the views name ("record.circle.fill", "magnifyingglass", ...) as
// icons: the desktop theme's icon where the theme has one, otherwise a drawing
// bundled with the application. A tinted symbol is always the bundled drawing,
// so its colour is exactly the one asked for.
#include <QColor>
#include <QIcon>
#include <QString>

namespace Icons {

// The freedesktop icon name standing for a symbol; empty when no theme icon fits.
QString themeName(const QString& symbol);
// True when a drawing of the symbol is bundled.
bool hasBundled(const QString& symbol);

// The theme's icon, else the bundled drawing in the application palette's text colour.
QIcon icon(const QString& symbol);
// The bundled drawing in `color` (white parts of filled symbols stay white).
QIcon tinted(const QString& symbol, const QColor& color);

// The application's icon: the installed one, else the copy built in.
QIcon applicationIcon();

} // namespace Icons
