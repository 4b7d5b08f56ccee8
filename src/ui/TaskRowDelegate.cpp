/*
 * Lays out, measures, paints and hit-tests task rows from a single calculation. sizeHint(),
 * paint() and editorEvent() all call geometry(), so the height reserved, the parts drawn and the
 * areas that react to a click agree. The delegate keeps no state per row and changes no data: it
 * reads the model's roles and reports clicks by signal.
 */
#include "TaskRowDelegate.h"

#include "ListPage.h"
#include "TaskListModel.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int padX = 7;
constexpr int padY = 11;
constexpr int toggleSide = 20;
constexpr int gap = 13;
constexpr int lineGap = 6;
constexpr int metaGap = 7;
constexpr int dividerInset = 36;
const QString dot = QStringLiteral("\u00B7");
// The system's green of a ticked item.
const QColor doneGreen(52, 199, 89);

// The viewport's width leaves out the scroll bar, which the view's own width would include. The
// 600 serves calls that come without a widget.
int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 600;
}
} // namespace

TaskRowDelegate::TaskRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont TaskRowDelegate::titleFont() { return ListPage::font(13); }
QFont TaskRowDelegate::captionFont() { return ListPage::font(10); }

// Takes only the top and height from the rectangle; the horizontal extent comes from the viewport
// and the column limit. That lets sizeHint() pass an empty rectangle and still get the wrapping
// that paint() will use.
TaskRowDelegate::Geometry TaskRowDelegate::geometry(const QRect& rect, const QWidget* view,
                                                    const QModelIndex& index) const
{
    Geometry g;
    const QRect column = ListPage::contentColumn(QRect(0, rect.top(), viewportWidth(view), rect.height()), maxColumnWidth);
    g.row = QRect(column.left(), rect.top(), column.width(), rect.height());
    const QRect inner = g.row.adjusted(padX, padY, -padX, -padY);
    const QFontMetrics caption(captionFont());
    const QFontMetrics title(titleFont());
    g.toggle = QRect(inner.left(), inner.top(), toggleSide, toggleSide);

    const QString due = index.data(TaskListModel::DueDateRole).toString();
    int right = inner.right();
    if (!due.isEmpty()) {
        // QRect::right() is left plus width minus 1, hence the corrections by one. With an inner
        // right edge of 680 and w of 41, the date covers 640 to 680 and the text beside it ends at
        // 627.
        const int w = caption.horizontalAdvance(due) + 1;
        g.dueDate = QRect(inner.right() - w + 1, inner.top() + 2, w, caption.height());
        right = g.dueDate.left() - gap;
    }
    // In a column starting at 0 the button covers 7 to 26, so the text starts at 40.
    const int textLeft = g.toggle.right() + 1 + gap;
    const int textWidth = std::max(40, right - textLeft + 1);
    // The height of 100000 leaves the wrapped title unlimited. The flags must match those in
    // paint(), or the measured height would not fit the drawn lines.
    const QRect titleBounds = title.boundingRect(QRect(textLeft, inner.top() + 1, textWidth, 100000),
                                                 Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                                 index.data(Qt::DisplayRole).toString());
    // An empty title still takes one line.
    g.title = QRect(textLeft, inner.top() + 1, textWidth, std::max(title.height(), titleBounds.height()));
    g.metaLine = QRect(textLeft, g.title.bottom() + 1 + lineGap, textWidth, caption.height());
    // The link gets at most two thirds of the line, leaving room for date and owner: 200 of 300
    // pixels.
    const int linkWidth = std::min(caption.horizontalAdvance(index.data(TaskListModel::MeetingTitleRole).toString()) + 1,
                                   std::max(20, textWidth * 2 / 3));
    g.meetingLink = QRect(textLeft, g.metaLine.top(), linkWidth, caption.height());
    return g;
}

// With the rectangle's top at 0, bottom edges read directly as heights. A title 16 high over a
// caption 13 high ends at 47, and the lower padding makes 58. The width returned is nominal. As
// the title wraps by viewport width, the height holds only for the current width.
QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(QRect(0, 0, 0, 0), option.widget, index);
    const int height = std::max(g.metaLine.bottom() + 1, g.toggle.bottom() + 1) + padY;
    return QSize(100, height);
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, option.widget, index);
    const Style::Palette p = ListPage::paletteFor(option.widget);
    const bool done = index.data(TaskListModel::CompletedRole).toBool();
    painter->save();

    ListPage::drawSymbol(*painter, done ? ListPage::Symbol::checkmarkCircleFill : ListPage::Symbol::circle, g.toggle,
                         done ? doneGreen : p.secondaryText);

    QFont title = titleFont();
    title.setStrikeOut(done);
    painter->setFont(title);
    painter->setPen(done ? p.secondaryText : p.text);
    painter->drawText(g.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());

    const QFont caption = captionFont();
    const QFontMetrics fm(caption);
    painter->setFont(caption);
    painter->setPen(Style::blue());
    painter->drawText(g.meetingLink, Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(index.data(TaskListModel::MeetingTitleRole).toString(), Qt::ElideRight,
                                    g.meetingLink.width()));
    painter->setPen(p.secondaryText);
    int x = g.meetingLink.right() + 1 + metaGap;
    // Draws one piece of the line at x and moves x on by its full width, even when it was cut.
    // With 50 pixels left, a text of 80 is elided and x moves 87, so later pieces find no room and
    // are skipped.
    auto drawText = [&](const QString& text) {
        const int w = fm.horizontalAdvance(text);
        const int available = g.metaLine.right() + 1 - x;
        if (available <= 0)
            return;
        painter->drawText(QRect(x, g.metaLine.top(), available, g.metaLine.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(text, Qt::ElideRight, available));
        x += w + metaGap;
    };
    drawText(dot);
    drawText(index.data(TaskListModel::MeetingDateRole).toString());
    const QString owner = index.data(TaskListModel::OwnerRole).toString();
    if (!owner.isEmpty()) {
        drawText(dot);
        const int side = fm.height() - 2;
        // The icon is left out when it does not fit; the owner's name is then tried without it.
        if (x + side < g.metaLine.right()) {
            ListPage::drawSymbol(*painter, ListPage::Symbol::person,
                                 QRectF(x, g.metaLine.top() + (g.metaLine.height() - side) / 2.0, side, side),
                                 p.secondaryText);
            x += side + 4;
        }
        drawText(owner);
    }
    // Still uses the caption font and secondary pen set above.
    if (!g.dueDate.isEmpty())
        painter->drawText(g.dueDate, Qt::AlignRight | Qt::AlignTop, index.data(TaskListModel::DueDateRole).toString());

    QPen line(p.line, 1);
    painter->setPen(line);
    // The line lies on the row's last pixel row and starts 4 pixels left of the text.
    const int y = option.rect.bottom();
    painter->drawLine(g.row.left() + dividerInset, y, g.row.right(), y);
    painter->restore();
}

// Acts on the release of the left button and returns true only when a part was hit; other events
// are left to the view. The model argument is unused, because whoever receives the signal makes
// the change.
bool TaskRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Geometry g = geometry(option.rect, option.widget, index);
    const QPoint at = mouse->position().toPoint();
    // Four extra pixels on each side turn the 20 pixel button into a 28 pixel target. The text
    // starts 13 pixels after the button, so this area cannot reach the link.
    if (g.toggle.adjusted(-4, -4, 4, 4).contains(at)) {
        emit toggleClicked(index.data(TaskListModel::MeetingIDRole).toUuid(),
                           index.data(TaskListModel::ActionItemIDRole).toUuid());
        return true;
    }
    if (g.meetingLink.contains(at)) {
        emit meetingClicked(index.data(TaskListModel::MeetingIDRole).toUuid());
        return true;
    }
    return false;
}
