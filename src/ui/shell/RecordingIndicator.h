#pragma once
// The small floating window "Grabación" that shows a running recording above
// other windows: a dot, the elapsed time, pause/resume, stop and a close button
// that also turns the indicator off in the settings. There is at most one.
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <optional>

class AppModel;
class ElapsedClock;
class QPainter;
class QToolButton;

class RecordingIndicator : public QWidget {
    Q_OBJECT
public:
    // Shows the one indicator (making it when there is none) at the top right of
    // the screen, or raises it when it is already open.
    static RecordingIndicator* open(AppModel& model);
    // Closes it; nothing happens when none is open.
    static void dismiss();
    // The open indicator, or none.
    static RecordingIndicator* current();

    QToolButton* pauseButton() const { return m_pause; }
    QToolButton* stopButton() const { return m_stop; }
    QToolButton* closeButton() const { return m_close; }
    QString clockText() const;
    ElapsedClock* clock() const { return m_clock; }
    bool showsPaused() const;

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The transparent margin kept for the shadow; none without a compositor.
    int shadowRoom() const;
    explicit RecordingIndicator(AppModel& model);
    void closeAndTurnOff();
    void restyle();
    void placeTopRight();
    void paintBackground(QPainter& p) const;

    static QPointer<RecordingIndicator> s_current;

    AppModel& m_model;
    const bool m_composited;
    QWidget* m_dot = nullptr;
    ElapsedClock* m_clock = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_divider = nullptr;
    std::optional<QPoint> m_dragOffset;
    std::optional<bool> m_styledDark;
    QPixmap m_background;
    std::optional<bool> m_backgroundDark;
};
