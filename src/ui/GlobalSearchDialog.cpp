/*
 * Builds a small dialog of fixed width with a title and a close button, while its height is left
 * to the layout.
 */
#include "GlobalSearchDialog.h"

#include "ShellLook.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

GlobalSearchDialog::GlobalSearchDialog(AppModel& model, QWidget* parent)
    : QDialog(parent)
{
    Q_UNUSED(model);
    setWindowTitle(QStringLiteral("Buscar"));
    auto* title = new QLabel(QStringLiteral("Buscar"), this);
    title->setFont(ShellLook::font(20, QFont::Medium));
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    Style::setButtonLook(close, Style::ButtonLook::capsule);
    // Closing goes through reject, as the Escape key does, so exec() returns Rejected.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(title);
    layout->addWidget(close, 0, Qt::AlignRight);
    setFixedWidth(520);
}
