#pragma once
// The left column of the library window: the destinations, the user's folders,
// the "Hoy" and "Tareas" counts, the search button and the footer with the
// intelligence service's status line.
#include "app/SidebarDestination.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class AppModel;
class ElidedLabel;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One destination row: symbol, title cut to one line and an optional count.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString& title, const QString& symbol, const SidebarDestination& destination,
               QWidget* parent = nullptr);

    const SidebarDestination& destination() const { return m_destination; }
    QString title() const { return text(); }
    void setTitle(const QString& title);
    // Shown only when 1 or more.
    void setCount(std::optional<int> count);
    // The number as shown; empty when nothing is shown.
    QString countText() const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

signals:
    // Up or Down was pressed on the focused row: -1 or +1.
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
    SidebarDestination m_destination;
    std::optional<int> m_count;
    bool m_selected = false;
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 178;

    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    // Every destination row, in the order shown (folders where they stand).
    QList<SidebarRow*> rows() const;
    SidebarRow* row(const QString& title) const;
    QAbstractButton* searchButton() const { return m_searchButton; }
    QToolButton* addFolderButton() const { return m_addFolderButton; }
    QString statusText() const;

signals:
    // The add button of "Carpetas": the library window shows the new-folder sheet.
    void newFolderRequested();
    // The user chose `row` (click, Return or Enter), after the model has its destination.
    void destinationChosen(const SidebarDestination& destination, SidebarRow* row);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void choose(SidebarRow* row);
    // Moves the keyboard focus from `from` to the next or previous row.
    void stepFocus(SidebarRow* from, int step);
    SidebarRow* makeRow(const QString& title, const QString& symbol, const SidebarDestination& destination);
    QWidget* makeGroup(const QString& title, QVBoxLayout*& rowsLayout, QToolButton** addButton = nullptr);
    void rebuildFolders();
    void refresh();
    void restyle();

    AppModel& m_model;
    QAbstractButton* m_searchButton = nullptr;
    QToolButton* m_addFolderButton = nullptr;
    QVBoxLayout* m_folderRows = nullptr;
    QList<SidebarRow*> m_leadingRows;
    QList<SidebarRow*> m_trailingRows;
    QList<SidebarRow*> m_folderRowWidgets;
    SidebarRow* m_todayRow = nullptr;
    SidebarRow* m_libraryRow = nullptr; // "Mis notas"
    // Which of the two rows of the meetings ("Mis notas", "Notas privadas") is current.
    SidebarRow* m_meetingsRow = nullptr;
    SidebarRow* m_tasksRow = nullptr;
    QList<QLabel*> m_groupTitles;
    QLabel* m_footerIcon = nullptr;
    QLabel* m_footerName = nullptr;
    QLabel* m_footerStatus = nullptr;
    QWidget* m_topRows = nullptr;
    QWidget* m_spaces = nullptr;
    QWidget* m_folders = nullptr;
    QWidget* m_collections = nullptr;
    std::optional<bool> m_styledDark;
};
