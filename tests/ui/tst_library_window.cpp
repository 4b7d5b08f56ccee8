// The library window over a real model: which view each destination shows, the
// sheets, the alert and the toast, the sidebar's rows and counts, the recording
// control and the floating indicator. Set MERIVANE_SCREENSHOT_DIR to also save
// pictures of the window in light and dark.
#include "AppTestSupport.h"
#include "DesktopScreens.h"
#include "ShellTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "chat/ChatView.h"
#include "clock/Clock.h"
#include "kit/ListPage.h"
#include "kit/Style.h"
#include "meeting/MeetingDetailContext.h"
#include "meeting/MeetingDetailView.h"
#include "meeting/NewFolderSheet.h"
#include "shell/DestinationViews.h"
#include "shell/FloatingAskBar.h"
#include "shell/LibraryWindow.h"
#include "shell/NoticeToast.h"
#include "shell/RecordingIndicator.h"
#include "shell/Sidebar.h"
#include "shell/WorkspaceTopBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <memory>

// Registers the optional destination with Qt's metatype system. The data tables pass their columns
// through QVariant, so addColumn, newRow and QFETCH need the type known under this name; the empty
// optional is itself a row value, tested as "none".
Q_DECLARE_METATYPE(std::optional<SidebarDestination>)

namespace {

// A fixed instant that the sample data is dated from. Tests whose result depends on the current
// time, such as clock texts and overdue tasks, also install it with ScopedClock; the others use it
// just to date meetings and folders.
const Timestamp now = Timestamp::fromReferenceSeconds(760000000);

// The fixture of most tests: a temporary library folder, a model over it and the library window
// over the model. A test changes the model or clicks in the window and then reads the other side.
// The window is built on a reference to the model, so the model has to outlive it.
struct Window {
    QTemporaryDir dir;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LibraryWindow> window;

    // With show set to false the window pointer stays null, so a test can put the model in some
    // state first and call open() afterwards. Nothing may be read through the window until then.
    explicit Window(bool show = true)
    {
        model = std::make_unique<AppModel>(makeTestServices(handles, dir.path() + QStringLiteral("/Merivane")),
                                           openTestLibrary(dir.path()));
        if (show)
            open();
    }
    // Builds a new window over the model as it is now. It can be called again after
    // window.reset(), which is how a test closes and reopens the library. It waits for exposure
    // because visibility and geometry checks need a window that is really on screen.
    void open()
    {
        window = std::make_unique<LibraryWindow>(*model, theme());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The indicator is reached through static functions and belongs to no fixture, so it is
    // dismissed by hand. The window goes next and the model last, since the window refers to the
    // model.
    ~Window()
    {
        RecordingIndicator::dismiss();
        window.reset();
        model.reset();
    }
    // One controller for the whole run, built on first use because qApp does not exist before main
    // has created the application. Its theme carries over from test to test, so a test that
    // changes it has to put it back.
    static ThemeController& theme()
    {
        static ThemeController controller(*qApp);
        return controller;
    }
};

// Makes a meeting dated a day before the fixed instant with open + done tasks, the unfinished ones
// first. With open 3 and done 2 the indexes run from 0 to 4, and the last field is true for 3 and
// 4. All of them share the one due date, or have none.
Meeting meetingWithTasks(const QString& title, int open, int done, std::optional<Timestamp> due = std::nullopt)
{
    Meeting m = testMeeting(title, now.addingSeconds(-86400));
    MeetingSummary summary;
    summary.markdown = QStringLiteral("## Resumen");
    for (int i = 0; i < open + done; ++i)
        summary.actionItems.push_back(
            {QUuid::createUuid(), QStringLiteral("Tarea %1").arg(i), std::nullopt, due, i >= open});
    m.summary = summary;
    return m;
}

// Gives back a list and not a single title, so that comparing it with one name also fails when two
// rows are highlighted at once or none is.
QStringList selectedTitles(Sidebar* sidebar)
{
    QStringList titles;
    for (SidebarRow* row : sidebar->rows())
        if (row->isSelected())
            titles << row->title();
    return titles;
}

} // namespace

// Each test that needs a window builds its own fixture, so the state that can leak from one to the
// next is what lives outside them: the shared theme controller and the floating indicator. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class LibraryWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and puts the shared controller in a known theme, so that the
    // starting colours do not hang on what the desktop prefers.
    void initTestCase()
    {
        Window::theme().setTheme(AppSettings::Theme::light);
    }
    // Runs after every test and every data row. An indicator may need the event loop to finish
    // closing, so this waits for it; one left over would be found by the next test through
    // current().
    void cleanup() { QTRY_VERIFY(!RecordingIndicator::current()); }

    void windowSizes();
    void destinations_data();
    void destinations();
    void titlesStartAtOnePlace();
    void errorAlert_data();
    void errorAlert();
    void errorRaisedBeforeTheWindowShowsAppearsWithIt();
    void noticeToast();
    void longNoticeShowsWhole();
    void noticeLinesAreEven();
    void folderSheetCreates();
    void folderSheetBlankOrCancelled_data();
    void folderSheetBlankOrCancelled();
    void searchSheetFollowsTheModel();
    void sidebarCounts_data();
    void sidebarCounts();
    void sidebarChoosing_data();
    void sidebarChoosing();
    void sidebarFoldersAndHighlight();
    void keyboardReachesSidebarListsAndTabs();
    void sidebarArrowsAndReturnChoose();
    void keyboardGoesOnToTheNewPage_data();
    void keyboardGoesOnToTheNewPage();
    void sidebarClickLeavesTheKeyboardInSight_data();
    void sidebarClickLeavesTheKeyboardInSight();
    void tabWalksEveryPageWithoutHiddenStops_data();
    void tabWalksEveryPageWithoutHiddenStops();
    void keyboardScrollsThePageItIsIn();
    void sidebarRowsComeIntoSight();
    void foldersArrivingTakeTheirPlaceInTheTabOrder();
    void focusedTextFieldsWearTheRing();
    void openedMeetingShowsTheRingToTheKeyboardOnly_data();
    void openedMeetingShowsTheRingToTheKeyboardOnly();
    void sidebarStatusLine();
    void recordingControl();
    void askBarShowsTheChat();
    void sidebarChatTakesTheKeyboard_data();
    void sidebarChatTakesTheKeyboard();
    void indicatorFollowsRecording_data();
    void indicatorFollowsRecording();
    void indicatorNotOpenedForARecordingAlreadyRunning();
    void indicatorControls();
    void themeFollowsTheSetting();
    void screenshots();
};

// The opening size and the smallest size are both checked here, and the page title test lays its
// pages out at the same two sizes. Changing either means changing both tests.
void LibraryWindowTest::windowSizes()
{
    Window w;
    QCOMPARE(w.window->minimumSize(), QSize(1020, 680));
    QCOMPARE(w.window->size(), QSize(1260, 800));
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Merivane"));
    QCOMPARE(w.window->sidebar()->width(), 178);
}

void LibraryWindowTest::destinations_data()
{
    // The ask bar column is false for the chat alone, which has a field of its own for the
    // question.
    QTest::addColumn<std::optional<SidebarDestination>>("destination");
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("askBar");
    using D = SidebarDestination;
    // With nothing selected the window falls back to the home page. The sidebar differs there: it
    // highlights no row for an empty selection.
    QTest::newRow("none") << std::optional<D>() << "HomeView" << true;
    QTest::newRow("home") << std::optional<D>(D::home()) << "HomeView" << true;
    QTest::newRow("today") << std::optional<D>(D::today()) << "SalesTodayView" << true;
    QTest::newRow("meetings") << std::optional<D>(D::meetings()) << "MeetingBrowserView" << true;
    QTest::newRow("favorites") << std::optional<D>(D::favorites()) << "MeetingBrowserView" << true;
    // The id belongs to no folder in the library. The view is picked from the kind of destination,
    // so the browser is expected even for a folder that is not there.
    QTest::newRow("folder") << std::optional<D>(D::folder(QUuid::createUuid())) << "MeetingBrowserView" << true;
    QTest::newRow("archive") << std::optional<D>(D::archive()) << "MeetingBrowserView" << true;
    QTest::newRow("tasks") << std::optional<D>(D::tasks()) << "TasksView" << true;
    QTest::newRow("chat") << std::optional<D>(D::chat()) << "ChatView" << false;
    QTest::newRow("templates") << std::optional<D>(D::templates()) << "TemplatesView" << true;
    QTest::newRow("playbooks") << std::optional<D>(D::playbooks()) << "PlaybooksView" << true;
    QTest::newRow("people") << std::optional<D>(D::people()) << "PeopleView" << true;
    QTest::newRow("companies") << std::optional<D>(D::companies()) << "CompaniesView" << true;
}

void LibraryWindowTest::destinations()
{
    QFETCH(std::optional<SidebarDestination>, destination);
    QFETCH(QString, view);
    QFETCH(bool, askBar);
    Window w;
    // From the chat, so that every row is a change and the ask bar has to come back.
    w.model->setSelectedDestination(SidebarDestination::chat());
    // Held just to compare addresses below. It may point to a view that has been replaced by then,
    // so it must not be dereferenced after the next call.
    QWidget* before = w.window->destinationView();
    w.model->setSelectedDestination(destination);
    QCOMPARE(w.window->destinationView()->objectName(), view);
    QCOMPARE(w.window->askBar()->isVisible(), askBar);
    QVERIFY(w.window->topBar()->isVisible());
    // On the chat row the destination is set to the value it already has, so a new view is not
    // asked for there. Every other row is a change and has to bring another widget.
    if (destination != SidebarDestination::chat())
        QVERIFY(w.window->destinationView() != before); // a fresh view with its initial state
    // The window opens 1260 px wide and the sidebar takes 178, so at most 1082 px are left for the
    // page. The bound of 760 catches a view that was added without being given its room.
    QVERIFY(w.window->destinationView()->width() >= 760);
}

void LibraryWindowTest::titlesStartAtOnePlace()
{
    // Switching destinations, the page title stays where it was: its first letter is
    // at one x on every page laid out in the centred column. (The chat, the templates
    // and the playbooks are a list beside a detail; their titles head the list.)
    Window w;
    using D = SidebarDestination;
    const std::vector<std::pair<const char*, D>> pages = {
        {"home", D::home()},         {"today", D::today()},       {"meetings", D::meetings()},
        {"favorites", D::favorites()}, {"archive", D::archive()}, {"folder", D::folder(QUuid::createUuid())},
        {"tasks", D::tasks()},       {"people", D::people()},     {"companies", D::companies()}};
    // The title: the topmost text in the titles' serif face.
    const QString serif = QFontInfo(ListPage::titleFont()).family();
    // Searches the current page afresh on each call, because switching the destination replaces
    // the view and its labels. It returns null when the page has no visible label in the title
    // face, which the caller reports with the page's name.
    auto title = [&]() -> QLabel* {
        QLabel* top = nullptr;
        // Labels can sit in different parents, so their own y values do not compare. Mapping each
        // to the window gives one common scale.
        auto y = [&](QLabel* label) { return label->mapTo(w.window.get(), QPoint()).y(); };
        for (QLabel* label : w.window->destinationView()->findChildren<QLabel*>()) {
            // QFontInfo names the family really used and not the one asked for, on both sides of
            // the comparison, so the title is still found where the font is missing and another is
            // substituted.
            if (!label->isVisible() || label->text().isEmpty() || QFontInfo(label->font()).family() != serif)
                continue;
            if (!top || y(label) < y(top))
                top = label;
        }
        return top;
    };
    // Measures where the contents begin, not where the label does. A label at x 300 with a left
    // contents margin of 4 starts its text at 304, and that is what the eye compares between
    // pages.
    auto textStart = [&](QLabel* label) {
        const QRect inside = label->contentsRect();
        return label->mapTo(w.window.get(), inside.topLeft()).x();
    };
    // The opening size and the smallest one. The reference position is taken anew for each, since
    // a centred column may start at another x when the window's width changes.
    for (const QSize& size : {QSize(1260, 800), QSize(1020, 680)}) {
        w.window->resize(size);
        std::optional<int> first;
        QString firstName;
        for (const auto& [name, destination] : pages) {
            w.model->setSelectedDestination(destination);
            // Resizing and switching post layout requests. Delivering them here puts the labels in
            // their final places before the topmost one is looked for.
            QApplication::sendPostedEvents();
            QLabel* heading = title();
            QVERIFY2(heading, name);
            QTRY_VERIFY(w.window->destinationView()->width() > 0);
            const int x = textStart(heading);
            // The first page of the list sets the position for the others, and its name and title
            // are kept so that a failure can tell which two pages disagree and by how much.
            if (!first) {
                first = x;
                firstName = QStringLiteral("%1 «%2»").arg(QString::fromLatin1(name), heading->text());
            }
            QVERIFY2(x == *first, qPrintable(QStringLiteral("%1 «%2» at %3, %4 at %5")
                                                 .arg(QString::fromLatin1(name), heading->text()).arg(x)
                                                 .arg(firstName).arg(*first)));
        }
    }
}

void LibraryWindowTest::errorAlert_data()
{
    // The rows are named after the two buttons of the alert. Both have to clear the error, and
    // they differ in whether the system settings are opened.
    QTest::addColumn<bool>("openSettings");
    QTest::newRow("Abrir ajustes del sistema") << true;
    QTest::newRow("OK") << false;
}

void LibraryWindowTest::errorAlert()
{
    QFETCH(bool, openSettings);
    Window w;
    // The message carries markup on purpose. With Qt's automatic text format the tags would be
    // taken as bold type and vanish from view, so the alert must be set to plain text.
    w.model->setErrorMessage(QStringLiteral("No se pudo guardar la reunión: <b>disco</b> lleno"));
    QTRY_VERIFY(w.window->errorAlert());
    QMessageBox* alert = w.window->errorAlert();
    QTRY_VERIFY(alert->isVisible());
    QCOMPARE(alert->windowTitle(), QStringLiteral("Merivane"));
    QCOMPARE(alert->text(), QStringLiteral("No se pudo guardar la reunión: <b>disco</b> lleno"));
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    QCOMPARE(w.window->openSettingsButton()->text(), QStringLiteral("Abrir ajustes del sistema"));
    QCOMPARE(w.window->okButton()->text(), QStringLiteral("OK"));

    // A second error replaces the text of the alert already shown.
    w.model->setErrorMessage(QStringLiteral("No se pudieron guardar los ajustes: x"));
    // The same dialog is expected, not a second one on top of it. Errors that come in quick
    // succession would otherwise pile up and each need closing.
    QCOMPARE(w.window->errorAlert(), alert);
    QCOMPARE(alert->text(), QStringLiteral("No se pudieron guardar los ajustes: x"));

    (openSettings ? w.window->openSettingsButton() : w.window->okButton())->click();
    // Closing works in both directions: the button empties the error in the model, and the window
    // then has no alert to give back. Either half alone would let the alert return or stay.
    QTRY_VERIFY(!w.model->errorMessage());
    QTRY_VERIFY(!w.window->errorAlert());
    using Pane = DesktopIntegration::SettingsPane;
    QCOMPARE(w.handles.desktop->openedPanes, openSettings ? QList<Pane>{Pane::privacy} : QList<Pane>{});
}

void LibraryWindowTest::errorRaisedBeforeTheWindowShowsAppearsWithIt()
{
    // No window exists yet when the error is set, so no change can be announced to it. The window
    // has to read the model's present state when it is built or shown.
    Window w(false);
    w.model->setErrorMessage(QStringLiteral("No se pudo abrir la biblioteca local: x"));
    w.open();
    QTRY_VERIFY(w.window->errorAlert());
    // Closing the alert by its window clears the error too.
    w.window->errorAlert()->close();
    QTRY_VERIFY(!w.model->errorMessage());
    // Closing the alert by its frame counts as a plain dismissal and must not act like the button
    // that opens the settings.
    QVERIFY(w.handles.desktop->openedPanes.isEmpty());
}

void LibraryWindowTest::noticeToast()
{
    Window w;
    NoticeToast* toast = w.window->noticeToast();
    QVERIFY(!toast->isVisible());
    w.model->setNoticeMessage(QStringLiteral("Ya hay una grabación en curso."));
    // Checked without waiting: presenting the toast takes effect within the model's setter.
    // isPresented() tells whether a notice is up, while isVisible() can stay true a while longer
    // after it is dismissed, as the end of this test shows.
    QVERIFY(toast->isPresented());
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->shownText(), QStringLiteral("Ya hay una grabación en curso."));
    // It settles at the foot of the content column (where the ask bar is), centred
    // on it, 18 px above the bottom edge.
    const QWidget* column = w.window->askBar()->parentWidget();
    QCOMPARE(toast->parentWidget(), column);
    // The widget is larger than the toast one sees by a shadow margin on each side, so the margin
    // is taken off. QRect::bottom() names the last row inside the rectangle, hence the + 1. In a
    // column 700 px high the visible edge has to come to rest at 682; the wait is for the move to
    // end.
    QTRY_COMPARE(toast->geometry().bottom() - NoticeToast::shadowMargin + 1, column->height() - 18);
    QCOMPARE(toast->geometry().center().x(), column->rect().center().x());

    w.model->setNoticeMessage(QStringLiteral("Ya hay una reunión procesándose."));
    // A new notice goes into the toast already shown, so the pointer taken at the start stays good
    // for the whole test.
    QCOMPARE(w.window->noticeToast(), toast);
    QVERIFY(toast->isPresented());
    QCOMPARE(toast->text(), QStringLiteral("Ya hay una reunión procesándose."));
    QCOMPARE(w.model->noticeMessage(), QStringLiteral("Ya hay una reunión procesándose."));

    // A notice's kind picks its symbol; the text and its place stay as they are.
    QCOMPARE(toast->symbol(), NoticeToast::Symbol::check);
    // The text is the same in each round, so a change of kind alone has to reach the toast.
    // Success comes last to show that the symbol goes back to the check after a warning and an
    // error.
    for (const auto& [kind, symbol] : {std::pair(AppModel::NoticeKind::warning, NoticeToast::Symbol::warning),
                                       std::pair(AppModel::NoticeKind::error, NoticeToast::Symbol::error),
                                       std::pair(AppModel::NoticeKind::success, NoticeToast::Symbol::check)}) {
        w.model->setNoticeMessage(QStringLiteral("Ya hay una reunión procesándose."), kind);
        QCOMPARE(toast->symbol(), symbol);
        QCOMPARE(toast->text(), QStringLiteral("Ya hay una reunión procesándose."));
    }

    QSignalSpy dismissed(toast, &NoticeToast::dismissed);
    // One click has to give exactly one signal and empty the model's notice. The toast stops being
    // presented at once, but it may take a moment to leave the screen, so just the last check
    // waits.
    toast->closeButton()->click();
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(!w.model->noticeMessage());
    QVERIFY(!toast->isPresented());
    QTRY_VERIFY(!toast->isVisible());
}

void LibraryWindowTest::longNoticeShowsWhole()
{
    Window w;
    // Numbered words make the text long and each word different, so a word that is dropped or
    // repeated by the line breaking shows up in the comparison. The trailing blank is trimmed
    // because the joined lines have none.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("palabra%1 ").arg(i);
    w.model->setNoticeMessage(text.trimmed());
    NoticeToast* toast = w.window->noticeToast();
    // All of it, in lines of even length.
    QStringList lines = toast->shownText().split(QLatin1Char('\n'));
    // shownText() is the notice with its line breaks put in. Joining the lines with a blank must
    // give the notice back, so a break stands for one space and no character is lost.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.join(QLatin1Char(' ')), text.trimmed());
    QVERIFY(lines.first().startsWith(QStringLiteral("palabra0 palabra1")));
    // Compares lengths in characters: the last line must be at least two thirds of the first. For
    // a first line of 60 the last needs 40, as 40 * 3 equals 60 * 2. Ordinary greedy wrapping
    // could leave a single word there.
    QVERIFY(lines.last().size() * 3 >= lines.first().size() * 2);
    // All of the text is on view, so no tip is offered. The accessible description is the notice
    // without the line breaks, which belong to the picture and not to the message.
    QVERIFY(toast->toolTip().isEmpty());
    QCOMPARE(toast->accessibleDescription(), text.trimmed());
    QTRY_COMPARE(toast->geometry().bottom() - NoticeToast::shadowMargin + 1, toast->parentWidget()->height() - 18);

    // A text longer than the window can hold is cut; what is cut off stays readable:
    // hovering the text shows all of it, and a screen reader is given all of it.
    QString endless;
    for (int i = 0; i < 600; ++i)
        endless += QStringLiteral("palabra%1 ").arg(i);
    w.model->setNoticeMessage(endless.trimmed());
    lines = toast->shownText().split(QLatin1Char('\n'));
    // The ellipsis character at the end of the last line marks the text as cut.
    QVERIFY(lines.last().endsWith(QChar(0x2026)));
    // The height without the shadow at top and bottom must stay within the allowed share of the
    // column. The wait gives the toast time to take its new size.
    QTRY_VERIFY(toast->geometry().height() - 2 * NoticeToast::shadowMargin
                <= toast->parentWidget()->height() * NoticeToast::maximumHeightShare);
    QCOMPARE(toast->accessibleDescription(), endless.trimmed());
    QLabel* shown = nullptr;
    // The label is found by its text, because the tip has to come from hovering the words
    // themselves and not merely from the toast around them.
    for (QLabel* l : toast->findChildren<QLabel*>())
        if (l->text() == toast->shownText())
            shown = l;
    QVERIFY(shown);
    const QPoint at = shown->rect().center();
    // Sends the event Qt would send after the pointer has rested on the label, with the point in
    // both local and screen coordinates. No real pointer has to be moved and no hover delay waited
    // for.
    QHelpEvent hover(QEvent::ToolTip, at, shown->mapToGlobal(at));
    QApplication::sendEvent(shown, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tip may be written as rich text so that it wraps. Turning it into plain text first
    // compares the words and leaves its markup out.
    QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), endless.trimmed());
    // The tip belongs to the application and not to the toast, so it is taken down here rather
    // than left over the checks that follow.
    QToolTip::hideText();

    // Text that looks like markup is shown as written.
    const QString marked = text.trimmed() + QStringLiteral(" <b>x</b> & y");
    w.model->setNoticeMessage(marked);
    QCOMPARE(toast->shownText().split(QLatin1Char('\n')).join(QLatin1Char(' ')), marked);

    // A short notice is one line and needs no tip.
    w.model->setNoticeMessage(QStringLiteral("Ya hay una grabación en curso."));
    QCOMPARE(toast->shownText(), QStringLiteral("Ya hay una grabación en curso."));
    // The tip set for the cut notice has to go again, or hovering this one would show the old
    // text.
    QVERIFY(toast->toolTip().isEmpty());
    QCOMPARE(toast->accessibleDescription(), QStringLiteral("Ya hay una grabación en curso."));
}

void LibraryWindowTest::noticeLinesAreEven()
{
    // At every width a window may leave (from the narrowest window's): the whole text, no line wider than the room,
    // and none a scrap beside the others (as a lone "A" above the rest).
    const QFont font = QApplication::font();
    // The same font is given to the line breaking and to the measuring below, so both work with
    // the same widths.
    const QFontMetrics metrics(font);
    for (const QString& text :
         {QStringLiteral("A los 00:34 volvió el servidor de sonido: la grabación siguió en silencio durante 12 s."),
          QStringLiteral("No se pudo abrir Configuración del sistema: este escritorio no tiene un programa de configuración "
                         "instalado. El micrófono y el audio del equipo se eligen en la configuración de sonido."),
          QStringLiteral("Reunión exportada a Markdown.")}) {
        // Steps through the possible widths 10 px at a time. A break that is good at one width can
        // leave a short remainder at the next, so a single width would prove little.
        for (int width = 300; width <= NoticeToast::maximumTextWidth; width += 10) {
            const QStringList lines = NoticeToast::evenLines(text, font, width, 20);
            // Built for the failure message: the width and the lines with a bar between them are
            // enough to reproduce a bad break by hand.
            const QString where = QStringLiteral("%1 px: %2").arg(width).arg(lines.join(QLatin1String(" | ")));
            QVERIFY2(lines.join(QLatin1Char(' ')) == text, qPrintable(where));
            int widest = 0;
            for (const QString& line : lines)
                widest = qMax(widest, metrics.horizontalAdvance(line));
            // Widths are measured in pixels here, so long and short letters count for what they
            // are. No line may exceed the room it was given.
            QVERIFY2(widest <= width, qPrintable(where));
            // Each line has to be at least half as wide as the widest one: when that is 280 px,
            // none may be under 140. A text that fits on one line passes, since it is compared
            // with itself.
            for (const QString& line : lines)
                QVERIFY2(metrics.horizontalAdvance(line) * 2 >= widest, qPrintable(where));
        }
    }
}

void LibraryWindowTest::folderSheetCreates()
{
    Window w;
    QVERIFY(!w.window->newFolderSheet());
    w.window->sidebar()->addFolderButton()->click();
    NewFolderSheet* sheet = w.window->newFolderSheet();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // The name field must have the keyboard without a click, so that the user can type at once.
    // Focus arrives with the window system's activation, hence the wait.
    QTRY_COMPARE(QApplication::focusWidget(), sheet->nameField());
    QCOMPARE(sheet->nameField()->placeholderText(), QStringLiteral("Nombre de la carpeta"));

    QVERIFY(!sheet->createButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), QStringLiteral(" \t "));
    QVERIFY(!sheet->createButton()->isEnabled());
    // The name gets blanks around it on purpose: the folder is expected below as "Clientes", so
    // the name is trimmed when the folder is made.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Clientes  "));
    QVERIFY(sheet->createButton()->isEnabled());
    sheet->createButton()->click();

    // Checked without waiting: the folder is in the model by the time the click returns. So are
    // the two resets below, and just the sheet itself may take longer to go.
    QCOMPARE(w.model->folders().size(), size_t(1));
    QCOMPARE(w.model->folders().front().name, QStringLiteral("Clientes"));
    QVERIFY(!w.window->isCreatingFolder());
    QVERIFY(w.window->folderName().isEmpty());
    QTRY_VERIFY(!w.window->newFolderSheet());
    // The new folder is listed, not selected.
    QVERIFY(w.window->sidebar()->row(QStringLiteral("Clientes")));
    QCOMPARE(w.model->selectedDestination(), SidebarDestination::home());

    // Opening the sheet a second time proves that creating a folder emptied the stored name, so
    // the last folder's name is not offered again.
    w.window->sidebar()->addFolderButton()->click();
    QVERIFY(w.window->newFolderSheet());
    QCOMPARE(w.window->newFolderSheet()->nameField()->text(), QString());
}

void LibraryWindowTest::folderSheetBlankOrCancelled_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    // What the window still holds as the name after the sheet has closed, which is also what the
    // next sheet starts with.
    QTest::addColumn<QString>("kept");
    QTest::newRow("Return with a blank name") << "   " << "return" << "";
    QTest::newRow("Return with an empty name") << "" << "return" << "";
    QTest::newRow("Cancelar") << "Proyecto" << "cancel" << "";
    QTest::newRow("Return on Cancelar") << "Proyecto" << "return on cancel" << "";
    // Closed without either button: the sheet goes, the typed name waits.
    QTest::newRow("Escape") << "Proyecto" << "escape" << "Proyecto";
}

void LibraryWindowTest::folderSheetBlankOrCancelled()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, kept);
    Window w;
    // Opens the sheet by the window's own state instead of the sidebar button, so the test starts
    // from the flag that it checks again at the end.
    w.window->setCreatingFolder(true);
    NewFolderSheet* sheet = w.window->newFolderSheet();
    QTRY_VERIFY(sheet->isVisible());
    QTest::keyClicks(sheet->nameField(), typed);
    if (how == QLatin1String("return"))
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    else if (how == QLatin1String("cancel"))
        sheet->cancelButton()->click();
    else if (how == QLatin1String("return on cancel")) {
        // The sheet is a window of its own, and a button in it can take the focus only while that
        // window is active. The key then has to act on the focused Cancelar and not on the sheet's
        // default button, which would create the folder.
        QApplication::setActiveWindow(sheet);
        UiTest::keyboardFocus(sheet->cancelButton());
        QTRY_VERIFY(sheet->cancelButton()->hasFocus());
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    } else
        QTest::keyClick(sheet, Qt::Key_Escape);
    // However the sheet was closed, the same three things hold: it is gone, the flag is off and no
    // folder was made. A flag left on would keep the window believing that a sheet is open.
    QTRY_VERIFY(!w.window->newFolderSheet());
    QVERIFY(!w.window->isCreatingFolder());
    QVERIFY(w.model->folders().empty());
    QCOMPARE(w.window->folderName(), kept);
    // Opens the sheet again to show that the stored name is really used: after Escape the field
    // holds "Proyecto", and in the other rows it is empty.
    w.window->setCreatingFolder(true);
    QCOMPARE(w.window->newFolderSheet()->nameField()->text(), kept);
}

void LibraryWindowTest::searchSheetFollowsTheModel()
{
    Window w;
    w.window->sidebar()->searchButton()->click();
    // The button does not open the sheet itself: it sets the flag in the model, and the window
    // follows the flag. That is why the same sheet can be opened without any button, as below.
    QVERIFY(w.model->isSearchPresented());
    QTRY_VERIFY(w.window->searchSheet());
    QDialog* sheet = w.window->searchSheet();
    QCOMPARE(sheet->objectName(), QStringLiteral("GlobalSearchView"));
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // Rejecting the dialog has to clear the flag in the model. Were it left set, asking for the
    // search again would be no change and nothing would appear.
    sheet->reject();
    QTRY_VERIFY(!w.model->isSearchPresented());
    QTRY_VERIFY(!w.window->searchSheet());

    // Asked for by the command while no window showed it: shown with the window.
    w.window.reset();
    // The flag is raised while there is no window, so the new window must look at its value when
    // it opens and cannot rely on hearing the change.
    w.model->setIsSearchPresented(true);
    w.open();
    QTRY_VERIFY(w.window->searchSheet());
    // The other direction: clearing the flag from outside closes the sheet without the user
    // touching it.
    w.model->setIsSearchPresented(false);
    QTRY_VERIFY(!w.window->searchSheet());
}

void LibraryWindowTest::sidebarCounts_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("done");
    QTest::addColumn<QString>("tasks");
    QTest::addColumn<QString>("today");
    QTest::newRow("3 open, 2 done") << 3 << 2 << "3" << "3";
    // A count of zero is shown as an empty text and not as "0".
    QTest::newRow("none open") << 0 << 2 << "" << "";
    QTest::newRow("one open") << 1 << 0 << "1" << "1";
}

void LibraryWindowTest::sidebarCounts()
{
    QFETCH(int, open);
    QFETCH(int, done);
    QFETCH(QString, tasks);
    QFETCH(QString, today);
    // Whether a task is overdue depends on the current time. With the clock fixed, a due date
    // three days earlier is overdue on whatever day the test runs.
    ScopedClock clock(now);
    Window w;
    // Overdue tasks are also the "Hoy" entries; an archived meeting counts nowhere.
    Meeting archived = meetingWithTasks(QStringLiteral("Archivada"), 4, 0, now.addingSeconds(-3 * 86400));
    // Its four open tasks would give the mistake away: were they counted, the first row of the
    // table would show 7 instead of 3.
    archived.isArchived = true;
    AppModelTestAccess(*w.model).setMeetings({meetingWithTasks(QStringLiteral("Demo"), open, done, now.addingSeconds(-3 * 86400)), archived});
    Sidebar* sidebar = w.window->sidebar();
    QCOMPARE(sidebar->row(QStringLiteral("Tareas"))->countText(), tasks);
    QCOMPARE(sidebar->row(QStringLiteral("Hoy"))->countText(), today);
    // These rows carry no number even though the library holds meetings, one of them archived.
    // Counts are kept for work that is still waiting.
    for (const char* title : {"Inicio", "Mis notas", "Chat", "Favoritas", "Archivadas"})
        QCOMPARE(sidebar->row(QString::fromLatin1(title))->countText(), QString());
}

void LibraryWindowTest::sidebarChoosing_data()
{
    QTest::addColumn<QString>("row");
    // True for the rows that lead to a list of meetings. Choosing one of them has to show the
    // list, so an opened meeting is dropped; the other pages leave the selection for later.
    QTest::addColumn<bool>("clearsMeeting");
    QTest::newRow("Mis notas") << "Mis notas" << true;
    QTest::newRow("Notas privadas") << "Notas privadas" << true;
    QTest::newRow("Favoritas") << "Favoritas" << true;
    QTest::newRow("Archivadas") << "Archivadas" << true;
    QTest::newRow("folder") << "Clientes" << true;
    QTest::newRow("Hoy") << "Hoy" << false;
    QTest::newRow("Chat") << "Chat" << false;
    QTest::newRow("Tareas") << "Tareas" << false;
}

void LibraryWindowTest::sidebarChoosing()
{
    QFETCH(QString, row);
    QFETCH(bool, clearsMeeting);
    Window w;
    // Gives the sidebar the row that the "folder" line of the table clicks. Without it row() would
    // find nothing under that title.
    AppModelTestAccess(*w.model).setFolders({MeetingFolder{QUuid::createUuid(), QStringLiteral("Clientes"), now}});
    const QUuid meetingID = QUuid::createUuid();
    // No meeting has this id. The test looks only at whether the selection survives the click, so
    // an id is enough.
    w.model->setSelectedMeetingID(meetingID);
    SidebarRow* chosen = w.window->sidebar()->row(row);
    QVERIFY(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton);
    QCOMPARE(w.model->selectedDestination(), chosen->destination());
    // Compares the whole optional, so a kept selection must be the same meeting and not just any.
    QCOMPARE(w.model->selectedMeetingID(), clearsMeeting ? std::nullopt : std::optional<QUuid>(meetingID));
    // One destination is current: of the two rows of the meetings, the one chosen.
    QCOMPARE(selectedTitles(w.window->sidebar()), QStringList{row});
}

namespace {
// Every widget the focus visits while Tab is pressed `presses` times from `start`.
QList<QWidget*> tabWalk(QWidget* start, int presses)
{
    UiTest::keyboardFocus(start);
    // The starting widget counts as reached, so the list holds one entry more than there were
    // presses: 60 presses give 61.
    QList<QWidget*> reached{QApplication::focusWidget()};
    for (int i = 0; i < presses; ++i) {
        // The key goes to whichever widget has the focus by then, as a real keyboard's would. The
        // walk therefore needs some widget to hold the focus at each step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    return reached;
}

// T is a pointer type, as qobject_cast wants it: reachesA<PageListView*>(list) is true when at
// least one widget in the walk is such a list.
template <typename T>
bool reachesA(const QList<QWidget*>& reached)
{
    return std::any_of(reached.begin(), reached.end(), [](QWidget* w) { return qobject_cast<T>(w) != nullptr; });
}
} // namespace

void LibraryWindowTest::focusedTextFieldsWearTheRing()
{
    // A focused text field shows the 2 px ring every other control shows, in its own
    // rounded shape or in the capsule it is drawn in.
    Window w;
    // Qt gives the keyboard focus only inside the active window, so the window is activated and
    // waited for before any focus is set or any ring looked for.
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    const QColor ring = Style::focusRingColor(ListPage::paletteFor(w.window.get()));
    // The colour one pixel in from the left edge, halfway down.
    auto ringed = [&ring](QWidget* shape) { return UiTest::showsRingAt(shape, QPoint(1, shape->height() / 2), ring); };

    w.model->setSelectedDestination(SidebarDestination::meetings());
    QLineEdit* filter = nullptr;
    // The assignment sits inside the condition because the macro evaluates it again on each try.
    // The search is repeated until the page has been built and its field is visible.
    QTRY_VERIFY((filter = w.window->findChild<QLineEdit*>(QStringLiteral("ListSearchField"))) && filter->isVisible());
    // Taken before the field has the focus. If the ring's colour were there already, finding it
    // afterwards would prove nothing. The parent is examined because it draws the capsule around
    // the field.
    QVERIFY(!ringed(filter->parentWidget()));
    // A reason other than Tab is given on purpose: a text field has to wear the ring however the
    // focus came to it.
    UiTest::keyboardFocus(filter, Qt::OtherFocusReason);
    QTRY_VERIFY(filter->hasFocus());
    QVERIFY(ringed(filter->parentWidget()));

    w.window->setCreatingFolder(true);
    QTRY_VERIFY(w.window->newFolderSheet() && w.window->newFolderSheet()->isVisible());
    auto* name = w.window->newFolderSheet()->findChild<QLineEdit*>();
    QVERIFY(name);
    // The sheet is a separate window, so activating the main one earlier does not serve its field.
    QApplication::setActiveWindow(w.window->newFolderSheet());
    UiTest::keyboardFocus(name, Qt::OtherFocusReason);
    QTRY_VERIFY(name->hasFocus());
    QVERIFY(ringed(name));
    w.window->setCreatingFolder(false);
}

void LibraryWindowTest::openedMeetingShowsTheRingToTheKeyboardOnly_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ringed");
    QTest::newRow("clicked in the list") << "click" << false;
    QTest::newRow("Return on its row") << "return" << true;
}

void LibraryWindowTest::openedMeetingShowsTheRingToTheKeyboardOnly()
{
    // The opened meeting's first control ("Mis notas") takes the keyboard either
    // way; it wears the ring only for the keyboard, until a key is used after the click.
    QFETCH(QString, how);
    QFETCH(bool, ringed);
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    const Meeting meeting = testMeeting(QStringLiteral("Demo"), now.addingSeconds(-3600));
    AppModelTestAccess(*w.model).setMeetings({meeting});
    w.model->setSelectedDestination(SidebarDestination::meetings());
    PageListView* list = nullptr;
    QTRY_VERIFY((list = w.window->destinationView()->findChild<PageListView*>()) && list->isVisible());
    QTRY_VERIFY(list->model()->rowCount() > 0);
    const QModelIndex row = list->model()->index(0, 0);
    if (how == QLatin1String("click")) {
        // Puts the application in the state that follows a key press, so it is the click itself
        // that has to turn the ring off. Otherwise the ring could be missing simply because no key
        // had been used yet.
        UiTest::useTheKeyboard();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    } else {
        // The mirror case: a mouse click comes first, so the ring can be owed only to the keyboard
        // use that follows.
        QTest::mouseClick(w.window->sidebar()->row(QStringLiteral("Mis notas")), Qt::LeftButton);
        UiTest::keyboardFocus(list);
        QTRY_VERIFY(list->hasFocus());
        // Return opens the current row, so one has to be current before the key is sent.
        list->setCurrentIndex(row);
        QTest::keyClick(list, Qt::Key_Return);
    }
    MeetingDetailView* detail = nullptr;
    // Opening the meeting replaces what the page shows, and the detail is searched for again on
    // each try until it is visible. The list pointer from above is not used after this.
    QTRY_VERIFY((detail = w.window->destinationView()->findChild<MeetingDetailView*>()) && detail->isVisible());
    auto* back = detail->findChild<QToolButton*>(QStringLiteral("DetailBackButton"));
    QVERIFY(back);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(back));
    const QColor ring = Style::focusRingColor(ListPage::paletteFor(w.window.get()));
    // One pixel in from the left edge and halfway down, where the ring runs along a straight side
    // and a rounded corner cannot hide it.
    const QPoint edge(1, back->height() / 2);
    QCOMPARE(UiTest::showsRingAt(back, edge, ring), ringed);
    // The keyboard row has its answer. What follows concerns the state after a click, when the
    // ring has still to be brought back.
    if (ringed)
        return;
    // A lone modifier (as for a Ctrl+click) is not the keyboard in use.
    QTest::keyClick(back, Qt::Key_Control);
    QVERIFY(!UiTest::showsRingAt(back, edge, ring));
    // Tab on and back: the ring shows again, on every stop.
    QTest::keyClick(back, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    // Tab must lead somewhere else first. With a single stop, the way back would test nothing.
    QVERIFY(next && next != back);
    QTest::keyClick(next, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(back));
    QVERIFY(UiTest::showsRingAt(back, edge, ring));
}

void LibraryWindowTest::keyboardReachesSidebarListsAndTabs()
{
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    const Meeting meeting = meetingWithTasks(QStringLiteral("Demo"), 2, 0);
    AppModelTestAccess(*w.model).setMeetings({meeting});
    Sidebar* sidebar = w.window->sidebar();

    // The tasks page: the sidebar's search and rows, then the list, which Enter opens.
    w.model->setSelectedDestination(SidebarDestination::tasks());
    // Only membership is checked afterwards, so it does no harm when the walk comes round and
    // passes a widget more than once.
    QList<QWidget*> reached = tabWalk(sidebar->searchButton(), 60);
    QVERIFY(reached.contains(sidebar->searchButton()));
    for (const QString& title : {QStringLiteral("Inicio"), QStringLiteral("Tareas"), QStringLiteral("Archivadas")})
        QVERIFY2(reached.contains(sidebar->row(title)), qPrintable(title));
    QVERIFY(reachesA<PageListView*>(reached));
    // The result is dereferenced without a check because the line above has already shown that the
    // walk holds such a list.
    auto* list = qobject_cast<PageListView*>(*std::find_if(reached.begin(), reached.end(),
                                                             [](QWidget* x) { return qobject_cast<PageListView*>(x); }));
    UiTest::keyboardFocus(list);
    // The sample meeting has two open tasks, so the list has rows 0 and 1, and one press of Down
    // takes it from the first to the second.
    QCOMPARE(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(w.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    // A task has no page of its own: Return on it leads to the meetings with the task's meeting
    // selected.
    QCOMPARE(w.model->selectedMeetingID(), std::optional(meeting.id));

    // The meeting's detail: its tab chips take the focus in turn, Space chooses one.
    MeetingDetailView* detail = nullptr;
    QTRY_VERIFY((detail = w.window->findChild<MeetingDetailView*>()) != nullptr);
    // The page has changed since the first walk, so the stops are collected anew from the same
    // starting point.
    reached = tabWalk(sidebar->searchButton(), 150);
    // The chips are one group, as radio buttons are: Tab reaches the chosen one,
    // Left and Right move through the others and choose them.
    QAbstractButton* summaryChip = detail->tabButton(MeetingDetailTab::summary);
    QVERIFY(summaryChip->isChecked());
    QVERIFY(reached.contains(summaryChip));
    QAbstractButton* chip = summaryChip;
    UiTest::keyboardFocus(chip);
    // Starts at 1 because the summary chip, the first one, already has the focus. Each Right moves
    // on by one and chooses the chip it lands on, so after the loop the last chip is chosen.
    for (std::size_t i = 1; i < MeetingDetailTabs::all.size(); ++i) {
        QTest::keyClick(chip, Qt::Key_Right);
        chip = detail->tabButton(MeetingDetailTabs::all[i]);
        QTRY_VERIFY2(chip->hasFocus(), qPrintable(MeetingDetailTabs::title(MeetingDetailTabs::all[i])));
        QVERIFY(chip->isChecked());
    }
    // From the last chip, Left goes back by one, and followUp is the one before it in the order of
    // MeetingDetailTabs::all.
    QTest::keyClick(chip, Qt::Key_Left);
    QTRY_VERIFY(detail->tabButton(MeetingDetailTab::followUp)->isChecked());
}

void LibraryWindowTest::sidebarArrowsAndReturnChoose()
{
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    AppModelTestAccess(*w.model).setFolders({MeetingFolder{QUuid::createUuid(), QStringLiteral("Clientes"), now}});
    w.model->setSelectedDestination(SidebarDestination::home());
    Sidebar* sidebar = w.window->sidebar();
    QTRY_VERIFY(sidebar->row(QStringLiteral("Clientes")) && sidebar->row(QStringLiteral("Clientes"))->isVisible());
    // Down walks the rows in the order shown, folders included, and stops at the last.
    const QList<SidebarRow*> rows = sidebar->rows();
    UiTest::keyboardFocus(rows.first());
    // Presses Down twice more than there are steps. With 10 rows, i runs from 1 to 11; at 10 and
    // 11 the expected index is held at 9, so the focus must stay on the last row and not wrap
    // round to the first.
    for (int i = 1; i < rows.size() + 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        auto* at = qobject_cast<SidebarRow*>(QApplication::focusWidget());
        QVERIFY(at);
        QCOMPARE(at->title(), rows[std::min<int>(i, rows.size() - 1)]->title());
    }
    // From the last row, size - 4 presses lead to index 3: with 10 rows, 9 - 6 = 3. The fourth row
    // is the chat, however many folders there are.
    for (int i = 0; i < rows.size() - 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), sidebar->row(QStringLiteral("Chat")));
    // Moving the focus chooses nothing; Return does.
    QCOMPARE(w.model->selectedDestination(), std::optional(SidebarDestination::home()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(w.model->selectedDestination(), std::optional(SidebarDestination::chat()));
    // (The chat may take the focus for its field; the rows go on from where they were.)
    QTest::keyClick(sidebar->row(QStringLiteral("Chat")), Qt::Key_Down);
    // Down goes from here straight to the first folder. The button for adding a folder lies
    // between the two for Tab, but the arrows pass it by because they move among rows.
    QTest::keyClick(sidebar->row(QStringLiteral("Notas privadas")), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), sidebar->row(QStringLiteral("Clientes")));
    // The Enter key of the number pad has to choose a row just as Return does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QCOMPARE(w.model->selectedDestination(), std::optional(sidebar->row(QStringLiteral("Clientes"))->destination()));
    // The search button opens the palette from the keyboard as well.
    UiTest::keyboardFocus(sidebar->searchButton());
    QTest::keyClick(sidebar->searchButton(), Qt::Key_Return);
    QTRY_VERIFY(w.model->isSearchPresented());
}

void LibraryWindowTest::keyboardGoesOnToTheNewPage_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("another row of the sidebar clicked") << "click";
    QTest::newRow("Return on a task opens its meeting") << "return";
}

void LibraryWindowTest::keyboardGoesOnToTheNewPage()
{
    // With the keyboard in the tasks list, the page is replaced: the keyboard goes
    // on in the new page instead of being lost with the old one.
    QFETCH(QString, how);
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    const Meeting meeting = meetingWithTasks(QStringLiteral("Demo"), 2, 0);
    AppModelTestAccess(*w.model).setMeetings({meeting});
    w.model->setSelectedDestination(SidebarDestination::tasks());
    PageListView* list = nullptr;
    QTRY_VERIFY((list = w.window->destinationView()->findChild<PageListView*>()) && list->isVisible());
    UiTest::keyboardFocus(list);
    QTRY_VERIFY(list->hasFocus());
    // Two ways for the old page to go: in one the sidebar replaces it from outside, in the other a
    // key pressed in the page itself does.
    if (how == QLatin1String("click")) {
        QTest::mouseClick(w.window->sidebar()->row(QStringLiteral("Personas")), Qt::LeftButton);
        QCOMPARE(w.model->selectedDestination(), std::optional(SidebarDestination::people()));
    } else {
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(w.window->destinationView()->findChild<MeetingDetailView*>());
    }
    // When the focused widget is removed, the application can be left with no focus at all, and
    // keys typed then go nowhere. That is the case this guards against; the next checks ask for a
    // visible widget within the new page.
    QTRY_VERIFY(QApplication::focusWidget());
    QVERIFY(w.window->destinationView()->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(QApplication::focusWidget()->isVisible());
}

void LibraryWindowTest::sidebarClickLeavesTheKeyboardInSight_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("clicked");
    // Where the keyboard ends: on the clicked "row", or in the "page" shown.
    QTest::addColumn<QString>("lands");
    QTest::newRow("sidebar search button") << "search" << "Tareas" << "row";
    QTest::newRow("top bar button") << "topBar" << "Personas" << "row";
    QTest::newRow("another sidebar row") << "row" << "Plantillas" << "row";
    QTest::newRow("nowhere") << "nowhere" << "Empresas" << "row";
    QTest::newRow("the page, its own row clicked again") << "page" << "Tareas" << "page";
    QTest::newRow("a meeting's detail, its list clicked") << "detail" << "Mis notas" << "page";
}

// The rule behind the table: if the keyboard was in the page, it stays in the page shown after the
// click, and in the other cases it goes to the clicked row. The chat is tested apart, since it
// takes the keyboard for its own field.
void LibraryWindowTest::sidebarClickLeavesTheKeyboardInSight()
{
    QFETCH(QString, from);
    QFETCH(QString, clicked);
    QFETCH(QString, lands);
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    const Meeting meeting = meetingWithTasks(QStringLiteral("Demo"), 2, 0);
    AppModelTestAccess(*w.model).setMeetings({meeting});
    Sidebar* sidebar = w.window->sidebar();
    QWidget* start = nullptr;
    if (from == QLatin1String("search")) {
        start = sidebar->searchButton();
    } else if (from == QLatin1String("topBar")) {
        // Takes the last button that fits, which is enough here. Buttons that are hidden or that
        // Tab does not stop at are passed over, since the keyboard could not have been on them.
        for (auto* button : w.window->topBar()->findChildren<QAbstractButton*>())
            if (button->isVisible() && (button->focusPolicy() & Qt::TabFocus))
                start = button;
    } else if (from == QLatin1String("row")) {
        start = sidebar->row(QStringLiteral("Hoy"));
    } else if (from == QLatin1String("page")) {
        w.model->setSelectedDestination(SidebarDestination::tasks());
        QTRY_VERIFY((start = w.window->destinationView()->findChild<PageListView*>()) && start->isVisible());
    } else if (from == QLatin1String("detail")) {
        w.model->selectMeeting(meeting.id, true);
        MeetingDetailView* detail = nullptr;
        QTRY_VERIFY((detail = w.window->destinationView()->findChild<MeetingDetailView*>()) && detail->isVisible());
        // Any visible text field of the detail will do as a starting place, because it disappears
        // when the list takes the detail's place.
        for (auto* field : detail->findChildren<QLineEdit*>())
            if (field->isVisible())
                start = field;
    }
    // If no starting widget was found, the other branch fails the test unless the row is
    // "nowhere". So a row cannot pass without having put the keyboard where its name says.
    if (start) {
        UiTest::keyboardFocus(start);
        QTRY_VERIFY(start->hasFocus());
    } else {
        QVERIFY(from == QLatin1String("nowhere"));
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        QVERIFY(!QApplication::focusWidget());
    }

    SidebarRow* row = sidebar->row(clicked);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QCOMPARE(w.model->selectedDestination(), std::optional(row->destination()));
    // Lets queued focus changes run before looking, because the focus may be moved after the
    // click's own handler has returned.
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    // A hidden widget can still hold the focus, and the user would then type without seeing where.
    // The class name in the message tells which one it was.
    QVERIFY2(focus->isVisible(), focus->metaObject()->className());
    if (lands == QLatin1String("row"))
        QCOMPARE(focus, static_cast<QWidget*>(row));
    else
        QVERIFY2(w.window->destinationView()->isAncestorOf(focus), focus->metaObject()->className());
}

void LibraryWindowTest::tabWalksEveryPageWithoutHiddenStops_data()
{
    QTest::addColumn<std::optional<SidebarDestination>>("destination");
    QTest::addColumn<bool>("meetingOpen");
    using D = SidebarDestination;
    // With the flag false the destination alone decides the page. With it true the meeting is
    // selected instead, and the destination column is not read.
    QTest::newRow("home") << std::optional<D>(D::home()) << false;
    QTest::newRow("today") << std::optional<D>(D::today()) << false;
    QTest::newRow("meetings") << std::optional<D>(D::meetings()) << false;
    QTest::newRow("a meeting's detail") << std::optional<D>(D::meetings()) << true;
    QTest::newRow("tasks") << std::optional<D>(D::tasks()) << false;
    QTest::newRow("chat") << std::optional<D>(D::chat()) << false;
    QTest::newRow("templates") << std::optional<D>(D::templates()) << false;
    QTest::newRow("playbooks") << std::optional<D>(D::playbooks()) << false;
    QTest::newRow("people") << std::optional<D>(D::people()) << false;
    QTest::newRow("companies") << std::optional<D>(D::companies()) << false;
}

void LibraryWindowTest::tabWalksEveryPageWithoutHiddenStops()
{
    // Tab from the sidebar's search goes round the whole window and back, through
    // the page, each stop showing that it has the keyboard.
    QFETCH(std::optional<SidebarDestination>, destination);
    QFETCH(bool, meetingOpen);
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    Meeting meeting = meetingWithTasks(QStringLiteral("Demo"), 2, 0, now.addingSeconds(-86400));
    // Participants, a transcript, a decision and a link in the summary fill the detail and the
    // people and companies pages, so the walk goes past real contents and not empty pages.
    meeting.participants = {{QUuid::createUuid(), QStringLiteral("Ana Rojas"), std::nullopt, QStringLiteral("Andes SpA")},
                            {QUuid::createUuid(), QStringLiteral("Luis Soto"), std::nullopt, QStringLiteral("Maipú Ltda")}};
    meeting.transcript = QStringLiteral("Hablamos del precio.");
    meeting.summary->markdown = QStringLiteral("## Resumen\n\nSe habló del [precio](https://example.com/precio).");
    meeting.summary->decisions = {QStringLiteral("Subir el precio en marzo")};
    AppModelTestAccess(*w.model).setMeetings({meeting});
    if (meetingOpen)
        w.model->selectMeeting(meeting.id, true);
    else
        w.model->setSelectedDestination(destination);
    // Lets the page finish building first. Controls that arrive in the middle of the walk would
    // change its order.
    ViewTest::drainEvents();
    QWidget* start = w.window->sidebar()->searchButton();
    UiTest::keyboardFocus(start);
    QTRY_VERIFY(start->hasFocus());
    QList<QWidget*> stops;
    // The helper makes the checks at each stop and fills the list. The round begins and ends at
    // the search button.
    UiTest::tabRound(w.window.get(), start, &stops);
    // A failed check inside the helper returns from the helper only, so the test has to look for
    // the failure and stop here itself.
    if (QTest::currentTestFailed())
        return;
    // Without this, a round that went through the sidebar and the top bar but skipped the page
    // would pass as well.
    QVERIFY(std::any_of(stops.cbegin(), stops.cend(),
                        [&w](QWidget* stop) { return w.window->destinationView()->isAncestorOf(stop); }));
}

void LibraryWindowTest::keyboardScrollsThePageItIsIn()
{
    // A long home page: Shift+Tab from the sidebar reaches its last meeting, which
    // comes into sight; the page keys on it scroll the page.
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // Thirty meetings an hour apart make the page taller than its viewport, which the test needs:
    // without a scroll range there would be nothing to observe.
    std::vector<Meeting> meetings;
    for (int i = 0; i < 30; ++i)
        meetings.push_back(testMeeting(QStringLiteral("Reunión %1").arg(i), now.addingSeconds(-3600.0 * (i + 1))));
    AppModelTestAccess(*w.model).setMeetings(meetings);
    w.model->setSelectedDestination(SidebarDestination::home());
    auto* area = w.window->destinationView()->findChild<QScrollArea*>();
    QVERIFY(area);
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QScrollBar* bar = area->verticalScrollBar();
    // The page starts at the top, so a later value above 0 can come only from the focus having
    // moved.
    QCOMPARE(bar->value(), 0);

    QWidget* start = w.window->sidebar()->searchButton();
    UiTest::keyboardFocus(start);
    QTRY_VERIFY(start->hasFocus());
    // The search button comes first in the window's order, so going backwards from it wraps round
    // to the last stop, at the foot of the page.
    QTest::keyClick(start, Qt::Key_Backtab);
    QWidget* last = QApplication::focusWidget();
    QVERIFY(last && area->widget()->isAncestorOf(last));
    QTRY_VERIFY(bar->value() > 0);
    // The widget's rectangle in the coordinates of the visible part. All of it must lie inside, as
    // a row cut off at the edge would not count as being in sight.
    const QRect shown(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
    QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));

    const int bottom = bar->value();
    QTest::keyClick(last, Qt::Key_PageUp);
    // Compares with the earlier value and not with a fixed step, as the distance of a page depends
    // on the window's height. The keys scroll only, and the focus must still be on the same widget
    // at the end.
    QVERIFY(bar->value() < bottom);
    const int up = bar->value();
    QTest::keyClick(last, Qt::Key_PageDown);
    QVERIFY(bar->value() > up);
    QCOMPARE(QApplication::focusWidget(), last);
}

void LibraryWindowTest::foldersArrivingTakeTheirPlaceInTheTabOrder()
{
    // Folders made while the window shows: Tab reaches their rows under
    // "Carpetas", where they are shown, before the collections below.
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    ViewTest::drainEvents();
    // The folders come after the window is already up. Qt puts a widget made later at the end of
    // the focus chain, so the sidebar has to place these rows itself, or Tab would reach them
    // after all the others.
    AppModelTestAccess(*w.model).setFolders({{QUuid::createUuid(), QStringLiteral("Clientes"), now},
                                             {QUuid::createUuid(), QStringLiteral("Equipo"), now}});
    Sidebar* sidebar = w.window->sidebar();
    QTRY_VERIFY(sidebar->row(QStringLiteral("Equipo")));
    ViewTest::drainEvents();
    UiTest::keyboardFocus(sidebar->row(QStringLiteral("Notas privadas")));
    QList<QWidget*> reached;
    // Four presses cover the stretch in question: the add button, the two folders and the first
    // collection below them.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    const QList<QWidget*> shown{sidebar->addFolderButton(), sidebar->row(QStringLiteral("Clientes")),
                                sidebar->row(QStringLiteral("Equipo")), sidebar->row(QStringLiteral("Favoritas"))};
    QCOMPARE(reached, shown);
}

void LibraryWindowTest::sidebarRowsComeIntoSight()
{
    // Many folders: Down from the first row walks to the last, each row in sight as it is reached.
    Window w;
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    std::vector<MeetingFolder> folders;
    // Enough folders to make the sidebar taller than its viewport, which the wait for a scroll
    // range below confirms.
    for (int i = 0; i < 30; ++i)
        folders.push_back({QUuid::createUuid(), QStringLiteral("Carpeta %1").arg(i), now});
    AppModelTestAccess(*w.model).setFolders(folders);
    Sidebar* sidebar = w.window->sidebar();
    auto* area = sidebar->findChild<QScrollArea*>();
    QVERIFY(area);
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    const QList<SidebarRow*> rows = sidebar->rows();
    UiTest::keyboardFocus(rows.front());
    QTRY_VERIFY(rows.front()->hasFocus());
    // Each round checks the row that the previous Down led to and then moves on. The press in the
    // last round has no row left to go to and is followed by no check of the focus.
    for (SidebarRow* row : rows) {
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row));
        const QRect shown(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(row->title()));
        QTest::keyClick(row, Qt::Key_Down);
    }
    // Shows that scrolling did take place. Had all the rows fitted, the checks in the loop would
    // have passed without it.
    QVERIFY(area->verticalScrollBar()->value() > 0);
}

void LibraryWindowTest::sidebarFoldersAndHighlight()
{
    Window w;
    Sidebar* sidebar = w.window->sidebar();
    // Picks the rows by the kind of their destination and not by their titles, so a folder that
    // bears the name of another row would still be counted correctly.
    auto folderTitles = [&] {
        QStringList titles;
        for (SidebarRow* row : sidebar->rows())
            if (row->destination().kind == SidebarDestination::Kind::folder)
                titles << row->title();
        return titles;
    };
    QVERIFY(folderTitles().isEmpty());
    QVERIFY(sidebar->addFolderButton()->isVisible());

    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    AppModelTestAccess(*w.model).setFolders({{a, QStringLiteral("Beta"), now}, {b, QStringLiteral("Alfa"), now}});
    // The rows keep the order of the model: "Beta" stays ahead of "Alfa" because the sidebar does
    // not sort them.
    QCOMPARE(folderTitles(), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alfa")}));
    w.model->setSelectedDestination(SidebarDestination::folder(b));
    QCOMPARE(selectedTitles(sidebar), QStringList{QStringLiteral("Alfa")});
    // The selected folder gets a new name under the same id. The highlight has to follow the id,
    // and the tags in the name must come out as written.
    AppModelTestAccess(*w.model).setFolders({{a, QStringLiteral("Beta"), now}, {b, QStringLiteral("<b>Alfa</b> renombrada"), now}});
    QCOMPARE(folderTitles(), (QStringList{QStringLiteral("Beta"), QStringLiteral("<b>Alfa</b> renombrada")}));
    QCOMPARE(selectedTitles(sidebar), QStringList{QStringLiteral("<b>Alfa</b> renombrada")});
    // The first folder is gone from the model, so its row has to go too and the other must remain.
    AppModelTestAccess(*w.model).setFolders({{b, QStringLiteral("Alfa"), now}});
    QCOMPARE(folderTitles(), QStringList{QStringLiteral("Alfa")});

    // An empty selection shows the home page but highlights nothing, not even the row for home.
    w.model->setSelectedDestination(std::nullopt);
    QVERIFY(selectedTitles(sidebar).isEmpty());
}

void LibraryWindowTest::sidebarStatusLine()
{
    Window w;
    // The line shown until a usage figure has arrived from the service. Once there is one, the
    // same line gives the minutes used and the limit.
    QCOMPARE(w.window->sidebar()->statusText(), QStringLiteral("OpenAI administrado por Merivane"));
    CloudAIService::UsageSnapshot usage;
    usage.minutesUsed = 42;
    usage.minutesLimit = 600;
    AppModelTestAccess(*w.model).setAiUsage(usage);
    QCOMPARE(w.window->sidebar()->statusText(), QStringLiteral("IA Merivane · 42 de 600 min"));
}

void LibraryWindowTest::recordingControl()
{
    ScopedClock clock(now);
    Window w;
    RecordingToolbarButton* control = w.window->topBar()->recordingControl();
    QCOMPARE(control->newNoteButton()->text(), QStringLiteral("Nueva nota"));
    QVERIFY(control->newNoteButton()->isVisible());
    QCOMPARE(w.window->topBar()->importButton()->text(), QStringLiteral("Importar"));
    QCOMPARE(w.window->topBar()->importButton()->toolTip(), QStringLiteral("Importar una grabación de audio"));

    // The indicator is not what this test looks at.
    AppSettings s = w.model->settings();
    // The settings are taken as a copy, changed and handed back whole, so that the other settings
    // keep their values.
    s.showLiveIndicator = false;
    w.model->setSettings(s);

    // A recording through the model (the harness's scripted recorder), so that
    // its stop and pause controls reach a real recording.
    QCoro::waitFor(w.model->startRecording());
    QVERIFY(w.model->isRecording());
    // Moves the start back by 3661 s, which is one hour, one minute and one second, so the fixed
    // clock must read 01:01:01. An hour's place appears because the time has reached one hour.
    AppModelTestAccess(*w.model).setRecordingStartedAt(now.addingSeconds(-3661));
    QVERIFY(control->recordingCapsule()->isVisible());
    QVERIFY(!control->newNoteButton()->isVisible());
    QCOMPARE(control->clockText(), QStringLiteral("01:01:01"));
    QCOMPARE(control->pauseButton()->toolTip(), QStringLiteral("Pausar"));
    QCOMPARE(control->stopButton()->toolTip(), QStringLiteral("Detener y procesar"));
    // Sets the state directly, without going through the button, to see that the control follows
    // the model. The button's tip has to name what the next click will do.
    AppModelTestAccess(*w.model).setIsPaused(true);
    QCOMPARE(control->pauseButton()->toolTip(), QStringLiteral("Reanudar"));
    // Paused time still counts.
    {
        ScopedClock later(now.addingSeconds(1));
        // Asks for the new text by hand instead of waiting for a tick. One second later the time
        // is 3662 s, and it has moved on although the recording is paused.
        control->refresh();
        QCOMPARE(control->clockText(), QStringLiteral("01:01:02"));
    }
    // A recording can be under way without a known start. The clock then shows zero in its short
    // form of minutes and seconds.
    AppModelTestAccess(*w.model).setRecordingStartedAt(std::nullopt);
    QCOMPARE(control->clockText(), QStringLiteral("00:00"));

    // The recording was started through the model, so the stop has something to end. It finishes
    // over the event loop, and the button for a new note comes back afterwards.
    control->stopButton()->click();
    QTRY_VERIFY(!w.model->isRecording());
    QVERIFY(control->newNoteButton()->isVisible());
}

void LibraryWindowTest::askBarShowsTheChat()
{
    Window w;
    FloatingAskBar* bar = w.window->askBar();
    QCOMPARE(bar->text(), QStringLiteral("Pregunta a tus reuniones"));
    const QRect capsule = bar->capsuleRect();
    QVERIFY(capsule.width() <= 620);
    // Centred on the detail column, 15 px above its bottom edge.
    const QWidget* detail = bar->parentWidget();
    // bottomLeft() lies on the last row inside the capsule, one less than its edge, hence the
    // extra 1. In a column 700 px high that row is 684, which leaves 15 px below it.
    QCOMPARE(bar->mapTo(detail, capsule.bottomLeft()).y(), detail->height() - 15 - 1);
    QCOMPARE(bar->mapTo(detail, capsule.center()).x(), detail->rect().center().x());
    // The hint at the trailing end is part of the button.
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // Aims 20 px in from the right end, on the hint. If the hint were a widget that swallowed
    // clicks, the chat would not open.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(capsule.right() - 20, capsule.center().y()));
    QCOMPARE(w.model->selectedDestination(), SidebarDestination::chat());
    QVERIFY(!bar->isVisible());
    // The keyboard is in the chat's composer: the question typed next lands there.
    auto* chat = qobject_cast<ChatView*>(w.window->destinationView());
    QVERIFY(chat);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(chat->input()));
    // With no widget named, QTest sends the keys to the one that has the focus. The text arrives
    // in the composer only if the keyboard is really there.
    QTest::keyClicks(nullptr, QStringLiteral("Que acordamos?"));
    QCOMPARE(chat->input()->toPlainText(), QStringLiteral("Que acordamos?"));
}

void LibraryWindowTest::sidebarChatTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("click") << false;
    QTest::newRow("return") << true;
}

void LibraryWindowTest::sidebarChatTakesTheKeyboard()
{
    QFETCH(bool, byKeyboard);
    Window w;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    Sidebar* sidebar = w.window->sidebar();
    // The keyboard starts in the search field, where a click on a row leaves it.
    UiTest::keyboardFocus(sidebar->searchButton());
    QTRY_VERIFY(sidebar->searchButton()->hasFocus());
    SidebarRow* row = sidebar->row(QStringLiteral("Chat"));
    // Both ways of choosing the row must end with the keyboard in the composer, unlike the other
    // pages, where a click can leave it on the row.
    if (byKeyboard) {
        UiTest::keyboardFocus(row);
        QTest::keyClick(row, Qt::Key_Return);
    } else {
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    QCOMPARE(w.model->selectedDestination(), SidebarDestination::chat());
    auto* chat = qobject_cast<ChatView*>(w.window->destinationView());
    QVERIFY(chat);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(chat->input()));
    QTest::keyClicks(nullptr, QStringLiteral("Que acordamos?"));
    QCOMPARE(chat->input()->toPlainText(), QStringLiteral("Que acordamos?"));
    // The typed question holds a space, which presses a button that has the focus. Had the
    // keyboard stayed on the search button, the palette would have opened.
    QVERIFY(!w.model->isSearchPresented());
}

void LibraryWindowTest::indicatorFollowsRecording_data()
{
    QTest::addColumn<bool>("setting");
    QTest::newRow("indicator on") << true;
    QTest::newRow("indicator off") << false;
}

void LibraryWindowTest::indicatorFollowsRecording()
{
    QFETCH(bool, setting);
    // The application follows the recording, with or without its library window.
    ShellFixture w;
    AppSettings s = w.model->settings();
    s.showLiveIndicator = setting;
    w.model->setSettings(s);
    // The start is set before the recording flag, because the indicator opens on the flag and
    // shows the time since the start.
    AppModelTestAccess(*w.model).setRecordingStartedAt(Clock::now());
    AppModelTestAccess(*w.model).setIsRecording(true);
    // Compared without waiting: the indicator is there as soon as the flag is set, or with the
    // setting off it is not there at all.
    QCOMPARE(RecordingIndicator::current() != nullptr, setting);
    AppModelTestAccess(*w.model).setIsRecording(false);
    QTRY_VERIFY(!RecordingIndicator::current());
}

void LibraryWindowTest::indicatorNotOpenedForARecordingAlreadyRunning()
{
    ShellFixture w;
    AppModelTestAccess(*w.model).setIsRecording(true);
    QVERIFY(RecordingIndicator::current());
    // Takes the indicator away while the recording goes on, which makes the state the test is
    // about: recording, but with no indicator.
    RecordingIndicator::dismiss();
    QTRY_VERIFY(!RecordingIndicator::current());
    // Opening the window during the recording brings back no indicator.
    w.shell->showLibrary();
    QVERIFY(QTest::qWaitForWindowExposed(w.shell->libraryWindow()));
    QVERIFY(!RecordingIndicator::current());
    // It follows the next transitions: opened, and aside while the window is in front.
    AppModelTestAccess(*w.model).setIsRecording(false);
    // Going off and on again makes a new start of a recording. The indicator answers to that
    // change and not to the flag merely being true.
    AppModelTestAccess(*w.model).setIsRecording(true);
    QVERIFY(RecordingIndicator::opened());
    // Whether the library window is in front is up to the window system, so the expected value is
    // read from the window and not assumed. opened() is asked here because the indicator may be
    // set aside.
    QCOMPARE(RecordingIndicator::opened()->isAside(), w.shell->libraryWindow()->isActiveWindow());
}

void LibraryWindowTest::indicatorControls()
{
    ScopedClock clock(now);
    ShellFixture w;
    // A recording through the model (the harness's scripted recorder), so that
    // its stop and pause controls reach a real recording. No library window is in
    // front, which the indicator makes way for.
    QCoro::waitFor(w.model->startRecording());
    QVERIFY(w.model->isRecording());
    // 65 s before the fixed instant, which the clock further down has to show as 01:05.
    AppModelTestAccess(*w.model).setRecordingStartedAt(now.addingSeconds(-65));
    RecordingIndicator* indicator = RecordingIndicator::current();
    QVERIFY(indicator);
    QVERIFY(QTest::qWaitForWindowExposed(indicator));
    QCOMPARE(indicator->windowTitle(), QStringLiteral("Grabación"));
    const Qt::WindowFlags flags = indicator->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::Tool));
    // At the top right of the screen.
    const QRect screen = indicator->screen()->availableGeometry();
    QVERIFY(indicator->frameGeometry().right() <= screen.right());
    QVERIFY(indicator->frameGeometry().right() > screen.center().x());
    QVERIFY(indicator->frameGeometry().top() < screen.center().y());

    QCOMPARE(indicator->clockText(), QStringLiteral("01:05"));
    QVERIFY(!indicator->showsPaused());
    indicator->pauseButton()->click();
    // The click goes through the model, and the indicator then shows the pause it reads back from
    // there.
    QVERIFY(w.model->isPaused());
    QVERIFY(indicator->showsPaused());

    // The close button turns the setting off, saves it, and leaves the recording running.
    QVERIFY(w.model->settings().showLiveIndicator);
    indicator->closeButton()->click();
    QTRY_VERIFY(!RecordingIndicator::current());
    QVERIFY(!w.model->settings().showLiveIndicator);
    // Opens the library folder a second time and reads the settings from its store. This shows
    // that the change was written out and is not just held in the running model.
    const auto saved = openTestLibrary(w.dir.path()).store.loadSettings();
    QVERIFY(saved);
    QVERIFY(!saved->showLiveIndicator);
    QVERIFY(w.model->isRecording());
    // So the next recording opens none.
    AppModelTestAccess(*w.model).setIsRecording(false);
    // The flag is still on at this point, so it is turned off first: only a fresh start gives the
    // indicator an occasion to open.
    AppModelTestAccess(*w.model).setIsRecording(true);
    QVERIFY(!RecordingIndicator::current());

    // Its stop button stops the recording; the window then closes the indicator.
    {
        AppSettings s = w.model->settings();
        // The close button above turned the setting off. It has to be on again before the next
        // start, because that is when it is consulted.
        s.showLiveIndicator = true;
        w.model->setSettings(s);
        AppModelTestAccess(*w.model).setIsRecording(false);
        AppModelTestAccess(*w.model).setIsRecording(true);
        QVERIFY(RecordingIndicator::current());
        RecordingIndicator::current()->stopButton()->click();
        QTRY_VERIFY(!w.model->isRecording());
        QTRY_VERIFY(!RecordingIndicator::current());
    }
}

void LibraryWindowTest::themeFollowsTheSetting()
{
    Window w;
    ThemeController& theme = Window::theme();
    auto setTheme = [&](AppSettings::Theme t) {
        AppSettings s = w.model->settings();
        s.theme = t;
        w.model->setSettings(s);
    };
    setTheme(AppSettings::Theme::dark);
    QVERIFY(theme.isDark());
    // The colour is read from the application's palette, so the theme has to reach every widget
    // that uses it and not the library window alone.
    QCOMPARE(QApplication::palette().color(QPalette::Window), Style::palette(true).canvas);
    setTheme(AppSettings::Theme::light);
    QVERIFY(!theme.isDark());
    QCOMPARE(QApplication::palette().color(QPalette::Window), Style::palette(false).canvas);
    setTheme(AppSettings::Theme::system);
    // What the desktop prefers differs from machine to machine. The expected value is therefore
    // asked of the controller and not written down.
    QCOMPARE(theme.isDark(), theme.desktopPrefersDark());
    // The controller is shared by the whole run, so it is left in the light theme that the first
    // slot set.
    setTheme(AppSettings::Theme::light);
}

void LibraryWindowTest::screenshots()
{
    const QString out = qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
    // Without a folder to write to, the test is reported as skipped and not as passed.
    if (out.isEmpty())
        QSKIP("MERIVANE_SCREENSHOT_DIR is not set");
    QDir().mkpath(out);
    ScopedClock clock(now);
    QTemporaryDir dir;
    // Works on a copy, because the test adds meetings to the library and saves settings, and the
    // fixture must stay as it is.
    QVERIFY(TestSupport::copyTree(TestSupport::fixturePath(QStringLiteral("library/existing")), dir.path()));
    // The meetings are written as files before the model is made, so they are read when the
    // library is opened. One has tasks two days overdue, the other tasks due a day ahead.
    for (const Meeting& m : {meetingWithTasks(QStringLiteral("Demo Acme"), 3, 2, now.addingSeconds(-2 * 86400)),
                             meetingWithTasks(QStringLiteral("Revisión trimestral"), 1, 1, now.addingSeconds(86400))})
        writeTestMeeting(dir.path(), m);
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, dir.path() + QStringLiteral("/Merivane")), openTestLibrary(dir.path()));
    // Takes away any error raised while opening, whose alert would otherwise stand in front of the
    // window in the pictures.
    model.setErrorMessage(std::nullopt);
    AppSettings s = model.settings();
    s.showLiveIndicator = true;
    s.theme = AppSettings::Theme::light;
    model.setSettings(s);
    // Declared after the model, so it is destroyed before it, in the order the window's reference
    // needs.
    LibraryWindow window(model, Window::theme());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    model.setSelectedDestination(SidebarDestination::meetings());

    // The whole series is taken once for each theme. What one round opens or sets is undone within
    // it, so the dark pictures begin from the same state as the light ones.
    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        s = model.settings();
        s.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light;
        model.setSettings(s);
        model.setNoticeMessage(QStringLiteral("Reunión exportada a Markdown."));
        // 754 s give a clock of 12:34 in the pictures, and the fixed clock keeps it the same in
        // both rounds.
        AppModelTestAccess(model).setRecordingStartedAt(now.addingSeconds(-754));
        AppModelTestAccess(model).setIsRecording(true);
        RecordingIndicator::open(model); // the application shell's part, absent here
        QTest::qWait(800); // let the toast settle for the picture
        QVERIFY(window.grab().save(out + QStringLiteral("/library-%1.png").arg(suffix)));
        QVERIFY(RecordingIndicator::current());
        QVERIFY(RecordingIndicator::current()->grab().save(out + QStringLiteral("/indicator-%1.png").arg(suffix)));
        // Taken only on X11, where a program can ask for the picture of the screen itself.
        // Grabbing the widget shows its own drawing, but not how its edges and transparency meet
        // what lies behind.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // What the screen shows around it: the window system's own picture.
            RecordingIndicator* indicator = RecordingIndicator::current();
            // 24 px more on each side, so that the surroundings of the indicator are in the
            // picture too.
            const QRect around = indicator->frameGeometry().adjusted(-24, -24, 24, 24);
            QVERIFY(indicator->screen()
                        ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                        .save(out + QStringLiteral("/indicator-screen-%1.png").arg(suffix)));
        }
        window.setCreatingFolder(true);
        QTRY_VERIFY(window.newFolderSheet() && window.newFolderSheet()->isVisible());
        QVERIFY(window.newFolderSheet()->grab().save(out + QStringLiteral("/folder-sheet-%1.png").arg(suffix)));
        window.setCreatingFolder(false);
        // Ends the recording and clears the indicator and the notice, so that none of them appears
        // in the pictures of the other pages.
        AppModelTestAccess(model).setIsRecording(false);
        RecordingIndicator::dismiss();
        model.setNoticeMessage(std::nullopt);
        model.setSelectedDestination(SidebarDestination::chat());
        QTest::qWait(600);
        QVERIFY(window.grab().save(out + QStringLiteral("/library-chat-%1.png").arg(suffix)));

        // The keyboard's marks: a focused sidebar row, the tasks page's switch.
        model.setSelectedDestination(SidebarDestination::tasks());
        QApplication::setActiveWindow(&window);
        UiTest::keyboardFocus(window.sidebar()->row(QStringLiteral("Personas")));
        QTest::qWait(300);
        QVERIFY(window.grab().save(out + QStringLiteral("/library-tasks-focus-%1.png").arg(suffix)));
        // The switch is photographed before and after a click. The second click puts it back, so
        // the page is in its first state again for what follows.
        if (auto* toggle = window.findChild<QCheckBox*>()) {
            UiTest::keyboardFocus(toggle);
            QTest::qWait(100);
            QVERIFY(toggle->grab().save(out + QStringLiteral("/tasks-switch-off-%1.png").arg(suffix)));
            toggle->click();
            QTest::qWait(100);
            QVERIFY(toggle->grab().save(out + QStringLiteral("/tasks-switch-on-%1.png").arg(suffix)));
            toggle->click();
        }
        // A meeting's tab chips, one chosen.
        model.selectMeeting(model.meetings().front().id, true);
        QTest::qWait(300);
        QVERIFY(window.grab().save(out + QStringLiteral("/library-detail-%1.png").arg(suffix)));
        // The search palette with its chosen hit moved down by one.
        model.setSearchQuery(QStringLiteral("demo"));
        model.setIsSearchPresented(true);
        QTRY_VERIFY(window.searchSheet() && window.searchSheet()->isVisible());
        // The key is sent to the search field and not to the list: the hits are moved through
        // while the keyboard stays in the field.
        if (auto* field = window.searchSheet()->findChild<QLineEdit*>())
            QTest::keyClick(field, Qt::Key_Down);
        QTest::qWait(300);
        QVERIFY(window.searchSheet()->grab().save(out + QStringLiteral("/palette-%1.png").arg(suffix)));
        // The sheet is closed through the model and waited for, because it is modal to the window
        // whose next pictures are taken.
        model.setIsSearchPresented(false);
        QTRY_VERIFY(!window.searchSheet());
        model.setSelectedDestination(SidebarDestination::meetings());
    }
    // The copy still holds the dark theme of the last round. Going back to light leaves the shared
    // controller as the tests expect to find it.
    s.theme = AppSettings::Theme::light;
    model.setSettings(s);
}

// Supplies main for this test class. The .moc file is included below because a Q_OBJECT class
// defined in a .cpp file needs its generated code compiled together with it, after the class has
// been declared.
MERIVANE_DESKTOP_TEST_MAIN(LibraryWindowTest)
#include "tst_library_window.moc"
