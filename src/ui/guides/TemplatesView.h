#pragma once
// The note-template library: every template in a list at the left, the selected
// one in full at the right, and the editor for a new template, an editable copy
// of a built-in one or one of the user's own. Built afresh on each visit, so
// each visit starts on the first template.
#include "GuideLibraryView.h"
#include "TemplateEditorSheet.h"
#include "records/LibraryModels.h"

#include <optional>

class AppModel;

// The detail pane of one template.
class TemplateDetail : public GuideDetail {
    Q_OBJECT
public:
    explicit TemplateDetail(const NoteTemplate& t, QWidget* parent = nullptr);
    const QUuid& templateID() const { return itemID(); }
};

class TemplatesView : public GuideLibraryOf<NoteTemplate, TemplateDetail, TemplateEditorSheet> {
    Q_OBJECT
public:
    explicit TemplatesView(AppModel& model, QWidget* parent = nullptr);

    const std::optional<QUuid>& selectedTemplateID() const { return m_selectedID; }
    void setSelectedTemplateID(const std::optional<QUuid>& id) { select(id); }
    std::optional<NoteTemplate> selectedTemplate() const { return shownItem(); }

    // The list's "plus".
    void addTemplate();

private:
    void addItem() override { addTemplate(); }
    // A copy of a built-in template, else an edit.
    void openEditorFor(const NoteTemplate& shown) override;
    void openEditor(const TemplateEditorMode& mode);
    void editorSaved(const NoteTemplate& t);

    AppModel& m_model;
};
