/*
 * Lays out, paints and hit-tests the task rows of a meeting. The geometry method is the one source
 * of positions: painting, item heights and clicks all go through it, so a button is hit where it
 * is drawn. It rests on measure, which reads a row's data and shapes its title once, and on
 * titleHeight, which breaks that title into lines for a width. Measures are kept by row number, so
 * rowsReplaced has to run whenever other rows take those numbers.
 */
#include "MeetingTaskRowDelegate.h"

#include "directory/TaskListModel.h"
#include "directory/TaskRowDelegate.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/RowDelegateClick.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace {
constexpr int columnGap = 11; // toggle, text column and trailing element
constexpr int lineGap = 4;    // title and detail line
constexpr int detailGap = 7;  // owner and due date
constexpr int pencilSide = 16;
constexpr int chipPadX = 7;
constexpr int chipPadY = 3;

// For an item view the viewport counts, as frame and scroll bar take width from the view itself.
// Without a widget, 600 stands in.
int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 600;
}

int symbolSide(const QFontMetrics& caption) { return caption.height() - 2; }
} // namespace

MeetingTaskRowDelegate::MeetingTaskRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// QRect::right() is the last pixel inside, hence the +1 and -1 terms. In a 400 wide row at x 0 the
// pencil covers 384 to 399 and the text column ends at 373; if the toggle were 20 wide, the text
// would start at 31 and be 343 wide. The height of `rect` is not used.
MeetingTaskRowDelegate::Geometry MeetingTaskRowDelegate::geometry(const QRect& rect, const QModelIndex& index) const
{
    Geometry g;
    RowMeasure scratch;
    // Comes first because it also creates m_caption and m_titleMetrics, which are used below
    // without a test.
    RowMeasure& m = measure(index, scratch);
    const int top = rect.top();
    const int side = TaskRowLook::toggleSide;
    g.toggle = QRect(rect.left(), top, side, side);

    int right = rect.right();
    if (!m.done) {
        g.pencil = QRect(right - pencilSide + 1, top + (side - pencilSide) / 2, pencilSide, pencilSide);
        right = g.pencil.left() - columnGap;
    } else if (!m.owner.isEmpty()) {
        // The chip takes at most a third of the row, but that limit is at least 40. In a 300 wide
        // row an owner 130 wide wants 144 with padding and gets 100.
        const int w = std::min(m.ownerWidth + 2 * chipPadX, std::max(40, rect.width() / 3));
        const int h = m_caption->height() + 2 * chipPadY;
        g.chip = QRect(rect.right() - w + 1, top, w, h);
        right = g.chip.left() - columnGap;
    }

    const int textLeft = g.toggle.right() + 1 + columnGap;
    const int textWidth = std::max(40, right - textLeft + 1);
    g.title = QRect(textLeft, top + 1, textWidth, titleHeight(m, textWidth));

    int bottom = std::max(g.toggle.bottom(), g.title.bottom());
    if (!m.owner.isEmpty() || !m.due.isEmpty()) {
        g.detail = QRect(textLeft, g.title.bottom() + 1 + lineGap, textWidth, m_caption->height());
        const int symbol = symbolSide(*m_caption) + 4;
        int x = g.detail.left();
        if (!m.owner.isEmpty()) {
            const int w = std::min(symbol + m.ownerWidth, g.detail.right() + 1 - x);
            g.owner = QRect(x, g.detail.top(), std::max(0, w), g.detail.height());
            x = g.owner.right() + 1 + detailGap;
        }
        // The due date gets what the owner leaves. If the owner fills a line from 31 to 130, x
        // becomes 138 and the width -7, which is raised to 0; the empty rectangle then tells paint
        // to draw no date.
        if (!m.due.isEmpty()) {
            const int w = std::min(symbol + m.dueWidth, g.detail.right() + 1 - x);
            g.dueDate = QRect(x, g.detail.top(), std::max(0, w), g.detail.height());
        }
        bottom = std::max(bottom, g.detail.bottom());
    }
    if (!g.chip.isEmpty())
        bottom = std::max(bottom, g.chip.bottom());
    // `bottom` is the last pixel used, so 1 is added before the spacing. For top 0 and bottom 39
    // the divider lies at 54 and the item is 69 high.
    g.dividerY = bottom + 1 + rowSpacing;
    g.height = g.dividerY + 1 + rowSpacing - top;
    return g;
}

// Must run before new rows are measured, or measure returns the data of the row that had the
// number before. Icons and font metrics do not depend on rows and stay.
void MeetingTaskRowDelegate::rowsReplaced() { m_rows.clear(); }

// A set title marks an entry as filled. The reference points into m_rows, which may move when a
// later call enlarges it, so it must not be held across calls. An index without a valid row is
// measured into the caller's scratch and not kept.
MeetingTaskRowDelegate::RowMeasure& MeetingTaskRowDelegate::measure(const QModelIndex& index, RowMeasure& scratch) const
{
    if (!m_caption) {
        m_caption.emplace(TaskRowLook::captionFont());
        m_titleMetrics.emplace(TaskRowLook::titleFont());
    }
    RowMeasure* m = &scratch;
    if (index.row() >= 0) {
        if (size_t(index.row()) >= m_rows.size())
            m_rows.resize(size_t(index.row()) + 1);
        m = &m_rows[size_t(index.row())];
    }
    if (m->title)
        return *m;
    m->done = index.data(TaskListModel::CompletedRole).toBool();
    m->owner = index.data(TaskListModel::OwnerRole).toString();
    m->due = index.data(TaskListModel::DueDateRole).toString();
    // One pixel more than the rounded advance, so that the text is never cut.
    m->ownerWidth = m->owner.isEmpty() ? 0 : m_caption->horizontalAdvance(m->owner) + 1;
    m->dueWidth = m->due.isEmpty() ? 0 : m_caption->horizontalAdvance(m->due) + 1;
    // Broken into lines as QPainter::drawText breaks them; shaped once and kept.
    QString title = index.data(Qt::DisplayRole).toString();
    // QTextLayout does not break lines at a newline character, but does at a line separator.
    title.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m->title = std::make_shared<QTextLayout>(title, TaskRowLook::titleFont());
    m->title->setCacheEnabled(true);
    return *m;
}

// Breaks the kept layout again for a width not seen before and remembers the result. Leading goes
// between lines only: three lines of 16 with leading 1 give 50. The height is rounded up and is at
// least that of one line.
int MeetingTaskRowDelegate::titleHeight(RowMeasure& m, int width) const
{
    auto it = m.titleHeights.constFind(width);
    if (it != m.titleHeights.constEnd())
        return *it;
    const qreal leading = m_titleMetrics->leading();
    qreal height = 0;
    int lines = 0;
    m.title->beginLayout();
    for (;;) {
        QTextLine line = m.title->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines++ > 0)
            height += leading;
        height += line.height();
    }
    m.title->endLayout();
    const int result = std::max(m_titleMetrics->height(), int(std::ceil(height)));
    m.titleHeights.insert(width, result);
    return result;
}

int MeetingTaskRowDelegate::itemHeight(const QModelIndex& index, int width) const
{
    return geometry(QRect(0, 0, std::max(1, width), 1), index).height;
}

QSize MeetingTaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(100, itemHeight(index, viewportWidth(option.widget)));
}

// The colour is part of the key, so after a palette change a symbol gets a new icon instead of the
// old tint.
QIcon MeetingTaskRowDelegate::tinted(const QString& symbol, const QColor& color) const
{
    const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb);
    auto it = m_icons.find(key);
    if (it == m_icons.end())
        it = m_icons.insert(key, Icons::tinted(symbol, color));
    return *it;
}

void MeetingTaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, index);
    const Style::Palette p = ListPage::paletteFor(option.widget);
    const bool done = index.data(TaskListModel::CompletedRole).toBool();
    const QString owner = index.data(TaskListModel::OwnerRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    TaskRowLook::drawToggle(*painter, g.toggle, done, p);
    TaskRowLook::drawTitle(*painter, g.title, index.data(Qt::DisplayRole).toString(), done, p);

    const QFont caption = TaskRowLook::captionFont();
    const QFontMetrics fm(caption);
    if (!g.owner.isEmpty())
        TaskRowLook::drawOwner(*painter, g.owner.left(), g.owner, owner, p.secondaryText, detailGap);
    if (!g.dueDate.isEmpty()) {
        const int side = symbolSide(fm);
        const QRect symbol(g.dueDate.left(), g.dueDate.top() + (g.dueDate.height() - side) / 2, side, side);
        if (symbol.right() < g.dueDate.right())
            tinted(QStringLiteral("calendar"), p.secondaryText).paint(painter, symbol);
        // The offset is the same symbol side plus 4 that geometry reserved, so the date is
        // shortened only when the line was too narrow for it.
        const QRect text = g.dueDate.adjusted(side + 4, 0, 0, 0);
        if (text.width() > 0) {
            painter->setFont(caption);
            painter->setPen(p.secondaryText);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(index.data(TaskListModel::DueDateRole).toString(), Qt::ElideRight,
                                            text.width()));
        }
    }

    if (!g.pencil.isEmpty())
        tinted(QStringLiteral("pencil"), p.secondaryText).paint(painter, g.pencil);
    if (!g.chip.isEmpty()) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(g.chip), g.chip.height() / 2.0, g.chip.height() / 2.0);
        QColor fill = p.secondaryText;
        fill.setAlphaF(0.09);
        painter->fillPath(capsule, fill);
        painter->setFont(caption);
        painter->setPen(p.text);
        const QRect text = g.chip.adjusted(chipPadX, 0, -chipPadX, 0);
        painter->drawText(text, Qt::AlignCenter, fm.elidedText(owner, Qt::ElideRight, text.width()));
    }

    painter->fillRect(QRect(option.rect.left(), g.dividerY, option.rect.width(), 1), p.line);
    painter->restore();
}

bool MeetingTaskRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    const std::optional<QPoint> at = leftReleasePosition(event);
    if (!at)
        return false;
    const Geometry g = geometry(option.rect, index);
    // The areas that take clicks are larger than the drawn buttons, by 4 pixels on each side here
    // and 5 for the pencil. A done row has no pencil, so that test is skipped.
    if (g.toggle.adjusted(-4, -4, 4, 4).contains(*at)) {
        emit toggleClicked(index.data(TaskListModel::ActionItemIDRole).toUuid());
        return true;
    }
    if (!g.pencil.isEmpty() && g.pencil.adjusted(-5, -5, 5, 5).contains(*at)) {
        emit editClicked(index.row());
        return true;
    }
    return false;
}
