#pragma once
// Draws one task row (completion button, title, meeting link, date, owner, due
// date and the hairline under it) and turns clicks on the button or the link
// into signals; a click anywhere else does nothing.
#include <QStyledItemDelegate>
#include <QUuid>

class TaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = 700;

    struct Geometry {
        QRect row;         // the row inside the page's column
        QRect toggle;      // the completion button
        QRect title;       // the item's title, wrapped
        QRect meetingLink; // the meeting's title
        QRect metaLine;    // the whole line under the title
        QRect dueDate;     // empty without a due date
    };

    explicit TaskRowDelegate(QObject* parent = nullptr);

    // Where each part of the row at `index` lies, for a row drawn in `rect` of `view`.
    Geometry geometry(const QRect& rect, const QWidget* view, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void toggleClicked(const QUuid& meetingID, const QUuid& actionItemID);
    void meetingClicked(const QUuid& meetingID);

private:
    static QFont titleFont();
    static QFont captionFont();
};
