#include "RecordingIndicator.h"

#include "app/AppModel.h"
#include "app/DesktopSession.h"
#include "kit/ElapsedClock.h"
#include "kit/ShellLook.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

namespace {

constexpr int shadowMargin = 16;

class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(9, 9); }
    bool paused = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(paused ? ShellLook::orange() : ShellLook::red());
        p.drawEllipse(QRectF(0, 0, 9, 9));
    }
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ShellLook::palette().line);
    }
};

} // namespace

QPointer<RecordingIndicator> RecordingIndicator::s_current;

RecordingIndicator* RecordingIndicator::open(AppModel& model, bool aside)
{
    if (!s_current) {
        s_current = new RecordingIndicator(model);
        s_current->adjustSize();
        s_current->placeTopRight();
    }
    s_current->m_aside = !aside; // shown or hidden below, whatever it was
    s_current->stepAside(aside);
    return s_current;
}

void RecordingIndicator::dismiss()
{
    if (!s_current)
        return;
    // A hidden one goes too.
    RecordingIndicator* indicator = s_current;
    s_current = nullptr;
    indicator->close();
    indicator->deleteLater();
}

RecordingIndicator* RecordingIndicator::current()
{
    return s_current && s_current->isVisible() ? s_current.data() : nullptr;
}

RecordingIndicator* RecordingIndicator::opened()
{
    return s_current;
}

void RecordingIndicator::stepAside(bool aside)
{
    if (aside == m_aside && isVisible() != aside)
        return;
    m_aside = aside;
    if (aside) {
        hide();
        return;
    }
    show();
    raise();
}

RecordingIndicator::RecordingIndicator(AppModel& model)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    , m_model(model)
    , m_composited(DesktopSession::compositingActive())
{
    setWindowTitle(QStringLiteral("Grabación"));
    setObjectName(QStringLiteral("recording-indicator"));
    setAttribute(Qt::WA_DeleteOnClose);
    // It comes up beside what the user is doing and takes no keyboard from it (nor
    // closes the tray's panel by being activated); its buttons take clicks as they are.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    // Without a compositor the see-through corners would show black: the window
    // is then cut to the capsule itself, with no room for a shadow.
    if (m_composited)
        setAttribute(Qt::WA_TranslucentBackground);
    // Not a reason to keep the application running, nor one to quit it.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* row = new QHBoxLayout(this);
    const int margin = shadowRoom();
    row->setContentsMargins(margin + 13, margin + 9, margin + 13, margin + 9);
    row->setSpacing(10);
    row->setSizeConstraint(QLayout::SetFixedSize);
    m_dot = new Dot(this);
    m_clock = new ElapsedClock(this);
    m_clock->setFont(ShellLook::font(12, QFont::Medium));
    m_clock->setMinimumClockWidth(QFontMetrics(m_clock->font()).horizontalAdvance(QStringLiteral("00:00:00")));
    m_pause = new QToolButton(this);
    m_stop = new QToolButton(this);
    m_divider = new Divider(this);
    m_close = new QToolButton(this);
    for (QToolButton* b : {m_pause, m_stop, m_close}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(12, 12));
        b->setFixedSize(20, 20);
    }
    m_close->setIconSize(QSize(10, 10));
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_clock, 0, Qt::AlignVCenter);
    row->addWidget(m_pause, 0, Qt::AlignVCenter);
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    row->addWidget(m_divider, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    connect(m_pause, &QToolButton::clicked, this, [this] { m_model.togglePause(); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_model.stopRecording(); });
    connect(m_close, &QToolButton::clicked, this, &RecordingIndicator::closeAndTurnOff);

    connect(&m_model, &AppModel::isPausedChanged, this, &RecordingIndicator::refresh);
    connect(&m_model, &AppModel::recordingStartedAtChanged, this, &RecordingIndicator::refresh);
    // A model that goes away takes its indicator with it.
    connect(&m_model, &QObject::destroyed, this, &QWidget::close);
    restyle();
    refresh();
}

QString RecordingIndicator::clockText() const
{
    return m_clock->text();
}

bool RecordingIndicator::showsPaused() const
{
    return static_cast<Dot*>(m_dot)->paused;
}

void RecordingIndicator::refresh()
{
    // The clock ticks by itself while the indicator is seen.
    m_clock->setStart(m_model.recordingStartedAt());
    const bool paused = m_model.isPaused();
    auto* dot = static_cast<Dot*>(m_dot);
    if (dot->paused == paused)
        return; // the pause icon is set for the look in restyle()
    dot->paused = paused;
    m_dot->update();
    m_pause->setIcon(ShellLook::icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
}

void RecordingIndicator::closeAndTurnOff()
{
    m_model.updateSettings([](AppSettings& settings) { settings.showLiveIndicator = false; });
    dismiss();
}

void RecordingIndicator::placeTopRight()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The whole window, shadow included, stays on the screen: the capsule sits
    // 20 px from the corner.
    const int inset = 20 - shadowRoom();
    move(area.right() + 1 - width() - inset, area.top() + inset);
}

void RecordingIndicator::restyle()
{
    m_styledDark = ShellLook::isDark();
    const Style::Palette pal = ShellLook::palette();
    ShellLook::setTextColor(m_clock, pal.text);
    m_stop->setIcon(ShellLook::tinted(QStringLiteral("stop.fill"), ShellLook::red()));
    m_close->setIcon(ShellLook::tinted(QStringLiteral("xmark"), pal.secondaryText));
    m_pause->setIcon(ShellLook::icon(m_model.isPaused() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    update();
}

void RecordingIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

int RecordingIndicator::shadowRoom() const
{
    return m_composited ? shadowMargin : 0;
}

void RecordingIndicator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_composited)
        return;
    const double radius = height() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(capsule.toFillPolygon().toPolygon()));
}

void RecordingIndicator::paintEvent(QPaintEvent* event)
{
    // The capsule and its shadow are drawn once per size and look; each tick of the
    // clock then copies back only the few pixels under it.
    const qreal ratio = devicePixelRatioF();
    if (m_background.size() != size() * ratio || m_background.devicePixelRatio() != ratio
        || m_backgroundDark != m_styledDark) {
        m_background = QPixmap(size() * ratio);
        m_background.setDevicePixelRatio(ratio);
        m_background.fill(Qt::transparent);
        QPainter p(&m_background);
        paintBackground(p);
        m_backgroundDark = m_styledDark;
    }
    QPainter p(this);
    p.drawPixmap(event->rect(), m_background, QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void RecordingIndicator::paintBackground(QPainter& p) const
{
    const Style::Palette pal = ShellLook::palette();
    const int margin = shadowRoom();
    const QRectF capsule = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    const double radius = capsule.height() / 2;
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_composited) {
        // Opaque: the window's own shape is the capsule (see resizeEvent).
        p.fillRect(rect(), pal.surface);
        QColor stroke = pal.line;
        stroke.setAlphaF(qMin(1.0, stroke.alphaF() * 2));
        p.setPen(QPen(stroke, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(capsule.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
        return;
    }
    ShellLook::paintShadow(p, capsule, radius, 0.18, 14, QPointF(0, 5));
    QColor stroke = pal.line;
    stroke.setAlphaF(qMin(1.0, stroke.alphaF() * 1.5) * 0.5 + 0.15);
    QColor fill = pal.surface;
    fill.setAlphaF(0.97);
    p.setPen(QPen(stroke, 1));
    p.setBrush(fill);
    p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The capsule is dragged by its background: the window system moves it where it
// can (Wayland allows no other way), else the window follows the pointer.
void RecordingIndicator::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (windowHandle() && QGuiApplication::platformName() != QLatin1String("offscreen")
        && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void RecordingIndicator::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void RecordingIndicator::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
