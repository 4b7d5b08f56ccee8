// The transcript tab over a real library: order and filter of the rows, what
// shows when nothing is left, the speaker menu through the model, the clock and
// the menu moving the model's player, copying, and selecting a row's text.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "app/MeetingPlayback.h"
#include "clock/Clock.h"
#include "meeting/TranscriptView.h"
#include "store/MeetingExport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

namespace {
// Made once per run and shared by the tests, so a row can be found by its id with rowOf() wherever
// order and filter put it. Each test that uses them builds its own library, so reuse does not
// clash.
const QUuid idA = QUuid::createUuid(), idB = QUuid::createUuid(), idC = QUuid::createUuid(),
            idD = QUuid::createUuid();

// The last two values are the same for each segment; tests tell segments apart by id, speaker,
// text and start alone.
TranscriptSegment segment(const QUuid& id, TranscriptSpeaker speaker, const QString& text, double start)
{
    return TranscriptSegment{id, speaker, text, start, 4, 0.9f};
}

// Stored out of order; C and D start together, C stored first.
void appendSegment(Meeting& m, const TranscriptSegment& s)
{
    // Works on a copied-out vector and assigns it back whole. The new segment comes last in stored
    // order, whatever its start, so it also tests the sorting when its start is not the latest.
    auto segments = m.transcriptSegments.toVector();
    segments.push_back(s);
    m.transcriptSegments = segments;
}

// Stored as A, C, B, D with starts 10, 20, 5, 20, so sorting by start must give B, A, C, D. C and
// D tie at 20 and keep their stored order. Tests that name a row by number rely on this: A is row
// 1, and a segment appended with a later start is row 4.
Meeting conversation(bool withPlain)
{
    Meeting m = testMeeting(QStringLiteral("Revisión"), Timestamp::fromReferenceSeconds(790000000));
    m.transcriptSegments = {
        segment(idA, TranscriptSpeaker::me, QStringLiteral("Nos vemos en mayo"), 10),
        segment(idC, TranscriptSpeaker::others, QStringLiteral("Perfecto, yo también"), 20),
        segment(idB, TranscriptSpeaker::others, QStringLiteral("Otros temas pendientes"), 5),
        segment(idD, TranscriptSpeaker::me, QStringLiteral("Listo"), 20),
    };
    // The same four utterances in display order, each with its speaker's label in brackets.
    // Without it the meeting has nothing to fall back on when a search hides every row, which is
    // what the "zzz without one" case needs.
    if (withPlain)
        m.transcript = QStringLiteral("[Otros] Otros temas pendientes\n[Yo] Nos vemos en mayo\n"
                                      "[Otros] Perfecto, yo también\n[Yo] Listo");
    return m;
}

// Reads the row model, not the stored meeting, so the result has both the order and the current
// filter applied.
QStringList shownTexts(const TranscriptView& view)
{
    QStringList out;
    for (int row = 0; row < view.rows()->rowCount(); ++row)
        out << view.rows()->segment(row).text;
    return out;
}

// A long meeting: `count` utterances of varied length, and its plain transcript.
Meeting longMeeting(int count, const QString& word)
{
    Meeting m = testMeeting(QStringLiteral("Larga"), Timestamp::fromReferenceSeconds(790000000));
    QStringList lines;
    std::vector<TranscriptSegment> segments;
    for (int i = 0; i < count; ++i) {
        // Every third utterance, from the first on, is this side's; the other two are the others'.
        const auto speaker = i % 3 ? TranscriptSpeaker::others : TranscriptSpeaker::me;
        QString text = QStringLiteral("%1 %2").arg(word).arg(i);
        // Adds 0 to 16 words, so neighbouring rows wrap to different line counts and a height
        // taken from the wrong row is likely to show. For i = 5 the added words are palabra0,
        // palabra5, palabra10, palabra4 and palabra9; for i = 17 there are none.
        for (int k = 0; k < i % 17; ++k)
            text += QStringLiteral(" palabra%1").arg(k * i % 11);
        segments.push_back(segment(QUuid::createUuid(), speaker, text, i * 4.0));
        // One line per segment, since no text holds a line feed. A meeting of 3000 utterances
        // therefore has 3000 plain lines, the bound meetingChangesWhileWarmingUp() checks against.
        lines << QLatin1Char('[') + TranscriptLook::label(speaker) + QStringLiteral("] ") + text;
    }
    m.transcriptSegments = segments;
    m.transcript = lines.join(QLatin1Char('\n'));
    return m;
}

// The view as the detail screen hosts it: inside a scrolling column.
struct Host {
    QScrollArea area;
    TranscriptView* view;
    // Pass `drain` as false to get the view back before the event loop has run, while its warm-up
    // is still ahead. The scroll area takes ownership of the view, so `view` dangles once the Host
    // is gone. Declare the Host after the ViewLibrary: it is then destroyed first, and the model
    // outlives the view.
    Host(AppModel& model, const Meeting& meeting, bool drain = true)
    {
        view = new TranscriptView(model, meeting);
        // Lets the area set the view's width, so resizing `area` in a test is what makes the rows
        // wrap anew.
        area.setWidgetResizable(true);
        area.setWidget(view);
        area.resize(640, 520);
        area.show();
        if (drain)
            ViewTest::drainEvents();
    }
};

// Each row of `list` is as tall as a delegate that never measured anything finds
// it at the list's present width, and the list as tall as its rows.
bool rowHeightsFit(TranscriptListView* list, TranscriptRows* rows)
{
    // Compared with the list's own delegate, which may hold heights from an earlier width or an
    // earlier text, this one has nothing to reuse. A stale height in the list therefore shows up
    // as a mismatch.
    const TranscriptRowDelegate fresh;
    const int width = list->viewport()->width();
    int total = 0;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const int expected = fresh.rowHeight(rows->segment(row).text, width, rows->isPlain());
        const int shown = list->visualRect(rows->index(row)).height();
        if (shown != expected) {
            qWarning("row %d is %d tall, %d expected at width %d", row, shown, expected, width);
            return false;
        }
        total += expected;
    }
    // Rows can each be right while the widget keeps an old height. That would cut off the last
    // rows or leave a gap, because the list does not scroll by itself.
    if (list->height() != total)
        qWarning("the list is %d tall, its rows %d", list->height(), total);
    return list->height() == total;
}

// Types `text` key by key, accents included (keyClicks knows only ASCII).
void type(QLineEdit* field, const QString& text)
{
    // sendEvent() delivers at once, so the field has handled each key before the next one goes out
    // and the caller can check right after. Text goes in at the cursor and adds to what is there;
    // clear the field first for a fresh search. An empty `text` sends nothing.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// Gives -1 when the filter hides the segment or the id is unknown. Callers pass the result
// straight on as a row, so clear any search that could hide it first.
int rowOf(const TranscriptView& view, const QUuid& id)
{
    for (int row = 0; row < view.rows()->rowCount(); ++row)
        if (view.rows()->segment(row).id == id)
            return row;
    return -1;
}

// `part` is a pointer to a member of Geometry, so one helper serves the badge, the clock and the
// text. The geometry is worked out from the row's present rectangle in the list, and the point is
// in viewport coordinates: send events to the viewport, and ask again after a resize or a filter
// change.
QPoint partCenter(TranscriptView& view, int row, QRect TranscriptRowDelegate::Geometry::*part)
{
    const QModelIndex index = view.rows()->index(row);
    return (view.delegate()->geometry(view.listView()->visualRect(index), index).*part).center();
}

// Opens the row's context menu with a real right click and returns the popup.
QMenu* openRowMenu(TranscriptView& view, int row)
{
    QWidget* viewport = view.listView()->viewport();
    const QPoint at = partCenter(view, row, &TranscriptRowDelegate::Geometry::badge);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    // The popup is looked up as soon as this returns, so the view has to open its menu without
    // blocking. The result is null when no popup came up or the popup is not a QMenu.
    QCoreApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Each entry of `path` names one menu level: {"Asignar hablante", "Yo"} finds the first action,
// then searches its submenu with {"Yo"}. The first action with a matching text decides, with no
// search among later ones of the same name. Null means a label was not found or the path goes on
// below an action without a submenu. `path` must not be empty.
QAction* menuAction(QMenu* menu, const QStringList& path)
{
    for (QAction* action : menu->actions()) {
        if (action->text() != path.first())
            continue;
        if (path.size() == 1)
            return action;
        return action->menu() ? menuAction(action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}
} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first, and feeds each test
// from the slot of the same name ending in _data. Tests that need a model build their own library,
// so one test's edits do not reach the next.
class TranscriptViewTest : public QObject {
    Q_OBJECT
private slots:
    // Set before any view exists, so texts formatted with the default locale do not depend on the
    // machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void filter_data();
    void filter();
    void plainTranscriptIgnoresTheSearch();
    void reassigningTheSpeaker();
    void clockTexts_data();
    void clockTexts();
    void clockAndMenuSeekWithoutPlaying();
    void copyTakesTheStoredTranscript();
    void rowTextIsSelectable();
    void measuredLinesMatchPaintedLines_data();
    void measuredLinesMatchPaintedLines();
    void rowsFollowTheWidth();
    void meetingChangesWhileWarmingUp();
    void pictures_data();
    void pictures();
};

void TranscriptViewTest::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("withPlain");
    QTest::addColumn<QStringList>("expected"); // rows in order
    QTest::addColumn<int>("content");
    const int rows = int(TranscriptView::Content::rows);
    const int plain = int(TranscriptView::Content::plainTranscript);
    const int empty = int(TranscriptView::Content::empty);
    const QString a = QStringLiteral("Nos vemos en mayo"), b = QStringLiteral("Otros temas pendientes"),
                  c = QStringLiteral("Perfecto, yo también"), d = QStringLiteral("Listo");
    QTest::newRow("no search: by start, ties in stored order") << QString() << true << QStringList{b, a, c, d} << rows;
    // Case is ignored, and the speaker's label is searched along with the text: C has no "otros"
    // in its words and stays only because the other side said it.
    QTest::newRow("OTROS: the other side and the word") << QStringLiteral("OTROS") << true << QStringList{b, c} << rows;
    // Three ways to match: A by its label and by "mayo", C by the "yo" in its text though the
    // others said it, D by its label alone.
    QTest::newRow("yo: this side, and mayo") << QStringLiteral("yo") << true << QStringList{a, c, d} << rows;
    // "Listo" is the one text without a blank, so only D goes. Were the search trimmed to nothing,
    // all four rows would stay.
    QTest::newRow("one blank is not trimmed") << QStringLiteral(" ") << true << QStringList{b, a, c} << rows;
    // B's text holds "Otros " before "temas". C drops out although its label is "Otros", because
    // the label has no blank after it; label and text must not be joined with a blank for the
    // search.
    QTest::newRow("trailing blank is part of the search") << QStringLiteral("otros ") << true << QStringList{b} << rows;
    // "máyo" must not find "mayo". With no row left, the view falls back to the plain transcript.
    QTest::newRow("accents count") << QStringLiteral("máyo") << true << QStringList{} << plain;
    QTest::newRow("zzz with a plain transcript") << QStringLiteral("zzz") << true << QStringList{} << plain;
    QTest::newRow("zzz without one") << QStringLiteral("zzz") << false << QStringList{} << empty;
}

void TranscriptViewTest::filter()
{
    QFETCH(QString, search);
    QFETCH(bool, withPlain);
    QFETCH(QStringList, expected);
    QFETCH(int, content);
    const Meeting m = conversation(withPlain);
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    TranscriptView& view = *host.view;
    QCOMPARE(view.searchField()->placeholderText(), QStringLiteral("Buscar"));
    // The kit's one search field: its box spans the tab's column.
    QCOMPARE(view.searchField()->parentWidget()->width(), view.width());

    // Typed key by key: the list follows every keystroke.
    type(view.searchField(), search);
    // The field's text reaches the model unchanged, blanks and capitals included.
    QCOMPARE(view.rows()->search(), search);
    QCOMPARE(shownTexts(view), expected);
    QCOMPARE(int(view.content()), content);
    // The free function and the row model must keep the same number of segments for the same
    // search.
    QCOMPARE(visibleTranscriptSegments(m.transcriptSegments, search).size(), size_t(expected.size()));
    // Exactly one of the three parts shows at a time. isVisible() is true only if the parents are
    // shown too, which is why the Host shows its scroll area.
    QCOMPARE(view.listView()->isVisible(), content == int(TranscriptView::Content::rows));
    QCOMPARE(view.plainTranscript()->isVisible(), content == int(TranscriptView::Content::plainTranscript));
    QCOMPARE(view.emptyState()->isVisible(), content == int(TranscriptView::Content::empty));
    if (content == int(TranscriptView::Content::plainTranscript))
        QCOMPARE(view.plainTranscriptText(), m.transcript); // whole, not filtered
    if (content == int(TranscriptView::Content::rows))
        QCOMPARE(view.listView()->height(), view.listView()->contentHeight()); // the page scrolls, not the list

    // Emptying the field brings every row back.
    view.searchField()->clear();
    // Checked in every case, including those where the list had given way to the plain transcript
    // or the empty state.
    QCOMPARE(view.rows()->rowCount(), 4);
}

// Covers meetings without segments. With a plain transcript, that shows whatever is typed, even a
// search that matches nothing in it; without one, the empty state shows.
void TranscriptViewTest::plainTranscriptIgnoresTheSearch()
{
    Meeting m = testMeeting(QStringLiteral("Sin segmentos"), Timestamp::fromReferenceSeconds(790000000));
    m.transcript = QStringLiteral("[Yo] Hola\n[Otros] Buenas tardes");
    Meeting none = testMeeting(QStringLiteral("Vacía"), Timestamp::fromReferenceSeconds(790100000));
    ViewLibrary lib({m, none});
    {
        Host host(*lib.model, *lib.meeting(m.id));
        QCOMPARE(host.view->content(), TranscriptView::Content::plainTranscript);
        type(host.view->searchField(), QStringLiteral("zzz"));
        QCOMPARE(host.view->content(), TranscriptView::Content::plainTranscript);
        QCOMPARE(host.view->plainTranscriptText(), m.transcript);
    }
    Host host(*lib.model, *lib.meeting(none.id));
    QCOMPARE(host.view->content(), TranscriptView::Content::empty);
    QStringList texts;
    for (QLabel* label : host.view->emptyState()->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("Sin transcripción")));
    QVERIFY(texts.contains(QStringLiteral("Procesa el audio para crearla localmente.")));
}

void TranscriptViewTest::reassigningTheSpeaker()
{
    const Meeting m = conversation(true);
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    TranscriptView& view = *host.view;
    // Follow the model as the detail screen does.
    connect(lib.model.get(), &AppModel::meetingsChanged, &view, [&] {
        if (auto now = lib.meeting(m.id))
            view.setMeeting(*now);
    });
    type(view.searchField(), QStringLiteral("otros"));
    QCOMPARE(shownTexts(view), (QStringList{QStringLiteral("Otros temas pendientes"), QStringLiteral("Perfecto, yo también")}));
    view.searchField()->clear();

    const int row = rowOf(view, idA);
    // B starts at 5 and A at 10, so A is the second row.
    QCOMPARE(row, 1);
    QCOMPARE(TranscriptSpeaker(view.rows()->index(row).data(TranscriptRows::SpeakerRole).toInt()), TranscriptSpeaker::me);
    const Timestamp before = lib.meeting(m.id)->modifiedAt;
    // Sets the time a minute past the last change, so a new stamp cannot equal the old one. It
    // sits in an optional so that the test can end this clock and start a later one further down.
    std::optional<ScopedClock> clock(std::in_place, before.addingSeconds(60));
    QMenu* menu = openRowMenu(view, row);
    QVERIFY(menu);
    QVERIFY(menuAction(menu, {QStringLiteral("Asignar hablante"), QStringLiteral("Yo")}));
    QVERIFY(menuAction(menu, {QStringLiteral("Reproducir desde aquí")}));
    menuAction(menu, {QStringLiteral("Asignar hablante"), QStringLiteral("Otros")})->trigger();
    // trigger() runs the action without a click, so the popup stays open. It has to be closed
    // here, or the next activePopupWidget() could find this old menu.
    menu->close();
    ViewTest::drainEvents();

    const Meeting stored = *lib.meeting(m.id);
    QVERIFY(stored.modifiedAt != before);
    // The plain transcript has to follow the segments: the line that began with "[Yo]" now begins
    // with "[Otros]". Splitting into lines makes this a match of the whole line.
    QVERIFY(stored.transcript.toString().split(QLatin1Char('\n')).contains(QStringLiteral("[Otros] Nos vemos en mayo")));
    QCOMPARE(rowOf(view, idA), row); // keeps its place
    const auto speaker = TranscriptSpeaker(view.rows()->index(row).data(TranscriptRows::SpeakerRole).toInt());
    QCOMPARE(speaker, TranscriptSpeaker::others);
    QCOMPARE(TranscriptLook::label(speaker), QStringLiteral("Otros"));
    QCOMPARE(TranscriptLook::initials(speaker), QStringLiteral("OT"));
    QCOMPARE(TranscriptLook::tint(speaker, false), QColor(0, 122, 255));
    QCOMPARE(TranscriptLook::tint(TranscriptSpeaker::me, false), Style::blue());
    // The filter sees the new speaker.
    type(view.searchField(), QStringLiteral("otros"));
    QVERIFY(shownTexts(view).contains(QStringLiteral("Nos vemos en mayo")));
    view.searchField()->clear();

    // The speaker it already has: still stamped and saved.
    const Timestamp second = stored.modifiedAt;
    clock.reset();
    clock.emplace(second.addingSeconds(60));
    menu = openRowMenu(view, row);
    QVERIFY(menu);
    menuAction(menu, {QStringLiteral("Asignar hablante"), QStringLiteral("Otros")})->trigger();
    menu->close();
    ViewTest::drainEvents();
    // The exact time can be asked for because the scoped clock sets it. The segments below are
    // unchanged, so the stamp is the only sign that the choice was carried out.
    QCOMPARE(lib.meeting(m.id)->modifiedAt, second.addingSeconds(60));
    QCOMPARE(lib.meeting(m.id)->transcriptSegments, stored.transcriptSegments);
}

void TranscriptViewTest::clockTexts_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("clock");
    // 3725.4 s is 1 h (3600), 2 min (120) and 5.4 s, with the fraction dropped. The hour part
    // shows only once there is an hour.
    QTest::newRow("over an hour") << 3725.4 << QStringLiteral("01:02:05");
    // Cut, not rounded: rounding would give 01:00 for a moment still in the first minute.
    QTest::newRow("just under a minute") << 59.99 << QStringLiteral("00:59");
    QTest::newRow("start") << 0.0 << QStringLiteral("00:00");
}

void TranscriptViewTest::clockTexts()
{
    QFETCH(double, start);
    QFETCH(QString, clock);
    Meeting m = testMeeting(QStringLiteral("Reloj"), Timestamp::fromReferenceSeconds(790000000));
    m.transcriptSegments = {segment(idA, TranscriptSpeaker::me, QStringLiteral("Hola"), start)};
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    QCOMPARE(host.view->rows()->index(0).data(TranscriptRows::ClockRole).toString(), clock);
}

void TranscriptViewTest::clockAndMenuSeekWithoutPlaying()
{
    // No track files: the player spans the meeting's 30 minutes and stays silent.
    Meeting m = conversation(true);
    // Starts at 4000 s, beyond the 1800 s the player spans, and later than the other segments, so
    // it is row 4. It serves the last click of the test.
    appendSegment(m, segment(QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Más allá"), 4000));
    ViewLibrary lib({m});
    lib.model->selectMeeting(m.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    QCOMPARE(player.duration(), 1800.0);
    Host host(*lib.model, *lib.meeting(m.id));
    TranscriptView& view = *host.view;

    QWidget* viewport = view.listView()->viewport();
    // A starts at 10 s, so the player must stand at 10 afterwards, moved but still paused.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, partCenter(view, rowOf(view, idA), &TranscriptRowDelegate::Geometry::clock));
    QCOMPARE(player.currentTime(), 10.0);
    QVERIFY(!player.isPlaying());
    QVERIFY(!view.listView()->textEditor()); // the clock is a button, not text

    QMenu* menu = openRowMenu(view, rowOf(view, idC));
    QVERIFY(menu);
    menuAction(menu, {QStringLiteral("Reproducir desde aquí")})->trigger();
    menu->close();
    QCOMPARE(player.currentTime(), 20.0);
    QVERIFY(!player.isPlaying());

    // Past the end of the audio: the end.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, partCenter(view, 4, &TranscriptRowDelegate::Geometry::clock));
    // The segment's 4000 s is held to the duration of 1800 s.
    QCOMPARE(player.currentTime(), 1800.0);
}

void TranscriptViewTest::copyTakesTheStoredTranscript()
{
    const Meeting m = conversation(true);
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    // Only A is left on screen, so a copy made from the visible rows would differ from one made
    // from the stored meeting.
    type(host.view->searchField(), QStringLiteral("mayo"));
    QCOMPARE(host.view->rows()->rowCount(), 1);
    QVERIFY(host.view->copyButton()->isEnabled());
    QCOMPARE(host.view->copyButton()->text(), QStringLiteral("Copiar"));
    ViewTest::click(host.view->copyButton());
    // Comparing with a one-entry list also proves that one click copies just once. "Listo",
    // checked next, belongs to a row the search has hidden.
    QCOMPARE(lib.handles.desktop->clipboard, QStringList{MeetingExport::transcriptMarkdown(*lib.meeting(m.id)).value()});
    QVERIFY(lib.handles.desktop->clipboard.first().contains(QStringLiteral("Listo")));
    QCOMPARE(lib.model->noticeMessage(), std::optional(QStringLiteral("Transcripción copiada.")));
}

void TranscriptViewTest::rowTextIsSelectable()
{
    const Meeting m = conversation(true);
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    TranscriptView& view = *host.view;
    TranscriptListView* list = view.listView();
    const int row = rowOf(view, idC);
    const QModelIndex index = view.rows()->index(row);
    const QRect text = view.delegate()->geometry(list->visualRect(index), index).text;

    // Press at the start of the text and drag to its end: the first press already selects.
    QWidget* viewport = list->viewport();
    // One pixel inside each end of the text, at half its height. This works because C's short text
    // takes a single line; in a wrapped text the middle could fall between two lines.
    const QPoint from(text.left() + 1, text.top() + text.height() / 2);
    const QPoint to(text.right() - 1, text.top() + text.height() / 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    auto* editor = qobject_cast<QTextEdit*>(list->textEditor());
    QVERIFY(editor);
    QVERIFY(editor->isReadOnly());
    QCOMPARE(editor->toPlainText(), QStringLiteral("Perfecto, yo también"));
    // The editor has to lie exactly over the painted text, or the words would jump when a press
    // opens it.
    QCOMPARE(editor->geometry(), text);
    // Built by hand to be a drag: no button changes, but the left one is still held. Like the
    // press and the release it goes to the viewport, so the selection grows only if the list hands
    // the mouse on to its editor.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QVERIFY(editor->textCursor().hasSelection());
    QVERIFY(QStringLiteral("Perfecto, yo también").contains(editor->textCursor().selectedText()));
    // The text has 20 characters. The drag may miss one at either end depending on the font, so
    // the test asks for more than half instead of the whole text.
    QVERIFY(editor->textCursor().selectedText().size() > 10);

    // A speaker change keeps the editor over its row, with the same text.
    connect(lib.model.get(), &AppModel::meetingsChanged, &view, [&] { view.setMeeting(*lib.meeting(m.id)); });
    lib.model->setTranscriptSpeaker(m.id, idC, TranscriptSpeaker::me);
    // The same pointer as before: the editor is kept, not closed and opened again.
    QCOMPARE(list->textEditor(), editor);
    QCOMPARE(list->textEditorIndex().row(), row);

    // Another row's text moves the editor there; a search that keeps every row keeps it, one that hides it closes it.
    const int other = rowOf(view, idB);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, partCenter(view, other, &TranscriptRowDelegate::Geometry::text));
    QCOMPARE(list->textEditorIndex().row(), other);
    QCOMPARE(qobject_cast<QTextEdit*>(list->textEditor())->toPlainText(), QStringLiteral("Otros temas pendientes"));
    // Every one of the four texts has an "o", so B's row stays and the editor with it.
    type(view.searchField(), QStringLiteral("o"));
    QVERIFY(list->textEditor());
    // Typed after the "o", this makes the search "os v". Only "Nos vemos en mayo" contains it, so
    // B's row, which holds the editor, goes.
    type(view.searchField(), QStringLiteral("s v"));
    QCOMPARE(shownTexts(view), QStringList{QStringLiteral("Nos vemos en mayo")});
    QVERIFY(!list->textEditor());
}

void TranscriptViewTest::measuredLinesMatchPaintedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("words") << QStringLiteral("Revisamos el presupuesto del jueves con el equipo de ventas y acordamos cifras");
    QTest::newRow("runs of blanks") << QStringLiteral("  dos   blancos    y   más     ");
    // Two feeds in a row make an empty line in the middle, and the last feed ends the text: the
    // places where counting and wrapping can easily differ by one.
    QTest::newRow("line feeds") << QStringLiteral("línea uno\nlínea dos\n\n fin con acentos ñandú\n");
    // The address has no blank to break at, so narrow widths force a rule for a word that does not
    // fit.
    QTest::newRow("a word wider than the line") << QStringLiteral("corto https://ejemplo.cl/una/ruta/muy/larga/sin/blancos y fin");
}

void TranscriptViewTest::measuredLinesMatchPaintedLines()
{
    // Heights come from measured words, paint from wrap(): at every width they agree.
    QFETCH(QString, text);
    const TextWrapper wrapper(TranscriptRowDelegate::textFont());
    // Measured once and used for every width, since the words' sizes do not depend on it. That is
    // what lets a row's height be found anew after a resize without measuring the text again.
    const std::vector<qreal> words = wrapper.measure(text);
    // Steps through 0, 3, 6 and so on up to 699. Width 0 is included on purpose: both ways must
    // end and agree even when nothing fits. If they differed, rows would be painted past their
    // height or leave blank space.
    for (int width = 0; width <= 700; width += 3)
        QCOMPARE(wrapper.lineCount(words, text, width), wrapper.wrap(text, width).size());
}

void TranscriptViewTest::rowsFollowTheWidth()
{
    const Meeting m = longMeeting(400, QStringLiteral("Hablamos del tema"));
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    TranscriptView& view = *host.view;
    // Waits for the warm-up to end, so the heights checked are the ones it leaves behind.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isWarmingUp(), 20000);
    QVERIFY(rowHeightsFit(view.listView(), view.rows()));

    // Shown at one width, hidden, then shown again at another.
    type(view.searchField(), QStringLiteral("zzz"));
    QCOMPARE(view.content(), TranscriptView::Content::plainTranscript);
    ViewTest::drainEvents();
    QVERIFY(rowHeightsFit(view.plainTranscript(), view.plainRows()));
    view.searchField()->clear();
    // The plain list was last shown in the 640-wide window and is hidden now. When it comes back
    // further down, heights kept from then would be wrong.
    host.area.resize(380, 520);
    ViewTest::drainEvents();
    QVERIFY(rowHeightsFit(view.listView(), view.rows()));
    type(view.searchField(), QStringLiteral("zzz"));
    ViewTest::drainEvents();
    QCOMPARE(view.plainTranscriptText(), m.transcript);
    QVERIFY(rowHeightsFit(view.plainTranscript(), view.plainRows()));

    // A new width while the plain transcript shows.
    host.area.resize(900, 520);
    ViewTest::drainEvents();
    QVERIFY(rowHeightsFit(view.plainTranscript(), view.plainRows()));
}

void TranscriptViewTest::meetingChangesWhileWarmingUp()
{
    const Meeting m = longMeeting(3000, QStringLiteral("Primera versión"));
    Meeting changed = m;
    // Same meeting id and same 3000 segments; only the plain transcript changes, from 3000 lines
    // to 40.
    changed.transcript = longMeeting(40, QStringLiteral("Segunda versión")).transcript;
    ViewLibrary lib({m});
    {
        // The view goes while its warm-up is under way.
        Host gone(*lib.model, m, false);
        QCoreApplication::processEvents();
        // One turn of the event loop must not finish 3000 utterances: the warm-up has to work in
        // slices so that the window stays responsive.
        QVERIFY(gone.view->isWarmingUp());
    }
    // Runs whatever the destroyed view may have left in the event queue. Warm-up work that still
    // pointed to it would fail here.
    ViewTest::drainEvents();

    Host host(*lib.model, m, false);
    TranscriptView& view = *host.view;
    // Turns the loop until some plain lines are done, at most 100 times so a stalled warm-up
    // cannot hang the test. The checks that follow make sure it was caught partway, with more than
    // 0 and fewer than 3000 lines ready.
    for (int turn = 0; turn < 100 && view.warmedPlainLines() == 0; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(view.isWarmingUp());
    QVERIFY(view.warmedPlainLines() > 0);
    QVERIFY(view.warmedPlainLines() < 3000);

    // Arrives with lines of the first version already prepared. They must be dropped, or the
    // 40-line transcript would show old text or old heights.
    view.setMeeting(changed);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isWarmingUp(), 20000);
    type(view.searchField(), QStringLiteral("zzz"));
    QCOMPARE(view.content(), TranscriptView::Content::plainTranscript);
    QCOMPARE(view.plainTranscriptText(), changed.transcript);
    ViewTest::drainEvents();
    QVERIFY(rowHeightsFit(view.plainTranscript(), view.plainRows()));

    // Before the warm-up is done, the keystroke takes the transcript itself.
    view.searchField()->clear();
    view.setMeeting(m);
    // The event loop has not run since setMeeting(), so the new warm-up has certainly not finished
    // when the typing begins.
    QVERIFY(view.isWarmingUp());
    type(view.searchField(), QStringLiteral("zzz"));
    // The first "z" already hides all the rows, so the plain transcript is needed at once. The
    // view has to complete it within the keystroke and end the warm-up, not leave it to later
    // turns.
    QVERIFY(!view.isWarmingUp());
    QCOMPARE(view.plainTranscriptText(), m.transcript);
    ViewTest::drainEvents();
    QVERIFY(rowHeightsFit(view.plainTranscript(), view.plainRows()));
}

void TranscriptViewTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TranscriptViewTest::pictures()
{
    QFETCH(bool, dark);
    // Comes before the view is built, so the view takes on the chosen look from the start.
    UiTest::applyLook(dark);
    Meeting m = conversation(true);
    // Long enough to wrap, and late enough to show a clock with hours. It comes last in the list.
    appendSegment(m, segment(QUuid::createUuid(), TranscriptSpeaker::others,
                                           QStringLiteral("Un texto más largo que ocupa varias líneas para ver cómo se "
                                                          "ajusta el párrafo dentro de la columna del detalle, con su "
                                                          "interlineado y sin cortar palabras."),
                                           3725.4));
    ViewLibrary lib({m});
    Host host(*lib.model, *lib.meeting(m.id));
    host.area.resize(690, 460);
    ViewTest::drainEvents();
    // Opens the text editor on A's row, so the picture shows it among rows that are only painted
    // and any difference in font or position can be seen.
    QTest::mouseClick(host.view->listView()->viewport(), Qt::LeftButton, {},
                      partCenter(*host.view, 1, &TranscriptRowDelegate::Geometry::text));
    ViewTest::drainEvents();
    QVERIFY(UiTest::savePicture(host.area, dark ? QStringLiteral("transcript_view_dark") : QStringLiteral("transcript_view_light")));

    // No row left: the plain transcript in their place.
    type(host.view->searchField(), QStringLiteral("zzz"));
    ViewTest::drainEvents();
    QCOMPARE(host.view->content(), TranscriptView::Content::plainTranscript);
    QVERIFY(UiTest::savePicture(host.area, dark ? QStringLiteral("transcript_plain_dark") : QStringLiteral("transcript_plain_light")));

    Meeting none = testMeeting(QStringLiteral("Vacía"), Timestamp::fromReferenceSeconds(790100000));
    // Stands alone, without the scrolling host, and its meeting is not in the library: the view
    // draws from the meeting it is given. With neither segments nor transcript, it shows the empty
    // state.
    TranscriptView empty(*lib.model, none);
    empty.resize(690, 220);
    empty.show();
    ViewTest::drainEvents();
    QVERIFY(UiTest::savePicture(empty, dark ? QStringLiteral("transcript_empty_dark") : QStringLiteral("transcript_empty_light")));
    // The look is not tied to one view, so it is set back to light for whatever runs next.
    UiTest::applyLook(false);
}

// The test class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be
// included below it; without that the program does not link.
QTEST_MAIN(TranscriptViewTest)
#include "tst_transcript_view.moc"
