/*
 * Builds a page's title block and keeps side margins in line with the shared page column. A
 * follower object, owned by the widget it serves, filters events of that widget and of its page
 * and derives the left and right margins anew from their current geometry. The header attaches a
 * follower to itself as the last step of its constructor, when its layout is already there to
 * receive margins.
 */
#include "PageHeader.h"

#include "ListPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

bool onCanvas(const QWidget* w) { return w->property("merivaneRole").toString() == QLatin1String("canvas"); }

class ColumnFollower final : public QObject {
public:
    explicit ColumnFollower(QWidget* widget)
        : QObject(widget)
        , m_widget(widget)
    {
        widget->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
            place();
            break;
        case QEvent::ParentChange:
            if (watched == m_widget)
                place();
            break;
        default:
            break;
        }
        // The filter only observes: returning true would keep resize, move and show events from
        // the widgets themselves.
        return false;
    }

private:
    void place()
    {
        QWidget* page = PageColumn::pageOf(m_widget);
        if (page != m_page) {
            if (m_page)
                m_page->removeEventFilter(this);
            m_page = page;
            if (page != m_widget)
                page->installEventFilter(this);
        }
        QLayout* layout = m_widget->layout();
        if (!layout)
            return;
        const QRect column = ListPage::contentColumn(page->rect(), ListPage::pageColumnWidth);
        const int x = m_widget->mapTo(page, QPoint(0, 0)).x();
        const int left = qMax(0, column.left() - x);
        // QRect::right() is the last pixel inside, hence the extra 1. For a widget at x 0, 1000
        // wide, and a column from 100 that is 800 wide, right() is 899 and the margin 1000 - 899 -
        // 1 = 100.
        const int right = qMax(0, x + m_widget->width() - column.right() - 1);
        QMargins margins = layout->contentsMargins();
        // New margins can resize the watched widgets and lead back here; stopping at equal values
        // ends that round.
        if (margins.left() == left && margins.right() == right)
            return;
        margins.setLeft(left);
        margins.setRight(right);
        layout->setContentsMargins(margins);
    }

    QWidget* m_widget;
    // Guarded, since a page the widget has left may be deleted before the next placement.
    QPointer<QWidget> m_page;
};

} // namespace

QWidget* PageColumn::pageOf(QWidget* widget)
{
    QWidget* page = widget;
    // Each match overwrites the one before, so the outermost canvas wins. The window itself is not
    // tested, and with no match the widget counts as its own page.
    for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (onCanvas(w))
            page = w;
    return page;
}

void PageColumn::follow(QWidget* widget) { new ColumnFollower(widget); }

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PageHeader"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, top, 0, 0);
    m_layout->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = ListPage::plainLabel(title, ListPage::titleFont(), this);
    m_title->setObjectName(QStringLiteral("PageTitle"));
    m_title->setProperty("merivaneRole", QStringLiteral("pageTitle"));
    texts->addWidget(m_title);
    // Tests for null, not empty: an empty but non-null subtitle still gets its label, while a null
    // one leaves the pointer null.
    if (!subtitle.isNull()) {
        m_subtitle = ListPage::plainLabel(subtitle, ListPage::subtitleFont(), this);
        m_subtitle->setObjectName(QStringLiteral("PageSubtitle"));
        m_subtitle->setProperty("merivaneRole", QStringLiteral("secondary"));
        texts->addWidget(m_subtitle);
    }
    m_row->addLayout(texts, 1);
    m_layout->addLayout(m_row);
    PageColumn::follow(this);
}

void PageHeader::setTitle(const QString& title) { m_title->setText(title); }

void PageHeader::setAccessory(QWidget* accessory, Qt::Alignment alignment)
{
    accessory->setParent(this);
    m_row->addWidget(accessory, 0, alignment);
}

void PageHeader::addBelow(QWidget* widget, int spacing)
{
    widget->setParent(this);
    m_layout->addSpacing(spacing);
    m_layout->addWidget(widget);
}
