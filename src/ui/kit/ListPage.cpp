/*
 * Holds the shared look and behaviour of list pages: colours, dates, fonts, symbols, the list
 * itself, its empty state and the frame around them. contentColumn() decides where content sits,
 * and the list uses it for its focus ring so that the ring lines up with whatever else is laid out
 * by it. The list keeps one current row, which focus, keys and painting all share: gaining focus
 * picks a row if there is none, and each change repaints the viewport. Light or dark is read from
 * a widget's palette when painting, not stored.
 */
#include "ListPage.h"

#include "PageHeader.h"
#include "Style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

// A null widget counts as light. The limit of 128 is the middle of the 0 to 255 lightness range,
// and the focus ring and the selectable icons use the same one.
bool ListPage::isDark(const QWidget* widget)
{
    return widget && widget->palette().color(QPalette::Window).lightness() < 128;
}

Style::Palette ListPage::paletteFor(const QWidget* widget) { return Style::palette(isDark(widget)); }

QString ListPage::abbreviatedDate(Timestamp when, const QLocale& locale)
{
    // The long date without the weekday, with the short month name.
    // Rows format many dates: the format is worked out once per locale.
    static thread_local QString cachedLocale;
    static thread_local QString cachedFormat;
    // Only the last locale used on this thread is remembered, so switching back and forth between
    // two works the format out each time. The date is taken in local time, so a moment near
    // midnight lands on the reader's own day.
    if (cachedLocale == locale.bcp47Name() && !cachedFormat.isEmpty())
        return locale.toString(when.toDateTime().toLocalTime().date(), cachedFormat);
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Quoted words go first, so that their letters aren't taken for format codes. "dddd, d 'de'
    // MMMM 'de' yyyy" becomes "d  MMM  yyyy", and the next step closes the double spaces; "dddd,
    // MMMM d, yyyy" becomes "MMM d, yyyy".
    format.remove(quoted).remove(weekday).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.replace(spaces, QStringLiteral(" ")).trimmed();
    // Where the weekday comes last, removing it leaves its comma behind: "yyyy MMMM d, dddd" has
    // become "yyyy MMM d,".
    while (format.endsWith(QLatin1Char(',')))
        format.chop(1);
    cachedLocale = locale.bcp47Name();
    cachedFormat = format;
    return locale.toString(when.toDateTime().toLocalTime().date(), format);
}

// An area 1000 wide with a maximum of 720 leaves 140 on each side, so the column starts at 162 and
// is 676 wide after padding. Below 44 the padding alone would exceed the width, so it stops at 0
// instead of going negative.
QRect ListPage::contentColumn(const QRect& area, int maxWidth)
{
    const int width = std::min(area.width(), maxWidth);
    const int left = area.left() + (area.width() - width) / 2;
    return QRect(left + horizontalPadding, area.top(), std::max(0, width - 2 * horizontalPadding), area.height());
}

void ListPage::drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything is drawn in the largest centred square, in fractions of its side, so symbols keep
    // their shape in any box. The stroke is a twelfth of the side but at least 1: a side of 24
    // gives 2, a side of 10 gives 1.
    const qreal side = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const qreal stroke = std::max<qreal>(1.0, side / 12);
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto check = [&](const QColor& c) {
        QPainterPath path;
        path.moveTo(r.left() + side * 0.29, r.top() + side * 0.52);
        path.lineTo(r.left() + side * 0.44, r.top() + side * 0.67);
        path.lineTo(r.left() + side * 0.72, r.top() + side * 0.36);
        painter.setPen(QPen(c, stroke * 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    switch (symbol) {
    case Symbol::circle:
        painter.setPen(pen);
        // Drawing the outline inset by a full stroke keeps the pen, which straddles the line,
        // inside the box. The brush is left as the caller set it.
        painter.drawEllipse(r.adjusted(stroke, stroke, -stroke, -stroke));
        break;
    case Symbol::checkmarkCircleFill:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(r.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
        check(Qt::white);
        break;
    case Symbol::checkmarkCircle:
        painter.setPen(pen);
        painter.drawEllipse(r.adjusted(stroke, stroke, -stroke, -stroke));
        check(color);
        break;
    case Symbol::person:
    case Symbol::person2: {
        auto figure = [&](QRectF f, bool filled) {
            painter.setPen(filled ? Qt::NoPen : pen);
            painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
            const qreal s = f.width();
            painter.drawEllipse(QRectF(f.left() + s * 0.32, f.top() + s * 0.1, s * 0.36, s * 0.36));
            QPainterPath body;
            // The curve rises only to about 0.64 of the height, while the head ends at 0.46, which
            // leaves a gap between head and shoulders.
            body.moveTo(f.left() + s * 0.12, f.top() + s * 0.92);
            body.cubicTo(f.left() + s * 0.12, f.top() + s * 0.55, f.left() + s * 0.88, f.top() + s * 0.55,
                         f.left() + s * 0.88, f.top() + s * 0.92);
            body.closeSubpath();
            painter.drawPath(body);
        };
        if (symbol == Symbol::person) {
            figure(r, false);
        } else {
            // Two figures at 0.7 of the side, the right one shifted by 0.3 so that together they
            // span the full width. The shift of 0.15 down centres them in height.
            figure(QRectF(r.left() + side * 0.3, r.top(), side * 0.7, side * 0.7).translated(0, side * 0.15), false);
            figure(QRectF(r.left(), r.top(), side * 0.7, side * 0.7).translated(0, side * 0.15), false);
        }
        break;
    }
    case Symbol::magnifyingGlass:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(r.left() + side * 0.1, r.top() + side * 0.1, side * 0.6, side * 0.6));
        // The lens has its centre at 0.4 and a radius of 0.3, so its rim crosses the diagonal at
        // about 0.61; the handle starts just beyond it.
        painter.drawLine(QPointF(r.left() + side * 0.62, r.top() + side * 0.62),
                         QPointF(r.right() - side * 0.08, r.bottom() - side * 0.08));
        break;
    case Symbol::building2Fill: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Both blocks end at 0.92 of the side (0.1 + 0.82 and 0.4 + 0.52), so they stand on one
        // ground line.
        painter.drawRect(QRectF(r.left() + side * 0.12, r.top() + side * 0.1, side * 0.46, side * 0.82));
        painter.drawRect(QRectF(r.left() + side * 0.62, r.top() + side * 0.4, side * 0.26, side * 0.52));
        QColor hole = color;
        hole.setAlphaF(0.0);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
                painter.drawRect(QRectF(r.left() + side * (0.2 + col * 0.2), r.top() + side * (0.2 + row * 0.2),
                                        side * 0.1, side * 0.1));
        break;
    }
    }
    painter.restore();
}

QFont ListPage::titleFont()
{
    // The generic family and the style hint together leave the choice of serif face to the system.
    // The size comes to 21 points, by the same 0.75 as font().
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(28 * 0.75);
    font.setWeight(QFont::Medium);
    return font;
}

QFont ListPage::font(qreal size, QFont::Weight weight)
{
    QFont f;
    f.setPointSizeF(size * 0.75); // 96 dots per inch: 0.75 of a point is one pixel
    f.setWeight(weight);
    return f;
}

QFont ListPage::subtitleFont() { return font(11.5); }

QLabel* ListPage::plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // By default a label guesses whether its text is rich; fixing the format shows any tags in the
    // text as typed characters.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

PageListView::PageListView(int maxColumnWidth, QWidget* parent)
    : QListView(parent)
    , m_maxColumnWidth(maxColumnWidth)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing is ever selected; the current index alone marks the row that the keyboard acts on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab or a click gives the rows the keyboard: after clicking a row, Up, Down
    // and Return go on from it.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The page's canvas colour, painted by the list itself: cheaper than letting
    // the page's styled background show through on every repaint.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void PageListView::updateGeometries()
{
    QListView::updateGeometries();
    // Room under the last row, only when the list scrolls anyway: giving a list
    // that fits a scroll range shows the bar, which lays the list out again,
    // which hides the bar, and so on without end.
    QScrollBar* bar = verticalScrollBar();
    // The base class has just worked out the range afresh, so the padding doesn't add up over
    // repeated calls: a maximum of 300 becomes 390 each time.
    if (model() && model()->rowCount() > 0 && bar->maximum() > 0)
        bar->setRange(0, bar->maximum() + ListPage::bottomPadding);
}

void PageListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (!hasFocus() || !currentIndex().isValid())
        return;
    // In the column the page lays its header and rows in: as wide as the filter
    // field above the list, not as the whole column with its padding.
    const QRect row = visualRect(currentIndex());
    // Drawn after the rows, so the ring lies on top of them. It takes the column's sides but stays
    // 1 pixel inside the row at top and bottom, clear of the neighbouring rows.
    const QRect column = ListPage::contentColumn(QRect(0, row.top(), viewport()->width(), row.height()), m_maxColumnWidth);
    const QRectF ring(column.left(), row.top() + 1, column.width(), row.height() - 2);
    QPainter p(viewport());
    Style::paintFocusRing(p, ring, 8, Style::palette(palette().color(QPalette::Window).lightness() < 128));
}

void PageListView::keyPressEvent(QKeyEvent* event)
{
    // Space stops here and doesn't reach the base class, which has its own use for it. With no
    // current row it is passed on like any other key.
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        emit spacePressed(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void PageListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The first row the keyboard can stop on (a section header is not one).
    if (!currentIndex().isValid() && model()) {
        // Runs only when there is no current row, so coming back to the list keeps the earlier
        // place. If no row is enabled, none becomes current and no ring is drawn.
        for (int row = 0; row < model()->rowCount(); ++row) {
            if (model()->flags(model()->index(row, 0)) & Qt::ItemIsEnabled) {
                setCurrentIndex(model()->index(row, 0));
                break;
            }
        }
    }
    viewport()->update();
}

void PageListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void PageListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // The ring moves with the current row.
    viewport()->update();
}

EmptyStateView::EmptyStateView(ListPage::Symbol symbol, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    auto* layout = new QVBoxLayout(this);
    // The top margin leaves room for the symbol that paintEvent() draws: it covers 80 to 120, and
    // the title starts at 132. Change the two together.
    layout->setContentsMargins(ListPage::horizontalPadding, 80 + 52, ListPage::horizontalPadding, 80);
    layout->setSpacing(6);
    QFont titleFont;
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    m_title = ListPage::plainLabel(QString(), titleFont, this);
    m_description = ListPage::plainLabel(QString(), QFont(), this);
    m_description->setProperty("merivaneRole", QStringLiteral("secondary"));
    m_description->setWordWrap(true);
    for (QLabel* label : {m_title, m_description}) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    // Takes up the spare height, so the texts stay right under the symbol however tall the view
    // is.
    layout->addStretch(1);
}

void EmptyStateView::setTexts(const QString& title, const QString& description)
{
    m_title->setText(title);
    m_description->setText(description);
}

QString EmptyStateView::title() const { return m_title->text(); }
QString EmptyStateView::description() const { return m_description->text(); }

void EmptyStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(width() / 2.0 - 20, 80, 40, 40);
    ListPage::drawSymbol(painter, m_symbol, box, ListPage::paletteFor(this).secondaryText);
}

PageFrame::PageFrame(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    setProperty("merivaneRole", QStringLiteral("canvas"));
    // Without this attribute a plain QWidget subclass doesn't paint the background that a style
    // sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(22);
    m_header = new PageHeader(title, subtitle, this);
    m_layout->addWidget(m_header);
}

void PageFrame::setHeaderAccessory(QWidget* accessory, Qt::Alignment alignment)
{
    m_header->setAccessory(accessory, alignment);
}

// The stretch of 1 gives the content all height the header doesn't need. The layout makes the page
// its parent. A second call adds another widget below the first and doesn't replace it.
void PageFrame::setContent(QWidget* content) { m_layout->addWidget(content, 1); }
