#pragma once
// The sales-playbook library: every playbook in a list at the left, the selected
// one in full at the right (objective, numbered criteria and fields), and the
// editor for a new playbook, a copy of a built-in one or one of the user's own.
// Built afresh on each visit, so each visit starts on the first playbook.
#include "GuideLibraryView.h"
#include "PlaybookEditorSheet.h"

#include <optional>

class AppModel;

// The detail line of a field: type name, " · requerido" when required, and
// " · " with the guidance when it is not empty (spaces count).
QString playbookFieldDetail(const SalesPlaybookField& field);

// The detail pane of one playbook.
class PlaybookDetail : public GuideDetail {
    Q_OBJECT
public:
    explicit PlaybookDetail(const SalesPlaybook& playbook, QWidget* parent = nullptr);
    const QUuid& playbookID() const { return itemID(); }
};

class PlaybooksView : public GuideLibraryOf<SalesPlaybook, PlaybookDetail, PlaybookEditorSheet> {
    Q_OBJECT
public:
    explicit PlaybooksView(AppModel& model, QWidget* parent = nullptr);

    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid>& id) { select(id); }
    std::optional<SalesPlaybook> selected() const { return shownItem(); }

    // The list's "plus": the editor on a new blank playbook.
    void addPlaybook();

private:
    void addItem() override { addPlaybook(); }
    // A copy of a built-in playbook, else the playbook itself.
    void openEditorFor(const SalesPlaybook& shown) override;
    void openEditor(const SalesPlaybook& playbook);
    void editorSaved(const SalesPlaybook& playbook);

    AppModel& m_model;
};
