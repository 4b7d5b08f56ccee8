#pragma once
// Draws one action item of a meeting's tasks tab (completion button, title,
// owner and due date, then the pencil while open or the owner's chip once done,
// and the divider under the row) and turns clicks on the two buttons into
// signals. Rows are read from a TaskListModel holding that meeting's items.
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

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

    // Forgets the measures of the rows; called whenever the rows are replaced.
    void rowsReplaced();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void toggleClicked(const QUuid& actionItemID);
    void editClicked(int row);

private:
    QIcon tinted(const QString& symbol, const QColor& color) const;
    // What a row needs measured, kept per row: laying out text is the costly part
    // of a row, and a long list is measured at several widths while it settles.
    struct RowMeasure {
        bool done = false;
        QString owner;
        QString due;
        int ownerWidth = 0;
        int dueWidth = 0;
        std::shared_ptr<QTextLayout> title; // shaped once, broken into lines per width
        QHash<int, int> titleHeights;
    };
    RowMeasure& measure(const QModelIndex& index, RowMeasure& scratch) const;
    int titleHeight(RowMeasure& measure, int width) const;

    mutable QHash<QString, QIcon> m_icons;
    mutable std::vector<RowMeasure> m_rows;
    mutable std::optional<QFontMetrics> m_caption;
    mutable std::optional<QFontMetrics> m_titleMetrics;
};
