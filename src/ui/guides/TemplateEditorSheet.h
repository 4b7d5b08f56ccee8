#pragma once
// The note-template editor: a window-modal dialog over a working copy made once
// when it opens. It never talks to the model: "Guardar" hands the copy over as
// edited, "Cancelar" (or Escape, or closing the window) reports a cancel, and the
// library closes it after either.
#include "records/LibraryModels.h"

#include "GuideLibraryView.h"
#include <map>

class DetailCardEdit;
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

class TemplateEditorSheet : public GuideEditorSheet {
    Q_OBJECT
public:
    TemplateEditorSheet(const TemplateEditorMode& mode, QWidget* parent = nullptr);

    const TemplateEditorMode& mode() const { return m_mode; }
    const NoteTemplate& workingCopy() const { return m_template; }

    DetailCardEdit* contextField() const { return m_context; }
    QPushButton* addSectionButton() const { return m_addSection; }
    // The card of each section, in order.
    QList<QWidget*> sectionCards() const;

signals:
    void saveRequested(const NoteTemplate& t);

private:
    QWidget* addCard(const TemplateSection& section);
    void removeSection(const QUuid& id);
    TemplateSection* section(const QUuid& id);
    void refresh();
    // Tab in the order shown: the sections under "Añadir", then the buttons.
    void orderTabs();

    TemplateEditorMode m_mode;
    NoteTemplate m_template;
    DetailCardEdit* m_context = nullptr;
    QPushButton* m_addSection = nullptr;
    QVBoxLayout* m_cards = nullptr;
    std::map<QUuid, QWidget*> m_cardOf;
};
