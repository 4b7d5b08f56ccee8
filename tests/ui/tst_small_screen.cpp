// The library window on a small screen (900x600) under a window manager, as the
// program opens it there: a short meeting's notes do not scroll, toast or not,
// every chip (the chat's suggestions, a meeting's tabs) shows its text, no control
// of a guide's detail runs under its scroll bar, and a new answer's bubble is laid
// out whole from its first frame.
// With MERIVANE_SCREENSHOT_DIR, pictures of every screen at 900x600 and, in a
// second run of this program, at 1920x1080, light and dark.
#include "AppTestSupport.h"
#include "ShellTestSupport.h"
#include "UiTestSupport.h"
#include "XvfbTestMain.h"
#include "chat/ChatBubble.h"
#include "chat/ChatView.h"
#include "guides/GuideLibraryView.h"
#include "guides/PlaybooksView.h"
#include "guides/TemplatesView.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailView.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/NoticeToast.h"
#include "text/AppLocale.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>

namespace {

// Handed to runUnderWindowManager in main and read in initTestCase, which fails when it is false.
bool windowManagerRuns = false;
// A fixed moment that the stored meetings count their times from, so those times do not depend on
// the clock of the machine running the tests.
const Timestamp now = Timestamp::fromReferenceSeconds(789000000);

// The screen this run has, "WIDTHxHEIGHTxDEPTH".
QString screenSpec()
{
    // main sets this variable for its second run, and the child process inherits it. The layout
    // tests compare the result with the exact string "900x600x24", so with another value they skip
    // and only the pictures remain.
    const QString asked = qEnvironmentVariable("MERIVANE_TEST_SCREEN");
    return asked.isEmpty() ? QStringLiteral("900x600x24") : asked;
}

// A short meeting as a first recording leaves it: both tracks, a few lines said, a line of
// notes, tags and no participants.
Meeting shortMeeting()
{
    // Starts an hour before `now` and ends four minutes later, so it is over by then.
    Meeting m = testMeeting(QStringLiteral("Llamada con Andes Logística"), now.addingSeconds(-3600));
    m.endedAt = m.startedAt.addingSeconds(4 * 60);
    // The two track names make this the recorded case; initTestCase resets them in its copy to get
    // the written one.
    m.microphoneFileName = QStringLiteral("microphone.caf");
    m.systemAudioFileName = QStringLiteral("system-audio.caf");
    m.notes = QStringLiteral("Llamar a Martín el lunes.");
    m.tags = {QStringLiteral("cliente"), QStringLiteral("precio")};
    m.transcript = QStringLiteral("[Yo] Hola Martín, gracias por venir.\n[Otros] El precio es de 12.000 dólares al año.");
    MeetingSummary summary;
    summary.markdown = QStringLiteral("### Resumen\n- Andes pidió el precio anual de la licencia\n\n### Próximos pasos\n"
                                      "- [ ] Enviar la propuesta con el precio por volumen");
    summary.followUpEmail = QStringLiteral("Hola Martín,\n\nGracias por la reunión.\n");
    summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("Enviar la propuesta"), QStringLiteral("Yo"),
                                   now.addingSeconds(86400), false});
    summary.topics = {QStringLiteral("precio")};
    m.summary = summary;
    return m;
}

// Puts a fixture's library window on the screen in one look. It keeps a reference to the fixture
// and a plain pointer to the window, so the fixture has to be declared first and outlive it.
struct Screen {
    ShellFixture& f;
    LibraryWindow* window = nullptr;

    explicit Screen(ShellFixture& fixture, bool dark)
        : f(fixture)
    {
        // The theme is set before showLibrary, so the window comes up in the look asked for and
        // does not have to change after it shows.
        AppSettings s = f.model->settings();
        s.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light;
        f.model->setSettings(s);
        f.shell->showLibrary();
        window = f.shell->libraryWindow();
    }
    // The tests check this before touching `window`; a missing window gives false here.
    bool exposed() const { return window && QTest::qWaitForWindowExposed(window, XvfbTest::exposeTimeoutMs); }
    // Looked up anew on each call, because the destination's view changes with the selection.
    // Gives null while another destination shows, so callers wait with QTRY_VERIFY(s.detail())
    // after selecting the meetings.
    MeetingDetailView* detail() const
    {
        auto* browser = qobject_cast<MeetingBrowserView*>(window->destinationView());
        return browser ? browser->detailView() : nullptr;
    }
};

// Runs what is posted (layouts, deferred deletions) until nothing is left.
void settle()
{
    // Handling one event can post others, such as a layout request that makes an outer layout run
    // again, so a single pass is not enough. Deferred deletions are sent by name, since
    // processEvents called straight from a test function does not deliver them. The loop waits for
    // nothing: timers not yet due stay pending.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Whether all of `w` shows: no ancestor up to its window clips any of it.
bool shownWhole(const QWidget* w)
{
    // Works on geometry alone, in the window's coordinates. It does not see whether `w` is hidden
    // or has a sibling over it, so callers check isVisible() as well. A widget of size zero gives
    // false, as QRect::contains refuses a null rectangle.
    const QWidget* window = w->window();
    const QRect inWindow(w->mapTo(window, QPoint()), w->size());
    // The window's own edge is not the only one that cuts: a chip can lie inside the window and
    // still be half outside the viewport or row that holds it. The window itself is compared last;
    // in one 900 wide, a chip 120 wide at x 820 ends past the edge and gives false.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (!QRect(p->mapTo(window, QPoint()), p->size()).contains(inWindow))
            return false;
    return window->rect().contains(inWindow);
}

// For failure messages: a rectangle at 10,20 that is 300 wide and 40 high reads "10,20 300x40".
QString describe(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// Goes by base class, so subclasses count too. A control drawn on a bare QWidget would not be
// found and would have to be added here.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractSlider*>(w);
}

// The controls and texts of a scroll area's page that reach past the side of its
// view, under the scroll bar or past the window's edge.
QStringList pastTheView(QScrollArea* area)
{
    // The viewport leaves out the room the scroll bar takes, so a widget reaching past the
    // viewport's right edge is under the bar or beyond it. The area must have a page set, as
    // widget() is used unchecked.
    QStringList out;
    QWidget* view = area->viewport();
    for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
        // Hidden widgets and those of no width draw nothing, so their position does not matter.
        // Labels are let in beside the controls because text can be cut in the same way.
        if (!w->isVisible() || !(isControl(w) || qobject_cast<QLabel*>(w)) || w->width() == 0)
            continue;
        // In the viewport's coordinates. Only left and right are compared: the page scrolls up and
        // down, so lying above or below the view is normal.
        const QRect r(w->mapTo(view, QPoint()), w->size());
        // QRect::right() is the last pixel inside, left + width - 1. In a view 600 wide, a widget
        // at x 580 that is 20 wide ends at 599 and passes; at 21 wide it ends at 600 and is
        // listed.
        if (r.left() < 0 || r.right() > view->width() - 1) {
            const auto* label = qobject_cast<QLabel*>(w);
            const auto* button = qobject_cast<QAbstractButton*>(w);
            // The object name, or else the class name, finds the widget in the code; 40 characters
            // of text tell similar ones apart. Controls that are neither labels nor buttons show
            // empty quotes.
            out << QStringLiteral("%1 \"%2\" at %3 in a view %4 wide")
                       .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
                            (label ? label->text() : button ? button->text() : QString()).left(40), describe(r))
                       .arg(view->width());
        }
    }
    return out;
}

} // namespace

// Qt Test runs the slots in the order declared here, after initTestCase has written the meetings.
// Each test opens its own ShellFixture on the one folder in m_data, so they share the stored
// meetings but not a window.
class SmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shortMeetingNotesDoNotScroll_data();
    void shortMeetingNotesDoNotScroll();
    void everyChipShowsItsText_data();
    void everyChipShowsItsText();
    void noGuideControlUnderTheScrollBar_data();
    void noGuideControlUnderTheScrollBar();
    void newAnswerIsLaidOutWhole();
    void pictures();

private:
    // Deleted with its contents when the test object goes, so the fixtures using its path must be
    // gone by then; they are local to the tests.
    QTemporaryDir m_data;
    // Ids of the recorded and the written meeting, kept because the tests select a meeting by id.
    QUuid m_meeting;
    QUuid m_written;
};

void SmallScreenTest::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other tests, so no layout is
    // measured without a window manager.
    QVERIFY2(windowManagerRuns, "openbox did not start");
    // Spanish dates and times, as the program shows them.
    AppLocale::apply();
    const Meeting m = shortMeeting();
    m_meeting = m.id;
    writeTestMeeting(m_data.path(), m);
    // The same written down, without tracks: no playback bar under the page.
    Meeting written = shortMeeting();
    // An id of its own, so that this meeting is stored beside the first one and can be selected
    // separately.
    written.id = QUuid::createUuid();
    written.title = QStringLiteral("Revisión semanal");
    written.microphoneFileName.reset();
    written.systemAudioFileName.reset();
    m_written = written.id;
    writeTestMeeting(m_data.path(), written);
    // And one with people, for the directories' pictures.
    Meeting visit = testMeeting(QStringLiteral("Visita a bodega"), now.addingSeconds(-86400 * 3));
    // Two people from two companies, so that both directories have more than one entry. No test
    // selects this meeting, so its id is not kept.
    visit.participants = {{QUuid::createUuid(), QStringLiteral("Martín Soto"), QStringLiteral("msoto@andeslogistica.cl"),
                           QStringLiteral("Andes Logística")},
                          {QUuid::createUuid(), QStringLiteral("Camila Rojas"), QStringLiteral("crojas@ferreterialosandes.cl"),
                           QStringLiteral("Ferretería Los Andes")}};
    visit.notes = QStringLiteral("Recorrimos la bodega con el Sr. Soto; p. ej. el andén 3 necesita otra grúa.");
    writeTestMeeting(m_data.path(), visit);
}

void SmallScreenTest::shortMeetingNotesDoNotScroll_data()
{
    // Both kinds of meeting are crossed with both states of the toast, since a playback bar and a
    // notice may each leave the notes less room.
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("notice");
    QTest::newRow("recorded") << true << false;
    QTest::newRow("recorded, a notice showing") << true << true;
    QTest::newRow("written") << false << false;
    QTest::newRow("written, a notice showing") << false << true;
}

void SmallScreenTest::shortMeetingNotesDoNotScroll()
{
    QFETCH(bool, recorded);
    QFETCH(bool, notice);
    if (screenSpec() != QStringLiteral("900x600x24"))
        QSKIP("checked on the small screen");
    ShellFixture f(m_data.path(), {});
    Screen s(f, false);
    QVERIFY2(s.exposed(), qPrintable(XvfbTest::windowReport(s.window)));
    // The window fills the small screen, as the program opens it there.
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry().contains(s.window->frameGeometry()),
                             XvfbTest::exposeTimeoutMs);
    // The destination comes first, because detail() finds nothing until the meeting browser is the
    // window's view.
    f.model->setSelectedDestination(SidebarDestination::meetings());
    f.model->selectMeeting(recorded ? m_meeting : m_written, true);
    QTRY_VERIFY(s.detail());
    s.detail()->selectTab(MeetingDetailTab::notes);
    // The capital D matters: object names are compared by case, and the guides' scroll area is
    // called "detailScroll".
    auto* scroll = s.detail()->findChild<QScrollArea*>(QStringLiteral("DetailScroll"));
    QVERIFY(scroll);
    // Waits for the notes page itself; otherwise the height measured below could be that of the
    // tab shown before.
    QTRY_VERIFY(scroll->isVisible() && s.detail()->findChild<QWidget*>(QStringLiteral("MeetingNotesView")));
    if (notice) {
        f.model->setNoticeMessage(QStringLiteral("Notas guardadas."), AppModel::NoticeKind::success);
        // The toast has to be up before anything is measured, or this row would check the same as
        // the one without a notice.
        QTRY_VERIFY(s.window->noticeToast()->isVisible());
    }
    settle();
    // A scroll area's maximum is the page's height less the viewport's, and 0 when the page fits.
    // A page 480 high in a view of 460 gives 20 and fails.
    QVERIFY2(scroll->verticalScrollBar()->maximum() == 0,
             qPrintable(QStringLiteral("the notes scroll by %1 px in a view %2 high")
                            .arg(scroll->verticalScrollBar()->maximum())
                            .arg(scroll->viewport()->height())));
    // The card takes the room left, down to the page's foot.
    auto* card = s.detail()->tabView()->findChild<QPlainTextEdit*>();
    QVERIFY(card);
    // Not scrolling is not enough, as a card shrunk to a few lines would pass too. Its lower edge
    // may end at most 40 px above the view's: in a view 460 high, at 420 or lower.
    QVERIFY(card->mapTo(scroll->viewport(), QPoint(0, card->height())).y() >= scroll->viewport()->height() - 40);
}

void SmallScreenTest::everyChipShowsItsText_data()
{
    QTest::addColumn<bool>("chat");
    QTest::newRow("chat suggestions") << true;
    QTest::newRow("meeting tabs") << false;
}

void SmallScreenTest::everyChipShowsItsText()
{
    QFETCH(bool, chat);
    if (screenSpec() != QStringLiteral("900x600x24"))
        QSKIP("checked on the small screen");
    ShellFixture f(m_data.path(), {});
    Screen s(f, false);
    QVERIFY2(s.exposed(), qPrintable(XvfbTest::windowReport(s.window)));
    // Held by their common base class, so suggestions and tabs go through the same checks below.
    QList<QAbstractButton*> chips;
    if (chat) {
        f.model->setSelectedDestination(SidebarDestination::chat());
        ChatView* view = nullptr;
        // The assignment is inside the condition so that each retry fetches the current view; a
        // pointer taken once could be that of the previous destination.
        QTRY_VERIFY((view = qobject_cast<ChatView*>(s.window->destinationView())) && view->isVisible());
        // The loop below only checks chips that exist, so a missing one would go unnoticed without
        // this count.
        QCOMPARE(view->recipeChips().size(), ChatView::recipes().size());
        for (RecipeChip* chip : view->recipeChips())
            chips << chip;
    } else {
        f.model->setSelectedDestination(SidebarDestination::meetings());
        f.model->selectMeeting(m_meeting, true);
        QTRY_VERIFY(s.detail() && s.detail()->isVisible());
        for (MeetingDetailTab tab : MeetingDetailTabs::all)
            chips << s.detail()->tabButton(tab);
    }
    settle();
    for (QAbstractButton* chip : chips) {
        QVERIFY2(chip->isVisible() && shownWhole(chip),
                 qPrintable(QStringLiteral("\"%1\" at %2 of the window, %3 wide")
                                .arg(chip->text(), describe(QRect(chip->mapTo(s.window, QPoint()), chip->size())))
                                .arg(s.window->width())));
        // A chip can be whole in the window and still be squeezed by its layout. With a hint of
        // 140 and a width of 110 it passes the check above, but has not the room it asks for its
        // text.
        QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->text()));
    }
}

void SmallScreenTest::noGuideControlUnderTheScrollBar_data()
{
    QTest::addColumn<bool>("playbooks");
    QTest::addColumn<bool>("dark");
    QTest::newRow("playbooks, dark") << true << true;
    QTest::newRow("playbooks, light") << true << false;
    QTest::newRow("templates, dark") << false << true;
}

void SmallScreenTest::noGuideControlUnderTheScrollBar()
{
    QFETCH(bool, playbooks);
    QFETCH(bool, dark);
    if (screenSpec() != QStringLiteral("900x600x24"))
        QSKIP("checked on the small screen");
    ShellFixture f(m_data.path(), {});
    Screen s(f, dark);
    QVERIFY2(s.exposed(), qPrintable(XvfbTest::windowReport(s.window)));
    f.model->setSelectedDestination(playbooks ? SidebarDestination::playbooks() : SidebarDestination::templates());
    QWidget* detail = nullptr;
    // Both destinations hold a GuideDetail, so one lookup by type serves all the rows.
    QTRY_VERIFY((detail = s.window->destinationView()->findChild<GuideDetail*>()) && detail->isVisible());
    auto* scroll = detail->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
    QVERIFY(scroll);
    settle();
    // The built-in guide is longer than the small window: its page scrolls.
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // All offending widgets are gathered first, so one failure names them all.
    const QStringList past = pastTheView(scroll);
    QVERIFY2(past.isEmpty(), qPrintable(past.join(QStringLiteral("; "))));
}

void SmallScreenTest::newAnswerIsLaidOutWhole()
{
    if (screenSpec() != QStringLiteral("900x600x24"))
        QSKIP("checked on the small screen");
    ShellFixture f(m_data.path(), {});
    Screen s(f, false);
    QVERIFY2(s.exposed(), qPrintable(XvfbTest::windowReport(s.window)));
    f.model->setSelectedDestination(SidebarDestination::chat());
    ChatView* chat = nullptr;
    QTRY_VERIFY((chat = qobject_cast<ChatView*>(s.window->destinationView())) && chat->isVisible());
    // How each answer's bubble was the first time it was painted.
    struct FirstPaint : QObject {
        // Faults are collected and checked after the event loop, as a QVERIFY cannot be used in a
        // function that returns bool.
        QStringList faults;
        // Bubbles already measured. The pointers serve only as keys and are not followed.
        QSet<const QObject*> seen;
        // A filter runs before the widget gets the event, so the geometry read here is what the
        // first frame is about to draw. It returns false on every path, so painting goes on as
        // usual.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* bubble = qobject_cast<ChatBubble*>(watched);
            if (event->type() != QEvent::Paint || !bubble || bubble->message().role != ChatMessage::Role::assistant
                || seen.contains(bubble))
                return false;
            // Marked at the first paint whatever the outcome: a later paint may follow a new
            // layout and would hide a bad first frame.
            seen.insert(bubble);
            const QRect text = bubble->textView()->geometry();
            const QRect time = bubble->timeLabel()->geometry();
            // The document's height is fractional and is rounded up: 57.2 needs a text view of at
            // least 58.
            const int textHeight = int(std::ceil(bubble->textView()->document()->size().height()));
            // Four things must hold at once: the height is the one the bubble wants for its width,
            // the text view holds its whole document, the time stands below the text, and the time
            // lies inside the bubble's outline. QRect::bottom() is the last pixel inside, so a
            // text ending at 67 allows a time starting at 68.
            const bool whole = bubble->height() == bubble->heightForWidth(bubble->width()) && text.height() >= textHeight
                && time.top() > text.bottom() && time.bottom() < bubble->height() && bubble->bubbleRect().contains(time);
            // %7 stands in the middle of the sentence but is filled last, since each arg() takes
            // the lowest numbers still left.
            if (!whole)
                faults << QStringLiteral("bubble %1 (%2 for its width), drawn %3, text %4 (its view %7 wide) holding %5, time %6")
                              .arg(describe(bubble->geometry()))
                              .arg(bubble->heightForWidth(bubble->width()))
                              .arg(describe(bubble->bubbleRect()), describe(text))
                              .arg(textHeight)
                              .arg(describe(time))
                              .arg(bubble->textView()->viewport()->width());
            return false;
        }
    } firstPaint;
    // Set on the application because the answer's bubble does not exist yet; it has to be in place
    // before send().
    qApp->installEventFilter(&firstPaint);
    // The answer here is made on this computer, at once.
    chat->setDraft(QStringLiteral("¿Cuál es el precio que pidió Andes Logística?"));
    chat->send();
    // Two bubbles: the question and its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isChatResponding() && chat->bubbles().size() == 2, 60000);
    // The answer can be ready before it is painted. Without this wait an empty fault list could
    // mean that nothing was looked at. The count is exact, so a second answer bubble painted in
    // place of the first fails as well.
    QTRY_VERIFY_WITH_TIMEOUT(firstPaint.seen.size() == 1, XvfbTest::exposeTimeoutMs);
    qApp->removeEventFilter(&firstPaint);
    QVERIFY2(firstPaint.faults.isEmpty(), qPrintable(firstPaint.faults.join(QStringLiteral("; "))));
}

void SmallScreenTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    // The first two parts of the spec: "900x600x24" gives "900x600", which keeps the pictures of
    // the two runs apart in one folder.
    const QString size = screenSpec().section(QLatin1Char('x'), 0, 1);
    const QString folder = UiTest::pictureFolder();
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // A new fixture and window for each look, so the dark pictures do not start from the light
        // window's state.
        ShellFixture f(m_data.path(), {});
        Screen s(f, dark);
        QVERIFY2(s.exposed(), qPrintable(XvfbTest::windowReport(s.window)));
        // Takes the whole screen and not just the window, so the frame and any window on top are
        // in the picture. QVERIFY leaves only this lambda: a picture that cannot be saved fails
        // the test, and the remaining ones are still tried.
        auto take = [&](const QString& name) {
            settle();
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
                folder + QStringLiteral("/screen-%1-%2-%3.png").arg(size, name, look)));
        };
        const auto destinations = std::vector<std::pair<QString, SidebarDestination>>{
            {"home", SidebarDestination::home()},          {"today", SidebarDestination::today()},
            {"meetings", SidebarDestination::meetings()},  {"favorites", SidebarDestination::favorites()},
            {"archive", SidebarDestination::archive()},    {"tasks", SidebarDestination::tasks()},
            {"chat", SidebarDestination::chat()},          {"templates", SidebarDestination::templates()},
            {"playbooks", SidebarDestination::playbooks()}, {"people", SidebarDestination::people()},
            {"companies", SidebarDestination::companies()}};
        for (const auto& [name, destination] : destinations) {
            f.model->setSelectedDestination(destination);
            take(name);
        }
        // The list above ends on another destination, so the meetings are selected again before a
        // meeting is opened.
        f.model->setSelectedDestination(SidebarDestination::meetings());
        f.model->selectMeeting(m_meeting, true);
        QTRY_VERIFY(s.detail());
        for (MeetingDetailTab tab : MeetingDetailTabs::all) {
            s.detail()->selectTab(tab);
            take(QStringLiteral("meeting-") + MeetingDetailTabs::rawValue(tab));
        }
        f.model->setSelectedDestination(SidebarDestination::chat());
        ChatView* chat = nullptr;
        QTRY_VERIFY((chat = qobject_cast<ChatView*>(s.window->destinationView())));
        chat->setDraft(QStringLiteral("¿Cuál es el precio que pidió Andes Logística?"));
        chat->send();
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->isChatResponding() && !chat->bubbles().isEmpty(), 60000);
        // Once the view has scrolled to the answer's end.
        QTRY_VERIFY(chat->bubbles().last()->mapTo(chat->messageArea()->viewport(), QPoint(0, chat->bubbles().last()->height())).y()
                    <= chat->messageArea()->viewport()->height());
        take(QStringLiteral("chat-answer"));
        f.shell->showSettings();
        SettingsWindow* settings = f.shell->settingsWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(settings, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(settings)));
        // Names for the files, matched by position with SettingsSections::all. A section added or
        // moved there needs the same change here, or the index below runs past the end or a
        // picture gets the wrong name.
        const QStringList sectionNames{"general", "recording", "intelligence", "calendar", "integrations", "privacy"};
        for (size_t i = 0; i < SettingsSections::all.size(); ++i) {
            settings->selectSection(SettingsSections::all[i]);
            take(QStringLiteral("settings-") + sectionNames[qsizetype(i)]);
        }
        settings->close();
    }
}

// A 900x600 screen and its window manager before the application starts; asked
// for pictures, the same at 1920x1080 in a second run of this program first.
int main(int argc, char** argv)
{
    // The word is also the name of the test function, so Qt Test, given the same arguments, runs
    // only that one.
    const bool pictures = argc > 1 && QByteArrayView(argv[argc - 1]) == "pictures";
    int status = 0;
    // The child finds the variable set and skips this block, so it does not start a further run.
    if (pictures && qEnvironmentVariableIsEmpty("MERIVANE_TEST_SCREEN")) {
        qputenv("MERIVANE_TEST_SCREEN", "1920x1080x24");
        // Waits for the child to end. The quotes keep a program path with spaces as one word for
        // the shell. Any result but 0 becomes 1.
        status = std::system((QByteArray("'") + argv[0] + "' pictures").constData()) == 0 ? 0 : 1;
        // Cleared so that screenSpec() falls back to the small screen for this process's own run
        // below.
        qunsetenv("MERIVANE_TEST_SCREEN");
    }
    const int own = XvfbTest::runUnderWindowManager<SmallScreenTest>(argc, argv, windowManagerRuns, screenSpec());
    // This run's own result goes first; if it is 0, a failure at the large size still makes the
    // program fail.
    return own ? own : status;
}

#include "tst_small_screen.moc"
