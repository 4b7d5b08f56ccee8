/*
 * Lays out and draws one browser row. One geometry function places every part and serves both the
 * size hint and the painting, so the height a row asks for matches what is drawn in it. The
 * title's wrapping decides that height, and since measuring it is asked for again and again, the
 * line count is kept per meeting.
 */
#include "MeetingRowDelegate.h"

#include "MeetingListModel.h"
#include "MeetingStatusLook.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {
constexpr int padX = 8;
constexpr int padY = 10;
constexpr int iconGap = 11;
constexpr int lineGap = 5;
constexpr int dividerInset = 50;
constexpr int starGap = 4;

// The width comes from the viewport, which leaves out the scroll bar, and not from the option's
// rectangle, so that sizeHint and paint wrap the title at the same width.
int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 600;
}
} // namespace

MeetingRowDelegate::MeetingRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont MeetingRowDelegate::titleFont() { return ListPage::font(13, QFont::Medium); }
QFont MeetingRowDelegate::captionFont() { return ListPage::font(10.5); }
QColor MeetingRowDelegate::starColor() { return QColor(255, 204, 0); }

int MeetingRowDelegate::titleLines(const QUuid& id, const QString& title, int width) const
{
    // One entry per meeting: a new width or title misses and overwrites it.
    auto it = m_lines.find(id);
    if (it != m_lines.end() && it->width == width && it->title == title)
        return it->lines;
    const QFontMetrics fm(titleFont());
    const QRect bounds = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
    // n lines measure height + (n - 1) * lineSpacing, so adding lineSpacing - height gives n *
    // lineSpacing. With height 16 and spacing 18, two lines are 34 high, and (34 + 18 - 16) / 18 =
    // 2. Longer titles are held to 2, an empty one still takes 1.
    const int lines = std::clamp((bounds.height() + fm.lineSpacing() - fm.height()) / std::max(1, fm.lineSpacing()), 1, 2);
    m_lines.insert(id, Lines{width, title, lines});
    return lines;
}

MeetingRowDelegate::Geometry MeetingRowDelegate::geometry(const QRect& rect, const QWidget* view,
                                                          const QModelIndex& index) const
{
    Geometry g;
    const int areaWidth = viewportWidth(view);
    const int columnWidth = std::min(areaWidth, maxColumnWidth);
    // Centres the column in a wide view. In one of 600 px, if no wider than maxColumnWidth, the
    // row starts at 18 and is 564 wide.
    const int left = (areaWidth - columnWidth) / 2 + columnPadding;
    const int width = std::max(0, columnWidth - 2 * columnPadding);
    g.row = QRect(left, rect.top(), width, rect.height());
    const QRect inner = g.row.adjusted(padX, padY, -padX, -padY);
    g.icon = QRect(inner.left(), inner.top(), MeetingStatusLook::iconSize, MeetingStatusLook::iconSize);

    const QFontMetrics title(titleFont());
    const QFontMetrics caption(captionFont());
    // QRect::right() is the last pixel inside, not the one after it; hence the + 1 here and in the
    // sums below.
    const int textLeft = g.icon.right() + 1 + iconGap;
    int textRight = inner.right();
    if (index.data(MeetingListModel::FavoriteRole).toBool()) {
        const int side = caption.height();
        // The star ends flush with the inner edge, and the difference of the ascents puts its box
        // where a caption on the title's baseline would be. Only the title gives way to it; the
        // lines below keep the full width.
        g.star = QRect(inner.right() - side + 1, inner.top() + (title.ascent() - caption.ascent()), side, side);
        textRight = g.star.left() - starGap - 1;
    }
    const int textWidth = std::max(40, textRight - textLeft + 1);
    const int lines = titleLines(index.data(MeetingListModel::MeetingIDRole).toUuid(), index.data(Qt::DisplayRole).toString(),
                                 textWidth);
    g.title = QRect(textLeft, inner.top(), textWidth, title.height() + (lines - 1) * title.lineSpacing());
    g.info = QRect(textLeft, g.title.bottom() + 1 + lineGap, inner.right() - textLeft + 1, caption.height());
    if (!index.data(MeetingListModel::NamesRole).toString().isEmpty())
        g.names = QRect(textLeft, g.info.bottom() + 1 + lineGap, g.info.width(), caption.height());
    return g;
}

QSize MeetingRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An empty rectangle at 0 is enough, as the parts take only their top from it. The height
    // depends on the view's width, so hints kept by a view go stale when that changes.
    const Geometry g = geometry(QRect(0, 0, 0, 0), option.widget, index);
    // Whichever reaches lowest counts, so the tile still fits beside a short text. A lowest pixel
    // of 65 gives a height of 65 + 1 + 10 = 76.
    const int bottom = std::max({g.icon.bottom(), g.info.bottom(), g.names.isEmpty() ? 0 : g.names.bottom()});
    return QSize(100, bottom + 1 + padY);
}

void MeetingRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, option.widget, index);
    const Style::Palette p = ListPage::paletteFor(option.widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = p.secondaryText;
        hover.setAlphaF(0.06);
        painter->setPen(Qt::NoPen);
        painter->setBrush(hover);
        // One pixel less above and below keeps the hover clear of the hairline on the row's last
        // pixel line.
        painter->drawRoundedRect(QRectF(g.row).adjusted(0, 1, 0, -1), 8, 8);
    }
    MeetingStatusLook::paintIcon(*painter, g.icon,
                                 static_cast<Meeting::Status>(index.data(MeetingListModel::StatusRole).toInt()));

    const QFont title = titleFont();
    painter->setFont(title);
    painter->setPen(p.text);
    painter->drawText(g.title, Qt::AlignLeft | Qt::AlignTop,
                      ShellLook::elidedLines(index.data(Qt::DisplayRole).toString(), title, g.title.width(), 2));
    if (!g.star.isEmpty()) {
        static const QIcon star = Icons::tinted(QStringLiteral("star.fill"), starColor());
        star.paint(painter, g.star);
    }

    const QFont caption = captionFont();
    const QFontMetrics fm(caption);
    painter->setFont(caption);
    painter->setPen(p.secondaryText);
    painter->drawText(g.info, Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(index.data(MeetingListModel::InfoRole).toString(), Qt::ElideRight, g.info.width()));
    if (!g.names.isEmpty()) {
        painter->setPen(ShellLook::tertiaryText(p));
        painter->drawText(g.names, Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(index.data(MeetingListModel::NamesRole).toString(), Qt::ElideRight, g.names.width()));
    }

    // Smoothing would spread a one-pixel line over two pixel rows and blur it.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(p.line, 1));
    const int y = option.rect.bottom();
    painter->drawLine(g.row.left() + dividerInset, y, g.row.right(), y);
    painter->restore();
}
