// Start-up: the library as the model publishes it, the repair of what an earlier
// run left half-done, partial loads, and the settings save.
#include "AppModelTestAccess.h"
#include "AppTestSupport.h"
#include "AwaitTask.h"
#include "TestSupport.h"
#include "audio/AacEncoder.h"
#include "audio/AacTrackFile.h"
#include "audio/AdtsFraming.h"
#include "audio/AudioFileReader.h"
#include "audio/TrackRecovery.h"
#include "clock/Clock.h"
#include "store/ConcurrentMeetingLoad.h"
#include "store/FileIO.h"
#include "store/MeetingIndexFile.h"
#include "store/MeetingLoadCache.h"
#include "search/MeetingListFilter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <QThread>
#include <atomic>
#include <ctime>
#include <unistd.h>
#include <sys/stat.h>

namespace {
const Timestamp startup = Timestamp::fromReferenceSeconds(800000000);
const QString recoveryMessage =
    QStringLiteral("La operación anterior se interrumpió. El audio preservado puede reprocesarse.");

struct Harness {
    QTemporaryDir data;
    AppTestHandles handles;
    QString libraryPath() const { return data.path() + QStringLiteral("/Merivane"); }
    // Read in the background, the model is returned once the meetings have arrived.
    std::unique_ptr<AppModel> start(bool background = false)
    {
        auto model = std::make_unique<AppModel>(
            makeTestServices(handles, libraryPath()), openTestLibrary(data.path()), nullptr,
            AppModel::DefaultLibrary::open,
            background ? AppModel::MeetingLoad::inBackground : AppModel::MeetingLoad::beforeReturning);
        if (background && !QTest::qWaitFor([&] { return !model->isLoadingMeetings(); }, 30000))
            qWarning("the meetings were not read in time");
        return model;
    }
};
// `count` meetings an hour apart, each with a transcript of its own, written to the library.
std::vector<Meeting> writeNumberedMeetings(const QString& libraryPath, int count)
{
    std::vector<Meeting> meetings;
    for (int i = 0; i < count; ++i) {
        Meeting m = testMeeting(QStringLiteral("Reunión %1").arg(i), Timestamp::fromReferenceSeconds(700000000 + i * 3600));
        m.transcript = QStringLiteral("Transcripción propia número %1 de la reunión.").arg(i, 3, 10, QLatin1Char('0'));
        writeTestMeeting(libraryPath, m);
        meetings.push_back(m);
    }
    return meetings;
}

} // namespace

class AppModelStartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstRunWithAnEmptyLibrary();
    void interruptedMeetingsAreRepaired_data();
    void interruptedMeetingsAreRepaired();
    void repairWritesOnlyIntoFoldersStillThere();
    void selectionSkipsArchivedMeetings_data();
    void selectionSkipsArchivedMeetings();
    void partialLoadNamesWhatCouldNotBeRead_data();
    void partialLoadNamesWhatCouldNotBeRead();
    void unreadableMeetingIsNamedByWhatIsLeftOfIt_data();
    void unreadableMeetingIsNamedByWhatIsLeftOfIt();
    void meetingsSavedWhileReadingStayAsSaved();
    void destroyedWhileReading();
    void damagedCachedTextsAreMendedInTheList_data();
    void damagedCachedTextsAreMendedInTheList();
    void damagedCachedTextsNeverReadWhileChecked();
    void searchCompleteOnceListedAndCorrectedByTheFolders();
    void folderNamesThatAreNotUtf8_data();
    void folderNamesThatAreNotUtf8();
    void aMeetingCopiedBesideItselfIsListedOnceAndTold();
    void archivingAgeSetWhileReadingAppliesToWhatArrives();
    void recordingStartedWhileReadingIsNoLeftover();
    void killedRecordingBecomesAPlayableTrack();
    void audioInAFolderNamedInAnotherEncoding_data();
    void audioInAFolderNamedInAnotherEncoding();
    void recordingsSavedAtQuitAreProcessedAfterTheNextStart();
    void persistSettings();
    void withoutALibraryNothingIsWritten();
    void accessTokenComesFromTheSecretStore();
    void accessTokenIsReadWhenTheSecretStoreAnswersAgain();
    void aKeyringThatHoldsItsAnswerHoldsNoStart();
    void aPlaybackFailureIsTold();
};

void AppModelStartupTest::firstRunWithAnEmptyLibrary()
{
    Harness h;
    auto model = h.start();
    QVERIFY(model->meetings().empty());
    QVERIFY(model->folders().empty());
    QVERIFY(model->chatThreads().empty());
    QCOMPARE(model->templates(), NoteTemplate::builtIns());
    QCOMPARE(model->salesPlaybooks(), SalesPlaybook::builtIns());
    QCOMPARE(model->settings(), AppSettings::defaults());
    QVERIFY(!model->selectedMeetingID());
    QVERIFY(!model->selectedChatThreadID());
    QCOMPARE(model->selectedDestination(), std::optional(SidebarDestination::home()));
    QVERIFY(!model->errorMessage());
    QVERIFY(!model->noticeMessage());
    QCOMPARE(model->libraryLocationText(), h.libraryPath());
}

void addLoadModes()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("before returning") << false;
    QTest::newRow("in the background") << true;
}

void AppModelStartupTest::interruptedMeetingsAreRepaired_data()
{
    addLoadModes();
    // Listed from the cache before its file is checked: repaired as read from the file.
    QTest::newRow("in the background, listed from the cache") << true;
}

void AppModelStartupTest::interruptedMeetingsAreRepaired()
{
    QFETCH(bool, background);
    const bool cached = QTest::currentDataTag() == QLatin1String("in the background, listed from the cache");
    Harness h;
    struct Case {
        Meeting::Status status;
        bool hasEnd;
        bool repaired;
    };
    const std::vector<Case> cases = {
        {Meeting::Status::recording, false, true},   {Meeting::Status::paused, true, true},
        {Meeting::Status::transcribing, true, true}, {Meeting::Status::summarizing, false, true},
        {Meeting::Status::recorded, true, false},    {Meeting::Status::ready, true, false},
        {Meeting::Status::failed, false, false},
    };
    std::vector<Meeting> written;
    for (size_t i = 0; i < cases.size(); ++i) {
        Meeting m = testMeeting(QStringLiteral("Reunión %1").arg(i), Timestamp::fromReferenceSeconds(700000000 + i * 3600),
                                cases[i].status);
        if (!cases[i].hasEnd)
            m.endedAt.reset();
        m.modifiedAt = Timestamp::fromReferenceSeconds(700000000 + i * 3600 + 60);
        writeTestMeeting(h.data.path(), m);
        written.push_back(m);
    }
    if (cached) {
        // Settled, as a library's files are at a later launch, and cached as they are.
        const MeetingStore store = openTestLibrary(h.data.path()).store.meetings();
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        for (const Meeting& m : written) {
            const QString file = store.rootPath() + QLatin1Char('/') + m.directoryName + QStringLiteral("/meeting.json");
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
        }
        MeetingIndex scratch;
        QVERIFY(loadMeetingsConcurrently(store, scratch));
        QVERIFY(QFile::exists(MeetingLoadCache::defaultPath(store.rootPath())));
    }

    ScopedClock clock(startup);
    auto model = h.start(background);
    QVERIFY(!model->errorMessage());
    QCOMPARE(model->meetings().size(), cases.size());

    const auto reread = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(reread.has_value());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Meeting& before = written[i];
        const Meeting* now = model->meeting(before.id);
        QVERIFY(now);
        const auto onDisk = std::find_if(reread->meetings.begin(), reread->meetings.end(),
                                         [&](const Meeting& m) { return m.id == before.id; });
        QVERIFY(onDisk != reread->meetings.end());
        QCOMPARE(*onDisk, *now);
        if (!cases[i].repaired) {
            QCOMPARE(*now, before);
            continue;
        }
        QCOMPARE(now->status, Meeting::Status::recorded);
        QCOMPARE(now->endedAt, before.endedAt ? before.endedAt : std::optional(before.modifiedAt));
        QCOMPARE(now->modifiedAt, startup);
        QCOMPARE(now->errorMessage, std::optional(recoveryMessage));
    }
}

// A meeting folder deleted (by the user, a sync tool) after the library was read and
// before its repair is not made again; the others of the same reading are repaired.
void AppModelStartupTest::repairWritesOnlyIntoFoldersStillThere()
{
    Harness h;
    auto model = h.start();
    Meeting deleted = testMeeting(QStringLiteral("Borrada"), Timestamp::fromReferenceSeconds(700000000), Meeting::Status::recording);
    Meeting kept = testMeeting(QStringLiteral("Cortada"), Timestamp::fromReferenceSeconds(700003600), Meeting::Status::paused);
    deleted.endedAt.reset();
    for (const Meeting& m : {deleted, kept})
        writeTestMeeting(h.data.path(), m);
    const QString meetings = h.libraryPath() + QStringLiteral("/Meetings/");
    QVERIFY(QDir(meetings + deleted.directoryName).exists());

    auto read = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(read.has_value());
    QCOMPARE(read->meetings.size(), size_t(2));
    QVERIFY(QDir(meetings + deleted.directoryName).removeRecursively());

    std::vector<Meeting> repaired = read->meetings;
    ScopedClock clock(startup);
    AppModelTestAccess(*model).recoverInterruptedMeetings(repaired);
    QVERIFY2(!QFileInfo::exists(meetings + deleted.directoryName), "the deleted meeting's folder came back");
    QCOMPARE(repaired.size(), size_t(1));
    QCOMPARE(repaired.front().id, kept.id);
    QCOMPARE(repaired.front().status, Meeting::Status::recorded);
    QCOMPARE(repaired.front().errorMessage, std::optional(recoveryMessage));
    const auto reread = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(reread.has_value());
    QCOMPARE(reread->meetings, repaired);
}

void AppModelStartupTest::selectionSkipsArchivedMeetings_data() { addLoadModes(); }

void AppModelStartupTest::selectionSkipsArchivedMeetings()
{
    QFETCH(bool, background);
    Harness h;
    Meeting newestArchived = testMeeting(QStringLiteral("Archivada"), Timestamp::fromReferenceSeconds(700009000));
    newestArchived.isArchived = true;
    const Meeting open = testMeeting(QStringLiteral("Abierta"), Timestamp::fromReferenceSeconds(700005000));
    const Meeting older = testMeeting(QStringLiteral("Antigua"), Timestamp::fromReferenceSeconds(700001000));
    for (const Meeting& m : {newestArchived, open, older})
        writeTestMeeting(h.data.path(), m);
    ChatThread first{QUuid::createUuid(), QStringLiteral("Primera"), {}, startup, startup};
    ChatThread second{QUuid::createUuid(), QStringLiteral("Segunda"), {}, startup, startup};
    QVERIFY(openTestLibrary(h.data.path()).store.saveChatThreads({first, second}).has_value());

    auto model = h.start(background);
    QCOMPARE(model->meetings().front().id, newestArchived.id);
    QCOMPARE(model->selectedMeetingID(), std::optional(open.id));
    QCOMPARE(model->selectedChatThreadID(), std::optional(first.id));

    Harness allArchived;
    writeTestMeeting(allArchived.data.path(), newestArchived);
    QVERIFY(!allArchived.start(background)->selectedMeetingID());
}

void AppModelStartupTest::partialLoadNamesWhatCouldNotBeRead_data() { addLoadModes(); }

void AppModelStartupTest::partialLoadNamesWhatCouldNotBeRead()
{
    QFETCH(bool, background);
    Harness h;
    const Meeting good = testMeeting(QStringLiteral("Buena"), Timestamp::fromReferenceSeconds(700000000));
    writeTestMeeting(h.data.path(), good);
    const MeetingFolder folder{QUuid::createUuid(), QStringLiteral("Clientes"), startup};
    QVERIFY(openTestLibrary(h.data.path()).store.saveFolders({folder}).has_value());

    const QString badMeetingDir = h.libraryPath() + QStringLiteral("/Meetings/rota");
    QVERIFY(QDir().mkpath(badMeetingDir));
    QFile bad(badMeetingDir + QStringLiteral("/meeting.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{\"id\": ");
    bad.close();
    const QString settingsPath = h.libraryPath() + QStringLiteral("/settings.json");
    QFile settings(settingsPath);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("{\"theme\": 42}");
    settings.close();
    const QByteArray corruptSettings = TestSupport::readFile(settingsPath);

    auto model = h.start(background);
    QCOMPARE(model->meetings().size(), size_t(1));
    QCOMPARE(model->folders().size(), size_t(1));
    QCOMPARE(model->settings(), AppSettings::defaults());
    QVERIFY(model->noticeMessage());
    QVERIFY2(model->noticeMessage()->contains(QStringLiteral("rota")), qPrintable(*model->noticeMessage()));
    QVERIFY2(model->noticeMessage()->contains(QStringLiteral("settings.json")), qPrintable(*model->noticeMessage()));
    QCOMPARE(model->selectedMeetingID(), std::optional(good.id));

    // A later save of the unread list never replaces it.
    AppSettings changed = model->settings();
    changed.summaryLanguage = QStringLiteral("English");
    model->setSettings(changed);
    model->persistSettings();
    QVERIFY(model->errorMessage());
    QVERIFY(model->errorMessage()->startsWith(QStringLiteral("No se pudieron guardar los ajustes: ")));
    QCOMPARE(TestSupport::readFile(settingsPath), corruptSettings);
    QCOMPARE(TestSupport::readFile(badMeetingDir + QStringLiteral("/meeting.json")), QByteArray("{\"id\": "));
}

void AppModelStartupTest::unreadableMeetingIsNamedByWhatIsLeftOfIt_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name"); // what the notice's line starts with; %1 the start as written
    const QByteArray start = "700000000";
    QTest::newRow("another shape") << QByteArray(R"({"id": 5, "title": "Plan Q1", "startedAt": 700000000})")
                                   << QStringLiteral("«Plan Q1» (%1): ");
    QTest::newRow("cut short") << QByteArray(R"({"id": "x", "title": "Revisión \"A\"", "startedAt": 700000000, "sta)")
                               << QStringLiteral("«Revisión \"A\"» (%1): ");
    QTest::newRow("title cut") << QByteArray(R"({"id": "x", "startedAt": 700000000, "title": "Revis)")
                               << QStringLiteral("Reunión %1: ");
    QTest::newRow("start cut") << QByteArray(R"({"id": "x", "title": "Plan", "startedAt": 70000)") << QStringLiteral("«Plan»: ");
    // Nothing readable: named by the date its folder last changed (%2), not by its identifier.
    QTest::newRow("nothing left") << QByteArray("{\"id\": ") << QStringLiteral("Reunión %2: ");
    QByteArray noise(4096, Qt::Uninitialized);
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    QTest::newRow("noise") << noise << QStringLiteral("Reunión %2: ");
    Q_UNUSED(start);
}

void AppModelStartupTest::unreadableMeetingIsNamedByWhatIsLeftOfIt()
{
    // Named as the user knows the meeting, its folder's name and the file's path
    // after: "«Plan Q1» (04-03-2023, 09:06): No se pudo leer «Meetings/…»".
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("es_CL")));
    Harness h;
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString badMeetingDir = h.libraryPath() + QStringLiteral("/Meetings/") + folder;
    QVERIFY(QDir().mkpath(badMeetingDir));
    QFile bad(badMeetingDir + QStringLiteral("/meeting.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write(content) == content.size());
    bad.close();
    // The folder as a restore leaves it, last changed at a known date.
    const timespec changed[2] = {{1741102200, 0}, {1741102200, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(badMeetingDir).constData(), changed, 0) == 0);

    auto model = h.start();
    QString expected = name;
    if (expected.contains(QLatin1String("%1")))
        expected = expected.arg(AppModel::shortDateTime(Timestamp::fromReferenceSeconds(700000000)));
    if (expected.contains(QLatin1String("%2")))
        expected.replace(QLatin1String("%2"), AppModel::shortDateTime(Timestamp::fromUnixSeconds(1741102200)));
    QLocale::setDefault(previous);
    QVERIFY(model->noticeMessage());
    const QStringList lines = model->noticeMessage()->split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(expected), qPrintable(lines[1]));
    // The path follows, and the folder's raw name leads nothing.
    QVERIFY2(lines[1].contains(QStringLiteral("Meetings/") + folder + QStringLiteral("/meeting.json")), qPrintable(lines[1]));
    QVERIFY2(!lines[1].startsWith(folder.left(8)), qPrintable(lines[1]));
    QCOMPARE(TestSupport::readFile(badMeetingDir + QStringLiteral("/meeting.json")), content);
}

void AppModelStartupTest::meetingsSavedWhileReadingStayAsSaved()
{
    // What the model saves before the read meetings arrive (a recording started at
    // once, an edit) is newer than the disk: it is neither replaced nor repaired.
    Harness h;
    Meeting edited = testMeeting(QStringLiteral("Antes"), Timestamp::fromReferenceSeconds(700001000));
    Meeting interrupted = testMeeting(QStringLiteral("Cortada"), Timestamp::fromReferenceSeconds(700002000),
                                      Meeting::Status::recording);
    for (const Meeting& m : {edited, interrupted})
        writeTestMeeting(h.data.path(), m);

    ScopedClock clock(startup);
    auto model = std::make_unique<AppModel>(makeTestServices(h.handles, h.libraryPath()), openTestLibrary(h.data.path()),
                                            nullptr, AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    QVERIFY(model->isLoadingMeetings());
    QVERIFY(model->meetings().empty());
    QVERIFY(!model->selectedMeetingID());
    QSignalSpy loaded(model.get(), &AppModel::isLoadingMeetingsChanged);

    const Meeting recording = testMeeting(QStringLiteral("En curso"), Timestamp::fromReferenceSeconds(700003000),
                                          Meeting::Status::recording);
    model->saveMeeting(recording);
    edited.title = QStringLiteral("Después");
    model->saveMeeting(edited);
    QCOMPARE(model->meetings().size(), size_t(2));

    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingMeetings(), 30000);
    QCOMPARE(loaded.size(), 1);
    std::vector<QString> titles;
    for (const Meeting& m : model->meetings())
        titles.push_back(m.title);
    QCOMPARE(titles, (std::vector<QString>{QStringLiteral("En curso"), QStringLiteral("Cortada"), QStringLiteral("Después")}));
    QCOMPARE(model->meeting(recording.id)->status, Meeting::Status::recording);
    QCOMPARE(model->meeting(interrupted.id)->status, Meeting::Status::recorded);
    QCOMPARE(model->meeting(interrupted.id)->errorMessage, std::optional(recoveryMessage));
    QCOMPARE(model->selectedMeetingID(), std::optional(recording.id));
    QVERIFY(!model->errorMessage());

    const auto reread = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(reread.has_value());
    QCOMPARE(reread->meetings.size(), size_t(3));
    for (const Meeting& m : reread->meetings)
        QCOMPARE(m, *model->meeting(m.id));
}

void AppModelStartupTest::damagedCachedTextsAreMendedInTheList_data()
{
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("texts damaged in the cache") << false;
    // Rewritten to the same size: its new modification time has it read, not listed from the cache.
    QTest::newRow("file rewritten with the same size") << true;
}

void AppModelStartupTest::damagedCachedTextsAreMendedInTheList()
{
    // A launch lists cached meetings before reading their texts; texts the cache kept
    // damaged are read from the meeting's file, and the list then holds those.
    QFETCH(bool, rewritten);
    Harness h;
    std::vector<Meeting> meetings = writeNumberedMeetings(h.data.path(), 40);
    const MeetingStore store = openTestLibrary(h.data.path()).store.meetings();
    // Settled files, as a library's are at a later launch: only those are cached.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    const auto fileOf = [&](const Meeting& m) {
        return QFile::encodeName(store.rootPath() + QLatin1Char('/') + m.directoryName + QStringLiteral("/meeting.json"));
    };
    for (const Meeting& m : meetings)
        QVERIFY(::utimensat(AT_FDCWD, fileOf(m).constData(), times, 0) == 0);
    const QString cachePath = MeetingLoadCache::defaultPath(store.rootPath());
    QVERIFY(!cachePath.isEmpty());
    {
        auto first = h.start(true);
        QVERIFY(!first->isLoadingMeetings());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cachePath), 30000);
    }
    if (rewritten) {
        Meeting& m = meetings[17];
        const qint64 size = QFileInfo(QFile::decodeName(fileOf(m))).size();
        m.title = QStringLiteral("Reunión 71");
        m.transcript = QStringLiteral("Transcripción Propia número 017 de la reunión.");
        writeTestMeeting(h.data.path(), m);
        QCOMPARE(QFileInfo(QFile::decodeName(fileOf(m))).size(), size);
    } else {
        QFile cache(cachePath);
        QVERIFY(cache.open(QIODevice::ReadWrite));
        QByteArray bytes = cache.readAll();
        const qsizetype at = bytes.indexOf("propia número 017");
        QVERIFY(at > 0);
        bytes[at] = 'P';
        QVERIFY(cache.seek(0));
        QCOMPARE(cache.write(bytes), bytes.size());
        cache.close();
    }

    auto model = h.start(true);
    QVERIFY(!model->isLoadingMeetings());
    QCOMPARE(model->meetings().size(), meetings.size());
    for (const Meeting& m : meetings) {
        QCOMPARE(model->meeting(m.id)->title, m.title);
        QCOMPARE(model->meeting(m.id)->transcript.toString(), m.transcript.toString());
    }
}

namespace {
// Sets the modification time of a library's meeting files an hour back, as a
// library's files are at a later launch: only settled files are cached.
void settle(const QString& meetingsRoot)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    DIR* dir = ::opendir(QFile::encodeName(meetingsRoot).constData());
    QVERIFY(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray file = QFile::encodeName(meetingsRoot) + '/' + e->d_name + "/meeting.json";
        ::utimensat(AT_FDCWD, file.constData(), times, 0);
    }
    ::closedir(dir);
}

// The names of the folders in `path`, as bytes.
QList<QByteArray> rawFolderNames(const QString& path)
{
    QList<QByteArray> out;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            out << QByteArray(e->d_name);
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

void AppModelStartupTest::damagedCachedTextsNeverReadWhileChecked()
{
    // A launch lists cached meetings before their texts are checked: a text the cache
    // holds damaged fails its read in that window (never reads as other text), and an
    // edit made then writes none of it.
    Harness h;
    const std::vector<Meeting> meetings = writeNumberedMeetings(h.data.path(), 24);
    const MeetingStore store = openTestLibrary(h.data.path()).store.meetings();
    settle(store.rootPath());
    const QString cachePath = MeetingLoadCache::defaultPath(store.rootPath());
    {
        auto first = h.start(true);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cachePath), 30000);
    }
    {
        QFile cache(cachePath);
        QVERIFY(cache.open(QIODevice::ReadWrite));
        QByteArray bytes = cache.readAll();
        const qsizetype at = bytes.indexOf("propia número 017");
        QVERIFY(at > 0);
        bytes[at] = 'P';
        QVERIFY(cache.seek(0));
        QCOMPARE(cache.write(bytes), bytes.size());
    }
    const Meeting& damaged = meetings[17];

    // The loading waits, once the folders are checked, until the test lets it go on.
    std::atomic<bool> held{false}, release{false};
    AppServices services = makeTestServices(h.handles, h.libraryPath());
    services.beforeMeetingWordsIndexed = [&] {
        held = true;
        while (!release)
            QThread::msleep(5);
    };
    auto model = std::make_unique<AppModel>(std::move(services), openTestLibrary(h.data.path()), nullptr,
                                            AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    QTRY_VERIFY_WITH_TIMEOUT(held && model->meeting(damaged.id), 30000);
    const Meeting* listed = model->meeting(damaged.id);
    const auto text = listed->transcript.read();
    QVERIFY2(!text || *text == damaged.transcript.toString(), qPrintable(text.value_or(QString())));
    model->saveTitle(QStringLiteral("Título nuevo"), damaged.id);
    const QString folder = store.rootPath() + QLatin1Char('/') + damaged.directoryName;
    for (const QString& file : {QStringLiteral("meeting.json"), QStringLiteral("transcript.md"), QStringLiteral("notes.md")})
        QVERIFY2(!TestSupport::readFile(folder + QLatin1Char('/') + file).contains("Propia"), qPrintable(file));
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingMeetings(), 30000);
    QCOMPARE(model->meeting(damaged.id)->transcript.toString(), damaged.transcript.toString());
    for (const QString& file : {QStringLiteral("meeting.json"), QStringLiteral("transcript.md"), QStringLiteral("notes.md")})
        QVERIFY2(!TestSupport::readFile(folder + QLatin1Char('/') + file).contains("Propia"), qPrintable(file));
}

void AppModelStartupTest::folderNamesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("Latin-1") << QByteArray("Reuni\xF3n de ventas");
    QTest::newRow("a byte alone") << QByteArray("\xFF");
    QTest::newRow("cut short") << QByteArray("acta \xE2\x82");
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xB3\xBF nota");
}

void AppModelStartupTest::folderNamesThatAreNotUtf8()
{
    // A meeting folder named in another encoding (synced from another system,
    // restored from an archive) is listed like any other, with and without the
    // cache, and an edit writes into that very folder.
    QFETCH(QByteArray, name);
    Harness h;
    for (int i = 0; i < 199; ++i)
        writeTestMeeting(h.data.path(),
                         testMeeting(QStringLiteral("Reunión %1").arg(i), Timestamp::fromReferenceSeconds(700000000 + i * 60)));
    const QString root = openTestLibrary(h.data.path()).store.meetings().rootPath();
    Meeting foreign = testMeeting(QStringLiteral("Traída de un archivo"), Timestamp::fromReferenceSeconds(690000000));
    foreign.transcript = QStringLiteral("Lo que se habló en la reunión traída.");
    {
        // Written by the real store into an ordinary folder, then given the foreign name.
        writeTestMeeting(h.data.path(), foreign);
        const QByteArray from = QFile::encodeName(root + QLatin1Char('/') + foreign.directoryName);
        const QByteArray to = QFile::encodeName(root) + '/' + name;
        QVERIFY(::rename(from.constData(), to.constData()) == 0);
    }
    settle(root);
    QCOMPARE(rawFolderNames(root).size(), 200);

    for (const bool background : {false, true, true}) {
        auto model = h.start(background);
        QCOMPARE(model->meetings().size(), size_t(200));
        QVERIFY2(!model->noticeMessage(), qPrintable(model->noticeMessage().value_or(QString())));
        const Meeting* read = model->meeting(foreign.id);
        QVERIFY(read);
        QCOMPARE(read->transcript.toString(), foreign.transcript.toString());
        if (background) // the next launch lists from the cache
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(MeetingLoadCache::defaultPath(root)), 30000);
    }
    auto model = h.start(true);
    model->saveTitle(QStringLiteral("Renombrada"), foreign.id);
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    // Written into the folder of the foreign name: no second folder.
    const QList<QByteArray> folders = rawFolderNames(root);
    QCOMPARE(folders.size(), 200);
    QVERIFY(folders.contains(name));
    const int fd = ::open((QFile::encodeName(root) + '/' + name + "/meeting.json").constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QByteArray written(1 << 20, Qt::Uninitialized);
    const ssize_t n = ::read(fd, written.data(), size_t(written.size()));
    ::close(fd);
    QVERIFY(n > 0);
    written.truncate(n);
    QVERIFY(written.contains("Renombrada"));
    model.reset();
    auto again = h.start(false);
    QCOMPARE(again->meetings().size(), size_t(200));
    QCOMPARE(again->meeting(foreign.id)->title, QStringLiteral("Renombrada"));
    again.reset();
    // A name QTemporaryDir can remove.
    QVERIFY(::rename((QFile::encodeName(root) + '/' + name).constData(), QFile::encodeName(root + QStringLiteral("/x")).constData()) == 0);
}

void AppModelStartupTest::aMeetingCopiedBesideItselfIsListedOnceAndTold()
{
    // A meeting folder copied beside itself (a file manager's copy, a sync conflict):
    // one meeting in two folders. Every launch lists it once, from the same folder,
    // with and without the cache, and says which folder is a copy of which.
    Harness h;
    std::vector<Meeting> meetings;
    for (int i = 0; i < 200; ++i) {
        meetings.push_back(testMeeting(QStringLiteral("Reunión %1").arg(i), Timestamp::fromReferenceSeconds(700000000 + i * 60)));
        writeTestMeeting(h.data.path(), meetings.back());
    }
    const QString root = openTestLibrary(h.data.path()).store.meetings().rootPath();
    settle(root);
    {
        auto first = h.start(true);
        QCOMPARE(first->meetings().size(), size_t(200));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(MeetingLoadCache::defaultPath(root)), 30000);
    }
    const Meeting& copied = meetings[42];
    const QString original = root + QLatin1Char('/') + copied.directoryName;
    const QString copy = original + QStringLiteral(" (copia)");
    QVERIFY(QDir().mkpath(copy));
    for (const QString& file : QDir(original).entryList(QDir::Files))
        QVERIFY(QFile::copy(original + QLatin1Char('/') + file, copy + QLatin1Char('/') + file));
    settle(root);

    for (const bool background : {true, true, false, true}) {
        auto model = h.start(background);
        QCOMPARE(model->meetings().size(), size_t(200));
        QCOMPARE(model->meeting(copied.id)->directoryName, copied.directoryName);
        QVERIFY(model->noticeMessage());
        QVERIFY2(model->noticeMessage()->contains(QStringLiteral("«Meetings/") + copied.directoryName
                                                  + QStringLiteral(" (copia)» es una copia de «Meetings/")
                                                  + copied.directoryName + QStringLiteral("»")),
                 qPrintable(*model->noticeMessage()));
        QVERIFY2(model->noticeMessage()->contains(QStringLiteral("«Reunión 42»")), qPrintable(*model->noticeMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(MeetingLoadCache::defaultPath(root)), 30000);
        // The writing of the cache for the next launch ends with this model.
    }
    // An edit goes to the folder listed; the copy is left as it was.
    const QByteArray copyBefore = TestSupport::readFile(copy + QStringLiteral("/meeting.json"));
    auto model = h.start(true);
    model->saveTitle(QStringLiteral("Editada"), copied.id);
    QVERIFY(TestSupport::readFile(original + QStringLiteral("/meeting.json")).contains("Editada"));
    QCOMPARE(TestSupport::readFile(copy + QStringLiteral("/meeting.json")), copyBefore);
}

void AppModelStartupTest::destroyedWhileReading()
{
    Harness h;
    for (int i = 0; i < 40; ++i)
        writeTestMeeting(h.data.path(), testMeeting(QStringLiteral("Reunión %1").arg(i),
                                                    Timestamp::fromReferenceSeconds(700000000 + i * 3600)));
    auto model = std::make_unique<AppModel>(makeTestServices(h.handles, h.libraryPath()), openTestLibrary(h.data.path()),
                                            nullptr, AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    model.reset();
    // The outcome posted to the model, if any, goes with it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(openTestLibrary(h.data.path()).store.meetings().loadAll()->meetings.size(), size_t(40));
}

void AppModelStartupTest::archivingAgeSetWhileReadingAppliesToWhatArrives()
{
    Harness h;
    const Meeting old = testMeeting(QStringLiteral("Antigua"), startup.addingSeconds(-40 * 86400));
    const Meeting recent = testMeeting(QStringLiteral("Reciente"), startup.addingSeconds(-2 * 86400));
    for (const Meeting& m : {old, recent})
        writeTestMeeting(h.data.path(), m);

    ScopedClock clock(startup);
    auto model = std::make_unique<AppModel>(makeTestServices(h.handles, h.libraryPath()), openTestLibrary(h.data.path()),
                                            nullptr, AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    QVERIFY(model->isLoadingMeetings());
    model->setAutomaticArchiveDays(30);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingMeetings(), 30000);

    QCOMPARE(model->settings().autoDeleteTranscriptDays, std::optional<qint64>(30));
    QVERIFY(model->meeting(old.id)->isArchived);
    QVERIFY(!model->meeting(recent.id)->isArchived);
    const auto reread = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(reread.has_value());
    QCOMPARE(reread->meetings.size(), size_t(2));
    for (const Meeting& m : reread->meetings)
        QCOMPARE(m, *model->meeting(m.id));

    // Switched off again before the meetings arrive: nothing is archived.
    Harness again;
    for (const Meeting& m : {old, recent})
        writeTestMeeting(again.data.path(), m);
    auto other = std::make_unique<AppModel>(makeTestServices(again.handles, again.libraryPath()),
                                            openTestLibrary(again.data.path()), nullptr, AppModel::DefaultLibrary::open,
                                            AppModel::MeetingLoad::inBackground);
    other->setAutomaticArchiveDays(30);
    other->setAutomaticArchiveDays(std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!other->isLoadingMeetings(), 30000);
    QVERIFY(!other->meeting(old.id)->isArchived);
}

void AppModelStartupTest::recordingStartedWhileReadingIsNoLeftover()
{
    // Started at launch (a notification's action replayed as the model appears), the
    // recording's first save can land in the folders being read: the start-up repair
    // must not take it for one an earlier run left "recording".
    Harness h;
    for (int i = 0; i < 40; ++i)
        writeTestMeeting(h.data.path(), testMeeting(QStringLiteral("Reunión %1").arg(i),
                                                    Timestamp::fromReferenceSeconds(700000000 + i * 3600)));
    ScopedClock clock(startup);
    h.handles.recorder->holdStart = true;
    auto model = std::make_unique<AppModel>(makeTestServices(h.handles, h.libraryPath()), openTestLibrary(h.data.path()),
                                            nullptr, AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    auto starting = model->startRecording();
    QTRY_COMPARE(h.handles.recorder->calls.size(), 1); // saved once, the recorder is starting
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingMeetings(), 30000);
    h.handles.recorder->holdStart = false;
    awaitTask(std::move(starting));

    QVERIFY(model->isRecording());
    QCOMPARE(model->meetings().size(), size_t(41));
    const Meeting* recording = model->meeting(*model->activeMeetingID());
    QVERIFY(recording);
    QCOMPARE(recording->status, Meeting::Status::recording);
    QVERIFY(!recording->errorMessage);
    QVERIFY(!model->errorMessage());
    const QUuid id = recording->id;
    auto reread = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(reread.has_value());
    QCOMPARE(reread->meetings.size(), size_t(41));
    for (const Meeting& m : reread->meetings)
        QCOMPARE(m, *model->meeting(m.id));

    awaitTask(model->finishRecording(false));
    QCOMPARE(model->meeting(id)->status, Meeting::Status::recorded);
    QVERIFY(!model->meeting(id)->errorMessage);
}

void AppModelStartupTest::killedRecordingBecomesAPlayableTrack()
{
    Harness h;
    Meeting m = testMeeting(QStringLiteral("Cortada"), Timestamp::fromReferenceSeconds(700000000),
                            Meeting::Status::recording);
    m.endedAt.reset();
    m.microphoneFileName = QStringLiteral("microphone.caf");
    m.systemAudioFileName = QStringLiteral("system-audio.caf");
    m.microphoneStartOffset = 0.75;
    m.systemAudioStartOffset = 0.25;
    // The last save came right after the start, long before the kill.
    m.modifiedAt = m.startedAt.addingSeconds(1.5);
    writeTestMeeting(h.data.path(), m);
    const QString dir = h.libraryPath() + QStringLiteral("/Meetings/") + m.directoryName;

    QProcess recorder;
    recorder.start(QStringLiteral(TRACK_RECORDING_HELPER), {dir});
    QVERIFY(TestSupport::waitForLine(recorder));
    QVERIFY(recorder.readLine().startsWith("recording"));
    // Wait until some audio has reached the disk, then kill without warning.
    const QString partial = TrackRecovery::partialPathFor(dir + QStringLiteral("/microphone.caf"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 2000, 30000);
    recorder.kill();
    QVERIFY(recorder.waitForFinished());
    QVERIFY(!QFile::exists(dir + QStringLiteral("/microphone.caf")));

    auto model = h.start();
    const Meeting* repaired = model->meeting(m.id);
    QVERIFY(repaired);
    QCOMPARE(repaired->status, Meeting::Status::recorded);
    QVERIFY(!QFile::exists(partial));
    auto reader = AudioFileReader::open(dir + QStringLiteral("/microphone.caf"));
    QVERIFY(reader.has_value());
    const double microphoneSeconds = (*reader)->duration();
    auto pcm = (*reader)->read(48000 * 60);
    QVERIFY(pcm.has_value());
    QVERIFY((*reader)->position() > 0.05);

    // The meeting ends where its recovered audio does, not at its last save.
    double audioEnd = m.microphoneStartOffset + microphoneSeconds;
    if (auto system = AudioFileReader::open(dir + QStringLiteral("/system-audio.caf")))
        audioEnd = std::max(audioEnd, m.systemAudioStartOffset + (*system)->duration());
    QVERIFY(repaired->endedAt);
    QVERIFY2(std::abs(repaired->endedAt->secondsSince(m.startedAt) - audioEnd) < 0.01,
             qPrintable(QStringLiteral("%1 s, audio %2 s").arg(repaired->endedAt->secondsSince(m.startedAt)).arg(audioEnd)));
    QVERIFY(audioEnd > m.microphoneStartOffset + 0.05);
    QCOMPARE(openTestLibrary(h.data.path()).store.meetings().loadAll()->meetings.front().endedAt, repaired->endedAt);
}

void AppModelStartupTest::audioInAFolderNamedInAnotherEncoding_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("UTF-8") << QByteArray("Reuni\xC3\xB3n");
    QTest::newRow("Latin-1") << QByteArray("Reuni\xF3n de ventas");
    QTest::newRow("bytes no encoding reads") << QByteArray("acta \xFF\xFE");
}

// A killed recording's meeting in a folder named in another encoding (synced from
// another system, restored from an archive): its leftover stream becomes its track
// in that folder, the meeting ends where its audio does, both tracks play, and an
// export and a move to a folder of the library work on it.
void AppModelStartupTest::audioInAFolderNamedInAnotherEncoding()
{
    QFETCH(QByteArray, name);
    Harness h;
    Meeting m = testMeeting(QStringLiteral("Traída"), Timestamp::fromReferenceSeconds(700000000), Meeting::Status::recording);
    m.endedAt.reset();
    m.microphoneFileName = QStringLiteral("microphone.caf");
    m.systemAudioFileName = QStringLiteral("system-audio.caf");
    m.microphoneStartOffset = 0.5;
    m.systemAudioStartOffset = 0.25;
    m.modifiedAt = m.startedAt.addingSeconds(1);
    writeTestMeeting(h.data.path(), m);
    const QString root = openTestLibrary(h.data.path()).store.meetings().rootPath();
    const QString written = root + QLatin1Char('/') + m.directoryName;
    // The microphone's stream as a killed recording leaves it (3 s of a tone), and a finished system track (2 s).
    {
        auto encoder = AacEncoder::create(AacTrackFile::sampleRate, 1, AacTrackFile::bitRate(TrackFileKind::microphone));
        QVERIFY(encoder);
        std::vector<float> tone(size_t(3 * AacTrackFile::sampleRate));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / AacTrackFile::sampleRate));
        QByteArray adts;
        QVERIFY((*encoder)->encode(tone.data(), qint64(tone.size()), [&](const uint8_t* d, int n) {
            AdtsFraming::appendFrame(adts, d, n, AacTrackFile::sampleRate, 1);
        }).has_value());
        QVERIFY(TestSupport::writeFile(TrackRecovery::partialPathFor(written + QStringLiteral("/microphone.caf")), adts));
        std::vector<float> stereo(size_t(2 * 2 * AacTrackFile::sampleRate));
        for (size_t i = 0; i < stereo.size(); ++i)
            stereo[i] = tone[i / 2];
        QVERIFY(AacTrackFile::writeFromPcm(written + QStringLiteral("/system-audio.caf"), stereo.data(), qint64(stereo.size() / 2), 2,
                                           AacTrackFile::sampleRate, TrackFileKind::systemAudio));
    }
    const QByteArray folder = QFile::encodeName(root) + '/' + name;
    QVERIFY(::rename(QFile::encodeName(written).constData(), folder.constData()) == 0);
    const auto cleanUp = qScopeGuard([&] { // a name QTemporaryDir can remove
        ::rename(folder.constData(), QFile::encodeName(written).constData());
    });
    const auto rawSize = [&](const char* file) {
        struct stat st{};
        return ::stat((folder + '/' + file).constData(), &st) == 0 ? qint64(st.st_size) : qint64(-1);
    };

    auto model = h.start();
    const Meeting* repaired = model->meeting(m.id);
    QVERIFY(repaired);
    QCOMPARE(FileIO::encodeName(repaired->directoryName), name);
    QCOMPARE(repaired->status, Meeting::Status::recorded);
    // Recovered in place: the track is there and its stream gone.
    QVERIFY(rawSize("microphone.caf") > 0);
    QCOMPARE(rawSize("microphone.caf.partial.aac"), qint64(-1));
    // Ended where its audio does (the microphone's, from 0.5 s), read from that folder.
    auto microphone = AudioFileReader::open(FileIO::decodeName(folder + "/microphone.caf"));
    QVERIFY2(microphone, qPrintable(microphone ? QString() : microphone.error().description()));
    const double audioEnd = m.microphoneStartOffset + (*microphone)->duration();
    QVERIFY2(audioEnd > 3.4, qPrintable(QString::number(audioEnd)));
    QVERIFY(repaired->endedAt);
    QVERIFY2(std::abs(repaired->endedAt->secondsSince(m.startedAt) - audioEnd) < 0.01,
             qPrintable(QStringLiteral("%1 s, audio %2 s").arg(repaired->endedAt->secondsSince(m.startedAt)).arg(audioEnd)));

    // Opened for playback as the user selects it.
    model->selectMeeting(m.id, true);
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    MeetingPlayback& player = model->audioPlayer();
    QCOMPARE(player.loadedMeetingID(), std::optional(m.id));
    QVERIFY(player.hasMicrophoneTrack());
    QVERIFY(player.hasSystemTrack());
    QVERIFY2(std::abs(player.duration() - audioEnd) < 0.05, qPrintable(QString::number(player.duration())));

    QTemporaryDir exports;
    h.handles.desktop->nextSaveFile = exports.filePath(QStringLiteral("traida.md"));
    model->exportMeeting(m.id);
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QVERIFY(TestSupport::readFile(exports.filePath(QStringLiteral("traida.md"))).contains("Traída"));

    const MeetingStore store = openTestLibrary(h.data.path()).store.meetings();
    model->createFolder(QStringLiteral("Ventas"));
    QCOMPARE(model->folders().size(), size_t(1));
    const QUuid folderID = model->folders().front().id;
    model->setFolder(folderID, m.id);
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(store.loadAll()->meetings.size() == 1 && store.loadAll()->meetings.front().folderID == folderID, 10000);
    QCOMPARE(rawFolderNames(root), QList<QByteArray>{name});
}

void AppModelStartupTest::recordingsSavedAtQuitAreProcessedAfterTheNextStart()
{
    Harness h;
    QList<QUuid> savedAtQuit;
    {
        auto model = h.start();
        for (int i = 0; i < 2; ++i) {
            awaitTask(model->startRecording());
            QVERIFY(model->isRecording());
            const QUuid id = *model->activeMeetingID();
            awaitTask(model->finishRecording(false)); // what quitting does
            QVERIFY(!model->processingMeetingID());
            savedAtQuit << id;
        }
    }
    // A recording cut off by a crash, and one that was left unprocessed otherwise.
    Meeting crashed = testMeeting(QStringLiteral("Cortada"), startup.addingSeconds(-7200), Meeting::Status::recording);
    Meeting unprocessed = testMeeting(QStringLiteral("Sin procesar"), startup.addingSeconds(-3600), Meeting::Status::recorded);
    writeTestMeeting(h.data.path(), crashed);
    writeTestMeeting(h.data.path(), unprocessed);

    auto model = h.start();
    QList<QUuid> jobs;
    int overlapping = 0;
    // A job begins only after the one before it has ended.
    connect(model.get(), &AppModel::processingMeetingIDChanged, model.get(), [&] {
        const auto id = model->processingMeetingID();
        if (!id)
            return;
        if (!jobs.isEmpty()) {
            const Meeting::Status before = model->meeting(jobs.constLast())->status;
            overlapping += before != Meeting::Status::failed && before != Meeting::Status::ready;
        }
        jobs << *id;
    });
    for (const QUuid& id : savedAtQuit)
        QCOMPARE(model->meeting(id)->status, Meeting::Status::recorded);
    // Each is processed (the scripted tracks cannot be decoded, so it ends failed), one after the other.
    auto done = [&] {
        for (const QUuid& id : savedAtQuit)
            if (model->meeting(id)->status == Meeting::Status::recorded || model->processingMeetingID())
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(done(), 30000);
    std::sort(jobs.begin(), jobs.end());
    std::sort(savedAtQuit.begin(), savedAtQuit.end());
    QCOMPARE(jobs, savedAtQuit);
    QCOMPARE(overlapping, 0);
    QVERIFY(model->noticeMessage() != std::optional(QStringLiteral("Ya hay una reunión procesándose.")));
    // The crash-recovered one keeps its message for the user; the other keeps waiting too.
    QCOMPARE(model->meeting(crashed.id)->status, Meeting::Status::recorded);
    QCOMPARE(model->meeting(crashed.id)->errorMessage, std::optional(recoveryMessage));
    QCOMPARE(model->meeting(unprocessed.id)->status, Meeting::Status::recorded);

    // Processed once: a later start starts nothing.
    model.reset();
    model = h.start();
    QSignalSpy started(model.get(), &AppModel::processingMeetingIDChanged);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // where a queued job would begin
    QCOMPARE(started.count(), 0);
    QVERIFY(!model->processingMeetingID());
}

void AppModelStartupTest::persistSettings()
{
    Harness h;
    auto model = h.start();
    AppSettings changed = model->settings();
    changed.summaryLanguage = QStringLiteral("English");
    changed.meetingRecommendationLeadMinutes = 5;
    model->setSettings(changed);
    model->persistSettings();
    QVERIFY(!model->errorMessage());
    const auto stored = openTestLibrary(h.data.path()).store.loadSettings();
    QVERIFY(stored.has_value());
    QCOMPARE(*stored, changed);

    // A write that fails keeps the value in memory and says so; the second error replaces the first.
    QVERIFY(QFile::remove(h.libraryPath() + QStringLiteral("/settings.json")));
    QVERIFY(QDir().mkpath(h.libraryPath() + QStringLiteral("/settings.json")));
    model->setErrorMessage(QStringLiteral("anterior"));
    changed.summaryLanguage = QStringLiteral("Português");
    model->setSettings(changed);
    model->persistSettings();
    QVERIFY(model->errorMessage());
    QVERIFY(model->errorMessage()->startsWith(QStringLiteral("No se pudieron guardar los ajustes: ")));
    QCOMPARE(model->settings().summaryLanguage, QStringLiteral("Português"));
}

void AppModelStartupTest::withoutALibraryNothingIsWritten()
{
    QTemporaryDir data;
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    QVERIFY(!model.libraryStore());
    QCOMPARE(model.libraryLocationText(), QStringLiteral("No disponible"));
    QCOMPARE(model.templates(), NoteTemplate::builtIns());
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::home()));
    model.persistSettings();
    QVERIFY(!model.errorMessage());
    QVERIFY(QDir(data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Edits live in memory only.
    Meeting m = testMeeting(QStringLiteral("Solo en memoria"), startup);
    model.saveMeeting(m);
    QCOMPARE(model.meetings().size(), size_t(1));
    QVERIFY(QDir(data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void AppModelStartupTest::accessTokenComesFromTheSecretStore()
{
    Harness h;
    QVERIFY(!h.start()->accessToken());
    h.handles.secrets->items.insert(QStringLiteral("Merivane/access-token"), QByteArray("  tok-123\n"));
    QCOMPARE(h.start()->accessToken(), std::optional(QStringLiteral("tok-123")));
}

// A keyring that did not answer at start-up (stopped, or waiting on an unlock): the
// token is read once the store says it answers again, without a restart.
void AppModelStartupTest::accessTokenIsReadWhenTheSecretStoreAnswersAgain()
{
    Harness h;
    MemorySecretStore& secrets = *h.handles.secrets;
    secrets.items.insert(QStringLiteral("Merivane/access-token"), QByteArray("tok-9"));
    secrets.failing = true;
    secrets.failureCode = SecretStoreError::noAnswer;
    const auto model = h.start();
    QVERIFY(!model->accessToken());
    QVERIFY(secrets.answeringAgain);

    secrets.failing = false;
    secrets.answeringAgain();
    QCOMPARE(model->accessToken(), std::optional(QStringLiteral("tok-9")));

    // Answered now: a later notice asks nothing again (a prompt is never shown twice).
    const int reads = secrets.reads;
    secrets.answeringAgain();
    QCOMPARE(secrets.reads, reads);
}

// A keyring that takes its time at start-up: the model starts without waiting for
// it, and the token is there once it answers; nothing asks it through a call that
// waits.
void AppModelStartupTest::aKeyringThatHoldsItsAnswerHoldsNoStart()
{
    Harness h;
    MemorySecretStore& secrets = *h.handles.secrets;
    secrets.items.insert(QStringLiteral("Merivane/access-token"), QByteArray("tok-7"));
    secrets.holding = true;
    const auto model = h.start();
    QVERIFY(!model->accessToken());
    secrets.release();
    QTRY_COMPARE(model->accessToken(), std::optional(QStringLiteral("tok-7")));
    QCOMPARE(secrets.blockingCalls, 0);
}

void AppModelStartupTest::aPlaybackFailureIsTold()
{
    Harness h;
    const auto model = h.start();
    emit model->audioPlayer().playbackFailed(QStringLiteral("El servidor de sonido no responde."));
    QCOMPARE(model->noticeMessage(), std::optional(QStringLiteral("El servidor de sonido no responde.")));
    QCOMPARE(model->noticeKind(), AppModel::NoticeKind::error);
}

void AppModelStartupTest::searchCompleteOnceListedAndCorrectedByTheFolders()
{
    // A cached launch whose stored indexes hold every meeting listed: the palette and
    // the filter answer for the whole list before any folder is checked, as the load
    // ends for the meetings unchanged on disk; a meeting edited on disk since is then
    // found by its new words only, and one whose folder is gone by none.
    Harness h;
    std::vector<Meeting> meetings = writeNumberedMeetings(h.data.path(), 40);
    const size_t edited = 7, gone = 8, kept = 9;
    meetings[edited].notes = QStringLiteral("zanahoria");
    meetings[gone].notes = QStringLiteral("rabanito");
    meetings[kept].notes = QStringLiteral("alcachofa");
    for (const size_t i : {edited, gone, kept})
        writeTestMeeting(h.data.path(), meetings[i]);
    const MeetingStore store = openTestLibrary(h.data.path()).store.meetings();
    settle(store.rootPath());
    const QString indexPath = MeetingIndexFile::pathBeside(MeetingLoadCache::defaultPath(store.rootPath()));
    {
        auto first = h.start(true);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(indexPath), 30000);
    }
    meetings[edited].notes = QStringLiteral("berenjenas");
    writeTestMeeting(h.data.path(), meetings[edited]);
    QVERIFY(QDir(store.rootPath() + QLatin1Char('/') + meetings[gone].directoryName).removeRecursively());
    settle(store.rootPath());

    // The load waits at its first folder until the test lets it go on.
    std::atomic<bool> held{false}, release{false};
    AppServices services = makeTestServices(h.handles, h.libraryPath());
    services.afterMeetingFolderRead = [&] {
        held = true;
        while (!release)
            QThread::msleep(5);
    };
    auto model = std::make_unique<AppModel>(std::move(services), openTestLibrary(h.data.path()), nullptr,
                                            AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    auto letGo = qScopeGuard([&] { release = true; });
    const QStringList words{"alcachofa", "017", "025", "033", "zanahoria", "berenjenas", "rabanito"};
    // Per word: the titles the palette finds, and those the list's filter keeps.
    const auto answers = [&] {
        QList<QStringList> out;
        for (const QString& word : words) {
            model->setSearchQuery(word);
            QStringList found;
            for (const LocalSearchResult& r : model->searchResults())
                if (r.kind == LocalSearchResult::Kind::meeting)
                    found << r.title;
            found.sort();
            QStringList kept;
            const std::vector<Meeting>& listed = model->meetings();
            const std::vector<bool> match =
                MeetingListFilter::matching(model->meetingIndex(), listed, MeetingListFilter::needle(model->meetingIndex(), word));
            for (size_t i = 0; i < listed.size(); ++i)
                if (match[i])
                    kept << listed[i].title;
            kept.sort();
            out << found << kept;
        }
        return out;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held && model->isSearchComplete(), 30000);
    QVERIFY(model->isLoadingMeetings());
    const QList<QStringList> beforeChecked = answers();
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingMeetings(), 30000);
    QVERIFY(model->isSearchComplete());
    QCOMPARE(model->meetings().size(), meetings.size() - 1);
    const QList<QStringList> afterLoad = answers();
    // The words of meetings unchanged on disk answer alike before and after.
    for (qsizetype w = 0; w < 4; ++w) {
        QStringList before = beforeChecked[2 * w], beforeKept = beforeChecked[2 * w + 1];
        before.removeAll(meetings[gone].title);
        beforeKept.removeAll(meetings[gone].title);
        QVERIFY2(!before.isEmpty(), qPrintable(words[w]));
        QCOMPARE(before, afterLoad[2 * w]);
        QCOMPARE(beforeKept, afterLoad[2 * w + 1]);
    }
    // Before the folders were checked: the library as the last launch left it (the
    // gone folder may be told already: the folders are listed first).
    const QStringList editedTitle{meetings[edited].title};
    QCOMPARE(beforeChecked[8], editedTitle);  // zanahoria
    QCOMPARE(beforeChecked[9], editedTitle);
    // After: the edited meeting by its new words only, the gone one nowhere.
    for (qsizetype k : {8, 9, 12, 13})
        QVERIFY2(afterLoad[k].isEmpty(), qPrintable(words[k / 2]));
    QCOMPARE(afterLoad[10], editedTitle);
    QCOMPARE(afterLoad[11], editedTitle);
    QCOMPARE(afterLoad[0], QStringList{meetings[kept].title});
}

QTEST_GUILESS_MAIN(AppModelStartupTest)
#include "tst_app_model_startup.moc"
