/*
 * Gives the shell widgets a common look: colours that follow the light or dark application
 * palette, fonts, symbol icons, soft shadows and text cut to fit. Symbol names go through one
 * table; icon() tries the desktop theme before the glyph, while tinted() goes straight to the
 * glyph so that the caller's colour holds. Darkness is read from the application palette at each
 * call and not stored here, so a widget that bakes colours in has to ask appearanceChanged() when
 * to renew them.
 */
#include "ShellLook.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

namespace {

struct SymbolInfo {
    const char* themeName;
    QChar glyph;
};

// Theme names of the freedesktop icon specification, and a glyph to draw when the
// theme has none.
const QHash<QString, SymbolInfo>& symbols()
{
    // Built on the first call and shared afterwards, so the iterators that callers take from it
    // stay valid.
    static const QHash<QString, SymbolInfo> table = {
        {QStringLiteral("house"), {"go-home", QChar(0x2302)}},
        {QStringLiteral("scope"), {"find-location", QChar(0x25CE)}},
        {QStringLiteral("rectangle.stack"), {"view-list", QChar(0x25A4)}},
        {QStringLiteral("bubble.left"), {"mail-message", QChar(0x2709)}},
        {QStringLiteral("lock.fill"), {"changes-prevent", QChar(0x25A3)}},
        {QStringLiteral("folder"), {"folder", QChar(0x25B1)}},
        {QStringLiteral("star"), {"starred", QChar(0x2606)}},
        {QStringLiteral("checkmark.circle"), {"object-select", QChar(0x2714)}},
        {QStringLiteral("checkmark.circle.fill"), {"", QChar(0x2714)}},
        {QStringLiteral("square.grid.2x2"), {"view-grid", QChar(0x25A6)}},
        {QStringLiteral("list.bullet.clipboard"), {"edit-paste", QChar(0x2630)}},
        {QStringLiteral("person.2"), {"system-users", QChar(0x263A)}},
        {QStringLiteral("building.2"), {"network-workgroup", QChar(0x25A5)}},
        {QStringLiteral("archivebox"), {"folder-download", QChar(0x25A7)}},
        {QStringLiteral("plus"), {"list-add", QChar('+')}},
        {QStringLiteral("magnifyingglass"), {"edit-find", QChar(0x2315)}},
        {QStringLiteral("square.and.arrow.down"), {"document-import", QChar(0x2193)}},
        {QStringLiteral("sparkles"), {"", QChar(0x2726)}},
        {QStringLiteral("arrow.up.right"), {"", QChar(0x2197)}},
        {QStringLiteral("play.fill"), {"media-playback-start", QChar(0x25B6)}},
        {QStringLiteral("pause.fill"), {"media-playback-pause", QChar(0x2016)}},
        {QStringLiteral("stop.fill"), {"media-playback-stop", QChar(0x25A0)}},
        {QStringLiteral("xmark"), {"window-close", QChar(0x2715)}},
    };
    return table;
}

// Draws a glyph centred in whatever size is asked, in a fixed colour or the
// application's current text colour.
class GlyphIconEngine final : public QIconEngine {
public:
    // An invalid colour is allowed and means "follow the application palette".
    GlyphIconEngine(QChar glyph, QColor color) : m_glyph(glyph), m_color(color) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Resolved at paint time, so an icon without its own colour follows a palette change
        // without being made again.
        QColor c = m_color.isValid() ? m_color : QApplication::palette().color(QPalette::WindowText);
        // Multiplies the alpha the colour already has: 0.62 becomes about 0.25 when disabled.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4);
        QFont f = QApplication::font();
        // A 14 pixel high rectangle gives int(12.6) = 12; very small ones stop at 6.
        f.setPixelSize(qMax(6, int(rect.height() * 0.9)));
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(f);
        painter->setPen(c);
        painter->drawText(rect, Qt::AlignCenter, QString(m_glyph));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined contents, and the glyph covers only part of it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // QIcon calls this when a shared icon detaches; the new engine belongs to the caller.
    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph, m_color); }

private:
    QChar m_glyph;
    QColor m_color;
};

// A symbol missing from the table becomes a bullet, not an empty icon. The returned QIcon owns the
// engine.
QIcon glyphIcon(const QString& symbol, const QColor& color)
{
    const auto it = symbols().constFind(symbol);
    const QChar glyph = it == symbols().constEnd() ? QChar(0x2022) : it->glyph;
    return QIcon(new GlyphIconEngine(glyph, color));
}

} // namespace

bool ShellLook::isDark()
{
    // Lightness runs from 0 to 255, so a window colour of (30, 30, 30) counts as dark and (240,
    // 240, 240) as light.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

Style::Palette ShellLook::palette()
{
    return Style::palette(isDark());
}

QColor ShellLook::tertiaryText(const Style::Palette& p)
{
    QColor c = p.secondaryText;
    // Replaces the alpha of the secondary colour; it does not scale it.
    c.setAlphaF(0.62);
    return c;
}

QColor ShellLook::red() { return QColor(255, 59, 48); }
QColor ShellLook::orange() { return QColor(255, 149, 0); }
QColor ShellLook::green() { return QColor(52, 199, 89); }
QColor ShellLook::purple() { return QColor(175, 82, 222); }

// Returns true once per flip between light and dark, and stores the new state in the caller's
// `styledDark`. Palette events that leave the darkness as it was return false, so a restyle that
// raises such events does not start another. An empty optional differs from both states, so the
// first palette event then reports a change.
bool ShellLook::appearanceChanged(QEvent* event, std::optional<bool>& styledDark)
{
    // Windows hear of the application's palette, other widgets of their own.
    if (event->type() != QEvent::ApplicationPaletteChange && event->type() != QEvent::PaletteChange)
        return false;
    const bool dark = isDark();
    if (styledDark == dark)
        return false;
    styledDark = dark;
    return true;
}

void ShellLook::setTextColor(QWidget* widget, const QColor& color)
{
    // Replaces the widget's whole style sheet, so it suits widgets that have no other rules. Alpha
    // is written as an integer from 0 to 255.
    widget->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alpha()));
}

QFont ShellLook::font(double pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Pixel sizes are whole numbers in QFont: 12.5 becomes 13 and 10.5 becomes 11. The floor of 1
    // is there because QFont refuses zero and negative sizes.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QIcon ShellLook::icon(const QString& symbol)
{
    const auto it = symbols().constFind(symbol);
    // An entry whose theme name has no characters skips the theme and uses its glyph.
    if (it != symbols().constEnd() && *it->themeName) {
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(it->themeName));
        if (!themed.isNull())
            return themed;
    }
    return glyphIcon(symbol, QColor());
}

QIcon ShellLook::tinted(const QString& symbol, const QColor& color)
{
    // The theme is not asked, because its icons bring their own colours.
    return glyphIcon(symbol, color);
}

// Fakes a blur with stacked translucent rounded rectangles, largest first. The area under the
// shape is filled too, so the shape itself has to be painted afterwards.
void ShellLook::paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double opacity, double radius,
                            QPointF offset)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A radius of 20 gives 10 layers whose `grow` falls from 20 to 2, reaching 10 down to 1 pixels
    // past each edge. With opacity 0.2 their alpha rises from 0.0044 to 0.044. A radius under 4
    // gives a single layer.
    const int steps = qMax(1, int(radius / 2));
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps;
        QColor c(0, 0, 0);
        // Outer rings are fainter; the sum approaches the asked opacity at the shape.
        c.setAlphaF(qBound(0.0, opacity * 2.2 / steps * (1.0 - double(i - 1) / steps), 1.0));
        painter.setBrush(c);
        const QRectF r = shape.translated(offset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
        // The corner radius grows by the same amount as each side, which keeps the layers' corners
        // concentric.
        painter.drawRoundedRect(r, cornerRadius + grow / 2, cornerRadius + grow / 2);
    }
    painter.restore();
}

QString ShellLook::elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (width <= 0 || maxLines <= 0)
        return QString();
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until it gets its width; textLength() below and the start of the
        // next line depend on this.
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just its own share, so that
        // elidedText() can see whether something is cut off. With maxLines 3, two lines are stored
        // as they break and the third is elided.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label below its text, which paintEvent() then elides.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
}

// Draws in place of QLabel, so text() is shown literally on one line and rich text is not
// interpreted.
void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment() | Qt::AlignVCenter), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}
