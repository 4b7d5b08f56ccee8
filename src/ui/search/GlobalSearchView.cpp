/*
 * Shows a fixed-size search dialog that mirrors the model's query and results on one of four
 * stacked pages. Typed text goes to the model, whose query signal calls refresh, which reads the
 * query and hits back and picks the page. Other model signals pass through scheduleRefresh, which
 * gathers them into a queued refresh. The field keeps the keyboard while its event filter moves
 * the list's current row, and Enter or a click hands a hit to activate, which navigates through
 * the model and closes the dialog. The delegate measures and paints rows with the same helpers, so
 * a change to one side must be made to both.
 */
#include "GlobalSearchView.h"

#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ShellLook.h"
#include "kit/ViewKit.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// ---- Hits -----------------------------------------------------------------------------------

SearchHitListModel::SearchHitListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// The reset makes attached views drop their current index and selection, so a caller that needs a
// chosen row must set it again afterwards, as refresh does.
void SearchHitListModel::setHits(std::vector<LocalSearchResult> hits)
{
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
}

int SearchHitListModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat: a valid parent is a hit, and hits have no children.
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant SearchHitListModel::data(const QModelIndex& index, int role) const
{
    // A valid index can still be older than the last setHits, so its row is checked against the
    // present size before the vector is read.
    if (!index.isValid() || index.row() >= int(m_hits.size()))
        return {};
    const LocalSearchResult& hit = m_hits[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return hit.title;
    case Qt::AccessibleTextRole: return hit.title + QLatin1Char(' ') + hit.subtitle;
    // The kind travels as an int inside the QVariant, and the delegate's paint casts it back.
    case KindRole: return int(hit.kind);
    case SubtitleRole: return hit.subtitle;
    case IDRole: return hit.id;
    default: return {};
    }
}

QString SearchHitListModel::symbol(LocalSearchResult::Kind kind)
{
    using Kind = LocalSearchResult::Kind;
    switch (kind) {
    case Kind::meeting: return QStringLiteral("waveform");
    case Kind::folder: return QStringLiteral("folder");
    case Kind::noteTemplate: return QStringLiteral("square.grid.2x2");
    case Kind::person: return QStringLiteral("person");
    case Kind::company: return QStringLiteral("building.2");
    }
    // Reached only with a value outside the enum, which the cast from KindRole's int in paint
    // could produce; such a hit gets the meeting symbol.
    return QStringLiteral("waveform");
}

// ---- Hit row --------------------------------------------------------------------------------

namespace {
constexpr int hitPadX = 16;
constexpr int hitPadY = 9;
constexpr int hitSpacing = 12;
// The gap is part of each row's height in sizeHint and is cut off again at the bottom in paint, so
// it stays unpainted but still belongs to the row above it.
constexpr int hitGap = 2; // between rows
constexpr int tileSide = 30;
constexpr int returnSide = 13;
constexpr int titleGap = 3;

// An item view answers with its viewport, which leaves out a visible scroll bar. Without any
// widget the result is 620, the same number as paletteWidth.
int viewportWidth(const QWidget* view)
{
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        return v->viewport()->width();
    return view ? view->width() : 620;
}

// What the paddings, the tile, the return mark and the two spacings leave for text: a 620 px row
// gives 620 - 32 - 30 - 13 - 24 = 521. The floor of 40 keeps the wrapping width positive in a very
// narrow view.
int hitTextWidth(int rowWidth)
{
    return std::max(40, rowWidth - 2 * hitPadX - tileSide - returnSide - 2 * hitSpacing);
}

int subtitleHeight(const QString& subtitle, int width)
{
    // An empty subtitle still counts as one line, so rows without one are as tall as rows with a
    // single line.
    if (subtitle.isEmpty())
        return QFontMetrics(SearchHitDelegate::subtitleFont()).height();
    // The height of 100000 leaves room for any wrapping, so only the width limits the text. The
    // flags must match those of the subtitle's drawText in paint, or the drawn lines would not fit
    // the measured height.
    return QFontMetrics(SearchHitDelegate::subtitleFont())
        .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, subtitle)
        .height();
}
} // namespace

SearchHitDelegate::SearchHitDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont SearchHitDelegate::titleFont() { return ShellLook::font(13, QFont::Medium); }
QFont SearchHitDelegate::subtitleFont() { return ShellLook::font(10.5); }

QSize SearchHitDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Measured from the widget and not from option.rect, since the row has not been laid out when
    // its size is asked for.
    const int width = hitTextWidth(viewportWidth(option.widget));
    const int texts = QFontMetrics(titleFont()).height() + titleGap
                      + subtitleHeight(index.data(SearchHitListModel::SubtitleRole).toString(), width);
    // The taller of tile and texts decides. With a 16 px title line and a 13 px subtitle the texts
    // take 16 + 3 + 13 = 32, so the row is max(30, 32) + 18 + 2 = 52. The width of 200 is only a
    // minimum, as the list stretches its rows to the viewport.
    return QSize(200, std::max(tileSide, texts) + 2 * hitPadY + hitGap);
}

void SearchHitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Style::Palette p = ShellLook::palette();
    // Removes the gap that sizeHint added; everything below is placed inside this shorter
    // rectangle.
    const QRect row = option.rect.adjusted(0, 0, 0, -hitGap);
    const QRect inner = row.adjusted(hitPadX, hitPadY, -hitPadX, -hitPadY);
    // The tile, the return mark and the text block are all centred on this line, so they stay
    // aligned when a long subtitle makes the row taller.
    const int mid = inner.center().y();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The hit Enter opens is washed in blue; a pressed one darkens.
    if (option.state & (QStyle::State_Selected | QStyle::State_Sunken)) {
        QColor fill = p.blue;
        // Pressed wins when a row is both pressed and selected: 0.18 instead of 0.12.
        fill.setAlphaF(option.state & QStyle::State_Sunken ? 0.18 : 0.12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(row).adjusted(6, 0, -6, 0), 8, 8);
    }

    const QRectF tile(inner.left(), mid - tileSide / 2.0, tileSide, tileSide);
    QColor tileColor = p.secondaryText;
    tileColor.setAlphaF(0.09);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tileColor);
    painter->drawRoundedRect(tile, 8, 8);
    const auto kind = LocalSearchResult::Kind(index.data(SearchHitListModel::KindRole).toInt());
    constexpr int symbolSide = 15;
    // Whole pixels keep the symbol sharp: in a row starting at 0 the tile's centre is 31, and 31 -
    // 15 / 2 gives 24, so the symbol covers 24 to 38.
    Icons::tinted(SearchHitListModel::symbol(kind), p.text)
        .paint(painter, QRect(int(tile.center().x()) - symbolSide / 2, int(tile.center().y()) - symbolSide / 2,
                              symbolSide, symbolSide));

    // QRect::right() is the last pixel inside, hence the + 1. In a 620 px row inner ends at 603,
    // so the mark covers 591 to 603.
    const QRect returnMark(inner.right() + 1 - returnSide, mid - returnSide / 2, returnSide, returnSide);
    Icons::tinted(QStringLiteral("return"), ShellLook::tertiaryText(p)).paint(painter, returnMark);

    const int textLeft = int(tile.right()) + 1 + hitSpacing;
    // Taken from the row's own width, while sizeHint uses the viewport's. The two must agree, or
    // the subtitle would wrap into a different number of lines than the height was reserved for.
    const int textWidth = hitTextWidth(row.width());
    const QString subtitle = index.data(SearchHitListModel::SubtitleRole).toString();
    const QFont tf = titleFont(), sf = subtitleFont();
    const QFontMetrics tm(tf);
    const int subHeight = subtitleHeight(subtitle, textWidth);
    // Centres title, gap and subtitle as one block: 32 px of text around a mid of 25 starts at 25
    // - 16 = 9.
    const int top = mid - (tm.height() + titleGap + subHeight) / 2;
    painter->setFont(tf);
    painter->setPen(p.text);
    painter->drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(sf);
    painter->setPen(p.secondaryText);
    painter->drawText(QRect(textLeft, top + tm.height() + titleGap, textWidth, subHeight),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, subtitle);
    painter->restore();
}

// ---- Palette --------------------------------------------------------------------------------

namespace {
constexpr int paletteWidth = 620;
constexpr int paletteHeight = 430;
// Used twice: as the header widget's height and as the place of the line in paintEvent.
constexpr int headerHeight = 52;

QString promptTitle() { return QStringLiteral("Busca en toda tu memoria de reuniones"); }
QString promptText() { return QStringLiteral("Títulos, notas, transcripciones, participantes, carpetas y plantillas."); }

// The small "esc" key: monospaced caption on a faint rounded plate.
class EscKeyButton : public QAbstractButton {
public:
    explicit EscKeyButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("escButton"));
        setText(QStringLiteral("esc"));
        // A click on the key must not take the caret out of the search field.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Shared by sizeHint and paintEvent, so that the plate is measured with the font it is drawn
    // in.
    static QFont keyFont()
    {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(10);
        return f;
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(keyFont());
        // Leaves 6 px at each side of the text and 3 px above and below it.
        return QSize(fm.horizontalAdvance(text()) + 12, fm.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Style::Palette p = ShellLook::palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor plate = p.secondaryText;
        plate.setAlphaF(isDown() ? 0.2 : 0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        painter.setFont(keyFont());
        painter.setPen(p.text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(parent);
    // Plain text matters for the no-results title, which contains the user's query: something like
    // <b> must appear as typed and not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    if (secondary)
        label->setProperty("merivaneRole", QStringLiteral("secondary"));
    return label;
}

// The label starts without a picture; restyle sets the pixmap, because it depends on the current
// colours and the screen's pixel ratio.
QLabel* symbolLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A centred stack of a symbol and texts that takes all the room it is given.
QWidget* centredState(QWidget* parent, QLabel*& symbol, const QList<QLabel*>& texts)
{
    auto* state = new QWidget(parent);
    auto* layout = new QVBoxLayout(state);
    layout->setContentsMargins(32, 0, 32, 0);
    layout->setSpacing(12);
    // Equal stretches above and below the content keep it in the vertical middle.
    layout->addStretch(1);
    symbol = symbolLabel(state);
    layout->addWidget(symbol);
    for (QLabel* text : texts) {
        // The labels are created without a parent; from here on the page owns them and deletes
        // them.
        text->setParent(state);
        layout->addWidget(text);
    }
    layout->addStretch(1);
    return state;
}
} // namespace

GlobalSearchView::GlobalSearchView(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("GlobalSearchView"));
    setWindowTitle(QStringLiteral("Buscar"));
    setFixedSize(paletteWidth, paletteHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(17, 0, 17, 0);
    row->setSpacing(12);
    m_searchSymbol = symbolLabel(header);
    row->addWidget(m_searchSymbol, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(header);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("Busca reuniones, contenido, personas o empresas…"));
    m_field->setFont(ShellLook::font(14));
    // Bare: the palette's header is the field's frame.
    Kit::markPaletteField(m_field);
    // Shows a query kept from an earlier opening.
    m_field->setText(m_model.searchQuery());
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    m_esc = new EscKeyButton(header);
    row->addWidget(m_esc, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("searchDivider"));
    // Reserves the pixel row directly under the header, where paintEvent draws the line.
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    m_body = new QStackedWidget(this);
    m_prompt = centredState(m_body, m_promptSymbol,
                            {textLabel(promptTitle(), ShellLook::font(13, QFont::DemiBold), nullptr),
                             textLabel(promptText(), ShellLook::font(13), nullptr, true)});
    m_prompt->setObjectName(QStringLiteral("searchPrompt"));
    // Empty until refresh has a query without hits to name.
    m_noResultsTitle = textLabel(QString(), ShellLook::font(15, QFont::DemiBold), nullptr);
    m_noResultsTitle->setObjectName(QStringLiteral("noResultsTitle"));
    m_noResults = centredState(m_body, m_noResultsSymbol,
                               {m_noResultsTitle,
                                textLabel(QStringLiteral("Revisa la ortografía o intenta con otra búsqueda."),
                                          ShellLook::font(13), nullptr, true)});
    m_noResults->setObjectName(QStringLiteral("searchNoResults"));
    m_readingText = textLabel(QString(), ShellLook::font(13), nullptr, true);
    m_readingText->setObjectName(QStringLiteral("searchReadingText"));
    m_reading = centredState(m_body, m_readingSymbol,
                             {textLabel(LibraryReading::title(), ShellLook::font(15, QFont::DemiBold), nullptr),
                              m_readingText});
    m_reading->setObjectName(QStringLiteral("searchReading"));

    // The hits, padded above and below inside the palette.
    auto* hitsArea = new QWidget(m_body);
    auto* hitsLayout = new QVBoxLayout(hitsArea);
    hitsLayout->setContentsMargins(0, 8, 0, 8);
    m_list = new QListView(hitsArea);
    m_list->setObjectName(QStringLiteral("searchHits"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The caret stays in the field: Up and Down there move the chosen hit, Enter opens it.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setWordWrap(true);
    // Row heights depend on the width through the wrapped subtitle, so the rows are laid out again
    // when the list is resized.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setCursor(Qt::PointingHandCursor);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The list's base colour is the palette's surface, the palette's own background.
    m_hits = new SearchHitListModel(this);
    m_list->setModel(m_hits);
    // A view does not take ownership of its delegate, so the list is given as the parent that
    // deletes it. The hit model has the dialog as its parent for the same reason.
    m_list->setItemDelegate(new SearchHitDelegate(m_list));
    hitsLayout->addWidget(m_list);

    m_body->addWidget(m_prompt);
    m_body->addWidget(m_noResults);
    m_body->addWidget(m_reading);
    // The page is this wrapper and not the list itself, which is why refresh switches to
    // m_list->parentWidget(). content() takes whatever is not one of the three pages above as the
    // hits.
    m_body->addWidget(hitsArea);
    // The stretch gives the pages all the height left over, so they shrink when the note below is
    // shown.
    layout->addWidget(m_body, 1);
    // Under the hits while the library is read: more may come, and the search runs again.
    m_readingNote = textLabel(QString(), ShellLook::font(11.5), this, true);
    m_readingNote->setObjectName(QStringLiteral("searchReadingNote"));
    m_readingNote->setContentsMargins(17, 0, 17, 10);
    m_readingNote->hide();
    layout->addWidget(m_readingNote);

    // textEdited comes from user edits only, not from setText, so the field being updated in
    // refresh does not send the text back to the model in a loop.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setSearchQuery(text); });
    m_field->installEventFilter(this);
    // Empties the query before closing. The Esc key does not come through here: it reaches
    // QDialog's own handling, which closes the palette and leaves the query in the model.
    connect(m_esc, &QAbstractButton::clicked, this, [this] {
        m_model.setSearchQuery(QString());
        dismiss();
    });
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const std::size_t row = std::size_t(index.row());
        // The hit is copied before the call: activate changes the model, and a refresh set off by
        // that would replace the vector a reference points into.
        if (index.isValid() && row < m_hits->hits().size())
            activate(LocalSearchResult(m_hits->hits()[row]));
    });
    // A keystroke is answered at once; the library changing under the palette
    // is folded into one refresh per loop turn.
    connect(&m_model, &AppModel::searchQueryChanged, this, &GlobalSearchView::refresh);
    // The end of the library's reading runs the search again over every meeting.
    for (auto signal : {&AppModel::meetingsChanged, &AppModel::foldersChanged, &AppModel::templatesChanged,
                        &AppModel::isLoadingMeetingsChanged, &AppModel::isSearchCompleteChanged,
                        &AppModel::meetingLoadProgressChanged})
        connect(&m_model, signal, this, &GlobalSearchView::scheduleRefresh);

    m_styledDark = ShellLook::isDark();
    restyle();
    // Signals only report later changes, so the first page is chosen by a direct call, once every
    // widget it touches exists.
    refresh();
}

// Derived from the visible page, so there is no second state that could disagree with what is
// shown.
GlobalSearchView::Content GlobalSearchView::content() const
{
    if (m_body->currentWidget() == m_prompt)
        return Content::prompt;
    if (m_body->currentWidget() == m_reading)
        return Content::reading;
    return m_body->currentWidget() == m_noResults ? Content::noResults : Content::hits;
}

QString GlobalSearchView::noResultsTitle() const { return m_noResultsTitle->text(); }

QString GlobalSearchView::noResultsText(const QString& query)
{
    // The query is inserted as typed, spaces included. There is a single arg call, so a %1 inside
    // the query is not replaced in turn.
    return QStringLiteral("Sin resultados para “%1”").arg(query);
}

// The first signal queues a refresh and the flag swallows the following ones: meetingsChanged and
// foldersChanged in the same turn lead to one run. A direct refresh clears the flag while the
// queued call still comes, which only repeats the reading from the model.
void GlobalSearchView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &GlobalSearchView::refresh, Qt::QueuedConnection);
}

void GlobalSearchView::refresh()
{
    // Cleared first, so that a change signalled while this runs can queue another refresh instead
    // of being swallowed.
    m_refreshPending = false;
    const QString& query = m_model.searchQuery();
    // setText moves the caret to the end, so it runs only when the texts differ; otherwise typing
    // in the middle of a word would throw the caret out of place.
    if (m_field->text() != query)
        m_field->setText(query);
    const bool reading = !m_model.isSearchComplete();
    m_readingNote->setText(LibraryReading::line(m_model));
    m_readingNote->setVisible(reading && !query.trimmed().isEmpty());
    // Trimming serves this test only: a query of two spaces shows the prompt, yet stays in the
    // field and the model as it is.
    if (query.trimmed().isEmpty()) {
        // Nothing to search: no hits kept for a later query to flash.
        if (!m_hits->hits().empty())
            m_hits->setHits({});
        m_body->setCurrentWidget(m_prompt);
        return;
    }
    // A local vector, so it can be moved into the list model below.
    std::vector<LocalSearchResult> hits = m_model.searchResults();
    if (hits.empty()) {
        m_hits->setHits({});
        if (reading) {
            // Nothing found in what is read so far says nothing of the rest.
            m_readingText->setText(LibraryReading::description(m_model));
            // The page shown next already says that reading goes on, so the note made visible
            // above is hidden again.
            m_readingNote->hide();
            m_body->setCurrentWidget(m_reading);
            return;
        }
        m_noResultsTitle->setText(noResultsText(query));
        m_body->setCurrentWidget(m_noResults);
        return;
    }
    m_hits->setHits(std::move(hits));
    // The reset in setHits left no current row. Choosing the first gives Enter a target, and it
    // also means that a refresh caused by a library change moves the choice back to the top.
    m_list->setCurrentIndex(m_hits->index(0, 0));
    m_list->scrollToTop();
    m_body->setCurrentWidget(m_list->parentWidget());
}

void GlobalSearchView::activate(const LocalSearchResult& hit)
{
    using Kind = LocalSearchResult::Kind;
    // The meeting id is looked at before the kind, so a hit of any kind that carries one opens
    // that meeting.
    if (hit.meetingID) {
        m_model.selectMeeting(*hit.meetingID, true);
        dismiss();
        return;
    }
    switch (hit.kind) {
    // Without an id there is nothing to open, so the palette just closes.
    case Kind::meeting:
        break;
    case Kind::folder:
        for (const MeetingFolder& folder : m_model.folders()) {
            // The hit's title is compared with the folder names. The loop ends right after the
            // model call, so the folder list is not read again once the destination has changed;
            // if no name matches, the destination stays as it was.
            if (folder.name == hit.title) {
                m_model.setSelectedDestination(SidebarDestination::folder(folder.id));
                break;
            }
        }
        break;
    // This kind and the two below open the general screen, not the single entry that was found.
    case Kind::noteTemplate:
        m_model.setSelectedDestination(SidebarDestination::templates());
        break;
    case Kind::person:
        m_model.setSelectedDestination(SidebarDestination::people());
        break;
    case Kind::company:
        m_model.setSelectedDestination(SidebarDestination::companies());
        break;
    }
    dismiss();
}

void GlobalSearchView::stepHit(int step)
{
    const int count = m_hits->rowCount();
    // An empty list must leave before the clamp, whose upper bound would be -1, below its lower
    // bound of 0.
    if (count == 0 || content() != Content::hits)
        return;
    const int at = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    // Steps stop at the ends and do not wrap: among 8 hits, Page Down from row 6 gives 11, held to
    // 7. With no current row, at is -1, so Down reaches row 0.
    const int next = std::clamp(at + step, 0, count - 1);
    m_list->setCurrentIndex(m_hits->index(next, 0));
    m_list->scrollTo(m_list->currentIndex());
}

std::optional<LocalSearchResult> GlobalSearchView::chosenHit() const
{
    if (content() != Content::hits)
        return std::nullopt;
    const QModelIndex current = m_list->currentIndex();
    // Falls back to the first row when the list has no current one; the size check below then
    // covers an empty list. The hit is returned as a copy, so it outlives a reset of the model.
    const std::size_t row = current.isValid() ? std::size_t(current.row()) : 0;
    if (row >= m_hits->hits().size())
        return std::nullopt;
    return m_hits->hits()[row];
}

bool GlobalSearchView::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees keys before the field does. Returning true withholds them from it, while all
    // others, Escape among them, go on as usual.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            stepHit(1);
            return true;
        case Qt::Key_Up:
            stepHit(-1);
            return true;
        case Qt::Key_PageDown:
            stepHit(5);
            return true;
        case Qt::Key_PageUp:
            stepHit(-5);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key counts as handled even without a hit, so it reaches neither the field nor
            // the dialog's own Enter handling.
            if (const std::optional<LocalSearchResult> hit = chosenHit())
                activate(*hit);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void GlobalSearchView::dismiss()
{
    // Choosing a meeting already closed the sheet through the model.
    if (isVisible())
        reject();
}

void GlobalSearchView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done at each showing, so that typing can start without a click.
    m_field->setFocus(Qt::OtherFocusReason);
    // Once the palette has shown, while one starts typing.
    QMetaObject::invokeMethod(this, [this] { m_model.prepareSearch(); }, Qt::QueuedConnection);
}

void GlobalSearchView::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ShellLook::palette();
    QPainter painter(this);
    // Fills the whole dialog, since the base class's painting is not called; child widgets draw on
    // top of it.
    painter.fillRect(rect(), p.surface);
    painter.fillRect(QRect(0, contentsRect().top() + headerHeight, width(), 1), p.line);
}

bool GlobalSearchView::event(QEvent* event)
{
    // Only the symbol pixmaps need remaking here, as the delegate, the esc key and paintEvent ask
    // for the palette each time they paint.
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
    return QDialog::event(event);
}

void GlobalSearchView::restyle()
{
    const Style::Palette p = ShellLook::palette();
    // The pixmaps are made for the screen's density: at a ratio of 2, a 16 px symbol holds 32
    // device pixels a side.
    const qreal ratio = devicePixelRatioF();
    m_searchSymbol->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), p.secondaryText).pixmap(QSize(16, 16), ratio));
    m_promptSymbol->setPixmap(
        Icons::tinted(QStringLiteral("text.magnifyingglass"), ShellLook::tertiaryText(p)).pixmap(QSize(34, 34), ratio));
    m_noResultsSymbol->setPixmap(
        Icons::tinted(QStringLiteral("magnifyingglass"), p.secondaryText).pixmap(QSize(34, 34), ratio));
    m_readingSymbol->setPixmap(Icons::tinted(LibraryReading::symbol(), p.secondaryText).pixmap(QSize(34, 34), ratio));
    // Repaints the background and the header line, whose colours are not held in any pixmap.
    update();
}
