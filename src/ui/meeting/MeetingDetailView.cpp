#include "MeetingDetailView.h"

#include "MeetingDetailBanners.h"
#include "MeetingDetailHeader.h"
#include "app/AppModel.h"
#include "kit/ChipFlow.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/PageHeader.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The ask bar has a band of its own below the page: no room kept for it here.
constexpr int columnBottom = 20;
constexpr int columnSpacing = 19;
// The gaps on a view too short for the usual ones (a small window with a toast under
// the page): a short meeting's notes still fit without scrolling.
constexpr int narrowBottom = 8;
constexpr int narrowSpacing = 8;

// A tab chip whose title shows whole in both looks. The style sheet draws the chosen
// chip's title in semibold with narrower padding, but lays the icon and title out
// with the metrics of the widget's regular font: measured and painted here with
// the semibold metrics, the chosen title is centred and kept inside the padding.
// Chosen or not, a chip has one width (the wider of its two looks), so choosing a
// tab moves no other chip along the row.
class TabChip final : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override { return lookSize(false).expandedTo(lookSize(true)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.fontMetrics = QFontMetrics(lookFont(isChecked()));
        painter.drawControl(QStyle::CE_PushButton, option);
    }

    // Left and Right go to the previous and next tab, also across a wrapped row.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
        if (!step || !group() || event->modifiers() != Qt::NoModifier) {
            QPushButton::keyPressEvent(event);
            return;
        }
        const QList<QAbstractButton*> chips = group()->buttons();
        const qsizetype next = chips.indexOf(this) + step;
        if (next >= 0 && next < chips.size()) {
            chips[next]->setFocus(Qt::TabFocusReason);
            chips[next]->click();
        }
    }

private:
    // The font the style sheet paints the title with: semibold when chosen.
    QFont lookFont(bool chosen) const
    {
        QFont f = font();
        if (chosen)
            f.setWeight(QFont::DemiBold);
        return f;
    }

    // The chip as the style draws it in one look, whatever its state now.
    QSize lookSize(bool chosen) const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.state.setFlag(QStyle::State_On, chosen);
        option.state.setFlag(QStyle::State_Off, !chosen);
        option.fontMetrics = QFontMetrics(lookFont(chosen));
        QSize content = option.fontMetrics.size(Qt::TextShowMnemonic, text());
        if (!icon().isNull()) {
            // The icon's spacing, as the style lays it out.
            content.rwidth() += option.iconSize.width() + 4;
            content.setHeight(qMax(content.height(), option.iconSize.height()));
        }
        option.rect.setSize(content);
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    }
};

// The divider above the playback bar, in the appearance's hairline colour.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ListPage::paletteFor(this).line);
    }
};

bool namesTrack(const Meeting& m) { return m.microphoneFileName.has_value() || m.systemAudioFileName.has_value(); }
} // namespace

// ---- MeetingDetailView ------------------------------------------------------------------------

MeetingDetailView::MeetingDetailView(AppModel& model, const Meeting& meeting, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_meeting(meeting)
{
    setObjectName(QStringLiteral("MeetingDetailView"));
    setProperty("merivaneRole", QStringLiteral("canvas"));
    setAttribute(Qt::WA_StyledBackground);
    m_texts = new MeetingEditTexts(meeting, this);
    m_seeds = std::make_unique<MeetingEditSeeds>(*m_texts);

    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("DetailScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollWithTheKeyboard(m_scroll);
    auto* content = new QWidget;
    content->setProperty("merivaneRole", QStringLiteral("canvas"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("DetailColumn"));
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, columnBottom);
    // The meeting's title starts where every page's title does.
    PageColumn::follow(column);
    m_column->setSpacing(columnSpacing);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    m_scroll->setWidget(content);
    keepScrollBarRoom(m_scroll);
    m_scroll->viewport()->installEventFilter(this);
    m_outer->addWidget(m_scroll, 1);
    m_column->addWidget(makeNavigation());
    // The keyboard given to the screen lands on its first control, where it shows;
    // the page keys it leaves scroll the page.
    setFocusProxy(m_back);
    m_header = new MeetingDetailHeader(m_model, meeting, *m_texts, *m_seeds, column);
    m_column->addWidget(m_header);
    m_banners = new MeetingDetailBanners(m_model, meeting, column);
    m_column->addWidget(m_banners);
    m_column->addWidget(makeTabBar());
    m_column->addStretch(1);
    selectTab(MeetingDetailTab::summary);
    updateNavigation();
    followAudioBar();

    connect(&m_model, &AppModel::pendingCitavoMeetingIDChanged, this, &MeetingDetailView::followChooser);
    connect(&m_model, &AppModel::pendingCitavoCandidatesChanged, this, &MeetingDetailView::followChooser);
    // The chooser opens once the screen is in place.
    QMetaObject::invokeMethod(this, &MeetingDetailView::followChooser, Qt::QueuedConnection);
}

MeetingDetailView::~MeetingDetailView() { leave(); }

BookingChooser* MeetingDetailView::bookingChooser() const { return m_chooser; }

QWidget* MeetingDetailView::makeNavigation()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("DetailBackButton"));
    back->setText(QStringLiteral("Mis notas"));
    back->setIcon(Icons::tinted(QStringLiteral("chevron.left"), ShellLook::palette().secondaryText));
    back->setIconSize(QSize(11, 11));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    back->setFont(ListPage::font(11.5, QFont::Medium));
    back->setCursor(Qt::PointingHandCursor);
    m_back = back;
    // The desktop's own "back" keys (Alt+Left) leave the meeting from anywhere in it.
    auto* backKeys = new QShortcut(QKeySequence::Back, this);
    backKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backKeys, &QShortcut::activated, back, &QAbstractButton::click);
    row->addWidget(back);
    row->addStretch(1);

    auto* star = new QPushButton(bar);
    star->setObjectName(QStringLiteral("FavoriteButton"));
    star->setAutoDefault(false);
    star->setIconSize(QSize(13, 13));
    Style::setButtonLook(star, Style::ButtonLook::circle);
    m_favorite = star;
    row->addWidget(star);

    m_actions = new QToolButton(bar);
    m_actions->setObjectName(QStringLiteral("DetailActionsButton"));
    m_actions->setIcon(Icons::icon(QStringLiteral("ellipsis")));
    m_actions->setAutoRaise(true);
    m_actions->setFixedSize(30, 30);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_actionsMenu = new QMenu(m_actions);
    m_actionsMenu->setObjectName(QStringLiteral("DetailActionsMenu"));
    m_actionsMenu->addAction(QStringLiteral("Copiar en Markdown"), this, [this] { m_model.copyMeeting(m_meeting.id); });
    m_actionsMenu->addAction(QStringLiteral("Copiar transcripción"), this,
                             [this] { m_model.copyTranscript(m_meeting.id); });
    m_actionsMenu->addAction(QStringLiteral("Exportar\u2026"), this, [this] { m_model.exportMeeting(m_meeting.id); });
    m_actionsMenu->addSeparator();
    m_archiveAction = m_actionsMenu->addAction(QString(), this, [this] { m_model.toggleArchive(m_meeting.id); });
    m_actions->setMenu(m_actionsMenu);
    row->addWidget(m_actions);

    // Clears the selection only: what plays keeps playing.
    connect(back, &QToolButton::clicked, this, [this] { m_model.setSelectedMeetingID(std::nullopt); });
    connect(star, &QPushButton::clicked, this, [this] { m_model.toggleFavorite(m_meeting.id); });
    return bar;
}

QWidget* MeetingDetailView::makeTabBar()
{
    // In rows, so that no chip is cut off or hidden in a strip that scrolls without a
    // hint. One pixel apart: with every chip as wide as its chosen look, the seven
    // still share one row in the window's usual width, and their clear borders keep
    // them apart.
    auto* strip = new ChipFlow({.between = 1, .rows = 6, .margin = 2});
    strip->setObjectName(QStringLiteral("DetailTabBar"));
    m_tabButtons = new QButtonGroup(this);
    m_tabButtons->setExclusive(true);
    for (MeetingDetailTab tab : MeetingDetailTabs::all) {
        auto* chip = new TabChip(strip);
        chip->setObjectName(QStringLiteral("Tab_") + MeetingDetailTabs::rawValue(tab));
        chip->setText(MeetingDetailTabs::title(tab));
        chip->setIcon(Icons::selectable(MeetingDetailTabs::symbol(tab)));
        chip->setIconSize(QSize(12, 12));
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chip->setFont(ListPage::font(11.5));
        Style::setButtonLook(chip, Style::ButtonLook::tabChip);
        m_tabButtons->addButton(chip, int(tab));
        strip->addChip(chip);
    }
    connect(m_tabButtons, &QButtonGroup::idClicked, this,
            [this](int id) { selectTab(static_cast<MeetingDetailTab>(id)); });
    return strip;
}

QAbstractButton* MeetingDetailView::tabButton(MeetingDetailTab tab) const { return m_tabButtons->button(int(tab)); }

void MeetingDetailView::selectTab(MeetingDetailTab tab)
{
    // Each choice builds the tab anew, with its starting values.
    m_tab = tab;
    if (QAbstractButton* button = tabButton(tab))
        button->setChecked(true);
    const int at = m_tabView ? m_column->indexOf(m_tabView) : m_column->count() - 1;
    if (m_tabView) {
        m_tabView->hide();
        m_tabView->deleteLater();
        m_column->removeWidget(m_tabView);
    }
    m_tabView = makeMeetingTabView(tab, m_model, m_meeting, *m_texts, m_column->parentWidget());
    m_tabView->setObjectName(m_tabView->objectName().isEmpty() ? QStringLiteral("TabView_") + MeetingDetailTabs::rawValue(tab)
                                                               : m_tabView->objectName());
    // The notes card takes the page's height left; the other tabs keep theirs, the room under them stays empty.
    const bool fills = tab == MeetingDetailTab::notes;
    m_column->insertWidget(at, m_tabView, fills ? 1 : 0);
    m_column->setStretch(m_column->count() - 1, fills ? 0 : 1);
    m_tabView->show();
    // Tab goes from the chips into the tab shown under them, not past the controls built before it.
    tabIntoAfter(tabButton(MeetingDetailTabs::all.back()), m_tabView);
    fitGaps();
}

void MeetingDetailView::setMeeting(const Meeting& meeting)
{
    const bool modified = meeting.modifiedAt != m_meeting.modifiedAt;
    m_meeting = meeting;
    if (modified)
        m_seeds->reseed(*m_texts, meeting);
    m_header->setMeeting(meeting);
    m_banners->setMeeting(meeting);
    if (m_tabView)
        m_tabView->setMeeting(meeting);
    updateNavigation();
    followAudioBar();
}

void MeetingDetailView::updateNavigation()
{
    const Style::Palette p = ShellLook::palette();
    m_favorite->setIcon(m_meeting.isFavorite ? Icons::tinted(QStringLiteral("star.fill"), QColor(255, 204, 0))
                                             : Icons::tinted(QStringLiteral("star"), p.secondaryText));
    m_favorite->setProperty("isFavorite", m_meeting.isFavorite);
    m_archiveAction->setText(m_meeting.isArchived ? QStringLiteral("Restaurar") : QStringLiteral("Archivar"));
}

void MeetingDetailView::followAudioBar()
{
    const bool wanted = namesTrack(m_meeting);
    if (wanted == (m_audioBar != nullptr))
        return;
    if (wanted) {
        m_divider = new Hairline(this);
        m_divider->setObjectName(QStringLiteral("AudioBarDivider"));
        m_audioBar = makeMeetingAudioBar(m_model, this);
        m_outer->addWidget(m_divider);
        m_outer->addWidget(m_audioBar);
    } else {
        delete m_divider;
        delete m_audioBar;
        m_divider = nullptr;
        m_audioBar = nullptr;
    }
}

void MeetingDetailView::followChooser()
{
    if (m_left)
        return;
    const std::optional<QUuid>& pending = m_model.pendingCitavoMeetingID();
    const bool presented = pending && *pending == m_meeting.id && !m_model.pendingCitavoCandidates().empty();
    if (presented && !m_chooser) {
        m_chooser = new BookingChooser(m_model, m_meeting.id, m_model.pendingCitavoCandidates(), this);
        m_chooser->setAttribute(Qt::WA_DeleteOnClose);
        m_chooser->open();
    } else if (!presented && m_chooser) {
        m_chooser->closeForModel();
    }
}

bool MeetingDetailView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitGaps();
    return QWidget::eventFilter(watched, event);
}

void MeetingDetailView::fitGaps()
{
    // The notes card takes the room the page leaves: on a short view the narrow gaps
    // spare it a scroll where the usual ones would not. The other tabs keep the usual
    // gaps (a longer page scrolls anyway), so that choosing a tab moves no row above it.
    QWidget* content = m_scroll->widget();
    const int width = m_scroll->viewport()->width();
    const int height = m_scroll->viewport()->height();
    int gaps = -1;
    for (int i = 0; i < m_column->count(); ++i)
        if (!m_column->itemAt(i)->isEmpty())
            ++gaps;
    const int spared = std::max(0, gaps) * (columnSpacing - narrowSpacing) + (columnBottom - narrowBottom);
    const bool narrow = m_column->spacing() == narrowSpacing;
    const int shown = content->hasHeightForWidth() ? content->heightForWidth(width) : content->minimumSizeHint().height();
    const int usual = shown + (narrow ? spared : 0);
    const bool wanted = m_tab == MeetingDetailTab::notes && usual > height && usual - spared <= height;
    if (wanted == narrow)
        return;
    m_column->setSpacing(wanted ? narrowSpacing : columnSpacing);
    QMargins margins = m_column->contentsMargins();
    margins.setBottom(wanted ? narrowBottom : columnBottom);
    m_column->setContentsMargins(margins);
}

void MeetingDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Keeps the selection here, loads the tracks (nothing when loaded) and closes the search.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_left && isVisible())
            m_model.selectMeeting(m_meeting.id, false);
    }, Qt::QueuedConnection);
}

void MeetingDetailView::leave()
{
    if (m_left)
        return;
    m_left = true;
    // What follows reaches the model; nothing of this screen reacts to it any more.
    disconnect(&m_model, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>())
        disconnect(&m_model, nullptr, child, nullptr);
    // A chooser open over the screen is dismissed with it, which withdraws the offer.
    if (m_chooser)
        m_chooser->reject();
    m_header->saveOnLeaving();
    // Notes typed and not saved are the user's work: kept, not dropped with the screen.
    if (m_texts->notes() != m_meeting.notes)
        m_model.saveNotes(m_texts->notes(), m_meeting.id);
}
