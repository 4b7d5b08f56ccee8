#pragma once
// The symbols the views name ("record.circle.fill", "magnifyingglass", ...) as
// icons: the drawing bundled with the application, so every symbol looks the
// same on every desktop; the theme's icon only stands in for a symbol not bundled.
// A tinted symbol is always the bundled drawing, so its colour is exactly the one asked for.
#include <QColor>
#include <QIcon>
#include <QString>

namespace Icons {

// The freedesktop icon name standing for a symbol; empty when no theme icon fits.
QString themeName(const QString& symbol);
// True when a drawing of the symbol is bundled.
bool hasBundled(const QString& symbol);

// The bundled drawing in the application palette's text colour as it is when
// drawn (it follows light and dark); else the theme's icon.
QIcon icon(const QString& symbol);
// For checkable chips: the secondary text colour when off, readable blue when on.
QIcon selectable(const QString& symbol);
// The bundled drawing in `color` (white parts of filled symbols stay white).
QIcon tinted(const QString& symbol, const QColor& color);

// The application's icon: the installed one, else the copy built in.
QIcon applicationIcon();

} // namespace Icons
