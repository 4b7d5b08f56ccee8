#pragma once
// The home screen's suggestion to record the meeting the model recommends: its
// title, how far it is from its start (renewed every 30 seconds), and the
// actions to join the call, decline, or record.
#include "records/CalendarEventSnapshot.h"

#include <QWidget>

class AppModel;
class QAbstractButton;
class QLabel;
class QPushButton;
class QTimer;

class MeetingRecommendationBanner : public QWidget {
    Q_OBJECT
public:
    MeetingRecommendationBanner(const CalendarEventSnapshot& event, AppModel& model, QWidget* parent = nullptr);

    const CalendarEventSnapshot& event() const { return m_event; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* timingLabel() const { return m_timing; }
    QTimer* timingTimer() const { return m_timer; }
    // None when the event has no link a browser may open.
    QPushButton* joinButton() const { return m_join; }
    QAbstractButton* dismissButton() const { return m_dismiss; }
    QPushButton* recordButton() const { return m_record; }

    static constexpr int timingInterval = 30000; // milliseconds

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTiming();

    AppModel& m_model;
    CalendarEventSnapshot m_event;
    QLabel* m_title;
    QLabel* m_timing;
    QTimer* m_timer;
    QPushButton* m_join = nullptr;
    QAbstractButton* m_dismiss;
    QPushButton* m_record;
};
