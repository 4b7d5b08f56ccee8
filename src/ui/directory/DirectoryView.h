#pragma once
// What the people and companies directories share: the page frame with its
// search field, the list with its row delegate, the empty state, and reloading
// whenever the meetings change.
#include "DirectoryRowDelegate.h"
#include "kit/ListPage.h"

#include <QWidget>
#include <functional>

class AppModel;
class DirectoryLayout;
class QAbstractItemModel;
class QLineEdit;

class DirectoryView : public QWidget {
    Q_OBJECT
public:
    QString search() const;
    QLineEdit* searchField() const;
    PageListView* listView() const { return m_list; }
    DirectoryRowDelegate* delegate() const { return m_delegate; }
    EmptyStateView* emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;

protected:
    struct Page {
        QString title;
        QString subtitle;
        ListPage::Symbol emptySymbol;
        QString emptyTitle;
        QString emptyText;
        DirectoryRowDelegate::Badge badge;
    };
    // The subclass fills `rows` (already filtered by `setSearch`) in reload() and
    // calls reload() once at the end of its own constructor.
    DirectoryView(AppModel& model, const Page& page, QAbstractItemModel* rows,
                  std::function<void(const QString&)> setSearch, const QString& search, QWidget* parent);
    virtual void reload() = 0;
    void showRows();

    AppModel& m_model;

private:
    DirectoryLayout* m_frame;
    EmptyStateView* m_empty;
    PageListView* m_list;
    QAbstractItemModel* m_rows;
    DirectoryRowDelegate* m_delegate;
    QString m_emptyTitle;
    QString m_emptyText;
};
