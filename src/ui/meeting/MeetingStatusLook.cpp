/*
 * Gives each meeting status its symbol, colours and Spanish label, and draws them as an icon tile
 * or a badge. The tile's painting is a free-standing function, so list rows can use it without a
 * widget, while the icon widget calls the same one. The two widgets keep just the status and look
 * up the rest from it when it changes or when they paint.
 */
#include "MeetingStatusLook.h"

#include "kit/Icons.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QColor systemBlue() { return QColor(0, 122, 255); }
} // namespace

// The switches here have no default, so a compiler can warn when a new status lacks its case. The
// return after each one catches a number outside the enum, which a cast from int can bring.
QString MeetingStatusLook::symbol(Meeting::Status status)
{
    switch (status) {
    case Meeting::Status::recording: return QStringLiteral("record.circle.fill");
    case Meeting::Status::paused: return QStringLiteral("pause.circle.fill");
    case Meeting::Status::recorded: return QStringLiteral("waveform");
    case Meeting::Status::transcribing: return QStringLiteral("text.bubble");
    case Meeting::Status::summarizing: return QStringLiteral("sparkles");
    case Meeting::Status::ready: return QStringLiteral("doc.text");
    case Meeting::Status::failed: return QStringLiteral("exclamationmark.triangle");
    }
    return QString();
}

QColor MeetingStatusLook::tint(Meeting::Status status)
{
    switch (status) {
    case Meeting::Status::recording:
    case Meeting::Status::failed: return ShellLook::red();
    case Meeting::Status::paused:
    case Meeting::Status::transcribing:
    case Meeting::Status::summarizing: return ShellLook::orange();
    case Meeting::Status::recorded: return systemBlue();
    case Meeting::Status::ready: return Style::blue();
    }
    return Style::blue();
}

QColor MeetingStatusLook::badgeTint(Meeting::Status status)
{
    // Differs from the tile for one status: a ready meeting has a green badge but a blue tile,
    // while a failed one is red in both.
    return status == Meeting::Status::ready ? ShellLook::green() : tint(status);
}

QString MeetingStatusLook::label(Meeting::Status status)
{
    switch (status) {
    case Meeting::Status::recording: return QStringLiteral("Grabando");
    case Meeting::Status::paused: return QStringLiteral("En pausa");
    case Meeting::Status::recorded: return QStringLiteral("Grabada");
    case Meeting::Status::transcribing: return QStringLiteral("Transcribiendo");
    case Meeting::Status::summarizing: return QStringLiteral("Generando notas");
    case Meeting::Status::ready: return QStringLiteral("Lista");
    case Meeting::Status::failed: return QStringLiteral("Con error");
    }
    return QString();
}

void MeetingStatusLook::paintIcon(QPainter& painter, const QRectF& tile, Meeting::Status status)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor back = tint(status);
    // The tile is a faint wash of the colour that the symbol then shows in full.
    back.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(tile, 7, 7);
    const qreal side = 14;
    // Centres a 14 px glyph: in a tile 30 wide it runs from 8 to 22. toAlignedRect rounds
    // outwards, so in a tile 29 wide, 7.5 to 21.5 becomes 7 to 22, one pixel larger.
    const QRectF glyph(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side);
    Icons::tinted(symbol(status), tint(status)).paint(&painter, glyph.toAlignedRect());
    painter.restore();
}

MeetingStatusIcon::MeetingStatusIcon(Meeting::Status status, QWidget* parent)
    : QWidget(parent), m_status(status)
{
    setFixedSize(MeetingStatusLook::iconSize, MeetingStatusLook::iconSize);
    // The icon has no text of its own, so the tooltip names the status; setStatus has to renew it
    // together with the picture.
    setToolTip(MeetingStatusLook::label(status));
}

void MeetingStatusIcon::setStatus(Meeting::Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    setToolTip(MeetingStatusLook::label(status));
    update();
}

QSize MeetingStatusIcon::sizeHint() const
{
    return QSize(MeetingStatusLook::iconSize, MeetingStatusLook::iconSize);
}

void MeetingStatusIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    MeetingStatusLook::paintIcon(painter, QRectF(rect()), m_status);
}

MeetingStatusBadge::MeetingStatusBadge(Meeting::Status status, QWidget* parent)
    : QLabel(parent), m_status(status)
{
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setText(MeetingStatusLook::label(status));
    // Fixed both ways, the badge keeps the size of sizeHint and a layout does not stretch the
    // capsule.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MeetingStatusBadge::setStatus(Meeting::Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    setText(MeetingStatusLook::label(status));
    // The labels differ in length, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

QSize MeetingStatusBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Leaves 8 px at each side and 4 above and below: a text of 60 by 14 gives a badge of 76 by
    // 22. It measures with the same font that paintEvent draws with.
    return QSize(metrics.horizontalAdvance(text()) + 16, metrics.height() + 8);
}

// Replaces QLabel's own painting altogether; the label still holds the text and font used here.
void MeetingStatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = MeetingStatusLook::badgeTint(m_status);
    QColor back = tint;
    back.setAlphaF(0.11);
    const QRectF box = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    // A radius of half the height makes the ends full half circles, 11 px for a badge 22 high.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, text());
}
