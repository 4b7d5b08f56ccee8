#pragma once
// Pieces shared by the scrolling list pages (tasks, people, companies): the page
// frame with its serif title, the list view that keeps a centred column and room
// below the last row for the floating ask bar, the empty state, the small
// symbols drawn by the row delegates, and the short date of the rows.
#include "Style.h"
#include "records/Timestamp.h"

#include <QListView>
#include <QLocale>
#include <QWidget>

class PageHeader;
class QLabel;
class QPainter;
class QVBoxLayout;

namespace ListPage {

constexpr int horizontalPadding = 22;
constexpr int bottomPadding = 90;
// The widest column of every destination's page: with the padding above, each
// page's title starts at one place, so it stays still when the destination changes.
constexpr int pageColumnWidth = 720;

// The appearance a widget is drawn in, read from its palette.
bool isDark(const QWidget* widget);
Style::Palette paletteFor(const QWidget* widget);

// The locale's abbreviated date without the time: "14 dic 2026", "Dec 14, 2026".
QString abbreviatedDate(Timestamp when, const QLocale& locale = QLocale());

// The column a page lays its content in: at most `maxWidth` wide, centred,
// padded on both sides.
QRect contentColumn(const QRect& area, int maxWidth);

enum class Symbol { circle, checkmarkCircleFill, checkmarkCircle, person, person2, magnifyingGlass, building2Fill };
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);

// The system font at a size given in the design's points (one point, one pixel).
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
QFont titleFont();
QFont subtitleFont();

// A label that only ever shows plain text.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);

} // namespace ListPage

// A list view whose rows are painted in a centred column and which scrolls on
// past the last row, so the floating ask bar never covers it.
class PageListView : public QListView {
    Q_OBJECT
public:
    PageListView(int maxColumnWidth, QWidget* parent = nullptr);
    int maxColumnWidth() const { return m_maxColumnWidth; }

signals:
    // Space on the current row (its toggle, where a row has one).
    void spacePressed(const QModelIndex& index);

protected:
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent* event) override;
    // Reached with Tab: Up and Down move the current row, Enter or Return emit
    // activated(), and the current row wears the focus ring.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    int m_maxColumnWidth;
};

// A symbol, a title and a description, centred: shown in place of an empty list.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(ListPage::Symbol symbol, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& description);
    QString title() const;
    QString description() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ListPage::Symbol m_symbol;
    QLabel* m_title;
    QLabel* m_description;
};

// The frame of a page: its header (PageHeader: title and subtitle at the left,
// an accessory at the right) over the content.
class PageFrame : public QWidget {
    Q_OBJECT
public:
    PageFrame(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    // Places `accessory` at the right of the header, aligned as given.
    void setHeaderAccessory(QWidget* accessory, Qt::Alignment alignment);
    // The content fills the rest of the page, full width (lists draw their own column).
    void setContent(QWidget* content);
    PageHeader* header() const { return m_header; }

private:
    QVBoxLayout* m_layout;
    PageHeader* m_header;
};
