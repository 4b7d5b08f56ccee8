/*
 * Shows a popup panel by the tray icon that reflects the model and turns clicks into model calls
 * or signals. The constructor builds the rows from top to bottom, and refresh then rereads the
 * model and decides which of them are visible. Model signals, a theme change and each showing lead
 * to refresh, which also stores the event offered, so that the click handlers act on the one on
 * display. popup places the panel and resets two flags, which closeEvent uses to tell a late
 * deactivation from a real dismissal.
 */
#include "MenuBarPanel.h"

#include "app/AppModel.h"
#include "clock/Clock.h"
#include "kit/ElapsedClock.h"
#include "kit/Icons.h"
#include "kit/Style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace {
// The reds and oranges of the recording and processing states.
const QColor recordingRed(224, 49, 49);
const QColor processingOrange(255, 149, 0);

QString rgba(const QColor& c, double opacity = 1.0)
{
    // Alpha is written as an integer from 0 to 255, scaled by the colour's own: an opaque colour
    // at opacity 0.08 gives 20.4, rounded to 20.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(c.alphaF() * opacity * 255));
}

// Clock digits keep their width: the fonts the desktop uses have tabular digits by default.
QFont makeFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    // Starts from the application's font, so the family follows the desktop while size, in pixels,
    // and weight are fixed here.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// The object name is what the selectors in applyStyle match, so renaming a label can lose its
// styling. Plain text matters for event titles: one containing "<b>" is shown as written, not read
// as markup.
QLabel* label(const QString& name, const QFont& f, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by a click, so using the mouse does not move the keyboard focus
    // to the button.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // The dividers share this name, so a single style rule colours them all.
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

// A small turning arc: work under way, of unknown length. It turns only while shown.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("processingSpinner"));
        setFixedSize(16, 16);
        m_turn.setStartValue(0);
        m_turn.setEndValue(360);
        m_turn.setDuration(900);
        // Loops until stopped; each new value only schedules a repaint, and paintEvent reads the
        // angle from the animation.
        m_turn.setLoopCount(-1);
        QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { m_turn.start(); }
    // Stopped while hidden, or the endless animation would go on waking the application.
    void hideEvent(QHideEvent*) override { m_turn.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const int angle = m_turn.currentValue().toInt();
        // Angles are in sixteenths of a degree and grow counter-clockwise, so the negated start
        // makes the arc turn clockwise. It spans 270 degrees, three quarters of the circle. The 2
        // px inset keeps the 2 px pen inside the 16 px widget.
        p.drawArc(QRectF(2, 2, 12, 12), -angle * 16, 270 * 16);
    }

private:
    QVariantAnimation m_turn;
};

// Title lines wrap to at most two lines, the rest elided.
QString atMostTwoLines(const QString& text, const QFont& f, int width)
{
    const QFontMetrics metrics(f);
    // Line breaks and runs of blanks become single spaces, so the search for a space below finds
    // every place to break, and skipping one character starts the next line on a word.
    QString remaining = text.simplified();
    QStringList lines;
    while (!remaining.isEmpty() && lines.size() < 2) {
        // The second line takes everything left and is elided if too wide; a text that fits on the
        // first line ends here too.
        if (lines.size() == 1 || metrics.horizontalAdvance(remaining) <= width) {
            lines << metrics.elidedText(remaining, Qt::ElideRight, width);
            break;
        }
        int cut = remaining.size();
        // Steps back from space to space until the start of the text fits. If "Weekly planning
        // meeting" is too wide, cut goes from 23 to 15, leaving "Weekly planning" for this line
        // and "meeting" for the next. With no space left, lastIndexOf returns -1 and the loop
        // ends.
        while (cut > 0 && metrics.horizontalAdvance(remaining.left(cut)) > width)
            cut = remaining.lastIndexOf(QLatin1Char(' '), cut - 1);
        // The first word alone is wider than the line, so there is nowhere to break: the text
        // becomes one elided line.
        if (cut <= 0) {
            lines << metrics.elidedText(remaining, Qt::ElideRight, width);
            break;
        }
        lines << remaining.left(cut);
        remaining = remaining.mid(cut + 1);
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// The model and the theme are held by reference and must outlive the panel. The builders run
// before the signals are connected and before applyStyle, because applyStyle and refresh use the
// widgets without checking for null.
MenuBarPanel::MenuBarPanel(AppModel& model, ThemeController& theme, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_model(model)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("menuBarPanel"));
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    // 16 from the edge, the 1 px outline included.
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(14);
    // Ties the window's size to the layout's size hint, so it grows and shrinks as refresh shows
    // and hides rows, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    buildHeader(layout);
    buildRecordingControls(layout);
    buildStartControls(layout);
    buildProcessingRow(layout);
    m_dividers << divider(this);
    layout->addWidget(m_dividers.last());
    buildFooter(layout);

    m_timingTimer = new QTimer(this);
    // Half a minute between updates of the recommendation's timing text; updateTimers decides when
    // the timer runs.
    m_timingTimer->setInterval(30 * 1000);
    connect(m_timingTimer, &QTimer::timeout, this, &MenuBarPanel::refreshTiming);

    // One slot serves all these signals because refresh rereads everything it shows. The list
    // deduces a single pointer type, so a signal with a different signature needs its own connect.
    for (auto signal : {&AppModel::isRecordingChanged, &AppModel::isPausedChanged, &AppModel::recordingStartedAtChanged,
                        &AppModel::recommendedEventChanged, &AppModel::calendarEventsChanged,
                        &AppModel::processingMeetingIDChanged, &AppModel::processingStageChanged,
                        &AppModel::processingProgressChanged, &AppModel::settingsChanged})
        connect(&m_model, signal, this, &MenuBarPanel::refresh);
    connect(&m_theme, &ThemeController::appearanceChanged, this, &MenuBarPanel::applyStyle);
    // Notes that the panel's own window got the keyboard focus since popup was called. closeEvent
    // depends on it. The null test matters: the focus window is null when no window of the
    // application has the focus.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window && window == windowHandle() && isVisible())
            m_focusedSinceShown = true;
    });
    applyStyle();
    refresh();
}

// The 32 taken off the panel's width is 16 on each side: the layout's 15 px margin and the 1 px
// outline. refresh fills in the tile and the title.
void MenuBarPanel::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("statusHeader"));
    // Sets the panel's width: the rows are no wider, the layout sizes the panel to them.
    header->setFixedWidth(panelWidth - 32);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(11);
    m_tile = label(QStringLiteral("statusTile"), makeFont(17), header);
    m_tile->setFixedSize(40, 40);
    m_tile->setAlignment(Qt::AlignCenter);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = label(QStringLiteral("statusTitle"), makeFont(13, QFont::Bold), header);
    // The clock ticks by itself while the panel is shown.
    m_subtitle = new ElapsedClock(header);
    m_subtitle->setObjectName(QStringLiteral("statusSubtitle"));
    m_subtitle->setFont(makeFont(11));
    m_subtitle->setIdleText(QStringLiteral("Audio y biblioteca en este equipo"));
    m_subtitle->setProperty("merivaneRole", QStringLiteral("secondary"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts);
    row->addStretch(1);
    layout->addWidget(header);
}

void MenuBarPanel::buildRecordingControls(QVBoxLayout* layout)
{
    m_recordingControls = new QWidget(this);
    m_recordingControls->setObjectName(QStringLiteral("recordingControls"));
    auto* row = new QHBoxLayout(m_recordingControls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    m_pauseButton = button(QStringLiteral("pauseButton"), QString(), m_recordingControls);
    m_stopButton = button(QStringLiteral("stopButton"), QStringLiteral("Detener"), m_recordingControls);
    // Equal stretch and an expanding width let the two buttons share the row, even as the first
    // one's text changes between "Pausar" and "Reanudar".
    for (auto* b : {m_pauseButton, m_stopButton}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(b, 1);
    }
    // A command used closes the panel, as a menu's item does: it is open again at
    // the next click on the icon, not closed by it.
    connect(m_pauseButton, &QPushButton::clicked, this, [this] {
        hide();
        m_model.togglePause();
    });
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        hide();
        m_model.stopRecording();
    });
    layout->addWidget(m_recordingControls);
}

// Builds both cards and the free recording button together; refresh shows at most one of the
// cards, and neither during a recording. The handlers use m_recommended and m_upcoming as refresh
// last set them.
void MenuBarPanel::buildStartControls(QVBoxLayout* layout)
{
    // The recommendation card.
    m_recommendationCard = new QFrame(this);
    m_recommendationCard->setObjectName(QStringLiteral("recommendationCard"));
    auto* card = new QVBoxLayout(m_recommendationCard);
    card->setContentsMargins(11, 11, 11, 11);
    card->setSpacing(9);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(4);
    auto* sparkles = label(QStringLiteral("recommendationSymbol"), makeFont(10, QFont::Bold), m_recommendationCard);
    sparkles->setPixmap(Icons::tinted(QStringLiteral("sparkles"), Style::blue()).pixmap(12, 12));
    m_recommendationHeading = label(QStringLiteral("recommendationHeading"), makeFont(10, QFont::Bold), m_recommendationCard);
    m_recommendationHeading->setText(QStringLiteral("REUNIÓN DETECTADA"));
    // Has no text; applyStyle gives it its icon, since the tint depends on the theme.
    m_recommendationDismiss = button(QStringLiteral("recommendationDismiss"), QString(), m_recommendationCard);
    m_recommendationDismiss->setFlat(true);
    m_recommendationDismiss->setFixedSize(18, 18);
    headingRow->addWidget(sparkles);
    headingRow->addWidget(m_recommendationHeading);
    headingRow->addStretch(1);
    headingRow->addWidget(m_recommendationDismiss);
    card->addLayout(headingRow);
    m_recommendationTitle = label(QStringLiteral("recommendationTitle"), makeFont(12, QFont::DemiBold), m_recommendationCard);
    m_recommendationTiming = label(QStringLiteral("recommendationTiming"), makeFont(11), m_recommendationCard);
    // Matched by the attribute selector for secondary text in applyStyle. The property is set
    // before the style sheet is first applied, so no restyling is needed for it to take effect.
    m_recommendationTiming->setProperty("merivaneRole", QStringLiteral("secondary"));
    m_recommendationStart = button(QStringLiteral("recommendationStart"), QStringLiteral("Comenzar a grabar"),
                                   m_recommendationCard);
    // 14 is the corner radius of the filled buttons in applyStyle, widened by the outset so that
    // the ring runs parallel to the fill. Change the two together.
    Style::ringFocusOf(m_recommendationStart, m_recommendationStart, 14 + Style::filledRingOutset, Style::filledRingOutset);
    card->addWidget(m_recommendationTitle);
    card->addWidget(m_recommendationTiming);
    card->addWidget(m_recommendationStart);
    // Unlike the commands that start or control a recording, dismissing does not hide the panel.
    connect(m_recommendationDismiss, &QPushButton::clicked, this, [this] {
        if (m_recommended)
            m_model.dismissMeetingRecommendation(m_recommended->id);
    });
    connect(m_recommendationStart, &QPushButton::clicked, this, [this] {
        // The optional is emptied and refilled by each refresh, so it is checked before it is
        // dereferenced.
        if (!m_recommended)
            return;
        hide();
        m_model.recordRecommendedMeeting(*m_recommended);
    });
    layout->addWidget(m_recommendationCard);

    // The next event.
    m_upcomingCard = new QWidget(this);
    m_upcomingCard->setObjectName(QStringLiteral("upcomingCard"));
    auto* upcoming = new QVBoxLayout(m_upcomingCard);
    upcoming->setContentsMargins(0, 0, 0, 0);
    upcoming->setSpacing(9);
    m_upcomingHeading = label(QStringLiteral("upcomingHeading"), makeFont(10, QFont::Bold), m_upcomingCard);
    m_upcomingHeading->setText(QStringLiteral("PRÓXIMA"));
    // The accent of a small capital rises above the font's ascent: a label exactly
    // one line high, at the top of its card, would cut it off.
    const QFontMetrics headingMetrics(m_upcomingHeading->font());
    // Both values are heights above the baseline. With ink reaching 11 px up and an ascent of 9,
    // the label gets a top margin of 2; when the ink stays within the ascent, the result is zero
    // or less and no margin is set.
    const int inkAbove = -headingMetrics.tightBoundingRect(m_upcomingHeading->text()).top() - headingMetrics.ascent();
    if (inkAbove > 0)
        m_upcomingHeading->setContentsMargins(0, inkAbove, 0, 0);
    m_upcomingHeading->setProperty("merivaneRole", QStringLiteral("secondary"));
    upcoming->addWidget(m_upcomingHeading);
    m_upcomingBox = new QFrame(m_upcomingCard);
    m_upcomingBox->setObjectName(QStringLiteral("upcomingBox"));
    auto* box = new QHBoxLayout(m_upcomingBox);
    box->setContentsMargins(11, 11, 11, 11);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_upcomingTitle = label(QStringLiteral("upcomingTitle"), makeFont(12, QFont::Medium), m_upcomingBox);
    m_upcomingTime = label(QStringLiteral("upcomingTime"), makeFont(11), m_upcomingBox);
    m_upcomingTime->setProperty("merivaneRole", QStringLiteral("secondary"));
    texts->addWidget(m_upcomingTitle);
    texts->addWidget(m_upcomingTime);
    box->addLayout(texts);
    box->addStretch(1);
    m_upcomingRecord = button(QStringLiteral("upcomingRecord"), QString(), m_upcomingBox);
    Style::ringFocusOf(m_upcomingRecord, m_upcomingRecord, 14 + Style::filledRingOutset, Style::filledRingOutset);
    // The height is that of the filled buttons' style, 18 plus 5 of padding above and below, and
    // twice their radius of 14, which makes the ends round.
    m_upcomingRecord->setFixedSize(34, 28);
    box->addWidget(m_upcomingRecord, 0, Qt::AlignVCenter);
    upcoming->addWidget(m_upcomingBox);
    connect(m_upcomingRecord, &QPushButton::clicked, this, [this] {
        if (!m_upcoming)
            return;
        hide();
        m_model.startRecording(*m_upcoming);
    });
    layout->addWidget(m_upcomingCard);

    m_freeRecordButton = button(QStringLiteral("freeRecordButton"), QStringLiteral("Iniciar grabación libre"), this);
    Style::ringFocusOf(m_freeRecordButton, m_freeRecordButton, 14 + Style::filledRingOutset, Style::filledRingOutset);
    connect(m_freeRecordButton, &QPushButton::clicked, this, [this] {
        hide();
        m_model.startRecording();
    });
    layout->addWidget(m_freeRecordButton);
}

void MenuBarPanel::buildProcessingRow(QVBoxLayout* layout)
{
    m_processingRow = button(QStringLiteral("processingRow"), QString(), this);
    m_processingRow->setFlat(true);
    // A push button takes its size hint from its own text and icon, not from a layout inside it,
    // so the height for the stage and the bar is set by hand.
    m_processingRow->setMinimumHeight(56);
    auto* row = new QHBoxLayout(m_processingRow);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    m_processingSpinner = new BusyIndicator(m_processingRow);
    row->addWidget(m_processingSpinner, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_processingStage = label(QStringLiteral("processingStage"), makeFont(11, QFont::Medium), m_processingRow);
    m_processingBar = new QProgressBar(m_processingRow);
    m_processingBar->setObjectName(QStringLiteral("processingBar"));
    // Thousandths rather than percent, so the bar moves in finer steps than the number beside it.
    // refresh scales the progress to this range.
    m_processingBar->setRange(0, 1000);
    m_processingBar->setTextVisible(false);
    m_processingBar->setFixedHeight(5);
    texts->addWidget(m_processingStage);
    texts->addWidget(m_processingBar);
    row->addLayout(texts, 1);
    m_processingPercent = label(QStringLiteral("processingPercent"), makeFont(10), m_processingRow);
    row->addWidget(m_processingPercent, 0, Qt::AlignVCenter);
    // The row is one click target.
    for (QWidget* w : {static_cast<QWidget*>(m_processingSpinner), static_cast<QWidget*>(m_processingStage),
                       static_cast<QWidget*>(m_processingBar), static_cast<QWidget*>(m_processingPercent)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ID is read at the moment of the click, so the library opens on the meeting being
    // processed then.
    connect(m_processingRow, &QPushButton::clicked, this, [this] { openLibrary(m_model.processingMeetingID()); });
    layout->addWidget(m_processingRow);
}

// Settings, quitting and the library are only asked for here, by signals; whoever owns the panel
// connects them. Left alignment keeps the buttons at their natural width instead of stretching
// them across the panel.
void MenuBarPanel::buildFooter(QVBoxLayout* layout)
{
    m_openButton = button(QStringLiteral("openButton"), QStringLiteral("Abrir Merivane"), this);
    m_searchButton = button(QStringLiteral("searchButton"), QStringLiteral("Buscar en reuniones"), this);
    // A hint only: the key itself is handled in event and keyPressEvent.
    m_searchButton->setToolTip(QStringLiteral("Ctrl+K"));
    m_settingsButton = button(QStringLiteral("settingsButton"), QStringLiteral("Ajustes…"), this);
    m_quitButton = button(QStringLiteral("quitButton"), QStringLiteral("Salir de Merivane"), this);
    connect(m_openButton, &QPushButton::clicked, this, [this] { openLibrary(std::nullopt); });
    connect(m_searchButton, &QPushButton::clicked, this, &MenuBarPanel::searchMeetings);
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        hide();
        emit settingsRequested();
    });
    connect(m_quitButton, &QPushButton::clicked, this, [this] {
        hide();
        emit quitRequested();
    });
    for (auto* b : {m_openButton, m_searchButton, m_settingsButton})
        layout->addWidget(b, 0, Qt::AlignLeft);
    m_dividers << divider(this);
    layout->addWidget(m_dividers.last());
    layout->addWidget(m_quitButton, 0, Qt::AlignLeft);
}

// Returns the first match in the model's order, so it is the earliest event only as far as that
// list is sorted. At 10:30, one that ran from 9:00 to 10:00 is skipped and one from 10:00 to 11:00
// is returned; one ending exactly at 10:30 is skipped too.
std::optional<CalendarEventSnapshot> MenuBarPanel::nextEvent() const
{
    for (const CalendarEventSnapshot& event : m_model.calendarEvents()) {
        // An event under way still counts as next.
        if (event.endDate > Clock::now())
            return event;
    }
    return std::nullopt;
}

// Brings every row in line with the model's current state. It can run at any time, visible or not,
// and any number of times, since it sets values outright and keeps no running totals.
void MenuBarPanel::refresh()
{
    const bool recording = m_model.isRecording();
    const bool paused = m_model.isPaused();
    const Style::Palette p = Style::palette(m_theme.isDark());

    // Header. The tile keeps the recording look while paused.
    // Restyled only when it changes: the model's other signals come often while a meeting is processed.
    if (m_tileRecording != recording) {
        m_tileRecording = recording;
        const QColor tint = recording ? recordingRed : Style::blue();
        m_tile->setPixmap(Icons::tinted(recording ? QStringLiteral("record.circle.fill") : QStringLiteral("waveform.and.mic"), tint)
                              .pixmap(20, 20));
        m_tile->setStyleSheet(QStringLiteral("QLabel#statusTile { background: %1; border-radius: 10px; }")
                                  .arg(rgba(tint, recording ? 0.12 : 0.11)));
    }
    m_title->setText(!recording ? QStringLiteral("Merivane listo")
                                : paused ? QStringLiteral("Grabación en pausa") : QStringLiteral("Grabando reunión"));
    refreshClock();

    // Middle.
    m_recordingControls->setVisible(recording);
    m_pauseButton->setText(paused ? QStringLiteral("Reanudar") : QStringLiteral("Pausar"));
    m_pauseButton->setIcon(Icons::tinted(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"), p.text));
    m_stopButton->setIcon(Icons::tinted(QStringLiteral("stop.fill"), Qt::white));

    // Emptied first, so that nothing from before a recording stays on offer during it. A
    // recommendation takes precedence: the next event is looked up only when there is none.
    m_recommended.reset();
    m_upcoming.reset();
    if (!recording) {
        if (m_model.recommendedEvent())
            m_recommended = m_model.recommendedEvent();
        else if (m_model.settings().showUpcomingInMenuBar)
            m_upcoming = nextEvent(); // not evaluated while the setting is off
    }
    m_recommendationCard->setVisible(m_recommended.has_value());
    if (m_recommended) {
        // The width left for text: 32 for the panel's edges and 22 for the card's two margins of
        // 11 make 54.
        m_recommendationTitle->setText(atMostTwoLines(m_recommended->title, m_recommendationTitle->font(), panelWidth - 54));
        refreshTiming();
    }
    m_upcomingCard->setVisible(m_upcoming.has_value());
    if (m_upcoming) {
        // Here 32 for the edges, 22 for the box's margins and 34 for the button make 88; the other
        // 12 leave room for spacing.
        m_upcomingTitle->setText(atMostTwoLines(m_upcoming->title, m_upcomingTitle->font(), panelWidth - 100));
        // Converted to local time before the date is dropped, then written in the short form of
        // the default locale.
        m_upcomingTime->setText(
            QLocale().toString(m_upcoming->startDate.toDateTime().toLocalTime().time(), QLocale::ShortFormat));
    }
    m_freeRecordButton->setVisible(!recording);

    // Processing.
    const bool processing = m_model.processingMeetingID().has_value();
    m_processingRow->setVisible(processing);
    if (processing) {
        const double progress = m_model.processingProgress();
        m_processingStage->setText(m_model.processingStage());
        // The bar rounds and the text truncates: a progress of 0.4567 sets the bar to 457 and
        // shows 45%. Truncating keeps 0.999 at 99%, so 100% does not appear before the work is
        // complete. The bound keeps the bar's value within its range.
        m_processingBar->setValue(qBound(0, int(std::lround(progress * 1000)), 1000));
        m_processingPercent->setText(QStringLiteral("%1%").arg(qint64(std::trunc(progress * 100))));
    }
    // Comes last because it depends on the m_recommended chosen above.
    updateTimers();
}

void MenuBarPanel::refreshClock()
{
    m_subtitle->setStart(m_model.recordingStartedAt());
}

void MenuBarPanel::refreshTiming()
{
    // The timer and refresh both come here; without a recommendation the hidden label keeps its
    // old text.
    if (m_recommended)
        m_recommendationTiming->setText(AppModel::recommendationTimingDescription(*m_recommended, Clock::now()));
}

void MenuBarPanel::updateTimers()
{
    // Nothing ticks while the panel is closed: an idle application wakes for nothing.
    if (isVisible() && m_recommended) {
        // Starting an active timer would begin its 30 seconds again, and refresh may run often
        // while a meeting is processed.
        if (!m_timingTimer->isActive())
            m_timingTimer->start();
    } else {
        m_timingTimer->stop();
    }
}

// Rebuilds the whole style sheet and the tinted icons from the current palette, at construction
// and on each change of appearance. The selectors go by object name, so the names here must match
// those given in the builders.
void MenuBarPanel::applyStyle()
{
    const Style::Palette p = Style::palette(m_theme.isDark());
    const QString prominent = QStringLiteral(
        "QPushButton#%1 { color: white; background: %2; border: none; border-radius: 14px; padding: 5px 12px;"
        " min-height: 18px; font-size: 13px; font-weight: 500; outline: none; }"
        " QPushButton#%1:pressed { background: %3; }");
    // A ring in the fill's own blue would not show: the blue buttons wear theirs outside the fill.
    const QString ringInside = QStringLiteral(" QPushButton#%1%R { border: 2px solid %2; }");
    // The numbered places are filled by arg for each button. %R is not a number, so arg leaves it
    // alone and it lasts until the replacement at the end.
    const QString bordered = QStringLiteral(
        "QPushButton#%1 { color: %2; background: %3; border: 1px solid %4; border-radius: 14px; padding: 5px 12px;"
        " min-height: 18px; font-size: 13px; outline: none; }"
        " QPushButton#%1:pressed { background: %5; }"
        " QPushButton#%1%R { border: 2px solid %6; }");
    QString css;
    css += QStringLiteral("QFrame#menuBarPanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
               .arg(rgba(p.canvas), rgba(p.line));
    css += QStringLiteral(" QLabel { color: %1; background: transparent; }").arg(rgba(p.text));
    css += QStringLiteral(" QLabel[merivaneRole=\"secondary\"] { color: %1; }").arg(rgba(p.secondaryText));
    css += QStringLiteral(" QFrame#divider { background: %1; border: none; }").arg(rgba(p.line));
    css += QStringLiteral(" QLabel#recommendationHeading { color: %1; }").arg(rgba(Style::blue()));
    css += QStringLiteral(" QFrame#recommendationCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
               .arg(rgba(Style::blue(), 0.08), rgba(Style::blue(), 0.18));
    css += QStringLiteral(" QFrame#upcomingBox { background: %1; border: none; border-radius: 10px; }")
               .arg(rgba(p.secondaryText, 0.07));
    // The transparent border is as wide as the focus ring that replaces it, so the contents do not
    // shift when the ring appears.
    css += QStringLiteral(" QPushButton#processingRow { background: %1; border: 2px solid transparent; border-radius: 9px; text-align: left; }"
                          " QPushButton#processingRow:pressed { background: %2; }")
               .arg(rgba(processingOrange, 0.08), rgba(processingOrange, 0.16));
    css += QStringLiteral(" QPushButton#recommendationDismiss { border: 2px solid transparent; background: transparent; }");
    css += QStringLiteral(" QProgressBar#processingBar { background: %1; border: none; border-radius: 2px; }"
                          " QProgressBar#processingBar::chunk { background: %2; border-radius: 2px; }")
               .arg(rgba(p.line), rgba(Style::blue()));
    const QString ring = rgba(Style::focusRingColor(p));
    css += ringInside.arg(QStringLiteral("processingRow"), ring) + ringInside.arg(QStringLiteral("recommendationDismiss"), ring)
           + QStringLiteral(" QPushButton#recommendationDismiss { border-radius: 9px; }");
    // The third value is the pressed fill, the same colour at 78% opacity.
    css += prominent.arg(QStringLiteral("stopButton"), rgba(recordingRed), rgba(recordingRed, 0.78));
    css += ringInside.arg(QStringLiteral("stopButton"), ring);
    for (const char* name : {"freeRecordButton", "recommendationStart", "upcomingRecord"})
        css += prominent.arg(QLatin1String(name), rgba(Style::blue()), rgba(Style::blue(), 0.78));
    for (const char* name : {"pauseButton", "openButton", "searchButton", "settingsButton", "quitButton"})
        css += bordered.arg(QLatin1String(name), rgba(p.text), rgba(p.surface), rgba(p.line), rgba(p.surface, 0.55), ring);
    // %R: the ring shows while the keyboard is in use.
    setStyleSheet(css.replace(QStringLiteral("%R"), QLatin1String(Style::ringState)));

    // An icon's colour is fixed when it is tinted, so those in palette colours must be made again
    // when the theme changes.
    m_recommendationDismiss->setIcon(Icons::tinted(QStringLiteral("xmark"), p.secondaryText));
    m_recommendationStart->setIcon(Icons::tinted(QStringLiteral("record.circle"), Qt::white));
    m_freeRecordButton->setIcon(Icons::tinted(QStringLiteral("record.circle"), Qt::white));
    m_upcomingRecord->setIcon(Icons::tinted(QStringLiteral("record.circle"), Qt::white));
    m_openButton->setIcon(Icons::tinted(QStringLiteral("rectangle.stack"), p.text));
    m_searchButton->setIcon(Icons::tinted(QStringLiteral("magnifyingglass"), p.text));
    m_settingsButton->setIcon(Icons::tinted(QStringLiteral("gear"), p.text));
    // The pause button's icon also takes the palette's text colour, but its shape depends on the
    // state, so refresh makes it.
    refresh();
}

// Selects the meeting before the signal goes out, so the library already has its selection when it
// is asked to open. Without an ID the current selection stays as it is.
void MenuBarPanel::openLibrary(const std::optional<QUuid>& meetingID)
{
    if (meetingID)
        m_model.selectMeeting(*meetingID, true);
    hide();
    emit libraryRequested();
}

void MenuBarPanel::searchMeetings()
{
    // Set before libraryRequested is emitted, so whoever opens the library finds the search
    // already asked for.
    m_model.setIsSearchPresented(true);
    openLibrary(std::nullopt);
}

// Opens the panel centred on the anchor, with a 4 px gap, and keeps it inside the usable area of
// the anchor's screen.
void MenuBarPanel::popup(const QPoint& anchor)
{
    // The position below depends on the width and height, so the size must be settled first.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    // screenAt returns null for a point outside every screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    // Below a tray at the top of the screen, above one at the bottom.
    QPoint origin(anchor.x() - width() / 2, anchor.y() < area.center().y() ? anchor.y() + 4 : anchor.y() - height() - 4);
    // Example: usable area 1920 by 1053 starting at (0, 27), panel 320 by 400, anchor (1900, 10).
    // The origin starts at (1740, 14) and is moved to (1599, 27). The inner qMax keeps the upper
    // limit from falling below the lower one when the panel is larger than the area; its left and
    // top edges then stay in view.
    origin.setX(qBound(area.left(), origin.x(), qMax(area.left(), area.right() - width())));
    origin.setY(qBound(area.top(), origin.y(), qMax(area.top(), area.bottom() - height())));
    move(origin);
    // Both flags describe one opening and are reset before show, as the focus may arrive while the
    // window is being shown.
    m_focusedSinceShown = false;
    m_reopened = false;
    // Not activated: as a menu, it takes the keyboard through the grab every popup holds
    // while open, and the window of another program that has the focus keeps it.
    show();
    raise();
}

void MenuBarPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The next event and the timing text change as time passes, without a signal from the model,
    // so they are worked out again at each showing. The panel already counts as visible here,
    // which lets updateTimers start the timer.
    refresh();
    emit appeared();
}

void MenuBarPanel::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // The panel no longer counts as visible at this point, so this stops the timer however the
    // panel was closed.
    updateTimers();
}

bool MenuBarPanel::event(QEvent* event)
{
    // Ctrl+K here means "Buscar en reuniones", ahead of the application's own Ctrl+K.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier) {
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}

void MenuBarPanel::closeEvent(QCloseEvent* event)
{
    // The base class goes first, because the test below asks whether the close was accepted.
    QFrame::closeEvent(event);
    // The application's deactivation closes every popup. X reports it a while after the
    // keyboard left (when the panel last closed, among others): one that arrives before
    // the panel got the keyboard was under way before it opened, and must not close it.
    // Shown again once; a click outside or Escape come while the application is active.
    if (event->isAccepted() && !m_focusedSinceShown && !m_reopened
        && QGuiApplication::applicationState() != Qt::ApplicationActive) {
        // Set before the panel is shown again, so a second deactivation closes it for good instead
        // of starting a loop. The next popup clears it.
        m_reopened = true;
        // The window is hidden only after this handler returns, so a show here would be undone;
        // the zero timer waits for the event loop. With the panel as context, the call is dropped
        // if the panel is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Something else, such as another popup call, has already opened it again.
            if (isVisible())
                return;
            show();
            raise();
        });
    }
}

void MenuBarPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_K && event->modifiers() == Qt::ControlModifier) {
        searchMeetings();
        return;
    }
    // Other keys go to the base class, which closes a popup on Escape.
    QFrame::keyPressEvent(event);
}
