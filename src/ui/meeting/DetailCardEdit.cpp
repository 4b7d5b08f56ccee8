/*
 * Paints a rounded card behind a plain-text editor whose viewport is transparent. Paint events of
 * the editor itself are handled in event(), while the text is drawn separately by the viewport on
 * top. Palette and focus changes request a repaint, because fill, outline and ring are computed
 * anew at each paint.
 */
#include "DetailCardEdit.h"

#include "kit/ShellLook.h"

#include <QEvent>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

DetailCardEdit::DetailCardEdit(int minimumHeight, QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("detailCard"));
    setMinimumHeight(minimumHeight);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(12, 12, 12, 12);
    setTabChangesFocus(true);
    restyle();
}

QSize DetailCardEdit::sizeHint() const
{
    const QSize hint = QPlainTextEdit::sizeHint();
    return m_hintAtLeast ? QSize(hint.width(), minimumHeight()) : hint;
}

QSize DetailCardEdit::minimumSizeHint() const
{
    const QSize hint = QPlainTextEdit::minimumSizeHint();
    // With a minimum of 300, a base hint of 80 stays 80 and one of 400 becomes 300.
    return m_hintAtLeast ? QSize(hint.width(), std::min(hint.height(), minimumHeight())) : hint;
}

void DetailCardEdit::restyle()
{
    // The viewport stays transparent; the card is painted behind it.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit#detailCard { background: transparent; border: none; }"));
}

void DetailCardEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

bool DetailCardEdit::event(QEvent* event)
{
    // The editor's own frame paints the card; the transparent viewport shows it.
    if (event->type() == QEvent::Paint) {
        const Style::Palette p = ShellLook::palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so the 1 px outline falls on whole pixels and is not cut off at
        // the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 11, 11);
        QColor fill = p.secondaryText;
        fill.setAlphaF(0.055);
        painter.fillPath(path, fill);
        QColor line = p.line;
        line.setAlphaF(0.45);
        painter.setPen(QPen(line, 1));
        painter.drawPath(path);
        // The same ring as every other field while the keyboard is here.
        if (hasFocus())
            Style::paintFocusRing(painter, QRectF(rect()), 11, p);
        // The base class is skipped here, so it draws no frame over the card.
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QPlainTextEdit::event(event);
}
