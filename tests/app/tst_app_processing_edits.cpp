// Edits made while a meeting is processed: the job owns only what it produced.
// A field the user changed meanwhile keeps the user's value, in memory and on
// disk, whether the job succeeds or fails, and whenever the edit lands.
#include "AppTestSupport.h"
#include "ProcessorTestSupport.h"
#include "clock/Clock.h"
#include "intelligence/MeetingProcessor.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <condition_variable>
#include <mutex>

namespace {

// Transcribes each chunk as one word, or fails it, once the test opens the gate.
class GatedEngine final : public SpeechEngine {
public:
    // Held through a shared_ptr by the test, the engine and each recognizer, so it lives until the
    // last of them lets go.
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        // Stays true once set, so only chunks reached before the opening wait and later ones pass
        // straight through.
        bool open = false;
        bool entered = false;
        bool fails = false;
    };
    explicit GatedEngine(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    SpeechModelAvailability availability(TranscriptionLanguage) const override { return SpeechModelAvailability::available; }
    Expected<std::unique_ptr<SpeechRecognizer>, QString> load(TranscriptionLanguage) override
    {
        return std::unique_ptr<SpeechRecognizer>(std::make_unique<Recognizer>(m_gate));
    }

private:
    struct Recognizer final : SpeechRecognizer {
        explicit Recognizer(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
        Expected<QList<RecognizedToken>, QString> recognize(const std::vector<float>&, const QStringList&) override
        {
            // A unique_lock because the wait must release the mutex while it blocks; otherwise
            // openGate could never take it to set the flag.
            std::unique_lock held(gate->lock);
            gate->entered = true;
            // The predicate covers a gate that is already open as well as spurious wakeups.
            gate->wake.wait(held, [&] { return gate->open; });
            // Checked after the wait, so a failing run also stays in transcription until the gate
            // opens and the edit can land before the failure.
            if (gate->fails)
                return unexpected(QStringLiteral("sin voz"));
            return QList<RecognizedToken>{RecognizedToken{QStringLiteral("hola"), 0.5, 0.3, 0.9f}};
        }
        std::shared_ptr<Gate> gate;
    };
    std::shared_ptr<Gate> m_gate;
};

enum class Edit { addTask, tick, untick, deleteTask, notes, title, tags };
enum class When { transcribing, finalState };

// Gives the task a fresh id, because the checks look tasks up by id and not by title.
ActionItem task(const QString& title, bool done)
{
    ActionItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.isCompleted = done;
    return item;
}

// The pointer leads into m and is good only while its summary stays unchanged. A meeting without a
// summary gives null, just like an unknown id.
const ActionItem* findTask(const Meeting& m, const QUuid& id)
{
    if (!m.summary)
        return nullptr;
    for (const ActionItem& item : m.summary->actionItems)
        if (item.id == id)
            return &item;
    return nullptr;
}

// A meeting processed before (notes with an open and a done task) and its track in
// a library, and the model over it whose transcription waits for the gate.
struct GatedProcessing {
    CloudModelHarness h;
    std::shared_ptr<GatedEngine::Gate> gate = std::make_shared<GatedEngine::Gate>();
    Meeting meeting;
    QString folder;

    explicit GatedProcessing(bool transcriptionFails)
    {
        // The answer differs from the stored summary in notes and generator ("nube-1" against
        // "nube-0"), so the checks can tell which of the two a meeting ended up with.
        h.cloud.answer(CloudWire::insightsPath,
                       CannedResponse::json(200, CloudWire::insightsBody(QStringLiteral("## Notas nuevas"), QStringLiteral("nube-1"),
                                                                         {QStringLiteral("Medir"), QStringLiteral("Cortar")})));
        h.cloud.answer(CloudWire::usagePath, CannedResponse::json(200, CloudWire::usageBody(1, 600)));
        meeting = testMeeting(QStringLiteral("Reunión"), Clock::now().addingSeconds(-600), Meeting::Status::recorded);
        // Must match the name of the track written below, the only one this meeting has.
        meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
        meeting.language = TranscriptionLanguage::englishUS;
        MeetingSummary summary;
        summary.markdown = QStringLiteral("## Notas viejas");
        summary.generator = QStringLiteral("nube-0");
        // One open and one done task, so that both tick and untick find something to change.
        summary.actionItems = {task(QStringLiteral("Revisar"), false), task(QStringLiteral("Enviar"), true)};
        meeting.summary = summary;
        // The meeting and its track have to be on disk before openTestLibrary reads the folder
        // further down.
        writeTestMeeting(h.data.path(), meeting);
        folder = h.data.path() + QStringLiteral("/Merivane/Meetings/") + meeting.directoryName;
        if (!ProcessorTestSupport::writeTrack(folder + QStringLiteral("/system-audio.caf"),
                                              ProcessorTestSupport::speechOfLength(2), TrackFileKind::systemAudio))
            qFatal("the track could not be written");

        // Set without the lock because the engine does not exist yet, so no recognizer can be
        // reading it.
        gate->fails = transcriptionFails;
        AppTestOptions options;
        options.cloudBaseURL = h.cloud.baseUrl();
        AppServices services = makeTestServices(h.handles, h.data.path() + QStringLiteral("/Merivane"), options);
        // Replaces the processor from makeTestServices, and has to happen before services is moved
        // into the model. The gated engine stands in for speech recognition only; the cloud
        // address is still that of the test's server.
        services.processor = makeMeetingProcessing(
            std::make_unique<MeetingProcessor>(std::make_shared<GatedEngine>(gate), h.cloud.baseUrl()));
        h.model = std::make_unique<AppModel>(std::move(services), openTestLibrary(h.data.path()));
        h.model->setAccessToken(QStringLiteral("token"));
    }
    // The flag changes under the lock so that a recognizer between testing it and falling asleep
    // cannot miss the wakeup. The lock is released before notifying, so the woken thread can take
    // it at once.
    void openGate()
    {
        {
            std::lock_guard held(gate->lock);
            gate->open = true;
        }
        gate->wake.notify_all();
    }
};

} // namespace

class AppProcessingEditsTest : public QObject {
    Q_OBJECT
private slots:
    void editsDuringProcessing_data();
    void editsDuringProcessing();
    void outsideChangesDuringProcessing_data();
    void outsideChangesDuringProcessing();
};

// Crosses 7 edits with 2 outcomes and 2 moments into 28 rows, named like "tick, fails, while
// transcribing".
void AppProcessingEditsTest::editsDuringProcessing_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<When>("when");
    const std::pair<const char*, Edit> edits[] = {{"add task", Edit::addTask}, {"tick", Edit::tick},
                                                  {"untick", Edit::untick},    {"delete task", Edit::deleteTask},
                                                  {"notes", Edit::notes},      {"title", Edit::title},
                                                  {"tags", Edit::tags}};
    for (const auto& [name, edit] : edits) {
        for (bool succeeds : {true, false}) {
            for (When when : {When::transcribing, When::finalState}) {
                QTest::addRow("%s, %s, %s", name, succeeds ? "succeeds" : "fails",
                              when == When::transcribing ? "while transcribing" : "as the final state shows")
                    << edit << succeeds << when;
            }
        }
    }
}

// Holds the job inside the recognizer, applies one edit either there or once the final state
// shows, then runs the same checks on the meeting in memory and on the one read back from disk.
void AppProcessingEditsTest::editsDuringProcessing()
{
    QFETCH(Edit, edit);
    QFETCH(bool, succeeds);
    QFETCH(When, when);

    GatedProcessing p(!succeeds);
    CloudModelHarness& h = p.h;
    AppModel& model = *h.model;
    const Meeting& meeting = p.meeting;
    const std::shared_ptr<GatedEngine::Gate>& gate = p.gate;
    const QUuid id = meeting.id;
    QVERIFY(model.meeting(id));

    // What the edit did, to be found afterwards in memory and on disk.
    QUuid taskID;
    // The completion state expected at the end: true for tick alone, while an added or unticked
    // task must end up open.
    bool taskDone = false;
    bool edited = false;
    auto applyEdit = [&] {
        // Set before the edit is made, so that change signals caused by the edit itself, or
        // already queued, do not apply it a second time.
        edited = true;
        // A copy, so the edit works from one fixed state while the calls below change the model.
        const Meeting now = *model.meeting(id);
        const std::vector<ActionItem> items = now.summary ? now.summary->actionItems : std::vector<ActionItem>{};
        // Takes the first task in the wanted state, or else the first of all. An untick that meets
        // a list without a done task therefore still has a target, and still expects it to end up
        // open.
        auto first = [&](bool done) {
            for (const ActionItem& item : items)
                if (item.isCompleted == done)
                    return item;
            return items.empty() ? ActionItem{} : items.front();
        };
        switch (edit) {
        case Edit::addTask: {
            const ActionItem added = task(QStringLiteral("Llamar a Ana"), false);
            taskID = added.id;
            model.addActionItem(added, id);
            break;
        }
        case Edit::tick: {
            ActionItem item = first(false);
            item.isCompleted = true;
            taskID = item.id;
            taskDone = true;
            model.updateActionItem(item, id);
            break;
        }
        case Edit::untick: {
            ActionItem item = first(true);
            item.isCompleted = false;
            taskID = item.id;
            model.updateActionItem(item, id);
            break;
        }
        case Edit::deleteTask: {
            // Deletes by saving a whole meeting. While transcribing, this copy also carries the
            // old notes and the transcribing status, so the checks below also show that such a
            // save does not undo the job's own results.
            Meeting copy = now;
            // Relies on a summary with at least one task; the stored one and the canned answer
            // each list two.
            taskID = copy.summary->actionItems.front().id;
            copy.summary->actionItems.erase(copy.summary->actionItems.begin());
            copy.modifiedAt = Clock::now();
            model.saveMeeting(copy);
            break;
        }
        case Edit::notes: model.saveNotes(QStringLiteral("Llevar el contrato."), id); break;
        case Edit::title: model.saveTitle(QStringLiteral("Cita con Ana"), id); break;
        case Edit::tags: model.setTags({QStringLiteral("ventas")}, id); break;
        }
    };
    // Queued: the edit lands just after the final state is published, while the
    // job is still writing it.
    connect(&model, &AppModel::meetingsChanged, this, [&] {
        // Looked up at delivery, because a queued call runs later than the change that caused it.
        const Meeting* m = model.meeting(id);
        if (when == When::finalState && !edited && m
            && (m->status == Meeting::Status::ready || m->status == Meeting::Status::failed))
            applyEdit();
    }, Qt::QueuedConnection);

    auto processing = model.processMeeting(id);
    // Once entered is set, the job is held in the recognizer until openGate, which fixes the
    // moment for the transcribing edits.
    QTRY_VERIFY_WITH_TIMEOUT(gate->entered, 20000);
    QCOMPARE(model.meeting(id)->status, Meeting::Status::transcribing);
    if (when == When::transcribing)
        applyEdit();
    // Has to come before awaitTask, or the test would wait for a job that is itself waiting for
    // the gate.
    p.openGate();
    awaitTask(std::move(processing));
    // The queued slot may run only after the task has ended, so the final-state edit needs its own
    // wait; a transcribing edit has already set the flag.
    QTRY_VERIFY_WITH_TIMEOUT(edited, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.processingMeetingID(), 10000);
    // Delivers what is still queued before the two copies are taken for comparison.
    QCoreApplication::processEvents();

    const Meeting inMemory = *model.meeting(id);
    const std::optional<Meeting> onDisk = h.storedMeeting(id);
    QVERIFY(onDisk);
    for (const Meeting& m : {inMemory, *onDisk}) {
        // The job's own fields.
        QCOMPARE(m.status, succeeds ? Meeting::Status::ready : Meeting::Status::failed);
        if (succeeds) {
            QCOMPARE(m.transcript.isEmpty(), false);
            QCOMPARE(m.summary->generator, QStringLiteral("nube-1"));
            QCOMPARE(m.summary->markdown, QStringLiteral("## Notas nuevas"));
        } else {
            // A failed job must leave the earlier summary in place, recognised by its generator.
            QCOMPARE(m.summary->generator, QStringLiteral("nube-0"));
        }
        // The user's.
        switch (edit) {
        case Edit::addTask:
        case Edit::tick:
        case Edit::untick:
            // On success the job brings new notes and tasks, yet the task the user touched must
            // still be there under its id.
            QVERIFY(findTask(m, taskID));
            QCOMPARE(findTask(m, taskID)->isCompleted, taskDone);
            break;
        case Edit::deleteTask: QVERIFY(!findTask(m, taskID)); break;
        case Edit::notes: QCOMPARE(m.notes, QStringLiteral("Llevar el contrato.")); break;
        case Edit::title: QCOMPARE(m.title, QStringLiteral("Cita con Ana")); break;
        case Edit::tags: QCOMPARE(m.tags, QStringList{QStringLiteral("ventas")}); break;
        }
    }
    // Memory and disk agree on everything.
    QCOMPARE(inMemory.summary, onDisk->summary);
    // Compares the whole serialised meeting, so a difference in a field not checked above also
    // fails.
    QCOMPARE(inMemory.toJson(), onDisk->toJson());
}

// Another program changes or deletes the meeting while it is processed: its
// change stays beside the job's results, and a deleted meeting is not recreated.
void AppProcessingEditsTest::outsideChangesDuringProcessing_data()
{
    QTest::addColumn<bool>("deleted"); // else its notes are changed
    QTest::newRow("notes changed outside while transcribing") << false;
    QTest::newRow("folder deleted outside while transcribing") << true;
}

void AppProcessingEditsTest::outsideChangesDuringProcessing()
{
    QFETCH(bool, deleted);
    GatedProcessing p(false);
    AppModel& model = *p.h.model;
    const QUuid id = p.meeting.id;
    auto processing = model.processMeeting(id);
    // Makes sure the job is already under way, so the change below reaches the disk behind its
    // back.
    QTRY_VERIFY_WITH_TIMEOUT(p.gate->entered, 20000);

    const QString file = p.folder + QStringLiteral("/meeting.json");
    if (deleted) {
        QVERIFY(QDir(p.folder).removeRecursively());
    } else {
        QFile json(file);
        QVERIFY(json.open(QIODevice::ReadOnly));
        // The object is read whole and only one key replaced, so the rest of the meeting is
        // written back as it was.
        QJsonObject object = QJsonDocument::fromJson(json.readAll()).object();
        // QFile refuses to open a file that is already open, so it is closed before the switch to
        // writing.
        json.close();
        object.insert(QStringLiteral("notes"), QStringLiteral("Del otro equipo"));
        QVERIFY(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(json.write(QJsonDocument(object).toJson()) > 0);
        // Closing flushes the text, so the change is in the file before the gate lets the job go
        // on.
        json.close();
    }
    p.openGate();
    awaitTask(std::move(processing));
    QTRY_VERIFY_WITH_TIMEOUT(!model.processingMeetingID(), 10000);

    if (deleted) {
        // The job finishes after the deletion, and saving its results must not bring the folder
        // back.
        QVERIFY(!QFileInfo::exists(p.folder));
        QVERIFY(!model.meeting(id));
        return;
    }
    const std::optional<Meeting> onDisk = p.h.storedMeeting(id);
    QVERIFY(onDisk);
    // Checking the model too shows that it took in the outside notes and did not just leave them
    // on disk.
    for (const Meeting& m : {*model.meeting(id), *onDisk}) {
        QCOMPARE(m.notes, QStringLiteral("Del otro equipo"));
        QCOMPARE(m.status, Meeting::Status::ready);
        QCOMPARE(m.summary->markdown, QStringLiteral("## Notas nuevas"));
    }
    // The next edit builds on what the window shows.
    model.saveTitle(QStringLiteral("Después"), id);
    // Had the model kept the old notes, saving the title would have written them over the outside
    // change.
    QCOMPARE(p.h.storedMeeting(id)->notes, QStringLiteral("Del otro equipo"));
    QCOMPARE(*p.h.storedMeeting(id), *model.meeting(id));
}

QTEST_GUILESS_MAIN(AppProcessingEditsTest)
#include "tst_app_processing_edits.moc"
