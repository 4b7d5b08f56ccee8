/*
 * Lays out, paints and handles clicks for a task row: a toggle, a wrapping title, and under it a
 * line with the meeting link, its date and the owner, with the due date at the top right.
 * geometry() serves sizeHint(), paint() and editorEvent(), so height, drawing and clickable areas
 * agree as long as titles are measured and drawn with the same font and flags. The height depends
 * on the title and the view's width, so it can differ between rows. Clicks leave as signals with
 * IDs; nothing here changes the model.
 */
#include "TaskRowDelegate.h"

#include "TaskListModel.h"
#include "kit/ListPage.h"
#include "kit/RowDelegateClick.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {
constexpr int padX = 7;
constexpr int padY = 11;
constexpr int toggleSide = TaskRowLook::toggleSide;
constexpr int gap = 13;
constexpr int lineGap = 6;
constexpr int metaGap = 7;
constexpr int dividerInset = 36;
const QString dot = QStringLiteral("\u00B7");

int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 600;
}
} // namespace

namespace {
// Rows measure many short Latin texts: without shaping (kerning, ligatures)
// that costs a fraction, and a row is measured and drawn with the same font.
QFont rowFont(qreal size)
{
    QFont font = ListPage::font(size);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}
} // namespace

QFont TaskRowLook::titleFont() { return rowFont(13); }
QFont TaskRowLook::captionFont() { return rowFont(10); }
QColor TaskRowLook::doneGreen() { return QColor(52, 199, 89); }

void TaskRowLook::drawToggle(QPainter& painter, const QRect& box, bool done, const Style::Palette& p)
{
    ListPage::drawSymbol(painter, done ? ListPage::Symbol::checkmarkCircleFill : ListPage::Symbol::circle, box,
                         done ? doneGreen() : p.secondaryText);
}

// The 100000 is just a height no title should reach, so the wrapping decides the result. An empty
// title still gets the height of one line, and a width of zero or less is raised to 1.
int TaskRowLook::titleHeight(const QString& title, int width)
{
    const QFontMetrics fm(titleFont());
    const QRect bounds = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
    return std::max(fm.height(), bounds.height());
}

void TaskRowLook::drawTitle(QPainter& painter, const QRect& box, const QString& title, bool done,
                            const Style::Palette& p)
{
    QFont font = titleFont();
    // Strike-out is added for drawing only; titleHeight() measures without it, as the line through
    // the text takes no room of its own.
    font.setStrikeOut(done);
    painter.setFont(font);
    painter.setPen(done ? p.secondaryText : p.text);
    painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
}

// Returns where the next text may start. That is worked out from the full owner text even when it
// was elided, so a cut owner gives a position past the end of the line.
int TaskRowLook::drawOwner(QPainter& painter, int x, const QRect& line, const QString& owner, const QColor& color,
                           int gap)
{
    const QFont caption = captionFont();
    const QFontMetrics fm(caption);
    painter.setFont(caption);
    painter.setPen(color);
    const int side = fm.height() - 2;
    if (x + side < line.right()) {
        ListPage::drawSymbol(painter, ListPage::Symbol::person,
                             QRectF(x, line.top() + (line.height() - side) / 2.0, side, side), color);
        x += side + 4;
    }
    // right() is the last pixel inside, so with right() at 299 and x at 250 there are 50 pixels
    // left.
    const int available = line.right() + 1 - x;
    if (available <= 0)
        return x;
    painter.drawText(QRect(x, line.top(), available, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(owner, Qt::ElideRight, available));
    return x + fm.horizontalAdvance(owner) + gap;
}

TaskRowDelegate::TaskRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

TaskRowDelegate::Geometry TaskRowDelegate::geometry(const QRect& rect, const QWidget* view,
                                                    const QModelIndex& index) const
{
    Geometry g;
    const QRect column = ListPage::contentColumn(QRect(0, rect.top(), viewportWidth(view), rect.height()), maxColumnWidth);
    g.row = QRect(column.left(), rect.top(), column.width(), rect.height());
    const QRect inner = g.row.adjusted(padX, padY, -padX, -padY);
    const QFontMetrics caption(TaskRowLook::captionFont());
    g.toggle = QRect(inner.left(), inner.top(), toggleSide, toggleSide);

    const QString due = index.data(TaskListModel::DueDateRole).toString();
    int right = inner.right();
    // Only a due date takes room from the title and the line below it, whose right end moves to 13
    // pixels left of its start.
    if (!due.isEmpty()) {
        const int w = caption.horizontalAdvance(due) + 1;
        g.dueDate = QRect(inner.right() - w + 1, inner.top() + 2, w, caption.height());
        right = g.dueDate.left() - gap;
    }
    const int textLeft = g.toggle.right() + 1 + gap;
    const int textWidth = std::max(40, right - textLeft + 1);
    g.title = QRect(textLeft, inner.top() + 1, textWidth,
                    TaskRowLook::titleHeight(index.data(Qt::DisplayRole).toString(), textWidth));
    g.metaLine = QRect(textLeft, g.title.bottom() + 1 + lineGap, textWidth, caption.height());
    // The link may take two thirds of the line, which leaves room for the date and owner: in 300
    // pixels a 120 pixel title gets 121, a 250 pixel one is held to 200.
    const int linkWidth = std::min(caption.horizontalAdvance(index.data(TaskListModel::MeetingTitleRole).toString()) + 1,
                                   std::max(20, textWidth * 2 / 3));
    g.meetingLink = QRect(textLeft, g.metaLine.top(), linkWidth, caption.height());
    return g;
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Starts from an empty rectangle at y 0, which works because the parts are placed from the top
    // down: a meta line ending on pixel 48 gives 49, and 11 of bottom padding makes 60. The toggle
    // sets the height only when it reaches lower.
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

    TaskRowLook::drawToggle(*painter, g.toggle, done, p);
    TaskRowLook::drawTitle(*painter, g.title, index.data(Qt::DisplayRole).toString(), done, p);

    const QFont caption = TaskRowLook::captionFont();
    const QFontMetrics fm(caption);
    painter->setFont(caption);
    painter->setPen(Style::blue());
    painter->drawText(g.meetingLink, Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(index.data(TaskListModel::MeetingTitleRole).toString(), Qt::ElideRight,
                                    g.meetingLink.width()));
    painter->setPen(p.secondaryText);
    // Runs along the line as texts are drawn. The lambda moves it by the full width of each text,
    // so once one is cut the rest find no room and are skipped.
    int x = g.meetingLink.right() + 1 + metaGap;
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
        x = TaskRowLook::drawOwner(*painter, x, g.metaLine, owner, p.secondaryText, metaGap);
    }
    // The caption font and secondary colour are still set here; drawOwner() sets the same two when
    // it runs.
    if (!g.dueDate.isEmpty())
        painter->drawText(g.dueDate, Qt::AlignRight | Qt::AlignTop, index.data(TaskListModel::DueDateRole).toString());

    QPen line(p.line, 1);
    painter->setPen(line);
    const int y = option.rect.bottom();
    painter->drawLine(g.row.left() + dividerInset, y, g.row.right(), y);
    painter->restore();
}

bool TaskRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    const std::optional<QPoint> at = leftReleasePosition(event);
    if (!at)
        return false;
    const Geometry g = geometry(option.rect, option.widget, index);
    // The toggle also answers 4 pixels around its box, which stays clear of the link 13 pixels to
    // its right.
    if (g.toggle.adjusted(-4, -4, 4, 4).contains(*at)) {
        emit toggleClicked(index.data(TaskListModel::MeetingIDRole).toUuid(),
                           index.data(TaskListModel::ActionItemIDRole).toUuid());
        return true;
    }
    // This rectangle is no wider than the meeting title's text, so clicks on the date or the owner
    // do nothing.
    if (g.meetingLink.contains(*at)) {
        emit meetingClicked(index.data(TaskListModel::MeetingIDRole).toUuid());
        return true;
    }
    return false;
}
