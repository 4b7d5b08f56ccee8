#include "DirectoryLayout.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>

namespace {
constexpr int fieldWidth = 180;
constexpr int fieldHeight = 31;
constexpr int glassSide = 13;
} // namespace

DirectorySearchField::DirectorySearchField(QWidget* parent)
    : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10 + glassSide + 7, 0, 10, 0);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(QStringLiteral("Buscar"));
    m_edit->setFrame(false);
    m_edit->setFixedWidth(fieldWidth);
    m_edit->setFont(ListPage::font(13));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    layout->addWidget(m_edit);
    setFixedHeight(fieldHeight);
    Style::ringFocusOf(m_edit, this, 9);
}

void DirectorySearchField::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ListPage::paletteFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = p.surface;
    fill.setAlphaF(0.78f);
    painter.setBrush(fill);
    painter.setPen(QPen(p.line, 0.7));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    ListPage::drawSymbol(painter, ListPage::Symbol::magnifyingGlass,
                         QRectF(10, (height() - glassSide) / 2.0, glassSide, glassSide), p.secondaryText);
}

DirectoryLayout::DirectoryLayout(const QString& title, const QString& subtitle, const QString& search, QWidget* parent)
    : PageFrame(title, subtitle, maxColumnWidth, parent)
{
    m_search = new DirectorySearchField(this);
    m_search->lineEdit()->setText(search);
    setHeaderAccessory(m_search, Qt::AlignBottom);
    // No submit step: the lists follow every keystroke.
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, &DirectoryLayout::searchChanged);
}

void DirectoryLayout::setBody(QWidget* list, QWidget* empty)
{
    m_body = new QStackedWidget(this);
    m_list = list;
    m_empty = empty;
    m_body->addWidget(empty);
    m_body->addWidget(list);
    setContent(m_body);
}

void DirectoryLayout::showEmpty(bool empty) { m_body->setCurrentWidget(empty ? m_empty : m_list); }

bool DirectoryLayout::isShowingEmpty() const { return m_body && m_body->currentWidget() == m_empty; }
