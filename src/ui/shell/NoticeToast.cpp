/*
 * Wraps a notice into balanced lines, places it at the foot of the parent widget and slides and
 * fades it in and out. Presenting lays out the text first, then measures the target rectangle from
 * that layout, and then starts the one animation that all movement shares. The animation runs only
 * from 0 to 1; the rectangles and opacities it blends are fields, so a resize can redirect it
 * midway. The presented flag is set before the motion starts, and when the motion ends it decides
 * whether the widget stays or is hidden.
 */
#include "NoticeToast.h"

#include "kit/ShellLook.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>
#include <QVariantAnimation>
#include <cmath>

namespace {

constexpr int springMilliseconds = 500;
// The capsule keeps 20 px from the sides of its window.
constexpr int sideRoom = 20;
// Beside the text in the capsule: its padding, the symbol, the close button and the gaps.
constexpr int chromeWidth = 2 * 14 + 15 + 18 + 2 * 10;

// A tip in rich text wraps to a readable width; plain text stays one line, which
// runs off a narrow screen.
QString wrappingTip(const QString& text)
{
    // Escaping comes first, so that markup in the text shows literally and the added breaks are
    // not escaped themselves.
    return QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
         + QStringLiteral("</p>");
}

// A spring with a response of 0.5 s and a damping fraction of 0.85, over 0.5 s.
qreal spring(qreal progress)
{
    const double response = 0.5;
    const double damping = 0.85;
    const double t = progress * springMilliseconds / 1000.0;
    const double omega = 2 * M_PI / response;
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    // Starts at exactly 0 but ends at about 1.006, not 1, so whoever uses the value must allow for
    // a slight overshoot and set the exact end state afterwards.
    return 1 - std::exp(-damping * omega * t) * (std::cos(omegaD * t) + damping * omega / omegaD * std::sin(omegaD * t));
}

// The lines of `text` wrapped at `width`, words kept whole where they fit.
QStringList wrapped(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read, since it decides how
        // much text the line takes.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QRect lerp(const QRect& a, const QRect& b, double v)
{
    // `v` may pass 1: going from 100 to 200 at 1.006 gives 200.6, rounded to 201.
    auto mix = [v](int x, int y) { return int(std::lround(x + (y - x) * v)); };
    return QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

} // namespace

NoticeToast::NoticeToast(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // The padding of 14 at the sides and the spacing of 10 are also counted in chromeWidth; change
    // them together or the text width no longer fits the capsule.
    row->setContentsMargins(shadowMargin + 14, shadowMargin + 10, shadowMargin + 14, shadowMargin + 10);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(15, 15);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("noticeText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(ShellLook::font(12));
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIconSize(QSize(10, 10));
    m_close->setFixedSize(18, 18);
    m_close->setToolTip(QStringLiteral("Cerrar"));
    // The button only emits the signal. The toast stays up until its owner calls retract().
    connect(m_close, &QToolButton::clicked, this, &NoticeToast::dismissed);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);

    // The lines follow the window's width (a window whose layout places the toast
    // itself, as the library window, does so as well).
    parent->installEventFilter(this);

    m_motion = new QVariantAnimation(this);
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    m_motion->setDuration(springMilliseconds);
    QEasingCurve curve;
    curve.setCustomType(spring);
    m_motion->setEasingCurve(curve);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double v = value.toDouble();
        setGeometry(lerp(m_fromRect, m_toRect, v));
        m_opacity->setOpacity(qBound(0.0, m_fromOpacity + (m_toOpacity - m_fromOpacity) * v, 1.0));
    });
    // Removes the spring's small overshoot by setting the exact end values. After a retraction it
    // also hides the widget, which is why retract() clears m_presented before it animates.
    connect(m_motion, &QVariantAnimation::finished, this, [this] {
        setGeometry(m_toRect);
        m_opacity->setOpacity(m_toOpacity);
        if (!m_presented)
            hide();
    });
    restyle();
    hide();
}

QString NoticeToast::shownText() const
{
    return m_label->text();
}

QStringList NoticeToast::evenLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // Line breaks in the text are kept as such.
    const QString flowing = QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (width <= 0 || maxLines <= 0)
        return {};
    const QStringList widest = wrapped(flowing, font, width);
    if (widest.size() > maxLines) {
        // Keeps all but the last allowed line, then finds where they end in the text. Each search
        // starts after the previous match, so a repeated line is not matched twice. What remains
        // is joined into one line and elided; with `maxLines` 1 that is the whole text.
        QStringList lines = widest.mid(0, maxLines - 1);
        int start = 0;
        for (const QString& line : lines)
            start = flowing.indexOf(line, start) + line.size();
        lines << QFontMetrics(font).elidedText(flowing.mid(start).simplified(), Qt::ElideRight, width);
        return lines;
    }
    if (widest.size() < 2)
        return widest;
    // The narrowest width that still needs no more lines: each line then takes its
    // share of the text, and none is left with a scrap.
    int tooNarrow = 0;
    // Binary search in which `enough` is always a width that needs no extra line. A text 700 px
    // long at width 520 takes two lines; 260 is too narrow, 390 will usually do, and the search
    // closes in a little above 350.
    int enough = width;
    while (enough - tooNarrow > 1) {
        const int middle = (tooNarrow + enough) / 2;
        if (wrapped(flowing, font, middle).size() <= widest.size())
            enough = middle;
        else
            tooNarrow = middle;
    }
    return wrapped(flowing, font, enough);
}

void NoticeToast::layoutText()
{
    const QWidget* host = parentWidget();
    m_laidOutFor = host->width();
    // A parent 600 px wide with no inset leaves 600 - 40 - 81 = 479 px for text; a wide one stops
    // at 520.
    const int width = qMin(maximumTextWidth, host->width() - m_leftInset - 2 * sideRoom - chromeWidth);
    const int lineHeight = QFontMetrics(m_label->font()).lineSpacing();
    // The 20 is the capsule's padding above and below. With a height of 600 and lines of 16 px,
    // (240 - 20) / 16 allows 13 lines.
    const int maxLines = qMax(2, int((host->height() * maximumHeightShare - 20) / lineHeight));
    const QStringList lines = evenLines(m_text, m_label->font(), qMax(width, 80), maxLines);
    const QString shown = lines.join(QLatin1Char('\n'));
    m_label->setText(shown);
    // What a very long text leaves out stays within reach: on hover and for screen readers.
    const bool cut = QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified() != m_text.simplified();
    setToolTip(cut ? wrappingTip(m_text) : QString());
    setAccessibleDescription(m_text);
    // Applies the new label size now, because targetGeometry() reads the size hint right after
    // this.
    layout()->activate();
}

void NoticeToast::present(const QString& text, Symbol symbol)
{
    m_text = text;
    if (symbol != m_symbol) {
        m_symbol = symbol;
        restyle();
    }
    layoutText();
    const QRect target = targetGeometry();
    // A toast that is leaving counts as not presented, so a new notice starts again from below the
    // edge. One already in view moves from where it is to its new size.
    if (!m_presented || !isVisible()) {
        m_presented = true;
        setGeometry(offscreenGeometry(target));
        m_opacity->setOpacity(0);
        show();
        raise();
    }
    animate(target, 1.0);
}

void NoticeToast::retract()
{
    if (!m_presented)
        return;
    m_presented = false;
    animate(offscreenGeometry(geometry()), 0.0);
}

void NoticeToast::reposition()
{
    // A toast on its way out is left alone; giving it the target place would bring it back into
    // view.
    if (!m_presented)
        return;
    if (parentWidget()->width() != m_laidOutFor)
        layoutText();
    // An entrance still running heads for the new place instead of the old one.
    if (m_motion->state() == QAbstractAnimation::Running)
        m_toRect = targetGeometry();
    else
        setGeometry(targetGeometry());
}

int NoticeToast::footprint() const
{
    if (!m_presented || !parentWidget())
        return 0;
    // Uses the final place, not the animated one, so the value is right from the start of the
    // entrance: a widget 71 px high gives 71 - 32 + 18 = 57.
    return targetGeometry().height() - 2 * shadowMargin + bottomInset;
}

QRect NoticeToast::targetGeometry() const
{
    const QWidget* host = parentWidget();
    const QSize hint = sizeHint();
    const int room = host->width() - m_leftInset;
    // The shadow may reach into the side room, so it is added back. In 600 px the widget gets at
    // most 592 and its capsule 560, which leaves 20 on each side.
    const int width = qMin(hint.width(), room - 2 * sideRoom + 2 * shadowMargin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : hint.height();
    const int bottom = host->height() - bottomInset + shadowMargin;
    return QRect(m_leftInset + (room - width) / 2, bottom - height, width, height);
}

QRect NoticeToast::offscreenGeometry(const QRect& target) const
{
    // Moves the rectangle straight down until its top meets the parent's lower edge, where the
    // parent clips it.
    return target.translated(0, parentWidget()->height() - target.top());
}

void NoticeToast::animate(const QRect& to, double toOpacity)
{
    // Stopping midway does not emit finished, so an interrupted retraction cannot hide a toast
    // presented again. The new motion starts from the current geometry and opacity, without a
    // jump.
    m_motion->stop();
    m_fromRect = geometry();
    m_toRect = to;
    m_fromOpacity = m_opacity->opacity();
    m_toOpacity = toOpacity;
    m_motion->start();
}

void NoticeToast::restyle()
{
    m_styledDark = ShellLook::isDark();
    const Style::Palette pal = ShellLook::palette();
    // Sized in device pixels but drawn in 15 x 15 logical units, so at a ratio of 2 the mark has
    // 30 x 30 pixels and stays sharp.
    QPixmap mark(QSize(15, 15) * devicePixelRatioF());
    mark.setDevicePixelRatio(devicePixelRatioF());
    mark.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPen stroke(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (m_symbol) {
        case Symbol::check:
            p.setBrush(ShellLook::green());
            p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
            p.setPen(stroke);
            p.drawPolyline(QPolygonF({QPointF(4.2, 7.8), QPointF(6.6, 10.1), QPointF(10.8, 5.2)}));
            break;
        case Symbol::warning: {
            // A rounded triangle with an exclamation mark.
            p.setPen(QPen(ShellLook::orange(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(ShellLook::orange());
            p.drawPolygon(QPolygonF({QPointF(7.5, 1.6), QPointF(13.7, 13.0), QPointF(1.3, 13.0)}));
            p.setPen(stroke);
            p.drawLine(QPointF(7.5, 5.6), QPointF(7.5, 8.9));
            p.drawPoint(QPointF(7.5, 11.3));
            break;
        }
        case Symbol::error:
            p.setBrush(ShellLook::red());
            p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
            p.setPen(stroke);
            p.drawLine(QPointF(5.0, 5.0), QPointF(10.0, 10.0));
            p.drawLine(QPointF(10.0, 5.0), QPointF(5.0, 10.0));
            break;
        }
    }
    m_icon->setPixmap(mark);
    ShellLook::setTextColor(m_label, pal.text);
    m_close->setIcon(ShellLook::tinted(QStringLiteral("xmark"), pal.secondaryText));
}

bool NoticeToast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    // The resize is only observed; the parent still receives it.
    return QWidget::eventFilter(watched, event);
}

void NoticeToast::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

void NoticeToast::paintEvent(QPaintEvent*)
{
    const Style::Palette pal = ShellLook::palette();
    const QRectF capsule = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // A capsule up to 44 px high has fully round ends; a taller one, with more lines, keeps
    // corners of 22.
    const double radius = qMin(capsule.height() / 2, 22.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ShellLook::paintShadow(p, capsule, radius, 0.14, 14, QPointF(0, 4));
    QColor fill = pal.surface;
    fill.setAlphaF(0.97);
    p.setPen(QPen(pal.line, 0.6));
    p.setBrush(fill);
    p.drawRoundedRect(capsule, radius, radius);
}
