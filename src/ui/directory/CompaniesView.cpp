/*
 * Delegation lets the base class, the search callback and m_rows share one new list model, which
 * each reload fills before the page chooses list or empty state.
 */
#include "CompaniesView.h"

#include "CompaniesListModel.h"
#include "app/AppModel.h"

CompaniesView::CompaniesView(AppModel& model, const QString& search, QWidget* parent)
    : CompaniesView(model, search, new CompaniesListModel, parent)
{
}

CompaniesView::CompaniesView(AppModel& model, const QString& search, CompaniesListModel* rows, QWidget* parent)
    : DirectoryView(model,
                    {QStringLiteral("Empresas"), QStringLiteral("Agrupadas localmente a partir de los dominios de participantes."),
                     ListPage::Symbol::building2Fill, QStringLiteral("Aún no hay empresas"),
                     QStringLiteral("Se agruparán por el dominio de correo de los participantes."),
                     DirectoryRowDelegate::Badge::building},
                    rows, [rows](const QString& text) { rows->setSearch(text); }, search, parent)
    , m_rows(rows)
{
    // Left to this constructor because a virtual call from the base constructor would not reach
    // this class, and m_rows is set only after the base is built.
    reload();
}

void CompaniesView::reload()
{
    m_rows->setLibrary(m_model.companies(), m_model.people(), m_model.meetings());
    showRows();
}
