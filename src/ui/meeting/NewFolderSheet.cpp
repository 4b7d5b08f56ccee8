#include "NewFolderSheet.h"

#include "ShellLook.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewFolderSheet::NewFolderSheet(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Nueva carpeta"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    layout->addWidget(Kit::sheetHeading(QStringLiteral("Nueva carpeta"), this));

    auto* subtitle = new QLabel(QStringLiteral("Agrupa reuniones por proyecto, cliente o equipo."), this);
    subtitle->setProperty("merivaneRole", QStringLiteral("secondary"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Nombre de la carpeta"));
    layout->addWidget(m_field);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    Style::setButtonLook(m_cancel, Style::ButtonLook::capsule);
    m_create = new QPushButton(QStringLiteral("Crear"), this);
    Style::setButtonLook(m_create, Style::ButtonLook::capsuleProminent);
    // Return belongs to the field (it creates even with a blank name); a default
    // button would run a second time.
    for (QPushButton* b : {m_cancel, m_create}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        updateCreate();
        emit nameEdited(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &NewFolderSheet::createRequested);
    connect(m_create, &QPushButton::clicked, this, &NewFolderSheet::createRequested);
    connect(m_cancel, &QPushButton::clicked, this, &NewFolderSheet::cancelRequested);

    setFixedWidth(390);
    updateCreate();
}

QString NewFolderSheet::name() const
{
    return m_field->text();
}

void NewFolderSheet::setName(const QString& name)
{
    m_field->setText(name);
    updateCreate();
}

void NewFolderSheet::updateCreate()
{
    m_create->setEnabled(!m_field->text().trimmed().isEmpty());
}

void NewFolderSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
}
