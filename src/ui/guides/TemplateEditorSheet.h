#pragma once
// The note-template editor: a window-modal dialog over a working copy made once
// when it opens. It never talks to the model: "Guardar" hands the copy over as
// edited, "Cancelar" (or Escape, or closing the window) reports a cancel, and the
// library closes it after either.
#include "LibraryModels.h"

#include <QDialog>
#include <map>

class DetailCardEdit;
class GrowingTextEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// What the editor is opened for.
struct TemplateEditorMode {
    enum class Kind { copy, edit, create };
    Kind kind = Kind::create;
    NoteTemplate source; // the template to copy or edit; unused by create

    static TemplateEditorMode copyOf(const NoteTemplate& t) { return {Kind::copy, t}; }
    static TemplateEditorMode editOf(const NoteTemplate& t) { return {Kind::edit, t}; }
    static TemplateEditorMode newTemplate() { return {Kind::create, {}}; }

    // "copy-<ID>", "edit-<ID>" (upper-case identifier) or "new".
    QString id() const;
    // "Crear copia editable", "Editar plantilla" or "Nueva plantilla".
    QString title() const;
    // The working copy the editor starts from.
    NoteTemplate workingCopy() const;
};

// A section with a fresh identifier and empty texts.
TemplateSection blankTemplateSection();
// Whether "Guardar" is enabled: a name that is not blank, at least one section
// and no blank section title.
bool templateCanSave(const NoteTemplate& t);

class TemplateEditorSheet : public QDialog {
    Q_OBJECT
public:
    TemplateEditorSheet(const TemplateEditorMode& mode, QWidget* parent = nullptr);

    const TemplateEditorMode& mode() const { return m_mode; }
    const NoteTemplate& workingCopy() const { return m_template; }

    QLineEdit* symbolField() const { return m_symbol; }
    QLineEdit* nameField() const { return m_name; }
    DetailCardEdit* contextField() const { return m_context; }
    QPushButton* addSectionButton() const { return m_addSection; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The card of each section, in order.
    QList<QWidget*> sectionCards() const;

    // Escape and the window's close button cancel.
    void reject() override;

signals:
    void saveRequested(const NoteTemplate& t);
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* addCard(const TemplateSection& section);
    void removeSection(const QUuid& id);
    TemplateSection* section(const QUuid& id);
    void refresh();

    TemplateEditorMode m_mode;
    NoteTemplate m_template;
    QLineEdit* m_symbol = nullptr;
    QLineEdit* m_name = nullptr;
    DetailCardEdit* m_context = nullptr;
    QPushButton* m_addSection = nullptr;
    QVBoxLayout* m_cards = nullptr;
    std::map<QUuid, QWidget*> m_cardOf;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
