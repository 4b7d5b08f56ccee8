/*
 * Shows the meetings of the selected destination as a list with a filter, or in its place the
 * detail screen of the selected meeting. A model change runs three steps in order: reloadMeetings
 * takes a snapshot of the visible meetings, applyFilter finds those that match, and
 * followSelection opens, refreshes or closes the detail. Matches are positions in the snapshot, so
 * both must belong together. A search through much transcript text runs on a pool thread; its
 * answer returns through the event loop and is dropped if the text or the snapshot has changed
 * since. A click changes the model's selection, whose signal then opens the screen.
 */
#include "MeetingBrowserView.h"

#include "MeetingDetailView.h"
#include "MeetingRowDelegate.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/PageHeader.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"
#include "search/MeetingWordIndex.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {
using Kind = SidebarDestination::Kind;


// The number of listed meetings on a faint capsule.
class CountCapsule final : public QLabel {
public:
    explicit CountCapsule(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(ListPage::font(10.5, QFont::Medium));
        setProperty("merivaneRole", QStringLiteral("secondary"));
        setAlignment(Qt::AlignCenter);
        // With a fixed policy the layout gives the capsule exactly the size sizeHint returns.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Leaves 7 pixels on either side of the text and 3 above and below: a text 20 wide makes a
    // capsule of 34.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 14, fm.height() + 6);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The inner block ends the painter before QLabel opens its own on the same widget. The capsule
    // is drawn first so that the number lies on it, and a radius of half the height makes the ends
    // round.
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor back = ListPage::paletteFor(this).secondaryText;
            back.setAlphaF(0.07);
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            const QRectF r(rect());
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// Without a destination the texts are those of the plain meetings list, which also serves the
// kinds that have no case of their own.
MeetingBrowserTexts MeetingBrowserTexts::forModel(const AppModel& model)
{
    const std::optional<SidebarDestination>& d = model.selectedDestination();
    switch (d ? d->kind : Kind::meetings) {
    case Kind::folder: {
        // Stands when none of the model's folders has the destination's id.
        QString title = QStringLiteral("Carpeta");
        for (const MeetingFolder& folder : model.folders()) {
            if (folder.id == d->folderID) {
                title = folder.name;
                break;
            }
        }
        return {title, QStringLiteral("Esta carpeta está vacía"),
                QStringLiteral("Asigna una reunión a esta carpeta desde su encabezado."), QStringLiteral("folder")};
    }
    case Kind::favorites:
        return {QStringLiteral("Favoritas"), QStringLiteral("No hay favoritas"),
                QStringLiteral("Marca reuniones importantes con una estrella."), QStringLiteral("star")};
    case Kind::archive:
        return {QStringLiteral("Archivadas"), QStringLiteral("No hay reuniones archivadas"),
                QStringLiteral("Las reuniones que archives aparecerán aquí."), QStringLiteral("archivebox")};
    default:
        return {QStringLiteral("Mis notas"), QStringLiteral("Aún no hay notas"),
                QStringLiteral("Inicia una grabación para crear tu primera reunión."), QStringLiteral("waveform")};
    }
}

MeetingBrowserView::MeetingBrowserView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("MeetingBrowserView"));
    setProperty("merivaneRole", QStringLiteral("canvas"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);

    // Two stacks are nested: this one switches between list page and detail, and m_body inside the
    // list page between rows and empty state. The header with its filter thus stays in reach when
    // nothing matches.
    m_pages = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    m_listPage = new QWidget(m_pages);
    m_listPage->setObjectName(QStringLiteral("MeetingListPage"));
    auto* page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(15);

    // The page's header: its title where every page's starts, the filter under it.
    auto* header = new PageHeader(QString(), QString(), m_listPage);
    m_title = header->titleLabel();
    m_count = new CountCapsule(header);
    m_count->setObjectName(QStringLiteral("MeetingCount"));
    header->setAccessory(m_count, Qt::AlignVCenter);

    auto* box = new SearchField(QStringLiteral("Filtrar reuniones"), header);
    m_search = box->lineEdit();
    m_search->setObjectName(QStringLiteral("ListSearchField"));
    m_clear = box->addClearButton();
    m_clear->setObjectName(QStringLiteral("ListSearchClear"));
    header->addBelow(box, 13);
    page->addWidget(header);

    m_body = new QStackedWidget(m_listPage);
    m_empty = new SymbolEmptyStateView(QStringLiteral("waveform"), m_body);
    m_empty->setObjectName(QStringLiteral("MeetingEmptyState"));
    m_list = new PageListView(MeetingRowDelegate::maxColumnWidth, m_body);
    m_list->setObjectName(QStringLiteral("MeetingList"));
    m_rows = new MeetingListModel(this);
    m_delegate = new MeetingRowDelegate(this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->setWordWrap(true);
    m_list->setResizeMode(QListView::Adjust);
    // Rows are laid out 100 at a time, with the event loop running in between, so a long list does
    // not hold up the window.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    page->addWidget(m_body, 1);
    m_pages->addWidget(m_listPage);

    // The new text may leave out the selected meeting, so the selection is looked at after the
    // filter. If the search went to another thread, followSelection runs again with its answer.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        applyFilter();
        followSelection();
    });
    // A click, or Enter on the current row.
    for (auto signal : {&QListView::clicked, &QListView::activated}) {
        connect(m_list, signal, this, [this](const QModelIndex& index) {
            // The model gets the meeting's id and not the row, since a row number holds just until
            // the next filter.
            if (const MeetingListModel::Row* row = m_rows->row(index.row()))
                m_model.selectMeeting(row->id, false);
        });
    }
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scroll area this point is in the viewport's coordinates, which suits indexAt and
        // is why the viewport maps it to the screen below. A point below the last row has no index
        // and no menu.
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid())
            return;
        QMenu* menu = makeContextMenu(index.row(), this);
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    auto reload = [this] {
        // The order counts: the filter works on the new snapshot, and the selection is looked up
        // in the filter's new result.
        reloadMeetings();
        applyFilter();
        followSelection();
    };
    connect(&m_model, &AppModel::meetingsChanged, this, reload);
    connect(&m_model, &AppModel::selectedDestinationChanged, this, [this, reload] {
        updateTexts();
        reload();
    });
    connect(&m_model, &AppModel::foldersChanged, this, &MeetingBrowserView::updateTexts);
    // The library's reading going on, or ending: the count and the empty state say so.
    for (auto signal : {&AppModel::isLoadingMeetingsChanged, &AppModel::meetingLoadProgressChanged}) {
        connect(&m_model, signal, this, [this] {
            updateTexts();
            // During a pending search the rows may be its first matches alone, so their number is
            // not put up as the count.
            if (m_pendingFilter == 0)
                showCount(m_rows->rowCount());
        });
    }
    // What was filtered while reading looked only at meetings indexed by then: every one is now.
    for (auto signal : {&AppModel::isLoadingMeetingsChanged, &AppModel::isSearchCompleteChanged}) {
        connect(&m_model, signal, this, [this, signal] {
            // Nothing to do while the indexes are incomplete, without a filter text, or when the
            // loading signal marks a start rather than an end.
            if (!m_model.isSearchComplete() || m_search->text().isEmpty()
                || (signal == &AppModel::isLoadingMeetingsChanged && m_model.isLoadingMeetings()))
                return;
            // Also forgets the last needle. Otherwise the unchanged text would count as a
            // narrowing of itself, and meetings indexed since would stay out.
            reloadMeetings();
            applyFilter();
            followSelection();
        });
    }
    connect(&m_model, &AppModel::selectedMeetingIDChanged, this, &MeetingBrowserView::followSelection);

    // The signals tell of later changes, so the first contents are fetched here in the same order.
    updateTexts();
    reloadMeetings();
    applyFilter();
    followSelection();
}

MeetingBrowserView::~MeetingBrowserView()
{
    // The screens still here leave before this view's parts go: their saves reach
    // the model while nothing of this view listens any more.
    disconnect(&m_model, nullptr, this, nullptr);
    // Finds dismissed screens too: removeWidget leaves them children of the stack. If
    // dismissDetail's queued call has not run yet, it is dropped when the screen is destroyed, so
    // they must leave now.
    for (MeetingDetailView* detail : findChildren<MeetingDetailView*>())
        detail->leave();
}

QString MeetingBrowserView::searchText() const { return m_search->text(); }
// A different text emits textChanged and so filters just as typing does.
void MeetingBrowserView::setSearchText(const QString& text) { m_search->setText(text); }

// In row order, from the last complete answer; a search still pending has not changed it.
std::vector<QUuid> MeetingBrowserView::filteredMeetingIDs() const { return m_filtered; }

bool MeetingBrowserView::isShowingDetail() const { return m_detail && m_pages->currentWidget() == m_detail; }

bool MeetingBrowserView::isShowingEmptyState() const { return m_body->currentWidget() == m_empty; }

void MeetingBrowserView::updateTexts()
{
    const MeetingBrowserTexts texts = MeetingBrowserTexts::forModel(m_model);
    m_title->setText(texts.title);
    // No meeting listed yet says nothing while the library is still being read.
    LibraryReading::setEmptyState(*m_empty, m_model, texts.emptySymbol, texts.emptyTitle, texts.emptyDescription);
}

// During loading a list that may still grow shows "12…", or just "…" for none yet. Once loading is
// over it is the plain number.
void MeetingBrowserView::showCount(int shown)
{
    QString text = QString::number(shown);
    if (m_model.isLoadingMeetings()) {
        // The whole library's list counts the meetings read of all; any other list may grow.
        const std::optional<SidebarDestination>& d = m_model.selectedDestination();
        const Kind kind = d ? d->kind : Kind::meetings;
        // m_lastNeedle belongs to the rows on show, not to what is in the field, so it fits the
        // count during a pending search too.
        const bool whole = m_lastNeedle.isEmpty() && kind != Kind::folder && kind != Kind::favorites
                        && kind != Kind::archive;
        const QString read = whole ? LibraryReading::progress(m_model) : QString();
        if (!read.isEmpty())
            text = read;
        else
            text = shown == 0 ? QStringLiteral("…") : text + QStringLiteral("…");
    }
    m_count->setText(text);
    m_count->updateGeometry();
}

// Makes a new snapshot instead of changing the old one: a search on another thread keeps the old
// alive through its shared pointer and can tell by the pointer that it is out of date. Rows are
// built in the same order, so a position means the same meeting in both.
void MeetingBrowserView::reloadMeetings()
{
    m_visible = std::make_shared<const std::vector<Meeting>>(m_model.visibleMeetings());
    auto rows = std::make_shared<std::vector<MeetingListModel::Row>>();
    rows->reserve(m_visible->size());
    for (const Meeting& m : *m_visible)
        rows->push_back(MeetingListModel::Row::of(m));
    m_visibleRows = std::move(rows);
    // The old flags and phrase starts go by positions in the old snapshot. An empty needle turns
    // narrowing off in the next applyFilter.
    m_lastNeedle.clear();
    m_lastMatch.clear();
    m_lastStarts.reset();
}

// Settles which meetings may be looked at, estimates the reading, then searches either here or on
// a pool thread. Both ways end in showMatches.
void MeetingBrowserView::applyFilter()
{
    MeetingIndex& index = m_model.meetingIndex();
    const QString needle = MeetingListFilter::needle(index, m_search->text());
    // A longer text can match only where its beginning did. After "ana", typing "anab" looks among
    // the last matches; going back to "an" starts from the whole list.
    const bool narrowing = !m_lastNeedle.isEmpty() && needle.startsWith(m_lastNeedle);
    const quint64 generation = ++m_filterGeneration;
    // A text with white space is confirmed in the meetings' transcripts: over many
    // meetings that is left to other threads, and the rows follow when known.
    const bool phrase = std::any_of(needle.begin(), needle.end(), [](QChar c) { return c.isSpace(); });
    // Where the shorter text was found, the longer one is looked for from there on.
    const std::shared_ptr<const MeetingListFilter::PhraseStarts> from = narrowing ? m_lastStarts : nullptr;
    // While the library is read, the words of the meetings read so far reach the index
    // as they are read: only those indexed already are looked at until then (indexing
    // them here would hold the window), each keystroke asking only about those not
    // found indexed before, and the filter runs again at the end, or as soon as the
    // search is complete (every meeting listed held by the indexes).
    std::optional<std::vector<bool>> indexed;
    if (!m_model.isSearchComplete() && !needle.isEmpty()) {
        indexed.emplace(MeetingListFilter::indexed(index, *m_visible, m_visible));
        // A meeting must be indexed by now and have matched the shorter text. One indexed in
        // between waits for the run that follows when the search is complete.
        if (narrowing)
            for (size_t i = 0; i < m_visible->size(); ++i)
                (*indexed)[i] = (*indexed)[i] && m_lastMatch[i];
    }
    // indexed comes first because it already includes the last matches where those apply. Null
    // means the whole snapshot.
    const std::vector<bool>* lookIn = indexed ? &*indexed : narrowing ? &m_lastMatch : nullptr;
    qsizetype reading = 0; // about how much transcript text the answer may read
    // Without white space no transcript is read, so the estimate stays 0 and the search is done
    // here.
    if (phrase)
        for (size_t i = 0; i < m_visible->size(); ++i)
            if (!lookIn || (*lookIn)[i])
                reading += (*m_visible)[i].transcript.size();
    // With transcripts of 30,000 each, 200 candidates make 6,000,000 and are searched at once; 400
    // make 12,000,000 and go to the pool.
    if (reading < 8'000'000) {
        // Zero stands for no pending search. An earlier one that is still running no longer finds
        // its generation here, and its answer is dropped.
        m_pendingFilter = 0;
        MeetingListFilter::PhraseStarts starts;
        MeetingListFilter::MatchOptions options;
        options.within = lookIn;
        options.from = from.get();
        options.found = &starts;
        options.owner = m_visible;
        std::vector<bool> match = MeetingListFilter::matching(index, *m_visible, needle, options);
        showMatches(needle, std::move(match), std::move(starts));
        return;
    }
    // Takes the place of any earlier pending search, which runs on but has its answer ignored.
    m_pendingFilter = generation;
    // A copy, because lookIn points to a local or to m_lastMatch, and neither can be relied on
    // while the other thread runs.
    std::optional<std::vector<bool>> within;
    if (lookIn)
        within = *lookIn;
    QPointer<MeetingBrowserView> self(this);
    // The thread gets what it needs by value: shared pointers keep the snapshot, the index and the
    // phrase starts alive even if the view goes. self is just passed along here and looked into by
    // the calls posted to the main thread.
    QThreadPool::globalInstance()->start([self, generation, needle, meetings = m_visible, within = std::move(within),
                                          from, index = index.shared_from_this()] {
        // The top of the list is shown as soon as it is known.
        const auto early = [self, generation, meetings](size_t decided, const std::vector<bool>& sofar) {
            // Posted to qApp, which does not depend on the view still being there; self is then
            // tested where widgets live. The flags are copied because the search goes on.
            QMetaObject::invokeMethod(qApp, [self, generation, meetings, decided, sofar] {
                if (self && self->m_pendingFilter == generation && self->m_visible == meetings)
                    self->showFirstMatches(decided, sofar);
            }, Qt::QueuedConnection);
        };
        MeetingListFilter::PhraseStarts starts;
        MeetingListFilter::MatchOptions options;
        options.within = within ? &*within : nullptr;
        options.from = from.get();
        options.found = &starts;
        options.early = early;
        options.owner = meetings;
        std::vector<bool> match = MeetingListFilter::matching(*index, *meetings, needle, options);
        QMetaObject::invokeMethod(qApp, [self, generation, needle, meetings, match = std::move(match),
                                         starts = std::move(starts)]() mutable {
            // Only the answer to the text still typed, for the meetings still listed.
            if (!self || self->m_pendingFilter != generation || self->m_visible != meetings)
                return;
            self->m_pendingFilter = 0;
            self->showMatches(needle, std::move(match), std::move(starts));
            // When the text changed, the selection was compared with the former matches; now the
            // new ones are known.
            self->followSelection();
        }, Qt::QueuedConnection);
    });
}

// Takes a complete answer, with one flag for each meeting of the current snapshot. Flags of true,
// false, true give the positions 0 and 2, and m_filtered gets the ids in that same order, so its
// entries line up with the rows.
void MeetingBrowserView::showMatches(const QString& needle, std::vector<bool> match,
                                     MeetingListFilter::PhraseStarts starts)
{
    std::vector<quint32> shown;
    std::vector<QUuid> ids;
    shown.reserve(m_visible->size());
    ids.reserve(m_visible->size());
    for (size_t i = 0; i < m_visible->size(); ++i) {
        if (!match[i])
            continue;
        shown.push_back(quint32(i));
        ids.push_back((*m_visibleRows)[i].id);
    }
    m_filtered = std::move(ids);
    // Must be set before showCount, which reads it to tell a filtered list from the whole one.
    m_lastNeedle = needle;
    m_lastMatch = std::move(match);
    // Null when there are no starts, so that a later, longer text searches without them.
    m_lastStarts = starts.empty() ? nullptr
                                  : std::make_shared<const MeetingListFilter::PhraseStarts>(std::move(starts));
    m_rows->setRows(m_visibleRows, std::move(shown));
    showCount(m_rows->rowCount());
    m_body->setCurrentWidget(m_rows->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_list);
}

// Shows a partial answer: the first `decided` flags are settled, the rest not yet. m_filtered and
// the last match stay as they were, since neither the selection nor a narrowing may rest on half
// an answer.
void MeetingBrowserView::showFirstMatches(size_t decided, const std::vector<bool>& match)
{
    std::vector<quint32> shown;
    for (size_t i = 0; i < decided && i < match.size(); ++i)
        if (match[i])
            shown.push_back(quint32(i));
    m_firstRowsShown = m_pendingFilter;
    // More may follow below.
    m_count->setText(QString::number(shown.size()) + QStringLiteral("…"));
    m_count->updateGeometry();
    m_rows->setRows(m_visibleRows, std::move(shown));
    // The list is shown even without rows, because the empty state would claim that nothing
    // matches before the search is done.
    m_body->setCurrentWidget(m_list);
}

// Brings the page in line with the selection: the list if the selected meeting is unknown or
// filtered out, the same screen refreshed if it is already open, otherwise a new screen.
void MeetingBrowserView::followSelection()
{
    const std::optional<QUuid>& selectedID = m_model.selectedMeetingID();
    const Meeting* selected = selectedID ? m_model.meeting(*selectedID) : nullptr;
    const bool listed = selected && std::find(m_filtered.begin(), m_filtered.end(), selected->id) != m_filtered.end();
    // The keyboard goes along from the list to the screen that replaces it and back,
    // instead of being left where the hidden page's focus happens to fall.
    QWidget* focus = QApplication::focusWidget();
    // Read before anything is hidden, since hiding a widget takes the focus from it. With no focus
    // widget at all, the tests are false.
    const bool keyboardInDetail = m_detail && (focus == m_detail || m_detail->isAncestorOf(focus));
    if (!listed) {
        // Kept now, because dismissDetail clears m_detail and focusList needs to know which row to
        // return to.
        const QUuid left = m_detail ? m_detail->meetingID() : QUuid();
        dismissDetail();
        m_pages->setCurrentWidget(m_listPage);
        if (keyboardInDetail)
            focusList(left);
        return;
    }
    // Updating in place keeps the open screen, and with it the focus, when the model reports a
    // change.
    if (m_detail && m_detail->meetingID() == selected->id) {
        m_detail->setMeeting(*selected);
        return;
    }
    const bool keyboardInList = m_listPage->isVisible() && m_listPage->isAncestorOf(focus);
    dismissDetail();
    m_detail = new MeetingDetailView(m_model, *selected, m_pages);
    m_pages->addWidget(m_detail);
    m_pages->setCurrentWidget(m_detail);
    if (keyboardInList || keyboardInDetail)
        m_detail->setFocus(Qt::OtherFocusReason);
}

// Without rows the filter field takes the keyboard, as the hidden list cannot.
void MeetingBrowserView::focusList(const QUuid& meetingID)
{
    if (isShowingEmptyState()) {
        m_search->setFocus(Qt::OtherFocusReason);
        return;
    }
    // On the row of the meeting just left, where it is still listed.
    const auto at = std::find(m_filtered.begin(), m_filtered.end(), meetingID);
    // While a pending search shows its first matches there can be fewer rows than ids, so the
    // position is checked against the rows as well.
    if (at != m_filtered.end() && at - m_filtered.begin() < m_rows->rowCount()) {
        const QModelIndex index = m_rows->index(int(at - m_filtered.begin()), 0);
        m_list->setCurrentIndex(index);
        m_list->scrollTo(index);
    }
    m_list->setFocus(Qt::OtherFocusReason);
}

// Takes the screen out of view at once but lets it save and go later, from the event loop. The
// screen is the context of that queued call, so the call is dropped if the screen is destroyed
// first.
void MeetingBrowserView::dismissDetail()
{
    if (!m_detail)
        return;
    MeetingDetailView* detail = m_detail;
    // Cleared before the removal, so that whatever this sets off finds no current detail.
    m_detail = nullptr;
    m_pages->removeWidget(detail);
    detail->hide();
    // Its saves go to the model after the change that dismissed it has been handled,
    // and the screen itself may be running the action that caused it.
    QMetaObject::invokeMethod(detail, [detail] {
        // Leaving comes before deletion, since the saves need the screen whole.
        detail->leave();
        detail->deleteLater();
    }, Qt::QueuedConnection);
}

// A row that does not exist gives an empty menu, not null. The caller sees to deleting it, or the
// parent does.
QMenu* MeetingBrowserView::makeContextMenu(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("MeetingRowMenu"));
    const MeetingListModel::Row* r = m_rows->row(row);
    if (!r)
        return menu;
    // The actions hold the id and not the row, as the list can be filled anew while the menu is
    // open.
    const QUuid id = r->id;
    // The wording follows the row's state when the menu opens; the action itself toggles whatever
    // the model has by then.
    menu->addAction(r->isFavorite ? QStringLiteral("Quitar de favoritas") : QStringLiteral("Marcar como favorita"), this,
                    [this, id] { m_model.toggleFavorite(id); });
    menu->addAction(r->isArchived ? QStringLiteral("Restaurar") : QStringLiteral("Archivar"), this,
                    [this, id] { m_model.toggleArchive(id); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copiar en Markdown"), this, [this, id] { m_model.copyMeeting(id); });
    menu->addAction(QStringLiteral("Exportar\u2026"), this, [this, id] { m_model.exportMeeting(id); });
    return menu;
}
