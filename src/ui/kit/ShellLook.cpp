/*
 * Gives widgets the colours, fonts, icons, shadows and shortened texts of the appearance in
 * effect. Light or dark is read from the application palette at each call, so the helpers follow
 * whichever palette was applied last. A widget that stores its styling keeps an optional flag,
 * passes it with its change events to appearanceChanged, and restyles when that returns true. The
 * elided label measures and draws its own single line.
 */
#include "ShellLook.h"

#include "Icons.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

bool ShellLook::isDark()
{
    // The canvas colours that Style::apply sets as the window colour have a lightness of about 11
    // and 243, well to either side of 128.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

Style::Palette ShellLook::palette()
{
    return Style::palette(isDark());
}

QColor ShellLook::tertiaryText(const Style::Palette& p)
{
    QColor c = p.secondaryText;
    c.setAlphaF(0.62);
    return c;
}

QColor ShellLook::red() { return QColor(255, 59, 48); }
QColor ShellLook::orange() { return QColor(255, 149, 0); }
QColor ShellLook::green() { return QColor(52, 199, 89); }
QColor ShellLook::purple() { return QColor(175, 82, 222); }

bool ShellLook::appearanceChanged(QEvent* event, std::optional<bool>& styledDark)
{
    // Windows hear of the application's palette, other widgets of their own.
    if (event->type() != QEvent::ApplicationPaletteChange && event->type() != QEvent::PaletteChange)
        return false;
    const bool dark = isDark();
    // An empty optional equals neither value, so the first palette event counts as a change.
    // Restyling may raise another palette event; with the flag recorded before returning, that one
    // answers false and no loop starts.
    if (styledDark == dark)
        return false;
    styledDark = dark;
    return true;
}

void ShellLook::setTextColor(QWidget* widget, const QColor& color)
{
    // This replaces the widget's whole style sheet, so earlier rules set on it are lost.
    widget->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alpha()));
}

QFont ShellLook::font(double pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QIcon ShellLook::icon(const QString& symbol)
{
    return Icons::icon(symbol);
}

QIcon ShellLook::tinted(const QString& symbol, const QColor& color)
{
    return Icons::tinted(symbol, color);
}

void ShellLook::paintShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double opacity, double radius,
                            QPointF offset)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Radius 8 gives 4 rings, wider than the shape by 8, 6, 4 and 2 in all. At opacity 0.2 their
    // alphas are 0.0275, 0.055, 0.0825 and 0.11, and they add up where they overlap.
    const int steps = qMax(1, int(radius / 2));
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps;
        QColor c(0, 0, 0);
        // Outer rings are fainter; the sum approaches the asked opacity at the shape.
        c.setAlphaF(qBound(0.0, opacity * 2.2 / steps * (1.0 - double(i - 1) / steps), 1.0));
        painter.setBrush(c);
        const QRectF r = shape.translated(offset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
        painter.drawRoundedRect(r, cornerRadius + grow / 2, cornerRadius + grow / 2);
    }
    painter.restore();
}

QString ShellLook::elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // Without a positive maxLines the test for the last line below would never match and nothing
    // would be cut.
    if (width <= 0 || maxLines <= 0)
        return QString();
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last permitted line takes all the remaining text, not just its wrapped part, so
            // that elidedText can see that something is cut off. Line breaks in the rest become
            // spaces.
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
    // A minimum width of 0 lets a layout squeeze the label below its text, which is when eliding
    // comes in.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment() | Qt::AlignVCenter), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}
