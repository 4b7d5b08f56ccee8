/*
 * Shows the sales priorities of the model's meetings as a list in sections, with an empty state
 * when there are none. rebuild() asks SalesPriorityEngine for the priorities and gives them to
 * SalesPriorityListModel, which flattens them into header and entry rows. SalesPriorityDelegate
 * computes one geometry per row, used for measuring, for painting and by the list view for hit
 * testing, so the three must stay in step. The view turns clicks into "complete" or "open"
 * signals, which SalesTodayView passes to the model. Completing a task rebuilds the list at once,
 * while changes announced by the model are gathered into one queued rebuild.
 */
#include "SalesTodayView.h"

#include "clock/Clock.h"
#include "kit/ViewKit.h"

#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ShellLook.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

// ---- Rows -----------------------------------------------------------------------------------

namespace {
// Sections appear in this order. A kind missing here would get no section, and its entries no
// rows.
constexpr SalesPriorityKind kindOrder[] = {SalesPriorityKind::overdueTask, SalesPriorityKind::upcomingTask,
                                           SalesPriorityKind::dealRisk, SalesPriorityKind::needsAnalysis};
} // namespace

SalesPriorityListModel::SalesPriorityListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Makes one header per kind that occurs, followed by its entries in the order given. Two overdue
// tasks and one deal risk become five rows: header (count 2, first section), entry with divider,
// entry without, header (count 1), entry without.
std::vector<SalesPriorityListModel::Item> SalesPriorityListModel::items(const std::vector<SalesPriority>& priorities)
{
    std::vector<Item> out;
    for (SalesPriorityKind kind : kindOrder) {
        // Pointers into the argument, used only within this call; the rows themselves hold copies.
        std::vector<const SalesPriority*> section;
        for (const SalesPriority& priority : priorities)
            if (priority.kind == kind)
                section.push_back(&priority);
        if (section.empty())
            continue;
        // out.empty() is read before the header is added, so it is true only for the first section
        // shown, whichever kind that is.
        out.push_back(Item{kind, int(section.size()), out.empty(), std::nullopt, false});
        for (std::size_t i = 0; i < section.size(); ++i)
            out.push_back(Item{kind, 0, false, *section[i], i + 1 < section.size()});
    }
    return out;
}

// The reset makes views drop their current index and selection, so a caller that wants to keep the
// keyboard's place must set it again.
void SalesPriorityListModel::setPriorities(const std::vector<SalesPriority>& priorities)
{
    beginResetModel();
    m_items = items(priorities);
    // One slot per row, headers included, so that the same row number indexes both lists.
    // Assigning also discards the texts of the former rows.
    m_dateTexts.assign(m_items.size(), std::nullopt);
    m_entries = int(priorities.size());
    endResetModel();
}

int SalesPriorityListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

Qt::ItemFlags SalesPriorityListModel::flags(const QModelIndex& index) const
{
    // A header is neither enabled nor selectable, so the keyboard passes over it. SalesTodayView
    // also tells entries from headers by the enabled flag.
    if (index.isValid() && index.row() < int(m_items.size()) && !m_items[std::size_t(index.row())].entry)
        return Qt::ItemNeverHasChildren;
    return QAbstractListModel::flags(index) | Qt::ItemNeverHasChildren;
}

// Header rows answer the entry roles with empty strings and null IDs, so callers can ask for any
// role without checking the row's type first.
QVariant SalesPriorityListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const Item& item = m_items[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return item.entry ? item.entry->title : displayName(item.kind);
    case IsHeaderRole: return !item.entry.has_value();
    case KindRole: return int(item.kind);
    case CountRole: return item.count;
    case FirstSectionRole: return item.firstSection;
    case IDRole: return item.entry ? item.entry->id() : QString();
    case MeetingIDRole: return item.entry ? item.entry->meetingID : QUuid();
    // A null ID means that the row has no task to complete; painting, hit testing and the Space
    // key all decide by it.
    case ActionItemIDRole: return item.entry ? item.entry->actionItemID.value_or(QUuid()) : QUuid();
    case DetailRole: return item.entry ? item.entry->detail : QString();
    case DateTextRole: {
        // The date is formatted when first asked for and then kept, since measuring and painting
        // ask repeatedly. An entry without a date stores an empty string, which differs from the
        // unset slot and so is not worked out again.
        std::optional<QString>& text = m_dateTexts[std::size_t(index.row())];
        if (!text)
            text = item.entry && item.entry->date ? ListPage::abbreviatedDate(*item.entry->date) : QString();
        return *text;
    }
    case DividerRole: return item.divider;
    default: return {};
    }
}

QString SalesPriorityListModel::symbol(SalesPriorityKind kind)
{
    switch (kind) {
    case SalesPriorityKind::overdueTask: return QStringLiteral("exclamationmark");
    case SalesPriorityKind::upcomingTask: return QStringLiteral("clock");
    case SalesPriorityKind::dealRisk: return QStringLiteral("shield.lefthalf.filled");
    case SalesPriorityKind::needsAnalysis: return QStringLiteral("sparkles");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can report a kind added without a symbol.
    return QStringLiteral("sparkles");
}

QColor SalesPriorityListModel::color(SalesPriorityKind kind)
{
    switch (kind) {
    case SalesPriorityKind::overdueTask: return ShellLook::red();
    case SalesPriorityKind::upcomingTask: return ShellLook::orange();
    case SalesPriorityKind::dealRisk: return ShellLook::purple();
    case SalesPriorityKind::needsAnalysis: return Style::blue();
    }
    return Style::blue();
}

// ---- Drawing --------------------------------------------------------------------------------

namespace {
// The spacing above a section and the gap under its header are part of the header row's height.
// sizeHint() and paint() both apply the spacing and have to agree on it.
constexpr int sectionSpacing = 26;
constexpr int headerGap = 6; // between a section's header and its first row
constexpr int padX = 7;
constexpr int padY = 11;
constexpr int markSide = 18;
constexpr int spacing = 12;
constexpr int lineGap = 4;
constexpr int dateGap = 6;
constexpr int chevronSide = 9;
constexpr int dividerInset = 34;
constexpr int detailLines = 2;

// An item view's viewport excludes the scroll bar, so rows are measured at the width they are
// painted in. The 720 stands in when there is no widget at all.
int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 720;
}

// Used both for measuring and for drawing, so the room reserved for the date includes its leading
// dot.
QString dateLabel(const QString& dateText)
{
    return dateText.isEmpty() ? QString() : QStringLiteral("· ") + dateText;
}
} // namespace

SalesPriorityDelegate::SalesPriorityDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont SalesPriorityDelegate::sectionFont()
{
    QFont f(QStringLiteral("serif"));
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(18);
    f.setWeight(QFont::Medium);
    return f;
}

QFont SalesPriorityDelegate::countFont() { return ListPage::font(10, QFont::DemiBold); }
QFont SalesPriorityDelegate::titleFont() { return ListPage::font(12.5, QFont::Medium); }
QFont SalesPriorityDelegate::detailFont() { return ListPage::font(10.5); }

// Takes only the vertical position and height from rect; the horizontal place comes from the
// view's width. That is why sizeHint() can pass an empty rectangle. For a header only the row
// itself is filled in.
SalesPriorityDelegate::Geometry SalesPriorityDelegate::geometry(const QRect& rect, const QWidget* view,
                                                                const QModelIndex& index) const
{
    Geometry g;
    const QRect column = ListPage::contentColumn(QRect(0, rect.top(), viewportWidth(view), rect.height()), maxColumnWidth);
    g.row = QRect(column.left(), rect.top(), column.width(), rect.height());
    if (index.data(SalesPriorityListModel::IsHeaderRole).toBool())
        return g;

    // Only the left, top and right of this rectangle are used below: with sizeHint()'s empty
    // rectangle its height is negative.
    const QRect inner = g.row.adjusted(padX, padY, -padX, -padY);
    const QFontMetrics tm(titleFont()), dm(detailFont());
    // Top-aligned: the mark and the chevron sit beside the title's first line.
    g.mark = QRect(inner.left(), inner.top() + (tm.height() - markSide) / 2, markSide, markSide);
    g.chevron = QRect(inner.right() + 1 - chevronSide, inner.top() + (tm.height() - chevronSide) / 2, chevronSide,
                      chevronSide);
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 with width 700, the
    // mark starts at 7 and ends before 25, the text starts at 37, the chevron at 684, and the text
    // is 684 - 12 - 37 = 635 wide.
    const int textLeft = g.mark.right() + 1 + spacing;
    const int textWidth = std::max(40, g.chevron.left() - spacing - textLeft);
    // The height of 100000 is in effect unlimited, so the title wraps over as many lines as it
    // needs and is never cut.
    const QRect titleBounds = tm.boundingRect(QRect(textLeft, inner.top(), textWidth, 100000),
                                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                              index.data(Qt::DisplayRole).toString());
    g.title = QRect(textLeft, inner.top(), textWidth, std::max(tm.height(), titleBounds.height()));

    const QString date = dateLabel(index.data(SalesPriorityListModel::DateTextRole).toString());
    const int dateWidth = date.isEmpty() ? 0 : dm.horizontalAdvance(date) + 1;
    // The date's room is taken off before the detail is shortened: with a text width of 635 and a
    // date 60 wide, the detail gets 635 - 66 = 569.
    const int detailRoom = std::max(20, textWidth - (dateWidth ? dateWidth + dateGap : 0));
    // The shortened text is kept in the geometry, so paint() draws exactly the text that was
    // measured here.
    const QString& detail = g.detailText = ShellLook::elidedLines(
        index.data(SalesPriorityListModel::DetailRole).toString(), detailFont(), detailRoom, detailLines);
    // An empty detail still counts as one line high, which leaves the date a line to stand on and
    // keeps the row's height.
    const QRect detailBounds = detail.isEmpty() ? QRect(0, 0, 0, dm.height())
                                                : dm.boundingRect(QRect(0, 0, detailRoom, 100000),
                                                                  Qt::AlignLeft | Qt::AlignTop, detail);
    const int lineTop = g.title.bottom() + 1 + lineGap;
    const int lineHeight = std::max(dm.height(), detailBounds.height());
    g.detail = QRect(textLeft, lineTop, std::min(detailRoom, detailBounds.width() + 1), lineHeight);
    if (dateWidth) {
        // The date follows the end of the detail text, or starts at the text's left edge when
        // there is none. Beside a detail of two lines it is centred vertically.
        const int dateLeft = detail.isEmpty() ? textLeft : g.detail.right() + 1 + dateGap;
        g.date = QRect(dateLeft, lineTop + (lineHeight - dm.height()) / 2, dateWidth, dm.height());
    }
    // The area that opens the meeting: from the title's top to the bottom of the second line,
    // across the full width up to the chevron's spacing and not just over the words.
    g.text = QRect(textLeft, g.title.top(), g.chevron.left() - spacing - textLeft, lineTop + lineHeight - g.title.top());
    return g;
}

// The width of 100 is nominal, since geometry() takes the real one from the view. The height
// depends on that width through the wrapped title, so it has to be asked for again after a resize.
QSize SalesPriorityDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(SalesPriorityListModel::IsHeaderRole).toBool()) {
        const int top = index.data(SalesPriorityListModel::FirstSectionRole).toBool() ? 0 : sectionSpacing;
        return QSize(100, top + QFontMetrics(sectionFont()).height() + headerGap);
    }
    const Geometry g = geometry(QRect(0, 0, 0, 0), option.widget, index);
    // The row was laid out from y = 0, so the lowest bottom + 1 is the height used so far. A title
    // 17 high and a detail of 14 end at 11 + 17 + 4 + 14 = 46, and the lower padding makes 57.
    return QSize(100, std::max(g.text.bottom(), g.mark.bottom()) + 1 + padY);
}

void SalesPriorityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Style::Palette p = ListPage::paletteFor(option.widget);
    const Geometry g = geometry(option.rect, option.widget, index);
    const auto kind = SalesPriorityKind(index.data(SalesPriorityListModel::KindRole).toInt());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (index.data(SalesPriorityListModel::IsHeaderRole).toBool()) {
        // The same test as in sizeHint(): the first header starts at the row's top, later ones
        // leave the 26 pixels of section spacing empty above them.
        const int top = option.rect.top() + (index.data(SalesPriorityListModel::FirstSectionRole).toBool() ? 0 : sectionSpacing);
        const QFontMetrics sm(sectionFont());
        const QRect line(g.row.left(), top, g.row.width(), sm.height());
        const QString count = QString::number(index.data(SalesPriorityListModel::CountRole).toInt());
        const QFontMetrics cm(countFont());
        const int countWidth = cm.horizontalAdvance(count) + 1;
        painter->setFont(countFont());
        painter->setPen(p.secondaryText);
        painter->drawText(QRect(line.right() + 1 - countWidth, line.top(), countWidth, line.height()),
                          Qt::AlignRight | Qt::AlignVCenter, count);
        painter->setFont(sectionFont());
        painter->setPen(p.text);
        // The count is placed first, and the title is elided to what remains with a gap of 8, so a
        // long title cannot run into the number.
        painter->drawText(line.adjusted(0, 0, -countWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          sm.elidedText(displayName(kind), Qt::ElideRight, line.width() - countWidth - 8));
        painter->restore();
        return;
    }

    const QColor tint = SalesPriorityListModel::color(kind);
    // A circle marks a row whose task can be completed by clicking it, under the same condition as
    // in partAt(); other rows show the symbol of their kind.
    if (!index.data(SalesPriorityListModel::ActionItemIDRole).toUuid().isNull())
        ListPage::drawSymbol(*painter, ListPage::Symbol::circle, QRectF(g.mark).adjusted(0.5, 0.5, -0.5, -0.5), tint);
    else
        Icons::tinted(SalesPriorityListModel::symbol(kind), tint).paint(painter, g.mark.adjusted(2, 2, -2, -2));

    painter->setFont(titleFont());
    painter->setPen(p.text);
    painter->drawText(g.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());

    painter->setFont(detailFont());
    painter->setPen(p.secondaryText);
    painter->drawText(g.detail.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, g.detailText);
    if (!g.date.isEmpty())
        painter->drawText(g.date, Qt::AlignLeft | Qt::AlignVCenter,
                          dateLabel(index.data(SalesPriorityListModel::DateTextRole).toString()));

    Icons::tinted(QStringLiteral("chevron.right"), ShellLook::tertiaryText(p)).paint(painter, g.chevron);

    if (index.data(SalesPriorityListModel::DividerRole).toBool()) {
        // Without antialiasing the line stays one crisp pixel on the row's last line. The
        // restore() below brings the former setting back.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(p.line, 1));
        const int y = option.rect.bottom();
        painter->drawLine(g.row.left() + dividerInset, y, g.row.right(), y);
    }
    painter->restore();
}

// ---- List -----------------------------------------------------------------------------------

SalesPriorityListView::SalesPriorityListView(SalesPriorityDelegate* delegate, QWidget* parent)
    : PageListView(SalesPriorityDelegate::maxColumnWidth, parent)
    , m_delegate(delegate)
{
    setItemDelegate(delegate);
}

// Writes the row even when the answer is none, and -1 when the point is on no row. The chevron and
// the spaces between the parts count as none.
SalesPriorityListView::Part SalesPriorityListView::partAt(const QPoint& point, int* row) const
{
    const QModelIndex index = indexAt(point);
    if (row)
        *row = index.row();
    if (!index.isValid() || index.data(SalesPriorityListModel::IsHeaderRole).toBool())
        return Part::none;
    const SalesPriorityDelegate::Geometry g = m_delegate->geometry(visualRect(index), this, index);
    // The target is 4 pixels larger on each side than the mark, 26 instead of 18. It stays clear
    // of the text, which starts 12 pixels after the mark.
    if (!index.data(SalesPriorityListModel::ActionItemIDRole).toUuid().isNull() && g.mark.adjusted(-4, -4, 4, 4).contains(point))
        return Part::complete;
    if (g.text.contains(point))
        return Part::open;
    return Part::none;
}

void SalesPriorityListView::mousePressEvent(QMouseEvent* event)
{
    // Clears a flag left by a double click whose release never arrived, so that it cannot swallow
    // this click.
    m_ignoreRelease = false;
    int row = -1;
    m_pressedPart = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &row) : Part::none;
    // Remembers the entry's ID and not only its row, because the list may be rebuilt between press
    // and release and another entry may then be in that row.
    m_pressedID = m_pressedPart == Part::none ? QString()
                                              : model()->index(row, 0).data(SalesPriorityListModel::IDRole).toString();
    PageListView::mousePressEvent(event);
}

void SalesPriorityListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click already acted, and its row may be gone: the second one
    // must not land on whatever moved into its place.
    m_ignoreRelease = true;
    m_pressedPart = Part::none;
    event->accept();
}

void SalesPriorityListView::mouseReleaseEvent(QMouseEvent* event)
{
    PageListView::mouseReleaseEvent(event);
    // The pressed state is copied and cleared before anything is emitted, so every way out of this
    // method leaves none behind for the next click.
    const Part pressed = m_pressedPart;
    const QString pressedID = m_pressedID;
    m_pressedPart = Part::none;
    m_pressedID.clear();
    if (m_ignoreRelease) {
        m_ignoreRelease = false;
        return;
    }
    if (event->button() != Qt::LeftButton || pressed == Part::none)
        return;
    int row = -1;
    // A click counts only if it is released on the same part of the same entry; dragging from the
    // mark to the title does nothing.
    if (partAt(event->position().toPoint(), &row) != pressed)
        return;
    const QModelIndex index = model()->index(row, 0);
    if (index.data(SalesPriorityListModel::IDRole).toString() != pressedID)
        return;
    // All IDs are read before the signal goes out: completing resets the list model, after which
    // this index is no longer valid.
    const QUuid meetingID = index.data(SalesPriorityListModel::MeetingIDRole).toUuid();
    if (pressed == Part::complete)
        emit completeClicked(meetingID, index.data(SalesPriorityListModel::ActionItemIDRole).toUuid());
    else
        emit openClicked(meetingID);
}

// ---- Screen ---------------------------------------------------------------------------------

SalesTodayView::SalesTodayView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("Hoy"));
    auto* frame = new PageFrame(QStringLiteral("Hoy"),
                                QStringLiteral("Lo que necesita atención, ordenado desde tu biblioteca local."),
                                this);
    m_body = new QStackedWidget(frame);
    m_empty = new EmptyStateView(ListPage::Symbol::checkmarkCircle, m_body);
    m_empty->setObjectName(QStringLiteral("todayEmptyState"));
    m_delegate = new SalesPriorityDelegate(this);
    m_list = new SalesPriorityListView(m_delegate, m_body);
    m_list->setObjectName(QStringLiteral("todayList"));
    m_rows = new SalesPriorityListModel(this);
    m_list->setModel(m_rows);
    // Titles wrap, so the rows follow the width; a long list is laid out in batches.
    m_list->setWordWrap(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(50);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    frame->setContent(m_body);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    connect(m_list, &SalesPriorityListView::completeClicked, this, [this](const QUuid& meetingID, const QUuid& itemID) {
        // Should the toggle itself queue a rebuild, the direct one below clears the pending flag
        // and the queued call then does nothing.
        m_model.toggleActionItem(meetingID, itemID);
        // The row leaves before the next click can reach it.
        rebuild();
    });
    connect(m_list, &SalesPriorityListView::openClicked, this, [this](const QUuid& meetingID) {
        // Opening a meeting replaces this screen: not while its list is handling the click.
        openMeetingLater(m_model, meetingID);
    });
    // The keyboard's click on the current row: Return opens its meeting, Space completes its task.
    openMeetingOnActivation(m_list, m_model, SalesPriorityListModel::MeetingIDRole);
    connect(m_list, &PageListView::spacePressed, this, [this](const QModelIndex& index) {
        const QUuid meetingID = index.data(SalesPriorityListModel::MeetingIDRole).toUuid();
        const QUuid itemID = index.data(SalesPriorityListModel::ActionItemIDRole).toUuid();
        if (meetingID.isNull() || itemID.isNull())
            return;
        // The row number is saved now, because the rebuild makes the index stale.
        const int row = index.row();
        m_model.toggleActionItem(meetingID, itemID);
        rebuild();
        // The keyboard goes on at the entry that took the completed one's place.
        const int rows = m_rows->rowCount();
        auto isEntry = [this](int r) { return bool(m_rows->flags(m_rows->index(r, 0)) & Qt::ItemIsEnabled); };
        // Looks forward from the old row, past headers. With rows header, A, B, header, C,
        // completing B leaves a header in row 2, so C in row 3 is chosen.
        int next = row;
        while (next < rows && !isEntry(next))
            ++next;
        if (next >= rows) {
            // Nothing follows, so it looks backward from the end. In the same list, completing C
            // leaves three rows, and min(4, 3) - 1 = 2 selects B. If the list is now empty, next
            // ends at -1 and no row is made current.
            next = qMin(row, rows) - 1;
            while (next >= 0 && !isEntry(next))
                --next;
        }
        if (next >= 0)
            m_list->setCurrentIndex(m_rows->index(next, 0));
    });
    for (auto signal : {&AppModel::meetingsChanged, &AppModel::isLoadingMeetingsChanged, &AppModel::meetingLoadProgressChanged})
        connect(&m_model, signal, this, &SalesTodayView::scheduleRebuild);
    m_styledDark = ShellLook::isDark();
    // The first fill is direct, so the screen is complete when the constructor returns.
    rebuild();
}

bool SalesTodayView::isShowingEmptyState() const { return m_body->currentWidget() == m_empty; }

QStringList SalesTodayView::sectionTitles() const
{
    QStringList out;
    for (const SalesPriorityListModel::Item& item : m_rows->allItems())
        if (!item.entry)
            out << displayName(item.kind);
    return out;
}

// Walks the same header rows as sectionTitles(), so the two lists match position by position.
QList<int> SalesTodayView::sectionCounts() const
{
    QList<int> out;
    for (const SalesPriorityListModel::Item& item : m_rows->allItems())
        if (!item.entry)
            out << item.count;
    return out;
}

void SalesTodayView::scheduleRebuild()
{
    // However many changes one turn of the event loop brings, one rebuild follows.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // The flag is tested again when the call arrives, since a direct rebuild may have done the
    // work meanwhile. With this object as context, Qt drops the call if the screen is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] {
        if (m_rebuildPending)
            rebuild();
    }, Qt::QueuedConnection);
}

void SalesTodayView::rebuild()
{
    // Cleared before the work starts, so a change announced during the rebuild can still queue
    // another one.
    m_rebuildPending = false;
    ++m_rebuilds;
    const std::vector<SalesPriority> priorities = SalesPriorityEngine::priorities(m_model.meetings(), Clock::now());
    m_rows->setPriorities(priorities);
    // Nothing to attend to yet says nothing while the library is still being read.
    LibraryReading::setEmptyTexts(
        *m_empty, m_model, QStringLiteral("Todo al día"),
        QStringLiteral("Las tareas con fecha, conversaciones en riesgo y análisis pendientes aparecerán aquí."));
    // The cast gives both branches of the conditional the common type QWidget*.
    m_body->setCurrentWidget(priorities.empty() ? static_cast<QWidget*>(m_empty) : m_list);
}

bool SalesTodayView::event(QEvent* event)
{
    if (ShellLook::appearanceChanged(event, m_styledDark)) {
        // Rows look up their colours each time they are painted, so a change of appearance needs a
        // repaint and no new rows. They are drawn on the viewport, which is therefore what gets
        // updated.
        m_list->viewport()->update();
        m_empty->update();
    }
    return QWidget::event(event);
}
