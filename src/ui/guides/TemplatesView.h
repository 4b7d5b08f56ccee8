#pragma once
// The note-template library: every template in a list at the left, the selected
// one in full at the right, and the editor for a new template, an editable copy
// of a built-in one or one of the user's own. Built afresh on each visit, so
// each visit starts on the first template.
#include "GuideLibraryKit.h"
#include "LibraryModels.h"
#include "TemplateEditorSheet.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppModel;
class GuideEmptyState;
class GuideListPane;
class QPushButton;
class QSplitter;

// The detail pane of one template.
class TemplateDetail : public QWidget {
    Q_OBJECT
public:
    explicit TemplateDetail(const NoteTemplate& t, QWidget* parent = nullptr);
    const QUuid& templateID() const { return m_id; }
    QPushButton* editButton() const { return m_edit; }

signals:
    void editRequested();

private:
    QUuid m_id;
    QPushButton* m_edit = nullptr;
};

class TemplatesView : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesView(AppModel& model, QWidget* parent = nullptr);

    const std::optional<QUuid>& selectedTemplateID() const { return m_selectedID; }
    void setSelectedTemplateID(const std::optional<QUuid>& id);
    // The template the detail pane shows: the selected one, or the first when
    // nothing is selected; none for an identifier no longer listed.
    std::optional<NoteTemplate> selectedTemplate() const;

    GuideListPane* listPane() const { return m_frame.list; }
    QSplitter* splitter() const { return m_frame.split; }
    // The detail shown now; null while the empty state shows.
    TemplateDetail* detail() const { return m_detail; }
    GuideEmptyState* emptyState() const { return m_frame.empty; }
    bool isShowingEmptyState() const { return m_frame.isShowingEmptyState(); }
    // The open editor, if any.
    TemplateEditorSheet* editor() const { return m_editor; }

    // The detail's button: a copy of a built-in template, else an edit.
    void editShown();
    // The list's "plus".
    void addTemplate();

private:
    void openEditor(const TemplateEditorMode& mode);
    void editorSaved(const NoteTemplate& t);
    void closeEditor();
    void reload();
    void showDetail();

    AppModel& m_model;
    std::optional<QUuid> m_selectedID;
    GuideLibraryFrame m_frame;
    TemplateDetail* m_detail = nullptr;
    QPointer<TemplateEditorSheet> m_editor;
};
