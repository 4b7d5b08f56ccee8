#pragma once
// The home screen of the library window: the heading, the recommendation to
// record the meeting about to start, the card of coming calendar events, and the
// latest meetings by day (or the first-note invitation of an empty library).
// It keeps no state: every model change it hears is folded into one rebuild on
// the next turn of the event loop, which derives everything afresh.
#include "records/CalendarEventSnapshot.h"
#include "records/Meeting.h"
#include "records/Timestamp.h"

#include "kit/ListPage.h"

#include <QAbstractButton>
#include <QDate>
#include <QLocale>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

class AppModel;
class ComingUpCard;
class MeetingRecommendationBanner;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// One day of the history: the meetings that started on it, newest first.
struct MeetingDayGroup {
    QDate day;
    Timestamp date; // the local midnight that starts the day
    std::vector<Meeting> meetings;
};

// What the home screen shows, derived from the model's lists.
namespace HomeLists {
constexpr int maxUpcomingEvents = 5;
constexpr int maxRecentMeetings = 12;
constexpr int columnWidth = ListPage::pageColumnWidth;

// The first events (in the given order) that end strictly after `now`.
std::vector<CalendarEventSnapshot> upcomingEvents(const std::vector<CalendarEventSnapshot>& events, Timestamp now);
// The first meetings (in the given order) that are not archived.
std::vector<Meeting> recentMeetings(const std::vector<Meeting>& meetings);
// By local day of the start, newest day first; within a day the given order.
std::vector<MeetingDayGroup> meetingGroups(const std::vector<Meeting>& recent);

// The day header: abbreviated weekday, day and abbreviated month as the locale orders them.
QString dayHeaderText(const QDate& day, const QLocale& locale = QLocale());
// Hours and minutes of a moment in local time, on the locale's 12- or 24-hour clock.
QString timeText(Timestamp when, const QLocale& locale = QLocale());
} // namespace HomeLists

// One meeting of the history: its status tile, title and detail, start time and
// length. The whole row is one button that opens the meeting.
class RecentMeetingRow : public QAbstractButton {
    Q_OBJECT
public:
    // `processing`: a processing job runs for this meeting now.
    RecentMeetingRow(const Meeting& meeting, Timestamp now, bool processing = false, QWidget* parent = nullptr);

    const QUuid& meetingID() const { return m_id; }
    const QString& title() const { return m_title; }
    const QString& detailText() const { return m_detail; }
    const QString& startText() const { return m_start; }
    const QString& durationText() const { return m_duration; }
    Meeting::Status status() const { return m_status; }

    // The names of the first three participants, else the first two topics, else a
    // word about the state: processing only while a job runs for it.
    static QString detail(const Meeting& meeting, bool processing = false);
    // The meeting's length up to its end (or `now` while it has none); never negative.
    static QString duration(const Meeting& meeting, Timestamp now);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUuid m_id;
    Meeting::Status m_status;
    QString m_title, m_detail, m_start, m_duration;
};

// Shown instead of the history while no meeting is listed: a heading and a row
// that starts a recording.
class EmptyNotesState : public QWidget {
    Q_OBJECT
public:
    EmptyNotesState(AppModel& model, QWidget* parent = nullptr);
    QAbstractButton* startRow() const { return m_startRow; }

private:
    QAbstractButton* m_startRow;
};

class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(AppModel& model, QWidget* parent = nullptr);

    // The parts as the last rebuild made them (none: not shown).
    QLabel* heading() const { return m_heading; }
    MeetingRecommendationBanner* banner() const { return m_banner; }
    ComingUpCard* card() const { return m_card; }
    QWidget* history() const { return m_history; }
    EmptyNotesState* emptyNotesState() const { return m_emptyNotes; }
    // While the library is read: what stands for the recent meetings (none read yet),
    // or the line above those read so far.
    QWidget* readingNotes() const { return m_readingNotes; }
    QList<RecentMeetingRow*> historyRows() const;
    QStringList dayHeaders() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* column() const { return m_column; }

    // How many rebuilds ran since the view was made.
    int rebuildCount() const { return m_rebuilds; }
    // Derives everything again now; model changes call it on the next loop turn.
    void rebuild();

protected:
    bool event(QEvent* event) override;

private:
    void scheduleRebuild();
    QWidget* buildHistory(const std::vector<MeetingDayGroup>& groups, Timestamp now);

    AppModel& m_model;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    QLabel* m_heading;
    MeetingRecommendationBanner* m_banner = nullptr;
    ComingUpCard* m_card = nullptr;
    QWidget* m_history = nullptr;
    EmptyNotesState* m_emptyNotes = nullptr;
    QWidget* m_readingNotes = nullptr;
    bool m_rebuildPending = false;
    int m_rebuilds = 0;
    std::optional<bool> m_styledDark;
};
