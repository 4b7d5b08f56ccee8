/*
 * Builds the people page over one list model, made before the base class so that both can hold it,
 * and refills that model whenever the base asks for a reload.
 */
#include "PeopleView.h"

#include "PeopleListModel.h"
#include "app/AppModel.h"

PeopleView::PeopleView(AppModel& model, const QString& search, QWidget* parent)
    : PeopleView(model, search, new PeopleListModel, parent)
{
}

PeopleView::PeopleView(AppModel& model, const QString& search, PeopleListModel* rows, QWidget* parent)
    : DirectoryView(model,
                    {QStringLiteral("Personas"), QStringLiteral("Participantes encontrados en eventos y reuniones."),
                     ListPage::Symbol::person2, QStringLiteral("Aún no hay personas"),
                     QStringLiteral("Aparecerán cuando una reunión tenga participantes del calendario."),
                     DirectoryRowDelegate::Badge::initials},
                    rows, [rows](const QString& text) { rows->setSearch(text); }, search, parent)
    , m_rows(rows)
{
    reload();
}

void PeopleView::reload()
{
    // The rows must be in place before showRows(), which decides on the empty state from the row
    // count.
    m_rows->setLibrary(m_model.people(), m_model.meetings());
    showRows();
}
