/*
 * Shows the companies as a searchable list and swaps in an empty state when there are no rows. The
 * app model's change signal refills the list model, and typing in the search field changes its
 * filter; both paths end by choosing between list and empty state. A click that opens a meeting
 * goes from the row delegate to the app model.
 */
#include "CompaniesView.h"

#include "AppModel.h"
#include "CompaniesListModel.h"
#include "DirectoryLayout.h"
#include "DirectoryRowDelegate.h"

#include <QLineEdit>
#include <QVBoxLayout>

CompaniesView::CompaniesView(AppModel& model, const QString& search, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("Empresas"));
    m_frame = new DirectoryLayout(QStringLiteral("Empresas"), QStringLiteral("Agrupadas localmente a partir de los dominios de participantes."), search, this);
    m_empty = new EmptyStateView(ListPage::Symbol::building2Fill);
    m_empty->setTexts(QStringLiteral("Aún no hay empresas"), QStringLiteral("Se agruparán por el dominio de correo de los participantes."));
    m_list = new PageListView(DirectoryLayout::maxColumnWidth);
    // The list view takes ownership of neither its model nor its delegate, so both get this view
    // as parent.
    m_rows = new CompaniesListModel(this);
    m_delegate = new DirectoryRowDelegate(DirectoryRowDelegate::Badge::building, DirectoryLayout::maxColumnWidth, this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    // Every row has the same height, so only the rows in sight are ever measured.
    m_list->setUniformItemSizes(true);
    m_frame->setBody(m_list, m_empty);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    connect(m_delegate, &DirectoryRowDelegate::openMeeting, this,
            [this](const QUuid& meetingID) { m_model.selectMeeting(meetingID, true); });
    connect(m_frame, &DirectoryLayout::searchChanged, this, [this](const QString& text) {
        m_rows->setSearch(text);
        showRows();
    });
    connect(&m_model, &AppModel::meetingsChanged, this, &CompaniesView::reload);
    // The frame received the initial search as text for its field; the list model needs it
    // separately, before the first fill.
    m_rows->setSearch(search);
    reload();
}

QString CompaniesView::search() const { return m_frame->searchField()->text(); }
QLineEdit* CompaniesView::searchField() const { return m_frame->searchField(); }
bool CompaniesView::isShowingEmptyState() const { return m_frame->isShowingEmpty(); }

void CompaniesView::reload()
{
    m_rows->setLibrary(m_model.companies(), m_model.people(), m_model.meetings());
    showRows();
}

// Reads the row count as it stands, so it must run after the rows have changed.
void CompaniesView::showRows() { m_frame->showEmpty(m_rows->rowCount() == 0); }
