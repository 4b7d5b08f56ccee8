/*
 * Paints a QCheckBox as a label with a capsule switch at its right edge; state, toggling and
 * signals stay with the base class, while sizeHint and trackRect share the constants below and
 * must agree on the margins.
 */
#include "ToggleSwitch.h"

#include "Style.h"

#include <QPainter>

namespace {
constexpr int trackWidth = 30;
constexpr int trackHeight = 17;
constexpr int labelGap = 8;

bool darkCanvas(const QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    // Without text the gap goes too, leaving 0 + 30 + 4 = 34 wide.
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + labelGap;
    return QSize(textWidth + trackWidth + 4, qMax(trackHeight + 4, fm.height()));
}

QRectF ToggleSwitch::trackRect() const
{
    // The label first, then the switch at the trailing edge.
    return QRectF(width() - trackWidth - 2, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
}

bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    // Label, gap and track all take the click; the base class would test where the style puts its
    // own indicator.
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const Style::Palette pal = Style::palette(darkCanvas(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF track = trackRect();
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(isEnabled() ? pal.text : pal.secondaryText);
        p.drawText(QRectF(0, 0, track.left() - labelGap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

    QColor off = pal.secondaryText;
    off.setAlphaF(pal.dark ? 0.45 : 0.35);
    QColor fill = isChecked() ? pal.blue : off;
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    if (isDown())
        fill = fill.darker(115);
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const double knob = track.height() - 4;
    // The knob is 17 - 4 = 13 wide, so it sits at left + 2 when off and left + 15 when on.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    if (hasFocus())
        Style::paintFocusRing(p, track.adjusted(-3, -3, 3, 3), radius + 3, pal);
}
