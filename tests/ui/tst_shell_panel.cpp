// The tray's panel: which blocks each state of the model shows, and what each
// of its buttons does, over the real model.
#include "ShellTestSupport.h"
#include "UiTestSupport.h"
#include "clock/Clock.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/MenuBarPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Closes the library window and waits until it is gone, not only let go by the shell.
void closeLibraryWindow(ApplicationShell& shell)
{
    // QPointer turns null when the window object is destroyed. The first check wants the shell to
    // have let go of the window as soon as close() returns. The second runs the event loop until
    // the object itself is gone, so the next window a test sees is a new one.
    QPointer<LibraryWindow> window = shell.libraryWindow();
    window->close();
    QVERIFY(!shell.libraryWindow());
    QTRY_VERIFY(!window);
}
// Tests pin this instant with ScopedClock, and calendarEvent counts its offsets from it.
const Timestamp now = Timestamp::fromUnixSeconds(1767268800); // 2026-01-01 12:00 UTC

// Both offsets are seconds from `now`, negative for the past: -600 and 1200 give an event from
// 11:50 to 12:20 UTC.
CalendarEventSnapshot calendarEvent(const QString& id, const QString& title, double startsIn, double endsIn)
{
    CalendarEventSnapshot e;
    e.id = id;
    e.title = title;
    e.startDate = now.addingSeconds(startsIn);
    e.endDate = now.addingSeconds(endsIn);
    e.calendarIdentifier = QStringLiteral("cal");
    return e;
}

// Looks the widget up by object name and type at any depth below the panel. A missing one ends the
// whole run through qFatal, so the callers use the result without a null check. The default type
// is enough where visibility is all that is asked.
template <typename T = QWidget>
T* part(MenuBarPanel* panel, const char* name)
{
    auto* w = panel->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no part %s", name);
    return w;
}

QString text(MenuBarPanel* panel, const char* name)
{
    return part<QLabel>(panel, name)->text();
}

// isVisibleTo(panel) tells whether the widget would show if the panel were open. The answer
// therefore holds after a button has closed the panel, where isVisible() would be false for
// everything in it.
bool shown(MenuBarPanel* panel, const char* name)
{
    return part(panel, name)->isVisibleTo(panel);
}

// QTest hands the press and the release straight to the button, without the window system. Whether
// a click from the X server reaches it is left to the tray tests, which use xdotool.
void click(MenuBarPanel* panel, const char* name)
{
    QTest::mouseClick(part<QPushButton>(panel, name), Qt::LeftButton);
}

// The settings are copied, changed in one field and set as a whole, so the other settings keep
// their values and the panel hears of it through the model's usual setter.
void setShowUpcoming(AppModel& model, bool on)
{
    AppSettings s = model.settings();
    s.showUpcomingInMenuBar = on;
    model.setSettings(s);
}
} // namespace

// Each test builds its own ShellFixture, so no model state passes from one to the next.
// AppModelTestAccess puts the model straight into a state, and the tests that need a real
// recording start one through the buttons and wait for it with long timeouts.
class ShellPanelTest : public QObject {
    Q_OBJECT
private slots:
    void idleStates_data();
    void idleStates();
    void recordingStates();
    void recommendationButtons();
    void upcomingRecordButton();
    void processingRow_data();
    void processingRow();
    void processingRowOpensTheMeeting();
    void footerButtons();
    void everyButtonShowsTheKeyboard();
    void clockTicksOnlyWhileShown();
};

// An empty `card` means that neither card may show; `cardTitle` is then not read.
void ShellPanelTest::idleStates_data()
{
    QTest::addColumn<std::vector<CalendarEventSnapshot>>("events");
    QTest::addColumn<bool>("recommendation");
    QTest::addColumn<bool>("showUpcoming");
    QTest::addColumn<QString>("card");      // "recommendation", "upcoming" or ""
    QTest::addColumn<QString>("cardTitle");

    // With now at 12:00 UTC these run 10:00 to 11:00, 11:30 to 12:00, 11:50 to 12:20 and 13:00 to
    // 13:30. The second ends exactly at now and must count as over, so the first one left is the
    // event under way, not the later one.
    const auto ended = calendarEvent(QStringLiteral("a"), QStringLiteral("Terminada"), -7200, -3600);
    const auto endsNow = calendarEvent(QStringLiteral("b"), QStringLiteral("Termina ahora"), -1800, 0);
    const auto underWay = calendarEvent(QStringLiteral("c"), QStringLiteral("En curso"), -600, 1200);
    const auto later = calendarEvent(QStringLiteral("d"), QStringLiteral("Más tarde"), 3600, 5400);
    QTest::newRow("an event under way is next") << std::vector{ended, endsNow, underWay, later} << false << true
                                                << "upcoming" << "En curso";
    QTest::newRow("nothing left") << std::vector{ended, endsNow} << false << true << "" << "";
    // An event lies ahead here, so the missing card is due to the setting alone.
    QTest::newRow("upcoming turned off") << std::vector{later} << false << false << "" << "";
    QTest::newRow("the recommendation wins") << std::vector{later} << true << true << "recommendation"
                                             << "Demo con Acme";
    // The setting governs the upcoming card and must not hide a recommendation.
    QTest::newRow("recommendation with upcoming off") << std::vector<CalendarEventSnapshot>{} << true << false
                                                      << "recommendation" << "Demo con Acme";
}

void ShellPanelTest::idleStates()
{
    QFETCH(std::vector<CalendarEventSnapshot>, events);
    QFETCH(bool, recommendation);
    QFETCH(bool, showUpcoming);
    QFETCH(QString, card);
    QFETCH(QString, cardTitle);
    // Declared before the fixture, so the pinned time holds from the making of the shell until
    // after its destruction.
    ScopedClock clock(now);
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    setShowUpcoming(*f.model, showUpcoming);
    AppModelTestAccess(*f.model).setCalendarEvents(events);
    if (recommendation)
        AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r"), QStringLiteral("Demo con Acme"), 60, 1860));
    panel->show();

    QCOMPARE(text(panel, "statusTitle"), QStringLiteral("Merivane listo"));
    QCOMPARE(text(panel, "statusSubtitle"), QStringLiteral("Audio y biblioteca en este equipo"));
    QVERIFY(!shown(panel, "recordingControls"));
    QVERIFY(shown(panel, "freeRecordButton"));
    // Comparing with the expected truth value checks both directions: the card named by the row
    // shows, and the other one does not.
    QCOMPARE(shown(panel, "recommendationCard"), card == QLatin1String("recommendation"));
    QCOMPARE(shown(panel, "upcomingCard"), card == QLatin1String("upcoming"));
    if (card == QLatin1String("recommendation")) {
        QCOMPARE(text(panel, "recommendationTitle"), cardTitle);
        QCOMPARE(text(panel, "recommendationHeading"), QStringLiteral("REUNIÓN DETECTADA"));
        // The expected text comes from the model's own function with the same `now`, so this
        // checks that the panel shows that text and leaves its wording alone.
        QCOMPARE(text(panel, "recommendationTiming"),
                 AppModel::recommendationTimingDescription(*f.model->recommendedEvent(), now));
    } else if (card == QLatin1String("upcoming")) {
        QCOMPARE(text(panel, "upcomingTitle"), cardTitle);
        QCOMPARE(text(panel, "upcomingHeading"), QStringLiteral("PRÓXIMA"));
        // The -600 is the start of the event under way, in the one row that expects this card:
        // 11:50 UTC, turned into local time and the locale's short format, so the test holds in
        // other time zones.
        QCOMPARE(text(panel, "upcomingTime"),
                 QLocale().toString(now.addingSeconds(-600).toDateTime().toLocalTime().time(), QLocale::ShortFormat));
    }
    QVERIFY(!shown(panel, "processingRow"));
    for (const char* name : {"openButton", "searchButton", "settingsButton", "quitButton"})
        QVERIFY2(shown(panel, name), name);
}

void ShellPanelTest::recordingStates()
{
    Timestamp current = now;
    // The clock reads `current` by reference, so an assignment further down moves the time the
    // panel sees. `current` is declared first because it has to outlive the clock.
    ScopedClock clock([&] { return current; });
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r"), QStringLiteral("Demo"), 60, 1860));
    panel->show();
    click(panel, "freeRecordButton");
    // The start runs asynchronously after the click, so the event loop has to turn until the model
    // reports the recording.
    QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
    QVERIFY(f.model->recordingStartedAt());
    // A command used closes the panel; the user opens it again.
    QVERIFY(!panel->isVisible());
    panel->show();

    // While recording neither card nor the free start shows, even with a recommendation.
    AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r"), QStringLiteral("Demo"), 60, 1860));
    QCOMPARE(text(panel, "statusTitle"), QStringLiteral("Grabando reunión"));
    QVERIFY(shown(panel, "recordingControls"));
    // The recommendation was set once more after the start, so the card is missing because of the
    // recording and not because starting had cleared the recommendation.
    QVERIFY(!shown(panel, "recommendationCard"));
    QVERIFY(!shown(panel, "upcomingCard"));
    QVERIFY(!shown(panel, "freeRecordButton"));
    QCOMPARE(part<QPushButton>(panel, "pauseButton")->text(), QStringLiteral("Pausar"));
    QCOMPARE(part<QPushButton>(panel, "stopButton")->text(), QStringLiteral("Detener"));

    // The clock counts from the published start.
    current = f.model->recordingStartedAt()->addingSeconds(65.7);
    // 65.7 seconds are 1 minute and 5.7 seconds. The fraction is cut off, where rounding would
    // give 01:06. The wait leaves time for the panel's timer to refresh the line after the clock
    // was moved.
    QTRY_COMPARE_WITH_TIMEOUT(text(panel, "statusSubtitle"), QStringLiteral("01:05"), 3000);

    click(panel, "pauseButton");
    QTRY_VERIFY(f.model->isPaused());
    QVERIFY(!panel->isVisible());
    // The pause click closed the panel, and the line below needs its clock running again, which it
    // does while the panel is shown.
    panel->show();
    QCOMPARE(text(panel, "statusTitle"), QStringLiteral("Grabación en pausa"));
    QCOMPARE(part<QPushButton>(panel, "pauseButton")->text(), QStringLiteral("Reanudar"));
    // Paused time is not taken off.
    current = f.model->recordingStartedAt()->addingSeconds(3725);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds: from an hour on, the text gains a field
    // for the hours. It counts from the same start although the recording is paused.
    QTRY_COMPARE_WITH_TIMEOUT(text(panel, "statusSubtitle"), QStringLiteral("01:02:05"), 3000);
    // The same button resumes, since its action depends on the paused state, as its label does.
    click(panel, "pauseButton");
    QTRY_VERIFY(!f.model->isPaused());
    panel->show();

    click(panel, "stopButton");
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
    // The texts and shown() can be read from a closed panel, so it is not opened again for these
    // checks.
    QCOMPARE(text(panel, "statusTitle"), QStringLiteral("Merivane listo"));
    QVERIFY(shown(panel, "freeRecordButton"));
}

// The two buttons get separate fixtures and event ids, because the dismissal is kept in the
// settings by id and must not reach the second half.
void ShellPanelTest::recommendationButtons()
{
    ScopedClock clock(now);
    {
        ShellFixture f;
        MenuBarPanel* panel = f.shell->panel();
        AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r1"), QStringLiteral("Demo"), 60, 1860));
        panel->show();
        click(panel, "recommendationDismiss");
        QVERIFY(f.model->settings().dismissedMeetingRecommendationIDs.contains(QStringLiteral("r1")));
        // Checked without a wait: the dismissal takes effect within the click.
        QVERIFY(!f.model->recommendedEvent());
        QVERIFY(!shown(panel, "recommendationCard"));
        QVERIFY(!f.model->isRecording());
    }
    {
        ShellFixture f;
        MenuBarPanel* panel = f.shell->panel();
        AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r2"), QStringLiteral("Demo"), 60, 1860));
        panel->show();
        click(panel, "recommendationStart");
        // The recommendation is gone as soon as the click returns, before the recording has
        // started, which takes longer and is waited for below.
        QVERIFY(!f.model->recommendedEvent());
        QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
        // The recording is ended and waited for here, so the fixture is not destroyed with one
        // still running.
        f.model->stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
    }
}

void ShellPanelTest::upcomingRecordButton()
{
    ScopedClock clock(now);
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    // The event starts in five minutes and ends in 35, and no recommendation is set, so its card
    // is the one that shows.
    AppModelTestAccess(*f.model).setCalendarEvents({calendarEvent(QStringLiteral("u"), QStringLiteral("Comité"), 300, 2100)});
    panel->show();
    QVERIFY(shown(panel, "upcomingCard"));
    click(panel, "upcomingRecord");
    QTRY_VERIFY_WITH_TIMEOUT(f.model->isRecording(), 20000);
    QVERIFY(!shown(panel, "upcomingCard"));
    f.model->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
}

// Progress is a fraction from 0 to 1. The label cuts off: 0.456 is 45.6 percent and shows as
// "45%".
void ShellPanelTest::processingRow_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("percent");
    QTest::newRow("none yet") << 0.0 << "0%";
    QTest::newRow("truncated") << 0.456 << "45%";
    QTest::newRow("done") << 1.0 << "100%";
}

void ShellPanelTest::processingRow()
{
    QFETCH(double, progress);
    QFETCH(QString, percent);
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    panel->show();
    QVERIFY(!shown(panel, "processingRow"));
    // The row appears because of the id. A random one with no saved meeting behind it is enough,
    // since the row is not clicked here.
    AppModelTestAccess(*f.model).setProcessingMeetingID(QUuid::createUuid());
    AppModelTestAccess(*f.model).setProcessingStage(QStringLiteral("Transcribiendo audio"));
    AppModelTestAccess(*f.model).setProcessingProgress(progress);
    // The panel was open before the changes and is checked without a wait, so it has to follow the
    // model within the setters.
    QVERIFY(shown(panel, "processingRow"));
    QCOMPARE(text(panel, "processingStage"), QStringLiteral("Transcribiendo audio"));
    QCOMPARE(text(panel, "processingPercent"), percent);
    // The bar counts in thousandths, finer than the label: 0.456 gives 456. Rounding keeps a tiny
    // floating-point error from costing one step.
    QCOMPARE(part<QProgressBar>(panel, "processingBar")->value(), qRound(progress * 1000));
    // Shown beside the recording controls too.
    AppModelTestAccess(*f.model).setIsRecording(true);
    QVERIFY(shown(panel, "processingRow"));
    QVERIFY(shown(panel, "recordingControls"));
}

void ShellPanelTest::processingRowOpensTheMeeting()
{
    ShellFixture f;
    Meeting m = testMeeting(QStringLiteral("Procesándose"), now);
    f.model->saveMeeting(m);
    // Starting from home with nothing selected makes both the selection and the destination
    // checked below the work of the click.
    f.model->setSelectedDestination(SidebarDestination::home());
    f.model->setSelectedMeetingID(std::nullopt);
    AppModelTestAccess(*f.model).setProcessingMeetingID(m.id);
    MenuBarPanel* panel = f.shell->panel();
    panel->show();
    // click() looks for a QPushButton, so the whole row has to be one.
    click(panel, "processingRow");
    QCOMPARE(f.model->selectedMeetingID(), std::optional(m.id));
    QCOMPARE(f.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    QVERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());
    QVERIFY(!panel->isVisible());
}

void ShellPanelTest::everyButtonShowsTheKeyboard()
{
    // With a recommendation, then with an upcoming meeting, each button Tab
    // reaches wears the focus ring, the blue ones outside their fill.
    ScopedClock clock(now);
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    AppModelTestAccess(*f.model).setCalendarEvents({calendarEvent(QStringLiteral("u"), QStringLiteral("Comité"), 300, 2100)});
    AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r"), QStringLiteral("Demo"), 60, 1860));
    panel->show();
    QApplication::setActiveWindow(panel);
    // A widget has the keyboard focus only while its window is active, so the hasFocus() waits
    // below depend on this.
    QVERIFY(QTest::qWaitForWindowActive(panel));
    const QColor ring = Style::focusRingColor(Style::palette(f.shell->theme().isDark()));
    QStringList checked;
    // Gives each eligible button the focus, takes a picture, takes the focus away and takes
    // another. The ring is judged by the pixels of its colour that go between the two.
    auto checkShown = [&] {
        for (QPushButton* button : panel->findChildren<QPushButton*>()) {
            // isVisible() is used here rather than shown(), because the button has to be on the
            // open panel to be focused and painted.
            if (!button->isVisible() || !button->isEnabled() || !(button->focusPolicy() & Qt::TabFocus))
                continue;
            UiTest::keyboardFocus(button);
            QTRY_VERIFY(button->hasFocus());
            const QImage focused = panel->grab().toImage();
            button->clearFocus();
            QTRY_VERIFY(!button->hasFocus());
            const QImage left = panel->grab().toImage();
            // The count covers the area around this button alone and must reach 12 pixels, so a
            // few stray ones do not pass for a ring.
            QVERIFY2(UiTest::ringPixelsGone(focused, left, UiTest::ringArea(panel, button), ring) >= 12,
                     qPrintable(button->objectName()));
            checked << button->objectName();
        }
    };
    checkShown();
    // While the recommendation stands it takes the place of the upcoming card, whose button can be
    // checked only after it is cleared.
    AppModelTestAccess(*f.model).setRecommendedEvent(std::nullopt);
    QTRY_VERIFY(shown(panel, "upcomingCard"));
    checkShown();
    // The loop passes over buttons that are hidden, disabled or out of the Tab order. This makes
    // sure it did not skip the ones that matter; a failure prints the names it did check.
    for (const char* name : {"recommendationStart", "recommendationDismiss", "upcomingRecord", "freeRecordButton"})
        QVERIFY2(checked.contains(QLatin1String(name)), qPrintable(checked.join(QLatin1Char(' '))));
}

void ShellPanelTest::footerButtons()
{
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    // A random id stands for a selection that is already there, and opening the library has to
    // leave it as it is.
    const QUuid selected = QUuid::createUuid();
    f.model->setSelectedMeetingID(selected);

    panel->show();
    click(panel, "openButton");
    QVERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());
    QCOMPARE(f.model->selectedMeetingID(), std::optional(selected));
    QVERIFY(!f.model->isSearchPresented());
    // Closed before the next step, so a visible window there proves that the next button opened
    // it.
    closeLibraryWindow(*f.shell);

    panel->show();
    click(panel, "searchButton");
    QVERIFY(f.model->isSearchPresented());
    QVERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());
    closeLibraryWindow(*f.shell);

    // Ctrl+K in the panel is its search, which also opens the window.
    f.model->setIsSearchPresented(false);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QTest::keyClick(panel, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(f.model->isSearchPresented());
    QVERIFY(f.shell->libraryWindow() && f.shell->libraryWindow()->isVisible());

    // "Ajustes…" opens the settings window.
    closeLibraryWindow(*f.shell);
    panel->show();
    click(panel, "settingsButton");
    QVERIFY(f.shell->settingsWindow() && f.shell->settingsWindow()->isVisible());
    // The library was closed above, so this shows that the settings open without bringing it back.
    QVERIFY(!f.shell->libraryWindow());
    QCOMPARE(f.terminations, 0);
}

// Counts the running timers below the panel instead of naming them, so a timer added later that
// runs on while the panel is hidden fails here too.
void ShellPanelTest::clockTicksOnlyWhileShown()
{
    ShellFixture f;
    MenuBarPanel* panel = f.shell->panel();
    auto activeTimers = [&] {
        int n = 0;
        for (const QTimer* t : panel->findChildren<QTimer*>())
            n += t->isActive();
        return n;
    };
    // The start is set before the recording flag, so the panel is not told of a recording that has
    // no start; the flag is cleared first on the way out. No elapsed time is compared, so the real
    // clock will do.
    AppModelTestAccess(*f.model).setRecordingStartedAt(Clock::now());
    AppModelTestAccess(*f.model).setIsRecording(true);
    AppModelTestAccess(*f.model).setRecommendedEvent(calendarEvent(QStringLiteral("r"), QStringLiteral("Demo"), 60, 1860));
    QCOMPARE(activeTimers(), 0);
    panel->show();
    QCOMPARE(activeTimers(), 1); // the clock; no card while recording
    panel->hide();
    QCOMPARE(activeTimers(), 0);
    AppModelTestAccess(*f.model).setIsRecording(false);
    AppModelTestAccess(*f.model).setRecordingStartedAt(std::nullopt);
    panel->show();
    QCOMPARE(activeTimers(), 1); // the recommendation's timing line
    panel->hide();
    QCOMPARE(activeTimers(), 0);
}

QTEST_MAIN(ShellPanelTest)
#include "tst_shell_panel.moc"
