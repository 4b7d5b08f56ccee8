// The running clocks of a recording (the window's top bar, the floating indicator,
// the tray's panel) on a real X server under a window manager: each wakes when its
// second changes, repaints itself alone and lays nothing out for a tick, and does
// nothing while its window is minimised, hidden or closed.
#include "ShellTestSupport.h"
#include "XvfbTestMain.h"
#include "clock/Clock.h"
#include "kit/ElapsedClock.h"
#include "shell/LibraryWindow.h"
#include "shell/MenuBarPanel.h"
#include "shell/RecordingIndicator.h"
#include "shell/WorkspaceTopBar.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace {

bool windowManagerRuns = false;
const Timestamp now = Timestamp::fromUnixSeconds(1767268800); // 2026-01-01 12:00 UTC

// What a window draws and lays out, pass by pass: from the clock's text changing to
// the end of the paint pass in which the clock was drawn, the layout requests on the
// clock and its ancestors and the widgets painted away from the clock (nothing but
// what lies under it need be drawn for a tick). Whatever else the window does in
// other passes is not the tick's.
class TickWatch : public QObject {
public:
    explicit TickWatch(ElapsedClock* clock) : m_clock(clock)
    {
        QWidget* top = clock->window();
        top->installEventFilter(this);
        for (QWidget* w : top->findChildren<QWidget*>())
            w->installEventFilter(this);
    }
    // Marks the start: the clock's text is about to change.
    void arm()
    {
        m_armed = true;
        m_inPass.clear();
        laidOut.clear();
        paintedElsewhere.clear();
        clockPainted = false;
    }
    bool clockPainted = false;
    QStringList laidOut;
    QStringList paintedElsewhere;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_armed || clockPainted)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const QString name = QStringLiteral("%1 (%2)").arg(w->metaObject()->className(), w->objectName());
        if (event->type() == QEvent::UpdateRequest && w->isWindow())
            m_inPass.clear(); // a new paint pass
        if (event->type() == QEvent::LayoutRequest && (w == m_clock || w->isAncestorOf(m_clock)))
            laidOut << name;
        if (event->type() == QEvent::Paint) {
            if (w == m_clock) {
                clockPainted = true;
                paintedElsewhere = m_inPass;
            } else if (!w->isAncestorOf(m_clock) && !inWindow(w).intersects(inWindow(m_clock))) {
                m_inPass << name;
            }
        }
        return false;
    }

private:
    static QRect inWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint()), w->size()); }
    ElapsedClock* m_clock;
    bool m_armed = false;
    QStringList m_inPass;
};

struct Clocks {
    QPointer<ElapsedClock> clock; // the indicator's goes with it at the stop
    std::function<void()> putAway;  // minimise or hide its window
    std::function<void()> bringBack;
};

// The library window shown with a recording running that started `elapsed` seconds
// before the test's time; the floating indicator open or not.
void recordInShownWindow(ShellFixture& f, bool indicator, double elapsed, QPointer<LibraryWindow>& window)
{
    AppSettings s = f.model->settings();
    s.showLiveIndicator = indicator;
    f.model->setSettings(s);
    f.shell->showLibrary();
    window = f.shell->libraryWindow();
    QVERIFY2(QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(window->windowHandle())));
    QCoro::waitFor(f.model->startRecording());
    QVERIFY(f.model->isRecording());
    AppModelTestAccess(*f.model).setRecordingStartedAt(now.addingSeconds(-elapsed));
}

} // namespace

class RecordingClockTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(windowManagerRuns, "openbox did not start"); }
    void nextTickIsAtTheTurnOfTheSecond_data();
    void nextTickIsAtTheTurnOfTheSecond();
    void tickRepaintsTheClockAlone();
    void quietWhileNotSeen_data();
    void quietWhileNotSeen();
};

void RecordingClockTest::nextTickIsAtTheTurnOfTheSecond_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lowestMs");
    QTest::addColumn<int>("highestMs");
    QTest::newRow("on the second") << 65.0 << "01:05" << 990 << 1000;
    QTest::newRow("mid-second") << 65.7 << "01:05" << 295 << 305;
    QTest::newRow("just before the turn: not a burst") << 65.999 << "01:05" << 20 << 25;
    QTest::newRow("before the start") << -0.25 << "00:00" << 245 << 255;
    QTest::newRow("the hour") << 3600.5 << "01:00:00" << 495 << 505;
}

void RecordingClockTest::nextTickIsAtTheTurnOfTheSecond()
{
    QFETCH(double, elapsed);
    QFETCH(QString, text);
    QFETCH(int, lowestMs);
    QFETCH(int, highestMs);
    ScopedClock clock(now);
    QWidget window;
    auto* elapsedClock = new ElapsedClock(&window);
    window.show(); // shown is enough: the clock ticks while visible, drawn or not
    elapsedClock->setStart(now.addingSeconds(-elapsed));
    QCOMPARE(elapsedClock->text(), text);
    QVERIFY(elapsedClock->isTicking());
    QVERIFY2(elapsedClock->plannedTickMs() >= lowestMs && elapsedClock->plannedTickMs() <= highestMs,
             qPrintable(QStringLiteral("next tick planned in %1 ms").arg(elapsedClock->plannedTickMs())));
    // Without a start there is nothing to count.
    elapsedClock->setStart(std::nullopt);
    QCOMPARE(elapsedClock->text(), QStringLiteral("00:00"));
    QVERIFY(!elapsedClock->isTicking());
}

void RecordingClockTest::tickRepaintsTheClockAlone()
{
    Timestamp current = now;
    ScopedClock clock([&] { return current; });
    ShellFixture f;
    QPointer<LibraryWindow> window;
    recordInShownWindow(f, false, 3598.5, window);
    if (QTest::currentTestFailed())
        return;
    ElapsedClock* elapsed = window->topBar()->recordingControl()->clock();
    QTRY_VERIFY(elapsed->isVisible() && elapsed->isTicking());
    QCOMPARE(elapsed->text(), QStringLiteral("59:58"));
    // No blinking caret in the window.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();

    // The window done with the recording's start: a pass that draws the clock as it
    // is and lays out nothing.
    TickWatch watch(elapsed);
    auto quietPass = [&] {
        watch.arm();
        elapsed->update();
        return QTest::qWaitFor([&] { return watch.clockPainted; }, XvfbTest::exposeTimeoutMs) && watch.laidOut.isEmpty()
            && watch.paintedElsewhere.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(quietPass(), XvfbTest::exposeTimeoutMs);
    {
        // A second passes: the clock repaints, nothing is laid out, nothing away from it is drawn.
        watch.arm();
        current = current.addingSeconds(1);
        QTRY_COMPARE(elapsed->text(), QStringLiteral("59:59"));
        QTRY_VERIFY(watch.clockPainted);
        QVERIFY2(watch.laidOut.isEmpty(), qPrintable(QStringLiteral("laid out: ") + watch.laidOut.join(", ")));
        QVERIFY2(watch.paintedElsewhere.isEmpty(),
                 qPrintable(QStringLiteral("also painted: ") + watch.paintedElsewhere.join(", ")));
    }
    {
        // The hour changes the clock's form and so its size: that one is laid out,
        // which shows that the watch sees a layout when there is one.
        const int narrow = elapsed->width();
        watch.arm();
        current = current.addingSeconds(1);
        QTRY_COMPARE(elapsed->text(), QStringLiteral("01:00:00"));
        QTRY_VERIFY(watch.clockPainted);
        QVERIFY(!watch.laidOut.isEmpty());
        QVERIFY2(elapsed->width() > narrow, qPrintable(QStringLiteral("%1 then %2").arg(narrow).arg(elapsed->width())));
    }
    f.model->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
    window->close();
    QTRY_VERIFY(!window);
}

void RecordingClockTest::quietWhileNotSeen_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("top bar, window minimised") << QStringLiteral("top bar");
    QTest::newRow("floating indicator, hidden") << QStringLiteral("indicator");
    QTest::newRow("tray panel, closed") << QStringLiteral("panel");
}

void RecordingClockTest::quietWhileNotSeen()
{
    QFETCH(QString, where);
    Timestamp current = now;
    ScopedClock clock([&] { return current; });
    ShellFixture f;
    QPointer<LibraryWindow> window;
    recordInShownWindow(f, where == QLatin1String("indicator"), 65, window);
    if (QTest::currentTestFailed())
        return;

    Clocks c;
    if (where == QLatin1String("top bar")) {
        c.clock = window->topBar()->recordingControl()->clock();
        c.putAway = [&] { window->showMinimized(); };
        c.bringBack = [&] { window->showNormal(); };
    } else if (where == QLatin1String("indicator")) {
        // It makes way for the window in front; minimised, the window leaves it shown.
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(RecordingIndicator::current(), XvfbTest::exposeTimeoutMs);
        QPointer<RecordingIndicator> indicator = RecordingIndicator::current();
        QVERIFY(indicator);
        QVERIFY2(QTest::qWaitForWindowExposed(indicator, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(indicator->windowHandle())));
        c.clock = indicator->clock();
        c.putAway = [indicator] { indicator->hide(); };
        c.bringBack = [indicator] { indicator->show(); };
    } else {
        MenuBarPanel* panel = f.shell->panel();
        panel->show();
        QVERIFY2(QTest::qWaitForWindowExposed(panel, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(panel->windowHandle())));
        c.clock = panel->findChild<ElapsedClock*>(QStringLiteral("statusSubtitle"));
        QVERIFY(c.clock);
        c.putAway = [panel] { panel->hide(); };
        c.bringBack = [panel] { panel->show(); };
    }

    // Seen, it ticks.
    QTRY_VERIFY(c.clock->isTicking());
    QCOMPARE(c.clock->text(), QStringLiteral("01:05"));
    current = current.addingSeconds(1);
    QTRY_COMPARE(c.clock->text(), QStringLiteral("01:06"));

    // Put away, it plans no tick and its text stays as it was.
    c.putAway();
    QTRY_VERIFY2(!c.clock->isTicking(), qPrintable(QStringLiteral("still ticking, window minimised: %1").arg(c.clock->window()->isMinimized())));
    current = current.addingSeconds(10);
    QTest::qWait(1200); // more than a tick's wait: a tick planned anyway would show 01:16
    QCOMPARE(c.clock->text(), QStringLiteral("01:06"));
    QVERIFY(!c.clock->isTicking());

    // Back, it shows the time at once and ticks again.
    c.bringBack();
    QTRY_VERIFY_WITH_TIMEOUT(c.clock->isTicking(), XvfbTest::exposeTimeoutMs);
    QCOMPARE(c.clock->text(), QStringLiteral("01:16"));

    f.model->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
    // Ended, the recording leaves nothing ticking.
    QVERIFY(!c.clock || !c.clock->isTicking());
    window->close();
    QTRY_VERIFY(!window);
    QTRY_VERIFY(!RecordingIndicator::current());
}

int main(int argc, char** argv)
{
    return XvfbTest::runUnderWindowManager<RecordingClockTest>(argc, argv, windowManagerRuns);
}

#include "tst_recording_clock.moc"
