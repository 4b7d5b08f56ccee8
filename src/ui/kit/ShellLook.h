#pragma once
// Small drawing helpers shared by the library window's frame: the palette of
// the appearance in effect, pixel-sized fonts, symbol icons and soft shadows.
#include "Style.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

class QEvent;

class QPainter;

namespace ShellLook {

// The palette of the appearance the application shows now.
bool isDark();
Style::Palette palette();
// The faint text of hints and group titles.
QColor tertiaryText(const Style::Palette& p);
QColor red();
QColor orange();
QColor green();
QColor purple();

// True when `event` tells of a palette change that turned the appearance from the
// one `styledDark` remembers (none: not styled yet), which it then records.
bool appearanceChanged(QEvent* event, std::optional<bool>& styledDark);

// Sets the colour of a label's text in a way that outlasts restyling of the application.
void setTextColor(QWidget* widget, const QColor& color);

// A font of the application's family at a pixel size.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);

// A named symbol ("house", "pause.fill", ...) in the palette's text colour.
QIcon icon(const QString& symbol);
// The symbol drawn in one colour.
QIcon tinted(const QString& symbol, const QColor& color);

// A blurred shadow under a rounded shape, drawn as stacked translucent outlines.
void paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double opacity, double radius,
                 QPointF offset);

// `text` wrapped into `width` and cut to `maxLines`, the last line ending in "…".
QString elidedLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace ShellLook

#include <QLabel>

// A label of one line that ends in "…" when its text does not fit.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};
