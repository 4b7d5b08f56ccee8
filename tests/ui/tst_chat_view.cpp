// The chat screen over a real model: sending, the draft, the thread list, the
// bubbles' text and links, the pending entry and the automatic scrolling.
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "app/WebLinkOpener.h"
#include "chat/ChatBubble.h"
#include "chat/ChatView.h"
#include "kit/Style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>

namespace {
// One fixed instant as the base of the made-up messages, so their times are the same in each run.
const Timestamp t0 = Timestamp::fromUnixSeconds(1741102200);

// Each call makes a new id, so two messages with the same text are still different messages to the
// model and the view.
ChatMessage message(ChatMessage::Role role, const QString& text, Timestamp at = t0)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.createdAt = at;
    return m;
}

// Even positions are questions and odd ones answers, one minute apart: three messages give user,
// assistant, user at 0, 60 and 120 seconds after t0. The rising times are what
// longThreadBuiltInChunks uses to check the order. With 0 messages the thread is empty, and
// callers may fill it themselves.
ChatThread makeThread(const QString& title, int messages)
{
    ChatThread t;
    t.id = QUuid::createUuid();
    t.title = title;
    t.createdAt = t0;
    t.modifiedAt = t0;
    for (int i = 0; i < messages; ++i)
        t.messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                     QStringLiteral("Mensaje %1 con algo de texto para ocupar espacio.").arg(i),
                                     t0.addingSeconds(i * 60)));
    return t;
}

// An image sits in a text document as a fragment with an image format, so the walk goes through
// the fragments of each block and stops at the first such one.
bool hasImages(QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
    return false;
}

// Creates the folder with its parents if needed; one that already exists is kept, and pictures of
// the same name are written over.
QString outputFolder()
{
    const QString dir = QStringLiteral(MERIVANE_BINARY_DIR "/test-output/chat_view");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

// Each test works on a real model opened by init() and a ChatView made by show().
// AppModelTestAccess puts threads or the pending flag straight into the model, so a state can be
// tested without sending anything; the tests that do send get the canned cloud answer. Most tests
// set the model up first and call show() afterwards, and those about changes alter the model while
// the view is on screen.
class ChatViewTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each test function and again for each data row, so no threads,
    // selection or requests carry over from one row to the next.
    void init()
    {
        h = std::make_unique<CloudModelHarness>();
        // The answer is registered before the model opens, so a question sent later finds it
        // waiting.
        h->cloud.answer(CloudWire::answerPath, CannedResponse::json(200, CloudWire::answerBody("Respuesta de la nube")));
        h->open();
    }
    // Also runs after a failed test. The view was built on the harness's model and has to go
    // before it.
    void cleanup()
    {
        view.reset();
        h.reset();
    }

    void emptyScreen();
    void narrowWindowKeepsTheControlsInside_data();
    void narrowWindowKeepsTheControlsInside();
    void canSend_data();
    void canSend();
    void sendRoutes_data();
    void sendRoutes();
    void shiftReturnBreaksTheLine();
    void composerWearsTheFocusRing();
    void sendWithoutSelectionMakesANewThread_data();
    void sendWithoutSelectionMakesANewThread();
    void answerTakesItsPlaceInTheTabOrder();
    void presetsReplaceTheDraft();
    void draftSurvivesThreadChanges();
    void listAndSelectionBoundBothWays();
    void answerMarkdownAndLiteralQuestion();
    void nothingFetchedForAnswers();
    void linksOpenOnlyOnTheWeb_data();
    void linksOpenOnlyOnTheWeb();
    void bubblesShowTimeOnlyAndAreSelectable();
    void thinkingEntry();
    void automaticScrolling();
    void longThreadBuiltInChunks();
    void screenshots();

private:
    // Makes a new view at a fixed size, which the checks on pixels and scrolling count on, and
    // lets pending layout events run. The reference holds until the next show(), a reset of the
    // view or cleanup(). The draft is given to the constructor, as text already present when the
    // view opens.
    ChatView& show(const QString& draft = {})
    {
        view = std::make_unique<ChatView>(*h->model, draft);
        view->resize(1000, 720);
        view->show();
        QApplication::processEvents();
        return *view;
    }
    AppModel& model() { return *h->model; }
    // Waits up to 20 seconds while the event loop runs. The macro returns from this helper only,
    // so the caller goes on to its next line after a timeout, with the test already marked as
    // failed.
    void waitForAnswer() { QTRY_VERIFY_WITH_TIMEOUT(!model().isChatResponding(), 20000); }

    // Declared before the view on purpose: members are destroyed in reverse order, so the view
    // never outlives the model it refers to.
    std::unique_ptr<CloudModelHarness> h;
    std::unique_ptr<ChatView> view;
};

// The composer's capsule shows where the keyboard is, as every other field does.
void ChatViewTest::composerWearsTheFocusRing()
{
    ChatView& v = show();
    QApplication::setActiveWindow(&v);
    QVERIFY(QTest::qWaitForWindowActive(&v));
    QWidget* capsule = v.input()->parentWidget();
    // The ring's colour depends on the look, and the look is told from the window's own
    // background: lightness under 128 counts as dark. The test thus holds under either palette.
    const QColor ring = Style::focusRingColor(Style::palette(v.palette().color(QPalette::Window).lightness() < 128));
    // One pixel inside the capsule's left edge, halfway down its shape.
    auto ringed = [&] {
        // Focus changes repaint later, so events run before the pixel is read. The shape is taken
        // to run from 2 to the height less 8: for a capsule 48 high the middle is (2 + 40) / 2 =
        // 21, not 24.
        QApplication::processEvents();
        return UiTest::showsRingAt(capsule, QPoint(5, (2 + capsule->height() - 8) / 2), ring);
    };
    // The field may already have the focus when the view opens, so it is taken away first. The
    // ring is then checked without, with and again without focus, which shows that it is removed
    // as well as drawn.
    v.input()->clearFocus();
    QVERIFY(!ringed());
    UiTest::keyboardFocus(v.input());
    QTRY_VERIFY(v.input()->hasFocus());
    QVERIFY(ringed());
    v.input()->clearFocus();
    QVERIFY(!ringed());
}

void ChatViewTest::narrowWindowKeepsTheControlsInside_data()
{
    QTest::addColumn<int>("width");
    // The page in a window fitted to a 900-pixel screen, and in the usual one.
    QTest::newRow("small screen") << 720;
    // Wide enough for the last check of the test, which needs 205 + 1 + 540 = 746 pixels. The 720
    // row falls short of that and skips it.
    QTest::newRow("usual window") << 1082;
}

void ChatViewTest::narrowWindowKeepsTheControlsInside()
{
    QFETCH(int, width);
    // Laid in the window as the window lays its pages: at the width it has, whatever the page's minimum.
    QWidget window;
    window.resize(width, 540);
    // The page is a child of the local window here and is held by the fixture as well, which is
    // why show() is not used and why the test ends by resetting the view.
    view = std::make_unique<ChatView>(*h->model, QString(), &window);
    ChatView& v = *view;
    v.setGeometry(0, 0, width, 540);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // Each lies whole inside the page, none cut at its right edge.
    for (QWidget* control : {static_cast<QWidget*>(v.newChatButton()), static_cast<QWidget*>(v.sendButton()),
                             static_cast<QWidget*>(v.input()), static_cast<QWidget*>(v.newThreadButton())}) {
        // Positions are brought into the page's coordinates, because a control's own geometry is
        // relative to its direct parent.
        const QRect at(control->mapTo(&v, QPoint(0, 0)), control->size());
        QVERIFY2(v.rect().contains(at), qPrintable(control->metaObject()->className()));
    }
    // Every suggestion chip shows whole, its title with its icon, in as many rows as it takes.
    for (RecipeChip* chip : v.recipeChips()) {
        const QRect at(chip->mapTo(&v, QPoint(0, 0)), chip->size());
        // Lying inside the page is not enough: a parent could still clip the chip, which the
        // visible region shows, or the layout could squeeze it below the width its title and icon
        // ask for.
        QVERIFY2(chip->isVisible() && v.rect().contains(at) && chip->visibleRegion().boundingRect() == chip->rect()
                     && chip->width() >= chip->sizeHint().width(),
                 qPrintable(chip->text()));
        // With the chips on several rows, the lowest must still stay clear of the composer's
        // capsule.
        QVERIFY(!at.intersects(QRect(v.input()->parentWidget()->mapTo(&v, QPoint(0, 0)), v.input()->parentWidget()->size())));
    }
    const QRect threads(v.threadList()->parentWidget()->mapTo(&v, QPoint(0, 0)), v.threadList()->parentWidget()->size());
    QVERIFY(threads.width() >= 205);
    // Below 746 pixels the two minimum widths cannot both be met, so only the list's is required.
    // QRect::right() is the last pixel inside, hence the extra 1: a list of 205 from the left edge
    // ends at 204, and 1082 - 204 - 1 leaves 877.
    if (width >= 205 + 1 + 540)
        QVERIFY(v.width() - threads.right() - 1 >= 540);
    // Deleted while the window still exists, which takes it off the window's list of children.
    // Otherwise the window would delete it on leaving the function and the fixture would delete it
    // a second time.
    view.reset();
}

// Checks the screen without any thread, then the two buttons that make one. Neither needs a draft,
// and a thread without messages still shows the empty state.
void ChatViewTest::emptyScreen()
{
    ChatView& v = show();
    QVERIFY(v.emptyThreadsLabel()->isVisible());
    QCOMPARE(v.emptyThreadsLabel()->text(), QStringLiteral("Sin consultas"));
    QVERIFY(!v.threadList()->isVisible());
    QCOMPARE(v.headerTitle()->text(), QStringLiteral("Nueva consulta"));
    // Only the fixed start and the model's own status text at the end are compared, so the test
    // does not depend on which engine the harness sets up.
    QVERIFY(v.headerSubtitle()->text().startsWith(QStringLiteral("Respuestas sobre tus reuniones · ")));
    QVERIFY(v.headerSubtitle()->text().endsWith(model().intelligenceStatusDescription()));
    QVERIFY(v.emptyState()->isVisible());
    QVERIFY(!v.isShowingMessages());
    QCOMPARE(v.newThreadButton()->toolTip(), QStringLiteral("Nueva consulta"));
    QCOMPARE(v.caption()->text(),
             QStringLiteral("La respuesta usa únicamente el contenido guardado en este equipo. Ctrl+Intro para enviar."));
    QCOMPARE(v.recipeChips().size(), 4);

    // "Nuevo chat" makes a selected empty thread: its title in the header, still the empty state.
    v.newChatButton()->click();
    QCOMPARE(model().chatThreads().size(), size_t(1));
    QVERIFY(v.threadList()->isVisible());
    QCOMPARE(v.headerTitle()->text(), model().chatThreads().front().title);
    QVERIFY(!v.isShowingMessages());
    // The second button does the same from the list's side. The new thread goes to the front and
    // takes the selection from the first.
    v.newThreadButton()->click();
    QCOMPARE(model().chatThreads().size(), size_t(2));
    QCOMPARE(model().selectedChatThreadID(), model().chatThreads().front().id);
}

// A draft can be sent when something is left after trimming and no answer is pending. The last row
// has good text and is refused for the flag alone.
void ChatViewTest::canSend_data()
{
    QTest::addColumn<QString>("draft");
    QTest::addColumn<bool>("responding");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("spaces and newlines") << QStringLiteral("  \n\t \n ") << false << false;
    QTest::newRow("spaces around a word") << QStringLiteral("  hola \n") << false << true;
    QTest::newRow("a word") << QStringLiteral("hola") << false << true;
    QTest::newRow("answer pending") << QStringLiteral("hola") << true << false;
}

void ChatViewTest::canSend()
{
    QFETCH(QString, draft);
    QFETCH(bool, responding);
    QFETCH(bool, expected);
    // Set before the view exists, so the button has to read the flag when it is built and not only
    // when it changes.
    AppModelTestAccess(model()).setIsChatResponding(responding);
    ChatView& v = show(draft);
    QCOMPARE(v.canSend(), expected);
    QCOMPARE(v.sendButton()->isEnabled(), expected);

    // Sending what cannot be sent leaves everything as it was.
    v.send();
    // The keys must respect the same rule as the direct call. Where the draft was sendable, the
    // call above has already sent it and these find nothing to send.
    QTest::keyClick(v.input(), Qt::Key_Return);
    QTest::keyClick(v.input(), Qt::Key_Return, Qt::ControlModifier);
    // Only the refused rows are checked here; sendRoutes follows what a successful send does.
    if (!expected) {
        QCOMPARE(v.draft(), draft);
        QVERIFY(model().chatThreads().empty());
    }
    // The flag is the model's: the button follows it.
    AppModelTestAccess(model()).setIsChatResponding(!responding);
    // Compared with canSend() and not with a fixed value, since rows that could send have an empty
    // draft by now and stay disabled whatever the flag says.
    QCOMPARE(v.sendButton()->isEnabled(), v.canSend());
    AppModelTestAccess(model()).setIsChatResponding(false);
}

void ChatViewTest::sendRoutes_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("button") << QStringLiteral("button");
    QTest::newRow("Return") << QStringLiteral("return");
    QTest::newRow("Ctrl+Return") << QStringLiteral("ctrl-return");
}

// Sends the same padded question by each route. The stored text has lost its outer spaces, and the
// draft is cleared at once, before any answer comes.
void ChatViewTest::sendRoutes()
{
    QFETCH(QString, route);
    ChatView& v = show(QStringLiteral("  ¿Qué acordamos?  "));
    v.activateWindow();
    v.input()->setFocus();
    if (route == QLatin1String("button"))
        QTest::mouseClick(v.sendButton(), Qt::LeftButton);
    else if (route == QLatin1String("return"))
        QTest::keyClick(v.input(), Qt::Key_Return);
    else
        QTest::keyClick(v.input(), Qt::Key_Return, Qt::ControlModifier);

    QCOMPARE(v.draft(), QString());
    QCOMPARE(model().chatThreads().size(), size_t(1));
    // A copy, because the model's own thread changes when the answer arrives.
    const ChatThread t = model().chatThreads().front();
    QCOMPARE(model().selectedChatThreadID(), t.id);
    QVERIFY(!t.messages.empty());
    QCOMPARE(t.messages.front().text, QStringLiteral("¿Qué acordamos?"));
    waitForAnswer();
    // One question, one answer: the routes did not send twice.
    QCOMPARE(model().selectedChatThread()->messages.size(), size_t(2));
    // Counted at the server as well: a key handled by both the field and a shortcut would show
    // here as a second request.
    QCOMPARE(h->cloud.requestsTo(CloudWire::answerPath).size(), 1);
    // The view may add the answer's bubble a little after the model has it, so this waits.
    QTRY_COMPARE(v.bubbles().size(), qsizetype(2));
}

void ChatViewTest::shiftReturnBreaksTheLine()
{
    ChatView& v = show(QStringLiteral("uno"));
    // Without this the new line and "dos" would not be sure to follow "uno".
    v.input()->moveCursor(QTextCursor::End);
    const int oneLine = v.input()->height();
    QTest::keyClick(v.input(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(v.input(), QStringLiteral("dos"));
    QCOMPARE(v.draft(), QStringLiteral("uno\ndos"));
    // No thread means that Shift+Return did not send.
    QVERIFY(model().chatThreads().empty());
    // The new height comes with a later layout, so it is waited for.
    QTRY_VERIFY(v.input()->height() > oneLine);
    // The field grows to six lines at most.
    v.setDraft(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    // Nine lines are set and six stay visible; the rest have to be scrolled to.
    QCOMPARE(v.input()->visibleLines(), 6);
}

void ChatViewTest::sendWithoutSelectionMakesANewThread_data()
{
    QTest::addColumn<int>("existing");
    QTest::newRow("no thread") << 0;
    QTest::newRow("threads, none selected") << 2;
}

// With nothing selected the question must not join an old thread: two existing threads become
// three, and the new one is first, selected and shown in row 0 of the list.
void ChatViewTest::sendWithoutSelectionMakesANewThread()
{
    QFETCH(int, existing);
    std::vector<ChatThread> threads;
    for (int i = 0; i < existing; ++i)
        threads.push_back(makeThread(QStringLiteral("Hilo %1").arg(i), 2));
    AppModelTestAccess(model()).setChatThreads(threads);
    ChatView& v = show(QStringLiteral("Pregunta nueva"));
    QCOMPARE(v.headerTitle()->text(), QStringLiteral("Nueva consulta"));
    QVERIFY(!v.isShowingMessages());
    v.send();
    QCOMPARE(model().chatThreads().size(), size_t(existing + 1));
    const ChatThread first = model().chatThreads().front();
    QCOMPARE(model().selectedChatThreadID(), first.id);
    QCOMPARE(first.messages.front().text, QStringLiteral("Pregunta nueva"));
    QVERIFY(v.isShowingMessages());
    QCOMPARE(v.threadList()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(v.threadList()->selectionModel()->selectedRows().first().row(), 0);
    QCOMPARE(v.headerTitle()->text(), first.title);
    // The answer is let in before cleanup() takes the model away, so no request is left under way.
    waitForAnswer();
}

void ChatViewTest::answerTakesItsPlaceInTheTabOrder()
{
    // The question's and the answer's bubbles, made when they come, are reached
    // with Tab where they show: after the thread list, before the composer under them.
    UiTest::applyLook(false);
    // The thread starts with a question and an answer already shown, so the test covers bubbles
    // added to a live chain of stops and not only one built in a single go.
    AppModelTestAccess(model()).setChatThreads({makeThread(QStringLiteral("Hilo"), 2)});
    model().setSelectedChatThreadID(model().chatThreads()[0].id);
    ChatView& v = show(QStringLiteral("¿Qué acordamos?"));
    QApplication::setActiveWindow(&v);
    QVERIFY(QTest::qWaitForWindowActive(&v));
    const int before = v.findChildren<ChatBubble*>().size();
    v.send();
    waitForAnswer();
    QTRY_COMPARE(v.findChildren<ChatBubble*>().size(), before + 2);
    QApplication::processEvents();

    UiTest::keyboardFocus(v.threadList());
    QList<QWidget*> reached;
    // Presses Tab from the list until the composer has the focus and notes each stop. The limit of
    // 40 ends the walk if the chain never gets there, and the comparison after the loop then
    // fails.
    for (int step = 0; step < 40 && QApplication::focusWidget() != v.input(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v.input()));
    int stops = 0;
    for (QWidget* control : v.messageArea()->widget()->findChildren<QWidget*>()) {
        // Only controls Tab could stop at are required. One with a focus proxy hands the focus on,
        // so it would never be the focus widget itself.
        if (!control->isVisible() || !(control->focusPolicy() & Qt::TabFocus) || control->focusProxy())
            continue;
        ++stops;
        QVERIFY2(reached.contains(control), control->metaObject()->className());
    }
    // Guards the loop above, which would pass without checking anything if it found no controls.
    QVERIFY(stops >= 2);
}

// A recipe chip or a suggested question takes the place of what was typed and does not send it, so
// the thread list stays empty after each click.
void ChatViewTest::presetsReplaceTheDraft()
{
    ChatView& v = show(QStringLiteral("algo escrito"));
    v.recipeChips().at(1)->click();
    QCOMPARE(v.draft(), ChatView::recipes().at(1).question);
    QVERIFY(model().chatThreads().empty());

    const auto questions = v.emptyState()->findChildren<SuggestedQuestion*>();
    QCOMPARE(questions.size(), 3);
    // Clicked five pixels from the right edge and the top, away from the middle, so that the whole
    // row has to take the click and not just its words.
    QTest::mouseClick(questions.at(2), Qt::LeftButton, {}, QPoint(questions.at(2)->width() - 5, 5));
    QCOMPARE(v.draft(), EmptyChatView::questions().at(2));
    QVERIFY(model().chatThreads().empty());

    // The chips work while an answer is pending, and typing does too.
    AppModelTestAccess(model()).setIsChatResponding(true);
    v.recipeChips().at(3)->click();
    QCOMPARE(v.draft(), ChatView::recipes().at(3).question);
    // The draft now holds text, so only the pending answer keeps the button disabled.
    QVERIFY(!v.sendButton()->isEnabled());
    AppModelTestAccess(model()).setIsChatResponding(false);
}

void ChatViewTest::draftSurvivesThreadChanges()
{
    // One thread with messages and one without, so the changes below pass through both the message
    // area and the empty state before a new chat is made. The draft belongs to the view and not to
    // a thread.
    AppModelTestAccess(model()).setChatThreads({makeThread(QStringLiteral("A"), 2), makeThread(QStringLiteral("B"), 0)});
    ChatView& v = show();
    v.setDraft(QStringLiteral("a medio escribir"));
    model().setSelectedChatThreadID(model().chatThreads()[0].id);
    model().setSelectedChatThreadID(model().chatThreads()[1].id);
    model().newChat();
    QCOMPARE(v.draft(), QStringLiteral("a medio escribir"));
}

// The selection is kept in the model and the list mirrors it: a click must reach the model, and a
// change in the model must reach the list without a click.
void ChatViewTest::listAndSelectionBoundBothWays()
{
    const QString longTitle = QStringLiteral("Un título muy largo que no cabe en dos líneas de la barra lateral "
                                             "porque sigue y sigue con más palabras todavía");
    AppModelTestAccess(model()).setChatThreads({makeThread(QStringLiteral("Primero"), 2), makeThread(longTitle, 4)});
    ChatView& v = show();
    QListView* list = v.threadList();
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Primero"));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 0);

    // Clicking a row selects its thread in the model.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(model().selectedChatThreadID(), model().chatThreads()[1].id);
    QCOMPARE(v.headerTitle()->text(), longTitle);
    // The row holds at most two lines of title, one of date.
    const int lineSpacing = list->fontMetrics().lineSpacing();
    // Leaves room for three lines and the padding: with a line spacing of 17 the limit is 4 * 17 +
    // 30 = 98 pixels. A title without a limit on its lines would grow past it.
    QVERIFY(second.height() < 4 * lineSpacing + 30);

    // The model's selection shows in the list.
    model().setSelectedChatThreadID(model().chatThreads()[0].id);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 0);
    // No selection is a state of its own: the list clears its row and the header goes back to a
    // new question.
    model().setSelectedChatThreadID(std::nullopt);
    QVERIFY(list->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(v.headerTitle()->text(), QStringLiteral("Nueva consulta"));
}

void ChatViewTest::answerMarkdownAndLiteralQuestion()
{
    // The same text is given to both roles, so any difference between the bubbles comes from the
    // role. It mixes Markdown with HTML tags, which have to be handled differently in an answer.
    const QString text = QStringLiteral("Dice **b** y `code`, mira [el enlace](https://example.org/x) <b>x</b>");
    ChatThread t = makeThread(QStringLiteral("Formato"), 0);
    t.messages = {message(ChatMessage::Role::user, text), message(ChatMessage::Role::assistant, text)};
    AppModelTestAccess(model()).setChatThreads({t});
    model().setSelectedChatThreadID(t.id);
    ChatView& v = show();
    QCOMPARE(v.bubbles().size(), qsizetype(2));

    QTextDocument* question = v.bubbles()[0]->textView()->document();
    // A question is shown letter for letter, with its asterisks, backticks and brackets.
    QCOMPARE(question->toPlainText(), text);

    QTextDocument* answer = v.bubbles()[1]->textView()->document();
    const QString plain = answer->toPlainText();
    QVERIFY2(!plain.contains(QLatin1String("**")) && !plain.contains(QLatin1Char('`'))
                 && !plain.contains(QLatin1String("](")),
             qPrintable(plain));
    QVERIFY(plain.contains(QLatin1String("b y code")));
    QVERIFY(plain.contains(QLatin1String("el enlace")));
    // Markup written as HTML is text, not formatting.
    QVERIFY(plain.contains(QLatin1String("<b>x</b>")));
    // The answer's plain text is "Dice b y code, mira el enlace <b>x</b>". The tag starts at 30,
    // so x is at 33, three characters further on.
    const int xAt = plain.indexOf(QLatin1String("<b>x")) + 3;
    QTextCursor c(answer);
    // A cursor reports the format of the character before it, so it is put one past the letter
    // meant: at 34 for the x at 33. The two checks below add 1 for the same reason.
    c.setPosition(xAt + 1);
    QVERIFY(c.charFormat().fontWeight() <= QFont::Normal);
    // **b** is bold, the link is a link.
    c.setPosition(plain.indexOf(QLatin1String("b y")) + 1);
    QVERIFY(c.charFormat().fontWeight() > QFont::Normal);
    c.setPosition(plain.indexOf(QLatin1String("enlace")) + 1);
    QCOMPARE(c.charFormat().anchorHref(), QStringLiteral("https://example.org/x"));
    // Built once, parsed once, also after the model publishes again.
    ChatBubble* before = v.bubbles()[1];
    // The model publishes three times, the last time with the same threads. The bubble must be the
    // same object afterwards, with its text parsed only once.
    AppModelTestAccess(model()).setIsChatResponding(true);
    AppModelTestAccess(model()).setIsChatResponding(false);
    AppModelTestAccess(model()).setChatThreads(model().chatThreads());
    QCOMPARE(v.bubbles()[1], before);
    QCOMPARE(before->textView()->parseCount(), 1);
}

// An answer can name images on the web or on the disk, and showing it must load neither. The text
// tries a remote Markdown image, a local one and an HTML img tag.
void ChatViewTest::nothingFetchedForAnswers()
{
    TestHttpServer images;
    // A reply is ready, so a request would be answered normally and be counted below.
    images.enqueue(CannedResponse::text(200, "x"));
    QTemporaryDir dir;
    QFile local(dir.filePath("local.png"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    // A real, readable picture of 4 by 4 pixels. If the document loaded it, its size would differ
    // from the 1 by 1 image expected further down.
    QImage(4, 4, QImage::Format_ARGB32).save(&local, "PNG");
    local.close();
    const QString text = QStringLiteral("Antes ![remota](%1/i.png) y ![local](%2) después <img src=\"%1/i.png\">")
                             .arg(images.baseUrl().toString(), QUrl::fromLocalFile(local.fileName()).toString());
    ChatThread t = makeThread(QStringLiteral("Imágenes"), 0);
    t.messages = {message(ChatMessage::Role::assistant, text)};
    AppModelTestAccess(model()).setChatThreads({t});
    model().setSelectedChatThreadID(t.id);
    ChatView& v = show();
    QCOMPARE(v.bubbles().size(), qsizetype(1));
    QTextDocument* doc = v.bubbles()[0]->textView()->document();
    QVERIFY(!hasImages(doc));
    // The image's alternative text stays, so the reader still sees that something was named there.
    QVERIFY(doc->toPlainText().contains(QLatin1String("remota")));
    // Whatever the document is asked, it loads nothing.
    QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(local.fileName())).value<QImage>().size()
            == QSize(1, 1));
    // Painting is when a document may ask for its images, so the view is drawn once before the
    // requests are counted.
    v.grab();
    QTest::qWait(200); // room for a request that must not come
    QCOMPARE(images.requests().size(), 0);
}

// Only http and https addresses with a host may open. The last row has the right scheme and is
// still refused for its empty host.
void ChatViewTest::linksOpenOnlyOnTheWeb_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QStringLiteral("https://example.org/a?b=c") << true;
    QTest::newRow("http") << QStringLiteral("http://example.org") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("custom scheme") << QStringLiteral("smb://server/share") << false;
    QTest::newRow("relative") << QStringLiteral("notas/archivo.md") << false;
    QTest::newRow("no host") << QStringLiteral("http:///x") << false;
}

void ChatViewTest::linksOpenOnlyOnTheWeb()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    ChatThread t = makeThread(QStringLiteral("Enlaces"), 0);
    t.messages = {message(ChatMessage::Role::assistant, QStringLiteral("[aquí](%1)").arg(url))};
    AppModelTestAccess(model()).setChatThreads({t});
    model().setSelectedChatThreadID(t.id);
    ChatView& v = show();
    ChatTextView* text = v.bubbles()[0]->textView();
    // The signal is emitted directly, so each address reaches the handler whether or not the
    // Markdown reader would have made a link of it.
    emit text->anchorClicked(QUrl(url));
    // The harness's desktop records the addresses it is asked to open, so no real browser starts.
    QCOMPARE(h->handles.desktop->openedUrls.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(h->handles.desktop->openedUrls.first(), QUrl(url));
    // The browser itself never followed it.
    QVERIFY(text->source().isEmpty());
}

void ChatViewTest::bubblesShowTimeOnlyAndAreSelectable()
{
    // The digits are chosen for the checks below: the date holds 2023 and a 7, while 9:41 holds
    // neither, so finding one of them means the date was written. A minute above 9 needs no
    // leading zero when it is searched for.
    const Timestamp earlier = Timestamp::fromDateTime(QDateTime(QDate(2023, 2, 7), QTime(9, 41)));
    ChatThread t = makeThread(QStringLiteral("Horas"), 0);
    t.messages = {message(ChatMessage::Role::user, QStringLiteral("sí"), earlier),
                  message(ChatMessage::Role::assistant, QStringLiteral("Una respuesta"), earlier)};
    AppModelTestAccess(model()).setChatThreads({t});
    model().setSelectedChatThreadID(t.id);
    ChatView& v = show();
    for (ChatBubble* b : v.bubbles()) {
        const QString time = b->timeLabel()->text();
        QCOMPARE(time, ChatBubble::timeText(earlier));
        const QTime local = earlier.toDateTime().toLocalTime().time();
        QVERIFY2(time.contains(QString::number(local.minute())), qPrintable(time));
        QVERIFY2(!time.contains(QLatin1String("2023")) && !time.contains(QLatin1String("7")), qPrintable(time));
        QVERIFY(b->textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The flag alone does not prove that there is something to select, so the text is really
        // selected.
        b->textView()->selectAll();
        QVERIFY(!b->textView()->textCursor().selectedText().isEmpty());
    }
    // A one-word question is only as wide as its word; the answer sits on the left.
    ChatBubble* question = v.bubbles()[0];
    ChatBubble* answer = v.bubbles()[1];
    // Pixel limits at the view's fixed width: the short question stays narrow and close to the
    // right edge, and the answer starts close to the left.
    QVERIFY(question->bubbleRect().width() < 120);
    QVERIFY(question->bubbleRect().right() > question->width() - 60);
    QVERIFY(answer->bubbleRect().left() < 60);
    // A long one wraps inside the column, leaving the free space on the left.
    AppModelTestAccess(model()).setChatThreads({});
    ChatThread l = makeThread(QStringLiteral("Largo"), 0);
    // Twenty words of 40 letters and a space, 820 characters, so the text must wrap and has places
    // to do so.
    l.messages = {message(ChatMessage::Role::user, QString(40, QLatin1Char('x')).append(' ').repeated(20))};
    AppModelTestAccess(model()).setChatThreads({l});
    model().setSelectedChatThreadID(l.id);
    QTRY_COMPARE(v.bubbles().size(), qsizetype(1));
    // A new bubble has its final width only after a layout, and measuring before that would judge
    // the wrong shape.
    QTRY_VERIFY(v.bubbles()[0]->width() > 400);
    ChatBubble* wide = v.bubbles()[0];
    QVERIFY(wide->bubbleRect().left() >= 90);
    QVERIFY(wide->bubbleRect().height() > 3 * wide->fontMetrics().height());
}

// The entry shows when the model is answering and the selected thread has messages. Both
// conditions are switched one at a time.
void ChatViewTest::thinkingEntry()
{
    AppModelTestAccess(model()).setChatThreads({makeThread(QStringLiteral("Con mensajes"), 3), makeThread(QStringLiteral("Vacío"), 0)});
    model().setSelectedChatThreadID(model().chatThreads()[0].id);
    ChatView& v = show();
    QVERIFY(!v.thinkingEntry()->isVisible());
    AppModelTestAccess(model()).setIsChatResponding(true);
    QVERIFY(v.thinkingEntry()->isVisible());
    QCOMPARE(v.thinkingEntry()->findChild<QLabel*>()->text(), QStringLiteral("Buscando en tus reuniones…"));
    // An empty thread shows the empty state, without the entry.
    model().setSelectedChatThreadID(model().chatThreads()[1].id);
    QVERIFY(!v.isShowingMessages());
    QVERIFY(!v.thinkingEntry()->isVisible());
    // Back to a thread with messages: the flag is model-wide.
    model().setSelectedChatThreadID(model().chatThreads()[0].id);
    QVERIFY(v.thinkingEntry()->isVisible());
    AppModelTestAccess(model()).setIsChatResponding(false);
    QVERIFY(!v.thinkingEntry()->isVisible());
}

// A scroll follows a change in the number of messages shown or the start of an answer. The threads
// hold 30, 30 and 12 messages so that one change of thread keeps the number and the next one
// alters it.
void ChatViewTest::automaticScrolling()
{
    AppModelTestAccess(model()).setChatThreads({makeThread(QStringLiteral("A"), 30), makeThread(QStringLiteral("B"), 30),
                            makeThread(QStringLiteral("C"), 12)});
    model().setSelectedChatThreadID(model().chatThreads()[0].id);
    ChatView& v = show();
    QScrollBar* bar = v.messageArea()->verticalScrollBar();
    // Not on first show.
    QApplication::processEvents();
    // The counter is checked as well as the position, because a scroll that happened to end at 0
    // would not show in the bar.
    QCOMPARE(v.automaticScrollCount(), 0);
    QCOMPARE(bar->value(), 0);

    // Same count: no scroll.
    model().setSelectedChatThreadID(model().chatThreads()[1].id);
    QApplication::processEvents();
    QCOMPARE(v.automaticScrollCount(), 0);

    // Another count: to the last message.
    model().setSelectedChatThreadID(model().chatThreads()[2].id);
    // Going from 30 messages to 12 counts as one scroll straight away; the bar itself moves later,
    // once the bubbles are laid out.
    QCOMPARE(v.automaticScrollCount(), 1);
    // Waited for first: before the layout both value and maximum may be 0, and the comparison
    // below would pass with nothing scrolled.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // An answer starting: to the thinking entry.
    bar->setValue(0);
    AppModelTestAccess(model()).setIsChatResponding(true);
    QCOMPARE(v.automaticScrollCount(), 2);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Brought into the viewport's coordinates, where a position inside its rectangle means on
    // screen. The bottom corner is checked, so the entry must be visible down to its lower edge.
    const QRect thinking(v.thinkingEntry()->mapTo(v.messageArea()->viewport(), QPoint(0, 0)),
                         v.thinkingEntry()->size());
    QVERIFY(v.messageArea()->viewport()->rect().contains(thinking.bottomLeft()));
    // Its end does nothing.
    AppModelTestAccess(model()).setIsChatResponding(false);
    QCOMPARE(v.automaticScrollCount(), 2);
}

// A long thread is opened at its end with few bubbles, and earlier ones are added above as the
// reader scrolls up. The test checks both steps and that the order holds across chunks.
void ChatViewTest::longThreadBuiltInChunks()
{
    ChatThread t = makeThread(QStringLiteral("Larga"), 500);
    AppModelTestAccess(model()).setChatThreads({t, makeThread(QStringLiteral("Otra"), 1)});
    // The short thread is selected first, so the long one is opened by a change of selection in a
    // view already on screen.
    model().setSelectedChatThreadID(model().chatThreads()[1].id);
    ChatView& v = show();
    model().setSelectedChatThreadID(t.id);
    // Opened at its end, with only the last bubbles built.
    QVERIFY(v.bubbles().size() < 100);
    // The newest message must be among those built, as the last bubble.
    QCOMPARE(v.bubbles().back()->message().id, t.messages.back().id);
    QScrollBar* bar = v.messageArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // Scrolling up brings earlier messages in, a chunk at a time, without moving what is read.
    const qsizetype built = v.bubbles().size();
    // The oldest bubble built so far, which is at the top when the bar reaches 0 and so marks what
    // is being read.
    ChatBubble* reading = v.bubbles().front();
    bar->setValue(0);
    QTRY_VERIFY(v.bubbles().size() > built);
    // One chunk was added, not the whole thread of 500.
    QVERIFY(v.bubbles().size() < 500);
    // Bubbles added above would push this one down, and a correction of the bar that went too far
    // would put it above the edge. A few pixels of difference are allowed.
    QVERIFY(reading->mapTo(v.messageArea()->viewport(), QPoint(0, 0)).y() > -10);
    for (ChatBubble* b : v.bubbles())
        if (b->message().role == ChatMessage::Role::assistant)
            QCOMPARE(b->textView()->parseCount(), 1);
    // The order is the stored one.
    const auto shown = v.bubbles();
    // Compares each bubble with the one before it, hence the start at 1. makeThread spaces its
    // messages 60 seconds apart, so the times must rise strictly.
    for (qsizetype i = 1; i < shown.size(); ++i)
        QVERIFY(shown[i - 1]->message().createdAt < shown[i]->message().createdAt);
}

// Saves the empty screen and a conversation in both looks for a person to look at. Only the saving
// is checked; the pictures are not compared with anything.
void ChatViewTest::screenshots()
{
    for (const bool dark : {false, true}) {
        // The look is applied before the view is made, so the view is built with its colours from
        // the start.
        Style::apply(*qApp, dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The second pass would otherwise begin with the first one's conversation still selected
        // and show no empty screen.
        AppModelTestAccess(model()).setChatThreads({});
        model().setSelectedChatThreadID(std::nullopt);
        {
            ChatView& v = show(QString());
            QVERIFY(v.grab().save(outputFolder() + QStringLiteral("/chat-empty-%1.png").arg(suffix)));
        }
        ChatThread t = makeThread(QStringLiteral("Decisiones de la semana con el equipo de ventas"), 0);
        // The thread ends with a question, which together with the pending flag set below gives
        // the picture a waiting entry. The answer brings bold text, a list, code and a link into
        // view.
        t.messages = {
            message(ChatMessage::Role::user, QStringLiteral("¿Qué decidimos sobre el presupuesto?"), t0),
            message(ChatMessage::Role::assistant,
                    QStringLiteral("En la **reunión del lunes** se aprobó el presupuesto:\n\n"
                                   "- Marketing: `+10 %`\n- Ventas: sin cambios\n\n"
                                   "Más detalles en [el acta](https://example.org/acta)."),
                    t0.addingSeconds(30)),
            message(ChatMessage::Role::user, QStringLiteral("ok"), t0.addingSeconds(90)),
        };
        AppModelTestAccess(model()).setChatThreads({t, makeThread(QStringLiteral("Tareas pendientes de la semana"), 2)});
        model().setSelectedChatThreadID(t.id);
        AppModelTestAccess(model()).setIsChatResponding(true);
        // Replaces the view of the empty screen. The draft stays unsent, so the picture shows the
        // composer with text while an answer is pending.
        ChatView& v = show(QStringLiteral("Y los riesgos?"));
        QApplication::processEvents();
        QVERIFY(v.grab().save(outputFolder() + QStringLiteral("/chat-conversation-%1.png").arg(suffix)));
        // Cleared so that the dark pass starts its empty screen without an answer pending.
        AppModelTestAccess(model()).setIsChatResponding(false);
    }
}

QTEST_MAIN(ChatViewTest)
#include "tst_chat_view.moc"
