#pragma once
// The running clock of a recording ("01:05", "01:02:05"). It wakes only when the
// second it shows changes, and only while it can be seen: hidden, in a closed or a
// minimised window, it does nothing. Its size is fixed for the clock's form, so a
// tick repaints the clock alone and lays nothing out again.
#include "records/Timestamp.h"

#include <QLabel>
#include <QTimer>
#include <optional>

class ElapsedClock : public QLabel {
    Q_OBJECT
public:
    explicit ElapsedClock(QWidget* parent = nullptr);

    // Counts from `start`. Without one it shows the idle text when it has one, else
    // the clock of zero seconds.
    void setStart(std::optional<Timestamp> start);
    void setIdleText(const QString& text);
    // The frame is never narrower than this.
    void setMinimumClockWidth(int width);
    // Whether a next tick is planned, and in how many milliseconds from when it was.
    bool isTicking() const { return m_tick.isActive(); }
    int plannedTickMs() const { return m_tick.interval(); }

public slots:
    // Shows the time now and plans the tick for the next second.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool seen() const;
    void showClock(const QString& text);
    void showIdle();

    std::optional<Timestamp> m_start;
    std::optional<QString> m_idleText;
    int m_minimumClockWidth = 0;
    // The digits-as-zeros form the size was fitted for ("00:00", "00:00:00").
    QString m_fittedForm;
    QTimer m_tick;
};
