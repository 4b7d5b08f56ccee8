/*
 * Fills itself with one centred label; the title is set at construction and goes to both the label
 * and m_title, so showing another title takes a new widget.
 */
#include "DestinationPlaceholder.h"

#include "kit/ShellLook.h"

#include <QLabel>
#include <QVBoxLayout>

DestinationPlaceholder::DestinationPlaceholder(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText); // folder names are the user's text
    label->setText(title);
    label->setFont(ShellLook::font(24, QFont::Medium));
    label->setProperty("merivaneRole", QStringLiteral("secondary"));
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
