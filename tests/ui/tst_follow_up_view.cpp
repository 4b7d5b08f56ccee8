// The follow-up tab over a real library: editor or empty state, the two
// buttons, saving when the tab goes away (once), copying exactly the draft, and
// a failing store.
#include "MeetingTabHost.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "clock/Clock.h"
#include "kit/ListPage.h"
#include "meeting/DetailCardEdit.h"
#include "meeting/FollowUpView.h"
#include "meeting/MeetingDetailContext.h"
#include "meeting/MeetingTasksView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using ViewTest::drainEvents;

namespace {
// Gives three distinct cases. No value leaves the meeting without a summary; an empty text gives a
// summary with notes but no e-mail; any other text gives both. The tab treats the first two
// differently, so they must not be folded together.
Meeting meetingWith(std::optional<QString> email)
{
    Meeting m = testMeeting(QStringLiteral("Demo con Acme"), Timestamp::fromReferenceSeconds(800000000));
    if (email) {
        m.summary = MeetingSummary{};
        m.summary->markdown = QStringLiteral("## Notas");
        m.summary->followUpEmail = *email;
    }
    return m;
}

// Holds what a text editor most easily loses: a no-break space, blank lines and a newline at the
// end. Comparing against it checks that the draft survives unchanged, not merely that it looks the
// same.
const QString stored = QStringLiteral("Hola Ana,\n\ngracias por la reunión.\u00A0Adjunto la propuesta.\n");

// The id must belong to a meeting in the library, as the result is dereferenced unchecked. The
// caller has to see to the returned view: the tests either wrap it in a unique_ptr or put it in a
// MeetingTabHost. Without a summary the draft starts empty.
FollowUpView* tabFor(ViewLibrary& lib, const QUuid& id)
{
    const Meeting m = *lib.meeting(id);
    return new FollowUpView(*lib.model, m, m.summary ? m.summary->followUpEmail : QString());
}

// Opens the library a second time from its folder, so the answer is what was written to disk and
// not what the model holds in memory. No value means that the meeting or its summary is missing;
// an empty text means that an empty e-mail was stored.
std::optional<QString> storedEmail(const ViewLibrary& lib, const QUuid& id)
{
    const auto loaded = openTestLibrary(lib.data.path()).store.meetings().loadAll();
    for (const Meeting& m : loaded->meetings)
        if (m.id == id && m.summary)
            return m.summary->followUpEmail;
    return std::nullopt;
}
} // namespace

// Leaving the tab is itself an action under test, because a changed draft is saved when the view
// is closed or destroyed. That is why the tests take care over who deletes the view and when, and
// why the signal spies are created just before the step they measure.
class FollowUpViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void opening_data();
    void opening();
    void guardar();
    void noSummary();
    void leaving_data();
    void leaving();
    void deletingEverythingKeepsTheEditor();
    void copiar();
    void copiarWithFailingStore();
    void builtByTheScreen();
    void pictures_data();
    void pictures();
};

void FollowUpViewTest::opening_data()
{
    QTest::addColumn<std::optional<QString>>("email"); // absent: no summary
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("saveOn");
    QTest::addColumn<bool>("copyOn");
    QTest::newRow("stored e-mail") << std::optional(stored) << true << false << true;
    QTest::newRow("empty e-mail") << std::optional(QString()) << false << false << false;
    // The one row where "Guardar" is on although the draft is empty. An absent summary is not the
    // same as a stored empty e-mail, which leaves the button off in the row above.
    QTest::newRow("no summary") << std::optional<QString>() << false << true << false;
    // Emptiness is judged without trimming: three spaces open the editor and can be copied.
    QTest::newRow("spaces are a draft") << std::optional(QStringLiteral("   ")) << true << false << true;
}

void FollowUpViewTest::opening()
{
    QFETCH(std::optional<QString>, email);
    QFETCH(bool, editor);
    QFETCH(bool, saveOn);
    QFETCH(bool, copyOn);
    const Meeting m = meetingWith(email);
    ViewLibrary lib({m});
    std::unique_ptr<FollowUpView> view(tabFor(lib, m.id));
    QCOMPARE(view->editor() != nullptr, editor);
    // Exactly one of the two exists after opening, so each null check is the reverse of the other.
    QCOMPARE(view->emptyState() != nullptr, !editor);
    if (editor) {
        // Only the length is compared, because Qt's toPlainText() returns an ordinary space for
        // U+00A0. The exact text is checked below through draft().
        QCOMPARE(view->editor()->toPlainText().size(), email->size());
        QVERIFY(view->editor()->minimumHeight() >= 300);
    } else {
        QCOMPARE(view->emptyState()->title(), QStringLiteral("Borrador pendiente"));
        QCOMPARE(view->emptyState()->description(), QStringLiteral("Se genera junto con las notas mejoradas."));
    }
    QCOMPARE(view->saveButton()->isEnabled(), saveOn);
    QCOMPARE(view->copyButton()->isEnabled(), copyOn);
    QCOMPARE(view->draft(), email.value_or(QString()));
    QStringList texts;
    // Only labels set to plain text are collected, so the two texts are found only if their labels
    // do not interpret markup.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->textFormat() == Qt::PlainText)
            texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("Correo de seguimiento")));
    QVERIFY(texts.contains(QStringLiteral("Revísalo antes de copiarlo; Merivane nunca lo envía por ti.")));
    QCOMPARE(view->saveButton()->text(), QStringLiteral("Guardar"));
    QCOMPARE(view->copyButton()->text(), QStringLiteral("Copiar"));

    // Closing an untouched tab saves nothing (a meeting without a summary is saved, text dropped).
    QSignalSpy saves(lib.model.get(), &AppModel::meetingsChanged);
    view.reset();
    QCOMPARE(saves.count(), email ? 0 : 1);
}

void FollowUpViewTest::guardar()
{
    const Meeting m = meetingWith(stored);
    ViewLibrary lib({m});
    auto* view = tabFor(lib, m.id);
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    view->editor()->moveCursor(QTextCursor::End);
    // The two trailing spaces are deliberate: they must reach both the model and the disk, which
    // shows that saving does not trim the draft.
    QTest::keyClicks(view->editor(), QStringLiteral("Saludos,  "));
    const QString draft = stored + QStringLiteral("Saludos,  ");
    QCOMPARE(view->draft(), draft);
    QVERIFY(view->saveButton()->isEnabled());
    ViewTest::click(view->saveButton());
    QCOMPARE(lib.meeting(m.id)->summary->followUpEmail, draft);
    QCOMPARE(storedEmail(lib, m.id), std::optional(draft));
    QVERIFY(!view->saveButton()->isEnabled()); // the new meeting came back
    // Saving and copying are separate: "Guardar" must leave the clipboard alone, while "Copiar"
    // does both.
    QVERIFY(lib.handles.desktop->clipboard.isEmpty());
}

// Saving a meeting without a summary must not create one. The e-mail text has nowhere to go, so
// the only trace of the save is the new modification time, and "Guardar" stays on afterwards.
void FollowUpViewTest::noSummary()
{
    const Meeting m = meetingWith(std::nullopt);
    ViewLibrary lib({m});
    auto* view = tabFor(lib, m.id);
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    QVERIFY(view->saveButton()->isEnabled());
    QVERIFY(!view->copyButton()->isEnabled());
    const Timestamp before = lib.meeting(m.id)->modifiedAt;
    // Sets the time for the rest of the test. It differs from the old modification time, which the
    // test confirms, so the stamp proves that the save ran even though nothing else in the meeting
    // changed.
    ScopedClock clock(Timestamp::fromReferenceSeconds(900000000));
    ViewTest::click(view->saveButton());
    QVERIFY(!lib.meeting(m.id)->summary);
    QCOMPARE(lib.meeting(m.id)->modifiedAt, Timestamp::fromReferenceSeconds(900000000));
    QVERIFY(lib.meeting(m.id)->modifiedAt != before);
    QVERIFY(view->saveButton()->isEnabled());
    QVERIFY(lib.handles.desktop->clipboard.isEmpty());
}

void FollowUpViewTest::leaving_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("how");
    // Three ways of leaving, each with and without an edit, make six rows. The last way closes the
    // screen and then deletes the view, which gives the tab two occasions to save; it must use
    // just one.
    for (const QString& how : {QStringLiteral("replaced"), QStringLiteral("screen closed"), QStringLiteral("closed, then replaced")}) {
        QTest::newRow(qPrintable(QStringLiteral("edited, ") + how)) << true << how;
        QTest::newRow(qPrintable(QStringLiteral("untouched, ") + how)) << false << how;
    }
}

void FollowUpViewTest::leaving()
{
    QFETCH(bool, edit);
    QFETCH(QString, how);
    const Meeting m = meetingWith(stored);
    ViewLibrary lib({m});
    // A QPointer, because the view may be deleted below while the host is still there; it turns
    // null by itself when that happens.
    QPointer<FollowUpView> view = tabFor(lib, m.id);
    auto host = std::make_unique<MeetingTabHost>(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host->area));
    if (edit) {
        view->editor()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(view->editor(), QStringLiteral("Estimada "));
    }
    // Attached after the typing, so the count covers only what leaving does.
    QSignalSpy saves(lib.model.get(), &AppModel::meetingsChanged);
    // The first condition matches "screen closed", the second "closed, then replaced". With plain
    // "replaced" the window stays open and the view is only deleted.
    if (how.startsWith(QStringLiteral("screen closed")) || how.startsWith(QStringLiteral("closed"))) {
        host->area.close();
        QCOMPARE(saves.count(), edit ? 1 : 0);
    }
    if (how != QStringLiteral("screen closed")) {
        delete view.data();
        // Runs whatever was queued by the deletion, so that a late second save would still be
        // counted below.
        drainEvents();
    }
    QCOMPARE(saves.count(), edit ? 1 : 0);
    const QString expected = edit ? QStringLiteral("Estimada ") + stored : stored;
    QCOMPARE(lib.meeting(m.id)->summary->followUpEmail, expected);
    QCOMPARE(storedEmail(lib, m.id), std::optional(expected));
    // In the "screen closed" rows the view has not been deleted yet. Taking down the host is
    // therefore one more occasion for a save, and the count must not rise.
    host.reset();
    QCOMPARE(saves.count(), edit ? 1 : 0);

    // A new tab starts from what was stored on leaving.
    std::unique_ptr<FollowUpView> again(tabFor(lib, m.id));
    QCOMPARE(again->draft(), expected);
    QVERIFY(!again->saveButton()->isEnabled());
}

// Whether the editor or the empty state is shown is settled when the tab opens, not by the text as
// it changes. Emptying the draft must therefore keep the editor, or the user could not go on
// typing; only a new tab over the stored empty text shows the empty state.
void FollowUpViewTest::deletingEverythingKeepsTheEditor()
{
    const Meeting m = meetingWith(stored);
    ViewLibrary lib({m});
    QPointer<FollowUpView> view = tabFor(lib, m.id);
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    view->editor()->setFocus();
    QTest::keyClick(view->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->editor(), Qt::Key_Delete);
    QCOMPARE(view->draft(), QString());
    QVERIFY(view->editor());
    QVERIFY(view->editor()->isVisible());
    QVERIFY(!view->emptyState());
    QVERIFY(view->saveButton()->isEnabled());
    QVERIFY(!view->copyButton()->isEnabled());
    // Typing goes on in the same editor.
    QTest::keyClicks(view->editor(), QStringLiteral("x"));
    QCOMPARE(view->draft(), QStringLiteral("x"));
    // Takes the "x" away again, so that the tab is left with an empty draft that differs from the
    // stored e-mail.
    QTest::keyClick(view->editor(), Qt::Key_Backspace);

    delete view.data();
    // Checked straight after the deletion without running events: the save has to be finished by
    // the time the view is gone.
    QCOMPARE(lib.meeting(m.id)->summary->followUpEmail, QString());
    QCOMPARE(storedEmail(lib, m.id), std::optional(QString()));
    std::unique_ptr<FollowUpView> again(tabFor(lib, m.id));
    QVERIFY(again->emptyState());
    QVERIFY(!again->saveButton()->isEnabled() && !again->copyButton()->isEnabled());
}

void FollowUpViewTest::copiar()
{
    const Meeting m = meetingWith(stored);
    ViewLibrary lib({m});
    auto* view = tabFor(lib, m.id);
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));

    // Unchanged: saved all the same, then copied exactly (the no-break space too).
    QSignalSpy saves(lib.model.get(), &AppModel::meetingsChanged);
    ViewTest::click(view->copyButton());
    QCOMPARE(saves.count(), 1);
    QCOMPARE(lib.handles.desktop->clipboard, QStringList{stored});
    QCOMPARE(lib.model->noticeMessage(), std::optional(QStringLiteral("Borrador copiado.")));

    // Edited: the clipboard gets the draft as typed, and the meeting holds it.
    lib.model->setNoticeMessage(std::nullopt);
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->editor(), QStringLiteral("  "));
    // Return ends the draft with a line break. Together with the two spaces it checks that neither
    // the clipboard nor the meeting gets a trimmed text.
    QTest::keyClick(view->editor(), Qt::Key_Return);
    const QString draft = stored + QStringLiteral("  \n");
    ViewTest::click(view->copyButton());
    QCOMPARE(lib.handles.desktop->clipboard.last(), draft);
    QCOMPARE(lib.meeting(m.id)->summary->followUpEmail, draft);
    QCOMPARE(lib.model->noticeMessage(), std::optional(QStringLiteral("Borrador copiado.")));
    QVERIFY(!view->saveButton()->isEnabled());
}

// "Copiar" saves first and copies only if that worked. When the write fails, the clipboard stays
// empty, no notice appears and the model keeps the old e-mail, while the draft stays in the
// editor.
void FollowUpViewTest::copiarWithFailingStore()
{
    const Meeting m = meetingWith(stored);
    ViewLibrary lib({m});
    auto* view = tabFor(lib, m.id);
    MeetingTabHost host(view);
    QVERIFY(QTest::qWaitForWindowExposed(&host.area));
    // Done after the library and the tab have loaded, so that loading works and the failure shows
    // up at the next save.
    QVERIFY(ViewTest::breakMeetingFile(lib, m));
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->editor(), QStringLiteral("Saludos"));

    ViewTest::click(view->copyButton());
    QVERIFY(lib.handles.desktop->clipboard.isEmpty());
    QVERIFY(!lib.model->noticeMessage());
    QVERIFY(lib.model->errorMessage());
    QVERIFY(lib.model->errorMessage()->startsWith(QStringLiteral("No se pudo guardar la reunión: ")));
    // The draft stays, and so does "Guardar" for another try.
    QCOMPARE(view->draft(), stored + QStringLiteral("Saludos"));
    QCOMPARE(lib.meeting(m.id)->summary->followUpEmail, stored);
    QVERIFY(view->saveButton()->isEnabled());
    QVERIFY(view->copyButton()->isEnabled());
    // The second attempt fails as well; the button must stay on, since the draft is still not
    // stored.
    ViewTest::click(view->saveButton());
    QVERIFY(view->saveButton()->isEnabled());
}

void FollowUpViewTest::builtByTheScreen()
{
    const Meeting m = meetingWith(stored);
    ViewLibrary lib({m});
    MeetingEditTexts texts(m);
    // The factory returns the base class, so the casts check that each tab value leads to the
    // right kind of view.
    std::unique_ptr<MeetingPartView> followUp(
        makeMeetingTabView(MeetingDetailTab::followUp, *lib.model, *lib.meeting(m.id), texts, nullptr));
    auto* view = qobject_cast<FollowUpView*>(followUp.get());
    QVERIFY(view);
    QCOMPARE(view->draft(), stored);
    std::unique_ptr<MeetingPartView> tasks(
        makeMeetingTabView(MeetingDetailTab::tasks, *lib.model, *lib.meeting(m.id), texts, nullptr));
    QVERIFY(qobject_cast<MeetingTasksView*>(tasks.get()));
    QVERIFY(!qobject_cast<MeetingTasksView*>(tasks.get())->editorMode());

    // Each new value the screen hands over renews what "Guardar" compares with.
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->editor(), QStringLiteral("!"));
    QVERIFY(view->saveButton()->isEnabled());
    // Works on a copy that goes straight to the view; the model is not touched. The copy's e-mail
    // equals the draft, stored text plus "!", so there is no difference left and "Guardar" turns
    // off.
    Meeting newer = *lib.meeting(m.id);
    newer.summary->followUpEmail = stored + QStringLiteral("!");
    view->setMeeting(newer);
    QVERIFY(!view->saveButton()->isEnabled());
}

void FollowUpViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void FollowUpViewTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    const Meeting m = meetingWith(QStringLiteral(
        "Hola Ana,\n\nGracias por tu tiempo hoy. Como acordamos, te envío la propuesta revisada con los precios de 2027 "
        "y el calendario de implementación.\n\nQuedo atento a tus comentarios.\n\nSaludos,\nBeto"));
    const Meeting empty = meetingWith(QString());
    ViewLibrary lib({m, empty});
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    {
        auto* view = tabFor(lib, m.id);
        MeetingTabHost host(view, QSize(690, 440));
        QVERIFY(QTest::qWaitForWindowExposed(&host.area));
        QVERIFY(UiTest::savePicture(host.area, QStringLiteral("follow-up") + suffix));
    }
    {
        auto* view = tabFor(lib, empty.id);
        MeetingTabHost host(view, QSize(690, 380));
        QVERIFY(QTest::qWaitForWindowExposed(&host.area));
        QVERIFY(UiTest::savePicture(host.area, QStringLiteral("follow-up-empty") + suffix));
    }
    UiTest::applyLook(false);
}

QTEST_MAIN(FollowUpViewTest)
#include "tst_follow_up_view.moc"
