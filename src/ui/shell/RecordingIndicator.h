#pragma once
// The small floating window "Grabación" that shows a running recording above
// other windows: a dot, the elapsed time, pause/resume, stop and a close button
// that also turns the indicator off in the settings. There is at most one. It
// steps aside (stays open, unseen) while the library window, which shows the
// same controls in its top bar, is in front.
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
    // the screen, or raises it when it is already open; `aside`: opened, but not
    // shown until stepAside(false).
    static RecordingIndicator* open(AppModel& model, bool aside = false);
    // Closes it; nothing happens when none is open.
    static void dismiss();
    // The open indicator as shown, or none (also while it steps aside).
    static RecordingIndicator* current();
    // The open indicator, shown or stepping aside, or none.
    static RecordingIndicator* opened();

    // Hides the open indicator without closing it, or shows it again where it was.
    void stepAside(bool aside);
    bool isAside() const { return m_aside; }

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
    bool m_aside = false;
};
