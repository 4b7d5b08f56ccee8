#pragma once
// Draws one task row (completion button, title, meeting link, date, owner, due
// date and the hairline under it) and turns clicks on the button or the link
// into signals; a click anywhere else does nothing.
#include "kit/Style.h"

#include "kit/ListPage.h"

#include <QStyledItemDelegate>
#include <QUuid>

class QPainter;

// The parts a task row is drawn from, shared by the task list and the tasks tab
// of a meeting: the completion symbol, the title, the owner with its symbol.
namespace TaskRowLook {
constexpr int toggleSide = 20;
QFont titleFont();
QFont captionFont();
// The system's green of a ticked item.
QColor doneGreen();
// A filled green check when done, else an empty circle.
void drawToggle(QPainter& painter, const QRect& box, bool done, const Style::Palette& p);
// The height of `title` wrapped into `width` (at least one line).
int titleHeight(const QString& title, int width);
// The title wrapped into `box`, struck through and dimmed when done.
void drawTitle(QPainter& painter, const QRect& box, const QString& title, bool done, const Style::Palette& p);
// The "person" symbol and `owner` in the caption font at `x` of `line`, cut to
// what is left of the line; returns where the next part may start.
int drawOwner(QPainter& painter, int x, const QRect& line, const QString& owner, const QColor& color, int gap);
} // namespace TaskRowLook

class TaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = ListPage::pageColumnWidth;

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
};
