/*
 * Builds a dialog's frame from top to bottom: heading block, a body that takes the spare height,
 * and a footer. The constructor makes the whole structure, after which callers fill the body
 * layout and add buttons or a note to the footer. The body mode decides once whether fields live
 * in the dialog itself or on a page inside a scroll area, and later code reaches both through the
 * same two pointers. The widgets belong to their Qt parents, so the frame's pointers are good only
 * while the dialog lives.
 */
#include "SheetFrame.h"

#include "ListPage.h"
#include "ViewKit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The footer's band: a hairline along its top edge.
class SheetFooter final : public QWidget {
public:
    explicit SheetFooter(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("SheetFooter"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), ListPage::paletteFor(this).line);
    }
};

} // namespace

namespace Kit {

SheetFrame::SheetFrame(QDialog* dialog, const QString& title, const QString& description, Body body)
    : m_dialog(dialog)
{
    makeSheet(dialog);
    dialog->setProperty("merivaneSheet", QStringLiteral("frame"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(dialog);
    header->setObjectName(QStringLiteral("SheetHeader"));
    auto* texts = new QVBoxLayout(header);
    texts->setContentsMargins(padding, padding, padding, spacing);
    texts->setSpacing(6);
    m_heading = sheetHeading(title, header);
    m_heading->setObjectName(QStringLiteral("SheetHeading"));
    m_heading->setWordWrap(true);
    texts->addWidget(m_heading);
    if (!description.isEmpty()) {
        m_description = ListPage::plainLabel(description, QFont(), header);
        m_description->setObjectName(QStringLiteral("SheetDescription"));
        m_description->setProperty("merivaneRole", QStringLiteral("secondary"));
        m_description->setWordWrap(true);
        texts->addWidget(m_description);
    }
    outer->addWidget(header);

    if (body == Body::scrolling) {
        m_scroll = new QScrollArea(dialog);
        m_scroll->setObjectName(QStringLiteral("SheetScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent because setWidget below hands it to the scroll area, which then
        // owns it.
        m_bodyWidget = new QWidget;
        m_bodyWidget->setAutoFillBackground(false);
        m_body = new QVBoxLayout(m_bodyWidget);
        m_body->setContentsMargins(padding, 0, padding, spacing);
        m_body->setSpacing(spacing);
        m_scroll->setWidget(m_bodyWidget);
        scrollWithTheKeyboard(m_scroll);
        outer->addWidget(m_scroll, 1);
    } else {
        m_bodyWidget = dialog;
        // The dialog already has its outer layout, so this one is made without a parent and
        // adopted by addLayout; fields placed in it become children of the dialog.
        m_body = new QVBoxLayout;
        m_body->setContentsMargins(padding, 0, padding, spacing);
        m_body->setSpacing(spacing);
        outer->addLayout(m_body, 1);
    }

    m_footer = new SheetFooter(dialog);
    m_buttons = new QHBoxLayout(m_footer);
    m_buttons->setContentsMargins(padding, spacing, padding, spacing);
    m_buttons->setSpacing(8);
    // The leading stretch pushes later buttons to the right. It must stay the first item, as
    // setNote counts on its place.
    m_buttons->addStretch(1);
    outer->addWidget(m_footer);
}

QPushButton* SheetFrame::addButton(const QString& text, Style::ButtonLook look)
{
    auto* button = new QPushButton(text, m_footer);
    Style::setButtonLook(button, look);
    // A push button inside a QDialog is auto-default unless told otherwise, and Return could then
    // press it.
    button->setAutoDefault(false);
    button->setDefault(false);
    m_buttons->addWidget(button);
    return button;
}

QLabel* SheetFrame::setNote(const QString& note)
{
    QLabel* label = ListPage::plainLabel(note, ListPage::font(10.5), m_footer);
    label->setObjectName(QStringLiteral("SheetNote"));
    label->setProperty("merivaneRole", QStringLiteral("secondary"));
    label->setWordWrap(true);
    // Inserting at 0 moves the leading stretch to index 1, where its factor is then set to 0;
    // otherwise it would share the spare width with the note. The index holds for one note per
    // footer.
    m_buttons->insertWidget(0, label, 1);
    // The note takes the room the buttons leave.
    m_buttons->setStretch(1, 0);
    return label;
}

} // namespace Kit
