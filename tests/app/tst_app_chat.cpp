// Chat with the meeting memory: threads, the context sent to the cloud service
// (played by a local HTTP server), the local answer when it fails, and the
// threads as the library stores them.
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "clock/Clock.h"

#include <QJsonArray>
#include <QTest>

namespace {
// Blocks the test while an event loop runs until the task ends, so network replies can still
// arrive. The task is move-only, which is why a named one has to be passed with std::move.
void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

// This is 2025-03-04T15:30:00Z, the date expected for R0 in the context rows.
const Timestamp t0 = Timestamp::fromUnixSeconds(1741102200);
// Three emoji joined by two zero-width joiners: 8 UTF-16 units that a reader sees as one
// character.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
// A plain e followed by a combining accent: two UTF-16 units, one visible character.
const QString accentedE = QStringLiteral("e\u0301");

// R0 (latest) to R9; R2 is archived; R2 and R6 speak of the budget.
std::vector<Meeting> tenMeetings()
{
    std::vector<Meeting> out;
    for (int i = 0; i < 10; ++i) {
        // Each meeting is an hour older than the one before, so R2 starts at 13:30 when R0 starts
        // at 15:30.
        Meeting m = testMeeting(QStringLiteral("R%1").arg(i), t0.addingSeconds(-i * 3600));
        m.notes = QStringLiteral("Conversación número %1 sobre el proyecto.").arg(i);
        out.push_back(m);
    }
    // R2 is both archived and a search hit, so it tells the two ways of choosing the context
    // apart.
    out[2].isArchived = true;
    out[2].notes = QStringLiteral("Revisamos el presupuesto del año con finanzas.");
    out[6].notes = QStringLiteral("El presupuesto quedó aprobado por el directorio.");
    return out;
}

// Keeps the order of the request, so comparisons check the order sent as well. A body without
// "meetings" gives an empty list.
QStringList sentTitles(const QJsonObject& body)
{
    QStringList titles;
    for (const QJsonValue& m : body.value("meetings").toArray())
        titles << m.toObject().value("title").toString();
    return titles;
}

QStringList titlesOf(const std::vector<ChatThread>& threads)
{
    QStringList titles;
    for (const ChatThread& t : threads)
        titles << t.title;
    return titles;
}
} // namespace

class AppChatTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so no threads, requests or clock
    // readings carry over.
    void init()
    {
        h = std::make_unique<CloudModelHarness>();
        // The replies are set before the model is opened. A test that needs another reply sets it
        // again for the same path before calling open().
        h->cloud.answer(CloudWire::usagePath, CannedResponse::json(200, CloudWire::usageBody(42, 600)));
        h->cloud.answer(CloudWire::answerPath, CannedResponse::json(200, CloudWire::answerBody("Respuesta de la nube")));
        // Every reading of the clock moves it by one second, so every append has its own time.
        tick = 0;
        clock = std::make_unique<ScopedClock>([this] { return t0.addingSeconds(++tick); });
    }
    void cleanup()
    {
        // The harness goes first, so the model never outlives the replaced clock. Left to the
        // members' own destruction, the order would be the reverse, as they are destroyed from
        // last to first.
        h.reset();
        clock.reset();
    }

    void newChatIsSelectedAndStoredAtOnce();
    void firstQuestionTitlesANewThread();
    void contextSent_data();
    void contextSent();
    void localAnswerWhenTheServiceFails_data();
    void localAnswerWhenTheServiceFails();
    void threadOrderAndTitlesOnDisk();
    void oneQuestionAtATimeAndBlankIgnored();
    void unsavableThreadsStayInMemory();

private:
    std::unique_ptr<CloudModelHarness> h;
    std::unique_ptr<ScopedClock> clock;
    int tick = 0;
};

void AppChatTest::newChatIsSelectedAndStoredAtOnce()
{
    h->open();
    AppModel& model = *h->model;
    model.newChat();
    // A copy, not a reference: the next newChat() inserts at the front of the vector, and a
    // reference would no longer denote this thread.
    const ChatThread first = model.chatThreads().front();
    model.newChat();

    QCOMPARE(model.chatThreads().size(), std::size_t(2));
    const ChatThread& second = model.chatThreads().front(); // inserted in front, before any message
    QCOMPARE(model.chatThreads().back(), first);
    QCOMPARE(second.title, QStringLiteral("Nueva consulta"));
    QVERIFY(second.messages.empty());
    // The clock moves on with every reading, so equal times show that one reading serves both
    // fields.
    QCOMPARE(second.createdAt, second.modifiedAt);
    QCOMPARE(model.selectedChatThreadID(), std::optional(second.id));
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::chat()));
    // No task is awaited in this test, so the threads have to be in the store by the time
    // newChat() returns.
    QCOMPARE(h->storedChatThreads(), model.chatThreads());
}

void AppChatTest::firstQuestionTitlesANewThread()
{
    h->open(tenMeetings());
    AppModel& model = *h->model;
    // 60 user-perceived characters: the title keeps 52, never splitting one.
    const QString question = family + accentedE.repeated(59);
    // The blanks around the question are there to be trimmed: the message, the title and the
    // request must all lack them.
    finish(model.sendChat(QStringLiteral("  ") + question + QStringLiteral("\n")));

    QCOMPARE(model.chatThreads().size(), std::size_t(1));
    const ChatThread& thread = model.chatThreads().front();
    QCOMPARE(model.selectedChatThreadID(), std::optional(thread.id));
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::chat()));
    // The family and 51 letters make 52 characters. Cutting at 52 UTF-16 units would keep the
    // family (8) and only 22 letters (44).
    QVERIFY(thread.title == family + accentedE.repeated(51));
    QCOMPARE(thread.messages.size(), std::size_t(2));
    QCOMPARE(thread.messages[0].role, ChatMessage::Role::user);
    QVERIFY(thread.messages[0].text == question);
    QCOMPARE(thread.messages[1].role, ChatMessage::Role::assistant);
    QCOMPARE(thread.messages[1].text, QStringLiteral("Respuesta de la nube"));
    QVERIFY(thread.modifiedAt >= thread.messages[1].createdAt);
    // Strict, because the thread and its first message each take their own reading of the clock,
    // the thread first.
    QVERIFY(thread.createdAt < thread.messages[0].createdAt);
    QVERIFY(!model.isChatResponding());
    QVERIFY(!model.noticeMessage());
    // Only the title is shortened; the service gets all 60 characters.
    QCOMPARE(h->cloud.lastBody(CloudWire::answerPath).value("question").toString(), question);
    // One question leads to one reading of the usage figures, and the limit of 600 below comes
    // from that reply.
    QCOMPARE(h->cloud.requestsTo(CloudWire::usagePath).size(), 1);
    QCOMPARE(model.aiUsage()->minutesLimit, qint64(600));

    // A second question leaves the title alone.
    finish(model.sendChat(QStringLiteral("¿Y después?")));
    // Two messages per question: the second one joined the selected thread instead of opening
    // another.
    QCOMPARE(model.chatThreads().front().messages.size(), std::size_t(4));
    QVERIFY(model.chatThreads().front().title == family + accentedE.repeated(51));
    QCOMPARE(h->storedChatThreads(), model.chatThreads());
}

void AppChatTest::contextSent_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("firstDate");
    // Only R2 and R6 contain the word. R2 leads, and its date is the start of R0 less two hours.
    QTest::newRow("search hits, archived included")
        << QStringLiteral("presupuesto") << QStringList{"R2", "R6"} << QStringLiteral("2025-03-04T13:30:00Z");
    // Nothing matches, so the most recent meetings are sent. Skipping the archived R2 makes the
    // eight run up to R8, and R9 is left out.
    QTest::newRow("no hits: first eight not archived")
        << QStringLiteral("zzzz") << QStringList{"R0", "R1", "R3", "R4", "R5", "R6", "R7", "R8"}
        << QStringLiteral("2025-03-04T15:30:00Z");
}

void AppChatTest::contextSent()
{
    QFETCH(QString, question);
    QFETCH(QStringList, titles);
    QFETCH(QString, firstDate);
    const std::vector<Meeting> meetings = tenMeetings();
    h->open(meetings);
    finish(h->model->sendChat(question));

    const QJsonObject body = h->cloud.lastBody(CloudWire::answerPath);
    QCOMPARE(sentTitles(body), titles);
    QCOMPARE(body.value("language").toString(), h->model->settings().summaryLanguage);
    const QJsonObject first = body.value("meetings").toArray().first().toObject();
    // The row names the meeting by title, so its id is looked up first and the model's own copy
    // then gives the expected text. The search cannot come up empty, as each row starts with one
    // of the ten titles.
    const Meeting& firstMeeting = *h->model->meeting(
        std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.title == titles.first(); })->id);
    QCOMPARE(first.value("content").toString(), firstMeeting.searchableText());
    QCOMPARE(first.value("date").toString(), firstDate);
    // open() was given no token here, so this one is the harness's default.
    QCOMPARE(h->cloud.requestsTo(CloudWire::answerPath).first().header("Authorization"), QByteArray("Bearer token"));
}

void AppChatTest::localAnswerWhenTheServiceFails_data()
{
    QTest::addColumn<int>("status"); // -1: no connection
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<QString>("description");
    QTest::newRow("server error") << 503 << true << QStringLiteral("Ocupado");
    QTest::newRow("unreachable") << -1 << true
                                 << QStringLiteral("No pudimos conectar con la inteligencia de Merivane. Revisa tu conexión.");
    // The status is 200, so the service itself is not what fails: the missing token alone has to
    // lead to the local answer.
    QTest::newRow("no access token") << 200 << false
                                     << QStringLiteral("La cuenta necesita validarse antes de usar la inteligencia de Merivane.");
}

void AppChatTest::localAnswerWhenTheServiceFails()
{
    QFETCH(int, status);
    QFETCH(bool, withToken);
    QFETCH(QString, description);
    CannedResponse failing = CannedResponse::json(status, "{\"error\":\"Ocupado\"}");
    // A negative status is no HTTP reply at all: the server drops the connection instead.
    failing.dropConnection = status < 0;
    h->cloud.answer(CloudWire::answerPath, failing);
    h->open(tenMeetings(), withToken ? std::optional(QStringLiteral("token")) : std::nullopt);

    finish(h->model->sendChat(QStringLiteral("presupuesto")));

    std::vector<Meeting> context;
    // Rebuilds the context the model should have used, in the model's own order of meetings. The
    // local engine given the same question and meetings must then produce the same text as the
    // stored answer.
    for (const Meeting& m : h->model->meetings()) {
        if (m.title == QLatin1String("R2") || m.title == QLatin1String("R6"))
            context.push_back(m);
    }
    const QString local = ExtractiveInsightsEngine().answer(QStringLiteral("presupuesto"), context);
    QVERIFY(local.contains(QStringLiteral("presupuesto")));
    const ChatThread& thread = h->model->chatThreads().front();
    QCOMPARE(thread.messages.size(), std::size_t(2));
    QCOMPARE(thread.messages[1].role, ChatMessage::Role::assistant);
    QCOMPARE(thread.messages[1].text, local);
    // The notice wraps the reason in fixed text. For the 503 row the reason is the "error" field
    // of the reply body.
    QCOMPARE(h->model->noticeMessage(), std::optional(QStringLiteral("No se pudo usar la IA: ") + description
                                                          + QStringLiteral(" Se respondió con la búsqueda local.")));
    // A failed service is only a notice, since the question did get an answer.
    QVERIFY(!h->model->errorMessage());
    QVERIFY(!h->model->isChatResponding());
    // The usage figures are read after a local answer too (when there is a token to read them with).
    QCOMPARE(h->cloud.requestsTo(CloudWire::usagePath).size(), withToken ? 1 : 0);
    QCOMPARE(h->storedChatThreads(), h->model->chatThreads());
}

void AppChatTest::threadOrderAndTitlesOnDisk()
{
    h->open(tenMeetings());
    AppModel& model = *h->model;

    finish(model.sendChat(QStringLiteral("Primera consulta")));
    // Copied out now, because newChat() moves the selection to the new thread.
    const QUuid first = *model.selectedChatThreadID();
    model.newChat();
    QCOMPARE(titlesOf(model.chatThreads()), QStringList({"Nueva consulta", "Primera consulta"}));

    // The answer goes to the thread asked in, even when another is selected meanwhile.
    QCoro::Task<> pending = model.sendChat(QStringLiteral("Segunda consulta"));
    // A QCoro task starts running when called and returns at its first wait, so the question is
    // already placed in the selected empty thread here, before any reply.
    const QUuid second = *model.selectedChatThreadID();
    model.setSelectedChatThreadID(first);
    finish(std::move(pending));
    QCOMPARE(titlesOf(model.chatThreads()), QStringList({"Segunda consulta", "Primera consulta"}));
    QCOMPARE(model.chatThreads().front().id, second);
    // Question and answer are both here, though the other thread was selected when the reply came.
    QCOMPARE(model.chatThreads().front().messages.size(), std::size_t(2));

    // Asking again in the older thread brings it to the front; its title stays.
    finish(model.sendChat(QStringLiteral("Otra más")));
    // The selection was still on the older thread, so this question went there and reordered the
    // list.
    QCOMPARE(titlesOf(model.chatThreads()), QStringList({"Primera consulta", "Segunda consulta"}));
    QCOMPARE(model.chatThreads().front().messages.size(), std::size_t(4));
    const ChatThread& front = model.chatThreads().front();
    QVERIFY(front.createdAt < front.modifiedAt);

    // What the next start reads back.
    QCOMPARE(h->storedChatThreads(), model.chatThreads());
    // A copy, since the model that owns the threads is destroyed on the next line.
    const std::vector<ChatThread> onDisk = model.chatThreads();
    // The old model is gone before the new one opens, so the comparison below rests on what was
    // written to disk.
    h->model.reset();
    h->open();
    QCOMPARE(h->model->chatThreads(), onDisk);
    // The selection after a start is the front thread, the one used last.
    QCOMPARE(h->model->selectedChatThreadID(), std::optional(onDisk.front().id));
}

void AppChatTest::oneQuestionAtATimeAndBlankIgnored()
{
    h->open(tenMeetings());
    AppModel& model = *h->model;
    // Blank text is turned away before a thread is created, so the list stays empty.
    finish(model.sendChat(QStringLiteral(" \n\t")));
    QVERIFY(model.chatThreads().empty());
    QVERIFY(!model.isChatResponding());

    QCoro::Task<> asked = model.sendChat(QStringLiteral("Primera"));
    // True as soon as sendChat() returns, before any reply. This state is what makes the next
    // question be ignored.
    QVERIFY(model.isChatResponding());
    // Finishes without adding a message or sending a request, while the first task is still held
    // in "asked".
    finish(model.sendChat(QStringLiteral("Segunda")));
    finish(std::move(asked));

    QCOMPARE(model.chatThreads().size(), std::size_t(1));
    const auto& messages = model.chatThreads().front().messages;
    QCOMPARE(messages.size(), std::size_t(2));
    QCOMPARE(messages[0].text, QStringLiteral("Primera"));
    QCOMPARE(h->cloud.requestsTo(CloudWire::answerPath).size(), 1);
    // The second question is dropped silently, with no notice to the user.
    QVERIFY(!model.noticeMessage());
}

// A chat file that could not be read is never overwritten: chatting goes on in
// memory and each save failure is shown.
void AppChatTest::unsavableThreadsStayInMemory()
{
    const QString chatFile = h->data.path() + QStringLiteral("/Merivane/") + LocalLibraryStore::chatFileName;
    // The broken file has to exist before open(), as the threads are read when the model starts.
    QVERIFY(TestSupport::writeFile(chatFile, "{ dañado"));
    h->open();
    AppModel& model = *h->model;
    // Clears whatever error the failed read left, so the one checked below can only come from
    // saving.
    model.setErrorMessage(std::nullopt);

    finish(model.sendChat(QStringLiteral("¿Sigue funcionando?")));
    QCOMPARE(model.chatThreads().size(), std::size_t(1));
    QCOMPARE(model.chatThreads().front().messages.size(), std::size_t(2));
    QVERIFY(model.errorMessage());
    QVERIFY(model.errorMessage()->startsWith(QStringLiteral("No se pudo guardar el chat local: ")));
    // The bytes are compared as written at the start, so even a save that replaced the file with
    // valid content would fail here.
    QCOMPARE(TestSupport::readFile(chatFile), QByteArray("{ dañado"));
}

QTEST_GUILESS_MAIN(AppChatTest)
#include "tst_app_chat.moc"
