/*
 * Shows the chat screen, a thread sidebar beside a conversation, and keeps it in step with
 * AppModel. Model signals lead to refresh methods that read the model again; clicks and typed text
 * go the other way, as calls on the model. Bubbles exist only for one unbroken run of the selected
 * thread's messages, from m_first up to but not including m_end, and that run grows by a chunk
 * when the scroll bar nears either end. A flag keeps selection changes made by the refresh itself
 * from being taken for the user's. Layout has to be settled before any scroll position is
 * computed.
 */
#include "ChatView.h"

#include "ChatBubble.h"
#include "kit/ChipFlow.h"
#include "kit/Icons.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// How many bubbles one step builds. A thread of 35 messages shown at its end starts with 25 to 34,
// and nearing the top adds 15 to 24.
constexpr int chunkSize = 10;
constexpr int extendMargin = 400; // pixels from either end that bring in the next chunk
// Used both as the column's margins and in scrollToBottomOf, so a message scrolled to keeps the
// same gap below it as the column has at its edge.
constexpr int columnPadding = 24;

// The generic family replaces those of the base font, so the system's own serif face is chosen;
// only the remaining traits come from the base.
QFont serifFont(const QFont& base, double points)
{
    QFont f = base;
    f.setPointSizeF(points);
    f.setWeight(QFont::Medium);
    f.setStyleHint(QFont::Serif);
    f.setFamilies({QStringLiteral("serif")});
    return f;
}

QFont smallerFont(const QFont& base, double by)
{
    QFont f = base;
    // Never below 7 points: 10 less 2 gives 8, while 8 less 2 still gives 7. A base sized in
    // pixels reports -1 points and so ends at 7 as well.
    f.setPointSizeF(std::max(7.0, base.pointSizeF() - by));
    return f;
}

// A thread row: the title on at most two lines, then the date and time.
class ThreadRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont titleFont(const QFont& base)
    {
        QFont f = base;
        f.setWeight(QFont::Medium);
        return f;
    }

    // Lays the title out on at most two lines, the second elided.
    static QStringList titleLines(const QString& title, const QFont& font, int width)
    {
        // QTextLayout finds the break after the first line; the second entry is cut from the title
        // itself, not from the layout's second line.
        QStringList lines;
        QTextLayout layout(title, font);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width decides how much text the line takes, so it has to be set before the
            // line's start and length are read.
            line.setLineWidth(width);
            if (lines.size() == 1) {
                // Takes everything from the second line's start to the end of the title, so text
                // that would need a third line shows up as an ellipsis instead of vanishing.
                lines << QFontMetrics(font).elidedText(title.mid(line.textStart()).simplified(), Qt::ElideRight, width);
                break;
            }
            lines << title.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // The result has at least one entry, so a row keeps the height of one title line even when
        // nothing was laid out.
        if (lines.isEmpty())
            lines << QString();
        return lines;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Without a usable rectangle the title is measured at 180, and never at less than 60, so a
        // very narrow list does not break it into slivers.
        const int width = std::max(60, option.rect.width() > 0 ? option.rect.width() - 20 : 180);
        const QFont tf = titleFont(option.font);
        const int lines = int(titleLines(index.data().toString(), tf, width).size());
        // The same vertical steps as in paint: 5 above, the title lines, a gap of 4, the date, 5
        // below. With a line spacing of 17 and a date height of 14, two lines give 5 + 34 + 4 + 14
        // + 5 = 62.
        const int h = 5 + lines * QFontMetrics(tf).lineSpacing() + 4 + QFontMetrics(smallerFont(option.font, 2)).height() + 5;
        // The extra 4 are the 2 pixels that paint leaves free above and below the highlight box,
        // so 62 becomes a row of 66.
        return QSize(width + 20, h + 4);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The delegate's parent is the list it was created with, which supplies the widget whose
        // appearance decides the colours.
        const ChatLook::Colors c = ChatLook::colors(qobject_cast<QWidget*>(parent()));
        // The painter is shared by the rows of the view, so pen, brush, font and render hints are
        // put back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(6, 2, -6, -2);
        // Selection wins over hovering: a selected row under the mouse gets only the blue fill.
        if (selected) {
            p->setPen(Qt::NoPen);
            QColor fill = c.blue;
            fill.setAlphaF(0.16);
            p->setBrush(fill);
            p->drawRoundedRect(box, 7, 7);
        } else if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            QColor fill = c.secondary;
            fill.setAlphaF(0.07);
            p->setBrush(fill);
            p->drawRoundedRect(box, 7, 7);
        }
        const int x = option.rect.left() + 14;
        const int width = option.rect.width() - 28;
        const QFont tf = titleFont(option.font);
        const QFontMetrics tm(tf);
        // 2 for the gap outside the box and 5 for the padding inside it, matching the height that
        // sizeHint reserved.
        int y = option.rect.top() + 2 + 5;
        p->setFont(tf);
        p->setPen(c.text);
        for (const QString& line : titleLines(index.data().toString(), tf, width)) {
            p->drawText(QRect(x, y, width, tm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += tm.lineSpacing();
        }
        y += 4;
        const QFont df = smallerFont(option.font, 2);
        p->setFont(df);
        p->setPen(c.secondary);
        p->drawText(QRect(x, y, width, QFontMetrics(df).height()), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(ChatThreadListModel::DateRole).toString());
        p->restore();
    }
};

// The round send button: an arrow on blue when sending is possible, on grey otherwise.
class SendButton : public QAbstractButton {
public:
    // The ring radius of 15.5 is half the fixed size of 31, and paintEvent draws the arrow for
    // that size too, so the numbers have to change together.
    explicit SendButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(31, 31);
        setCursor(Qt::PointingHandCursor);
        // Outside the blue fill, where the ring shows.
        Style::ringFocusOf(this, this, 15.5 + Style::filledRingOutset, Style::filledRingOutset);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ChatLook::Colors c = ChatLook::colors(this);
        QColor fill = c.secondary;
        fill.setAlphaF(0.3);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? c.blue : fill);
        p.drawEllipse(rect());
        QPen pen(Qt::white, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // The shaft stands on the centre line, 31 / 2 = 15.5; the two strokes of the head start at
        // its upper end and run 5 down and 5 to each side.
        const QPointF top(15.5, 9), bottom(15.5, 22);
        p.drawLine(top, bottom);
        p.drawLine(top, top + QPointF(-5, 5));
        p.drawLine(top, top + QPointF(5, 5));
    }
};

// The rounded field around the question and the send button.
class InputCapsule : public QWidget {
public:
    using QWidget::QWidget;

    // The field inside: while it has the keyboard, the capsule wears the focus ring.
    void ringFocusOf(QWidget* field)
    {
        m_field = field;
        // A focus change repaints the field but not the widget around it, so the capsule watches
        // the field's events to know when to redraw its ring.
        field->installEventFilter(this);
    }

protected:
    // Only observes: the event goes on to the field. update() paints later, by which time
    // hasFocus() gives the new state.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ChatLook::Colors c = ChatLook::colors(this);
        // The inset leaves room for the shadow, which is shifted 4 down and grows by up to 3: it
        // needs 7 of the 8 below and 3 of the 4 at the sides. buildComposer repeats these insets
        // in its margins, so both must change together.
        const QRectF r = QRectF(rect()).adjusted(4, 2, -4, -8);
        // A low field has fully round ends; once it is taller than 48 the radius stays at 24, so a
        // question of several lines gets rounded corners rather than a huge arc.
        const double radius = std::min(r.height() / 2.0, 24.0);
        // A soft shadow below.
        for (int i = 1; i <= 6; ++i) {
            QColor s(0, 0, 0);
            // Six overlapping layers make the blur: each larger one is fainter, from 0.07 down to
            // about 0.012, so the shadow fades outwards.
            s.setAlphaF(0.07 / i);
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(r.translated(0, 4).adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5), radius, radius);
        }
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.96);
        p.setBrush(fill);
        p.setPen(QPen(c.line, 0.8));
        p.drawRoundedRect(r, radius, radius);
        if (m_field && m_field->hasFocus())
            Style::paintFocusRing(p, r, radius, Style::palette(palette().color(QPalette::Window).lightness() < 128));
    }

private:
    QWidget* m_field = nullptr;
};

// A pane that paints one colour behind its children.
class TintedPane : public QWidget {
public:
    explicit TintedPane(bool sidebar, QWidget* parent = nullptr) : QWidget(parent), m_sidebar(sidebar) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ChatLook::Colors c = ChatLook::colors(this);
        // The canvas goes first so that, where the sidebar colour has transparency, it blends with
        // the canvas and not with whatever lies behind the pane.
        p.fillRect(rect(), c.canvas);
        if (m_sidebar)
            p.fillRect(rect(), c.sidebar);
    }

private:
    bool m_sidebar;
};

// At a pixel ratio of 2 the 88 × 72 pixels are 44 × 36 drawing units, and the coordinates below
// are in those units.
QPixmap speechBubblesPixmap(const QColor& color)
{
    QPixmap pm(88, 72);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath left;
    left.addRoundedRect(QRectF(2, 2, 26, 18), 7, 7);
    // Starts a separate open stroke for the tail, so it is not joined to the rounded rectangle by
    // a line.
    left.moveTo(8, 20);
    left.lineTo(6, 26);
    left.lineTo(13, 20);
    p.drawPath(left);
    QPainterPath right;
    right.addRoundedRect(QRectF(16, 12, 26, 18), 7, 7);
    right.moveTo(36, 30);
    right.lineTo(38, 34);
    right.lineTo(31, 30);
    p.drawPath(right);
    return pm;
}

// Draws a square left open at its upper right corner with a pen stroke across the gap. The pixmap
// is 18 × 18 units, the icon size of the sidebar button, and the colour is fixed when it is drawn,
// so the icon has to be made again when the palette changes.
class NewThreadIcon {
public:
    static QIcon make(const QColor& color)
    {
        QPixmap pm(36, 36);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath square;
        square.moveTo(9, 3.5);
        square.lineTo(4.5, 3.5);
        square.quadTo(2.5, 3.5, 2.5, 5.5);
        square.lineTo(2.5, 13.5);
        square.quadTo(2.5, 15.5, 4.5, 15.5);
        square.lineTo(12.5, 15.5);
        square.quadTo(14.5, 15.5, 14.5, 13.5);
        square.lineTo(14.5, 9);
        p.drawPath(square);
        p.drawLine(QPointF(8, 10.5), QPointF(15, 3.5));
        return QIcon(pm);
    }
};
} // namespace

// ---- Thread list ----------------------------------------------------------------------------------

ChatThreadListModel::ChatThreadListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), m_model(model) {}

// Holds no rows of its own: the other methods read the threads straight from AppModel, so a reset
// is enough to make views ask again. The reset also drops the view's selection, which
// refreshThreads then restores.
void ChatThreadListModel::reload()
{
    beginResetModel();
    endResetModel();
}

int ChatThreadListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat; a valid parent would be a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_model.chatThreads().size());
}

QVariant ChatThreadListModel::data(const QModelIndex& index, int role) const
{
    const auto& threads = m_model.chatThreads();
    // Checked against the threads as they are now, since an index may have been made when the list
    // was longer.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(threads.size()))
        return {};
    const ChatThread& t = threads[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip carries the whole title because the row may show it shortened.
        return t.title;
    case ThreadIDRole:
        // The id identifies a thread even after the rows change order, so the selection is passed
        // to the model by id and turned back into a row by rowOf.
        return QVariant::fromValue(t.id);
    case DateRole:
        return dateText(t.modifiedAt);
    default:
        return {};
    }
}

// A linear search; -1 stands for an id that is not in the list, and refreshSelection treats it
// like no selection.
int ChatThreadListModel::rowOf(const QUuid& id) const
{
    const auto& threads = m_model.chatThreads();
    for (size_t i = 0; i < threads.size(); ++i) {
        if (threads[i].id == id)
            return int(i);
    }
    return -1;
}

QString ChatThreadListModel::dateText(const Timestamp& t)
{
    // Converted to local time before it is split, so that the day and the hour both belong to the
    // user's time zone.
    const QDateTime local = t.toDateTime().toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + ChatBubble::shortTime(local.time());
}

// ---- Screen ---------------------------------------------------------------------------------------

const QList<ChatView::Recipe>& ChatView::recipes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<Recipe> list{
        {QStringLiteral("Tareas pendientes"), QStringLiteral("checkmark.circle"),
         QStringLiteral("¿Cuáles son todas mis tareas pendientes y de qué reunión proviene cada una?")},
        {QStringLiteral("Resumen semanal"), QStringLiteral("calendar"),
         QStringLiteral("Resume las reuniones de esta semana: avances, decisiones, riesgos y próximos pasos.")},
        {QStringLiteral("Preparar seguimiento"), QStringLiteral("envelope"),
         QStringLiteral("¿Qué seguimientos debería enviar según mis reuniones recientes?")},
        {QStringLiteral("Buscar decisión"), QStringLiteral("checkmark.seal"),
         QStringLiteral("¿Qué decisiones importantes se tomaron recientemente?")},
    };
    return list;
}

// The widgets have to exist before the model's signals are connected, because the refresh methods
// use them unchecked. The refreshes at the end fill the screen the first time.
ChatView::ChatView(AppModel& model, const QString& draft, QWidget* parent) : QWidget(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("Chat"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    layout->addWidget(split);

    QWidget* sidebar = buildThreadSidebar();
    split->addWidget(sidebar);
    m_threadPane = sidebar;

    auto* right = new TintedPane(false, split);
    right->setMinimumWidth(conversationMinimumWidth);
    m_conversationPane = right;
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    rl->addWidget(buildChatHeader());
    rl->addWidget(buildMessages(), 1);
    rl->addWidget(buildComposer());
    // Focusing the screen (as the ask bar does) puts the keyboard in the composer.
    setFocusProxy(m_input);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 800});

    // Set before textChanged is connected, so this change does not update the send button; the
    // refreshSendState at the end of the constructor does.
    m_input->setPlainText(draft);

    connect(&m_model, &AppModel::chatThreadsChanged, this, [this] {
        refreshThreads();
        refreshHeader();
        refreshMessages();
    });
    connect(&m_model, &AppModel::selectedChatThreadIDChanged, this, [this] {
        refreshSelection();
        refreshHeader();
        refreshMessages();
    });
    connect(&m_model, &AppModel::isChatRespondingChanged, this, &ChatView::respondingChanged);
    connect(&m_model, &AppModel::aiUsageChanged, this, &ChatView::refreshHeader);
    connect(m_input, &QPlainTextEdit::textChanged, this, &ChatView::refreshSendState);

    // The starting position is not an automatic scroll: remember the key as it is.
    if (const auto thread = m_model.selectedChatThread())
        m_countKey = qsizetype(thread->messages.size());
    refreshThreads();
    refreshHeader();
    refreshMessages();
    refreshSendState();
}

// Returns the pane without a parent; the splitter takes ownership when the constructor adds it.
// The minimum width set here is read again in event() to work out the room left for the
// conversation.
QWidget* ChatView::buildThreadSidebar()
{
    auto* pane = new TintedPane(true);
    pane->setMinimumWidth(205);
    pane->setMaximumWidth(260);
    auto* l = new QVBoxLayout(pane);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);

    auto* header = new QWidget(pane);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Consultas"), header);
    title->setFont(serifFont(font(), 16));
    hl->addWidget(title);
    hl->addStretch(1);
    m_newThreadButton = new QToolButton(header);
    m_newThreadButton->setAutoRaise(true);
    m_newThreadButton->setToolTip(QStringLiteral("Nueva consulta"));
    m_newThreadButton->setAccessibleName(QStringLiteral("Nueva consulta"));
    m_newThreadButton->setIcon(NewThreadIcon::make(ChatLook::colors(this).text));
    m_newThreadButton->setIconSize(QSize(18, 18));
    connect(m_newThreadButton, &QToolButton::clicked, this, [this] { m_model.newChat(); });
    hl->addWidget(m_newThreadButton);
    l->addWidget(header);

    m_threadStack = new QStackedWidget(pane);
    // No threads yet: a symbol of two speech bubbles over the title.
    auto* none = new QWidget(m_threadStack);
    auto* nl = new QVBoxLayout(none);
    nl->addStretch(1);
    auto* symbol = new QLabel(none);
    symbol->setPixmap(speechBubblesPixmap(ChatLook::colors(this).secondary));
    symbol->setAlignment(Qt::AlignCenter);
    nl->addWidget(symbol);
    m_noThreads = new QLabel(QStringLiteral("Sin consultas"), none);
    m_noThreads->setTextFormat(Qt::PlainText);
    m_noThreads->setAlignment(Qt::AlignCenter);
    QFont nf = m_noThreads->font();
    nf.setPointSizeF(nf.pointSizeF() + 3);
    nf.setBold(true);
    m_noThreads->setFont(nf);
    m_noThreads->setProperty("merivaneRole", QStringLiteral("secondary"));
    nl->addWidget(m_noThreads);
    nl->addStretch(1);
    m_noThreadsPane = none;
    m_threadStack->addWidget(none);

    m_threads = new ChatThreadListModel(m_model, this);
    m_threadList = new QListView(m_threadStack);
    m_threadList->setModel(m_threads);
    // The list is passed as parent because the delegate takes its colours from it as well as its
    // lifetime.
    m_threadList->setItemDelegate(new ThreadRowDelegate(m_threadList));
    m_threadList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_threadList->setFrameShape(QFrame::NoFrame);
    m_threadList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_threadList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_threadList->setResizeMode(QListView::Adjust);
    // Row heights differ with titles of one or two lines, so the view must not apply the first
    // row's height to the rest.
    m_threadList->setUniformItemSizes(false);
    m_threadList->setMouseTracking(true);
    m_threadList->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    m_threadList->viewport()->setAutoFillBackground(false);
    // Connected after setModel, since that call is what gives the view its current selection
    // model; a connection made earlier would miss it.
    connect(m_threadList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncingSelection)
            return;
        // No selected row is passed on as an empty optional, which means that no thread is
        // selected.
        const QModelIndexList rows = m_threadList->selectionModel()->selectedRows();
        std::optional<QUuid> id;
        if (!rows.isEmpty())
            id = rows.first().data(ChatThreadListModel::ThreadIDRole).value<QUuid>();
        m_model.setSelectedChatThreadID(id);
    });
    m_threadStack->addWidget(m_threadList);
    l->addWidget(m_threadStack, 1);
    return pane;
}

QWidget* ChatView::buildChatHeader()
{
    auto* header = new QWidget;
    auto* l = new QHBoxLayout(header);
    // The window's top bar lies over the top edge of every destination: start below it.
    l->setContentsMargins(22, 52, 22, 10);
    l->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(header);
    // Titles are shown as written; automatic detection could read characters such as < and > as
    // markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(serifFont(font(), 18));
    m_subtitle = new QLabel(header);
    m_subtitle->setTextFormat(Qt::PlainText);
    // Wrapped rather than widening the page past a small window.
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(smallerFont(font(), 1));
    m_subtitle->setProperty("merivaneRole", QStringLiteral("secondary"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    l->addLayout(texts, 1);
    m_newChatButton = new QPushButton(QStringLiteral("Nuevo chat"), header);
    m_newChatButton->setIcon(Icons::icon(QStringLiteral("plus")));
    m_newChatButton->setAutoDefault(false);
    Style::setButtonLook(m_newChatButton, Style::ButtonLook::capsule);
    connect(m_newChatButton, &QPushButton::clicked, this, [this] { m_model.newChat(); });
    l->addWidget(m_newChatButton, 0, Qt::AlignVCenter);
    return header;
}

// Makes two pages, one for the empty state and one for the messages; refreshMessages picks between
// them. The signals connected at the end drive the loading of further bubbles.
QWidget* ChatView::buildMessages()
{
    m_messageStack = new QStackedWidget;

    m_emptyArea = new QScrollArea(m_messageStack);
    m_emptyArea->setFrameShape(QFrame::NoFrame);
    m_emptyArea->setWidgetResizable(true);
    scrollWithTheKeyboard(m_emptyArea);
    // Choosing a suggested question only fills the composer; the user still has to send it.
    m_emptyState = new EmptyChatView([this](const QString& q) { setDraft(q); });
    m_emptyArea->setWidget(m_emptyState);
    // A toast taking room under the page brings the bar: the centred state stays put.
    keepScrollBarRoom(m_emptyArea);
    m_emptyArea->viewport()->setAutoFillBackground(false);
    m_emptyState->setAutoFillBackground(false);
    m_messageStack->addWidget(m_emptyArea);

    m_messagesArea = new QScrollArea(m_messageStack);
    m_messagesArea->setFrameShape(QFrame::NoFrame);
    m_messagesArea->setWidgetResizable(true);
    scrollWithTheKeyboard(m_messagesArea);
    // Showing the bar all the time keeps the viewport's width constant, so bubbles do not wrap
    // anew when the content first outgrows the page.
    m_messagesArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_messagesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messagesArea->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    auto* hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(holder);
    m_column->setMaximumWidth(820);
    // Once for every bubble: a sheet per text view would be parsed per bubble.
    m_column->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0px; }"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    m_columnLayout->setSpacing(18);
    // Created once and kept as the item right after the last bubble. buildRange inserts in front
    // of it, and clearBubbles leaves it alone.
    m_thinking = new ThinkingBubble(m_column);
    m_thinking->hide();
    m_columnLayout->addWidget(m_thinking);
    // Takes the spare height, so that a short conversation stays at the top.
    m_columnLayout->addStretch(1);
    // At most 820 wide, centred in the pane.
    hl->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column almost the whole width until it
    // reaches its maximum; what is left over is then shared by the two sides.
    hl->addWidget(m_column, 100);
    hl->addStretch(1);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_messagesArea->setWidget(holder);
    m_messageStack->addWidget(m_messagesArea);

    m_scrollAnimation = new QPropertyAnimation(m_messagesArea->verticalScrollBar(), "value", this);
    m_scrollAnimation->setDuration(220);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // An animation step updates currentValue before it moves the bar, so the two agree during the
    // automatic scroll. If the animation is at 300 and the bar reports 340, the move came from
    // elsewhere.
    connect(m_messagesArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The user moving the bar ends an automatic scroll.
        if (m_scrollAnimation->state() == QAbstractAnimation::Running
            && value != m_scrollAnimation->currentValue().toInt())
            m_scrollAnimation->stop();
        scheduleExtend();
    });
    // Checks asked for during the animation do nothing, so one more is needed at its end. Stopping
    // it early does not emit finished; the handler above schedules a check in that case.
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, &ChatView::scheduleExtend);
    // New bubbles lengthen the range, which brings another check, so chunks follow until more than
    // the margin is filled or the messages run out.
    connect(m_messagesArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatView::scheduleExtend);
    return m_messageStack;
}

QWidget* ChatView::buildComposer()
{
    auto* composer = new QWidget;
    auto* l = new QVBoxLayout(composer);
    l->setContentsMargins(22, 0, 22, 16);
    l->setSpacing(9);

    // In rows, so that in a narrow window none is cut at the composer's edge.
    auto* chips = new ChipFlow({.between = 7, .rows = 7}, composer);
    chips->setObjectName(QStringLiteral("RecipeChips"));
    for (const Recipe& r : recipes()) {
        // The question is copied into the callback, which fills the draft without sending it.
        auto* chip = new RecipeChip(r.title, r.symbol, [this, q = r.question] { setDraft(q); }, chips);
        m_chips << chip;
        chips->addChip(chip);
    }
    l->addWidget(chips);

    auto* capsule = new InputCapsule(composer);
    auto* il = new QHBoxLayout(capsule);
    // The first number in each sum is the capsule's inset for its shadow, the second the padding
    // inside the drawn field. The right and lower edges take 6 and 5 off so the round button sits
    // closer to the corner.
    il->setContentsMargins(4 + 16, 2 + 11, 4 + 16 - 6, 8 + 11 - 5);
    il->setSpacing(11);
    // Return sends, Shift+Return breaks the line; it grows from one to six lines.
    m_input = new GrowingTextEdit({.minLines = 1,
                                   .maxLines = 6,
                                   .returnKey = GrowingTextEdit::ReturnKey::submitsShiftBreaks,
                                   .placeholder = QStringLiteral("Pregunta sobre tus reuniones…"),
                                   .plain = true,
                                   .documentMargin = 2,
                                   .hintWidth = 200,
                                   .minimumHintWidth = 200},
                                  capsule);
    // Bottom alignment keeps the send button level with the last line while the field grows.
    il->addWidget(m_input, 1, Qt::AlignBottom);
    capsule->ringFocusOf(m_input);
    m_sendButton = new SendButton(capsule);
    il->addWidget(m_sendButton, 0, Qt::AlignBottom);
    connect(m_sendButton, &QAbstractButton::clicked, this, &ChatView::send);
    connect(m_input, &GrowingTextEdit::submitted, this, &ChatView::send);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Active only while the keyboard focus is on this screen or a widget inside it, so other
    // screens can use the same keys.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &ChatView::send);
    // Qt reports the Enter key of the keypad as a key of its own, so it needs a second shortcut.
    auto* keypad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    keypad->setContext(Qt::WidgetWithChildrenShortcut);
    connect(keypad, &QShortcut::activated, this, &ChatView::send);
    l->addWidget(capsule);

    m_caption = new QLabel(QStringLiteral("La respuesta usa únicamente el contenido guardado en este equipo. "
                                          "Ctrl+Intro para enviar."),
                           composer);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(smallerFont(font(), 2));
    m_caption->setProperty("merivaneRole", QStringLiteral("secondary"));
    l->addWidget(m_caption);
    return composer;
}

// ---- Draft and sending ----------------------------------------------------------------------------

QString ChatView::draft() const { return m_input->toPlainText(); }

// Replaces whatever was typed before. The text change also updates the send button, and the cursor
// goes to the end so that the user can carry on writing.
void ChatView::setDraft(const QString& text)
{
    m_input->setPlainText(text);
    m_input->moveCursor(QTextCursor::End);
}

// A draft of blanks or line breaks counts as empty, and nothing can be sent while an answer is
// being prepared.
bool ChatView::canSend() const { return !draft().trimmed().isEmpty() && !m_model.isChatResponding(); }

void ChatView::send()
{
    // Checked here as well as through the button's enabled state, because the shortcuts and the
    // Return key get here without the button.
    if (!canSend())
        return;
    // Read before the field is cleared, since draft() takes its text from the field. It is sent as
    // typed; trimming serves only the check.
    const QString text = draft();
    m_input->clear();
    // The model answers on its own; the screen follows its published state.
    auto task = m_model.sendChat(text);
    Q_UNUSED(task);
}

void ChatView::refreshSendState() { m_sendButton->setEnabled(canSend()); }

// ---- Refresh from the model -----------------------------------------------------------------------

void ChatView::refreshThreads()
{
    // The flag covers the reset so that losing the selection is not reported to the model as the
    // user deselecting the thread.
    m_syncingSelection = true;
    m_threads->reload();
    m_syncingSelection = false;
    m_threadStack->setCurrentWidget(m_model.chatThreads().empty() ? m_noThreadsPane : static_cast<QWidget*>(m_threadList));
    refreshSelection();
}

void ChatView::refreshSelection()
{
    const auto& id = m_model.selectedChatThreadID();
    const int row = id ? m_threads->rowOf(*id) : -1;
    // When the list already shows the right row, or rightly none, nothing is touched, so a thread
    // the user has just clicked does not make the list scroll.
    const QModelIndexList current = m_threadList->selectionModel()->selectedRows();
    if ((row < 0 && current.isEmpty()) || (current.size() == 1 && current.first().row() == row))
        return;
    m_syncingSelection = true;
    if (row < 0) {
        m_threadList->selectionModel()->clearSelection();
    } else {
        const QModelIndex index = m_threads->index(row);
        // Moves the current row along with the selection, so the arrow keys continue from the
        // selected thread.
        m_threadList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_threadList->scrollTo(index);
    }
    m_syncingSelection = false;
}

void ChatView::refreshHeader()
{
    const auto thread = m_model.selectedChatThread();
    m_title->setText(thread ? thread->title : QStringLiteral("Nueva consulta"));
    m_subtitle->setText(QStringLiteral("Respuestas sobre tus reuniones · ") + m_model.intelligenceStatusDescription());
}

bool ChatView::isShowingMessages() const { return m_messageStack->currentWidget() == m_messagesArea; }

void ChatView::refreshMessages()
{
    const auto thread = m_model.selectedChatThread();
    // The number of messages, or none without a thread. Only a change of this key moves the view
    // to the end; other refreshes leave the scroll position alone.
    const std::optional<qsizetype> key = thread ? std::optional(qsizetype(thread->messages.size())) : std::nullopt;
    const bool keyChanged = key != m_countKey;
    m_countKey = key;
    const bool hasMessages = thread && !thread->messages.empty();
    if (!hasMessages) {
        clearBubbles();
        m_builtThread.reset();
        m_messageStack->setCurrentWidget(m_emptyArea);
        updateThinking();
        return;
    }
    const auto& messages = thread->messages;
    const int n = int(messages.size());

    // Keep what is built while it still matches the stored messages.
    bool matches = m_builtThread == thread->id && m_end <= n;
    // Compares each built bubble with the message stored at its position. An edited message in the
    // run forces a rebuild, while messages added after m_end do not. Since m_end is at most n,
    // m_first + i stays within the stored messages.
    for (int i = 0; matches && i < int(m_bubbles.size()); ++i)
        matches = m_bubbles[size_t(i)]->message() == messages[size_t(m_first + i)];
    if (!matches) {
        clearBubbles();
        m_builtThread = thread->id;
    }
    // Made current before bubbles are built, because settleLayout sizes the column from this
    // area's viewport.
    m_messageStack->setCurrentWidget(m_messagesArea);

    if (keyChanged) {
        showWindowAtEnd(messages);
        updateThinking();
        // There is a last bubble here: the thread has messages, and showWindowAtEnd leaves the
        // final one built.
        scrollToBottomOf(m_bubbles.back());
        return;
    }
    if (m_bubbles.empty())
        buildRange(0, std::min(n, chunkSize), false);
    updateThinking();
    scheduleExtend();
}

void ChatView::respondingChanged()
{
    refreshSendState();
    const bool responding = m_model.isChatResponding();
    // The entry for the pending answer belongs after the last message, so the run of bubbles is
    // first brought to the end; otherwise updateThinking would keep the entry hidden.
    if (responding && isShowingMessages()) {
        if (const auto thread = m_model.selectedChatThread())
            showWindowAtEnd(thread->messages);
    }
    updateThinking();
    if (responding && m_thinking->isVisibleTo(m_column))
        scrollToBottomOf(m_thinking);
}

// Shows the entry only when the last message is built. With 0 to 9 of 30 built it would stand
// under message 9, in the middle of the conversation; extendWindow calls this again as the run
// grows.
void ChatView::updateThinking()
{
    const auto thread = m_model.selectedChatThread();
    const bool show = m_model.isChatResponding() && thread && !thread->messages.empty()
        && m_end == int(thread->messages.size());
    m_thinking->setVisible(show);
}

// ---- Bubble window --------------------------------------------------------------------------------

void ChatView::clearBubbles()
{
    // The animation's target was computed for the bubbles about to go.
    m_scrollAnimation->stop();
    // Deleted at once rather than later: a destroyed widget leaves its layout, so positions in the
    // layout match m_bubbles again before the next buildRange.
    for (ChatBubble* b : m_bubbles)
        delete b;
    m_bubbles.clear();
    m_first = m_end = 0;
}

// The new range must join the existing run: it starts at m_end, or with atFront it ends at
// m_first, unless no bubbles exist. Bubble i then belongs to message m_first + i, which
// refreshMessages relies on. An empty range does nothing.
void ChatView::buildRange(int from, int to, bool atFront)
{
    const auto thread = m_model.selectedChatThread();
    if (!thread || from >= to)
        return;
    std::vector<ChatBubble*> made;
    for (int i = from; i < to; ++i) {
        auto* bubble = new ChatBubble(thread->messages[size_t(i)], m_column);
        connect(bubble, &ChatBubble::linkActivated, this, &ChatView::openLink);
        made.push_back(bubble);
    }
    if (atFront) {
        // Goes backwards because each bubble is inserted at position 0: for 10 to 19, 19 goes in
        // first and 10 last, which leaves them in order.
        for (int i = int(made.size()) - 1; i >= 0; --i) {
            m_columnLayout->insertWidget(0, made[size_t(i)]);
            made[size_t(i)]->show(); // now, not when the layout gets round to it: sizes are read at once
            m_bubbles.push_front(made[size_t(i)]);
        }
        m_first = from;
    } else {
        for (ChatBubble* b : made) {
            // The number of bubbles is also the position just after the last one, so the new
            // bubble lands before the thinking entry.
            m_columnLayout->insertWidget(int(m_bubbles.size()), b);
            b->show();
            m_bubbles.push_back(b);
        }
        // Equal sizes mean that there were no bubbles before this call, so the run starts here;
        // otherwise its start is unchanged.
        if (m_bubbles.size() == made.size())
            m_first = from;
        m_end = to;
    }
    // Laid out before they are first painted: a bubble shown at the size it was made
    // with would be drawn cut off until the layout's turn came.
    settleLayout();
}

// Extends the run when the gap is at most one chunk and starts afresh when it is larger. With 35
// messages and m_end at 30, it adds 30 to 34; with m_end at 10, the 25 missing ones lead to a new
// run of 25 to 34.
void ChatView::showWindowAtEnd(const std::vector<ChatMessage>& messages)
{
    const int n = int(messages.size());
    if (m_end == n && !m_bubbles.empty())
        return;
    if (m_bubbles.empty() || n - m_end > chunkSize) {
        clearBubbles();
        const int from = std::max(0, n - chunkSize);
        m_first = from;
        buildRange(from, n, false);
    } else {
        buildRange(m_end, n, false);
    }
}

// Gathers any number of requests into one check after the current events are handled, so bubbles
// are not built from inside a scroll bar's signal. Having this object as context drops the check
// if the screen is destroyed first.
void ChatView::scheduleExtend()
{
    if (m_extendPending)
        return;
    m_extendPending = true;
    QTimer::singleShot(0, this, [this] {
        m_extendPending = false;
        extendWindow();
    });
}

void ChatView::extendWindow()
{
    // Does nothing while an automatic scroll is waiting or running, since new bubbles would move
    // the positions its target depends on.
    const auto thread = m_model.selectedChatThread();
    if (!thread || m_bubbles.empty() || !isShowingMessages() || m_scrollPending
        || m_scrollAnimation->state() == QAbstractAnimation::Running)
        return;
    const int n = int(thread->messages.size());
    QScrollBar* bar = m_messagesArea->verticalScrollBar();
    // The lower end comes first, and one call adds at most one chunk, which keeps each step short.
    if (m_end < n && bar->maximum() - bar->value() < extendMargin) {
        buildRange(m_end, std::min(n, m_end + chunkSize), false);
        updateThinking();
        return; // the range change brings the next check
    }
    if (m_first > 0 && bar->value() < extendMargin) {
        // Built above what the user reads: keep the first bubble where it is on screen.
        QWidget* anchor = m_bubbles.front();
        // The distance from the top of the viewport. With the anchor at 24 and the bar at 100 it
        // is -76; if the new bubbles push the anchor to 924, the bar is set to 924 + 76 = 1000 and
        // the text does not appear to move.
        const int onScreen = anchor->y() - bar->value();
        buildRange(std::max(0, m_first - chunkSize), m_first, true);
        settleLayout();
        bar->setValue(anchor->y() - onScreen);
    }
}

// Without a receiver, the call below delivers the waiting layout requests of all widgets, not only
// this screen's, so other layouts may change during it.
void ChatView::settleLayout()
{
    // Sizes the column for its bubbles now rather than a few events later, so that
    // scroll positions computed next are those of the final layout.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* holder = m_messagesArea->widget();
    const int width = m_messagesArea->viewport()->width();
    // The height the wrapped text needs at this width, but at least the viewport's: content of 300
    // in a viewport of 600 gives 600, and the stretch fills the rest.
    const int height = std::max(holder->heightForWidth(width), m_messagesArea->viewport()->height());
    if (holder->size() != QSize(width, height))
        holder->resize(width, height);
    // The outer layout goes first because it gives the column its width; only then can the column
    // place its bubbles.
    holder->layout()->activate();
    m_columnLayout->activate();
}

void ChatView::scrollToBottomOf(QWidget* target)
{
    // Counts requests, including those that end without moving the bar.
    ++m_autoScrolls;
    // Holds extendWindow back until the timer has run, so that no chunk is added between the
    // request and the computation of the target.
    m_scrollPending = true;
    // The target may be deleted before the timer fires, for instance by clearBubbles when another
    // thread is chosen; the pointer is then null and the scroll is dropped.
    QPointer<QWidget> guard(target);
    QTimer::singleShot(0, this, [this, guard] {
        m_scrollPending = false;
        if (!guard)
            return;
        settleLayout();
        QScrollBar* bar = m_messagesArea->verticalScrollBar();
        const QPoint bottom = guard->mapTo(m_messagesArea->widget(), QPoint(0, guard->height()));
        // Puts the target's lower edge and the padding at the bottom of the viewport. A bottom at
        // 1480 in a viewport of 600 gives 1480 + 24 - 600 = 904, or 900 if that is the bar's
        // maximum.
        const int wanted = std::clamp(bottom.y() + columnPadding - m_messagesArea->viewport()->height(), bar->minimum(),
                                      bar->maximum());
        // Automatic scrolling only goes down. As no animation starts here, and so none will
        // finish, the check for further bubbles is requested directly.
        if (wanted <= bar->value()) {
            scheduleExtend();
            return;
        }
        // A newer request replaces a scroll still under way and goes on from where the bar is now.
        m_scrollAnimation->stop();
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(wanted);
        m_scrollAnimation->start();
    });
}

void ChatView::openLink(const QUrl& url) { m_model.openLink(url); }

bool ChatView::event(QEvent* event)
{
    // In a window fitted to a small screen the conversation gives up some of its
    // minimum rather than running past the window's edge with the send button.
    if (event->type() == QEvent::Resize && m_conversationPane) {
        // What is left beside the narrowest sidebar and the splitter's handle of 1. At a width of
        // 700 that is 700 - 205 - 1 = 494, which becomes the minimum if it is below
        // conversationMinimumWidth; a negative result counts as 0.
        const int room = width() - m_threadPane->minimumWidth() - 1;
        m_conversationPane->setMinimumWidth(qBound(0, room, conversationMinimumWidth));
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The icon's colour is part of its pixmap, so it is drawn again for the new palette.
        // Events can arrive before the constructor has made the button, hence the check.
        if (m_newThreadButton)
            m_newThreadButton->setIcon(NewThreadIcon::make(ChatLook::colors(this).text));
        update();
    }
    return QWidget::event(event);
}
