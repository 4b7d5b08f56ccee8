/*
 * Builds the detail pane, the editor sheet's key handling and the list-and-detail screen that
 * concrete guide libraries derive from. Choosing a row stores the selected id, marks the row and
 * rebuilds the detail through the subclass's makeShownDetail; the detail's edit button comes back
 * as editShown. An open editor is tracked in m_editor and asks to be closed by a signal, not by a
 * dialog result. The view's constructor does not call the subclass's virtuals, so the subclass has
 * to trigger the first reload itself.
 */
#include "GuideLibraryView.h"

#include "kit/Icons.h"
#include "kit/Style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// ---- detail ----------------------------------------------------------------------------------

GuideDetail::GuideDetail(const QUuid& id, const QString& objectName, const Texts& texts, const Look& look,
                         QWidget* parent)
    : QWidget(parent), m_id(id)
{
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new GuideDetailScroll(this);
    m_scroll = scroll;
    layout->addWidget(scroll);
    m_column = scroll->column();
    m_column->setSpacing(look.columnSpacing);
    m_content = scroll->scrollArea()->widget();

    auto* header = new QHBoxLayout;
    m_header = header;
    header->setSpacing(look.headerSpacing);
    auto* tile = new SymbolTile(texts.symbol, look.tileSide, look.tileFontSize, TintedBox::Tint::blue, 0.1,
                                look.tileRadius, m_content);
    tile->setObjectName(QStringLiteral("detailSymbol"));
    m_tile = tile;
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    m_titles = titles;
    titles->setSpacing(look.titleSpacing);
    QLabel* name = GuideLook::label(texts.name, GuideLook::serif(28), false, m_content);
    name->setObjectName(QStringLiteral("detailName"));
    m_name = name;
    name->setWordWrap(true);
    titles->addWidget(name);
    QLabel* kind = GuideLook::label(texts.kind, GuideLook::body(), true, m_content);
    kind->setObjectName(QStringLiteral("detailSubtitle"));
    titles->addWidget(kind);
    header->addLayout(titles, 1);
    // A built-in item is copied, never edited.
    const QString symbol = texts.isBuiltIn ? QStringLiteral("doc.on.doc") : QStringLiteral("pencil");
    m_edit = new QPushButton(Icons::tinted(symbol, Qt::white),
                             texts.isBuiltIn ? QStringLiteral("Crear copia") : QStringLiteral("Editar"), m_content);
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_edit->setProperty("symbol", symbol);
    Style::setButtonLook(m_edit, Style::ButtonLook::capsuleProminent);
    header->addWidget(m_edit, 0, Qt::AlignTop);
    m_column->addLayout(header);

    connect(m_edit, &QPushButton::clicked, this, &GuideDetail::editRequested);
    connect(scroll, &GuideDetailScroll::columnWidthChanged, this, &GuideDetail::placeEditButton);
    // The header already holds the button beside the name, matching m_editBelow's initial false,
    // so this first call moves it only when the column is too narrow.
    placeEditButton();
}

void GuideDetail::placeEditButton()
{
    // Measured as the style sheet draws them.
    for (QWidget* w : {m_tile, static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_edit)})
        w->ensurePolished();
    // The least width the row needs: a tile of 44, a name of 120, a button of 90 and two gaps of
    // 12 make 278. A column of 277 sends the button below, one of 278 keeps it beside.
    const int spacing = m_header->spacing();
    const int beside = std::max(m_tile->sizeHint().width(), m_tile->minimumWidth()) + spacing + m_name->minimumSizeHint().width() + spacing
        + m_edit->sizeHint().width();
    const bool below = m_scroll->columnWidth() < beside;
    // An unchanged placement must stop here: a second pass through the else branch would take the
    // kind label out of m_titles instead of the spacer.
    if (below == m_editBelow)
        return;
    m_editBelow = below;
    if (below) {
        m_header->removeWidget(m_edit);
        m_titles->addSpacing(6);
        m_titles->addWidget(m_edit, 0, Qt::AlignLeft);
    } else {
        // m_titles holds name, kind, spacer and button here. With the button out, index count() -
        // 1 = 2 is the spacer, and takeAt passes its ownership to the caller, hence the delete.
        m_titles->removeWidget(m_edit);
        // The spacing added before it.
        delete m_titles->takeAt(m_titles->count() - 1);
        m_header->addWidget(m_edit, 0, Qt::AlignTop);
    }
}

// ---- editor sheet ----------------------------------------------------------------------------

void GuideEditorSheet::reject() { emit cancelRequested(); }

// QDialog would answer Return by clicking its default button, so the key stops here. Other keys go
// on to the base class, whose Escape handling calls reject() and so emits cancelRequested with the
// sheet still open.
void GuideEditorSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- library ---------------------------------------------------------------------------------

GuideLibraryView::GuideLibraryView(const QString& title, const QString& emptyTitle, const QString& emptySymbol,
                                   QWidget* parent)
    : QWidget(parent), m_frame(this, title, emptyTitle, emptySymbol)
{
    setWindowTitle(title);
    connect(m_frame.list->addButton(), &QToolButton::clicked, this, [this] { addItem(); });
    connect(m_frame.list, &GuideListPane::rowChosen, this, [this](const QUuid& id) { select(id); });
}

void GuideLibraryView::select(const std::optional<QUuid>& id)
{
    // Stored first, because makeShownDetail may read m_selectedID when showDetail runs.
    m_selectedID = id;
    m_frame.list->select(m_selectedID);
    showDetail();
}

void GuideLibraryView::reload()
{
    m_frame.list->setRows(rows(), m_selectedID);
    showDetail();
}

void GuideLibraryView::showDetail()
{
    // Built while the old detail still exists, so that their ids can be compared. Either may be
    // null: the old one before the first fill, the new one when no item shows.
    GuideDetail* next = makeShownDetail(m_frame.detailHost);
    // The same item shown again keeps its scroll position.
    const bool same = m_detail && next && m_detail->itemID() == next->itemID();
    if (next)
        connect(next, &GuideDetail::editRequested, this, [this] { editShown(); });
    m_frame.replaceDetail(m_detail, next, same);
    m_detail = next;
}

void GuideLibraryView::openSheet(GuideEditorSheet* sheet)
{
    m_editor = sheet;
    connect(sheet, &GuideEditorSheet::cancelRequested, this, &GuideLibraryView::closeEditor);
    sheet->open();
}

void GuideLibraryView::closeEditor()
{
    if (!m_editor)
        return;
    // m_editor is cleared first, so a repeated call finds nothing to close. The call may come from
    // the sheet's own cancelRequested, so deletion waits for the event loop instead of destroying
    // the sender in the middle of its signal.
    GuideEditorSheet* editor = m_editor;
    m_editor = nullptr;
    editor->hide();
    editor->deleteLater();
}
