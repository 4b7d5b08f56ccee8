#pragma once
// The home screen's card of coming calendar events: today's date on a rail at
// the left and, at the right, a request to connect the desktop's calendars, an
// empty state, or the next events with their call link and record button.
#include "records/CalendarAuthorizationStatus.h"
#include "records/CalendarEventSnapshot.h"

#include <QAbstractButton>
#include <QWidget>
#include <vector>

class AppModel;

namespace CalendarPermission {
// "Sin solicitar", "Restringido", "Denegado", "Permitido", "Solo escritura", "Desconocido".
QString word(CalendarAuthorizationStatus status);
// The desktop's calendars as the model's calendar service reports them (not determined
// when the model has no calendar service).
CalendarAuthorizationStatus current(AppModel& model);
} // namespace CalendarPermission

// A borderless button that is only its symbol, drawn in one colour (fainter while
// disabled). Painted by itself: the screen makes many and rebuilds them often.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
};

// A borderless text button in the secondary colour.
class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(const QString& text, const QFont& font, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-pixel line in the hairline colour, from `inset` to the end.
class HairlineDivider : public QWidget {
    Q_OBJECT
public:
    HairlineDivider(Qt::Orientation orientation, int inset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    int m_inset;
};

// Today's day, month and weekday, read from the clock when made.
class DateRail : public QWidget {
    Q_OBJECT
public:
    explicit DateRail(QWidget* parent = nullptr);
    QString dayText() const;
    QString monthText() const;
    QString weekdayText() const;
    // The width that shows today's month and weekday whole.
    int fullWidth() const;

private:
    class QLabel* m_day;
    class QLabel* m_month;
    class QLabel* m_weekday;
};

// "Conecta tu calendario" with the two ways to connect.
class CalendarPermissionState : public QWidget {
    Q_OBJECT
public:
    CalendarPermissionState(AppModel& model, QWidget* parent = nullptr);
    QAbstractButton* googleButton() const { return m_google; }
    QAbstractButton* desktopButton() const { return m_desktop; }

private:
    QAbstractButton* m_google;
    QAbstractButton* m_desktop;
};

// "No hay reuniones próximas" with the way to the calendar accounts.
class CalendarEmptyState : public QWidget {
    Q_OBJECT
public:
    CalendarEmptyState(AppModel& model, QWidget* parent = nullptr);
    QAbstractButton* settingsButton() const { return m_settings; }

private:
    QAbstractButton* m_settings;
};

// One coming event: start time, dot, title and detail, the call link and the
// record button.
class CalendarEventRow : public QWidget {
    Q_OBJECT
public:
    CalendarEventRow(const CalendarEventSnapshot& event, AppModel& model, QWidget* parent = nullptr);

    const CalendarEventSnapshot& event() const { return m_event; }
    const QString& timeText() const { return m_time; }
    const QString& detailText() const { return m_detail; }
    // None when the event has no link a browser may open.
    QAbstractButton* videoLink() const { return m_video; }
    QAbstractButton* recordButton() const { return m_record; }

    // The first three participants' names, else the calendar's title.
    static QString detail(const CalendarEventSnapshot& event);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CalendarEventSnapshot m_event;
    QString m_time, m_detail;
    QAbstractButton* m_video = nullptr;
    QAbstractButton* m_record;
};

class ComingUpCard : public QWidget {
    Q_OBJECT
public:
    enum class Content { permission, empty, events };

    // `events` are the ones to list (already limited), `status` the desktop calendars' access.
    ComingUpCard(AppModel& model, CalendarAuthorizationStatus status, const std::vector<CalendarEventSnapshot>& events,
                 QWidget* parent = nullptr);

    Content content() const { return m_content; }
    DateRail* dateRail() const { return m_rail; }
    CalendarPermissionState* permissionState() const { return m_permission; }
    CalendarEmptyState* emptyState() const { return m_empty; }
    QList<CalendarEventRow*> eventRows() const { return m_rows; }
    int dividerCount() const { return m_dividers; }

    static constexpr int minimumContentHeight = 174;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
    DateRail* m_rail;
    CalendarPermissionState* m_permission = nullptr;
    CalendarEmptyState* m_empty = nullptr;
    QList<CalendarEventRow*> m_rows;
    int m_dividers = 0;
};
