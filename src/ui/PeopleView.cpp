/*
 * Shows the people as a searchable list, with an empty state in its place when no rows are left.
 * Rows come from the app model's people and meetings and are filled again whenever it reports a
 * change. The search text is held by the frame's field and passed on to the list model at each
 * edit.
 */
#include "PeopleView.h"

#include "AppModel.h"
#include "PeopleListModel.h"
#include "DirectoryLayout.h"
#include "DirectoryRowDelegate.h"

#include <QLineEdit>
#include <QVBoxLayout>

PeopleView::PeopleView(AppModel& model, const QString& search, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("Personas"));
    m_frame = new DirectoryLayout(QStringLiteral("Personas"), QStringLiteral("Participantes encontrados en eventos y reuniones."), search, this);
    m_empty = new EmptyStateView(ListPage::Symbol::person2);
    m_empty->setTexts(QStringLiteral("Aún no hay personas"), QStringLiteral("Aparecerán cuando una reunión tenga participantes del calendario."));
    m_list = new PageListView(DirectoryLayout::maxColumnWidth);
    m_rows = new PeopleListModel(this);
    m_delegate = new DirectoryRowDelegate(DirectoryRowDelegate::Badge::initials, DirectoryLayout::maxColumnWidth, this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height, so only the rows in sight are ever measured.
    m_list->setUniformItemSizes(true);
    m_frame->setBody(m_list, m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    // With this view as the context object, the connection ends when the view is destroyed, so the
    // lambda never runs on a dead one.
    connect(m_delegate, &DirectoryRowDelegate::openMeeting, this,
            [this](const QUuid& meetingID) { m_model.selectMeeting(meetingID, true); });
    connect(m_frame, &DirectoryLayout::searchChanged, this, [this](const QString& text) {
        m_rows->setSearch(text);
        showRows();
    });
    connect(&m_model, &AppModel::meetingsChanged, this, &PeopleView::reload);
    // Set before reload, so the first rows and the first choice of empty state already follow the
    // initial search.
    m_rows->setSearch(search);
    reload();
}

QString PeopleView::search() const { return m_frame->searchField()->text(); }
QLineEdit* PeopleView::searchField() const { return m_frame->searchField(); }
bool PeopleView::isShowingEmptyState() const { return m_frame->isShowingEmpty(); }

// The rows are replaced first, as showRows decides from their count.
void PeopleView::reload()
{
    m_rows->setLibrary(m_model.people(), m_model.meetings());
    showRows();
}

void PeopleView::showRows() { m_frame->showEmpty(m_rows->rowCount() == 0); }
