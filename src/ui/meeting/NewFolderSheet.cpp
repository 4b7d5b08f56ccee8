/*
 * Builds a fixed-width dialog with one name field and two buttons, and reports what the user does
 * as signals. Each typed change refreshes the create button before nameEdited goes out, and the
 * handlers here neither close the dialog nor create a folder. Showing the dialog puts the focus in
 * the field.
 */
#include "NewFolderSheet.h"

#include "kit/SheetFrame.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NewFolderSheet::NewFolderSheet(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Nueva carpeta"));
    Kit::SheetFrame frame(this, QStringLiteral("Nueva carpeta"),
                          QStringLiteral("Agrupa reuniones por proyecto, cliente o equipo."));

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Nombre de la carpeta"));
    frame.body()->addWidget(m_field);

    // Return belongs to the field (it creates even with a blank name); the footer's
    // buttons are never default, so it does not run a second time.
    m_cancel = frame.addButton(QStringLiteral("Cancelar"), Style::ButtonLook::capsule);
    m_create = frame.addButton(QStringLiteral("Crear"), Style::ButtonLook::capsuleProminent);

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

// QLineEdit::textEdited stays silent for setText(), so a name set from code is not echoed back as
// nameEdited; the button therefore has to be refreshed by hand.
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
