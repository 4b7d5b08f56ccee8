/*
 * Paints a capsule-shaped button inside a widget that is larger by shadowMargin on each side.
 * placeCapsule adds that margin and capsuleRect takes it off again, and both painting and hit
 * testing start from capsuleRect, so the three stay aligned. A click selects the chat in the
 * model.
 */
#include "FloatingAskBar.h"

#include "app/AppModel.h"
#include "kit/ShellLook.h"

#include <QPainter>
#include <QPainterPath>

FloatingAskBar::FloatingAskBar(AppModel& model, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(QStringLiteral("Pregunta a tus reuniones"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Connected first, so it runs before the slots others connect to clicked: LibraryWindow's
    // focusChosenChat already finds the chat selected. The model must outlive the bar.
    connect(this, &QAbstractButton::clicked, this, [&model] { model.setSelectedDestination(SidebarDestination::chat()); });
}

void FloatingAskBar::placeCapsule(const QRect& area)
{
    const int width = qMin(maximumBarWidth, area.width());
    // QRect::bottom() is the last row inside, hence the + 1. An area at 0,0 of 708 by 500 gives a
    // capsule at 44,451 of 620 by 49, ending on row 499.
    const QRect capsule(area.left() + (area.width() - width) / 2, area.bottom() - barHeight + 1, width, barHeight);
    setGeometry(capsule.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
}

QRect FloatingAskBar::capsuleRect() const
{
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

bool FloatingAskBar::hitButton(const QPoint& pos) const
{
    return capsuleRect().contains(pos);
}

void FloatingAskBar::paintEvent(QPaintEvent*)
{
    const Style::Palette pal = ShellLook::palette();
    // Half the 0.8 pen width, so the outline stays inside the capsule.
    const QRectF capsule = QRectF(capsuleRect()).adjusted(0.4, 0.4, -0.4, -0.4);
    const double radius = capsule.height() / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ShellLook::paintShadow(p, capsule, radius, 0.08, 14, QPointF(0, 5));
    QColor fill = pal.surface;
    fill.setAlphaF(isDown() ? 0.8 : 0.94);
    p.setPen(QPen(pal.line, 0.8));
    p.setBrush(fill);
    p.drawRoundedRect(capsule, radius, radius);

    const QRect inner = capsuleRect().adjusted(17, 0, -17, 0);
    const int mid = inner.center().y();
    int x = inner.left();
    ShellLook::tinted(QStringLiteral("sparkles"), pal.blue).paint(&p, QRect(x, mid - 6, 13, 13));
    x += 13 + 10;
    const QColor tertiary = ShellLook::tertiaryText(pal);

    // From the trailing end: the arrow, then the key hint.
    int right = inner.right();
    ShellLook::tinted(QStringLiteral("arrow.up.right"), tertiary).paint(&p, QRect(right - 10, mid - 5, 11, 11));
    right -= 11 + 10;
    const QFont hintFont = ShellLook::font(10);
    const QString hint = QStringLiteral("Ctrl+K");
    const int hintWidth = QFontMetrics(hintFont).horizontalAdvance(hint);
    p.setFont(hintFont);
    p.setPen(tertiary);
    p.drawText(QRect(right - hintWidth, inner.top(), hintWidth, inner.height()), Qt::AlignVCenter | Qt::AlignRight, hint);
    right -= hintWidth + 10;

    const QFont textFont = ShellLook::font(12.5);
    p.setFont(textFont);
    p.setPen(pal.secondaryText);
    // The label gets what the icon and hint leave, elided; qMax stops a narrow bar from giving a
    // negative width.
    p.drawText(QRect(x, inner.top(), qMax(0, right - x), inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(textFont).elidedText(text(), Qt::ElideRight, qMax(0, right - x)));
}
