#pragma once
// How a meeting's status shows: its symbol, tint and Spanish label, the small
// tinted symbol tile of list rows (`MeetingStatusIcon`) and the capsule of the
// detail header (`MeetingStatusBadge`).
#include "records/Meeting.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QPainter;

namespace MeetingStatusLook {
QString symbol(Meeting::Status status);
QColor tint(Meeting::Status status);
QString label(Meeting::Status status);
// The badge's tint: as the icon's, but a ready meeting is green and a recorded one blue.
QColor badgeTint(Meeting::Status status);
// The 28 by 28 tile: the tint at 8% in a rounded square (radius 7) under the symbol.
void paintIcon(QPainter& painter, const QRectF& tile, Meeting::Status status);
constexpr int iconSize = 28;
} // namespace MeetingStatusLook

class MeetingStatusIcon : public QWidget {
    Q_OBJECT
public:
    explicit MeetingStatusIcon(Meeting::Status status, QWidget* parent = nullptr);
    void setStatus(Meeting::Status status);
    Meeting::Status status() const { return m_status; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Meeting::Status m_status;
};

class MeetingStatusBadge : public QLabel {
    Q_OBJECT
public:
    explicit MeetingStatusBadge(Meeting::Status status, QWidget* parent = nullptr);
    void setStatus(Meeting::Status status);
    Meeting::Status status() const { return m_status; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Meeting::Status m_status;
};
