#pragma once
// The frame of the people and companies pages: title and subtitle, a search
// field at the right that filters on every keystroke, and the list or its empty
// state under them.
#include "ListPage.h"

#include <QFrame>

class QLineEdit;
class QStackedWidget;

// The rounded search field: a magnifying glass and a borderless text field.
class DirectorySearchField : public QFrame {
    Q_OBJECT
public:
    explicit DirectorySearchField(QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_edit;
};

class DirectoryLayout : public PageFrame {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = ListPage::pageColumnWidth;

    DirectoryLayout(const QString& title, const QString& subtitle, const QString& search, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search->lineEdit(); }
    // Shows `list`, or `empty` in its place while `showEmpty`.
    void setBody(QWidget* list, QWidget* empty);
    void showEmpty(bool empty);
    bool isShowingEmpty() const;

signals:
    void searchChanged(const QString& search);

private:
    DirectorySearchField* m_search;
    QStackedWidget* m_body = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_empty = nullptr;
};
