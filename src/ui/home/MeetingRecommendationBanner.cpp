/*
 * Builds a horizontal strip that offers to record one calendar event: badge, texts, then the
 * buttons. The constructor copies the event and keeps a reference to the model, which must outlive
 * the banner. The click handlers hand that copy, its id or its link to the model and change
 * nothing in the banner themselves. A repeating timer rewrites the timing line alone; title and
 * buttons stay as built. paintEvent draws the rounded panel behind the child widgets.
 */
#include "MeetingRecommendationBanner.h"

#include "HomeCalendarCard.h"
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
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The round badge with the microphone symbol.
class RecommendationBadge : public QWidget {
public:
    explicit RecommendationBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor back = Style::blue();
        back.setAlphaF(0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawEllipse(QRectF(rect()));
        // QRect::center() rounds down, so the 34-pixel badge has its centre at 16 and the 17-pixel
        // glyph covers 8 to 24, leaving 8 pixels before it and 9 after.
        const QRect glyph(rect().center().x() - 8, rect().center().y() - 8, 17, 17);
        Icons::tinted(QStringLiteral("waveform.badge.mic"), Style::blue()).paint(&painter, glyph);
    }
};

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setText(text);
    return l;
}
} // namespace

MeetingRecommendationBanner::MeetingRecommendationBanner(const CalendarEventSnapshot& event, AppModel& model,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_event(event)
{
    setObjectName(QStringLiteral("meetingRecommendationBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(13);
    row->addWidget(new RecommendationBadge(this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* ask = label(QStringLiteral("¿Comenzamos a grabar?"), ShellLook::font(10.5, QFont::DemiBold), this);
    ShellLook::setTextColor(ask, Style::blue());
    texts->addWidget(ask);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("recommendationTitle"));
    // The title is calendar text: under QLabel's default format, one that looks like markup would
    // be rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ShellLook::font(13, QFont::Medium));
    m_title->setText(event.title);
    // With its width hint ignored, a long title can't widen the banner; the text column has the
    // row's only stretch and takes what the buttons leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    m_timing = label(QString(), ShellLook::font(10.5), this);
    m_timing->setObjectName(QStringLiteral("recommendationTiming"));
    m_timing->setProperty("merivaneRole", QStringLiteral("secondary"));
    texts->addWidget(m_timing);
    row->addLayout(texts, 1);

    // The link comes from an invitation anyone can send: only web addresses are offered.
    if (event.meetingURL && WebLinkOpener::isOpenable(*event.meetingURL)) {
        m_join = new QPushButton(QStringLiteral("Unirse"), this);
        m_join->setObjectName(QStringLiteral("joinButton"));
        Style::setButtonLook(m_join, Style::ButtonLook::capsule);
        m_join->setAutoDefault(false);
        m_join->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_join, 0, Qt::AlignVCenter);
        // Dereferencing the optional link relies on the check above: this connection exists only
        // when the link is set, and the banner never alters its copy of the event.
        connect(m_join, &QPushButton::clicked, this, [this] { m_model.openLink(*m_event.meetingURL); });
    }

    m_dismiss = new PlainTextButton(QStringLiteral("Ahora no"), ShellLook::font(11.5), this);
    m_dismiss->setObjectName(QStringLiteral("dismissButton"));
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    m_record = new QPushButton(QStringLiteral("Grabar"), this);
    m_record->setObjectName(QStringLiteral("recordButton"));
    Style::setButtonLook(m_record, Style::ButtonLook::capsuleProminent);
    m_record->setAutoDefault(false);
    m_record->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_record, 0, Qt::AlignVCenter);

    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_model.dismissMeetingRecommendation(m_event.id); });
    connect(m_record, &QPushButton::clicked, this, [this] {
        // The banner goes at once, whether or not the model then starts.
        m_model.recordRecommendedMeeting(m_event);
    });

    m_timer = new QTimer(this);
    m_timer->setInterval(timingInterval);
    connect(m_timer, &QTimer::timeout, this, &MeetingRecommendationBanner::updateTiming);
    m_timer->start();
    // The label was created empty and the first timeout comes a full interval later, so the text
    // is filled in once here.
    updateTiming();
}

void MeetingRecommendationBanner::updateTiming()
{
    // Worked out from the current time at each tick rather than counted down, so a late tick adds
    // no lasting error.
    m_timing->setText(AppModel::recommendationTimingDescription(m_event, Clock::now()));
}

void MeetingRecommendationBanner::paintEvent(QPaintEvent*)
{
    const Style::Palette p = ShellLook::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.8 pen width, as a stroke is centred on its path: at a width of 400 the
    // path runs from 0.4 to 399.6 and the line ends exactly at 0 and 400 instead of being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, p.surface);
    QColor edge = Style::blue();
    edge.setAlphaF(0.24);
    QPen pen(edge, 0.8);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(path);
}
