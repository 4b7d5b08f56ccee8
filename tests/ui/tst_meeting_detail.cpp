// The meeting detail screen over a real library: the header's title and tags and
// when they are saved, the metadata menus and participants, the banners, the
// booking chooser, the tab bar and the playback bar.
#include "AppModelTestAccess.h"
#include "MeetingViewTestSupport.h"
#include "UiTestSupport.h"
#include "clock/Clock.h"
#include "meeting/DetailCardEdit.h"
#include "meeting/MeetingDetailBanners.h"
#include "meeting/MeetingDetailHeader.h"
#include "meeting/MeetingDetailView.h"
#include "meeting/MeetingNotesView.h"
#include "meeting/MeetingStatusLook.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace MeetingViewTest;
using Banner = MeetingDetailBanners::Status;

// Declaring the three enums as metatypes lets QTest::addColumn and QFETCH carry them through a
// QVariant. The declarations have to stand at global scope, outside the anonymous namespace below,
// and before the data functions that use them.
Q_DECLARE_METATYPE(MeetingDetailBanners::Status)
Q_DECLARE_METATYPE(Meeting::Status)
Q_DECLARE_METATYPE(MeetingDetailTab)

namespace {
// A screen for the stored copy of a meeting, fed by the model as the browser feeds it.
struct Screen {
    // Held by reference, so the library has to outlive the screen: the handler connected in the
    // constructor looks meetings up through it each time the model reports a change.
    ViewLibrary& lib;
    std::unique_ptr<MeetingDetailView> view;

    // The id has to name a meeting already in the library, because the result of the lookup is
    // dereferenced without a check.
    Screen(ViewLibrary& library, const QUuid& id)
        : lib(library)
        , view(std::make_unique<MeetingDetailView>(*library.model, *library.meeting(id)))
    {
        // The view is the connection's context object, so the handler is disconnected when close()
        // destroys the view. It also captures this, so a Screen has to stay where it was built;
        // after a move the handler would still read the old address. A meeting that is no longer
        // found leaves the view as it was.
        QObject::connect(library.model.get(), &AppModel::meetingsChanged, view.get(), [this, id] {
            if (const auto m = lib.meeting(id))
                view->setMeeting(*m);
        });
    }
    MeetingDetailHeader& header() const { return *view->header(); }
    MeetingDetailBanners& banners() const { return *view->banners(); }
    // The screen goes, as when the browser drops it.
    void close() { view.reset(); }
};

// Candidates differ in uid and title alone. The start is the same fixed moment for each, so the
// chooser's button texts can be checked by their beginning, the title and the separator, without
// depending on the day of the run.
CitavoBooking booking(const QString& uid, const QString& title)
{
    CitavoBooking b;
    b.uid = uid;
    b.title = title;
    b.startsAt = Timestamp::fromReferenceSeconds(800000000);
    return b;
}

CitavoSyncReceipt receipt()
{
    CitavoSyncReceipt r;
    r.bookingUID = QStringLiteral("bk-1");
    // The angle brackets are deliberate test input: banners() expects them literally in the
    // receipt's detail line, which rich text would swallow as a tag.
    r.bookingTitle = QStringLiteral("Demo <Acme>");
    r.syncedAt = Timestamp::fromReferenceSeconds(800000000);
    return r;
}
} // namespace

// Qt Test runs these private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot it is named after. Each test builds its own library, so no
// stored meeting passes from one to the next. What does outlast a test is application-wide: the
// default locale, the look and the caret's flash time.
class MeetingDetailTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so that text formatted through a default QLocale does not vary
    // with the machine's own settings.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void navigationAndTabs();
    void tabsBuiltAnew();
    void tabRowStaysStill();
    void pageScrollsOnlyWhatDoesNotFit();
    void notesTabScrollsOnlyWhereTheOthersDo_data();
    void notesTabScrollsOnlyWhereTheOthersDo();
    void backClearsSelectionOnly();
    void audioBarOnlyWithATrack();
    void tabGoesFromTheChipsIntoTheChosenTab_data();
    void tabGoesFromTheChipsIntoTheChosenTab();
    void editTextsSeeded();
    void tags_data();
    void tags();
    void leavingStoresTheTags();
    void title();
    void headerFieldsWearTheFocusRing_data();
    void headerFieldsWearTheFocusRing();
    void typedTextSurvivesOtherEdits();
    void folderAndTemplate();
    void participants_data();
    void participants();
    void infoLine();
    void durationOfARunningMeetingFollowsTheClock();
    void banners_data();
    void banners();
    void percent_data();
    void percent();
    void citavoButton();
    void bookingChooser();
    void bookingChosen();
    void pictures_data();
    void pictures();
};

// The favourite is checked in two places after the click: in the library, which shows that the
// model stored it, and on the button, which shows that the change came back through
// meetingsChanged and setMeeting.
void MeetingDetailTest::navigationAndTabs()
{
    // The second argument is the meeting's start in reference seconds. Here any value would do;
    // tests that check a duration compute it from their clock.
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    QCOMPARE(actionTexts(s.view->actionsMenu()),
             (QStringList{QStringLiteral("Copiar en Markdown"), QStringLiteral("Copiar transcripción"),
                          QStringLiteral("Exportar\u2026"), QStringLiteral("Archivar")}));
    // The ellipsis has to be the single character U+2026 and not three full stops.
    QVERIFY(actionTexts(s.view->actionsMenu()).at(2).endsWith(QChar(0x2026)));
    QVERIFY(!s.view->favoriteButton()->property("isFavorite").toBool());
    ViewTest::click(s.view->favoriteButton());
    QVERIFY(lib.meeting(m.id)->isFavorite);
    QVERIFY(s.view->favoriteButton()->property("isFavorite").toBool());
    // The archive is toggled on the model, not through the menu, so the last entry can read
    // "Restaurar" only if the menu follows the stored meeting.
    lib.model->toggleArchive(m.id);
    QCOMPARE(actionTexts(s.view->actionsMenu()).last(), QStringLiteral("Restaurar"));
    QVERIFY(trigger(s.view->actionsMenu(), QStringLiteral("Copiar transcripción")));
    // Copying goes to the library's desktop handle, which keeps a list of what was put on the
    // clipboard; exactly one entry means the action ran once.
    QCOMPARE(lib.handles.desktop->clipboard.size(), 1);

    QStringList titles;
    // Walking MeetingDetailTabs::all makes the comparison below pin the order of the tabs as well
    // as their wording.
    for (MeetingDetailTab tab : MeetingDetailTabs::all)
        titles << s.view->tabButton(tab)->text();
    QCOMPARE(titles, (QStringList{"Resumen", "Ventas", "Mis notas", "Transcripción", "Tareas", "Seguimiento", "Audio"}));
    QCOMPARE(s.view->selectedTab(), MeetingDetailTab::summary);
    QVERIFY(s.view->tabButton(MeetingDetailTab::summary)->isChecked());
}

void MeetingDetailTest::tabsBuiltAnew()
{
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    s.view->show();
    // A QPointer turns null when its object is destroyed, which is how the test sees that the old
    // tab's view is really gone and not just hidden.
    QPointer<MeetingPartView> summary = s.view->tabView();
    QVERIFY(summary);
    ViewTest::click(s.view->tabButton(MeetingDetailTab::transcript));
    QCOMPARE(s.view->selectedTab(), MeetingDetailTab::transcript);
    QVERIFY(s.view->tabButton(MeetingDetailTab::transcript)->isChecked());
    // The old view may be deleted later than the click that replaced it, so events are drained
    // before the pointer is checked. The new view is fetched from the screen only after that.
    ViewTest::drainEvents();
    QVERIFY(summary.isNull());
    QPointer<MeetingPartView> transcript = s.view->tabView();
    ViewTest::click(s.view->tabButton(MeetingDetailTab::summary));
    ViewTest::drainEvents();
    // Going back to the first tab destroys the transcript view in the same way, and the screen
    // then holds a newly built summary view: the first one was already seen destroyed above, so it
    // cannot have been kept for reuse.
    QVERIFY(transcript.isNull());
    QVERIFY(s.view->tabView());
}

void MeetingDetailTest::tabRowStaysStill()
{
    // Choosing a tab moves no tab: each keeps its place, whichever is chosen.
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    s.view->resize(760, 700);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    // Positions are mapped to the whole screen and not to the tab row, so a shift of the row
    // itself shows up just as a shift of one button inside it does. Sizes are included because a
    // chosen tab could also grow.
    auto places = [&] {
        QList<QRect> rects;
        for (MeetingDetailTab tab : MeetingDetailTabs::all) {
            QAbstractButton* b = s.view->tabButton(tab);
            rects << QRect(b->mapTo(s.view.get(), QPoint()), b->size());
        }
        return rects;
    };
    ViewTest::drainEvents();
    const QList<QRect> first = places();
    // Unset, the variable reads as an empty string and no picture is written; the comparison of
    // places runs either way.
    const QString pictures = qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
    for (MeetingDetailTab tab : MeetingDetailTabs::all) {
        ViewTest::click(s.view->tabButton(tab));
        ViewTest::drainEvents();
        // All the rectangles are compared after each choice, so a tab that pushes only its
        // neighbours is caught too.
        QCOMPARE(places(), first);
        if (!pictures.isEmpty())
            s.view->grab(QRect(0, 0, s.view->width(), 260))
                .save(pictures + QStringLiteral("/detail-tabs-") + MeetingDetailTabs::rawValue(tab) + QStringLiteral(".png"));
    }
}

void MeetingDetailTest::pageScrollsOnlyWhatDoesNotFit()
{
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    s.view->resize(760, 900);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    // The tab is chosen while the window is still tall, so that the height of its content can be
    // measured before the window is shrunk around it.
    ViewTest::click(s.view->tabButton(MeetingDetailTab::followUp));
    ViewTest::drainEvents();
    auto* scroll = s.view->findChild<QScrollArea*>(QStringLiteral("DetailScroll"));
    QVERIFY(scroll);
    QWidget* column = s.view->findChild<QWidget*>(QStringLiteral("DetailColumn"));
    QVERIFY(column);

    // A screen a little taller than its content does not scroll into blank space.
    const int contentBottom = s.view->tabView()->mapTo(scroll->widget(), QPoint(0, s.view->tabView()->height())).y();
    // The bottom of the content is measured inside the scrolled widget, so it does not depend on
    // the scroll position. If the content ended at 600, the window would be 630 high here, with
    // nothing to scroll, and 300 high further down, where it has to scroll.
    s.view->resize(760, contentBottom + 30);
    ViewTest::drainEvents();
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    // A hidden bar is not enough: a range above zero would still let the wheel or the keyboard
    // move the page into blank space.
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    // Where the column lies across the screen.
    auto across = [&] { return std::pair(column->mapTo(s.view.get(), QPoint()).x(), column->width()); };
    // Both left edge and width are kept, since a scroll bar that took room from the page would
    // narrow a stretched column or shift a centred one.
    const auto roomy = across();

    // Shorter, it scrolls; the scroll bar coming moves nothing of the page.
    s.view->resize(760, contentBottom / 2);
    ViewTest::drainEvents();
    // The bar appears only once the new layout has settled, which may take more than one round of
    // events; hence the retrying check before the range is read.
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(across(), roomy);
    s.view->resize(760, contentBottom + 30);
    ViewTest::drainEvents();
    // Growing back to the first height has to undo everything: the bar goes again, and the column
    // lies where it lay before the bar ever came.
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    QCOMPARE(across(), roomy);
}

// A short meeting's notes card fills the page's view instead of pushing the page
// a few pixels past it; only where even its shortest form does not fit does the
// page scroll, as the other tabs do there.
void MeetingDetailTest::notesTabScrollsOnlyWhereTheOthersDo_data()
{
    // Only the window's height varies; the width stays at 760, so both rows wrap text alike.
    QTest::addColumn<int>("height");
    QTest::newRow("laptop") << 600;
    QTest::newRow("desktop") << 1000;
}

void MeetingDetailTest::notesTabScrollsOnlyWhereTheOthersDo()
{
    QFETCH(int, height);
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    s.view->resize(760, height);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    auto* scroll = s.view->findChild<QScrollArea*>(QStringLiteral("DetailScroll"));
    QVERIFY(scroll);
    // Chooses a tab, lets the layout settle and returns how far the page can scroll in pixels; 0
    // means that the tab fits.
    auto scrolled = [&](MeetingDetailTab tab) {
        ViewTest::click(s.view->tabButton(tab));
        ViewTest::drainEvents();
        return scroll->verticalScrollBar()->maximum();
    };
    // The other tabs are measured first. They show that the window is tall enough for an ordinary
    // tab, so a scrolling notes page can be blamed on its card alone.
    for (MeetingDetailTab tab : {MeetingDetailTab::summary, MeetingDetailTab::followUp, MeetingDetailTab::tasks})
        QVERIFY2(scrolled(tab) == 0, qPrintable(MeetingDetailTabs::rawValue(tab)));
    const int notes = scrolled(MeetingDetailTab::notes);
    QVERIFY2(notes == 0, qPrintable(QStringLiteral("the notes page scrolls by %1 px").arg(notes)));
    // The card is looked up only after the notes tab was chosen last, because choosing a tab
    // replaces the tab's view and the widgets in it.
    auto* card = s.view->tabView()->findChild<DetailCardEdit*>();
    QVERIFY(card);
    const int cardBottom = card->mapTo(scroll->viewport(), QPoint(0, card->height())).y();
    // The card has to end inside the viewport but at most 60 pixels above its lower edge. In a
    // viewport 500 high, a bottom between 440 and 500 passes; 520 would run past the page and 400
    // would leave it unfilled.
    QVERIFY2(cardBottom <= scroll->viewport()->height() && cardBottom >= scroll->viewport()->height() - 60,
             qPrintable(QStringLiteral("card ends at %1 of %2").arg(cardBottom).arg(scroll->viewport()->height())));

    // Too short for even the shortest card between the narrow gaps: the page scrolls,
    // and the card keeps at least that height.
    s.view->resize(760, 240);
    ViewTest::drainEvents();
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // Scrolling has to come from the card refusing to shrink further. Without this check a card
    // squeezed to nothing in some other overflowing page would go unnoticed.
    QVERIFY2(card->height() >= MeetingNotesView::shortestCard, qPrintable(QString::number(card->height())));
}

void MeetingDetailTest::backClearsSelectionOnly()
{
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    lib.model->selectMeeting(m.id, false);
    // The player's state is recorded after the meeting is selected and before the screen is built,
    // so the comparisons at the end cover both opening the screen and going back.
    const std::optional<QUuid> loaded = lib.model->audioPlayer().loadedMeetingID();
    const bool playing = lib.model->audioPlayer().isPlaying();
    Screen s(lib, m.id);
    s.view->show();
    ViewTest::drainEvents();
    ViewTest::click(s.view->backButton());
    QVERIFY(!lib.model->selectedMeetingID());
    // The player is neither paused nor unloaded.
    QCOMPARE(lib.model->audioPlayer().loadedMeetingID(), loaded);
    QCOMPARE(lib.model->audioPlayer().isPlaying(), playing);
}

void MeetingDetailTest::audioBarOnlyWithATrack()
{
    Meeting none = meeting(QStringLiteral("Sin pistas"), 1000);
    Meeting mic = meeting(QStringLiteral("Micrófono"), 2000);
    mic.microphoneFileName = QStringLiteral("mic.m4a");
    Meeting system = meeting(QStringLiteral("Sistema"), 3000);
    system.systemAudioFileName = QStringLiteral("system.m4a");
    ViewLibrary lib({none, mic, system});
    // Each temporary screen lives only until the end of its statement, so the three are never open
    // together. A single track of either kind is enough for the bar.
    QVERIFY(!Screen(lib, none.id).view->audioBar());
    QVERIFY(Screen(lib, mic.id).view->audioBar());
    QVERIFY(Screen(lib, system.id).view->audioBar());
    // The audio tab is offered all the same.
    Screen plain(lib, none.id);
    // isHidden() is asked instead of isVisible() because this screen is never shown, and a widget
    // in an unshown window always reports itself as not visible.
    QVERIFY(!plain.view->tabButton(MeetingDetailTab::audio)->isHidden());
    ViewTest::click(plain.view->tabButton(MeetingDetailTab::audio));
    QCOMPARE(plain.view->selectedTab(), MeetingDetailTab::audio);
}

void MeetingDetailTest::tabGoesFromTheChipsIntoTheChosenTab_data()
{
    QTest::addColumn<MeetingDetailTab>("tab");
    // Whether the meeting's notes, tasks and transcript arrive while the tab shows.
    QTest::addColumn<bool>("contentLater");
    // Each tab is tried twice, once with the content there from the start and once with it
    // arriving later, which rebuilds or extends a tab that is already on show.
    for (bool later : {false, true})
        for (MeetingDetailTab tab : MeetingDetailTabs::all)
            QTest::addRow("%s%s", qPrintable(MeetingDetailTabs::rawValue(tab)), later ? ", content arriving later" : "")
                << tab << later;
}

void MeetingDetailTest::tabGoesFromTheChipsIntoTheChosenTab()
{
    // A tab chosen after the playback bar was built: Tab from the chips goes on
    // into its controls, every one of them (those made when the content came
    // too), then to the playback bar, in the order they are shown.
    QFETCH(MeetingDetailTab, tab);
    QFETCH(bool, contentLater);
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    m.microphoneFileName = QStringLiteral("mic.m4a");
    // Copied after the id was set, so the full meeting is the same meeting as the bare one and can
    // take its place in the library later on.
    Meeting full = m;
    full.transcript = QStringLiteral("Hablamos del precio.");
    // Together, the fields set from here on give the different tabs something to show, so that the
    // Tab key has more to pass through than the empty states.
    full.notes = QStringLiteral("Apuntes");
    MeetingSummary summary;
    summary.markdown = QStringLiteral("## Resumen\n\nSe habló del [precio](https://example.com/precio).");
    summary.decisions = {QStringLiteral("Subir el precio en marzo")};
    summary.followUpEmail = QStringLiteral("Hola, adjunto la propuesta.");
    summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("Enviar propuesta"), std::nullopt, std::nullopt, false});
    summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("Llamar a Ana"), std::nullopt, std::nullopt, false});
    full.summary = summary;
    // The sales answers: a quote that plays from its moment, a brief with its sources.
    SalesAnalysis analysis;
    SalesSignal pain;
    pain.title = QStringLiteral("Precio alto");
    pain.evidence.push_back({QUuid::createUuid(), std::nullopt, QStringLiteral("Es caro"), std::nullopt, 12.0});
    analysis.pains.push_back(pain);
    full.salesAnalysis = analysis;
    MeetingResearchBrief brief;
    brief.companyName = QStringLiteral("Acme");
    brief.summary = QStringLiteral("Acme vende repuestos.");
    brief.sources.push_back({QUuid::createUuid(), QStringLiteral("Acme"), QStringLiteral("https://example.com/acme")});
    full.researchBrief = brief;
    UiTest::applyLook(false);
    ViewLibrary lib({contentLater ? m : full});
    Screen screen(lib, m.id);
    MeetingDetailView& view = *screen.view;
    view.resize(900, 700);
    view.show();
    // Keyboard focus is given only to widgets in the active window, so the test waits for
    // activation before it presses any key.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // The bar depends on the microphone track and not on the content, so it is there from the
    // start in both kinds of row.
    QVERIFY(view.audioBar());
    // Another tab first, so the one tested is built after the bar.
    const MeetingDetailTab other = tab == MeetingDetailTab::notes ? MeetingDetailTab::summary : MeetingDetailTab::notes;
    ViewTest::click(view.tabButton(other));
    ViewTest::click(view.tabButton(tab));
    QCOMPARE(view.selectedTab(), tab);
    if (contentLater) {
        // The arriving copy is dated a minute after the one on show, as a later edit would be.
        full.modifiedAt = m.modifiedAt.addingSeconds(60);
        AppModelTestAccess(*lib.model).setMeetings({full});
        QTRY_VERIFY(view.tabView()->isVisible());
    }
    ViewTest::drainEvents();
    // The last chip is the starting point whichever tab is under test, so that a single Tab press
    // leaves the row of chips.
    QAbstractButton* chip = view.tabButton(MeetingDetailTabs::all.back());
    UiTest::keyboardFocus(chip);
    QTRY_VERIFY(chip->hasFocus());

    QList<QWidget*> reached;
    // The limit of 60 presses ends the walk even if focus goes round inside the tab; without it
    // such a loop would hang the test.
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // Losing focus altogether or coming back to the chip means that the chain wrapped round
        // without reaching the playback bar.
        QVERIFY(focus && focus != chip);
        // Each control met inside the tab is recorded. The first one met outside has to belong to
        // the playback bar and ends the walk.
        if (view.tabView()->isAncestorOf(focus)) {
            reached << focus;
            continue;
        }
        // Out of the tab: only to the playback bar, and only after each of its controls.
        QVERIFY2(view.audioBar()->isAncestorOf(focus), focus->metaObject()->className());
        break;
    }
    QVERIFY(!reached.isEmpty());
    for (QWidget* control : view.tabView()->findChildren<QWidget*>()) {
        // Only controls that the Tab key should stop at are required: those whose policy includes
        // TabFocus, that are visible and enabled, and that have no focus proxy. A widget with a
        // proxy passes its focus on, so it would never be seen as the focus widget itself.
        if ((control->focusPolicy() & Qt::TabFocus) && !control->focusProxy() && control->isVisible()
            && control->isEnabled())
            QVERIFY2(reached.contains(control), qPrintable(QStringLiteral("%1 %2 not reached before the playback bar")
                                                               .arg(QLatin1String(control->metaObject()->className()),
                                                                    control->objectName())));
    }
}

void MeetingDetailTest::editTextsSeeded()
{
    Meeting none = meeting(QStringLiteral("Sin etiquetas"), 1000);
    none.notes = QStringLiteral("Mis apuntes");
    // The tags are stored out of alphabetical order on purpose: the text has to read "b, a", the
    // stored order joined with a comma and a space, not a sorted one.
    Meeting two = meeting(QStringLiteral("Con dos"), 2000, {QStringLiteral("b"), QStringLiteral("a")});
    ViewLibrary lib({none, two});
    Screen a(lib, none.id);
    QCOMPARE(a.view->texts().tagsText(), QString());
    QCOMPARE(a.view->texts().notes(), QStringLiteral("Mis apuntes"));
    QCOMPARE(a.header().titleEditor()->toPlainText(), QStringLiteral("Sin etiquetas"));
    Screen b(lib, two.id);
    QCOMPARE(b.view->texts().tagsText(), QStringLiteral("b, a"));
    QCOMPARE(b.header().tagsField()->text(), QStringLiteral("b, a"));
}

void MeetingDetailTest::tags_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("shown");
    // Split at the commas this gives "a ", " b", a lone space, "c" and an empty end. Trimmed, and
    // with the empty pieces dropped, a, b and c are stored, and the field is rewritten as "a, b,
    // c".
    QTest::newRow("spaces, an empty piece, a trailing comma")
        << QStringLiteral("a , b, ,c,") << QStringList{"a", "b", "c"} << QStringLiteral("a, b, c");
    // Repeated tags are kept as typed; nothing merges them.
    QTest::newRow("twice the same") << QStringLiteral("x, x") << QStringList{"x", "x"} << QStringLiteral("x, x");
    QTest::newRow("stray spaces") << QStringLiteral("  a ,b  ") << QStringList{"a", "b"} << QStringLiteral("a, b");
    QTest::newRow("empty") << QString() << QStringList{} << QString();
}

void MeetingDetailTest::tags()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);
    QFETCH(QString, shown);
    Meeting m = meeting(QStringLiteral("Demo"), 1000, {QStringLiteral("antes")});
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    QLineEdit* field = s.header().tagsField();
    field->selectAll();
    // Typing an empty string sends no key and would leave the selected old tag in place, so the
    // empty row clears the field with Backspace.
    if (typed.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, typed);
    // Until Return is pressed the shared text holds exactly what was typed, stray commas and
    // spaces included.
    QCOMPARE(s.view->texts().tagsText(), typed);
    // A lower bound only: splitting has to yield at least as many pieces as are stored, three for
    // the first row. The exact result is checked on the stored meeting below.
    QCOMPARE(MeetingDetailHeader::splitTags(typed).size() >= stored.size(), true);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(lib.meeting(m.id)->tags, stored);
    QCOMPARE(field->text(), shown);
    // Submitting rewrites the field and the shared text together. If the shared text kept the raw
    // form, the two would disagree until the next edit.
    QCOMPARE(s.view->texts().tagsText(), shown);
}

void MeetingDetailTest::leavingStoresTheTags()
{
    Meeting m = meeting(QStringLiteral("Demo"), 1000, {QStringLiteral("uno")});
    ViewLibrary lib({m});
    const Timestamp before = lib.meeting(m.id)->modifiedAt;
    {
        // The clock stands a minute after the last change while the screen opens and closes, so a
        // needless save would stamp a different modifiedAt and be noticed.
        const ScopedClock clock(before.addingSeconds(60));
        Screen s(lib, m.id);
        s.close();
    }
    QCOMPARE(lib.meeting(m.id)->tags, QStringList{QStringLiteral("uno")});
    QCOMPARE(lib.meeting(m.id)->title, QStringLiteral("Demo"));
    QCOMPARE(lib.meeting(m.id)->modifiedAt, before); // nothing changed: nothing written

    // Typed and never submitted: stored when the screen goes, split at the commas.
    Screen s(lib, m.id);
    s.header().tagsField()->selectAll();
    QTest::keyClicks(s.header().tagsField(), QStringLiteral("dos, tres"));
    // No Return was sent, so storing the tags is left entirely to the closing of the screen; the
    // library is read only afterwards.
    s.close();
    QCOMPARE(lib.meeting(m.id)->tags, (QStringList{QStringLiteral("dos"), QStringLiteral("tres")}));
}

void MeetingDetailTest::title()
{
    Meeting m = meeting(QStringLiteral("Original"), 1000);
    ViewLibrary lib({m});
    {
        // Only white space: the stored title stays and the field shows it again.
        Screen s(lib, m.id);
        // Three spaces replace the whole title and are submitted with Return. An empty result
        // after trimming is refused, so the editor has to be filled again from the stored title.
        GrowingTextEdit* editor = s.header().titleEditor();
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("   "));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(lib.meeting(m.id)->title, QStringLiteral("Original"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("Original"));
        QVERIFY(!editor->toPlainText().contains(QLatin1Char('\n')));

        // Return saves the trimmed title, inserts no line break, and the field shows what was stored.
        editor->selectAll();
        editor->insertPlainText(QStringLiteral("  Nuevo título "));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(lib.meeting(m.id)->title, QStringLiteral("Nuevo título"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("Nuevo título"));
    }
    {
        // Changed and left without Return: saved when the screen goes.
        Screen s(lib, m.id);
        s.header().titleEditor()->selectAll();
        QTest::keyClicks(s.header().titleEditor(), QStringLiteral("Sin Enter"));
        // Typing alone writes nothing: the library still has the title saved by the previous
        // block, and the new one arrives only with close().
        QCOMPARE(lib.meeting(m.id)->title, QStringLiteral("Nuevo título"));
        s.close();
        QCOMPARE(lib.meeting(m.id)->title, QStringLiteral("Sin Enter"));
    }
    {
        // Unchanged: the title is not saved (a trimmed-away edit would show otherwise).
        Meeting padded = meeting(QStringLiteral("  Con espacios  "), 2000);
        ViewLibrary other({padded});
        Screen s(other, padded.id);
        // This meeting's stored title carries spaces at both ends. A save on leaving would trim
        // them, so finding them intact proves that no save took place.
        s.close();
        QCOMPARE(other.meeting(padded.id)->title, QStringLiteral("  Con espacios  "));
    }
}

void MeetingDetailTest::headerFieldsWearTheFocusRing_data()
{
    QTest::addColumn<bool>("tags");
    QTest::newRow("title") << false;
    QTest::newRow("tags") << true;
}

void MeetingDetailTest::headerFieldsWearTheFocusRing()
{
    // The bare title and tags fields show the ring every other field shows, just
    // outside their text, only while the keyboard is in them.
    QFETCH(bool, tags);
    UiTest::applyLook(false);
    Meeting m = meeting(QStringLiteral("Demo"), 1000, {QStringLiteral("acme")});
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    s.view->resize(820, 700);
    s.view->show();
    QApplication::setActiveWindow(s.view.get());
    QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
    QWidget* field = tags ? static_cast<QWidget*>(s.header().tagsField()) : s.header().titleEditor();
    QWidget* shape = tags ? field->parentWidget() : field; // the tags' symbol lies inside the ring too
    const QColor ring = Style::focusRingColor(Style::palette(false));
    // Looks for the ring's colour in the six columns left of the shape, at half its height; with a
    // left edge at 40 those are x = 34 to 39. Events are drained first and the position is taken
    // anew each time, so the check stays right after a resize.
    auto ringed = [&] {
        ViewTest::drainEvents();
        const QRect at(shape->mapTo(s.view.get(), QPoint(0, 0)), shape->size());
        for (int x = at.left() - 6; x < at.left(); ++x)
            if (UiTest::showsRingAt(s.view.get(), QPoint(x, at.center().y()), ring))
                return true;
        return false;
    };
    // Checked before the field gets focus, so that something else drawn in the ring's colour
    // beside the field could not pass for the ring.
    QVERIFY(!ringed());
    UiTest::keyboardFocus(field);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(ringed());
    // It follows the field when the page is laid out anew.
    s.view->resize(700, 700);
    QTRY_VERIFY(ringed());
    // Focus goes to another control in the same window. The window stays active, so the ring has
    // to go because the field lost focus and for no other reason.
    UiTest::keyboardFocus(s.header().findChild<QToolButton*>(QStringLiteral("FolderMenuButton")));
    QTRY_VERIFY(!field->hasFocus());
    QVERIFY(!ringed());
}

void MeetingDetailTest::typedTextSurvivesOtherEdits()
{
    Meeting m = meeting(QStringLiteral("Original"), 1000, {QStringLiteral("uno")});
    m.notes = QStringLiteral("notas");
    ViewLibrary lib({m});
    lib.model->createFolder(QStringLiteral("Clientes"));
    Screen s(lib, m.id);
    s.view->resize(760, 700);
    s.view->show();
    GrowingTextEdit* editor = s.header().titleEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" editado"));
    s.header().tagsField()->selectAll();
    QTest::keyClicks(s.header().tagsField(), QStringLiteral("dos"));
    // The notes are changed through the shared texts because the screen opens on the summary tab,
    // where there is no notes editor to type in.
    s.view->texts().setNotes(QStringLiteral("notas nuevas"));
    editor->setFocus();
    // "Original editado" has 16 characters and the caret stands after the last one. Setting the
    // text afresh would send it back to the start, so the position shows whether the editor was
    // left alone.
    const int caret = editor->textCursor().position();

    // The favourite makes the model announce the meeting, and setMeeting() arrives with the old
    // stored title, tags and notes. Text that was typed and not yet saved has to win over them.
    ViewTest::click(s.view->favoriteButton()); // stamps modifiedAt
    QVERIFY(lib.meeting(m.id)->isFavorite);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Original editado"));
    QCOMPARE(editor->textCursor().position(), caret);
    QCOMPARE(s.header().tagsField()->text(), QStringLiteral("dos"));
    QCOMPARE(s.view->texts().notes(), QStringLiteral("notas nuevas"));

    lib.model->setFolder(lib.model->folders().front().id, m.id);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Original editado"));

    // A clean field follows the stored value; the notes once saved are clean again.
    lib.model->saveNotes(QStringLiteral("notas nuevas"), m.id);
    // The first save stores exactly what the screen holds, which makes the notes clean; this
    // second one then replaces them from outside, and the screen has to follow.
    lib.model->saveNotes(QStringLiteral("notas del modelo"), m.id);
    QCOMPARE(s.view->texts().notes(), QStringLiteral("notas del modelo"));
    // Return saves the title and so makes it clean, which is why the next outside change may
    // overwrite it. The tags were not submitted in their own field and keep the typed text.
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(lib.meeting(m.id)->title, QStringLiteral("Original editado"));
    lib.model->saveTitle(QStringLiteral("Desde fuera"), m.id);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Desde fuera"));
    QCOMPARE(s.header().tagsField()->text(), QStringLiteral("dos"));
}

void MeetingDetailTest::folderAndTemplate()
{
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    lib.model->createFolder(QStringLiteral("Clientes"));
    lib.model->createFolder(QStringLiteral("R&D"));
    Screen s(lib, m.id);
    // With no folder and no template set, the header shows fallback names; they are labels and not
    // stored values.
    QCOMPARE(s.header().folderName(), QStringLiteral("Sin carpeta"));
    QCOMPARE(s.header().templateName(), QStringLiteral("Plantilla general"));

    QMenu* folders = openMenu(s.header().folderButton(), s.header().folderButton()->menu());
    // In a menu a single ampersand marks a shortcut letter and is not drawn, so the folder's name
    // has to be doubled to "R&&D" to read as "R&D".
    QCOMPARE(actionTexts(folders), (QStringList{QStringLiteral("Sin carpeta"), QStringLiteral("Clientes"), QStringLiteral("R&&D")}));
    for (QAction* a : folders->actions())
        QVERIFY(!a->isCheckable());
    QVERIFY(trigger(folders, QStringLiteral("Clientes")));
    // "Clientes" was created first, and the menu above lists it first as well, so it is the folder
    // at the front of the model's list.
    QCOMPARE(lib.meeting(m.id)->folderID, std::optional<QUuid>(lib.model->folders().front().id));
    QCOMPARE(s.header().folderName(), QStringLiteral("Clientes"));
    QCOMPARE(s.header().folderButton()->text(), QStringLiteral("Clientes"));
    openMenu(s.header().folderButton(), folders);
    QVERIFY(trigger(folders, QStringLiteral("Sin carpeta")));
    QVERIFY(!lib.meeting(m.id)->folderID);

    // A folder that no longer exists, a template that does not.
    Meeting gone = *lib.meeting(m.id);
    gone.folderID = QUuid::createUuid();
    gone.templateID = QUuid::createUuid();
    // The changed copy is handed straight to the view and never stored. Its new random ids match
    // no folder or template, so the header has to fall back to the same names as for a meeting
    // that has none.
    s.view->setMeeting(gone);
    QCOMPARE(s.header().folderName(), QStringLiteral("Sin carpeta"));
    QCOMPARE(s.header().templateName(), QStringLiteral("Plantilla general"));

    QMenu* templates = openMenu(s.header().templateButton(), s.header().templateButton()->menu());
    QVERIFY(!templates->actions().isEmpty());
    const NoteTemplate& first = lib.model->templates().front();
    QCOMPARE(actionTexts(templates).first(), first.symbol + QLatin1Char(' ') + first.name);
    // The fallback name is not offered as a choice: the entries are the model's templates, each
    // written as its symbol, a space and its name.
    QVERIFY(!actionTexts(templates).contains(QStringLiteral("Plantilla general")));
    QVERIFY(trigger(templates, actionTexts(templates).first()));
    QCOMPARE(lib.meeting(m.id)->templateID, std::optional<QUuid>(first.id));
    QCOMPARE(s.header().templateName(), first.name);
}

void MeetingDetailTest::participants_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("chips");
    QTest::addColumn<QString>("overflow");
    QTest::newRow("none") << 0 << 0 << QString();
    QTest::newRow("five") << 5 << 5 << QString();
    // At most five chips are shown and the rest are counted: six people give five chips and "+1",
    // nine give five and "+4". With five or fewer there is no counter.
    QTest::newRow("six") << 6 << 5 << QStringLiteral("+1");
    QTest::newRow("nine") << 9 << 5 << QStringLiteral("+4");
}

void MeetingDetailTest::participants()
{
    QFETCH(int, count);
    QFETCH(int, chips);
    QFETCH(QString, overflow);
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    for (int i = 0; i < count; ++i)
        m.participants.push_back(person(QStringLiteral("<b>Persona %1</b>").arg(i + 1)));
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    // The screen is never shown here, so the test asks whether the row would be visible if it
    // were; an empty list hides the whole row.
    QCOMPARE(s.header().participantsRow()->isVisibleTo(s.view.get()), count > 0);
    QCOMPARE(s.header().participantChips().size(), chips);
    for (int i = 0; i < chips; ++i) {
        QCOMPARE(s.header().participantChips().at(i)->text(), QStringLiteral("<b>Persona %1</b>").arg(i + 1));
        // Names come from outside, so a name with tags in it has to appear as typed. Plain text
        // format keeps the label from drawing it in bold.
        QCOMPARE(s.header().participantChips().at(i)->textFormat(), Qt::PlainText);
    }
    // Without an overflow the counter is a null pointer, which is compared as an empty text.
    QCOMPARE(s.header().participantOverflow() ? s.header().participantOverflow()->text() : QString(), overflow);
}

void MeetingDetailTest::infoLine()
{
    const Timestamp now = Timestamp::fromReferenceSeconds(900000);
    const ScopedClock clock(now);
    // Three hours and ten minutes before the fixed clock: 900000 - 10800 - 600 = 888600. With no
    // end set, the duration is counted up to the clock and reads "3 h 10 min".
    Meeting running = meeting(QStringLiteral("En curso"), now.seconds - 3 * 3600 - 600, {}, Meeting::Status::transcribing);
    running.endedAt.reset();
    Meeting backwards = meeting(QStringLiteral("Al reves"), 1000, {}, Meeting::Status::failed);
    // An end ten seconds before the start gives a negative length, which has to read as the
    // shortest duration and not as a negative number.
    backwards.endedAt = backwards.startedAt.addingSeconds(-10);
    ViewLibrary lib({running, backwards});
    Screen a(lib, running.id);
    a.view->setMeeting(running); // as recorded, not as the start-up recovery left it
    QCOMPARE(a.header().durationLabel()->text(), QStringLiteral("3 h 10 min"));
    QCOMPARE(a.header().statusBadge()->text(), QStringLiteral("Transcribiendo"));
    QVERIFY(!a.header().dateLabel()->text().isEmpty());
    Screen b(lib, backwards.id);
    b.view->setMeeting(backwards);
    QCOMPARE(b.header().durationLabel()->text(), QStringLiteral("< 1 min"));
    QCOMPARE(b.header().statusBadge()->text(), QStringLiteral("Con error"));
}

// A recording's duration grows while it is seen: it never reads "< 1 min" past
// its first minute.
void MeetingDetailTest::durationOfARunningMeetingFollowsTheClock()
{
    Timestamp now = Timestamp::fromReferenceSeconds(900000);
    // The clock reads the variable by reference, so assigning to it moves time for the whole
    // screen without waiting. The variable is declared first and so outlives the clock.
    const ScopedClock clock([&now] { return now; });
    // Started 59.8 seconds ago, the label changes in 0.2 seconds. The tick therefore has to be
    // timed to the coming change: under a second here, not a full minute.
    Meeting running = meeting(QStringLiteral("Grabando"), now.seconds - 59.8, {}, Meeting::Status::recording);
    running.endedAt.reset();
    ViewLibrary lib({running});
    Screen s(lib, running.id);
    s.view->setMeeting(running);
    s.view->show();
    QCOMPARE(s.header().durationLabel()->text(), QStringLiteral("< 1 min"));
    QVERIFY(s.header().durationTicking());
    QVERIFY2(s.header().durationTickMs() < 1000, qPrintable(QString::number(s.header().durationTickMs())));
    now = now.addingSeconds(1.0);
    // The clock now says 60.8 seconds, but the label changes only when the real timer fires, so
    // this check has to wait for it. The next change is then 59.2 seconds away.
    QTRY_COMPARE(s.header().durationLabel()->text(), QStringLiteral("1 min"));
    // The next change is a minute away: one wake-up a minute.
    QVERIFY2(s.header().durationTickMs() > 50000, qPrintable(QString::number(s.header().durationTickMs())));
    // Unseen, it does nothing; seen again, it is right at once.
    s.view->hide();
    QVERIFY(!s.header().durationTicking());
    now = now.addingSeconds(3600);
    s.view->show();
    // 60.8 + 3600 seconds make 1 h 1 min. The check does not retry, because showing the screen has
    // to refresh the label itself, before any tick.
    QCOMPARE(s.header().durationLabel()->text(), QStringLiteral("1 h 1 min"));
    // Ended: its length is fixed.
    running.endedAt = now;
    s.view->setMeeting(running);
    QVERIFY(!s.header().durationTicking());
}

void MeetingDetailTest::banners_data()
{
    QTest::addColumn<QString>("processing"); // "this", "other" or ""
    QTest::addColumn<Meeting::Status>("status");
    QTest::addColumn<std::optional<QString>>("errorMessage");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<bool>("receipt");
    QTest::addColumn<Banner>("banner");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("citavo");
    using S = Meeting::Status;
    // An absent message and an empty one are different cases: a failed meeting with none gets the
    // standard sentence, while an empty message is shown as it is.
    const std::optional<QString> none;
    const std::optional<QString> text = QStringLiteral("Falta el audio del sistema");
    const std::optional<QString> empty = QString();
    QTest::newRow("ready, nothing") << "" << S::ready << none << false << false << Banner::none << "" << false;
    // Processing takes precedence over the stored failure, as happens when a failed meeting is
    // processed again. The end of the test relies on this row to see the failure come back.
    QTest::newRow("failed and processing") << "this" << S::failed << text << false << false << Banner::processing << "" << false;
    QTest::newRow("another meeting processing") << "other" << S::ready << none << false << false << Banner::none << "" << false;
    QTest::newRow("failed with a message") << "" << S::failed << text << false << false << Banner::failed
                                           << *text << false;
    QTest::newRow("failed without a message") << "" << S::failed << none << false << false << Banner::failed
                                              << "No se pudo procesar la reunión." << false;
    QTest::newRow("failed, empty message") << "" << S::failed << empty << false << false << Banner::failed << "" << false;
    QTest::newRow("ready with a warning") << "" << S::ready << text << false << false << Banner::warning << *text << false;
    // A message that is present but empty still counts as a warning, so the banner shows with no
    // text under its title.
    QTest::newRow("empty warning") << "" << S::recorded << empty << false << false << Banner::warning << "" << false;
    QTest::newRow("recovered recording") << "" << S::recorded << text << false << false << Banner::warning << *text << false;
    // The last column is independent of the status banner: credentials or a receipt, either one,
    // is enough to show the Citavo banner.
    QTest::newRow("credentials") << "" << S::ready << none << true << false << Banner::none << "" << true;
    QTest::newRow("receipt without credentials") << "" << S::ready << none << false << true << Banner::none << "" << true;
    QTest::newRow("receipt and a warning") << "" << S::ready << text << true << true << Banner::warning << *text << true;
}

void MeetingDetailTest::banners()
{
    QFETCH(QString, processing);
    QFETCH(Meeting::Status, status);
    QFETCH(std::optional<QString>, errorMessage);
    QFETCH(bool, credentials);
    QFETCH(bool, receipt);
    QFETCH(Banner, banner);
    QFETCH(QString, message);
    QFETCH(bool, citavo);
    Meeting m = meeting(QStringLiteral("Demo"), 1000, {}, status);
    m.errorMessage = errorMessage;
    if (receipt)
        m.citavoSync = ::receipt();
    ViewLibrary lib({m});
    AppModelTestAccess(*lib.model).setCitavoCredentialsConfigured(credentials);
    if (processing == QLatin1String("this"))
        AppModelTestAccess(*lib.model).setProcessingMeetingID(m.id);
    else if (processing == QLatin1String("other"))
        AppModelTestAccess(*lib.model).setProcessingMeetingID(QUuid::createUuid());
    Screen s(lib, m.id);
    MeetingDetailBanners& b = s.banners();
    QCOMPARE(b.status(), banner);
    // The static rule is asked with the same inputs as the live screen, so the two cannot drift
    // apart.
    QCOMPARE(MeetingDetailBanners::statusFor(lib.model->processingMeetingID(), m), banner);
    const QWidget* top = s.view.get();
    QCOMPARE(b.processingBanner()->isVisibleTo(top), banner == Banner::processing);
    QCOMPARE(b.failedBanner()->isVisibleTo(top), banner == Banner::failed);
    QCOMPARE(b.warningBanner()->isVisibleTo(top), banner == Banner::warning);
    QCOMPARE(b.citavoBanner()->isVisibleTo(top), citavo);
    if (banner == Banner::failed)
        QCOMPARE(b.failedMessage()->text(), message);
    if (banner == Banner::warning) {
        QCOMPARE(b.warningMessage()->text(), message);
        // Processed is said only of a processed meeting: a kept recording is "grabada".
        QCOMPARE(b.warningTitle()->text(), status == Meeting::Status::ready
                                               ? QStringLiteral("Reunión procesada con una advertencia")
                                               : QStringLiteral("Reunión grabada con una advertencia"));
    }
    // Once a receipt exists the banner says what was sent and drops the send button, even where
    // credentials are configured, as in the last row.
    if (citavo && receipt) {
        QCOMPARE(b.citavoTitle()->text(), QStringLiteral("Guardado en Citavo"));
        QVERIFY(b.citavoDetail()->text().startsWith(QStringLiteral("Demo <Acme> \u00B7 ")));
        QCOMPARE(b.citavoDetail()->textFormat(), Qt::PlainText);
        QVERIFY(!b.citavoButton()->isVisibleTo(top));
    }

    // Processing ends: the banner follows the model.
    if (processing == QLatin1String("this")) {
        // Reached by a single row, the failed one that is also being processed, so the status to
        // expect after processing ends is failed.
        AppModelTestAccess(*lib.model).setProcessingMeetingID(std::nullopt);
        QCOMPARE(b.status(), Banner::failed);
    }
}

void MeetingDetailTest::percent_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << QStringLiteral("0%");
    // The percentage is cut off and not rounded: 45.6 reads 45% and 99.9 reads 99%, so 100% is not
    // shown before the work is done.
    QTest::newRow("0.456") << 0.456 << QStringLiteral("45%");
    QTest::newRow("0.999") << 0.999 << QStringLiteral("99%");
    QTest::newRow("1") << 1.0 << QStringLiteral("100%");
}

void MeetingDetailTest::percent()
{
    QFETCH(double, progress);
    QFETCH(QString, text);
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    // The meeting is marked as processed first, and stage and progress follow. All three are set
    // after the screen was built, so the labels can be right only if they follow the model.
    AppModelTestAccess(*lib.model).setProcessingMeetingID(m.id);
    AppModelTestAccess(*lib.model).setProcessingStage(QStringLiteral("Transcribiendo audio"));
    AppModelTestAccess(*lib.model).setProcessingProgress(progress);
    QCOMPARE(s.banners().percentLabel()->text(), text);
    QCOMPARE(s.banners().stageLabel()->text(), QStringLiteral("Transcribiendo audio"));
    // The bar counts in thousandths, finer than the label: a progress of 0.5 would be 500.
    QCOMPARE(s.banners().progressBar()->value(), int(progress * 1000));
    QVERIFY(s.banners().progressBar()->maximumWidth() <= 380);
}

void MeetingDetailTest::citavoButton()
{
    Meeting blank = meeting(QStringLiteral("Vacía"), 1000);
    // White space alone in the notes and in the summary's markdown counts as nothing to send, so
    // the button stays disabled although credentials are configured.
    blank.notes = QStringLiteral("  \n ");
    blank.summary = MeetingSummary{};
    blank.summary->markdown = QStringLiteral(" \t");
    Meeting notes = meeting(QStringLiteral("Con notas"), 2000);
    notes.notes = QStringLiteral("Cerrar contrato");
    ViewLibrary lib({blank, notes});
    AppModelTestAccess(*lib.model).setCitavoCredentialsConfigured(true);
    // Two screens share one model, so a single change can be watched from the meeting it concerns
    // and from another one at the same time.
    Screen a(lib, blank.id);
    Screen b(lib, notes.id);
    QPushButton* off = a.banners().citavoButton();
    QPushButton* on = b.banners().citavoButton();
    QCOMPARE(off->text(), QStringLiteral("Enviar resumen"));
    QVERIFY(!off->isEnabled());
    QVERIFY(on->isEnabled());
    QCOMPARE(b.banners().citavoTitle()->text(), QStringLiteral("Citavo CRM"));

    // Another meeting's lookup: disabled, same label; its own: "Buscando…".
    AppModelTestAccess(*lib.model).setCitavoSyncingMeetingID(blank.id);
    QVERIFY(!on->isEnabled());
    QCOMPARE(on->text(), QStringLiteral("Enviar resumen"));
    QCOMPARE(off->text(), QStringLiteral("Buscando\u2026"));
    AppModelTestAccess(*lib.model).setCitavoSyncingMeetingID(std::nullopt);
    QVERIFY(on->isEnabled());
}

void MeetingDetailTest::bookingChooser()
{
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    Meeting other = meeting(QStringLiteral("Otra"), 2000);
    ViewLibrary lib({m, other});
    Screen s(lib, m.id);
    s.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));

    // Another meeting's offer, or one without candidates: nothing opens.
    lib.model->setPendingCitavoMeetingID(other.id);
    lib.model->setPendingCitavoCandidates({booking(QStringLiteral("bk-1"), QStringLiteral("Demo"))});
    QVERIFY(!s.view->bookingChooser());
    // The candidates are emptied before the id is set to this meeting; in the opposite order the
    // offer left over from the other meeting would open the chooser.
    lib.model->setPendingCitavoCandidates({});
    lib.model->setPendingCitavoMeetingID(m.id);
    QVERIFY(!s.view->bookingChooser());

    // One candidate is enough.
    lib.model->setPendingCitavoCandidates({booking(QStringLiteral("bk-1"), QStringLiteral("Demo & <b>Acme</b>"))});
    QVERIFY(s.view->bookingChooser());
    BookingChooser* chooser = s.view->bookingChooser();
    QCOMPARE(chooser->windowModality(), Qt::WindowModal);
    QCOMPARE(chooser->bookingButtons().size(), 1);
    // The ampersand is doubled so that the button shows it instead of taking it for a shortcut
    // mark. The tags stay in the text as typed, followed by the separator and the details.
    QVERIFY(chooser->bookingButtons().front()->text().startsWith(QStringLiteral("Demo && <b>Acme</b> \u00B7 ")));
    QCOMPARE(chooser->cancelButton()->text(), QStringLiteral("Cancelar"));
    QVERIFY(!chooser->findChildren<QLabel*>().isEmpty());
    bool equipo = false;
    for (QLabel* label : chooser->findChildren<QLabel*>())
        equipo = equipo || label->text().endsWith(QStringLiteral("permanecen en este equipo."));
    QVERIFY(equipo);

    // Escape dismisses it: both fields cleared, no receipt.
    QTRY_VERIFY(chooser->isVisible());
    QTest::keyClick(chooser, Qt::Key_Escape);
    QVERIFY(!lib.model->pendingCitavoMeetingID());
    QVERIFY(lib.model->pendingCitavoCandidates().empty());
    QVERIFY(!lib.meeting(m.id)->citavoSync);
    // The model is cleared at once, but the dialog itself may be deleted a little later, so events
    // are drained before the screen is asked again.
    ViewTest::drainEvents();
    QVERIFY(!s.view->bookingChooser());

    // "Cancelar" likewise; the model withdrawing its offer closes it too.
    lib.model->setPendingCitavoMeetingID(m.id);
    lib.model->setPendingCitavoCandidates({booking(QStringLiteral("bk-1"), QStringLiteral("Demo"))});
    QVERIFY(s.view->bookingChooser());
    ViewTest::click(s.view->bookingChooser()->cancelButton());
    QVERIFY(!lib.model->pendingCitavoMeetingID());
    ViewTest::drainEvents();
    lib.model->setPendingCitavoMeetingID(m.id);
    lib.model->setPendingCitavoCandidates({booking(QStringLiteral("bk-1"), QStringLiteral("Demo"))});
    // Watching the dialog through a QPointer shows that it is destroyed when the candidates are
    // withdrawn, not merely hidden.
    QPointer<BookingChooser> open = s.view->bookingChooser();
    lib.model->setPendingCitavoCandidates({});
    ViewTest::drainEvents();
    QVERIFY(open.isNull());
    // Here the model closed the chooser, not the user, so the screen must not clear the offer's id
    // as it does for Escape and "Cancelar".
    QCOMPARE(lib.model->pendingCitavoMeetingID(), std::optional<QUuid>(m.id));
}

void MeetingDetailTest::bookingChosen()
{
    // Picking a booking hands it to the model, which clears the offer and starts the
    // hand-off (here without credentials, so it reports an error and leaves no receipt).
    Meeting m = meeting(QStringLiteral("Demo"), 1000);
    // Notes give the meeting something to send, as citavoButton() shows for a meeting without any.
    m.notes = QStringLiteral("Cerrar contrato");
    ViewLibrary lib({m});
    Screen s(lib, m.id);
    s.view->show();
    lib.model->setPendingCitavoMeetingID(m.id);
    lib.model->setPendingCitavoCandidates({booking(QStringLiteral("bk-1"), QStringLiteral("Demo")),
                                           booking(QStringLiteral("bk-2"), QStringLiteral("Segunda"))});
    QVERIFY(s.view->bookingChooser());
    QCOMPARE(s.view->bookingChooser()->bookingButtons().size(), 2);
    // The second of the two is picked, so a screen that ignored the choice and took the first
    // button would not be exercised by accident.
    ViewTest::click(s.view->bookingChooser()->bookingButtons().at(1));
    QVERIFY(!lib.model->pendingCitavoMeetingID());
    QVERIFY(lib.model->pendingCitavoCandidates().empty());
    // The hand-off ends in its own time. The syncing id is cleared when it is over, so the error
    // is looked for only after that, with up to ten seconds allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!lib.model->citavoSyncingMeetingID(), 10000);
    QVERIFY(lib.model->errorMessage());
    ViewTest::drainEvents();
    QVERIFY(!s.view->bookingChooser());
}

void MeetingDetailTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void MeetingDetailTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    // Clock and start are fixed to one day, so that dates and times in the pictures are the same
    // from run to run.
    const ScopedClock clock(Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(18, 0))));
    const double start = Timestamp::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 30))).seconds;
    Meeting m = meeting(QStringLiteral("Demo de la plataforma con Acme"), start, {QStringLiteral("acme"), QStringLiteral("demo")});
    m.notes = QStringLiteral("Cerrar contrato");
    // Six people, one more than the five chips shown, so the pictures include the overflow
    // counter.
    for (const char* name : {"Ana Rojas", "Beto Silva", "Carla Díaz", "Dani Soto", "Eva Muñoz", "Fede Paz"})
        m.participants.push_back(person(QString::fromUtf8(name)));
    m.microphoneFileName = QStringLiteral("mic.m4a");
    ViewLibrary lib({m});
    AppModelTestAccess(*lib.model).setCitavoCredentialsConfigured(true);

    // One picture: the first function alters a copy of the meeting before its view is built, the
    // second sets the model's own state.
    struct Case {
        const char* name;
        std::function<void(Meeting&)> meeting;
        std::function<void(AppModel&)> model;
    };
    const std::vector<Case> cases = {
        {"processing", [](Meeting&) {},
         [&](AppModel& a) {
             AppModelTestAccess(a).setProcessingMeetingID(m.id);
             AppModelTestAccess(a).setProcessingStage(QStringLiteral("Transcribiendo audio"));
             AppModelTestAccess(a).setProcessingProgress(0.456);
         }},
        {"failed",
         [](Meeting& x) {
             x.status = Meeting::Status::failed;
             x.errorMessage.reset();
         },
         [](AppModel&) {}},
        {"warning", [](Meeting& x) { x.errorMessage = QStringLiteral("No se encontró el audio del sistema."); },
         [](AppModel&) {}},
        {"receipt", [](Meeting& x) { x.citavoSync = receipt(); }, [](AppModel&) {}},
    };
    for (const Case& c : cases) {
        Meeting shown = *lib.meeting(m.id);
        c.meeting(shown);
        // The first case leaves a meeting marked as being processed. Without this reset its banner
        // would take precedence over the failure and the warning in the pictures that follow.
        AppModelTestAccess(*lib.model).setProcessingMeetingID(std::nullopt);
        c.model(*lib.model);
        MeetingDetailView view(*lib.model, shown);
        view.resize(760, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(UiTest::savePicture(view, QStringLiteral("meeting-header-") + QString::fromLatin1(c.name) + suffix));
        view.leave();
    }
    {
        // The title being typed in, grown to its three lines; a steady caret.
        const int flash = QApplication::cursorFlashTime();
        // A flash time of zero keeps the caret from blinking, so it is in the picture whenever the
        // grab happens. The setting is application-wide and is put back below.
        QApplication::setCursorFlashTime(0);
        MeetingDetailView view(*lib.model, *lib.meeting(m.id));
        view.resize(760, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QPlainTextEdit* title = view.findChild<QPlainTextEdit*>(QStringLiteral("TitleEditor"));
        QVERIFY(title);
        title->setFocus();
        title->moveCursor(QTextCursor::End);
        // Added at the end of the existing title, the text is long enough to wrap at this width
        // and make the editor grow.
        QTest::keyClicks(title, QStringLiteral(" y el equipo de compras, para revisar el contrato anual, los descuentos "
                                               "por volumen y el calendario de entregas del siguiente trimestre"));
        ViewTest::drainEvents();
        QVERIFY(UiTest::savePicture(view, QStringLiteral("meeting-title-editing") + suffix));
        QApplication::setCursorFlashTime(flash);
    }
    // The look is shared by the whole application, so it is set back to light after the dark row.
    UiTest::applyLook(false);
}

// Provides main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(MeetingDetailTest)
#include "tst_meeting_detail.moc"
