#pragma once
// The companies directory: the company names the participants carry, each with
// its people, its meetings and a link to the latest one.
#include <QWidget>

class AppModel;
class DirectoryLayout;
class DirectoryRowDelegate;
class EmptyStateView;
class PageListView;
class QLineEdit;
class CompaniesListModel;

class CompaniesView : public QWidget {
    Q_OBJECT
public:
    CompaniesView(AppModel& model, const QString& search, QWidget* parent = nullptr);

    QString search() const;
    QLineEdit* searchField() const;
    PageListView* listView() const { return m_list; }
    CompaniesListModel* listModel() const { return m_rows; }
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
    CompaniesListModel* m_rows;
    DirectoryRowDelegate* m_delegate;
};
