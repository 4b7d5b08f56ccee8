// What the user typed in a meeting's notes, or in the summary's editor, and did
// not save is kept when the meeting's screen goes away: another meeting chosen,
// another destination, the window closed, the application quit. The library
// window runs over a real library folder, and the meeting's file on disk is read.
// A screen left without a change writes nothing.
#include "AppTestSupport.h"
#include "DesktopScreens.h"
#include "TestSupport.h"
#include "ViewFixture.h"
#include "kit/Style.h"
#include "meeting/DetailCardEdit.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailView.h"
#include "shell/LibraryWindow.h"
#include "shell/Sidebar.h"
#include "store/LocalLibraryStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// A fixed instant, so the meetings' dates don't depend on the day the test runs. The second
// meeting is placed 3600 seconds before it, at 759996400.
const Timestamp now = Timestamp::fromReferenceSeconds(760000000);
// Starts with a space because it is typed straight after the stored text: the notes become "Notas
// previas. Llamar a Ana el lunes."
const QString typed = QStringLiteral(" Llamar a Ana el lunes.");

// The path is put together from the store's own folder names and the meeting's directoryName, so
// the tests read the file itself and not the model's idea of it.
QString meetingFile(const ViewLibrary& lib, const Meeting& m)
{
    return lib.data.path() + QLatin1Char('/') + LocalLibraryStore::libraryFolderName + QLatin1Char('/') +
           LocalLibraryStore::meetingsFolderName + QLatin1Char('/') + m.directoryName + QStringLiteral("/meeting.json");
}

// Text that doesn't parse gives an empty object, and the readers below then return an empty
// string. A comparison that retries simply reads the file again.
QJsonObject storedJson(const ViewLibrary& lib, const Meeting& m)
{
    return QJsonDocument::fromJson(TestSupport::readFile(meetingFile(lib, m))).object();
}

QString storedNotes(const ViewLibrary& lib, const Meeting& m) { return storedJson(lib, m).value("notes").toString(); }

QString storedSummary(const ViewLibrary& lib, const Meeting& m)
{
    return storedJson(lib, m).value("summary").toObject().value("markdown").toString();
}

// The library window over two meetings, the first one's screen open on `tab`.
struct Session {
    // These copies stay as they were when the library was built. The tests take ids, the folder
    // name and the text before the edit from them, whatever the model does later.
    Meeting first = ViewTest::fullMeeting(now);
    Meeting second = testMeeting(QStringLiteral("Otra reunión"), now.addingSeconds(-3600));
    std::unique_ptr<ViewLibrary> lib;
    // Becomes null by itself when the window is deleted, which detail(), leave() and the
    // destructor rely on.
    QPointer<LibraryWindow> window;

    explicit Session(MeetingDetailTab tab)
    {
        // Set before the library is built, since the library receives copies of both meetings.
        first.notes = QStringLiteral("Notas previas.");
        lib = std::make_unique<ViewLibrary>(std::vector<Meeting>{first, second});
        window = new LibraryWindow(*lib->model, theme());
        // As the application opens it: closing the window deletes it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The detail view is reached through the meeting browser, so the destination is chosen
        // first and then the meeting. detail() stays null until both are in place.
        lib->model->setSelectedDestination(SidebarDestination::meetings());
        lib->model->setSelectedMeetingID(first.id);
        QTRY_VERIFY(detail());
        detail()->selectTab(tab);
        ViewTest::drainEvents();
    }
    ~Session()
    {
        // The window was built on a reference to the library's model, so it goes first. After
        // "window closed" or "quit" the pointer is already null and deleting it does nothing.
        delete window.data();
        lib.reset();
    }
    static ThemeController& theme()
    {
        // Shared by all sessions and made at the first call, when qApp already exists.
        static ThemeController controller(*qApp);
        return controller;
    }
    // Null when the window is gone or shows a destination other than the meeting browser.
    MeetingDetailView* detail() const
    {
        auto* browser = window ? qobject_cast<MeetingBrowserView*>(window->destinationView()) : nullptr;
        return browser ? browser->detailView() : nullptr;
    }
    // Looks only inside the tab now shown, and needs an open detail view: detail() is not checked
    // here.
    DetailCardEdit* editor() const { return detail()->tabView()->findChild<DetailCardEdit*>(); }

    // The screen goes away as the user makes it go.
    void leave(const QString& how)
    {
        if (how == QLatin1String("another meeting")) {
            lib->model->setSelectedMeetingID(second.id);
        } else if (how == QLatin1String("another tab")) {
            detail()->tabButton(MeetingDetailTab::transcript)->click();
        } else if (how == QLatin1String("another destination")) {
            window->sidebar()->row(QStringLiteral("Inicio"))->click();
        } else if (how == QLatin1String("window closed")) {
            // With WA_DeleteOnClose the deletion is deferred to the event loop, so the null
            // pointer has to be waited for.
            window->close();
            QTRY_VERIFY(window.isNull());
        } else {
            // Quitting: the window goes, then the model.
            delete window.data();
            // From here on lib->model is null, and a test must check it before asking the library
            // for a meeting.
            lib->model.reset();
        }
        ViewTest::drainEvents();
    }
};

} // namespace

// Each test runs once per row of its _data function, and the row's "how" is the text that leave()
// acts on.
class DetailLeavingTest : public QObject {
    Q_OBJECT
private slots:
    void typedNotesAreKept_data();
    void typedNotesAreKept();
    void editedSummaryIsKept_data();
    void editedSummaryIsKept();
    void aScreenLeftUnchangedWritesNothing_data();
    void aScreenLeftUnchangedWritesNothing();
};

void DetailLeavingTest::typedNotesAreKept_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"another meeting", "another destination", "window closed", "quit"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void DetailLeavingTest::typedNotesAreKept()
{
    QFETCH(QString, how);
    Session s(MeetingDetailTab::notes);
    DetailCardEdit* editor = s.editor();
    QVERIFY(editor);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, typed);
    // Typing alone has not changed the file, so the new text found later was written because of
    // the leaving.
    QCOMPARE(storedNotes(*s.lib, s.first), QStringLiteral("Notas previas."));
    s.leave(how);
    // Retried, because the write may land after leave() returns.
    QTRY_COMPARE(storedNotes(*s.lib, s.first), QStringLiteral("Notas previas.") + typed);
    // After "quit" there is no model left, and the file is the only evidence.
    if (s.lib->model)
        QCOMPARE(s.lib->meeting(s.first.id)->notes, QStringLiteral("Notas previas.") + typed);
}

void DetailLeavingTest::editedSummaryIsKept_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"another tab", "another meeting", "another destination", "window closed", "quit"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void DetailLeavingTest::editedSummaryIsKept()
{
    QFETCH(QString, how);
    Session s(MeetingDetailTab::summary);
    const QString before = s.first.summary->markdown;
    // Unlike the notes, the summary is edited only after its edit button is pressed.
    ViewTest::click(ViewTest::findNamed<QPushButton>(s.detail()->tabView(), QStringLiteral("summaryEditButton")));
    DetailCardEdit* editor = s.editor();
    QVERIFY(editor && editor->isVisible());
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, typed);
    QCOMPARE(storedSummary(*s.lib, s.first), before);
    s.leave(how);
    QTRY_COMPARE(storedSummary(*s.lib, s.first), before + typed);
}

void DetailLeavingTest::aScreenLeftUnchangedWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<MeetingDetailTab>("tab");
    for (const char* how : {"another meeting", "another destination", "window closed", "quit"}) {
        // Two rows for each of the four ways, and one more below for the tab change: nine in all.
        QTest::addRow("notes, %s", how) << QString::fromLatin1(how) << MeetingDetailTab::notes;
        QTest::addRow("summary under edit, %s", how) << QString::fromLatin1(how) << MeetingDetailTab::summary;
    }
    QTest::addRow("summary under edit, another tab") << QStringLiteral("another tab") << MeetingDetailTab::summary;
}

void DetailLeavingTest::aScreenLeftUnchangedWritesNothing()
{
    QFETCH(QString, how);
    QFETCH(MeetingDetailTab, tab);
    Session s(tab);
    if (tab == MeetingDetailTab::summary)
        ViewTest::click(ViewTest::findNamed<QPushButton>(s.detail()->tabView(), QStringLiteral("summaryEditButton")));
    // Typed and taken back: the same text as stored.
    DetailCardEdit* editor = s.editor();
    QVERIFY(editor);
    editor->moveCursor(QTextCursor::End);
    // The editor has seen two edits but ends with the stored text, so saving merely because
    // something was typed would show up as a write.
    QTest::keyClicks(editor, QStringLiteral("x"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    ViewTest::drainEvents();
    const QString file = meetingFile(*s.lib, s.first);
    // Taken after the typing and just before leaving, so that only what leaving does is measured.
    const QByteArray bytes = TestSupport::readFile(file);
    const QDateTime written = QFileInfo(file).lastModified();
    s.leave(how);
    QCOMPARE(TestSupport::readFile(file), bytes);
    // Rewriting the same bytes would pass the comparison above, but it would move the modification
    // time.
    QCOMPARE(QFileInfo(file).lastModified(), written);
}

MERIVANE_DESKTOP_TEST_MAIN(DetailLeavingTest)
#include "tst_detail_leaving.moc"
