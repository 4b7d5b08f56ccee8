#include "ViewKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>

#include "app/AppModel.h"

#include "Icons.h"
#include "ShellLook.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QLayout>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTextCharFormat>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace {
// The locale's long date format without the weekday; the month abbreviated when asked.
QString dateFormat(const QLocale& locale, bool shortMonth)
{
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    if (shortMonth) {
        static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
        format.remove(quoted).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    }
    format = format.replace(spaces, QStringLiteral(" ")).trimmed();
    while (format.endsWith(QLatin1Char(',')))
        format.chop(1);
    while (format.startsWith(QLatin1Char(',')))
        format = format.mid(1).trimmed();
    return format;
}

QString withTime(Timestamp when, const QLocale& locale, bool shortMonth)
{
    const QDateTime local = when.toDateTime().toLocalTime();
    return locale.toString(local.date(), dateFormat(locale, shortMonth)) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}
} // namespace

QString ViewDates::abbreviatedDateTime(Timestamp when, const QLocale& locale)
{
    const QDateTime local = when.toDateTime().toLocalTime();
    return ListPage::abbreviatedDate(when, locale) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QString ViewDates::longDateTime(Timestamp when, const QLocale& locale) { return withTime(when, locale, false); }

SymbolEmptyStateView::SymbolEmptyStateView(const QString& symbol, QWidget* parent)
    : EmptyStateView(ListPage::Symbol::circle, parent)
    , m_symbolName(symbol)
{
}

void SymbolEmptyStateView::setSymbol(const QString& symbol)
{
    if (symbol == m_symbolName)
        return;
    m_symbolName = symbol;
    update();
}

void SymbolEmptyStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box(width() / 2 - 20, 80, 40, 40);
    Icons::tinted(m_symbolName, ListPage::paletteFor(this).secondaryText).paint(&painter, box);
}

namespace {
constexpr int sheetTitleHeight = 34;

// A sheet's edge: without a window manager's frame it would melt into the window under it.
class SheetEdge : public QWidget {
public:
    explicit SheetEdge(QWidget* sheet)
        : QWidget(sheet)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = ListPage::paletteFor(this).secondaryText;
        line.setAlphaF(0.45);
        painter.setPen(line);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A sheet's own title strip: the title, a close button, and a grip to move the sheet by.
class SheetTitleBar : public QWidget {
public:
    explicit SheetTitleBar(QDialog* sheet)
        : QWidget(sheet)
        , m_sheet(sheet)
        , m_edge(new SheetEdge(sheet))
    {
        setObjectName(QStringLiteral("sheetTitleBar"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 8, 0);
        row->setSpacing(0);
        m_title = ListPage::plainLabel(sheet->windowTitle(), ListPage::font(12.5, QFont::DemiBold), this);
        m_title->setObjectName(QStringLiteral("sheetTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        m_close = new QToolButton(this);
        m_close->setObjectName(QStringLiteral("sheetCloseButton"));
        m_close->setAutoRaise(true);
        m_close->setFixedSize(24, 24);
        m_close->setIconSize(QSize(12, 12));
        m_close->setToolTip(QStringLiteral("Cerrar"));
        m_close->setAccessibleName(QStringLiteral("Cerrar"));
        // Escape closes a sheet from the keyboard; the button stays out of its tab order.
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setCursor(Qt::PointingHandCursor);
        QObject::connect(m_close, &QToolButton::clicked, sheet, &QWidget::close);
        row->addSpacing(m_close->width());
        row->addWidget(m_title, 1);
        row->addWidget(m_close);
        tint();
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_sheet)
            return false;
        switch (event->type()) {
        case QEvent::WindowTitleChange:
            m_title->setText(m_sheet->windowTitle());
            break;
        case QEvent::Resize:
            setGeometry(0, 0, m_sheet->width(), sheetTitleHeight);
            m_edge->setGeometry(m_sheet->rect());
            break;
        case QEvent::Move:
            // Reparented by the window manager while Qt asks where it is, a sheet can be
            // left recorded at the frame's first place though it shows where it was put
            // (and popups inside it would open from there). Asked once more for that
            // place, the window manager answers with where it is. Once told the place,
            // it is left alone: a later move is the user's.
            if (event->spontaneous() && m_placed && !m_replaced && m_sheet->isVisible()) {
                if (m_sheet->pos() == *m_placed) {
                    m_placed.reset();
                } else {
                    m_replaced = true;
                    m_sheet->move(*m_placed);
                }
            }
            break;
        case QEvent::Show:
            // A sheet of a fixed size grows by its title strip rather than squeeze its
            // content; then it fits the screen and centres itself on its window.
            if (!event->spontaneous() && !m_grown) {
                m_grown = true;
                m_fixed = m_sheet->minimumSize() == m_sheet->maximumSize();
                if (m_fixed)
                    m_sheet->setFixedSize(m_sheet->size() + QSize(2, sheetTitleHeight + 1));
                m_fullSize = m_sheet->size();
                // Dragged by its title strip to another screen, it fits that one.
                if (QWindow* handle = m_sheet->windowHandle())
                    connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
                        if (!screen || !m_sheet->isVisible())
                            return;
                        fitTo(screen);
                        m_placed.reset();
                        m_sheet->move(Kit::movedInside(m_sheet->geometry(), screen->availableGeometry()).topLeft());
                    });
            }
            if (!event->spontaneous()) {
                if (const QScreen* screen = sheetScreen())
                    fitTo(screen);
                centreOnWindow();
            }
            raise();
            m_edge->raise();
            break;
        default:
            break;
        }
        return false;
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            tint();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_sheet->windowHandle()) {
            m_placed.reset(); // wherever it is dragged to is where it stays
            m_sheet->windowHandle()->startSystemMove();
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Style::Palette p = ListPage::paletteFor(this);
        painter.fillRect(rect(), p.sidebar);
        painter.fillRect(QRect(0, height() - 1, width(), 1), p.line);
    }

private:
    // The window the sheet belongs to, while it shows.
    const QWidget* over() const
    {
        const QWidget* window = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
        return window && window->isVisible() ? window : nullptr;
    }

    // The screen the sheet shows on: its window's.
    const QScreen* sheetScreen() const
    {
        const QWidget* window = over();
        return window ? window->screen() : m_sheet->screen();
    }

    // Never taller or wider than the screen's free area, so the buttons at its foot
    // stay within reach on a small screen; a sheet whose content can outgrow it
    // scrolls that content. On a large screen it keeps its own size.
    void fitTo(const QScreen* screen)
    {
        const QSize room = screen->availableGeometry().size();
        if (m_fixed)
            m_sheet->setFixedSize(m_fullSize.boundedTo(room));
        else
            m_sheet->resize(m_sheet->size().boundedTo(room));
    }

    // The dialog's own centring allows for a frame the window manager would add; a
    // sheet has none, so it centres itself, inside the screen's free area.
    void centreOnWindow()
    {
        const QWidget* window = over();
        if (!window)
            return;
        QRect placed(QPoint(), m_sheet->size());
        placed.moveCenter(window->geometry().center());
        if (const QScreen* screen = window->screen())
            placed = Kit::movedInside(placed, screen->availableGeometry());
        m_sheet->move(placed.topLeft());
        m_placed = placed.topLeft();
        m_replaced = false;
    }

    void tint()
    {
        m_close->setIcon(Icons::tinted(QStringLiteral("xmark"), ListPage::paletteFor(this).secondaryText));
    }

    QDialog* m_sheet;
    SheetEdge* m_edge;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    bool m_grown = false;
    bool m_fixed = false;
    std::optional<QPoint> m_placed; // where it was centred, until the user moves it
    bool m_replaced = false;
    QSize m_fullSize;
};
} // namespace

void makeSheet(QDialog* dialog)
{
    // Window managers differ in the frame hints they honour (some give every dialog
    // minimise and maximise buttons), so a sheet is left unframed and draws its own
    // title and close button. It stays a dialog of its window: modal to it alone,
    // kept above it, and centred on it when shown.
    // Made once: a sheet form makes its dialog a sheet, and its owner may as well.
    if (dialog->property("merivaneSheetMade").toBool())
        return;
    dialog->setProperty("merivaneSheetMade", true);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowModality(Qt::WindowModal);
    const QMargins margins = dialog->contentsMargins();
    dialog->setContentsMargins(margins + QMargins(1, sheetTitleHeight, 1, 1));
    new SheetTitleBar(dialog);
}

namespace {

// Gives the page's right edge the room of the bar while the bar is hidden.
class ScrollBarRoom final : public QObject {
public:
    ScrollBarRoom(QScrollArea* area)
        : QObject(area)
        , m_area(area)
    {
        if (QLayout* layout = area->widget()->layout())
            m_baseRight = layout->contentsMargins().right();
        // The area shows and hides the bar's container, not the bar.
        QWidget* bar = area->verticalScrollBar();
        bar->installEventFilter(this);
        if (bar->parentWidget() && bar->parentWidget() != area)
            bar->parentWidget()->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            update();
        return false;
    }

private:
    void update()
    {
        QWidget* page = m_area->widget();
        QLayout* layout = page ? page->layout() : nullptr;
        if (!layout)
            return;
        const QScrollBar* bar = m_area->verticalScrollBar();
        QMargins margins = layout->contentsMargins();
        margins.setRight(m_baseRight + (bar->isVisibleTo(m_area) ? 0 : bar->sizeHint().width()));
        if (margins != layout->contentsMargins())
            layout->setContentsMargins(margins);
    }

    QScrollArea* m_area;
    int m_baseRight = 0;
};

} // namespace

void keepScrollBarRoom(QScrollArea* area)
{
    new ScrollBarRoom(area);
}

namespace {

// Brings the control the keyboard reaches on the area's page into sight.
class KeyboardScroller final : public QObject {
public:
    KeyboardScroller(QScrollArea* area, int margin)
        : QObject(area)
        , m_area(area)
        , m_margin(margin)
    {
        // Not when the window comes back to the front with its focus: the page stays
        // where the user left it.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (old)
                follow(now);
        });
    }

private:
    void follow(QWidget* now)
    {
        QWidget* page = m_area->widget();
        if (!now || !page || !page->isAncestorOf(now) || !m_area->isVisible())
            return;
        // A click reached a control the pointer already shows.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        const QRect shown(-page->pos(), m_area->viewport()->size());
        const QRect control(now->mapTo(page, QPoint(0, 0)), now->size());
        // A control taller than the view (a long text) stays where it is if any of it
        // shows; otherwise its start comes into sight, not its middle.
        if (control.height() + 2 * m_margin > shown.height()) {
            if (!shown.intersects(control))
                m_area->verticalScrollBar()->setValue(control.top() - m_margin);
            return;
        }
        m_area->ensureWidgetVisible(now, m_margin, m_margin);
    }

    QScrollArea* m_area;
    int m_margin;
};

} // namespace

void scrollWithTheKeyboard(QScrollArea* area, int margin)
{
    area->setFocusPolicy(Qt::NoFocus);
    new KeyboardScroller(area, margin);
}

QWidget* tabIntoAfter(QWidget* anchor, QWidget* content)
{
    // The controls in the order Tab reaches them now; one inside another that moves
    // (a field in a composite control) moves with it.
    QList<QWidget*> controls;
    for (QWidget* w = anchor->nextInFocusChain(); w != anchor; w = w->nextInFocusChain()) {
        if (!content->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        if (std::none_of(controls.cbegin(), controls.cend(), [w](QWidget* c) { return c->isAncestorOf(w); }))
            controls << w;
    }
    QWidget* previous = anchor;
    for (QWidget* control : std::as_const(controls)) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    return previous;
}

void openMeetingLater(AppModel& model, const QUuid& meetingID)
{
    AppModel* target = &model;
    QMetaObject::invokeMethod(target, [target, meetingID] { target->selectMeeting(meetingID, true); },
                              Qt::QueuedConnection);
}

void openMeetingOnActivation(QAbstractItemView* list, AppModel& model, int role)
{
    QObject::connect(list, &QAbstractItemView::activated, &model, [&model, role](const QModelIndex& index) {
        const QUuid meetingID = index.data(role).toUuid();
        if (!meetingID.isNull())
            openMeetingLater(model, meetingID);
    });
}

namespace {
const char* controlProperty = "merivaneControl";
// The grey of the kit's chevrons, readable on either canvas.
const QColor chevronGrey(138, 147, 163);
} // namespace

QComboBox* Kit::dropDown(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setProperty(controlProperty, QStringLiteral("dropDown"));
    // As wide as its longest choice, not stretched across a form.
    combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Its list's rows take the style sheet's item look (the menu-like default ignores it).
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    return combo;
}

QToolButton* Kit::menuDropDown(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setProperty(controlProperty, QStringLiteral("dropDown"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(13, 13));
    // The choice shows whole: the button is as wide as its text.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMenu(new QMenu(button));
    return button;
}

QDateEdit* Kit::dateField(QWidget* parent)
{
    auto* field = new QDateEdit(parent);
    field->setProperty(controlProperty, QStringLiteral("dateField"));
    field->setCalendarPopup(true);
    auto* calendar = new QCalendarWidget;
    calendar->setProperty(controlProperty, QStringLiteral("calendar"));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Weekends in the text colour of the other days, not red.
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(day, QTextCharFormat());
    const std::pair<const char*, const char*> arrows[] = {{"qt_calendar_prevmonth", "chevron.left"},
                                                          {"qt_calendar_nextmonth", "chevron.right"}};
    for (const auto& [name, symbol] : arrows)
        if (auto* button = calendar->findChild<QToolButton*>(QLatin1String(name)))
            button->setIcon(Icons::tinted(QLatin1String(symbol), chevronGrey));
    field->setCalendarWidget(calendar);
    // The window the calendar pops up in: an edge of its own, as it lies over a sheet of the same surface.
    if (QWidget* popup = calendar->parentWidget()) {
        popup->setProperty(controlProperty, QStringLiteral("calendarPopup"));
        popup->setAttribute(Qt::WA_StyledBackground);
        popup->setContentsMargins(1, 1, 1, 1);
    }
    return field;
}

QLabel* Kit::sheetHeading(const QString& text, QWidget* parent)
{
    auto* heading = new QLabel(text, parent);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("merivaneRole", QStringLiteral("sheetHeading"));
    QFont serif = ListPage::font(24, QFont::Medium);
    serif.setFamilies({QStringLiteral("serif")});
    serif.setStyleHint(QFont::Serif);
    heading->setFont(serif);
    return heading;
}

namespace {
// A borderless text field in the frame of a search box.
void markSearchField(QLineEdit* field)
{
    field->setProperty(controlProperty, QStringLiteral("searchField"));
    field->setFrame(false);
}
} // namespace

QRect Kit::movedInside(QRect r, const QRect& room)
{
    r.moveRight(qMin(r.right(), room.right()));
    r.moveLeft(qMax(r.left(), room.left()));
    r.moveBottom(qMin(r.bottom(), room.bottom()));
    r.moveTop(qMax(r.top(), room.top()));
    return r;
}

void Kit::markPaletteField(QLineEdit* field)
{
    markSearchField(field);
    field->setProperty("merivaneSearchForm", QStringLiteral("palette"));
}

SearchField::SearchField(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchField"));
    setProperty("merivaneControl", QStringLiteral("searchBox"));
    // One form everywhere: the column's width, under what it searches.
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(textStart, 0, 11, 0);
    layout->setSpacing(7);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(ListPage::font(13));
    markSearchField(m_edit);
    layout->addWidget(m_edit, 1);
    Style::ringFocusOf(m_edit, this, 9);
}

QToolButton* SearchField::addClearButton()
{
    if (m_clear)
        return m_clear;
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setIconSize(QSize(13, 13));
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setToolTip(QStringLiteral("Borrar"));
    m_clear->setVisible(!m_edit->text().isEmpty());
    layout()->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, m_edit, &QLineEdit::clear);
    connect(m_edit, &QLineEdit::textChanged, m_clear, [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    tint();
    return m_clear;
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBox(painter, QRectF(rect()), ListPage::paletteFor(this));
}

void SearchField::paintBox(QPainter& painter, const QRectF& box, const Style::Palette& p, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = p.surface;
    fill.setAlphaF(pressed ? 0.5f : 0.78f);
    painter.setBrush(fill);
    painter.setPen(QPen(p.line, 0.7));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    Icons::tinted(QStringLiteral("magnifyingglass"), p.secondaryText)
        .paint(&painter, QRect(int(box.x()) + 11, int(box.y() + (box.height() - glassSide) / 2), glassSide, glassSide));
    painter.restore();
}

void SearchField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void SearchField::tint()
{
    if (!m_clear)
        return;
    m_clear->setIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), ShellLook::tertiaryText(ListPage::paletteFor(this))));
}

namespace {
// Thousands set apart with a dot, as the interface's Spanish writes them: "20.000".
QString grouped(qsizetype n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0 && digits.at(at - 1).isDigit(); at -= 3)
        digits.insert(at, QLatin1Char('.'));
    return digits;
}
} // namespace

QString LibraryReading::title() { return QStringLiteral("Leyendo la biblioteca…"); }

QString LibraryReading::progress(const AppModel& model)
{
    if (model.expectedMeetingCount() <= 0)
        return {};
    return progress(model.loadedMeetingCount(), model.expectedMeetingCount());
}

QString LibraryReading::progress(qsizetype read, qsizetype all)
{
    return QStringLiteral("%1 de %2").arg(grouped(read), grouped(all));
}

QString LibraryReading::description(const AppModel& model)
{
    const QString count = progress(model);
    if (count.isEmpty())
        return QStringLiteral("Las reuniones aparecen a medida que se leen.");
    return QStringLiteral("%1 reuniones leídas. Las demás aparecen a medida que se leen.").arg(count);
}

QString LibraryReading::line(const AppModel& model)
{
    return QStringLiteral("%1 %2").arg(title(), progress(model)).trimmed();
}

QString LibraryReading::symbol() { return QStringLiteral("arrow.clockwise"); }

void LibraryReading::setEmptyTexts(EmptyStateView& view, const AppModel& model, const QString& title,
                                   const QString& description)
{
    if (model.isLoadingMeetings())
        view.setTexts(LibraryReading::title(), LibraryReading::description(model));
    else
        view.setTexts(title, description);
}

void LibraryReading::setEmptyState(SymbolEmptyStateView& view, const AppModel& model, const QString& symbol,
                                   const QString& title, const QString& description)
{
    setEmptyTexts(view, model, title, description);
    view.setSymbol(model.isLoadingMeetings() ? LibraryReading::symbol() : symbol);
}
