#pragma once
// The frame of the people and companies pages: title and subtitle, a search
// field at the right that filters on every keystroke, and the list or its empty
// state under them.
#include "kit/ListPage.h"

#include <QFrame>

class QLineEdit;
class SearchField;
class QStackedWidget;

class DirectoryLayout : public PageFrame {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = ListPage::pageColumnWidth;

    DirectoryLayout(const QString& title, const QString& subtitle, const QString& search, QWidget* parent = nullptr);

    QLineEdit* searchField() const;
    // Shows `list`, or `empty` in its place while `showEmpty`.
    void setBody(QWidget* list, QWidget* empty);
    void showEmpty(bool empty);
    bool isShowingEmpty() const;

signals:
    void searchChanged(const QString& search);

private:
    SearchField* m_search;
    QStackedWidget* m_body = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_empty = nullptr;
};
