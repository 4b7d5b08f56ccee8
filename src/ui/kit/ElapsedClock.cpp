#include "ElapsedClock.h"

#include "clock/Clock.h"
#include "text/DurationFormatter.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace {
// Shortest wait between ticks: a timer that fires a little early plans the next one
// for the rest of the second, not a burst of ticks.
constexpr int shortestTickMs = 20;

QString zeroForm(QString text)
{
    for (QChar& c : text)
        if (c.isDigit())
            c = QLatin1Char('0');
    return text;
}
} // namespace

ElapsedClock::ElapsedClock(QWidget* parent)
    : QLabel(parent)
    , m_tick(this)
{
    setTextFormat(Qt::PlainText);
    m_tick.setSingleShot(true);
    // Due at the turn of the shown second, not within the coarse timer's 5 %.
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &ElapsedClock::refresh);
}

void ElapsedClock::setStart(std::optional<Timestamp> start)
{
    m_start = start;
    refresh();
}

void ElapsedClock::setIdleText(const QString& text)
{
    m_idleText = text;
    refresh();
}

void ElapsedClock::setMinimumClockWidth(int width)
{
    m_minimumClockWidth = width;
    m_fittedForm.clear();
    refresh();
}

bool ElapsedClock::seen() const
{
    const QWidget* top = window();
    return isVisible() && !(top && top->isMinimized());
}

void ElapsedClock::refresh()
{
    if (!m_start) {
        m_tick.stop();
        if (m_idleText)
            showIdle();
        else
            showClock(DurationFormatter::clock(0));
        return;
    }
    const double elapsed = Clock::now().secondsSince(*m_start);
    showClock(DurationFormatter::clock(elapsed));
    if (!seen()) {
        m_tick.stop();
        return;
    }
    // The shown time is the elapsed time truncated to the second: it next changes
    // when that passes a whole second.
    const double toNext = std::floor(elapsed) + 1 - elapsed;
    m_tick.start(std::clamp(int(std::ceil(toNext * 1000)) + 1, shortestTickMs, 1000));
}

void ElapsedClock::showClock(const QString& text)
{
    const QString form = zeroForm(text);
    if (form != m_fittedForm) {
        // Fixed for the widest digits of this form: the text changes each second,
        // the size only when the form does (at one hour).
        const QFontMetrics metrics(font());
        int widest = 0;
        for (char d = '0'; d <= '9'; ++d)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
        int width = 0;
        for (const QChar c : form)
            width += c.isDigit() ? widest : metrics.horizontalAdvance(c);
        const QMargins m = contentsMargins();
        width += m.left() + m.right() + 2 * margin() + 1;
        setFixedSize(std::max(width, m_minimumClockWidth), metrics.height() + m.top() + m.bottom() + 2 * margin());
        m_fittedForm = form;
    }
    setText(text); // repaints only when the text changed
}

void ElapsedClock::showIdle()
{
    if (!m_fittedForm.isEmpty()) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_fittedForm.clear();
    }
    setText(*m_idleText);
}

void ElapsedClock::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    refresh();
}

void ElapsedClock::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    // Also sent when the window is minimised, while the clock still counts as visible.
    m_tick.stop();
}

void ElapsedClock::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_fittedForm.clear();
        refresh();
    }
}
