/*
 * Turns clicks and keys on the column's rows into changes of AppModel, and the model's signals
 * back into what the rows show. A chosen row goes through choose(), which writes the destination
 * to the model; refresh() reads the model again and sets selection, counts and status.
 * rebuildFolders() matches the folder rows to the model and has to run before refresh(), so that
 * new rows get their selection. Rows and background read the palette while painting, whereas the
 * labels, the add icon and the footer picture hold baked colours that restyle() renews.
 */
#include "Sidebar.h"

#include "app/AppModel.h"
#include "clock/Clock.h"
#include "engines/SalesPriority.h"
#include "kit/ShellLook.h"
#include "kit/ViewKit.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "Buscar" with its shortcut hint; opens the global search.
class SearchButton final : public QAbstractButton {
public:
    explicit SearchButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Buscar"));
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab; a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(29);
    }
    QSize sizeHint() const override { return QSize(160, 29); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return and Enter are handled here; Space is left to the base class. click() takes the
        // same path as the mouse, so the clicked signal covers both.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const Style::Palette pal = ShellLook::palette();
        QPainter p(this);
        // The look of the views' search fields.
        SearchField::paintBox(p, QRectF(rect()), pal, isDown());
        p.setFont(ShellLook::font(12.5));
        p.setPen(pal.secondaryText);
        const int textX = SearchField::textStart;
        p.drawText(QRect(textX, 0, width() - textX, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        p.setFont(ShellLook::font(10));
        p.setPen(ShellLook::tertiaryText(pal));
        p.drawText(QRect(0, 0, width() - 10, height()), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Ctrl+K"));
        if (hasFocus())
            Style::paintFocusRing(p, QRectF(rect()), 9, pal);
    }
};

// The application's icon, else a small brand tile.
QPixmap footerIcon(int size, qreal ratio)
{
    // The pixmap is sized in device pixels and then given its ratio before the painter opens, so
    // the drawing below works in logical units: size 27 at ratio 2 makes 54 by 54 pixels, still
    // addressed as 27 by 27.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), 7, 7);
    // The clip rounds the corners of both the application icon and the fallback tile.
    p.setClipPath(clip);
    const QIcon app = QApplication::windowIcon();
    if (!app.isNull()) {
        app.paint(&p, QRect(0, 0, size, size));
    } else {
        QLinearGradient g(0, 0, size, size);
        g.setColorAt(0, Style::teal());
        g.setColorAt(1, Style::navy());
        p.fillRect(QRect(0, 0, size, size), g);
        p.setPen(Style::lime());
        p.setFont(ShellLook::font(15, QFont::Bold));
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("M"));
    }
    return pm;
}

// Tells choose() which destinations drop the selected meeting. The other kinds leave the model's
// selection as it is.
bool clearsMeetingSelection(SidebarDestination::Kind kind)
{
    using Kind = SidebarDestination::Kind;
    return kind == Kind::folder || kind == Kind::meetings || kind == Kind::favorites || kind == Kind::archive;
}

} // namespace

// ---- SidebarRow ---------------------------------------------------------------------------------

SidebarRow::SidebarRow(const QString& title, const QString& symbol, const SidebarDestination& destination,
                       QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_destination(destination)
{
    setText(title);
    // Reached with Tab, then Up and Down; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The painted title may be elided, so the tooltip carries it whole.
    setToolTip(title);
}

void SidebarRow::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    setToolTip(title);
    update();
}

void SidebarRow::setCount(std::optional<int> count)
{
    // refresh() sets counts on every model signal it listens to; an unchanged value costs no
    // repaint.
    if (count == m_count)
        return;
    m_count = count;
    update();
}

QString SidebarRow::countText() const
{
    // Empty, zero and negative counts all give an empty string, which paintEvent() takes as "no
    // count". The test for a value comes first because it guards the dereference.
    return m_count && *m_count >= 1 ? QString::number(*m_count) : QString();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize SidebarRow::sizeHint() const
{
    return QSize(160, 28);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    const Style::Palette pal = ShellLook::palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor fill = pal.blue;
        fill.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    // One colour for symbol and title. The symbol's icon is made anew at each paint, so it follows
    // both the selection and the palette.
    const QColor ink = m_selected ? pal.text : pal.secondaryText;
    const int mid = height() / 2;
    int x = 9;
    ShellLook::tinted(m_symbol, ink).paint(&p, QRect(x, mid - 7, 15, 14));
    x += 15 + 8;

    // The title gets what the symbol and the count leave over. In a row 162 wide it starts at x =
    // 32 and `right` starts at 153; a count 7 wide moves `right` to 142, leaving 110 for the
    // title, and without a count it is 149, leaving 117.
    int right = width() - 9;
    const QString count = countText();
    if (!count.isEmpty()) {
        const QFont countFont = ShellLook::font(10.5, QFont::DemiBold);
        p.setFont(countFont);
        p.setPen(pal.secondaryText);
        const int w = QFontMetrics(countFont).horizontalAdvance(count);
        p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= w + 4;
    } else {
        right -= 4;
    }
    const QFont titleFont = ShellLook::font(12.5);
    p.setFont(titleFont);
    p.setPen(ink);
    // qMax keeps the width from going negative when the row is narrower than its fixed parts.
    const QString shown = QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, qMax(0, right - x));
    p.drawText(QRect(x, 0, qMax(0, right - x), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus())
        Style::paintFocusRing(p, QRectF(rect()), 7, pal);
}

// Up and Down are not passed to the base class, which has its own arrow key handling among sibling
// buttons. The signal lets stepFocus() move across groups instead.
void SidebarRow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Up:
        emit stepRequested(-1);
        return;
    case Qt::Key_Down:
        emit stepRequested(1);
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

// ---- Sidebar ------------------------------------------------------------------------------------

Sidebar::Sidebar(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setFixedWidth(columnWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 3 + 5, 0, 0); // the brand strip is painted into the top margin
    outer->setSpacing(0);

    m_searchButton = new SearchButton(this);
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] { m_model.setIsSearchPresented(true); });
    auto* searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(8, 0, 8, 7);
    searchBox->addWidget(m_searchButton);
    outer->addLayout(searchBox);

    auto* scroll = new QScrollArea(this);
    // Only the rows inside take the focus; rows below the fold scroll into sight as it reaches them.
    scrollWithTheKeyboard(scroll, 8);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(8, 0, 8, 14);
    stack->setSpacing(17);

    using D = SidebarDestination;
    m_topRows = new QWidget(content);
    auto* top = new QVBoxLayout(m_topRows);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addWidget(makeRow(QStringLiteral("Inicio"), QStringLiteral("house"), D::home()));
    // The row is kept because refresh() sets its count.
    top->addWidget(m_todayRow = makeRow(QStringLiteral("Hoy"), QStringLiteral("scope"), D::today()));
    top->addWidget(m_libraryRow = makeRow(QStringLiteral("Mis notas"), QStringLiteral("rectangle.stack"), D::meetings()));
    // Until the user picks "Notas privadas", the library row stands for the meetings.
    m_meetingsRow = m_libraryRow;
    top->addWidget(makeRow(QStringLiteral("Chat"), QStringLiteral("bubble.left"), D::chat()));
    // Works because each row became a direct child of m_topRows when its layout took it, in the
    // order added. A row added to this group has to come before this line, or rows() will miss it.
    m_leadingRows = m_topRows->findChildren<SidebarRow*>(Qt::FindDirectChildrenOnly);
    stack->addWidget(m_topRows);

    QVBoxLayout* spacesRows = nullptr;
    m_spaces = makeGroup(QStringLiteral("Espacios"), spacesRows);
    // Shares its destination with "Mis notas", so comparing destinations cannot tell the two
    // apart; m_meetingsRow does.
    SidebarRow* privateNotes = makeRow(QStringLiteral("Notas privadas"), QStringLiteral("lock.fill"), D::meetings());
    spacesRows->addWidget(privateNotes);
    m_leadingRows << privateNotes;
    stack->addWidget(m_spaces);

    // This layout stays in a member because rebuildFolders() inserts rows into it later.
    m_folders = makeGroup(QStringLiteral("Carpetas"), m_folderRows, &m_addFolderButton);
    stack->addWidget(m_folders);

    QVBoxLayout* collectionRows = nullptr;
    m_collections = makeGroup(QStringLiteral("Colecciones"), collectionRows);
    // The order here is both the order on screen and the order of m_trailingRows.
    const struct {
        const char* title;
        const char* symbol;
        SidebarDestination destination;
    } collections[] = {
        {"Favoritas", "star", D::favorites()},
        {"Tareas", "checkmark.circle", D::tasks()},
        {"Plantillas", "square.grid.2x2", D::templates()},
        {"Playbooks", "list.bullet.clipboard", D::playbooks()},
        {"Personas", "person.2", D::people()},
        {"Empresas", "building.2", D::companies()},
        {"Archivadas", "archivebox", D::archive()},
    };
    for (const auto& c : collections) {
        SidebarRow* r = makeRow(QString::fromUtf8(c.title), QString::fromLatin1(c.symbol), c.destination);
        collectionRows->addWidget(r);
        m_trailingRows << r;
    }
    // Index 1 is "Tareas" in the table above. An entry put before it would send the open task
    // count to the wrong row unless this index moves too.
    m_tasksRow = m_trailingRows.at(1);
    stack->addWidget(m_collections);
    stack->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 11, 14, 11);
    footer->setSpacing(8);
    m_footerIcon = new QLabel(this);
    m_footerIcon->setFixedSize(27, 27);
    footer->addWidget(m_footerIcon, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_footerName = new QLabel(QStringLiteral("Merivane"), this);
    m_footerName->setFont(ShellLook::font(12.5, QFont::DemiBold));
    // Two lines rather than one cut short: the status names who handles the notes.
    m_footerStatus = new QLabel(this);
    m_footerStatus->setTextFormat(Qt::PlainText);
    m_footerStatus->setWordWrap(true);
    m_footerStatus->setFont(ShellLook::font(10.5));
    names->addWidget(m_footerName);
    names->addWidget(m_footerStatus);
    footer->addLayout(names, 1);
    outer->addLayout(footer);

    // Connected ahead of refresh(), which also listens to foldersChanged. Qt runs slots in the
    // order of connection, so the selection is set on rows that already match the folders.
    connect(&m_model, &AppModel::foldersChanged, this, &Sidebar::rebuildFolders);
    // The list needs one common pointer type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : {&AppModel::meetingsChanged, &AppModel::selectedDestinationChanged, &AppModel::aiUsageChanged,
                        &AppModel::foldersChanged})
        connect(&m_model, signal, this, &Sidebar::refresh);
    // Fills in the state the model already has, which no signal will announce. The folder rows
    // come before refresh() here too.
    rebuildFolders();
    restyle();
    refresh();
}

// The row has no parent until the caller puts it in a layout. Both connections end with the row,
// so the captured pointer cannot outlive it.
SidebarRow* Sidebar::makeRow(const QString& title, const QString& symbol, const SidebarDestination& destination)
{
    auto* r = new SidebarRow(title, symbol, destination);
    connect(r, &QAbstractButton::clicked, this, [this, r] { choose(r); });
    connect(r, &SidebarRow::stepRequested, this, [this, r](int step) { stepFocus(r, step); });
    return r;
}

// Returns a group without a parent, which the caller has to add to a layout. `rowsLayout` is an
// output: it receives the new layout for the rows. A null `addButton` means the header gets no
// button.
QWidget* Sidebar::makeGroup(const QString& title, QVBoxLayout*& rowsLayout, QToolButton** addButton)
{
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(9, 0, 9, 0);
    auto* label = new QLabel(title, group);
    label->setFont(ShellLook::font(10.5, QFont::Medium));
    // Remembered for restyle(), which gives the title its colour.
    m_groupTitles << label;
    header->addWidget(label);
    header->addStretch(1);
    // The button has no icon yet; restyle() sets it in the current colour.
    if (addButton) {
        auto* add = new QToolButton(group);
        add->setAutoRaise(true);
        add->setFocusPolicy(Qt::TabFocus);
        add->setIconSize(QSize(11, 11));
        add->setFixedSize(18, 18);
        add->setToolTip(QStringLiteral("Nueva carpeta"));
        connect(add, &QToolButton::clicked, this, &Sidebar::newFolderRequested);
        header->addWidget(add);
        *addButton = add;
    }
    layout->addLayout(header);
    rowsLayout = new QVBoxLayout;
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    layout->addLayout(rowsLayout);
    return group;
}

QList<SidebarRow*> Sidebar::rows() const
{
    // Must match the order on screen, since stepFocus() takes neighbours in this list as
    // neighbours in the column.
    return m_leadingRows + m_folderRowWidgets + m_trailingRows;
}

// Returns the first match in screen order, or null. Titles need not be unique: a folder named
// "Chat" loses to the fixed row, while one named "Tareas" is found before the collection's row.
SidebarRow* Sidebar::row(const QString& title) const
{
    for (SidebarRow* r : rows())
        if (r->title() == title)
            return r;
    return nullptr;
}

QString Sidebar::statusText() const
{
    return m_footerStatus->text();
}

void Sidebar::choose(SidebarRow* row)
{
    // A copy: the row may go with the folders the model changes.
    const SidebarDestination destination = row->destination();
    // Becomes null if the row is deleted while the model changes, so receivers of
    // destinationChosen may get a null row.
    QPointer<SidebarRow> chosen(row);
    // Two rows lead to the meetings: the one chosen is the current one.
    if (destination == SidebarDestination::meetings())
        m_meetingsRow = row;
    // m_meetingsRow is already set at this point, because refresh() reads it when the destination
    // changes to the meetings.
    if (clearsMeetingSelection(destination.kind))
        m_model.setSelectedMeetingID(std::nullopt);
    m_model.setSelectedDestination(destination);
    // Also when the destination stays the same (from one of the two rows to the other).
    refresh();
    emit destinationChosen(destination, chosen);
}

// Walks in one direction and stops at either end without wrapping: Down on "Chat" goes to "Notas
// privadas", Down on "Archivadas" does nothing. `step` must not be 0, or the loop would stay on
// one index.
void Sidebar::stepFocus(SidebarRow* from, int step)
{
    const QList<SidebarRow*> all = rows();
    const int at = all.indexOf(from);
    if (at < 0)
        return;
    // A row not on screen (a folder row not shown yet) is passed over.
    for (int next = at + step; next >= 0 && next < all.size(); next += step) {
        // isVisible() is still true for a row that is merely scrolled out of sight, so such rows
        // can take the focus.
        if (all[next]->isVisible()) {
            all[next]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Matches rows to folders by position. After step i, rows 0 to i stand for folders 0 to i. Going
// from A, B, C to B, C first drops the row of C from the end, then replaces A by a new B and the
// old B by a new C. Only a folder that keeps its position keeps its row, and with it the keyboard
// focus.
void Sidebar::rebuildFolders()
{
    const std::vector<MeetingFolder>& folders = m_model.folders();
    // Rows are reused in place so a rename shows without rebuilding the column.
    while (m_folderRowWidgets.size() > int(folders.size()))
        delete m_folderRowWidgets.takeLast();
    for (size_t i = 0; i < folders.size(); ++i) {
        const SidebarDestination destination = SidebarDestination::folder(folders[i].id);
        if (int(i) < m_folderRowWidgets.size() && m_folderRowWidgets[int(i)]->destination() == destination) {
            m_folderRowWidgets[int(i)]->setTitle(folders[i].name);
            continue;
        }
        // Another folder's row holds this place; it goes before the new one is inserted, so the
        // list does not grow past the folders.
        if (int(i) < m_folderRowWidgets.size()) {
            delete m_folderRowWidgets.takeAt(int(i));
        }
        SidebarRow* r = makeRow(folders[i].name, QStringLiteral("folder"), destination);
        // The layout holds folder rows alone, and deleting a row also removes its layout item, so
        // one index serves both the layout and the list.
        m_folderRows->insertWidget(int(i), r);
        m_folderRowWidgets.insert(int(i), r);
    }
}

// Safe to repeat: it derives everything from the model and adds nothing to earlier results. Only
// m_meetingsRow carries over from one run to the next, while the destination stays the meetings.
void Sidebar::refresh()
{
    const std::optional<SidebarDestination>& selected = m_model.selectedDestination();
    // The meetings reached any other way (a meeting revealed, the window opened again)
    // are the library's own row's.
    if (!selected || *selected != SidebarDestination::meetings())
        m_meetingsRow = m_libraryRow;
    for (SidebarRow* r : rows())
        r->setSelected(selected && *selected == r->destination()
                       && (r->destination() != SidebarDestination::meetings() || r == m_meetingsRow));

    // Counted against the present time at each refresh.
    const int priorities = int(SalesPriorityEngine::count(m_model.meetings(), Clock::now()));
    m_todayRow->setCount(priorities);
    // With no open tasks the row gets 0, which countText() shows as nothing.
    int openTasks = 0;
    for (const MeetingActionItem& entry : m_model.allActionItems())
        if (!entry.item.isCompleted)
            ++openTasks;
    m_tasksRow->setCount(openTasks);
    m_footerStatus->setText(m_model.intelligenceStatusDescription());
    m_footerStatus->update();
}

void Sidebar::restyle()
{
    const Style::Palette pal = ShellLook::palette();
    // Recorded here as well as in appearanceChanged(), so that after the first styling in the
    // constructor only a real flip triggers another.
    m_styledDark = pal.dark;
    const QColor tertiary = ShellLook::tertiaryText(pal);
    for (QLabel* title : m_groupTitles)
        ShellLook::setTextColor(title, tertiary);
    ShellLook::setTextColor(m_footerStatus, tertiary);
    ShellLook::setTextColor(m_footerName, pal.text);
    m_addFolderButton->setIcon(ShellLook::tinted(QStringLiteral("plus"), tertiary));
    // Rendered for the device pixel ratio at this moment.
    m_footerIcon->setPixmap(footerIcon(27, devicePixelRatioF()));
    update();
}

void Sidebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // One theme switch can bring both kinds of palette event; the first restyles and the second
    // finds the state already stored.
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

void Sidebar::paintEvent(QPaintEvent*)
{
    const Style::Palette pal = ShellLook::palette();
    QPainter p(this);
    p.fillRect(rect(), pal.sidebar);
    // The gradient spans the current width, with stops at thirds: at 178 pixels teal falls near 59
    // and blue near 119. The strip is painted after the background, which would otherwise cover
    // it.
    QLinearGradient brand(0, 0, width(), 0);
    brand.setColorAt(0.0, pal.lime);
    brand.setColorAt(1.0 / 3, pal.teal);
    brand.setColorAt(2.0 / 3, pal.blue);
    brand.setColorAt(1.0, pal.navy);
    p.fillRect(QRect(0, 0, width(), 3), brand);
}
