#pragma once
// The panel that opens from the tray icon: the recording's state and controls,
// the suggested or next meeting, the processing of the last recording, and the
// ways to the library window, the search, the settings and Quit. It keeps no
// state: every block is redrawn from the model.
#include "records/CalendarEventSnapshot.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <optional>

class AppModel;
class ThemeController;
class ElapsedClock;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class MenuBarPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;

    MenuBarPanel(AppModel& model, ThemeController& theme, QWidget* parent = nullptr);

    // Opens the panel beside `anchor` (a point on the screen, normally where the
    // tray icon was clicked), kept inside that screen.
    void popup(const QPoint& anchor);

    // The first calendar event that has not ended yet.
    std::optional<CalendarEventSnapshot> nextEvent() const;

signals:
    // Each showing of the panel (the model is handed to the delegate then).
    void appeared();
    void libraryRequested();
    void settingsRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildHeader(QVBoxLayout* layout);
    void buildRecordingControls(QVBoxLayout* layout);
    void buildStartControls(QVBoxLayout* layout);
    void buildProcessingRow(QVBoxLayout* layout);
    void buildFooter(QVBoxLayout* layout);

    void refresh();
    void refreshClock();
    void refreshTiming();
    void updateTimers();
    void applyStyle();

    void openLibrary(const std::optional<QUuid>& meetingID);
    void searchMeetings();

    AppModel& m_model;
    ThemeController& m_theme;

    QLabel* m_tile = nullptr;
    QLabel* m_title = nullptr;
    ElapsedClock* m_subtitle = nullptr;
    std::optional<bool> m_tileRecording;

    QWidget* m_recordingControls = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_stopButton = nullptr;

    QFrame* m_recommendationCard = nullptr;
    QLabel* m_recommendationHeading = nullptr;
    QPushButton* m_recommendationDismiss = nullptr;
    QLabel* m_recommendationTitle = nullptr;
    QLabel* m_recommendationTiming = nullptr;
    QPushButton* m_recommendationStart = nullptr;

    QWidget* m_upcomingCard = nullptr;
    QLabel* m_upcomingHeading = nullptr;
    QFrame* m_upcomingBox = nullptr;
    QLabel* m_upcomingTitle = nullptr;
    QLabel* m_upcomingTime = nullptr;
    QPushButton* m_upcomingRecord = nullptr;

    QPushButton* m_freeRecordButton = nullptr;

    QPushButton* m_processingRow = nullptr;
    QLabel* m_processingStage = nullptr;
    QProgressBar* m_processingBar = nullptr;
    QWidget* m_processingSpinner = nullptr;
    QLabel* m_processingPercent = nullptr;

    QPushButton* m_openButton = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_quitButton = nullptr;
    QList<QFrame*> m_dividers;

    // The events the cards show, as last drawn.
    std::optional<CalendarEventSnapshot> m_recommended;
    std::optional<CalendarEventSnapshot> m_upcoming;

    // Runs only while the panel and the recommendation card are shown.
    QTimer* m_timingTimer = nullptr;

    // Since popup() last showed the panel: whether the window system gave it the
    // keyboard, and whether it was shown again after a deactivation that came first.
    bool m_focusedSinceShown = false;
    bool m_reopened = false;
};
