#pragma once
// Draws one action item of a meeting's tasks tab (completion button, title,
// owner and due date, then the pencil while open or the owner's chip once done,
// and the divider under the row) and turns clicks on the two buttons into
// signals. Rows are read from a TaskListModel holding that meeting's items.
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QUuid>

class MeetingTaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 14; // between a row, its divider and the next row

    struct Geometry {
        QRect toggle;  // the completion button
        QRect title;   // the title, wrapped
        QRect detail;  // the line of owner and due date; empty when it shows neither
        QRect owner;   // the owner with its symbol; empty without an owner
        QRect dueDate; // the due date with its symbol; empty without one
        QRect pencil;  // the edit button; empty once done
        QRect chip;    // the owner's chip; empty unless done with an owner
        int dividerY = 0;
        int height = 0; // the whole item: row, spacing, divider, spacing
    };

    explicit MeetingTaskRowDelegate(QObject* parent = nullptr);

    // Where each part of the row at `index` lies when its item is drawn in `rect`.
    Geometry geometry(const QRect& rect, const QModelIndex& index) const;
    int itemHeight(const QModelIndex& index, int width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void toggleClicked(const QUuid& actionItemID);
    void editClicked(int row);

private:
    QIcon tinted(const QString& symbol, const QColor& color) const;
    mutable QHash<QString, QIcon> m_icons;
};
