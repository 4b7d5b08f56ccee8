/*
 * Stacks a search field over a two-page body, one page for the list and one for its empty state,
 * and passes each text change on as a signal.
 */
#include "DirectoryLayout.h"

#include "kit/PageHeader.h"
#include "kit/ViewKit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>

DirectoryLayout::DirectoryLayout(const QString& title, const QString& subtitle, const QString& search, QWidget* parent)
    : PageFrame(title, subtitle, parent)
{
    m_search = new SearchField(QStringLiteral("Buscar"), this);
    // Set before the connection below, so the starting text emits no searchChanged; the owner has
    // to apply it to its rows itself.
    m_search->lineEdit()->setText(search);
    header()->addBelow(m_search, 13);
    // No submit step: the lists follow every keystroke.
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, &DirectoryLayout::searchChanged);
}

QLineEdit* DirectoryLayout::searchField() const { return m_search->lineEdit(); }

void DirectoryLayout::setBody(QWidget* list, QWidget* empty)
{
    m_body = new QStackedWidget(this);
    m_list = list;
    m_empty = empty;
    // A stack shows the first page it is given, so the empty state is up until showEmpty(false).
    m_body->addWidget(empty);
    m_body->addWidget(list);
    setContent(m_body);
}

void DirectoryLayout::showEmpty(bool empty) { m_body->setCurrentWidget(empty ? m_empty : m_list); }

bool DirectoryLayout::isShowingEmpty() const { return m_body && m_body->currentWidget() == m_empty; }
