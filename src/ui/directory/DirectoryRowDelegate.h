#pragma once
// Draws a row of the people or companies directory (badge, name, second line,
// meeting count, "Abrir última" and the hairline under it) and turns a click on
// "Abrir última" into a signal; the rest of the row does nothing.
#include <QStyledItemDelegate>
#include <QUuid>

namespace DirectoryRole {
enum : int {
    SecondLineRole = Qt::UserRole + 1, // contact line, or the number of people
    BadgeTextRole,                     // the initials (people only)
    MeetingCountRole,                  // int
    LatestMeetingIDRole,               // QUuid; null without meetings
};
} // namespace DirectoryRole

class DirectoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Badge { initials, building };

    struct Geometry {
        QRect row;
        QRect badge;
        QRect name;
        QRect secondLine;
        QRect meetingCount;
        QRect openLatest; // empty without meetings
    };

    DirectoryRowDelegate(Badge badge, int maxColumnWidth, QObject* parent = nullptr);

    static QString meetingCountText(int count);
    static QString openLatestText() { return QStringLiteral("Abrir última"); }

    Geometry geometry(const QRect& rect, const QWidget* view, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void openMeeting(const QUuid& meetingID);

private:
    Badge m_badge;
    int m_maxColumnWidth;
};
