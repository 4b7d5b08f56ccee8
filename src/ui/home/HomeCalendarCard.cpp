/*
 * Builds the home page's calendar card: today's date in a rail at the left and, at the right, a
 * request for calendar access, a note that nothing is coming up, or the list of events. The card
 * picks one of the three in its constructor, from the status and events it is given. An event row
 * paints its own texts and uses real child widgets just for its buttons, so its layout and its
 * painting share the same measures. The buttons pass their actions to the model, which they hold
 * by reference and which must therefore outlive these widgets.
 */
#include "HomeCalendarCard.h"

#include "HomeView.h"
#include "app/AppModel.h"
#include "app/WebLinkOpener.h"
#include "clock/Clock.h"
#include "kit/Icons.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Plain text is forced because a label otherwise guesses the format and would render something
// like "<b>x</b>" as markup. The secondary look is requested through a property and not by setting
// a colour here.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setText(text);
    if (secondary)
        l->setProperty("merivaneRole", QStringLiteral("secondary"));
    return l;
}

// Qt takes whole pixels, so the size is rounded: 30 stays 30, 11.5 would become 12. The style hint
// asks for another serif face if none matches the name.
QFont serifFont(double pixelSize, QFont::Weight weight)
{
    QFont f(QStringLiteral("serif"));
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

// A symbol drawn in the secondary colour, 22 pixels high.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(const QString& symbol, QWidget* parent)
        : QWidget(parent)
        , m_symbol(symbol)
    {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The margin of 2 on each side leaves 22 of the 26 pixels. The colour is read at each
        // paint, so a changed palette shows at the next repaint.
        Icons::tinted(m_symbol, ShellLook::palette().secondaryText).paint(&painter, rect().adjusted(2, 2, -2, -2));
    }

private:
    QString m_symbol;
};

QPushButton* capsule(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    Style::setButtonLook(button, Style::ButtonLook::capsule);
    // Keeps Return from pressing the capsule when the focus is elsewhere in a dialog.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

SymbolButton* symbolButton(const QString& symbol, const QColor& color, const QString& name, QWidget* parent)
{
    auto* button = new SymbolButton(symbol, color, parent);
    button->setObjectName(name);
    return button;
}
} // namespace

// ---- Permission words -------------------------------------------------------------------

QString CalendarPermission::word(CalendarAuthorizationStatus status)
{
    switch (status) {
    case CalendarAuthorizationStatus::notDetermined: return QStringLiteral("Sin solicitar");
    case CalendarAuthorizationStatus::restricted: return QStringLiteral("Restringido");
    case CalendarAuthorizationStatus::denied: return QStringLiteral("Denegado");
    case CalendarAuthorizationStatus::fullAccess: return QStringLiteral("Permitido");
    case CalendarAuthorizationStatus::writeOnly: return QStringLiteral("Solo escritura");
    }
    // Reached only by a value outside the five cases above.
    return QStringLiteral("Desconocido");
}

// No status from the model counts as not yet asked, which leads the card to show the access
// request.
CalendarAuthorizationStatus CalendarPermission::current(AppModel& model)
{
    return model.calendarAuthorizationStatus().value_or(CalendarAuthorizationStatus::notDetermined);
}

// ---- Pieces ---------------------------------------------------------------------------------

SymbolButton::SymbolButton(const QString& symbol, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

// Disabled is tested before pressed, so a disabled button is drawn at 0.35 in any case. The margin
// of 4 leaves a 16-pixel symbol in the 24-pixel button. The colour was fixed at construction,
// unlike the focus ring's palette, which is read here.
void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(!isEnabled() ? 0.35 : isDown() ? 0.6 : 1.0);
    Icons::tinted(m_symbol, m_color).paint(&painter, rect().adjusted(4, 4, -4, -4));
    if (hasFocus()) {
        // Back to full strength, or the ring would fade with the symbol while the button is
        // pressed. Half the width as radius makes it a circle.
        painter.setOpacity(1.0);
        Style::paintFocusRing(painter, QRectF(rect()), width() / 2.0, ShellLook::palette());
    }
}

PlainTextButton::PlainTextButton(const QString& text, const QFont& font, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

// The text is centred, so the extra 8 leaves 4 pixels at each end; the height does not go below
// 24. A text 40 wide and 15 high gives 48 by 24.
QSize PlainTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 8, std::max(metrics.height(), 24));
}

void PlainTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    painter.setFont(font());
    painter.setPen(ShellLook::palette().secondaryText);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        // The ring is drawn at full strength even while the text is dimmed by a press.
        painter.setOpacity(1.0);
        Style::paintFocusRing(painter, QRectF(rect()), 6, ShellLook::palette());
    }
}

// Only the thickness is fixed; the length comes from the layout.
HairlineDivider::HairlineDivider(Qt::Orientation orientation, int inset, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_inset(inset)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void HairlineDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The inset applies to the start only, left or top. A horizontal line with inset 16 in a width
    // of 320 covers the last 304 pixels and runs to the right edge.
    const QRect r = m_orientation == Qt::Horizontal ? rect().adjusted(m_inset, 0, 0, 0) : rect().adjusted(0, m_inset, 0, 0);
    painter.fillRect(r, ShellLook::palette().line);
}

// The date is taken once, when the rail is built, and its three labels are set from it.
DateRail::DateRail(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dateRail"));
    // Converted to local time before the date is taken, since the two can differ near midnight:
    // 23:30 UTC is already the next day at UTC+1.
    const QDate today = Clock::now().toDateTime().toLocalTime().date();
    const QLocale locale;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 18, 8, 0);
    row->setSpacing(8);
    m_day = label(locale.toString(today, QStringLiteral("d")), serifFont(30, QFont::Medium), this);
    m_day->setObjectName(QStringLiteral("railDay"));
    row->addWidget(m_day, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 4, 0, 0);
    m_month = new ElidedLabel(this);
    m_month->setTextFormat(Qt::PlainText);
    m_month->setFont(ShellLook::font(11.5, QFont::Medium));
    // The standalone form is the one for a name shown by itself; some languages use another inside
    // a full date.
    m_month->setText(locale.standaloneMonthName(today.month(), QLocale::LongFormat));
    // Ignored keeps the month's length from pushing the layout wider; the card sets the rail's
    // width from fullWidth() instead.
    m_month->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_weekday = label(locale.standaloneDayName(today.dayOfWeek(), QLocale::ShortFormat), ShellLook::font(10.5), this, true);
    texts->addWidget(m_month);
    texts->addWidget(m_weekday);
    texts->addStretch(1);
    row->addLayout(texts, 1);
}

// Adds up the row as the constructor lays it out: left margin, day, spacing, the wider of month
// and weekday, right margin, and 2 spare pixels. With a day 33 wide and a month 60 wide that is 16
// + 33 + 8 + 60 + 8 + 2 = 127.
int DateRail::fullWidth() const
{
    // Wide enough for the whole month name: "septiembre" does not fit beside the day in 112.
    const QMargins margins = layout()->contentsMargins();
    const int texts = qMax(QFontMetrics(m_month->font()).horizontalAdvance(m_month->text()),
                           m_weekday->sizeHint().width());
    return margins.left() + m_day->sizeHint().width() + layout()->spacing() + texts + margins.right() + 2;
}

QString DateRail::dayText() const { return m_day->text(); }
QString DateRail::monthText() const { return m_month->text(); }
QString DateRail::weekdayText() const { return m_weekday->text(); }

// Stands in for the events while access is not complete. Equal stretches above and below keep the
// block centred in whatever height the card has.
CalendarPermissionState::CalendarPermissionState(AppModel& model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("calendarPermissionState"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(8);
    stack->addStretch(1);
    stack->addWidget(new SymbolLabel(QStringLiteral("calendar.badge.plus"), this), 0, Qt::AlignHCenter);
    stack->addWidget(label(QStringLiteral("Conecta tu calendario"), ShellLook::font(13, QFont::DemiBold), this), 0,
                     Qt::AlignHCenter);
    QLabel* explain = label(QStringLiteral("Detectaremos tus reuniones y te avisaremos antes de grabar."),
                            ShellLook::font(11.5), this, true);
    // Without wrapping, this sentence would set the minimum width of the whole card.
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignHCenter);
    stack->addWidget(explain);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(7);
    buttons->addStretch(1);
    QPushButton* google = capsule(QStringLiteral("Google"), QStringLiteral("googleButton"), this);
    QPushButton* desktop = capsule(QStringLiteral("Calendarios del equipo"), QStringLiteral("desktopCalendarsButton"), this);
    buttons->addWidget(google);
    buttons->addWidget(desktop);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addStretch(1);
    m_google = google;
    m_desktop = desktop;
    // This only opens the account settings, while the other button asks for the access that
    // decides whether this state is shown.
    connect(google, &QPushButton::clicked, this, [&model] { model.openGoogleCalendarAccountSettings(); });
    connect(desktop, &QPushButton::clicked, this, [&model] { model.requestCalendarAccess(); });
}

// Shown when access is granted but there are no events. Its button opens the same account settings
// as "Google" in the access request.
CalendarEmptyState::CalendarEmptyState(AppModel& model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("calendarEmptyState"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(7);
    stack->addStretch(1);
    stack->addWidget(new SymbolLabel(QStringLiteral("calendar.badge.clock"), this), 0, Qt::AlignHCenter);
    stack->addWidget(label(QStringLiteral("No hay reuniones próximas"), ShellLook::font(13, QFont::Medium), this), 0,
                     Qt::AlignHCenter);
    stack->addWidget(label(QStringLiteral("Revisa los calendarios visibles"), ShellLook::font(11.5), this, true), 0,
                     Qt::AlignHCenter);
    stack->addSpacing(2);
    QPushButton* settings = capsule(QStringLiteral("Ajustes de calendario"), QStringLiteral("calendarSettingsButton"), this);
    stack->addWidget(settings, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    m_settings = settings;
    connect(settings, &QPushButton::clicked, this, [&model] { model.openGoogleCalendarAccountSettings(); });
}

// ---- Event row ------------------------------------------------------------------------------

namespace {
// Used by the layout, the size hint and the painting alike; a value changed in only one of them
// would put the painted texts out of line with the buttons.
constexpr int rowSide = 14;
constexpr int rowVertical = 10;
constexpr int timeWidth = 54;
constexpr int rowSpacing = 11;
constexpr int dotSize = 5;
} // namespace

// The time and detail texts are worked out once here, and paintEvent() only shortens them to fit.
// The layout holds nothing but a stretch and the buttons, which the stretch pushes to the right
// edge.
CalendarEventRow::CalendarEventRow(const CalendarEventSnapshot& event, AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_event(event)
    , m_time(HomeLists::timeText(event.startDate))
    , m_detail(detail(event))
{
    setObjectName(QStringLiteral("calendarEventRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(rowSide, rowVertical, rowSide, rowVertical);
    row->setSpacing(rowSpacing);
    row->addStretch(1); // the painted texts
    // The link comes from an invitation anyone can send: only web addresses are offered.
    if (event.meetingURL && WebLinkOpener::isOpenable(*event.meetingURL)) {
        m_video = symbolButton(QStringLiteral("video"), ShellLook::palette().secondaryText, QStringLiteral("videoLink"), this);
        m_video->setToolTip(QStringLiteral("Unirse"));
        row->addWidget(m_video);
        // The address can be read without a test, because the button exists only when there is
        // one.
        connect(m_video, &QAbstractButton::clicked, this, [this, &model] { model.openLink(*m_event.meetingURL); });
    }
    m_record = symbolButton(QStringLiteral("record.circle"), Style::blue(), QStringLiteral("recordEventButton"), this);
    m_record->setToolTip(QStringLiteral("Grabar"));
    // Read once, as the row is built: while a recording is running the button starts out disabled.
    m_record->setEnabled(!model.isRecording());
    row->addWidget(m_record);
    connect(m_record, &QAbstractButton::clicked, this, [this, &model] { model.startRecording(m_event); });
}

// Names at most three participants and falls back on the calendar's title when there are none.
// Participants A, B, C and D give "A, B, C", with no sign of the fourth.
QString CalendarEventRow::detail(const CalendarEventSnapshot& event)
{
    if (event.participants.empty())
        return event.calendarTitle;
    QStringList names;
    for (std::size_t i = 0; i < event.participants.size() && i < 3; ++i)
        names << event.participants[i].name;
    return names.join(QStringLiteral(", "));
}

// Measures with the same fonts that paintEvent() uses, so the two must change together. Line
// heights of 16 and 13 with the gap of 2 make 31, plus 10 above and below is 51. The 24 is the
// height of the buttons, for when the texts are lower.
QSize CalendarEventRow::sizeHint() const
{
    const QFontMetrics title(ShellLook::font(12.5, QFont::Medium));
    const QFontMetrics small(ShellLook::font(10.5));
    const int texts = title.height() + 2 + small.height();
    return QSize(320, std::max(texts, 24) + 2 * rowVertical);
}

// Draws from left to right: time, dot, then title over detail in the space left before the
// buttons.
void CalendarEventRow::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ShellLook::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int mid = height() / 2;

    const QFont timeFont = ShellLook::font(11.5, QFont::Medium);
    painter.setFont(timeFont);
    painter.setPen(p.text);
    const QRect timeBox(rowSide, 0, timeWidth, height());
    // Aligned right, so that times of different lengths end in the same place beside the dot.
    painter.drawText(timeBox, Qt::AlignRight | Qt::AlignVCenter, QFontMetrics(timeFont).elidedText(m_time, Qt::ElideRight, timeWidth));

    // 14 + 54 + 11 puts the dot at 79, and the texts then begin at 79 + 5 + 11 = 95.
    const int dotLeft = rowSide + timeWidth + rowSpacing;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Style::blue());
    painter.drawEllipse(QRectF(dotLeft, mid - dotSize / 2.0, dotSize, dotSize));

    const int textLeft = dotLeft + dotSize + rowSpacing;
    int textRight = width() - rowSide;
    // The texts stop one spacing short of the leftmost button, and a row without a link has no
    // video button. In a row 320 wide the record button begins at 282, so the texts end at 271;
    // with a video button, which begins at 247, they end at 236.
    for (QWidget* button : {static_cast<QWidget*>(m_video), static_cast<QWidget*>(m_record)})
        if (button)
            textRight = std::min(textRight, button->geometry().left() - rowSpacing);
    // In a very narrow row the right limit can fall left of the start, so the width is held at
    // zero.
    const int textWidth = std::max(0, textRight - textLeft);
    const QFont titleFont = ShellLook::font(12.5, QFont::Medium);
    const QFont detailFont = ShellLook::font(10.5);
    const QFontMetrics tm(titleFont), dm(detailFont);
    // Centres the two lines and their gap as one block. In a row 51 high with lines of 16 and 13,
    // that is 25 - 15 = 10, the same as the vertical margin.
    const int top = mid - (tm.height() + 2 + dm.height()) / 2;
    painter.setFont(titleFont);
    painter.setPen(p.text);
    painter.drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     tm.elidedText(m_event.title, Qt::ElideRight, textWidth));
    painter.setFont(detailFont);
    painter.setPen(p.secondaryText);
    painter.drawText(QRect(textLeft, top + tm.height() + 2, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     dm.elidedText(m_detail, Qt::ElideRight, textWidth));
}

// ---- Card -----------------------------------------------------------------------------------

ComingUpCard::ComingUpCard(AppModel& model, CalendarAuthorizationStatus status,
                           const std::vector<CalendarEventSnapshot>& events, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("comingUpCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new DateRail(this);
    // 112 is the least width; a long month name makes the rail wider, as in the 127 worked out at
    // fullWidth().
    m_rail->setFixedWidth(qMax(112, m_rail->fullWidth()));
    row->addWidget(m_rail);
    row->addWidget(new HairlineDivider(Qt::Vertical, 0, this));

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("comingUpContent"));
    // Set before the state is chosen, so all three share the same least height.
    content->setMinimumHeight(minimumContentHeight);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Only the desktop calendars' own access counts: events from a Google account
    // connected directly do not lift the request.
    if (status != CalendarAuthorizationStatus::fullAccess) {
        // Any status short of full access ends here, write-only included, even when events were
        // passed in.
        m_content = Content::permission;
        m_permission = new CalendarPermissionState(model, content);
        stack->addWidget(m_permission);
    } else if (events.empty()) {
        m_content = Content::empty;
        m_empty = new CalendarEmptyState(model, content);
        stack->addWidget(m_empty);
    } else {
        m_content = Content::events;
        // With the stretch after the loop, this centres a few rows in the minimum height.
        stack->addStretch(1);
        for (std::size_t i = 0; i < events.size(); ++i) {
            auto* eventRow = new CalendarEventRow(events[i], model, content);
            m_rows << eventRow;
            stack->addWidget(eventRow);
            // Separators go between rows only, so three events give two, and m_dividers counts
            // them.
            if (i + 1 < events.size()) {
                auto* divider = new HairlineDivider(Qt::Horizontal, 16, content);
                divider->setObjectName(QStringLiteral("eventDivider"));
                stack->addWidget(divider);
                ++m_dividers;
            }
        }
        stack->addStretch(1);
    }
    row->addWidget(content, 1);
}

void ComingUpCard::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ShellLook::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 0.75 pen width, so the outline falls wholly inside the widget and is not clipped
    // at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    QColor surface = p.surface;
    // Slightly see-through, so a little of what lies behind the card shows.
    surface.setAlphaF(0.92);
    painter.fillPath(path, surface);
    QPen pen(p.line, 0.75);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The painter has no brush set, so this draws the outline alone and does not fill the surface
    // again.
    painter.drawPath(path);
}
