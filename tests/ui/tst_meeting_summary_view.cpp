// The summary tab over a real library: what it shows for each kind of meeting,
// the editor and its save, the buttons that start jobs and when they are off.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "kit/MarkdownBlock.h"
#include "meeting/DetailCardEdit.h"
#include "meeting/MeetingSummaryView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks what the summary tab shows and which of its buttons are on, over the app model of a test
// library. A test builds its meeting with meetingWith(), puts it in a ViewLibrary, makes a view on
// it and picks out the widgets with partsOf(). Newer values reach the view through follow(), which
// listens to meetingsChanged, or through a direct setMeeting(). Visibility checks need showView()
// or a show() first, since isVisible() is false inside a window that was not shown. Jobs are
// either faked by setting the model's processing id or started by a click.
Meeting meetingWith(const QString& title, Meeting::Status status, std::optional<QString> markdown,
                    QStringList decisions = {}, QString transcript = QStringLiteral("[Yo] Hola a todos."))
{
    Meeting m = testMeeting(title, Timestamp::fromReferenceSeconds(800000000), status);
    m.transcript = std::move(transcript);
    // No markdown and empty markdown are different cases: std::nullopt leaves the meeting without
    // a summary, and the decisions are then dropped, while an empty string makes a summary whose
    // text is empty.
    if (markdown) {
        m.summary = MeetingSummary{};
        m.summary->markdown = *markdown;
        m.summary->decisions = std::move(decisions);
        m.summary->generator = QStringLiteral("extractivo-local");
    }
    return m;
}

// Stands in for the detail screen: hands the view each new value of its meeting.
void follow(ViewLibrary& lib, MeetingPartView& view, const QUuid& id)
{
    // The view is the context object, so the connection ends with it. The lambda keeps references
    // to the library and the view but its own copy of the id, which may come from a shorter-lived
    // value.
    QObject::connect(lib.model.get(), &AppModel::meetingsChanged, &view, [&lib, &view, id] {
        if (const auto m = lib.meeting(id))
            view.setMeeting(*m);
    });
}

// Borrowed pointers into one view. Tests collect them once and use them across mode changes, so
// they rely on the view showing and hiding these widgets and not building them anew.
struct Parts {
    QLabel* caption;
    QPushButton* edit;
    QPushButton* regenerate;
    QPushButton* save;
    QPushButton* process;
    DetailCardEdit* editor;
    MarkdownBlock* block;
    QWidget* decisions;
    QWidget* pending;
    QLabel* pendingDescription;
};

Parts partsOf(MeetingSummaryView& view)
{
    // The values are matched to the fields of Parts by position. Four neighbours are all
    // QPushButton pointers, so swapping two of them would still compile and the tests would press
    // the wrong button.
    return {ViewTest::findNamed<QLabel>(&view, QStringLiteral("summaryCaption")),
            ViewTest::findNamed<QPushButton>(&view, QStringLiteral("summaryEditButton")),
            ViewTest::findNamed<QPushButton>(&view, QStringLiteral("summaryRegenerateButton")),
            ViewTest::findNamed<QPushButton>(&view, QStringLiteral("summarySaveButton")),
            ViewTest::findNamed<QPushButton>(&view, QStringLiteral("summaryProcessButton")),
            view.findChild<DetailCardEdit*>(),
            view.findChild<MarkdownBlock*>(),
            ViewTest::findNamed<QWidget>(&view, QStringLiteral("summaryDecisions")),
            ViewTest::findNamed<QWidget>(&view, QStringLiteral("summaryPending")),
            ViewTest::findNamed<QLabel>(&view, QStringLiteral("summaryPendingDescription"))};
}

QStringList decisionTexts(MeetingSummaryView& view)
{
    QStringList out;
    // Picks labels by object name, because the caption and the pending description are QLabels as
    // well. The texts come in the order findChildren() meets the labels, and notesAndDecisions()
    // compares that order with the stored one.
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("summaryDecision"))
            out << label->text();
    return out;
}

void showView(QWidget& view)
{
    view.resize(646, 700);
    view.show();
    // Waits for the window to be on screen, so that visibility, positions and clicks are tested on
    // a view that has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

} // namespace

class MeetingSummaryViewTest : public QObject {
    Q_OBJECT
private slots:
    void pendingTexts_data();
    void pendingTexts();
    void emptyMarkdownWithSummary();
    void notesAndDecisions();
    void saveIsOffWhileDraftEqualsStored();
    void cancelDiscardsTheDraft();
    void savingLeavesEditModeAtOnce();
    void regenerationWhileEditingKeepsTheDraft();
    void anotherMeetingsJobDisablesBoth();
    void regenerateNeedsATranscript_data();
    void regenerateNeedsATranscript();
    void processNowStartsTheJob();
    void linksOpenThroughTheDesktop();
    void pictures_data();
    void pictures();
};

void MeetingSummaryViewTest::pendingTexts_data()
{
    // The status travels as an int and is cast back in pendingTexts().
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    const QString later = QStringLiteral("El resumen aparecerá al terminar la transcripción.");
    QTest::newRow("recorded") << int(Meeting::Status::recorded)
                              << QStringLiteral("Procesa esta reunión para crear notas, decisiones y tareas.");
    QTest::newRow("recording") << int(Meeting::Status::recording) << later;
    QTest::newRow("paused") << int(Meeting::Status::paused) << later;
    // No job runs for these: nothing will appear unless the user processes the meeting.
    const QString process = QStringLiteral("Procesa esta reunión para crear notas, decisiones y tareas.");
    QTest::newRow("transcribing") << int(Meeting::Status::transcribing) << process;
    QTest::newRow("ready") << int(Meeting::Status::ready) << process;
    QTest::newRow("failed") << int(Meeting::Status::failed) << process;
}

void MeetingSummaryViewTest::pendingTexts()
{
    QFETCH(int, status);
    QFETCH(QString, description);
    const Meeting m = meetingWith(QStringLiteral("Sin notas"), Meeting::Status(status), std::nullopt);
    // Opening a library turns meetings caught mid-job into failed ones: the view gets the value as is.
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, m);
    showView(view);
    const Parts p = partsOf(view);
    QVERIFY(p.pending->isVisible());
    QCOMPARE(p.pendingDescription->text(), description);
    QVERIFY(!p.caption->isVisible());
    QVERIFY(!p.edit->isVisible());
    // "Regenerate" stays in the header without any summary; only the caption and the edit button
    // are missing.
    QVERIFY(p.regenerate->isVisible());
    QVERIFY(p.process->isVisible() && p.process->isEnabled());
    QVERIFY(!p.block->isVisible());
    QVERIFY(!p.editor->isVisible());
    // Without a summary there is no stored text to start from, so the draft is empty.
    QVERIFY(view.draft().isEmpty());

    // Another meeting's job changes nothing; a job for this one is a transcription on its way.
    AppModelTestAccess(*lib.model).setProcessingMeetingID(QUuid::createUuid());
    QCOMPARE(p.pendingDescription->text(), description);
    // Now the job is this meeting's own, so even a row such as "failed" switches to the waiting
    // text, and clearing the id brings its own text back. For "recording" and "paused" both texts
    // are the same, so these steps show no change there.
    AppModelTestAccess(*lib.model).setProcessingMeetingID(m.id);
    QCOMPARE(p.pendingDescription->text(), QStringLiteral("El resumen aparecerá al terminar la transcripción."));
    AppModelTestAccess(*lib.model).setProcessingMeetingID(std::nullopt);
    QCOMPARE(p.pendingDescription->text(), description);
}

void MeetingSummaryViewTest::emptyMarkdownWithSummary()
{
    // A summary exists but its text is empty, which mixes both states: the header acts as for a
    // meeting with notes, the body as for one without. The one decision given here stays hidden
    // too.
    Meeting m = meetingWith(QStringLiteral("Vacía"), Meeting::Status::ready, QString(), {QStringLiteral("Una decisión")});
    m.summary->generator = QStringLiteral("manual");
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    showView(view);
    const Parts p = partsOf(view);
    QVERIFY(p.caption->isVisible());
    QCOMPARE(p.caption->text(), QStringLiteral("Generadas localmente · manual"));
    QVERIFY(p.edit->isVisible());
    QCOMPARE(p.edit->text(), QStringLiteral("Editar"));
    QVERIFY(p.pending->isVisible());
    QVERIFY(p.process->isVisible());
    QVERIFY(!p.decisions->isVisible());

    ViewTest::click(p.edit);
    // Edit mode and a visible editor are separate things: the mode is on and the button reads
    // "Cancelar", yet the pending part keeps the place of the editor.
    QVERIFY(view.isEditing());
    QCOMPARE(p.edit->text(), QStringLiteral("Cancelar"));
    QVERIFY(!p.editor->isVisible());
    QVERIFY(p.pending->isVisible());
}

void MeetingSummaryViewTest::notesAndDecisions()
{
    // The asterisks and the repeated entry are on purpose: they would show up as a changed list if
    // decisions were rendered as markdown or had duplicates removed.
    const QStringList decisions = {QStringLiteral("**Firmar** el lunes"), QStringLiteral("Repetida"),
                                   QStringLiteral("Repetida")};
    const Meeting m = meetingWith(QStringLiteral("Con notas"), Meeting::Status::ready,
                                  QStringLiteral("## Resumen\n- Punto **clave**"), decisions);
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    showView(view);
    const Parts p = partsOf(view);
    QVERIFY(p.block->isVisible());
    // Row texts are what the reader sees, without the marks: "## Resumen" gives "Resumen" and "-
    // Punto **clave**" gives "Punto clave".
    QCOMPARE(p.block->rowText(0), QStringLiteral("Resumen"));
    QCOMPARE(p.block->rowText(1), QStringLiteral("Punto clave"));
    QVERIFY(!p.pending->isVisible() && !p.process->isVisible());
    QVERIFY(p.decisions->isVisible());
    // Literal, in order, duplicates included.
    QCOMPARE(decisionTexts(view), decisions);
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("summaryDecision")) {
            // Plain text has to be set explicitly, since a QLabel left on automatic would render a
            // decision that looks like HTML.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }

    // Still there while editing, below the editor.
    ViewTest::click(p.edit);
    QVERIFY(p.editor->isVisible());
    QVERIFY(!p.block->isVisible());
    QVERIFY(p.decisions->isVisible());
    // y() counts from a widget's own parent, so the top of the editor is mapped into the view
    // before the two are compared.
    QVERIFY(p.decisions->y() > p.editor->mapTo(&view, QPoint()).y());

    // Without decisions there is no section and no divider.
    Meeting plain = *lib.meeting(m.id);
    plain.summary->decisions.clear();
    // Handed over directly, as this test has no follow(). The view is still in edit mode here, so
    // the section has to go in that mode too.
    view.setMeeting(plain);
    QVERIFY(!p.decisions->isVisible());
    QVERIFY(!ViewTest::findNamed<QWidget>(&view, QStringLiteral("summaryDivider"))->isVisible());
}

void MeetingSummaryViewTest::saveIsOffWhileDraftEqualsStored()
{
    const Meeting m = meetingWith(QStringLiteral("Editar"), Meeting::Status::ready, QStringLiteral("Texto"));
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    showView(view);
    const Parts p = partsOf(view);
    ViewTest::click(p.edit);
    QVERIFY(p.editor->isVisible());
    QCOMPARE(p.editor->toPlainText(), QStringLiteral("Texto"));
    // Opening the editor fills the draft from the stored text, so there is nothing to save yet.
    QVERIFY(!p.save->isEnabled());
    p.editor->setFocus();
    p.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(p.editor, QStringLiteral("!"));
    QVERIFY(p.save->isEnabled());
    QCOMPARE(view.draft(), QStringLiteral("Texto!"));
    // Undo takes back the one typed character. The draft is "Texto" again, equal to the stored
    // text, so the button goes off although the editor has been used.
    QTest::keyClick(p.editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(view.draft(), QStringLiteral("Texto"));
    QVERIFY(!p.save->isEnabled());
}

void MeetingSummaryViewTest::cancelDiscardsTheDraft()
{
    const Meeting m = meetingWith(QStringLiteral("Cancelar"), Meeting::Status::ready, QStringLiteral("Original"));
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    showView(view);
    const Parts p = partsOf(view);
    ViewTest::click(p.edit);
    p.editor->setFocus();
    // Where this lands in the text does not matter: the whole draft is about to be dropped.
    QTest::keyClicks(p.editor, QStringLiteral("basura "));
    ViewTest::click(p.edit); // "Cancelar"
    QVERIFY(!view.isEditing());
    QCOMPARE(view.draft(), QStringLiteral("Original"));
    QVERIFY(p.block->isVisible());
    // Opens the editor a second time to see that it is filled from the stored markdown and not
    // with text left from the cancelled round.
    ViewTest::click(p.edit);
    QCOMPARE(p.editor->toPlainText(), QStringLiteral("Original"));
    QCOMPARE(lib.meeting(m.id)->summary->markdown, QStringLiteral("Original"));
}

void MeetingSummaryViewTest::savingLeavesEditModeAtOnce()
{
    const Meeting m = meetingWith(QStringLiteral("Guardar"), Meeting::Status::ready, QStringLiteral("Antes"));
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    // The block is compared with the stored text after saving, so the view needs the saved value
    // handed back to it.
    follow(lib, view, m.id);
    showView(view);
    const Parts p = partsOf(view);
    ViewTest::click(p.edit);
    // With "Antes" selected, the first key replaces it. The result is the typed line with its
    // outer spaces, plus the line break from Return.
    p.editor->selectAll();
    QTest::keyClicks(p.editor, QStringLiteral("  # Despues  "));
    QTest::keyClick(p.editor, Qt::Key_Return);
    ViewTest::click(p.save);
    // Checked straight after the click, with no waiting: leaving edit mode may not depend on a
    // later event.
    QVERIFY(!view.isEditing());
    QCOMPARE(p.edit->text(), QStringLiteral("Editar"));
    // Stored exactly as typed, and shown from the stored text.
    QCOMPARE(lib.meeting(m.id)->summary->markdown, QStringLiteral("  # Despues  \n"));
    QVERIFY(p.block->isVisible());
    QCOMPARE(p.block->markdownText(), QStringLiteral("  # Despues  \n"));
    // Two leading spaces still leave a heading, so the block shows "Despues" while the stored text
    // keeps its spaces and its mark.
    QCOMPARE(p.block->rowText(0), QStringLiteral("Despues"));
    QVERIFY(!p.save->isEnabled());
}

void MeetingSummaryViewTest::regenerationWhileEditingKeepsTheDraft()
{
    const Meeting m = meetingWith(QStringLiteral("Regenerar"), Meeting::Status::ready, QStringLiteral("Viejo"), {},
                                  QStringLiteral("[Yo] Acordamos enviar la propuesta el lunes.\n"
                                                 "[Otros] Perfecto, revisaremos el presupuesto."));
    // A local server plays the cloud and answers the insights path with fixed notes by "nube". Its
    // address has to be in the options before the library is built from them.
    CloudTestServer cloud;
    cloud.answer(CloudWire::insightsPath,
                 CannedResponse::json(200, CloudWire::insightsBody(QStringLiteral("## Nuevas"), QStringLiteral("nube"))));
    AppTestOptions options;
    options.cloudBaseURL = cloud.baseUrl();
    ViewLibrary lib({m}, options);
    lib.model->setAccessToken(QStringLiteral("token"));
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    follow(lib, view, m.id);
    showView(view);
    const Parts p = partsOf(view);
    ViewTest::click(p.edit);
    p.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(p.editor, QStringLiteral(" mio"));

    // Whether the button was on at each step of the job.
    QList<bool> enabledDuringJob;
    // Qt calls slots in the order they were connected. As the view already exists, slots it
    // connected while being built run before this one, and the button is read after they have set
    // it.
    connect(lib.model.get(), &AppModel::processingMeetingIDChanged, &view, [&] {
        if (lib.model->processingMeetingID())
            enabledDuringJob << p.regenerate->isEnabled();
    });
    QVERIFY(p.regenerate->isEnabled());
    ViewTest::click(p.regenerate);
    // An empty list would pass the next check without proving anything, so at least one step of
    // the job must be recorded first.
    QTRY_VERIFY(!enabledDuringJob.isEmpty());
    QVERIFY(!enabledDuringJob.contains(true));
    QTRY_VERIFY_WITH_TIMEOUT(!lib.model->processingMeetingID().has_value(), 30000);
    QCOMPARE(lib.meeting(m.id)->summary->markdown, QStringLiteral("## Nuevas"));
    // Only the draft is held back during editing: the caption already names the new generator.
    QCOMPARE(partsOf(view).caption->text(), QStringLiteral("Generadas localmente · nube"));
    QVERIFY(view.isEditing());
    // "Viejo" plus the typed " mio". It differs from the new "## Nuevas", so the save button is
    // on, and saving replaces the regenerated notes.
    QCOMPARE(view.draft(), QStringLiteral("Viejo mio"));
    QCOMPARE(p.editor->toPlainText(), QStringLiteral("Viejo mio"));
    QVERIFY(p.save->isEnabled());
    QVERIFY(p.regenerate->isEnabled());

    ViewTest::click(p.save);
    QCOMPARE(lib.meeting(m.id)->summary->markdown, QStringLiteral("Viejo mio"));
}

void MeetingSummaryViewTest::anotherMeetingsJobDisablesBoth()
{
    const Meeting withNotes = meetingWith(QStringLiteral("Con notas"), Meeting::Status::ready, QStringLiteral("Notas"));
    const Meeting without = meetingWith(QStringLiteral("Sin notas"), Meeting::Status::recorded, std::nullopt);
    // The job belongs to a third meeting, so neither view can be reacting to a job of its own.
    const Meeting other = meetingWith(QStringLiteral("Otra"), Meeting::Status::recorded, std::nullopt);
    ViewLibrary lib({withNotes, without, other});
    // These views are never shown: isEnabled(), unlike isVisible(), does not depend on that.
    MeetingSummaryView a(*lib.model, *lib.meeting(withNotes.id));
    MeetingSummaryView b(*lib.model, *lib.meeting(without.id));
    const Parts pa = partsOf(a), pb = partsOf(b);
    QVERIFY(pa.regenerate->isEnabled() && pb.regenerate->isEnabled() && pb.process->isEnabled());

    AppModelTestAccess(*lib.model).setProcessingMeetingID(other.id);
    QVERIFY(!pa.regenerate->isEnabled());
    QVERIFY(!pb.regenerate->isEnabled());
    QVERIFY(!pb.process->isEnabled());
    // A sales action is another kind of job: it leaves these alone.
    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(other.id);
    // The sales id stays set while the processing id is cleared, so the buttons coming back on
    // shows that it does not hold them off.
    AppModelTestAccess(*lib.model).setProcessingMeetingID(std::nullopt);
    QVERIFY(pa.regenerate->isEnabled() && pb.regenerate->isEnabled() && pb.process->isEnabled());
}

void MeetingSummaryViewTest::regenerateNeedsATranscript_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<bool>("segment");
    QTest::addColumn<bool>("enabled");
    // Text or segments alone are enough; the button is off only when both are missing. The meeting
    // has notes in all three rows, so nothing but the transcript differs.
    QTest::newRow("neither") << QString() << false << false;
    QTest::newRow("text") << QStringLiteral("[Yo] hola") << false << true;
    QTest::newRow("segments only") << QString() << true << true;
}

void MeetingSummaryViewTest::regenerateNeedsATranscript()
{
    QFETCH(QString, transcript);
    QFETCH(bool, segment);
    QFETCH(bool, enabled);
    Meeting m = meetingWith(QStringLiteral("T"), Meeting::Status::ready, QStringLiteral("Notas"), {}, transcript);
    if (segment)
        m.transcriptSegments = {TranscriptSegment{QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("hola"), 0, 1, 1}};
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    QCOMPARE(partsOf(view).regenerate->isEnabled(), enabled);
}

void MeetingSummaryViewTest::processNowStartsTheJob()
{
    // Recorded but with an empty transcript: "process" has to work here, where "regenerate" would
    // be off.
    const Meeting m = meetingWith(QStringLiteral("Procesar"), Meeting::Status::recorded, std::nullopt, {}, QString());
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    follow(lib, view, m.id);
    showView(view);
    QSignalSpy jobs(lib.model.get(), &AppModel::processingMeetingIDChanged);
    ViewTest::click(partsOf(view).process);
    // Counted right after the click, so the job must be announced during the click itself. It is
    // "at least one" because a quick end of the job would signal again.
    QVERIFY(jobs.count() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(!lib.model->processingMeetingID().has_value(), 30000);
    // Whether the job succeeds is left open; what counts is that the button can be used again once
    // it is over.
    QVERIFY(partsOf(view).process->isEnabled());
}

void MeetingSummaryViewTest::linksOpenThroughTheDesktop()
{
    const Meeting m = meetingWith(QStringLiteral("Enlaces"), Meeting::Status::ready,
                                  QStringLiteral("- [Propuesta](https://example.com/p)\n- [Local](file:///etc/hosts)"));
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    showView(view);
    MarkdownBlock* block = partsOf(view).block;
    // "Local" goes first: if its file address were opened, it would stand in the list before the
    // other one and the exact comparison at the end would fail.
    for (const QString& text : {QStringLiteral("Local"), QStringLiteral("Propuesta")}) {
        const QTextCursor found = block->document()->find(text);
        QVERIFY(!found.isNull());
        QTextCursor c(block->document());
        // Two characters into the word is well inside the link. cursorRect() is in viewport
        // coordinates, which is why the click goes to the viewport.
        c.setPosition(found.selectionStart() + 2);
        QTest::mouseClick(block->viewport(), Qt::LeftButton, {}, block->cursorRect(c).center());
    }
    QTRY_COMPARE(lib.handles.desktop->openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/p"))});
}

void MeetingSummaryViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("editing");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("light-edit") << false << true;
    QTest::newRow("dark-edit") << true << true;
}

void MeetingSummaryViewTest::pictures()
{
    QFETCH(bool, dark);
    QFETCH(bool, editing);
    UiTest::applyLook(dark);
    // Mixes headings, emphasis, a nested point, struck text, code, a link and a task box with two
    // lines that stay literal, so that one picture covers them.
    const Meeting m = meetingWith(
        QStringLiteral("Demo con Acme"), Meeting::Status::ready,
        QStringLiteral("# Demo con Acme\n"
                       "Revisamos la propuesta **2027** y el calendario de implementación con el equipo de "
                       "compras, que pidió más detalle sobre los plazos de soporte.\n"
                       "## Puntos clave\n"
                       "- El presupuesto está *aprobado* para el primer trimestre\n"
                       "  - Falta la firma de `finanzas`\n"
                       "- ~~Piloto en marzo~~ Piloto en abril, ver [la propuesta](https://example.com/propuesta)\n"
                       "### Próximos pasos\n"
                       "- [ ] Enviar el contrato\n"
                       "1. Esto queda literal\n"
                       "> y esto también"),
        {QStringLiteral("Avanzar con el piloto en abril"), QStringLiteral("Ana coordina la firma")});
    ViewLibrary lib({m});
    MeetingSummaryView view(*lib.model, *lib.meeting(m.id));
    // A plain QWidget paints no style sheet background unless this attribute is set.
    view.setAttribute(Qt::WA_StyledBackground);
    view.setProperty("merivaneRole", QStringLiteral("canvas"));
    view.setContentsMargins(22, 22, 22, 22);
    view.resize(690, editing ? 640 : 720);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Switched before the height is taken, because the editor and the rendered notes need
    // different heights.
    if (editing)
        ViewTest::click(partsOf(view).edit);
    ViewTest::drainEvents();
    // The first layout happens at a narrow width; take the height the content needs at this one.
    view.resize(690, view.minimumSizeHint().height());
    ViewTest::drainEvents();
    const QString name = QStringLiteral("summary-%1-%2").arg(editing ? QStringLiteral("edit") : QStringLiteral("view"),
                                                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
    QVERIFY(UiTest::savePicture(view, name));
    UiTest::applyLook(false);
}

QTEST_MAIN(MeetingSummaryViewTest)
#include "tst_meeting_summary_view.moc"
