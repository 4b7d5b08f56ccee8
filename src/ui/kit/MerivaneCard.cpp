/*
 * Paints a rounded panel around one content layout, reading the palette afresh at each repaint, so
 * a change of appearance leaves no stored colour to renew.
 */
#include "MerivaneCard.h"

#include "ShellLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

MerivaneCard::MerivaneCard(QWidget* parent)
    : QFrame(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("merivaneCard"));
    m_layout->setContentsMargins(15, 15, 15, 15);
    setAttribute(Qt::WA_StyledBackground, false);
}

void MerivaneCard::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ShellLook::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on its path, so the box is inset by half the 0.75 pen; without this
    // the outer half of the hairline would be clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath path;
    path.addRoundedRect(box, 11, 11);
    painter.fillPath(path, p.surface);
    QPen pen(p.line, 0.75);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(path);
}

MerivaneCard* merivaneCard(QWidget* content, QWidget* parent)
{
    auto* card = new MerivaneCard(parent);
    card->contentLayout()->addWidget(content);
    return card;
}
