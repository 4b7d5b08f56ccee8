/*
 * Wires a directory page together. A search edit reaches the row model through the subclass's
 * callback, a change of the meetings through its reload(), and both end in showRows(), which picks
 * the list or the empty state from the row count. Clicks and activations on a row go the other
 * way, as the ID of a meeting to open.
 */
#include "DirectoryView.h"

#include "kit/ViewKit.h"

#include "DirectoryLayout.h"
#include "app/AppModel.h"

#include <QLineEdit>
#include <QVBoxLayout>

DirectoryView::DirectoryView(AppModel& model, const Page& page, QAbstractItemModel* rows,
                             std::function<void(const QString&)> setSearch, const QString& search, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_rows(rows)
    , m_emptyTitle(page.emptyTitle)
    , m_emptyText(page.emptyText)
{
    setWindowTitle(page.title);
    m_frame = new DirectoryLayout(page.title, page.subtitle, search, this);
    m_empty = new EmptyStateView(page.emptySymbol);
    m_list = new PageListView(DirectoryLayout::maxColumnWidth);
    // A view does not own its model, so the page takes it over and deletes it with itself.
    m_rows->setParent(this);
    m_delegate = new DirectoryRowDelegate(page.badge, DirectoryLayout::maxColumnWidth, this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height, so only the rows in sight are ever measured.
    m_list->setUniformItemSizes(true);
    m_frame->setBody(m_list, m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    connect(m_delegate, &DirectoryRowDelegate::openMeeting, this,
            [this](const QUuid& meetingID) { openMeetingLater(m_model, meetingID); });
    // Enter on a row opens its latest meeting, as its meeting link does.
    openMeetingOnActivation(m_list, m_model, DirectoryRole::LatestMeetingIDRole);
    connect(m_frame, &DirectoryLayout::searchChanged, this, [this, setSearch](const QString& text) {
        setSearch(text);
        showRows();
    });
    connect(&m_model, &AppModel::meetingsChanged, this, [this] { reload(); });
    // Loading state bears on the empty state's texts, so these signals refresh the page without
    // reloading the rows.
    for (auto signal : {&AppModel::isLoadingMeetingsChanged, &AppModel::meetingLoadProgressChanged})
        connect(&m_model, signal, this, &DirectoryView::showRows);
    // The search field got its text before anyone listened, so the filter is handed over here,
    // ahead of the subclass's first reload().
    setSearch(search);
}

QString DirectoryView::search() const { return m_frame->searchField()->text(); }
QLineEdit* DirectoryView::searchField() const { return m_frame->searchField(); }
bool DirectoryView::isShowingEmptyState() const { return m_frame->isShowingEmpty(); }

void DirectoryView::showRows()
{
    // Nobody found yet says nothing while the library is still being read.
    LibraryReading::setEmptyTexts(*m_empty, m_model, m_emptyTitle, m_emptyText);
    m_frame->showEmpty(m_rows->rowCount() == 0);
}
