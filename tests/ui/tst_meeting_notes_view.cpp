// The notes tab over a real library: the save button follows any difference
// from the stored notes, the text lives with the screen's edit texts (so it
// outlasts the tab), and saving stores exactly what was typed.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "meeting/DetailCardEdit.h"
#include "meeting/MeetingNotesView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Works the notes tab with real key presses and clicks, and compares the three places the text can
// be: the editor, the screen's edit texts and the stored meeting. Each test puts one meeting in a
// ViewLibrary and builds a Screen on it, which makes the tab and passes on new values of the
// meeting. Typing has to reach the edit texts at once, but the library only through the save
// button. The library is declared before the Screen, which keeps a reference to it.
Meeting meetingWithNotes(const QString& notes)
{
    Meeting m = testMeeting(QStringLiteral("Reunión"), Timestamp::fromReferenceSeconds(800000000));
    m.notes = notes;
    return m;
}

// The detail screen's part: its edit texts, the tab made as the screen makes it,
// and each new value of the meeting handed to the tab.
struct Screen {
    ViewLibrary& lib;
    QUuid id;
    // Declared before the tab: members are destroyed in reverse order, so the tab goes first,
    // while the texts it was made with still exist.
    MeetingEditTexts texts;
    std::unique_ptr<MeetingPartView> tab;

    // The looked-up meeting is dereferenced without a check, so the id must belong to a meeting
    // already in the library.
    Screen(ViewLibrary& library, const QUuid& meetingID)
        : lib(library), id(meetingID), texts(*library.meeting(meetingID))
    {
        openTab();
        // With the texts as context, and not the tab, one connection serves through closeTab() and
        // openTab(). The lambda holds this, so a Screen must stay where it was built.
        QObject::connect(lib.model.get(), &AppModel::meetingsChanged, &texts, [this] {
            // The tab is null between closeTab() and openTab(), and a change can arrive in that
            // gap.
            if (const auto m = lib.meeting(id); m && tab)
                tab->setMeeting(*m);
        });
    }
    void openTab()
    {
        // The meeting is read afresh but the texts object is the same one, which is how unsaved
        // typing comes back after a tab switch.
        tab.reset(makeMeetingTabView(MeetingDetailTab::notes, *lib.model, *lib.meeting(id), texts, nullptr));
        tab->resize(646, 420);
        tab->show();
    }
    void closeTab() { tab.reset(); }
    // Looked up at each call, because openTab() makes a new editor and a kept pointer would not
    // survive closeTab().
    DetailCardEdit* editor() const { return tab->findChild<DetailCardEdit*>(); }
    QPushButton* save() const { return ViewTest::findNamed<QPushButton>(tab.get(), QStringLiteral("notesSaveButton")); }
};

} // namespace

class MeetingNotesViewTest : public QObject {
    Q_OBJECT
private slots:
    void typingAndDeletingTurnsSaveOffAgain();
    void aTabSwitchKeepsTheText();
    void savingTheEmptyText();
    void savingStoresExactlyAsTyped();
    void typedNotesSurviveAnotherEdit();
    void theScreenCanPutTextBack();
    void theEditorWearsTheFocusRing();
    void pictures_data();
    void pictures();
};

void MeetingNotesViewTest::typingAndDeletingTurnsSaveOffAgain()
{
    const Meeting m = meetingWithNotes(QStringLiteral("Notas"));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    QCOMPARE(screen.editor()->toPlainText(), QStringLiteral("Notas"));
    QVERIFY(!screen.save()->isEnabled());
    screen.editor()->setFocus();
    // Moves behind the stored text, so that the typed x gives "Notasx" and one Backspace gives
    // exactly "Notas" again.
    screen.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(screen.editor(), QStringLiteral("x"));
    QVERIFY(screen.save()->isEnabled());
    QCOMPARE(screen.texts.notes(), QStringLiteral("Notasx"));
    QTest::keyClick(screen.editor(), Qt::Key_Backspace);
    QCOMPARE(screen.texts.notes(), QStringLiteral("Notas"));
    // The button goes by content, not by whether a key was pressed: "Notasx" turned it on, and
    // being back at "Notas" turns it off.
    QVERIFY(!screen.save()->isEnabled());
    // Nothing is saved without the button.
    QCOMPARE(lib.meeting(m.id)->modifiedAt, m.modifiedAt);
}

void MeetingNotesViewTest::aTabSwitchKeepsTheText()
{
    // The stored notes start empty, so the text found after reopening can only have come from the
    // edit texts.
    const Meeting m = meetingWithNotes(QString());
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    screen.editor()->setFocus();
    QTest::keyClicks(screen.editor(), QStringLiteral("Llamar a Ana"));
    screen.closeTab();
    // Lets events left over from the closed tab run before a new one is made.
    ViewTest::drainEvents();
    screen.openTab();
    QCOMPARE(screen.editor()->toPlainText(), QStringLiteral("Llamar a Ana"));
    QVERIFY(screen.save()->isEnabled());
    QCOMPARE(lib.meeting(m.id)->notes, QString());
}

void MeetingNotesViewTest::savingTheEmptyText()
{
    const Meeting m = meetingWithNotes(QStringLiteral("Algo"));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    screen.editor()->setFocus();
    screen.editor()->selectAll();
    QTest::keyClick(screen.editor(), Qt::Key_Delete);
    // Empty text is a value like any other: it differs from the stored "Algo", so it can be saved.
    QVERIFY(screen.save()->isEnabled());
    ViewTest::click(screen.save());
    QCOMPARE(lib.meeting(m.id)->notes, QString());
    QVERIFY(!screen.save()->isEnabled());
}

void MeetingNotesViewTest::savingStoresExactlyAsTyped()
{
    const Meeting m = meetingWithNotes(QStringLiteral("a"));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    screen.editor()->setFocus();
    screen.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(screen.editor(), QStringLiteral("  "));
    QTest::keyClick(screen.editor(), Qt::Key_Return);
    QVERIFY(screen.save()->isEnabled());
    ViewTest::click(screen.save());
    // "a", two spaces and Return make "a  \n". Trimming on the way to the library would lose the
    // end of it.
    QCOMPARE(lib.meeting(m.id)->notes, QStringLiteral("a  \n"));
    QCOMPARE(screen.editor()->toPlainText(), QStringLiteral("a  \n"));
    QVERIFY(!screen.save()->isEnabled());
}

void MeetingNotesViewTest::typedNotesSurviveAnotherEdit()
{
    const Meeting m = meetingWithNotes(QStringLiteral("Guardadas"));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    screen.editor()->setFocus();
    screen.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(screen.editor(), QStringLiteral(" y mas"));
    // Changes another field of the same meeting. Its notes are still "Guardadas", and taking in
    // that newer value must not overwrite what was typed.
    lib.model->toggleFavorite(m.id);
    QVERIFY(lib.meeting(m.id)->isFavorite);
    QCOMPARE(screen.editor()->toPlainText(), QStringLiteral("Guardadas y mas"));
    QVERIFY(screen.save()->isEnabled());
    QCOMPARE(lib.meeting(m.id)->notes, QStringLiteral("Guardadas"));
}

void MeetingNotesViewTest::theScreenCanPutTextBack()
{
    const Meeting m = meetingWithNotes(QStringLiteral("Uno"));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    // The opposite direction to typing: a change made in the texts has to show in the editor and
    // move the save button too.
    screen.texts.setNotes(QStringLiteral("Dos"));
    QCOMPARE(screen.editor()->toPlainText(), QStringLiteral("Dos"));
    QVERIFY(screen.save()->isEnabled());
    screen.texts.setNotes(QStringLiteral("Uno"));
    QVERIFY(!screen.save()->isEnabled());
}

// Where the keyboard is shows in the notes card as in every other field: the
// 2 px ring at its edge.
void MeetingNotesViewTest::theEditorWearsTheFocusRing()
{
    UiTest::applyLook(false);
    const Meeting m = meetingWithNotes(QStringLiteral("Notas"));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    // A second field in the same window, so that the editor has somewhere to lose the focus to.
    auto* elsewhere = new QLineEdit(&frame);
    layout->addWidget(elsewhere);
    screen.tab->setParent(&frame);
    layout->addWidget(screen.tab.get());
    frame.resize(690, 460);
    frame.show();
    QApplication::setActiveWindow(&frame);
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    DetailCardEdit* editor = screen.editor();
    const QColor ring = Style::focusRingColor(Style::palette(false));
    auto ringed = [&] {
        ViewTest::drainEvents();
        // One pixel in from the left edge, halfway down, lies within the 2 px ring and clear of
        // the text.
        return UiTest::showsRingAt(editor, QPoint(1, editor->height() / 2), ring);
    };
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    QVERIFY(!ringed());
    UiTest::keyboardFocus(editor);
    QTRY_VERIFY(editor->hasFocus());
    QVERIFY(ringed());
    UiTest::keyboardFocus(elsewhere);
    QTRY_VERIFY(elsewhere->hasFocus());
    QVERIFY(!ringed());
    // The frame was declared after the screen and is destroyed first. It would delete the tab as
    // its child, and the unique_ptr would then delete it again.
    screen.tab->setParent(nullptr);
}

void MeetingNotesViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void MeetingNotesViewTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    const Meeting m = meetingWithNotes(QStringLiteral("Ana prefiere que la propuesta llegue antes del jueves.\n"
                                                      "Preguntar por el equipo de soporte."));
    ViewLibrary lib({m});
    Screen screen(lib, m.id);
    // Adds a third, unsaved line, so the picture shows the card with its save button on.
    screen.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(screen.editor(), Qt::Key_Return);
    QTest::keyClicks(screen.editor(), QStringLiteral("Revisar precios"));
    QWidget frame;
    frame.setAttribute(Qt::WA_StyledBackground);
    frame.setProperty("merivaneRole", QStringLiteral("canvas"));
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(22, 22, 22, 22);
    screen.tab->setParent(&frame);
    layout->addWidget(screen.tab.get());
    frame.resize(690, 460);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    ViewTest::drainEvents();
    QVERIFY(UiTest::savePicture(frame, dark ? QStringLiteral("notes-dark") : QStringLiteral("notes-light")));
    screen.tab->setParent(nullptr);
    // The look outlasts this test, so the light one is put back for whatever runs next.
    UiTest::applyLook(false);
}

QTEST_MAIN(MeetingNotesViewTest)
#include "tst_meeting_notes_view.moc"
