#pragma once
// The "Hoy" screen: what needs attention now, from the local library only:
// open tasks overdue or due soon, deals at risk and meetings waiting for a
// sales reading, grouped by kind. A task is completed in place; any other
// click on an entry's text opens its meeting. It keeps no state: the list is
// derived afresh from the model's meetings and the clock on every rebuild.
#include "engines/SalesPriority.h"
#include "kit/ListPage.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QUuid>
#include <optional>
#include <vector>

class AppModel;
class QStackedWidget;

// The list as drawn: for each kind with entries, a header line then its entries.
class SalesPriorityListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        KindRole,          // SalesPriorityKind as int
        CountRole,         // header: the entries of its section
        FirstSectionRole,  // header: the first section of the list
        IDRole,            // entry: the priority's id
        MeetingIDRole,
        ActionItemIDRole,  // entry: a null QUuid without one
        DetailRole,
        DateTextRole,      // entry: the abbreviated date, empty without a date
        DividerRole,       // entry: a hairline follows (every entry but a section's last)
    };

    struct Item {
        SalesPriorityKind kind;
        int count = 0;                        // headers only
        bool firstSection = false;            // headers only
        std::optional<SalesPriority> entry;   // none: a section header
        bool divider = false;
    };

    explicit SalesPriorityListModel(QObject* parent = nullptr);

    // Headers and entries for the engine's list, which is already in section order.
    static std::vector<Item> items(const std::vector<SalesPriority>& priorities);

    void setPriorities(const std::vector<SalesPriority>& priorities);
    const std::vector<Item>& allItems() const { return m_items; }
    int entryCount() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Section headers are not rows the keyboard stops on.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static QString symbol(SalesPriorityKind kind);
    static QColor color(SalesPriorityKind kind);

private:
    std::vector<Item> m_items;
    // Dates are written when a row first asks: a long list shows few rows.
    mutable std::vector<std::optional<QString>> m_dateTexts;
    int m_entries = 0;
};

// Draws the section headers and the entries; says where the parts of a row lie.
class SalesPriorityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = ListPage::pageColumnWidth;

    struct Geometry {
        QRect row;     // inside the page's column
        QRect mark;    // the completion circle or the kind's symbol
        QRect text;    // the open-meeting area: title and detail, to the chevron
        QRect title;
        QRect detail;
        QRect date;    // "· <date>", empty without a date
        QRect chevron;
        QString detailText; // the detail as cut to its lines
    };

    explicit SalesPriorityDelegate(QObject* parent = nullptr);

    Geometry geometry(const QRect& rect, const QWidget* view, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont sectionFont();
    static QFont countFont();
    static QFont titleFont();
    static QFont detailFont();
};

// The entries' list: a press and a release on the same part of the same entry
// make a click; the second click of a double click does nothing.
class SalesPriorityListView : public PageListView {
    Q_OBJECT
public:
    enum class Part { none, complete, open };

    SalesPriorityListView(SalesPriorityDelegate* delegate, QWidget* parent = nullptr);
    // The part of an entry under `point` (viewport coordinates), with the entry's row.
    Part partAt(const QPoint& point, int* row = nullptr) const;

signals:
    void completeClicked(const QUuid& meetingID, const QUuid& actionItemID);
    void openClicked(const QUuid& meetingID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SalesPriorityDelegate* m_delegate;
    QString m_pressedID;
    Part m_pressedPart = Part::none;
    bool m_ignoreRelease = false;
};

class SalesTodayView : public QWidget {
    Q_OBJECT
public:
    explicit SalesTodayView(AppModel& model, QWidget* parent = nullptr);

    SalesPriorityListView* listView() const { return m_list; }
    SalesPriorityListModel* listModel() const { return m_rows; }
    SalesPriorityDelegate* delegate() const { return m_delegate; }
    EmptyStateView* emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;

    // Section titles in order, and the count each header shows.
    QStringList sectionTitles() const;
    QList<int> sectionCounts() const;

    int rebuildCount() const { return m_rebuilds; }
    // Derives the list again now; model changes call it on the next loop turn.
    void rebuild();

protected:
    bool event(QEvent* event) override;

private:
    void scheduleRebuild();

    AppModel& m_model;
    QStackedWidget* m_body;
    EmptyStateView* m_empty;
    SalesPriorityListView* m_list;
    SalesPriorityListModel* m_rows;
    SalesPriorityDelegate* m_delegate;
    bool m_rebuildPending = false;
    int m_rebuilds = 0;
    std::optional<bool> m_styledDark;
};
