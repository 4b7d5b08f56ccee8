#pragma once
// The task list: the next steps of every meeting that is not archived, pending
// ones only unless the switch adds the completed ones. A row ticks its item off
// and links to its meeting; the list follows the model's meetings as they change.
#include <QWidget>

class AppModel;
class EmptyStateView;
class PageListView;
class QCheckBox;
class QStackedWidget;
class TaskListModel;
class TaskRowDelegate;

class TasksView : public QWidget {
    Q_OBJECT
public:
    TasksView(AppModel& model, bool showCompleted, QWidget* parent = nullptr);

    bool showCompleted() const { return m_showCompleted; }
    void setShowCompleted(bool show);

    QCheckBox* showCompletedSwitch() const { return m_switch; }
    PageListView* listView() const { return m_list; }
    TaskListModel* listModel() const { return m_rows; }
    TaskRowDelegate* delegate() const { return m_delegate; }
    EmptyStateView* emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;

private:
    void reload();
    void showEmptyTexts();

    AppModel& m_model;
    bool m_showCompleted;
    QCheckBox* m_switch;
    QStackedWidget* m_body;
    EmptyStateView* m_empty;
    PageListView* m_list;
    TaskListModel* m_rows;
    TaskRowDelegate* m_delegate;
};
