/*
 * Moves a highlight round eight spokes, one step per timer tick; show and hide events start and
 * stop the timer, and a full turn takes 8 × 80 = 640 ms.
 */
#include "Spinner.h"

#include "ListPage.h"

#include <QPainter>

#include <cmath>

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Spinner"));
    setFixedSize(side, side);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 8;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const QColor base = ListPage::paletteFor(this).secondaryText;
    for (int i = 0; i < 8; ++i) {
        QColor color = base;
        // Adding 8 keeps the remainder from going negative. At step 0 spoke 0 has alpha 0.2 and
        // spoke 7 has 1.0; at step 1 spoke 0 is the brightest.
        color.setAlphaF(0.2 + 0.8 * (((i - m_step + 8) % 8) / 7.0));
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a) * 3.5, std::sin(a) * 3.5), c + QPointF(std::cos(a) * 7, std::sin(a) * 7));
    }
}
