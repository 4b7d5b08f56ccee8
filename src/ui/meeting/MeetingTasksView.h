#pragma once
// The tasks tab of a meeting: its action items in stored order, each ticked off
// or edited in place, and a sheet to edit one or add a new one. The rows always
// show the meeting as the model last published it; every change is one call of
// the model.
#include "ActionItemEditorSheet.h"
#include "MeetingDetailContext.h"

#include <QPointer>
#include <optional>
#include <vector>

class EmptyStateView;
class MeetingTaskList;
class MeetingTaskRowDelegate;
class QListView;
class QPushButton;
class TaskListModel;

class MeetingTasksView : public MeetingPartView {
    Q_OBJECT
public:
    MeetingTasksView(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);

    void setMeeting(const Meeting& meeting) override;

    // Opens the sheet for `mode` (a fresh one, whatever was open).
    void openEditor(const ActionEditorMode& mode);
    const std::optional<ActionEditorMode>& editorMode() const { return m_editorMode; }
    ActionItemEditorSheet* editor() const { return m_editor; }

    QPushButton* addButton() const { return m_add; }
    QListView* listView() const;
    TaskListModel* listModel() const { return m_rows; }
    MeetingTaskRowDelegate* delegate() const { return m_delegate; }
    EmptyStateView* emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;

private:
    void present(const Meeting& meeting);
    void closeEditor();

    QPointer<AppModel> m_model;
    QUuid m_meetingID;
    std::optional<std::vector<ActionItem>> m_items; // absent without a summary
    bool m_presented = false;
    std::optional<ActionEditorMode> m_editorMode;
    QPointer<ActionItemEditorSheet> m_editor;

    QPushButton* m_add = nullptr;
    MeetingTaskList* m_list = nullptr;
    TaskListModel* m_rows = nullptr;
    MeetingTaskRowDelegate* m_delegate = nullptr;
    EmptyStateView* m_empty = nullptr;
};
