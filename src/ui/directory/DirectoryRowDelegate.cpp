/*
 * Lays out and paints one directory row and reacts to clicks in it. Painting and click handling
 * both go through geometry(), so the clickable area follows what is drawn. That function takes the
 * vertical position from the item's rectangle but the horizontal one from the view's width, then
 * places the badge at the left, the link and the count from the right edge inwards, and gives the
 * two text lines the room between. Texts, counts and IDs are read from the index on each call and
 * not kept.
 */
#include "DirectoryRowDelegate.h"

#include "kit/ListPage.h"
#include "kit/RowDelegateClick.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {
constexpr int padX = 7;
constexpr int padY = 10;
constexpr int badgeSide = 34;
constexpr int gap = 11;

QFont nameFont() { return ListPage::font(13, QFont::Medium); }
QFont detailFont() { return ListPage::font(10.5); }
QFont buttonFont() { return ListPage::font(11.5, QFont::Medium); }
QFont badgeFont() { return ListPage::font(12, QFont::DemiBold); }

// The viewport leaves out the scroll bar, so the column stays clear of it. With no widget at all,
// 600 stands in as the width.
int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 600;
}

int textBlockHeight()
{
    return QFontMetrics(nameFont()).height() + 2 + QFontMetrics(detailFont()).height();
}
} // namespace

DirectoryRowDelegate::DirectoryRowDelegate(Badge badge, int maxColumnWidth, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_badge(badge)
    , m_maxColumnWidth(maxColumnWidth)
{
}

QString DirectoryRowDelegate::meetingCountText(int count)
{
    return QString::number(count) + QStringLiteral(" reuniones");
}

DirectoryRowDelegate::Geometry DirectoryRowDelegate::geometry(const QRect& rect, const QWidget* view,
                                                              const QModelIndex& index) const
{
    Geometry g;
    const QRect column = ListPage::contentColumn(QRect(0, rect.top(), viewportWidth(view), rect.height()),
                                                 m_maxColumnWidth);
    g.row = QRect(column.left(), rect.top(), column.width(), rect.height());
    const QRect inner = g.row.adjusted(padX, padY, -padX, -padY);
    const int middle = inner.top() + inner.height() / 2;
    g.badge = QRect(inner.left(), middle - badgeSide / 2, badgeSide, badgeSide);

    int right = inner.right();
    // A null ID leaves openLatest as an empty rectangle, which is how paint() and editorEvent()
    // know there is no link; the count then moves out to the right edge.
    if (!index.data(DirectoryRole::LatestMeetingIDRole).toUuid().isNull()) {
        const QFontMetrics fm(buttonFont());
        const int w = fm.horizontalAdvance(openLatestText()) + 2;
        // QRect::right() is the last pixel inside, hence the + 1: with right at 500 and w at 60
        // the box starts at 441 and ends on 500, and the count's right edge becomes 441 - 11 =
        // 430.
        g.openLatest = QRect(right - w + 1, middle - fm.height() / 2, w, fm.height());
        right = g.openLatest.left() - gap;
    }
    const QFontMetrics detail(detailFont());
    const QString count = meetingCountText(index.data(DirectoryRole::MeetingCountRole).toInt());
    const int countWidth = detail.horizontalAdvance(count) + 1;
    g.meetingCount = QRect(right - countWidth + 1, middle - detail.height() / 2, countWidth, detail.height());
    right = g.meetingCount.left() - gap;

    const int textLeft = g.badge.right() + 1 + gap;
    // Keeps a positive width for eliding in a very narrow view, at the price of the text running
    // into the count.
    const int textWidth = std::max(20, right - textLeft + 1);
    const int nameHeight = QFontMetrics(nameFont()).height();
    const int top = middle - textBlockHeight() / 2;
    g.name = QRect(textLeft, top, textWidth, nameHeight);
    g.secondLine = QRect(textLeft, top + nameHeight + 2, textWidth, detail.height());
    return g;
}

QSize DirectoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Depends on the fonts and not on the index, which the list's uniform item sizes rely on. A
    // text block of up to 34 pixels gives 34 + 2 * 10 = 54; the width of 100 plays no part in
    // geometry().
    return QSize(100, std::max(badgeSide, textBlockHeight()) + 2 * padY);
}

void DirectoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Geometry g = geometry(option.rect, option.widget, index);
    const Style::Palette p = ListPage::paletteFor(option.widget);
    // The view goes on to other rows with this painter, so font, pen, brush and antialiasing are
    // put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QColor tint = Style::blue();
    tint.setAlphaF(0.09f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    if (m_badge == Badge::initials) {
        painter->drawEllipse(g.badge);
        painter->setFont(badgeFont());
        painter->setPen(Style::blue());
        painter->drawText(g.badge, Qt::AlignCenter, index.data(DirectoryRole::BadgeTextRole).toString());
    } else {
        painter->drawRoundedRect(g.badge, 8, 8);
        const int side = 14;
        ListPage::drawSymbol(*painter, ListPage::Symbol::building2Fill,
                             QRectF(g.badge.center().x() - side / 2.0 + 0.5, g.badge.center().y() - side / 2.0 + 0.5,
                                    side, side),
                             Style::blue());
    }

    painter->setFont(nameFont());
    painter->setPen(p.text);
    painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          g.name.width()));
    const QFontMetrics detail(detailFont());
    painter->setFont(detailFont());
    painter->setPen(p.secondaryText);
    painter->drawText(g.secondLine, Qt::AlignLeft | Qt::AlignVCenter,
                      detail.elidedText(index.data(DirectoryRole::SecondLineRole).toString(), Qt::ElideRight,
                                        g.secondLine.width()));
    painter->drawText(g.meetingCount, Qt::AlignRight | Qt::AlignVCenter,
                      meetingCountText(index.data(DirectoryRole::MeetingCountRole).toInt()));
    if (!g.openLatest.isEmpty()) {
        painter->setFont(buttonFont());
        painter->setPen(Style::blue());
        painter->drawText(g.openLatest, Qt::AlignRight | Qt::AlignVCenter, openLatestText());
    }

    // Without antialiasing the one-pixel line stays sharp instead of spreading over two pixel
    // rows.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(p.line, 1));
    painter->drawLine(g.row.left(), option.rect.bottom(), g.row.right(), option.rect.bottom());
    painter->restore();
}

bool DirectoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    const std::optional<QPoint> at = leftReleasePosition(event);
    if (!at)
        return false;
    const Geometry g = geometry(option.rect, option.widget, index);
    // The link takes clicks a little outside its text, 3 pixels at each side and 6 above and
    // below, so a 60 by 14 box answers over 66 by 26.
    if (g.openLatest.isEmpty() || !g.openLatest.adjusted(-3, -6, 3, 6).contains(*at))
        return false;
    emit openMeeting(index.data(DirectoryRole::LatestMeetingIDRole).toUuid());
    return true;
}
