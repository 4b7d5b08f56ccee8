#pragma once
// The sales-playbook library: every playbook in a list at the left, the selected
// one in full at the right (objective, numbered criteria and fields), and the
// editor for a new playbook, a copy of a built-in one or one of the user's own.
// Built afresh on each visit, so each visit starts on the first playbook.
#include "GuideLibraryKit.h"
#include "PlaybookEditorSheet.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppModel;
class GuideEmptyState;
class GuideListPane;
class QPushButton;
class QSplitter;

// The detail line of a field: type name, " · requerido" when required, and
// " · " with the guidance when it is not empty (spaces count).
QString playbookFieldDetail(const SalesPlaybookField& field);

// The detail pane of one playbook.
class PlaybookDetail : public QWidget {
    Q_OBJECT
public:
    explicit PlaybookDetail(const SalesPlaybook& playbook, QWidget* parent = nullptr);
    const QUuid& playbookID() const { return m_id; }
    QPushButton* editButton() const { return m_edit; }

signals:
    void editRequested();

private:
    QUuid m_id;
    QPushButton* m_edit = nullptr;
};

class PlaybooksView : public QWidget {
    Q_OBJECT
public:
    explicit PlaybooksView(AppModel& model, QWidget* parent = nullptr);

    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid>& id);
    // The playbook the detail shows: the selected one, or the first when nothing
    // is selected; none for an identifier no longer listed.
    std::optional<SalesPlaybook> selected() const;

    GuideListPane* listPane() const { return m_frame.list; }
    QSplitter* splitter() const { return m_frame.split; }
    PlaybookDetail* detail() const { return m_detail; }
    GuideEmptyState* emptyState() const { return m_frame.empty; }
    bool isShowingEmptyState() const { return m_frame.isShowingEmptyState(); }
    PlaybookEditorSheet* editor() const { return m_editor; }

    // The list's "plus": the editor on a new blank playbook.
    void addPlaybook();
    // The detail's button: a copy of a built-in playbook, else the playbook itself.
    void editShown();

private:
    void openEditor(const SalesPlaybook& playbook);
    void editorSaved(const SalesPlaybook& playbook);
    void closeEditor();
    void reload();
    void showDetail();

    AppModel& m_model;
    std::optional<QUuid> m_selectedID;
    GuideLibraryFrame m_frame;
    PlaybookDetail* m_detail = nullptr;
    QPointer<PlaybookEditorSheet> m_editor;
};
