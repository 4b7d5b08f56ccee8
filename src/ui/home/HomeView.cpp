/*
 * Builds the home screen as one scrolling column: a fixed heading, then sections that are thrown
 * away and made again whenever the model reports a change. HomeLists turns the model's events and
 * meetings into short lists, day groups and local date and time texts, and the rows paint what
 * they were given. Model signals and appearance changes go through scheduleRebuild(), which queues
 * a single rebuild(); that reads the model afresh and puts the new sections between the heading
 * and the closing stretch. Widgets hold copies of the texts worked out when they were made, so a
 * change shows only through another rebuild.
 */
#include "HomeView.h"

#include "clock/Clock.h"
#include "kit/ViewKit.h"

#include "HomeCalendarCard.h"
#include "MeetingRecommendationBanner.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/PageHeader.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "meeting/MeetingStatusLook.h"
#include "text/DurationFormatter.h"

#include <QEvent>
#include <cmath>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

// ---- Derived lists --------------------------------------------------------------------------

std::vector<CalendarEventSnapshot> HomeLists::upcomingEvents(const std::vector<CalendarEventSnapshot>& events,
                                                             Timestamp now)
{
    // Takes the first maxUpcomingEvents that have not ended, in the order given; nothing is sorted
    // here, so the caller's order decides which ones make the cut.
    std::vector<CalendarEventSnapshot> out;
    for (const CalendarEventSnapshot& event : events) {
        // The end is tested, not the start: at 10:30 a meeting from 10:00 to 11:00 is still
        // listed, while one ending at exactly 10:30 is dropped.
        if (!(event.endDate > now))
            continue;
        out.push_back(event);
        if (int(out.size()) == maxUpcomingEvents)
            break;
    }
    return out;
}

// Keeps the order it receives and stops at maxRecentMeetings, so the list must already arrive with
// the wanted meetings first. Archived ones are skipped before counting and take no place from the
// others.
std::vector<Meeting> HomeLists::recentMeetings(const std::vector<Meeting>& meetings)
{
    std::vector<Meeting> out;
    for (const Meeting& meeting : meetings) {
        if (meeting.isArchived)
            continue;
        out.push_back(meeting);
        if (int(out.size()) == maxRecentMeetings)
            break;
    }
    return out;
}

// Sorts the days through the map's keys but leaves the meetings inside a day in the order of
// `recent`. A day without meetings gets no group, and an empty list gives no groups.
std::vector<MeetingDayGroup> HomeLists::meetingGroups(const std::vector<Meeting>& recent)
{
    // Keyed by the local day, newest last in the map: walked backwards below.
    QMap<QDate, std::vector<Meeting>> byDay;
    // The day is the local one: a meeting started at 23:30 UTC on the 14th belongs to the 15th for
    // a reader one hour ahead of UTC.
    for (const Meeting& meeting : recent)
        byDay[meeting.startedAt.toDateTime().toLocalTime().date()].push_back(meeting);
    std::vector<MeetingDayGroup> out;
    out.reserve(byDay.size());
    for (auto it = byDay.end(); it != byDay.begin();) {
        // end() points past the last entry, so the step back comes before the read; the loop stops
        // once the first entry has been used.
        --it;
        // The first moment of the day, which is not 00:00 where a clock change skips midnight.
        const QDateTime midnight = it.key().startOfDay(); // local time
        out.push_back(MeetingDayGroup{it.key(), Timestamp::fromDateTime(midnight), it.value()});
    }
    return out;
}

// Edits the locale's own pattern instead of a formatted date, so the order of day and month stays
// the locale's. The cache holds one locale per thread: no lock is needed, but calls that alternate
// between two locales work the pattern out each time.
QString HomeLists::dayHeaderText(const QDate& day, const QLocale& locale)
{
    // The locale's long date without its year and literal words, with short names:
    // "lun, 14 dic", "Mon, Dec 14". Worked out once per locale.
    static thread_local QString cachedLocale;
    static thread_local QString cachedFormat;
    // The empty-format test forces the first computation even if the locale's name equals the
    // initial empty string.
    if (cachedLocale != locale.bcp47Name() || cachedFormat.isEmpty()) {
        static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
        static const QRegularExpression year(QStringLiteral("y+"));
        static const QRegularExpression weekday(QStringLiteral("d{4}"));
        static const QRegularExpression month(QStringLiteral("M{4}"));
        static const QRegularExpression spaces(QStringLiteral("\\s+"));
        static const QRegularExpression loose(QStringLiteral("^[\\s,./-]+|[\\s,/-]+$"));
        QString format = locale.dateFormat(QLocale::LongFormat);
        // Quoted words go first, because their letters would otherwise be taken for pattern
        // letters. "dddd, d 'de' MMMM 'de' yyyy" becomes "dddd, d  MMMM  ", then "ddd, d  MMM  "
        // and at last "ddd, d MMM".
        format.remove(quoted).remove(year);
        format.replace(weekday, QStringLiteral("ddd")).replace(month, QStringLiteral("MMM"));
        // Clears what the removals left behind: "ddd, MMM d, " loses its final comma and space. A
        // dot is stripped at the start but kept at the end, where it can belong to the day number,
        // as in "d.".
        format.replace(spaces, QStringLiteral(" ")).remove(loose);
        format.replace(QStringLiteral(" ,"), QStringLiteral(","));
        // A long format without a weekday still gets one in front, so the header names the weekday
        // in each locale.
        if (!format.contains(QLatin1String("ddd")))
            format.prepend(QStringLiteral("ddd "));
        cachedLocale = locale.bcp47Name();
        cachedFormat = format;
    }
    return locale.toString(day, cachedFormat);
}

// Converts to local time and uses the same one-locale, per-thread cache scheme as dayHeaderText(),
// with separate variables, so the two don't displace each other's entry.
QString HomeLists::timeText(Timestamp when, const QLocale& locale)
{
    // The locale's short time without seconds: "16:05", "4:05 PM".
    static thread_local QString cachedLocale;
    static thread_local QString cachedFormat;
    if (cachedLocale != locale.bcp47Name() || cachedFormat.isEmpty()) {
        // Takes the separator along with the seconds: "HH:mm:ss" becomes "HH:mm", not "HH:mm:",
        // and "h:mm:ss AP" becomes "h:mm AP".
        static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
        cachedFormat = locale.timeFormat(QLocale::ShortFormat).remove(seconds).trimmed();
        cachedLocale = locale.bcp47Name();
    }
    return locale.toString(when.toDateTime().toLocalTime().time(), cachedFormat);
}

// ---- History row ----------------------------------------------------------------------------

namespace {
// Shared by sizeHint() and paintEvent() of the history row; the height reserved and the positions
// painted must come from the same values.
constexpr int rowPadding = 8;
constexpr int rowSpacing = 11;

// These fonts serve both measuring and painting, in the history rows and in the empty-notes row.
// Changing one here moves the size hints along with the text.
QFont titleFont() { return ShellLook::font(12.5, QFont::Medium); }
QFont detailFont() { return ShellLook::font(10.5); }
QFont trailingFont() { return ShellLook::font(10); }

QFont serifFont(double pixelSize, QFont::Weight weight)
{
    QFont f(QStringLiteral("serif"));
    // The hint lets Qt choose another serif face if the family name finds no match. Pixel sizes
    // are whole numbers, hence the rounding below.
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // QLabel otherwise guesses whether a text is rich text; with this set, a "<" in it is shown as
    // typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setText(text);
    return l;
}
} // namespace

// Copies or works out all that painting needs, so the row keeps no reference to the meeting. For a
// meeting without an end, the duration is the one at `now` and does not advance by itself.
RecentMeetingRow::RecentMeetingRow(const Meeting& meeting, Timestamp now, bool processing, QWidget* parent)
    : QAbstractButton(parent)
    , m_id(meeting.id)
    , m_status(meeting.status)
    , m_title(meeting.title)
    , m_detail(detail(meeting, processing))
    , m_start(HomeLists::timeText(meeting.startedAt))
    , m_duration(duration(meeting, now))
{
    setObjectName(QStringLiteral("recentMeetingRow"));
    setText(meeting.title); // for accessibility; painted as plain text below
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Picks the first thing known, from most to least telling: up to three participants, up to two
// summary topics, the running job, the status. A meeting being processed that already has
// participants therefore shows their names, not the processing text.
QString RecentMeetingRow::detail(const Meeting& meeting, bool processing)
{
    if (!meeting.participants.empty()) {
        QStringList names;
        for (std::size_t i = 0; i < meeting.participants.size() && i < 3; ++i)
            names << meeting.participants[i].name;
        return names.join(QStringLiteral(", "));
    }
    if (meeting.summary && !meeting.summary->topics.isEmpty())
        return meeting.summary->topics.mid(0, 2).join(QStringLiteral(" · "));
    if (processing)
        return QStringLiteral("Procesando localmente");
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later. The three that break share the label returned after the switch.
    switch (meeting.status) {
    case Meeting::Status::ready: return QStringLiteral("Nota lista");
    case Meeting::Status::recording:
    case Meeting::Status::paused:
    case Meeting::Status::failed: return MeetingStatusLook::label(meeting.status);
    // Left mid-job with no job running: what it holds is the recording.
    case Meeting::Status::recorded:
    case Meeting::Status::transcribing:
    case Meeting::Status::summarizing: break;
    }
    return MeetingStatusLook::label(Meeting::Status::recorded);
}

// Measures up to the recorded end or, lacking one, up to `now`: started at 10:00 and seen at 10:25
// gives 1500 seconds. A start later than the end, or a value that is not finite, counts as 0.
QString RecentMeetingRow::duration(const Meeting& meeting, Timestamp now)
{
    const double seconds = meeting.endedAt.value_or(now).secondsSince(meeting.startedAt);
    return DurationFormatter::words(std::isfinite(seconds) && seconds > 0 ? seconds : 0);
}

// The vertical policy is Fixed, so this height is the one the layout gives; 320 is just a
// preferred width. With text lines of 16 and 14 pixels the texts need 32, and the row 48 unless
// the icon is taller than 32.
QSize RecentMeetingRow::sizeHint() const
{
    const int texts = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(detailFont()).height();
    return QSize(320, std::max(texts, MeetingStatusLook::iconSize) + 2 * rowPadding);
}

// Lays out from both edges inwards: icon at the left, times at the right, and the title and detail
// in what remains. The times are never shortened; the two middle texts are.
void RecentMeetingRow::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ShellLook::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        // A faint tint of the text colour, so the pressed state darkens a light appearance and
        // lightens a dark one.
        QColor pressed = p.text;
        pressed.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pressed);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const int mid = height() / 2;
    const int icon = MeetingStatusLook::iconSize;
    MeetingStatusLook::paintIcon(painter, QRectF(rowPadding, mid - icon / 2.0, icon, icon), m_status);

    const QFont small = trailingFont();
    const QFontMetrics sm(small);
    // The wider of the two texts sets the column, so start and duration share a right edge and
    // neither is clipped.
    const int trailingWidth = std::max(sm.horizontalAdvance(m_start), sm.horizontalAdvance(m_duration));
    const int trailingRight = width() - rowPadding;
    const int trailingTop = mid - (2 * sm.height() + 2) / 2;
    painter.setFont(small);
    painter.setPen(ShellLook::tertiaryText(p));
    painter.drawText(QRect(trailingRight - trailingWidth, trailingTop, trailingWidth, sm.height()),
                     Qt::AlignRight | Qt::AlignVCenter, m_start);
    painter.drawText(QRect(trailingRight - trailingWidth, trailingTop + sm.height() + 2, trailingWidth, sm.height()),
                     Qt::AlignRight | Qt::AlignVCenter, m_duration);

    const int textLeft = rowPadding + icon + rowSpacing;
    // In a row 400 wide with a trailing column of 50 and an icon of 20, the text starts at 39 and
    // gets 392 - 50 - 11 - 39 = 292. In a very narrow row the sum goes negative and is held at 0.
    const int textWidth = std::max(0, trailingRight - trailingWidth - rowSpacing - textLeft);
    const QFont tf = titleFont(), df = detailFont();
    const QFontMetrics tm(tf), dm(df);
    const int top = mid - (tm.height() + 2 + dm.height()) / 2;
    painter.setFont(tf);
    painter.setPen(p.text);
    painter.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     tm.elidedText(m_title, Qt::ElideRight, textWidth));
    painter.setFont(df);
    painter.setPen(p.secondaryText);
    painter.drawText(QRect(textLeft, top + tm.height() + 2, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     dm.elidedText(m_detail, Qt::ElideRight, textWidth));
    if (hasFocus())
        Style::paintFocusRing(painter, QRectF(rect()), 8, p);
}

// ---- Empty notes ----------------------------------------------------------------------------

namespace {
// The row that starts the first recording: the whole rectangle answers clicks.
class EmptyNotesStartRow : public QAbstractButton {
public:
    explicit EmptyNotesStartRow(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("emptyNotesStartRow"));
        // The button's text is only the action word at the right edge; headline() and
        // explanation() are painted separately and are not part of text().
        setText(QStringLiteral("Empezar"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    static QString headline() { return QStringLiteral("Tu primera nota aparecerá aquí"); }
    static QString explanation()
    {
        return QStringLiteral("Graba una conversación y Merivane la convertirá en notas y tareas.");
    }

    QSize sizeHint() const override
    {
        const int texts = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(detailFont()).height();
        // The 28 is the side of the icon tile, and 20 leaves 10 pixels above and below the taller
        // of tile and texts. paintEvent() repeats the tile's size, so the two must change
        // together.
        return QSize(320, std::max(texts, 28) + 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Style::Palette p = ShellLook::palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int mid = height() / 2;
        const QRectF tile(0, mid - 14, 28, 28);
        QColor back = p.text;
        back.setAlphaF(0.055);
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(tile, 7, 7);
        // A 14-pixel symbol centred in the 28-pixel tile: (28 - 14) / 2 = 7 on each side.
        Icons::tinted(QStringLiteral("doc.text"), p.secondaryText)
            .paint(&painter, QRect(int(tile.left()) + 7, int(tile.top()) + 7, 14, 14));

        const QFont action = ShellLook::font(11.5, QFont::Medium);
        const QFontMetrics am(action);
        const int actionWidth = am.horizontalAdvance(text());
        painter.setFont(action);
        painter.setPen(p.secondaryText);
        painter.drawText(QRect(width() - actionWidth, 0, actionWidth, height()), Qt::AlignRight | Qt::AlignVCenter, text());

        const int textLeft = 28 + 12;
        // The tile takes 28 and a gap 12, so text starts at 40; in a row 400 wide with an action
        // of 50 it gets 400 - 50 - 12 - 40 = 298.
        const int textWidth = std::max(0, width() - actionWidth - 12 - textLeft);
        const QFont tf = titleFont(), df = detailFont();
        const QFontMetrics tm(tf), dm(df);
        const int top = mid - (tm.height() + 2 + dm.height()) / 2;
        painter.setFont(tf);
        painter.setPen(p.text);
        painter.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         tm.elidedText(headline(), Qt::ElideRight, textWidth));
        painter.setFont(df);
        painter.setPen(p.secondaryText);
        painter.drawText(QRect(textLeft, top + tm.height() + 2, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         dm.elidedText(explanation(), Qt::ElideRight, textWidth));
        if (hasFocus())
            Style::paintFocusRing(painter, QRectF(rect()), 8, p);
    }
};

// The canvas of the scrolling column: keeps the content at most 640 wide, centred.
class HomeCanvas : public QWidget {
public:
    // Makes the column's layout and hands it back through `layout`, so the caller can add sections
    // to it; the canvas keeps its own pointer for the margins. The layout must exist before
    // placeColumn() runs.
    HomeCanvas(QVBoxLayout*& layout, QWidget* parent)
        : QWidget(parent)
    {
        setProperty("merivaneRole", QStringLiteral("canvas"));
        // Needed for a style sheet's background to be drawn on a plain QWidget subclass.
        setAttribute(Qt::WA_StyledBackground);
        layout = m_layout = new QVBoxLayout(this);
        m_layout->setSpacing(24);
        placeColumn();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeColumn();
    }

private:
    // Centres the column by margins alone. With a column of 640 in a width of 1000, 180 is left on
    // both sides and the margins are 198, so the sections get 604: the side space counts inside
    // the column. Narrower than the column, only the 18 remain.
    void placeColumn()
    {
        constexpr int side = 18;
        const int column = std::min(width(), HomeLists::columnWidth);
        const int left = (width() - column) / 2;
        // Taken as the remainder rather than as a second `left`, so an odd pixel goes to the right
        // and the widths still add up.
        const int right = width() - left - column;
        // The page's header sets its own top; the bottom keeps the last row clear of the floating ask bar.
        const QMargins margins(left + side, 0, right + side, 90);
        // A resize that changes only the height gives the same margins and leaves the layout
        // alone.
        if (m_layout->contentsMargins() != margins)
            m_layout->setContentsMargins(margins);
    }

    QVBoxLayout* m_layout;
};
} // namespace

EmptyNotesState::EmptyNotesState(AppModel& model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyNotesState"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 0, 8, 0);
    stack->setSpacing(6);
    stack->addWidget(plainLabel(QStringLiteral("Tus notas"), serifFont(22, QFont::Medium), this));
    m_startRow = new EmptyNotesStartRow(this);
    stack->addWidget(m_startRow);
    // The lambda holds the model by reference, so the model must outlive this widget. With `this`
    // as context the connection ends when the widget is destroyed.
    connect(m_startRow, &QAbstractButton::clicked, this, [&model] { model.startRecording(std::nullopt); });
}

namespace {
// In place of the recent meetings while the library is read and none has arrived yet.
QWidget* makeReadingNotes(const AppModel& model, QWidget* parent)
{
    // The texts are read from the model once, here. Loading progress becomes visible because its
    // signal makes HomeView rebuild and call this again.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("readingNotes"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(8, 0, 8, 0);
    stack->setSpacing(6);
    stack->addWidget(plainLabel(QStringLiteral("Tus notas"), serifFont(22, QFont::Medium), box));
    QLabel* title = plainLabel(LibraryReading::title(), ShellLook::font(13, QFont::Medium), box);
    title->setObjectName(QStringLiteral("readingTitle"));
    stack->addWidget(title);
    QLabel* text = plainLabel(LibraryReading::description(model), ShellLook::font(12), box);
    text->setObjectName(QStringLiteral("readingText"));
    text->setProperty("merivaneRole", QStringLiteral("secondary"));
    text->setWordWrap(true);
    stack->addWidget(text);
    return box;
}
} // namespace

// ---- Screen ---------------------------------------------------------------------------------

HomeView::HomeView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setWindowTitle(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("homeScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setProperty("merivaneRole", QStringLiteral("canvas"));
    m_scroll->viewport()->setProperty("merivaneRole", QStringLiteral("canvas"));
    // The canvas constructor fills m_columnLayout, which the header and each rebuild then use. The
    // layout is in place before setWidget(), as QScrollArea expects.
    m_column = new HomeCanvas(m_columnLayout, m_scroll);
    m_column->setObjectName(QStringLiteral("homeColumn"));
    m_scroll->setWidget(m_column);
    scrollWithTheKeyboard(m_scroll);
    layout->addWidget(m_scroll);

    // The heading is made once and stays through rebuilds, at index 0 of the column.
    auto* header = new PageHeader(QStringLiteral("Próximamente"), QString(), m_column);
    m_heading = header->titleLabel();
    m_columnLayout->addWidget(header);
    // Takes up the spare height so that short content stays at the top. Sections are inserted
    // before it, never appended, which keeps it last.
    m_columnLayout->addStretch(1);

    // What the screen reads. The message slots are heard too: a calendar access
    // request ends with one.
    for (auto signal : {&AppModel::meetingsChanged, &AppModel::calendarEventsChanged, &AppModel::calendarOptionsChanged,
                        &AppModel::recommendedEventChanged, &AppModel::isRecordingChanged, &AppModel::noticeMessageChanged,
                        &AppModel::errorMessageChanged, &AppModel::isLoadingMeetingsChanged,
                        &AppModel::meetingLoadProgressChanged,
                        &AppModel::processingMeetingIDChanged, &AppModel::calendarAuthorizationStatusChanged})
        connect(&m_model, signal, this, &HomeView::scheduleRebuild);
    // Records the appearance the first widgets are made in, for event() to compare with later.
    m_styledDark = ShellLook::isDark();
    rebuild();
}

void HomeView::scheduleRebuild()
{
    // However many changes one turn of the event loop brings, one rebuild follows.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Queued even when called from the same thread, so the signal or click in progress finishes
    // before its widgets are replaced. Three signals in one turn set the flag once and lead to one
    // call.
    QMetaObject::invokeMethod(this, &HomeView::rebuild, Qt::QueuedConnection);
}

bool HomeView::event(QEvent* event)
{
    // Labels and buttons take their colours when made: a new appearance rebuilds them.
    if (ShellLook::appearanceChanged(event, m_styledDark))
        scheduleRebuild();
    return QWidget::event(event);
}

// Replaces all sections under the heading instead of updating them. It must run to its end without
// an early return, since painting of the column is switched off at the start and back on only in
// the last line.
void HomeView::rebuild()
{
    // Cleared before the model is read, so a change arriving during the work schedules another
    // rebuild instead of being swallowed.
    m_rebuildPending = false;
    ++m_rebuilds;
    // One reading of the clock serves the whole pass, so the event list and the running durations
    // agree with each other.
    const Timestamp now = Clock::now();

    m_column->setUpdatesEnabled(false);
    for (QWidget* old : {static_cast<QWidget*>(m_banner), static_cast<QWidget*>(m_card), m_history,
                         static_cast<QWidget*>(m_emptyNotes), m_readingNotes}) {
        if (!old)
            continue;
        // Deletion comes later, so until then the old widget has to be out of the layout and
        // hidden, or it would show alongside its replacement.
        m_columnLayout->removeWidget(old);
        old->hide();
        old->deleteLater(); // a button of it may be delivering the click that led here
    }
    // The sections are optional, so all pointers are reset: one left set would point to a widget
    // about to be deleted, and the next rebuild or historyRows() would use it.
    m_banner = nullptr;
    m_card = nullptr;
    m_history = nullptr;
    m_emptyNotes = nullptr;
    m_readingNotes = nullptr;

    // Advances with each insertion: with a banner, the card lands at 2 and the next section at 3;
    // without one, at 1 and 2.
    int at = 1; // under the heading
    if (const std::optional<CalendarEventSnapshot>& recommended = m_model.recommendedEvent()) {
        m_banner = new MeetingRecommendationBanner(*recommended, m_model, m_column);
        m_columnLayout->insertWidget(at++, m_banner);
    }

    m_card = new ComingUpCard(m_model, CalendarPermission::current(m_model),
                              HomeLists::upcomingEvents(m_model.calendarEvents(), now), m_column);
    m_columnLayout->insertWidget(at++, m_card);

    // Archived meetings are already left out, so a library holding nothing else takes the empty
    // branch.
    const std::vector<Meeting> recent = HomeLists::recentMeetings(m_model.meetings());
    if (recent.empty()) {
        // Until the library is read, an empty list says nothing about it.
        if (!m_model.isLoadingMeetings()) {
            m_emptyNotes = new EmptyNotesState(m_model, m_column);
            m_columnLayout->insertWidget(at++, m_emptyNotes);
        } else {
            m_readingNotes = makeReadingNotes(m_model, m_column);
            m_columnLayout->insertWidget(at++, m_readingNotes);
        }
    } else {
        if (m_model.isLoadingMeetings()) {
            // The recent meetings read so far: more, even more recent, may come.
            QLabel* reading = plainLabel(LibraryReading::line(m_model), ShellLook::font(11.5), m_column);
            reading->setObjectName(QStringLiteral("readingNotes"));
            reading->setProperty("merivaneRole", QStringLiteral("secondary"));
            reading->setContentsMargins(8, 0, 8, 0);
            m_readingNotes = reading;
            m_columnLayout->insertWidget(at++, m_readingNotes);
        }
        m_history = buildHistory(HomeLists::meetingGroups(recent), now);
        m_columnLayout->insertWidget(at++, m_history);
    }
    m_column->setUpdatesEnabled(true);
}

// Builds one section per day, in the order of the groups. Headers and rows are children of the
// returned widget, so deleting it removes the whole history.
QWidget* HomeView::buildHistory(const std::vector<MeetingDayGroup>& groups, Timestamp now)
{
    auto* history = new QWidget(m_column);
    history->setObjectName(QStringLiteral("meetingHistory"));
    auto* days = new QVBoxLayout(history);
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(22);
    // One locale for all headers, which lets dayHeaderText() reuse its cached pattern from the
    // second group on.
    const QLocale locale;
    for (const MeetingDayGroup& group : groups) {
        auto* section = new QVBoxLayout;
        section->setSpacing(4);
        QLabel* header = plainLabel(HomeLists::dayHeaderText(group.day, locale), ShellLook::font(11.5, QFont::Medium), history);
        header->setObjectName(QStringLiteral("dayHeader"));
        header->setProperty("merivaneRole", QStringLiteral("secondary"));
        header->setContentsMargins(8, 0, 8, 0);
        section->addWidget(header);
        for (const Meeting& meeting : group.meetings) {
            const bool processing = m_model.processingMeetingID() == meeting.id;
            auto* row = new RecentMeetingRow(meeting, now, processing, history);
            // The click handler captures a copy of the id, because `meeting` belongs to a list
            // that is gone once the rebuild ends.
            const QUuid id = meeting.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { openMeetingLater(m_model, id); });
            section->addWidget(row);
        }
        days->addLayout(section);
    }
    return history;
}

// Looks the rows up in the current history, so a call after a rebuild returns new objects;
// pointers kept from before may already be deleted. Without a history the list is empty.
QList<RecentMeetingRow*> HomeView::historyRows() const
{
    return m_history ? m_history->findChildren<RecentMeetingRow*>() : QList<RecentMeetingRow*>();
}

QStringList HomeView::dayHeaders() const
{
    QStringList out;
    // Searching by object name leaves out any label in the history that is not a day header.
    if (m_history)
        for (QLabel* header : m_history->findChildren<QLabel*>(QStringLiteral("dayHeader")))
            out << header->text();
    return out;
}
