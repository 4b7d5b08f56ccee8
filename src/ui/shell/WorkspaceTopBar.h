#pragma once
// The bar along the top of the library window's detail column: audio import and
// the recording control.
#include <QWidget>
#include <optional>

class AppModel;
class ElapsedClock;
class QPushButton;
class QStackedLayout;
class QToolButton;

// "Nueva nota" while idle; while recording, a red capsule with the elapsed time
// and the pause/resume and stop buttons.
class RecordingToolbarButton : public QWidget {
    Q_OBJECT
public:
    explicit RecordingToolbarButton(AppModel& model, QWidget* parent = nullptr);

    QPushButton* newNoteButton() const { return m_newNote; }
    QToolButton* pauseButton() const { return m_pause; }
    QToolButton* stopButton() const { return m_stop; }
    QWidget* recordingCapsule() const { return m_capsule; }
    QString clockText() const;
    ElapsedClock* clock() const { return m_clock; }

public slots:
    // Re-reads the model and the clock.
    void refresh();

private:
    void restyle();
    void changeEvent(QEvent* event) override;

    AppModel& m_model;
    QStackedLayout* m_stack = nullptr;
    QPushButton* m_newNote = nullptr;
    QWidget* m_capsule = nullptr;
    ElapsedClock* m_clock = nullptr;
    QToolButton* m_pause = nullptr;
    QToolButton* m_stop = nullptr;
    std::optional<bool> m_shownPaused;
    std::optional<bool> m_styledDark;
};

class WorkspaceTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 44;

    explicit WorkspaceTopBar(AppModel& model, QWidget* parent = nullptr);

    QPushButton* importButton() const { return m_import; }
    RecordingToolbarButton* recordingControl() const { return m_recording; }

private:
    void changeEvent(QEvent* event) override;

    QPushButton* m_import = nullptr;
    RecordingToolbarButton* m_recording = nullptr;
    std::optional<bool> m_styledDark;
};
