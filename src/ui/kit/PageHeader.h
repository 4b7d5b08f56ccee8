#pragma once
// The one place of a page's title: every destination lays its header out here,
// so that its title starts at the same point of the window whichever page shows
// (the meeting's own title, under the detail's navigation row, starts at the
// same x through the same page column).
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace PageColumn {
// Keeps the side margins of `widget`'s layout such that what it lays out fills the
// page column (ListPage::contentColumn of ListPage::pageColumnWidth) of the page
// the widget is on: the outermost ancestor drawn on the canvas, measured whatever
// column or scroll area lies between. The top and bottom margins stay as set.
void follow(QWidget* widget);
// The page `widget` is on.
QWidget* pageOf(QWidget* widget);
} // namespace PageColumn

// The header of a page: the serif title and, under it, the subtitle where there is
// one, an accessory at the right of them, and what goes under them across the
// column (a filter). Placed across the page's whole width, at its top edge.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    // From the page's top edge, under the window's top bar, to the title.
    static constexpr int top = 22;

    PageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    void setTitle(const QString& title);
    // At the right of the title (and subtitle), aligned as given.
    void setAccessory(QWidget* accessory, Qt::Alignment alignment);
    // Under the titles, the column's width, `spacing` below what is above it.
    void addBelow(QWidget* widget, int spacing);

private:
    QVBoxLayout* m_layout;
    QHBoxLayout* m_row;
    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
};
