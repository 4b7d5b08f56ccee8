#pragma once
// The people directory: everyone the meetings know, found by name, e-mail or
// company, each with the number of meetings and a link to the latest one.
#include <QWidget>

class AppModel;
class DirectoryLayout;
class DirectoryRowDelegate;
class EmptyStateView;
class PageListView;
class QLineEdit;
class PeopleListModel;

class PeopleView : public QWidget {
    Q_OBJECT
public:
    PeopleView(AppModel& model, const QString& search, QWidget* parent = nullptr);

    QString search() const;
    QLineEdit* searchField() const;
    PageListView* listView() const { return m_list; }
    PeopleListModel* listModel() const { return m_rows; }
    DirectoryRowDelegate* delegate() const { return m_delegate; }
    EmptyStateView* emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;

private:
    void reload();
    void showRows();

    AppModel& m_model;
    DirectoryLayout* m_frame;
    EmptyStateView* m_empty;
    PageListView* m_list;
    PeopleListModel* m_rows;
    DirectoryRowDelegate* m_delegate;
};
