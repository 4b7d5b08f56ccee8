#pragma once
// Draws one row of the meeting browser: the status tile, the title on at most
// two lines with the favourite star, the date and duration, the first names,
// and the hairline under the row.
#include "kit/ListPage.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

class MeetingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = ListPage::pageColumnWidth;
    static constexpr int columnPadding = 18;

    struct Geometry {
        QRect row;   // the padded row inside the page's column
        QRect icon;  // the status tile
        QRect title; // one or two lines
        QRect star;  // empty unless a favourite
        QRect info;  // date · duration
        QRect names; // empty without participants
    };

    explicit MeetingRowDelegate(QObject* parent = nullptr);

    Geometry geometry(const QRect& rect, const QWidget* view, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont titleFont();
    static QFont captionFont();
    // The star's yellow.
    static QColor starColor();

private:
    int titleLines(const QUuid& id, const QString& title, int width) const;

    struct Lines {
        int width = 0;
        QString title;
        int lines = 1;
    };
    mutable QHash<QUuid, Lines> m_lines; // the wrapping of each title at the last width asked
};
