/*
 * Supplies the widgets and helpers from which the guide screens are put together.
 * GuideLibraryFrame sets a GuideListPane beside a stack; the pane reports a user's choice through
 * rowChosen, and replaceDetail then swaps the detail or falls back to the empty state. Colours are
 * looked up at paint time, or again by a Repainter where a symbol is baked into an icon or pixmap,
 * so a change of appearance needs no call from outside. The editor helpers work as a pair:
 * openGuideEditor first, the caller's own fields next, closeGuideEditor last.
 */
#include "GuideLibraryKit.h"

#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

// ---- text roles ------------------------------------------------------------------------------

QFont GuideLook::title2() { return ListPage::font(17, QFont::DemiBold); }
QFont GuideLook::title3() { return ListPage::font(15); }
QFont GuideLook::headline() { return ListPage::font(13, QFont::DemiBold); }
QFont GuideLook::callout() { return ListPage::font(12); }
QFont GuideLook::caption() { return ListPage::font(10); }
QFont GuideLook::caption2() { return ListPage::font(10); }
QFont GuideLook::body() { return ListPage::font(13); }

// Replaces the family that ListPage::font chose but keeps its size and medium weight. The style
// hint steers the font matching towards a serif face if the generic family name finds none.
QFont GuideLook::serif(qreal size)
{
    QFont font = ListPage::font(size, QFont::Medium);
    font.setFamilies({QStringLiteral("serif")});
    font.setStyleHint(QFont::Serif);
    return font;
}

QLabel* GuideLook::label(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    QLabel* label = ListPage::plainLabel(text, font, parent);
    // No colour is set here. The label only carries a dynamic property, so the secondary look
    // depends on whatever reads that property.
    if (secondary)
        label->setProperty("merivaneRole", QStringLiteral("secondary"));
    return label;
}

namespace {
// Painted by hand so that the line colour is read at each repaint. The widget spans the full width
// its layout gives it, and only the painted part starts at the indent.
class Hairline : public QWidget {
public:
    Hairline(int indent, QWidget* parent) : QWidget(parent), m_indent(indent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(m_indent, 0, width() - m_indent, 1), ShellLook::palette().line);
    }

private:
    int m_indent;
};
} // namespace

QWidget* GuideLook::divider(QWidget* parent, int indent) { return new Hairline(indent, parent); }

QWidget* GuideLook::labeled(const QString& title, QWidget* input, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    QFont font = caption();
    font.setWeight(QFont::Medium);
    l->addWidget(label(title, font, false, box));
    // The layout moves the input under the box, so the box owns it from here on, whatever parent
    // it was created with.
    l->addWidget(input);
    return box;
}

// Fills the form only as far as the symbol and name row. The frame is held by a shared_ptr inside
// the returned struct, so copies of the form refer to the same frame.
GuideEditorForm openGuideEditor(QDialog* dialog, const GuideEditorTexts& texts)
{
    GuideEditorForm out;
    out.frame = std::make_shared<Kit::SheetFrame>(dialog, texts.title, texts.caption, Kit::SheetFrame::Body::scrolling);
    out.frame->heading()->setObjectName(QStringLiteral("editorTitle"));
    out.scroll = out.frame->scrollArea();
    out.formWidget = out.frame->bodyWidget();
    out.form = out.frame->body();

    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    out.symbol = new QLineEdit(texts.symbol, out.formWidget);
    out.symbol->setObjectName(QStringLiteral("symbolField"));
    out.symbol->setPlaceholderText(texts.symbolPlaceholder);
    out.symbol->setFixedWidth(66);
    out.name = new QLineEdit(texts.name, out.formWidget);
    out.name->setObjectName(QStringLiteral("nameField"));
    out.name->setPlaceholderText(texts.namePlaceholder);
    // The symbol box gets stretch 0 and keeps to its 66 pixel field, while the name box takes the
    // remaining width. Only a vertical alignment is given, so both boxes still fill their cells
    // horizontally and the two inputs line up at the bottom.
    identity->addWidget(GuideLook::labeled(QStringLiteral("Icono"), out.symbol, out.formWidget), 0, Qt::AlignBottom);
    identity->addWidget(GuideLook::labeled(QStringLiteral("Nombre"), out.name, out.formWidget), 1, Qt::AlignBottom);
    out.form->addLayout(identity);
    return out;
}

// Call it after the last field has been added: the stretch goes to the end of the form and takes
// the spare height, so a field added later would sit below that gap. The buttons are handed back
// unconnected by this function, and the caller decides what they do.
GuideEditorButtons closeGuideEditor(QDialog*, const GuideEditorForm& editor, const QString& footerNote)
{
    editor.form->addStretch(1);
    editor.frame->setNote(footerNote);
    GuideEditorButtons out;
    out.cancel = editor.frame->addButton(QStringLiteral("Cancelar"), Style::ButtonLook::capsule);
    out.cancel->setObjectName(QStringLiteral("cancelButton"));
    out.save = editor.frame->addButton(QStringLiteral("Guardar"), Style::ButtonLook::capsuleProminent);
    out.save->setObjectName(QStringLiteral("saveButton"));
    return out;
}

// Both flags matter: a push button in a QDialog is auto-default from the start and becomes the
// default when it gains focus, so clearing the default flag alone would not last.
void GuideLook::neverDefault(QPushButton* button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
}

namespace {
// Reads the palette at the moment of the call, which is why callers run it again after a change
// instead of keeping the colour. The switch has no default case, so a compiler can warn about a
// new enumerator; a value outside the enum ends in an invalid colour.
QColor symbolColor(GuideLook::SymbolColor color)
{
    switch (color) {
    case GuideLook::SymbolColor::text: return ShellLook::palette().text;
    case GuideLook::SymbolColor::secondary: return ShellLook::palette().secondaryText;
    case GuideLook::SymbolColor::green: return ShellLook::green();
    }
    return {};
}

// Runs `paint` now and again on every palette change of `widget`.
class Repainter : public QObject {
public:
    // The widget is the parent, so the Repainter goes when the widget goes, and the `paint`
    // callback may hold a plain pointer to it. Painting once here means the caller needs no
    // separate first call.
    Repainter(QWidget* widget, std::function<void()> paint) : QObject(widget), m_paint(std::move(paint))
    {
        widget->installEventFilter(this);
        m_paint();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            m_paint();
        // The event is only observed; returning true would keep the widget from handling its own
        // palette change.
        return false;
    }

private:
    std::function<void()> m_paint;
};
} // namespace

void GuideLook::setSymbol(QAbstractButton* button, const QString& symbol, SymbolColor color)
{
    // Not leaked: the button owns the Repainter. The symbol is captured by value because the
    // callback runs long after this call has returned.
    new Repainter(button, [button, symbol, color] { button->setIcon(Icons::tinted(symbol, symbolColor(color))); });
}

void GuideLook::setSymbol(QLabel* label, const QString& symbol, int size, SymbolColor color)
{
    // A label holds a finished pixmap, not an icon, so the size has to be captured as well to
    // render it again.
    new Repainter(label, [label, symbol, size, color] {
        label->setPixmap(Icons::tinted(symbol, symbolColor(color)).pixmap(size, size));
    });
}

// ---- boxes and tiles -------------------------------------------------------------------------

TintedBox::TintedBox(Tint tint, qreal opacity, qreal radius, QWidget* parent)
    : QFrame(parent), m_tint(tint), m_opacity(opacity), m_radius(radius)
{
    setFrameShape(QFrame::NoFrame);
}

// Does not call QFrame's own painting, since the frame shape is off and the fill is all there is
// to draw. The fill covers the whole widget, and child widgets are painted on top of it.
void TintedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint == Tint::blue ? Style::blue() : ShellLook::palette().secondaryText;
    fill.setAlphaF(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Any negative radius selects the ellipse that fits the widget, which is a circle only when
    // width and height are equal.
    const QRectF box = rect();
    if (m_radius < 0)
        painter.drawEllipse(box);
    else
        painter.drawRoundedRect(box, m_radius, m_radius);
}

SymbolTile::SymbolTile(const QString& symbol, int side, qreal fontSize, Tint tint, qreal opacity, qreal radius,
                       QWidget* parent)
    : TintedBox(tint, opacity, radius, parent)
{
    // The fixed size keeps the tile square in any layout, which also makes a negative radius come
    // out as a true circle.
    setFixedSize(side, side);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = ListPage::plainLabel(symbol, ListPage::font(fontSize), this);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
}

// The label's text is the only copy of the symbol, so this also reflects a text set later through
// textLabel().
QString SymbolTile::symbol() const { return m_label->text(); }

// ---- list ------------------------------------------------------------------------------------

void GuideListModel::setRows(std::vector<Row> rows)
{
    // A full reset instead of row-by-row changes: attached views lose their current row and
    // selection, which is why GuideListPane::setRows selects again afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Searches from the front, so the first of two rows with the same id wins.
int GuideListModel::rowOf(const QUuid& id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

// A flat list: a valid parent is itself a row, and rows have no children.
int GuideListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant GuideListModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a reset may point past a shorter list, so the row is checked
    // against the current size.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.name;
    case IDRole: return row.id;
    case SymbolRole: return row.symbol;
    case BadgeRole: return row.badge;
    default: return {};
    }
}

namespace {
constexpr int rowInset = 8;   // the inset list's margin at each side
constexpr int rowPadding = 8; // inside the row's highlight
constexpr int tileSide = 30;
} // namespace

// The height is 30 + 8 + 8 = 46 for every row, whatever its text. paint takes 2 off the top and
// bottom for the highlight, leaving 42, so the tile of 30 has 6 above and below it. Since no row
// differs, the pane can switch on uniform item sizes.
QSize GuideRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), tileSide + 2 * 4 + 8);
}

void GuideRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Style::Palette p = ShellLook::palette();
    // The view uses one painter for all its rows, so the pen, brush, font and hint set here must
    // be put back by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(rowInset, 2, -rowInset, -2);
    // Selection is tested first, so a selected row under the mouse keeps the blue fill and the two
    // tints are never laid over each other.
    if (option.state & QStyle::State_Selected) {
        QColor fill = p.blue;
        fill.setAlphaF(p.dark ? 0.32 : 0.16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(row, 7, 7);
    } else if (option.state & QStyle::State_MouseOver) {
        QColor fill = p.secondaryText;
        fill.setAlphaF(0.06);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(row, 7, 7);
    }

    // The symbol tile.
    const QRectF tile(row.left() + rowPadding, row.center().y() - tileSide / 2.0, tileSide, tileSide);
    QColor tileFill = p.secondaryText;
    tileFill.setAlphaF(0.08);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tileFill);
    painter->drawRoundedRect(tile, 8, 8);
    painter->setPen(p.text);
    painter->setFont(GuideLook::title3());
    const QString symbol = index.data(GuideListModel::SymbolRole).toString();
    // The symbol may be any text, so it is cut to the tile's 30 pixels instead of running into the
    // name.
    painter->drawText(tile, Qt::AlignCenter,
                      QFontMetrics(painter->font()).elidedText(symbol, Qt::ElideRight, int(tile.width())));

    // Name over badge.
    const qreal textLeft = tile.right() + 10;
    // For a row 255 wide starting at 0, the highlight runs from 8 to 247, the tile from 16 to 46,
    // and the text starts at 56; that leaves 247 - 8 - 56 = 183. The lower bound of 0 keeps a very
    // narrow row from passing a negative width on to the eliding and drawing.
    const int textWidth = std::max(0, int(row.right() - rowPadding - textLeft));
    QFont nameFont = GuideLook::callout();
    nameFont.setWeight(QFont::Medium);
    const QFont badgeFont = GuideLook::caption2();
    const QFontMetrics nm(nameFont), bm(badgeFont);
    // Name and badge are centred as one block with 3 between them. With line heights of 15 and 12
    // the block is 30 high, so it starts 15 above the row's middle.
    const qreal blockHeight = nm.height() + 3 + bm.height();
    const qreal top = row.center().y() - blockHeight / 2;
    painter->setFont(nameFont);
    painter->setPen(p.text);
    painter->drawText(QRectF(textLeft, top, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(badgeFont);
    painter->setPen(p.secondaryText);
    painter->drawText(QRectF(textLeft, top + nm.height() + 3, textWidth, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      bm.elidedText(index.data(GuideListModel::BadgeRole).toString(), Qt::ElideRight, textWidth));
    // The current row of the list that has the keyboard.
    if (option.state & QStyle::State_HasFocus)
        Style::paintFocusRing(*painter, row, 7, p);
    painter->restore();
}

GuideListPane::GuideListPane(const QString& title, QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(230);
    setMaximumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(14, 14, 14, 14);
    QLabel* heading = GuideLook::label(title, GuideLook::serif(23), false, header);
    heading->setObjectName(QStringLiteral("listTitle"));
    hl->addWidget(heading);
    hl->addStretch(1);
    m_add = new QToolButton(header);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setAutoRaise(true);
    GuideLook::setSymbol(m_add, QStringLiteral("plus"), GuideLook::SymbolColor::text);
    m_add->setIconSize(QSize(15, 15));
    m_add->setAccessibleName(QStringLiteral("Añadir"));
    hl->addWidget(m_add);
    layout->addWidget(header);
    layout->addWidget(GuideLook::divider(this));

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("guideList"));
    m_rows = new GuideListModel(this);
    m_list->setModel(m_rows);
    // setItemDelegate does not take ownership, so the list is given as the delegate's parent.
    m_list->setItemDelegate(new GuideRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(0);
    // The pane paints its right-hand hairline underneath its children, so the list and its
    // viewport must stay transparent for the line to show through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; padding-top: 6px; }"));
    layout->addWidget(m_list, 1);

    // Connected after setModel, because setting a model gives the view a new selection model.
    // Listening to the current row covers mouse and arrow keys alike; a click on the row that is
    // already current reports nothing.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (m_selecting || !current.isValid())
                    return;
                emit rowChosen(current.data(GuideListModel::IDRole).toUuid());
            });
}

void GuideListPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), ShellLook::palette().line);
}

void GuideListPane::setRows(std::vector<GuideListModel::Row> rows, const std::optional<QUuid>& selected)
{
    // Anything the reset sets off must not count as a choice by the user. The flag is a plain
    // bool, not a counter, and select lowers it when it ends, so it is raised separately for each
    // of the two steps.
    m_selecting = true;
    m_rows->setRows(std::move(rows));
    m_selecting = false;
    select(selected);
}

void GuideListPane::select(const std::optional<QUuid>& selected)
{
    m_selecting = true;
    // No selection and an id that is not listed both become -1 and take the same path.
    const int row = selected ? m_rows->rowOf(*selected) : -1;
    if (row < 0) {
        // Clears the current row as well as the selection, so a later click on the same row counts
        // as a change and is reported.
        m_list->selectionModel()->clear();
    } else {
        const QModelIndex index = m_rows->index(row);
        // Moves the current row together with the highlight, so the arrow keys continue from here.
        // currentChanged is emitted within this call, while m_selecting still holds it back.
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
    m_selecting = false;
}

// ---- empty detail ----------------------------------------------------------------------------

GuideEmptyState::GuideEmptyState(const QString& title, const QString& symbol, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which keeps the symbol and
    // title in the middle.
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    GuideLook::setSymbol(m_icon, symbol, 40, GuideLook::SymbolColor::secondary);
    layout->addWidget(m_icon);
    QFont font = ListPage::font(17, QFont::DemiBold);
    m_title = GuideLook::label(title, font, false, this);
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    layout->addStretch(1);
}

QString GuideEmptyState::title() const { return m_title->text(); }


// ---- detail scroll ---------------------------------------------------------------------------

GuideDetailScroll::GuideDetailScroll(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, so the column's margins alone decide where the
    // text lies.
    m_scroll->setWidgetResizable(true);
    scrollWithTheKeyboard(m_scroll);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget hands it over to the scroll area.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll);
    // The view narrows when the scroll bar comes: the column follows its width, not the pane's.
    m_scroll->viewport()->installEventFilter(this);
    placeColumn();
}

// Only moves the margins. columnWidthChanged is left to the viewport's own resize, where the width
// that counts for the content is known.
void GuideDetailScroll::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}

bool GuideDetailScroll::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // The margins are set before the signal, so a slot that calls columnWidth() gets the new
        // value. The event itself is passed on, not consumed.
        placeColumn();
        emit columnWidthChanged();
    }
    return QWidget::eventFilter(watched, event);
}

int GuideDetailScroll::columnWidth() const
{
    const QMargins margins = m_column->contentsMargins();
    return m_scroll->viewport()->width() - margins.left() - margins.right();
}

void GuideDetailScroll::placeColumn()
{
    // At most 720 wide (padding included), centred on the pane's whole width, and
    // its end clear of the scroll bar's place whether the bar shows or not: the bar
    // coming or going (a toast taking room under the page) moves nothing.
    constexpr int maxWidth = 720;
    constexpr int side = 26;
    const int whole = m_scroll->width() - 2 * m_scroll->frameWidth();
    // The size hint is used because it is the same whether the bar is visible or hidden, unlike
    // the space the bar takes up at the moment.
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    const int outer = std::max(0, (whole - std::min(whole, maxWidth)) / 2);
    // Take a bar of 14. At 1000 wide, outer is 140 and end is min(860, 986) - 26 = 834. The right
    // margin is 166 with the bar hidden and 152 with it shown (view 986), so the content runs from
    // 166 to 834 both times. At 600 wide, end is 586 - 26 = 560 and the content runs from 26 to
    // 560, again with or without the bar.
    const int end = std::min(whole - outer, whole - bar) - side;
    const int view = m_scroll->viewport()->width();
    const QMargins margins(outer + side, 8, std::max(side, view - end), ListPage::bottomPadding);
    // One resize can lead here twice, through resizeEvent and through the viewport's filter, so
    // unchanged margins are not set again.
    if (m_column->contentsMargins() != margins)
        m_column->setContentsMargins(margins);
}

GuideLibraryFrame::GuideLibraryFrame(QWidget* owner, const QString& title, const QString& emptyTitle,
                                     const QString& emptySymbol)
{
    // Each widget made here ends up under `owner`, which deletes it. The struct holds plain
    // pointers and must not be used after `owner` is gone.
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    split = new QSplitter(Qt::Horizontal, owner);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    layout->addWidget(split);

    list = new GuideListPane(title, split);
    split->addWidget(list);
    side = new QStackedWidget(split);
    empty = new GuideEmptyState(emptyTitle, emptySymbol, side);
    detailHost = new QWidget(side);
    auto* hostLayout = new QVBoxLayout(detailHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // Added first, so the stack starts on the empty state until replaceDetail brings in a detail.
    side->addWidget(empty);
    side->addWidget(detailHost);
    split->addWidget(side);
    // When the window grows, the extra width goes to the detail and the list keeps its own. The
    // starting 255 lies within the pane's limits of 230 and 300.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({255, 800});
}

bool GuideLibraryFrame::isShowingEmptyState() const { return side->currentWidget() == empty; }

// With sameItem set, each widget passed in must contain a QScrollArea, and `next` must have a
// layout, since both are used without a check. Either pointer may be null: no `current` means
// nothing to remove, no `next` means the empty state.
void GuideLibraryFrame::replaceDetail(QWidget* current, QWidget* next, bool sameItem)
{
    int keptScroll = 0;
    // Read while the old detail is still in place, before it is hidden.
    if (current && sameItem)
        keptScroll = current->findChild<QScrollArea*>()->verticalScrollBar()->value();
    if (current) {
        current->hide();
        // Deletion waits for the event loop, because the call may come from a signal of a widget
        // inside the old detail. Being hidden, it takes no room in the host's layout until then.
        current->deleteLater();
    }
    if (!next) {
        side->setCurrentWidget(empty);
        return;
    }
    detailHost->layout()->addWidget(next);
    side->setCurrentWidget(detailHost);
    if (sameItem) {
        // The layout has to run now: a new scroll area has no range yet, and setValue would cut
        // the kept position down to that range. If the new content is shorter than the old, the
        // position ends at its new maximum.
        next->layout()->activate();
        next->findChild<QScrollArea*>()->verticalScrollBar()->setValue(keptScroll);
    }
}
