#include "GrowingTextEdit.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

GrowingTextEdit::GrowingTextEdit(const Options& options, QWidget* parent)
    : QPlainTextEdit(parent), m_options(options)
{
    if (options.font)
        setFont(*options.font);
    if (options.plain) {
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0px; }"));
    }
    if (!options.placeholder.isEmpty())
        setPlaceholderText(options.placeholder);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(options.barOnlyAtMaximum ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    if (options.documentMargin >= 0)
        document()->setDocumentMargin(options.documentMargin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fitHeight);
    fitHeight();
}

QSize GrowingTextEdit::sizeHint() const
{
    if (m_options.hintWidth <= 0)
        return QPlainTextEdit::sizeHint();
    return QSize(m_options.hintWidth, fittedHeight());
}

QSize GrowingTextEdit::minimumSizeHint() const
{
    if (m_options.minimumHintWidth <= 0)
        return QPlainTextEdit::minimumSizeHint();
    return QSize(m_options.minimumHintWidth, fittedHeight());
}

int GrowingTextEdit::visibleLines() const
{
    // The plain layout measures its document in lines; a block not laid out yet counts as one.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        lines += (layout && layout->lineCount() > 0) ? layout->lineCount() : 1;
    }
    return std::clamp(lines, m_options.minLines, m_options.maxLines);
}

int GrowingTextEdit::fittedHeight() const
{
    const QMargins frame = contentsMargins();
    return visibleLines() * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + frame.top()
           + frame.bottom() + m_options.extraHeight;
}

void GrowingTextEdit::fitHeight()
{
    const int height = fittedHeight();
    if (height != this->height() || height != minimumHeight()) {
        setFixedHeight(height);
        // The rows below move only when every layout up to the scroll area is redone.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (w->layout())
                w->layout()->invalidate();
            if (w->isWindow() || qobject_cast<QAbstractScrollArea*>(w))
                break;
        }
    }
    if (m_options.barOnlyAtMaximum)
        setVerticalScrollBarPolicy(visibleLines() >= m_options.maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool GrowingTextEdit::event(QEvent* event)
{
    const bool handled = QPlainTextEdit::event(event);
    // A style sheet sets the frame only now: fit before the first layout pass sizes the rows around it.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        fitHeight();
    return handled;
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // After the layout pass that resized it: the text is wrapped to the new width
    // by then, and a height changed inside that pass would not move the rows below.
    QMetaObject::invokeMethod(this, &GrowingTextEdit::fitHeight, Qt::QueuedConnection);
}

void GrowingTextEdit::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && m_options.returnKey == ReturnKey::submits) {
        event->accept();
        emit submitted();
        return;
    }
    if (isReturn && m_options.returnKey == ReturnKey::submitsShiftBreaks) {
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (!(event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))) {
            emit submitted();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}
