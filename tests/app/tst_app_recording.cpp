// Recording control with a scripted recorder: what the model publishes, in which
// order, what it asks of the recorder and what it leaves on disk, also when two
// requests overlap.
#include "AppTestSupport.h"
#include "AwaitTask.h"
#include "app/ApplicationDelegate.h"
#include "calendar/NotificationService.h"
#include "clock/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

namespace {
// The scoped clock returns this value for the whole of a test unless the test swaps the clock, so
// start, end and modification times can be compared exactly instead of within a tolerance.
const Timestamp fixedNow = Timestamp::fromUnixSeconds(1741102200); // 2025-03-04 15:30 UTC

// Joins the raw status values in list order, so one string checks both the number of meetings and
// their states: two meetings could read "recorded,recording", and an empty list gives an empty
// string, which the refused starts rely on.
QString statuses(const std::vector<Meeting>& meetings)
{
    QStringList out;
    for (const Meeting& m : meetings)
        out << rawValue(m.status);
    return out.join(QLatin1Char(','));
}

// Ties one model to a scripted recorder and a temporary library, and turns the model's change
// signals into lines of text. The connected lambdas hold a pointer to the harness, so it has to
// stay where it was built.
struct Harness {
    // Declared first so that it is destroyed last: the folder is removed only after the model that
    // saves into it is gone.
    QTemporaryDir data;
    AppTestHandles handles;
    // Shared with the recorder, which moves into the model along with the other services. Through
    // this second reference a test can still script answers, hold a call open and read the calls
    // made.
    std::shared_ptr<ScriptedRecorder::State> recorder = std::make_shared<ScriptedRecorder::State>();
    std::unique_ptr<AppModel> model;
    QStringList log;

    Harness()
    {
        AppServices services = makeTestServices(handles, data.path() + QStringLiteral("/Merivane"));
        // Has to be set before the services are moved into the model on the next line.
        services.recorder = std::make_unique<ScriptedRecorder>(recorder);
        model = std::make_unique<AppModel>(std::move(services), openTestLibrary(data.path()));
        AppModel* m = model.get();
        // Each handler reads the property as the signal arrives, so the log shows the order of the
        // signals and also whether the new value was already in place. The connections are made
        // after construction, so nothing published by the constructor is logged. A bool shows as 1
        // or 0.
        QObject::connect(m, &AppModel::isRecordingChanged, m, [this, m] { log << QStringLiteral("isRecording=%1").arg(m->isRecording()); });
        QObject::connect(m, &AppModel::isPausedChanged, m, [this, m] { log << QStringLiteral("isPaused=%1").arg(m->isPaused()); });
        QObject::connect(m, &AppModel::recordingStartedAtChanged, m, [this, m] {
            log << (m->recordingStartedAt() ? QStringLiteral("startedAt") : QStringLiteral("startedAt=none"));
        });
        QObject::connect(m, &AppModel::meetingsChanged, m, [this, m] { log << QStringLiteral("meetings=") + statuses(m->meetings()); });
        // Logged without its value, because a meeting's ID differs from run to run; the tests
        // compare the ID itself separately.
        QObject::connect(m, &AppModel::selectedMeetingIDChanged, m, [this] { log << QStringLiteral("selected"); });
        QObject::connect(m, &AppModel::errorMessageChanged, m, [this, m] { log << QStringLiteral("error=") + m->errorMessage().value_or(QString()); });
        QObject::connect(m, &AppModel::noticeMessageChanged, m, [this, m] { log << QStringLiteral("notice=") + m->noticeMessage().value_or(QString()); });
        QObject::connect(m, &AppModel::processingMeetingIDChanged, m, [this, m] {
            log << (m->processingMeetingID() ? QStringLiteral("processing") : QStringLiteral("processing=none"));
        });
    }
    ~Harness()
    {
        // A job still running would outlive the model it reports to.
        QTRY_VERIFY_WITH_TIMEOUT(!model->processingMeetingID(), 60000);
    }

    QString meetingsRoot() const { return data.path() + QStringLiteral("/Merivane/Meetings"); }
    std::vector<Meeting> onDisk() const
    {
        // Reads the folder with a store of its own, so the result is what was really saved and not
        // what the model holds in memory. A folder that cannot be loaded gives an empty list, the
        // same as an empty library.
        auto loaded = MeetingStore(meetingsRoot()).loadAll();
        return loaded ? loaded->meetings : std::vector<Meeting>{};
    }
    QStringList trackFiles(const Meeting& m) const
    {
        // Sorted by name, so microphone.caf comes before system-audio.caf and the lists can be
        // compared as they are.
        return QDir(meetingsRoot() + QLatin1Char('/') + m.directoryName).entryList({QStringLiteral("*.caf")}, QDir::Files, QDir::Name);
    }
    // The one meeting directory, once the start has saved it.
    QString onlyMeetingDirectory() const
    {
        const QStringList dirs = QDir(meetingsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // With no folder, or more than one, the result is empty, and replaceWithFile() turns an
        // empty path down.
        return dirs.size() == 1 ? meetingsRoot() + QLatin1Char('/') + dirs.front() : QString();
    }
};

// Makes every later save into this folder fail for real: it becomes a plain file.
bool replaceWithFile(const QString& path)
{
    // The test for an empty path must come first: QDir takes an empty path as the working
    // directory, which would then be deleted. The parent is made if it is missing, since the
    // blocking file needs a folder to lie in.
    if (path.isEmpty() || !QDir(path).removeRecursively() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile blocker(path);
    return blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1;
}

// Makes an event of one hour that starts at the fixed time. The participant gets a new random ID
// on every call, so two snapshots made with the same arguments still differ; compare a meeting
// with the very snapshot it was started from.
CalendarEventSnapshot calendarEvent(const QString& id, const QString& title)
{
    CalendarEventSnapshot e;
    e.id = id;
    e.title = title;
    e.startDate = fixedNow;
    e.endDate = fixedNow.addingSeconds(3600);
    Participant ana;
    ana.id = QUuid::createUuid();
    ana.name = QStringLiteral("Ana");
    ana.email = QStringLiteral("ana@example.org");
    e.participants = {ana};
    return e;
}

// Lets a test start a stop without awaiting it and see later whether it has ended: the flag turns
// true only after stopRecording() has completed. Both pointers must stay valid until then.
QCoro::Task<> stopAndMark(AppModel* model, bool* finished)
{
    auto stopping = model->stopRecording();
    co_await std::move(stopping);
    *finished = true;
}

// The event ID has to be the third part between dots, because startForAnEvent() reads it back with
// section 2. An event ID with a dot in it would be cut short there.
NotificationRequest reminder(const QString& eventID)
{
    return NotificationRequest{NotificationService::calendarPrefix + eventID + QStringLiteral(".1741101900"), {}, fixedNow};
}
} // namespace

// The class is declared in a source file, so the moc output is included at the end of the file;
// without it the meta-object code would be missing at link time.
class AppRecordingTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, so every
    // row begins at the fixed time, even after a test that moved the clock.
    void init() { m_clock = std::make_unique<ScopedClock>(fixedNow); }
    void cleanup() { m_clock.reset(); }

    void start_data();
    void start();
    void startForAnEvent_data();
    void startForAnEvent();
    void pauseResumeAndStop();
    void secondStopEndsWithTheFirst();
    void recordedMeetingIsNotProcessed();
    void defaultTitleUsesTheLocale();
    void busyNoticeGoesWithTheRecording();
    void quitWhileStartingFinishesTheRecording_data();
    void quitWhileStartingFinishesTheRecording();

private:
    std::unique_ptr<ScopedClock> m_clock;
};

// Selects what start() does before the checks that all rows share. A new value needs a row in
// start_data() and a case in the switch; if its start is to keep no meeting, it also belongs in
// the "refused" condition.
enum class Scenario { bothTracks, systemAudioFails, microphoneFails, doubleStart, stopDuringStart, twoPlacesAtOnce,
                      firstSaveFails, secondSaveFails, libraryGone };

void AppRecordingTest::start_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<bool>("recording");

    const QString failed = QStringLiteral("meetings=failed");
    // What a successful start publishes, in order. The start time comes before the recording flag,
    // so whoever reacts to the flag can already read when the recording began. The meeting is
    // listed before it is selected.
    const QStringList running{QStringLiteral("startedAt"), QStringLiteral("isRecording=1"), QStringLiteral("meetings=recording"),
                              QStringLiteral("selected")};
    const QStringList start{QStringLiteral("start")};
    QTest::newRow("both tracks") << Scenario::bothTracks << running << start << true;
    QTest::newRow("system audio fails")
        << Scenario::systemAudioFails
        << running + QStringList{QStringLiteral("notice=Se grabará solo tu micrófono. Audio del equipo: sin monitor")} << start << true;
    // The recorder was asked and said no, so "start" is among the calls, but neither the start
    // time nor the recording flag is ever published.
    QTest::newRow("microphone fails")
        << Scenario::microphoneFails
        << QStringList{QStringLiteral("error=Merivane no tiene permiso para usar el micrófono."), failed} << start << false;
    QTest::newRow("double start") << Scenario::doubleStart << running << start << true;
    QTest::newRow("stop during start") << Scenario::stopDuringStart << running << start << true;
    QTest::newRow("start from two places at once") << Scenario::twoPlacesAtOnce << running << start << true;
    // The error text names the folder; the row checks it below. A start refused
    // before anything was kept lists nothing: the message alone.
    QTest::newRow("first save fails") << Scenario::firstSaveFails << QStringList{QStringLiteral("error")} << QStringList{} << false;
    // Here the recorder was already running when the save failed, so it has to be stopped again;
    // in the first-save row it was never asked to start.
    QTest::newRow("second save fails") << Scenario::secondSaveFails << QStringList{QStringLiteral("error")}
                                       << QStringList{QStringLiteral("start"), QStringLiteral("stop")} << false;
    QTest::newRow("library folder gone") << Scenario::libraryGone << QStringList{QStringLiteral("error")} << QStringList{}
                                         << false;
}

void AppRecordingTest::start()
{
    QFETCH(Scenario, scenario);
    QFETCH(QStringList, expectedLog);
    QFETCH(QStringList, expectedCalls);
    QFETCH(bool, recording);

    Harness h;
    AppModel& model = *h.model;
    switch (scenario) {
    case Scenario::bothTracks:
        awaitTask(model.startRecording());
        break;
    case Scenario::systemAudioFails:
        // The start itself succeeds, with the microphone 0.25 s into the timeline and a problem
        // text for the system audio. That makes it a notice and not an error, and the recording
        // goes on with one track.
        h.recorder->startAnswer = ScriptedRecorder::StartResult{0.25, 0, true, QStringLiteral("sin monitor")};
        awaitTask(model.startRecording());
        break;
    case Scenario::microphoneFails:
        h.recorder->startAnswer = unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::permissionDenied, {}});
        awaitTask(model.startRecording());
        break;
    case Scenario::doubleStart: {
        // Keeps the recorder's start unanswered. Waiting for the call to show up in the next lines
        // proves that the first request is inside the recorder when the second arrives.
        h.recorder->holdStart = true;
        auto first = model.startRecording();
        QTRY_COMPARE(h.recorder->calls.size(), 1);
        awaitTask(model.startRecording()); // ends at once: the first is still starting
        // Release the start before awaiting the first task, which cannot end while the recorder
        // holds its answer back.
        h.recorder->holdStart = false;
        awaitTask(std::move(first));
        break;
    }
    case Scenario::stopDuringStart: {
        h.recorder->holdStart = true;
        auto first = model.startRecording();
        QTRY_COMPARE(h.recorder->calls.size(), 1);
        // Neither request may reach the recorder or cancel the start: the row expects "start" as
        // the only call and a recording that runs afterwards.
        awaitTask(model.stopRecording());
        awaitTask(model.finishRecording(false));
        h.recorder->holdStart = false;
        awaitTask(std::move(first));
        break;
    }
    case Scenario::twoPlacesAtOnce: {
        // A notification's action and the shortcut in the same turn of the event loop.
        auto fromNotification = model.startRecording(calendarEvent(QStringLiteral("ev-1"), QStringLiteral("Demo")));
        // The request made first wins, although it is awaited last: the title is that of the
        // event, and the shared checks find one meeting and one call to the recorder.
        auto fromShortcut = model.startRecording();
        awaitTask(std::move(fromShortcut));
        awaitTask(std::move(fromNotification));
        QCOMPARE(model.meetings().front().title, QStringLiteral("Demo"));
        break;
    }
    case Scenario::firstSaveFails:
        // With a plain file in place of the meetings folder no meeting folder can be made. The row
        // expects no call at all, which shows that the meeting is saved before the recorder is
        // started.
        QVERIFY(replaceWithFile(h.meetingsRoot()));
        awaitTask(model.startRecording());
        QVERIFY(model.errorMessage()->contains(h.meetingsRoot()));
        break;
    case Scenario::libraryGone:
        // In use (a meeting recorded), then moved away or deleted by another program.
        awaitTask(model.startRecording());
        awaitTask(model.finishRecording(false));
        QCOMPARE(model.meetings().size(), size_t(1));
        // The first recording was only the setup. Log and calls are emptied so that the shared
        // checks see the refused start alone.
        h.log.clear();
        h.recorder->calls.clear();
        QVERIFY(QDir(h.data.path() + QStringLiteral("/Merivane")).removeRecursively());
        awaitTask(model.startRecording());
        // Not made again by the refused start.
        QVERIFY2(!QFileInfo::exists(h.data.path() + QStringLiteral("/Merivane")), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(model.errorMessage()->startsWith(QStringLiteral("La biblioteca ya no está en ")));
        break;
    case Scenario::secondSaveFails: {
        h.recorder->holdStart = true;
        auto first = model.startRecording();
        QTRY_COMPARE(h.recorder->calls.size(), 1);
        // The first save has made the meeting's folder by the time the recorder is called.
        // Swapping it for a file while the start is held makes just the next save fail; without
        // the hold that save could come first.
        QVERIFY(replaceWithFile(h.onlyMeetingDirectory()));
        h.recorder->holdStart = false;
        awaitTask(std::move(first));
        break;
    }
    }

    // The starts that must leave no new meeting behind, in contrast to a refused microphone, whose
    // meeting is kept as failed.
    const bool refused = scenario == Scenario::firstSaveFails || scenario == Scenario::secondSaveFails
        || scenario == Scenario::libraryGone;
    // Puts the model's own message in place of the "error" placeholder. The comparison then checks
    // that one error and nothing else was published; rows that care about the wording check it in
    // their case above.
    if (refused)
        expectedLog[0] = QStringLiteral("error=") + model.errorMessage().value_or(QString());
    QCOMPARE(h.log, expectedLog);
    QCOMPARE(h.recorder->calls, expectedCalls);
    QCOMPARE(model.isRecording(), recording);
    QVERIFY(!model.isPaused());
    if (refused) {
        QVERIFY(model.errorMessage());
        // Nothing added: only the meeting recorded before, where there was one.
        const QString listed = statuses(model.meetings());
        QVERIFY2(listed == (scenario == Scenario::libraryGone ? QStringLiteral("recorded") : QString()), qPrintable(listed));
        QVERIFY(h.onDisk().empty());
        QVERIFY(!model.activeMeetingID());
        // The selection is not checked for the vanished library, since the recording made before
        // had already selected its meeting.
        if (scenario != Scenario::libraryGone) {
            QVERIFY(!model.selectedMeetingID());
            return;
        }
        // Once the folder is back, the next start records.
        QVERIFY(QDir().mkpath(h.meetingsRoot()));
        awaitTask(model.startRecording());
        QVERIFY(model.isRecording());
        // Two are listed but one is on disk: the model still holds the earlier meeting in memory,
        // while its folder was deleted with the library.
        QCOMPARE(model.meetings().size(), size_t(2));
        awaitTask(model.finishRecording(false));
        QCOMPARE(h.onDisk().size(), size_t(1));
        return;
    }
    QCOMPARE(model.meetings().size(), size_t(1));
    const Meeting listed = model.meetings().front();
    QCOMPARE(listed.startedAt, fixedNow);
    QCOMPARE(listed.modifiedAt, fixedNow);
    if (recording) {
        QCOMPARE(model.activeMeetingID(), std::optional(listed.id));
        QCOMPARE(model.recordingStartedAt(), std::optional(fixedNow));
        QCOMPARE(model.selectedMeetingID(), std::optional(listed.id));
        QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::meetings()));
        QCOMPARE(listed.status, Meeting::Status::recording);
        QVERIFY(!listed.endedAt);
        QCOMPARE(listed.microphoneStartOffset, 0.25);
        const bool microphoneOnly = scenario == Scenario::systemAudioFails;
        QCOMPARE(listed.systemAudioFileName,
                 microphoneOnly ? std::nullopt : std::optional(QStringLiteral("system-audio.caf")));
        // The offsets are those the recorder answered. Without a system track its offset is 0 and
        // its file name is unset, so both fields have to agree.
        QCOMPARE(listed.systemAudioStartOffset, microphoneOnly ? 0.0 : 0.5);
        QCOMPARE(h.trackFiles(listed), (microphoneOnly ? QStringList{QStringLiteral("microphone.caf")}
                                                       : QStringList{QStringLiteral("microphone.caf"), QStringLiteral("system-audio.caf")}));
        // Compares whole meetings, so a field that is changed in memory after the last save makes
        // this fail.
        QCOMPARE(h.onDisk(), std::vector<Meeting>{listed});
        QVERIFY(!model.errorMessage());
        // Finishing without processing leaves a recorded meeting and a recorder stopped once.
        h.log.clear();
        awaitTask(model.finishRecording(false));
        QCOMPARE(h.log, (QStringList{QStringLiteral("meetings=recorded"), QStringLiteral("isRecording=0"),
                                     QStringLiteral("startedAt=none")}));
        QCOMPARE(h.recorder->calls, expectedCalls + QStringList{QStringLiteral("stop")});
        QCOMPARE(h.onDisk().front().status, Meeting::Status::recorded);
        QVERIFY(!model.activeMeetingID());
    } else {
        // A refused microphone leads here. The meeting stays in the list, closed at the moment it
        // began, and carries the same text that the window shows.
        QCOMPARE(listed.status, Meeting::Status::failed);
        QCOMPARE(listed.endedAt, std::optional(fixedNow));
        QCOMPARE(listed.errorMessage, model.errorMessage());
        QVERIFY(!model.activeMeetingID());
        QVERIFY(!model.recordingStartedAt());
        QVERIFY(!model.selectedMeetingID());
        if (scenario == Scenario::microphoneFails)
            QCOMPARE(h.onDisk(), std::vector<Meeting>{listed});
        // Nothing blocks the next attempt.
        h.recorder->startAnswer = ScriptedRecorder::StartResult{};
        if (scenario != Scenario::microphoneFails)
            return;
        awaitTask(model.startRecording());
        QVERIFY(model.isRecording());
        awaitTask(model.finishRecording(false));
    }
}

void AppRecordingTest::startForAnEvent_data()
{
    QTest::addColumn<bool>("withEvent");
    QTest::addColumn<bool>("eventIsRecommended");
    QTest::addColumn<bool>("recommendationKept");
    QTest::addColumn<QStringList>("pendingAfter");
    // Recording the recommended event, or recording without an event, uses up the recommendation
    // and its reminder. Recording some other event withdraws only that event's reminder and leaves
    // the recommendation standing.
    QTest::newRow("the recommended event") << true << true << false << QStringList{QStringLiteral("other")};
    QTest::newRow("another event") << true << false << true << QStringList{QStringLiteral("rec")};
    QTest::newRow("no event while one is recommended") << false << false << false << QStringList{QStringLiteral("other")};
}

void AppRecordingTest::startForAnEvent()
{
    QFETCH(bool, withEvent);
    QFETCH(bool, eventIsRecommended);
    QFETCH(bool, recommendationKept);
    QFETCH(QStringList, pendingAfter);

    Harness h;
    AppModel& model = *h.model;
    // The title is empty on purpose: it must reach the meeting as it is and not be replaced by the
    // default title.
    const CalendarEventSnapshot recommended = calendarEvent(QStringLiteral("rec"), QString());
    const CalendarEventSnapshot other = calendarEvent(QStringLiteral("other"), QStringLiteral("Revisión"));
    AppModelTestAccess(model).setRecommendedEvent(recommended);
    h.handles.notifications->pending = {reminder(QStringLiteral("rec")), reminder(QStringLiteral("other"))};
    h.handles.notifications->delivered = {
        NotificationRequest{NotificationService::recommendationPrefix + QStringLiteral("rec"), {}, std::nullopt}};
    if (!withEvent)
        AppModelTestAccess(model).setTemplates({}); // and a meeting without a template

    const std::optional<CalendarEventSnapshot> chosen =
        withEvent ? std::optional(eventIsRecommended ? recommended : other) : std::nullopt;
    awaitTask(model.startRecording(chosen));

    QStringList pending;
    for (const auto& r : h.handles.notifications->pending)
        pending << r.identifier.section(QLatin1Char('.'), 2, 2);
    QCOMPARE(pending, pendingAfter);
    // The delivered notification goes exactly when the recommendation goes.
    QCOMPARE(h.handles.notifications->delivered.isEmpty(), !recommendationKept);
    QCOMPARE(model.recommendedEvent().has_value(), recommendationKept);

    const Meeting m = model.meetings().front();
    if (chosen) {
        QCOMPARE(m.title, chosen->title); // as given, also when empty
        QCOMPARE(m.calendarEventIdentifier, std::optional(chosen->id));
        QCOMPARE(m.participants, chosen->participants);
        QCOMPARE(m.templateID, std::optional(NoteTemplate::builtIns().front().id));
    } else {
        // Dropping the recommendation must not link the meeting to it: title, event and
        // participants stay those of a recording without an event.
        QCOMPARE(m.title, AppModel::defaultTitle(fixedNow));
        QVERIFY(!m.calendarEventIdentifier);
        QVERIFY(m.participants.empty());
        QVERIFY(!m.templateID);
    }
    QCOMPARE(m.language, model.settings().transcriptionLanguage);
    awaitTask(model.finishRecording(false));
}

void AppRecordingTest::pauseResumeAndStop()
{
    Harness h;
    AppModel& model = *h.model;
    h.recorder->stopAnswer = QStringLiteral("el monitor se cerró");
    model.togglePause(); // nothing to pause
    QVERIFY(h.recorder->calls.isEmpty());
    awaitTask(model.startRecording());
    // Kept now, because the model clears its active meeting when the recording stops.
    const QUuid id = *model.activeMeetingID();

    h.log.clear();
    model.togglePause();
    QVERIFY(model.isPaused());
    QCOMPARE(h.onDisk().front().status, Meeting::Status::paused);
    model.togglePause();
    QVERIFY(!model.isPaused());
    QCOMPARE(h.onDisk().front().status, Meeting::Status::recording);
    QCOMPARE(model.recordingStartedAt(), std::optional(fixedNow));
    QCOMPARE(h.log, (QStringList{QStringLiteral("isPaused=1"), QStringLiteral("meetings=paused"), QStringLiteral("isPaused=0"),
                                 QStringLiteral("meetings=recording")}));

    // An edit made while recording survives the stop.
    model.saveTitle(QStringLiteral("Llamada con Ana"), id);
    // Paused once more so that the stop begins from a pause, which is why "isPaused=0" is expected
    // among the signals of the stop.
    model.togglePause();
    h.log.clear();
    // 90 s of audio were kept; the wall clock meanwhile stepped an hour ahead.
    h.recorder->recordedLength = 90;
    // The clock reads 3690 s after the start, but only 90 s were recorded. So the meeting must end
    // at 15:31:30 UTC, from the length of its audio, while its modification time is 16:31:30, from
    // the clock.
    const Timestamp stoppedAt = fixedNow.addingSeconds(3600 + 90);
    m_clock.reset(); // before the next one: a clock's end restores the system clock
    m_clock = std::make_unique<ScopedClock>(stoppedAt);
    // Processing starts at once and takes the error slot over: keep the record as stopped.
    std::optional<Meeting> stopped;
    connect(&model, &AppModel::meetingsChanged, this, [&] {
        if (!stopped && model.meeting(id)->status == Meeting::Status::recorded)
            stopped = *model.meeting(id);
    });
    awaitTask(model.stopRecording());
    QCOMPARE(h.recorder->calls, (QStringList{QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("resume"),
                                             QStringLiteral("pause"), QStringLiteral("stop")}));
    // Saved, then the state cleared, then handed to processing.
    QCOMPARE(h.log.mid(0, 5), (QStringList{QStringLiteral("meetings=recorded"), QStringLiteral("isRecording=0"),
                                           QStringLiteral("isPaused=0"), QStringLiteral("startedAt=none"),
                                           QStringLiteral("processing")}));
    QVERIFY(stopped);
    QCOMPARE(stopped->title, QStringLiteral("Llamada con Ana"));
    QCOMPARE(stopped->endedAt, std::optional(fixedNow.addingSeconds(90))); // as long as its audio
    QCOMPARE(stopped->modifiedAt, stoppedAt);
    // The recorder's problem is stored on the meeting with a prefix that names the track; the
    // meeting still counts as recorded.
    QCOMPARE(stopped->errorMessage, std::optional(QStringLiteral("Audio del sistema: el monitor se cerró")));
    QCOMPARE(model.audioPlayer().loadedMeetingID(), std::optional(id));

    // The scripted tracks hold no audio: processing ends failed, and the slot is freed.
    QTRY_VERIFY_WITH_TIMEOUT(!model.processingMeetingID(), 60000);
    QCOMPARE(h.onDisk().front().status, Meeting::Status::failed);
    QCOMPARE(h.onDisk().front().title, QStringLiteral("Llamada con Ana"));

    // A stop that arrives after the recording has finished changes nothing.
    h.log.clear();
    awaitTask(model.finishRecording(true));
    QVERIFY(h.log.isEmpty());
}

void AppRecordingTest::secondStopEndsWithTheFirst()
{
    Harness h;
    AppModel& model = *h.model;
    h.recorder->startAnswer = ScriptedRecorder::StartResult{0.25, 0, true, QStringLiteral("sin monitor")};
    // With no system track there is nothing this text could apply to, so the meeting must end
    // without an error.
    h.recorder->stopAnswer = QStringLiteral("ignorado sin pista del sistema");
    awaitTask(model.startRecording());
    h.recorder->holdStop = true;
    auto quitting = model.finishRecording(false); // the quit path
    // Start and stop make two calls. Once both are there, the first request is waiting in the
    // recorder and the second is sure to overlap with it.
    QTRY_COMPARE(h.recorder->calls.size(), 2);
    bool stopFinished = false;
    auto stop = stopAndMark(&model, &stopFinished); // the stop command while the quit awaits the recorder
    model.togglePause(); // ignored while stopping
    // Runs the event loop for a moment, so that a second stop which wrongly returned early would
    // have set its flag by now.
    QTest::qWait(20);
    QVERIFY(!stopFinished);
    QVERIFY(model.isRecording());
    h.recorder->holdStop = false;
    awaitTask(std::move(quitting));
    awaitTask(std::move(stop));
    QVERIFY(stopFinished);
    QVERIFY(!model.isRecording());
    QVERIFY(!model.processingMeetingID()); // the first request decided: no processing
    // No "pause" here shows that the toggle was ignored, and a single "stop" that the second
    // request joined the first instead of asking the recorder again.
    QCOMPARE(h.recorder->calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    const Meeting m = model.meetings().front();
    QCOMPARE(m.status, Meeting::Status::recorded);
    QVERIFY(!m.errorMessage); // a microphone-only recording drops the system-audio problem
}

void AppRecordingTest::recordedMeetingIsNotProcessed()
{
    Harness h;
    AppModel& model = *h.model;
    awaitTask(model.startRecording());
    const QUuid id = *model.activeMeetingID();
    awaitTask(model.processMeeting(id));
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Ya hay una grabación en curso.")));
    QVERIFY(!model.processingMeetingID());
    // Processing was turned down before it touched the meeting, so its saved status is still that
    // of a running recording.
    QCOMPARE(h.onDisk().front().status, Meeting::Status::recording);
    awaitTask(model.finishRecording(false));
}

void AppRecordingTest::defaultTitleUsesTheLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("es_CL")));
    // Built from local time, so the title reads 09:05 in whatever time zone the test runs.
    const Timestamp t = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 4), QTime(9, 5), Qt::LocalTime));
    QCOMPARE(AppModel::defaultTitle(t), QStringLiteral("Reunión 04-03-2025, 09:05"));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Only the date follows the locale, here with the month first. The time keeps 24-hour form
    // with two digits and does not become 9:05 AM.
    QCOMPARE(AppModel::defaultTitle(t), QStringLiteral("Reunión 03/04/2025, 09:05"));
    QLocale::setDefault(previous);
}

void AppRecordingTest::busyNoticeGoesWithTheRecording()
{
    // The notice says a recording runs: once it has stopped the notice no longer
    // holds; another notice shown meanwhile stays.
    for (const bool replaced : {false, true}) {
        Harness h;
        AppModel& model = *h.model;
        awaitTask(model.startRecording());
        QVERIFY(model.isRecording());
        awaitTask(model.processMeeting(*model.activeMeetingID()));
        QCOMPARE(model.noticeMessage(), std::optional(AppModel::recordingBusyNotice));
        const QString other = QStringLiteral("Reunión exportada.");
        if (replaced)
            model.setNoticeMessage(other);
        awaitTask(model.finishRecording(false));
        QVERIFY(!model.isRecording());
        // The busy notice is cleared only if it is still the one shown. In the second pass another
        // text has taken its place, and the stop must leave that alone.
        QCOMPARE(model.noticeMessage(), replaced ? std::optional(other) : std::nullopt);
    }
}

void AppRecordingTest::quitWhileStartingFinishesTheRecording_data()
{
    QTest::addColumn<bool>("startSucceeds");
    QTest::newRow("start succeeds") << true;
    QTest::newRow("start fails") << false;
}

void AppRecordingTest::quitWhileStartingFinishesTheRecording()
{
    // Asked to quit while the recorder is still starting, the application waits for
    // the start and then stops and saves the recording, instead of leaving the
    // meeting "recording" on disk.
    QFETCH(bool, startSucceeds);
    Harness h;
    AppModel& model = *h.model;
    int terminations = 0;
    // The callback counts instead of quitting, so the test can check that termination happens once
    // and not before the recording is finished.
    ApplicationDelegate delegate([&terminations] { ++terminations; });
    delegate.attach(&model);
    if (!startSucceeds)
        h.recorder->startAnswer = unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::permissionDenied, {}});
    h.recorder->holdStart = true;
    auto starting = model.startRecording();
    QTRY_COMPARE(h.recorder->calls.size(), 1);

    QCOMPARE(delegate.applicationShouldTerminate(), ApplicationDelegate::TerminateReply::later);
    delegate.requestQuit(); // asked again: still one termination
    // Gives a termination that was queued too early the chance to run, so that the count of 0
    // below means something.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(terminations, 0);
    QCOMPARE(h.recorder->calls, QStringList{QStringLiteral("start")});

    h.recorder->holdStart = false;
    awaitTask(std::move(starting));
    QTRY_COMPARE(terminations, 1);
    QVERIFY(!model.isRecording());
    QCOMPARE(h.recorder->calls, startSucceeds ? (QStringList{"start", "stop"}) : QStringList{"start"});
    const Meeting::Status expected = startSucceeds ? Meeting::Status::recorded : Meeting::Status::failed;
    // One status and no comma also shows that there is a single meeting, in the list as well as on
    // disk. A start that fails during the quit is saved as failed.
    QCOMPARE(statuses(model.meetings()), rawValue(expected));
    QCOMPARE(statuses(h.onDisk()), rawValue(expected));
    QVERIFY(!model.processingMeetingID()); // quitting does not start processing
    // A second termination, from the repeated request to quit, would arrive here.
    QCoreApplication::processEvents();
    QCOMPARE(terminations, 1);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AppRecordingTest)
#include "tst_app_recording.moc"
