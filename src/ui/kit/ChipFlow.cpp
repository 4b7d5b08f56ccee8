/*
 * Lays out child chips left to right, wrapping into rows. One routine, arrange(), both measures
 * and places, so the height reported for a width matches the rows drawn at it. Adding a chip only
 * requests a new layout; placing happens on resize or on a layout request.
 */
#include "ChipFlow.h"

#include <QEvent>

#include <algorithm>

ChipFlow::ChipFlow(Spacing spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChipFlow::addChip(QWidget* chip)
{
    chip->setParent(this);
    m_chips.push_back(chip);
    updateGeometry();
}

QSize ChipFlow::sizeHint() const
{
    int width = 0;
    for (const QWidget* chip : m_chips)
        width += chip->sizeHint().width() + m_spacing.between;
    // With no chips the sum is minus one gap, hence the clamp to 0.
    return QSize(std::max(0, width - m_spacing.between), arrange(QWIDGETSIZE_MAX, false));
}

QSize ChipFlow::minimumSizeHint() const
{
    int widest = 0;
    for (const QWidget* chip : m_chips)
        widest = std::max(widest, chip->sizeHint().width());
    return QSize(widest, arrange(QWIDGETSIZE_MAX, false));
}

void ChipFlow::resizeEvent(QResizeEvent*) { arrange(width(), true); }

bool ChipFlow::event(QEvent* event)
{
    // A chip's size changed (font, style, text): new rows.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Placed here too, since an unchanged widget size brings no resize event.
        arrange(width(), true);
    }
    return QWidget::event(event);
}

int ChipFlow::arrange(int width, bool place) const
{
    int x = 0;
    int y = m_spacing.margin;
    int rowHeight = 0;
    for (QWidget* chip : m_chips) {
        const QSize size = chip->sizeHint();
        // With width 200 and gap 7, chips of 90, 90 and 60 start at 0, 97 and, as 194 + 60 exceeds
        // 200, a new row. A chip wider than the row stays at x = 0 without leaving an empty row
        // above.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + m_spacing.rows;
            rowHeight = 0;
        }
        if (place)
            chip->setGeometry(x, y, size.width(), size.height());
        x += size.width() + m_spacing.between;
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight + m_spacing.margin;
}
