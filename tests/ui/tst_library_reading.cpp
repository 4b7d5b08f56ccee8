// While the library is read at start-up, no view says it is empty or that a search
// found nothing: they show what is read so far and that reading goes on, and a
// search typed meanwhile answers for every meeting once the reading ends.
#include "ViewFixture.h"

#include "UiTestSupport.h"
#include "directory/CompaniesView.h"
#include "directory/PeopleView.h"
#include "directory/TasksView.h"
#include "home/HomeView.h"
#include "kit/ListPage.h"
#include "kit/ViewKit.h"
#include "meeting/MeetingBrowserView.h"
#include "sales/SalesTodayView.h"
#include "search/GlobalSearchView.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"
#include "store/ConcurrentMeetingLoad.h"
#include "store/MeetingIndexFile.h"
#include "store/MeetingLoadCache.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <condition_variable>
#include <map>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>

namespace {
constexpr int meetingCount = 48;
// Every fourth meeting speaks of the word searched for.
constexpr int matchingCount = meetingCount / 4;
const QString searched = QStringLiteral("zanahoria");

// Holds the reading threads after the first few folders until released.
struct ReadingGate {
    std::mutex lock;
    std::condition_variable opened;
    int passed = 0;
    int allowed = 0;
    bool released = false;

    void pass()
    {
        std::unique_lock held(lock);
        ++passed;
        opened.wait(held, [&] { return released || passed <= allowed; });
    }
    void release()
    {
        {
            std::lock_guard held(lock);
            released = true;
        }
        opened.notify_all();
    }
};

// Holds each thread that passes it after its first `allowed` passes, until released.
struct ThreadGate {
    std::mutex lock;
    std::condition_variable opened;
    std::map<std::thread::id, int> passes;
    int allowed = 0;
    int held = 0;
    bool released = false;

    void pass()
    {
        std::unique_lock locked(lock);
        if (++passes[std::this_thread::get_id()] <= allowed)
            return;
        ++held;
        opened.wait(locked, [&] { return released; });
    }
    void release()
    {
        {
            std::lock_guard locked(lock);
            released = true;
        }
        opened.notify_all();
    }
};

std::vector<Meeting> libraryMeetings()
{
    std::vector<Meeting> out;
    for (int i = 0; i < meetingCount; ++i) {
        Meeting m = testMeeting(QStringLiteral("Reunión %1").arg(i), Timestamp::fromReferenceSeconds(700000000 + i * 3600));
        m.transcript = CompactText(i % 4 == 0 ? QStringLiteral("Hablamos del precio de la %1 para el lunes.").arg(searched)
                                              : QStringLiteral("Repasamos el calendario del proyecto."));
        m.participants.push_back(Participant{QUuid::createUuid(), QStringLiteral("Persona %1").arg(i),
                                             std::nullopt, QStringLiteral("Empresa %1").arg(i)});
        MeetingSummary summary;
        summary.markdown = QStringLiteral("Notas");
        summary.actionItems.push_back(ActionItem{QUuid::createUuid(), QStringLiteral("Tarea %1").arg(i), {}, {}, false});
        m.summary = summary;
        out.push_back(std::move(m));
    }
    return out;
}

// A library on disk whose model reads it aside, through the gate.
struct SlowLibrary {
    QTemporaryDir data;
    AppTestHandles handles;
    std::shared_ptr<ReadingGate> gate = std::make_shared<ReadingGate>();
    std::unique_ptr<AppModel> model;

    explicit SlowLibrary(int allowed)
    {
        for (const Meeting& m : libraryMeetings())
            writeTestMeeting(data.path(), m);
        gate->allowed = allowed;
        AppServices services = makeTestServices(handles, data.path() + QStringLiteral("/Merivane"));
        services.afterMeetingFolderRead = [gate = gate] { gate->pass(); };
        model = std::make_unique<AppModel>(std::move(services), openTestLibrary(data.path()), nullptr,
                                           AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    }
    ~SlowLibrary()
    {
        gate->release(); // the model waits for its reading when destroyed
        model.reset();
    }
};

// Written a minute ago: settled, as between two launches, so the cache keeps it.
void age(const QString& meetingsRoot, const Meeting& m)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    const QString file = meetingsRoot + QLatin1Char('/') + m.directoryName + QStringLiteral("/meeting.json");
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
}

// A library whose start-up cache holds every meeting; since it was written one
// meeting changed on disk, one was deleted and one's folder was renamed. The model
// reads it aside and is held before the words of the meetings reach the word
// indexes, or (`holdChecks`) once the first folder was checked.
struct CachedLibrary {
    QTemporaryDir data;
    AppTestHandles handles;
    std::shared_ptr<ReadingGate> gate = std::make_shared<ReadingGate>();
    std::unique_ptr<AppModel> model;
    Meeting changed, deleted, renamed;

    explicit CachedLibrary(bool holdChecks = false)
    {
        std::vector<Meeting> meetings = libraryMeetings();
        for (const Meeting& m : meetings)
            writeTestMeeting(data.path(), m);
        const MeetingStore store = openTestLibrary(data.path()).store.meetings();
        const auto names = store.meetingFolderNames();
        QVERIFY(names && names->size() == size_t(meetingCount));
        std::vector<Meeting> mentioning, others;
        for (const QString& name : *names) {
            const auto read = store.loadFolder(name);
            QVERIFY(read.meeting);
            age(store.rootPath(), *read.meeting);
            (read.meeting->transcript.toString().contains(searched) ? mentioning : others).push_back(*read.meeting);
        }
        // Writes the cache; what the load put into its index is not what the model will have.
        MeetingIndex scratch;
        QVERIFY(loadMeetingsConcurrently(store, scratch));

        // One that did not mention the word now does; one that did is gone.
        changed = others.at(5);
        changed.title = QStringLiteral("Reunión cambiada");
        changed.transcript = CompactText(QStringLiteral("Ahora hablamos de la %1 también.").arg(searched));
        QVERIFY(store.save(changed));
        age(store.rootPath(), changed);
        deleted = mentioning.at(2);
        QVERIFY(QDir(store.rootPath() + QLatin1Char('/') + deleted.directoryName).removeRecursively());
        renamed = others.at(7);
        renamed.directoryName += QStringLiteral(" (movida)");
        QVERIFY(QDir(store.rootPath()).rename(others.at(7).directoryName, renamed.directoryName));

        gate->allowed = holdChecks ? 1 : 0;
        AppServices services = makeTestServices(handles, data.path() + QStringLiteral("/Merivane"));
        if (holdChecks)
            services.afterMeetingFolderRead = [gate = gate] { gate->pass(); };
        else
            services.beforeMeetingWordsIndexed = [gate = gate] { gate->pass(); };
        model = std::make_unique<AppModel>(std::move(services), openTestLibrary(data.path()), nullptr,
                                           AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    }
    ~CachedLibrary()
    {
        gate->release();
        model.reset();
    }
};

// A library whose start-up cache holds every meeting but whose index file is gone (as
// after the index file's version changed): the launch fills both word indexes from the
// cache, each fill held once it read `allowed` meetings' words, as a cold disk holds it.
struct UnindexedLibrary {
    QTemporaryDir data;
    AppTestHandles handles;
    std::shared_ptr<ThreadGate> gate = std::make_shared<ThreadGate>();
    std::unique_ptr<AppModel> model;

    explicit UnindexedLibrary(int allowed)
    {
        for (const Meeting& m : libraryMeetings())
            writeTestMeeting(data.path(), m);
        const MeetingStore store = openTestLibrary(data.path()).store.meetings();
        const auto names = store.meetingFolderNames();
        QVERIFY(names && names->size() == size_t(meetingCount));
        for (const QString& name : *names) {
            const auto read = store.loadFolder(name);
            QVERIFY(read.meeting);
            age(store.rootPath(), *read.meeting);
        }
        MeetingIndex scratch;
        QVERIFY(loadMeetingsConcurrently(store, scratch));
        const QString indexFile = MeetingIndexFile::pathBeside(MeetingLoadCache::defaultPath(store.rootPath()));
        QVERIFY(QFile::exists(indexFile));
        QVERIFY(QFile::remove(indexFile));

        gate->allowed = allowed;
        AppServices services = makeTestServices(handles, data.path() + QStringLiteral("/Merivane"));
        services.beforeMeetingWordsRead = [gate = gate] { gate->pass(); };
        model = std::make_unique<AppModel>(std::move(services), openTestLibrary(data.path()), nullptr,
                                           AppModel::DefaultLibrary::open, AppModel::MeetingLoad::inBackground);
    }
    ~UnindexedLibrary()
    {
        gate->release();
        model.reset();
    }
};

// Every view that would say the library is empty, over one model.
struct Views {
    MeetingBrowserView browser;
    GlobalSearchView palette;
    HomeView home;
    PeopleView people;
    CompaniesView companies;
    TasksView tasks;
    SalesTodayView today;

    explicit Views(AppModel& model)
        : browser(model), palette(model), home(model), people(model, {}), companies(model, {}), tasks(model, false),
          today(model)
    {
    }

    // What each view shows that would claim the library empty or a search fruitless.
    QStringList emptyClaims() const
    {
        QStringList claims;
        if (browser.isShowingEmptyState() && browser.emptyState()->title() != LibraryReading::title())
            claims << QStringLiteral("browser: ") + browser.emptyState()->title();
        if (browser.countLabel()->text() == QStringLiteral("0"))
            claims << QStringLiteral("browser count 0");
        if (palette.content() == GlobalSearchView::Content::noResults)
            claims << QStringLiteral("palette: ") + palette.noResultsTitle();
        if (home.emptyNotesState())
            claims << QStringLiteral("home: empty notes");
        if (people.isShowingEmptyState() && people.emptyState()->title() != LibraryReading::title())
            claims << QStringLiteral("people: ") + people.emptyState()->title();
        if (companies.isShowingEmptyState() && companies.emptyState()->title() != LibraryReading::title())
            claims << QStringLiteral("companies: ") + companies.emptyState()->title();
        if (tasks.isShowingEmptyState() && tasks.emptyState()->title() != LibraryReading::title())
            claims << QStringLiteral("tasks: ") + tasks.emptyState()->title();
        if (today.isShowingEmptyState() && today.emptyState()->title() != LibraryReading::title())
            claims << QStringLiteral("today: ") + today.emptyState()->title();
        return claims;
    }
    void refresh()
    {
        palette.refresh();
        home.rebuild();
        today.rebuild();
    }
};

int meetingHits(const GlobalSearchView& palette)
{
    int n = 0;
    for (const LocalSearchResult& hit : palette.hitModel()->hits())
        n += hit.meetingID ? 1 : 0;
    return n;
}
} // namespace

class LibraryReadingTest : public QObject {
    Q_OBJECT
private slots:
    void nothingReadYetIsNoEmptyLibrary();
    void meetingsReadSoFarAreShownAndSearchesCompleteAtTheEnd();
    void chatAskedWhileReadingIsAnsweredFromEveryMeeting();
    void cachedMeetingsAreListedBeforeTheirWordsAreIndexed();
    void cachedMeetingsAreListedBeforeTheirFoldersAreChecked();
    void filterTypedWhileTheIndexesFillIsAnsweredAtOnce();
    void readingCountGroupsThousands_data();
    void readingCountGroupsThousands();
    void pictures_data();
    void pictures();
};

void LibraryReadingTest::nothingReadYetIsNoEmptyLibrary()
{
    // The reading is held before any meeting reaches the model.
    SlowLibrary lib(0);
    AppModel& model = *lib.model;
    QVERIFY(model.isLoadingMeetings());
    model.setSearchQuery(searched);
    Views views(model);
    views.refresh();
    QVERIFY(model.meetings().empty());

    QCOMPARE(views.emptyClaims(), QStringList());
    QVERIFY(views.browser.isShowingEmptyState());
    QCOMPARE(views.browser.emptyState()->title(), LibraryReading::title());
    QCOMPARE(views.palette.content(), GlobalSearchView::Content::reading);
    QVERIFY(views.home.readingNotes());
    QVERIFY(views.people.isShowingEmptyState());
    QCOMPARE(views.people.emptyState()->title(), LibraryReading::title());
    QCOMPARE(views.tasks.emptyState()->title(), LibraryReading::title());

    // Once the count is known, the views name it.
    QTRY_VERIFY_WITH_TIMEOUT(model.expectedMeetingCount() == meetingCount, 30000);
    views.refresh();
    const QString ofAll = QStringLiteral(" de %1").arg(meetingCount);
    QVERIFY2(views.browser.countLabel()->text().endsWith(ofAll), qPrintable(views.browser.countLabel()->text()));
    QCOMPARE(views.emptyClaims(), QStringList());

    lib.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingMeetings(), 30000);
    ViewTest::drainEvents();
    QCOMPARE(model.loadedMeetingCount(), qsizetype(meetingCount));
    QCOMPARE(views.browser.countLabel()->text(), QString::number(meetingCount));
    QCOMPARE(meetingHits(views.palette), matchingCount);
    QVERIFY(views.palette.readingNote()->isHidden());
    QVERIFY(!views.home.readingNotes());
    QVERIFY(views.home.history());
    // Nobody went anywhere meanwhile: the start opens on the newest meeting, as always.
    QCOMPARE(model.selectedMeetingID(), std::optional<QUuid>(model.meetings().front().id));
}

void LibraryReadingTest::meetingsReadSoFarAreShownAndSearchesCompleteAtTheEnd()
{
    // A few meetings are read, then the reading is held: the views show those and
    // say that reading goes on; searches typed now answer for all at the end.
    SlowLibrary lib(6);
    AppModel& model = *lib.model;
    Views views(model);
    QTRY_VERIFY_WITH_TIMEOUT(model.meetings().size() >= 6, 30000);
    QVERIFY(model.isLoadingMeetings());
    QVERIFY(model.meetings().size() < size_t(meetingCount));
    // Delivered newest first, as the whole library is.
    QVERIFY(std::is_sorted(model.meetings().begin(), model.meetings().end(),
                           [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; }));
    ViewTest::drainEvents();
    views.refresh();

    QCOMPARE(views.emptyClaims(), QStringList());
    QVERIFY(!views.browser.isShowingEmptyState());
    QVERIFY(views.browser.listModel()->rowCount() >= 6);
    const QRegularExpression reading(QStringLiteral("^\\d+ de %1$").arg(meetingCount));
    QVERIFY2(reading.match(views.browser.countLabel()->text()).hasMatch(), qPrintable(views.browser.countLabel()->text()));
    QVERIFY(views.home.history());
    QVERIFY(views.home.readingNotes());
    QVERIFY(!views.people.isShowingEmptyState());
    QVERIFY(!views.tasks.isShowingEmptyState());

    // Typed while reading: in the palette, and in the list's filter. Whatever was
    // read of the matching meetings shows; none found yet is no "Sin resultados".
    model.setSearchQuery(searched);
    views.browser.setSearchText(searched);
    ViewTest::drainEvents();
    QCOMPARE(views.emptyClaims(), QStringList());
    QVERIFY(meetingHits(views.palette) < matchingCount);
    QVERIFY(views.palette.content() == GlobalSearchView::Content::reading || !views.palette.readingNote()->isHidden());
    QVERIFY(views.browser.filteredMeetingIDs().size() < size_t(matchingCount));
    QVERIFY2(views.browser.countLabel()->text().endsWith(QStringLiteral("…")),
             qPrintable(views.browser.countLabel()->text()));

    // The user opened the list while it filled: the end of the reading leaves them there.
    model.setSelectedDestination(SidebarDestination::meetings());
    lib.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingMeetings(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(meetingHits(views.palette), matchingCount, 30000);
    QCOMPARE(model.selectedMeetingID(), std::nullopt);
    QCOMPARE(model.selectedDestination(), std::optional<SidebarDestination>(SidebarDestination::meetings()));
    QTRY_VERIFY_WITH_TIMEOUT(!views.browser.isFiltering(), 30000);
    ViewTest::drainEvents();
    QCOMPARE(model.meetings().size(), size_t(meetingCount));
    QCOMPARE(views.browser.filteredMeetingIDs().size(), size_t(matchingCount));
    QCOMPARE(views.browser.countLabel()->text(), QString::number(matchingCount));
    QCOMPARE(views.palette.content(), GlobalSearchView::Content::hits);
    QVERIFY(views.palette.readingNote()->isHidden());
    QCOMPARE(views.people.listView()->model()->rowCount(), meetingCount);
    QCOMPARE(views.companies.listView()->model()->rowCount(), meetingCount);
    QCOMPARE(views.tasks.listView()->model()->rowCount(), meetingCount);
    // Each meeting once, however it arrived.
    QSet<QUuid> ids;
    for (const Meeting& m : model.meetings())
        ids.insert(m.id);
    QCOMPARE(ids.size(), qsizetype(meetingCount));
}

void LibraryReadingTest::cachedMeetingsAreListedBeforeTheirWordsAreIndexed()
{
    CachedLibrary lib;
    if (QTest::currentTestFailed())
        return;
    AppModel& model = *lib.model;
    Views views(model);
    const size_t onDisk = size_t(meetingCount) - 1;
    // Every meeting is listed while the words are still being indexed: held
    // before the indexing, once every folder was checked and taken.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard held(lib.gate->lock);
        return lib.gate->passed == 1;
    }(), 30000);
    ViewTest::drainEvents();
    QCOMPARE(model.meetings().size(), onDisk);
    QVERIFY(model.isLoadingMeetings());
    const Meeting* unchanged = model.meeting(model.meetings().back().id);
    QVERIFY(unchanged && unchanged->id != lib.changed.id);
    // An unchanged meeting is searchable from the stored index at once; the changed
    // one waits for its words.
    QVERIFY(model.meetingIndex().searchWords().isCurrent(*unchanged));
    const Meeting* changedNow = model.meeting(lib.changed.id);
    QVERIFY(changedNow && !model.meetingIndex().searchWords().isCurrent(*changedNow));
    // The checks of each file already corrected what the cache held.
    QCOMPARE(model.meeting(lib.deleted.id), nullptr);
    QVERIFY(model.meeting(lib.changed.id));
    QCOMPARE(model.meeting(lib.changed.id)->title, lib.changed.title);
    QCOMPARE(model.meeting(lib.renamed.id)->directoryName, lib.renamed.directoryName);
    ViewTest::drainEvents();
    views.refresh();
    QCOMPARE(views.emptyClaims(), QStringList());
    QVERIFY(!views.browser.isShowingEmptyState());
    QCOMPARE(views.browser.listModel()->rowCount(), int(onDisk));
    QCOMPARE(views.browser.countLabel()->text(), QStringLiteral("%1 de %1").arg(onDisk));
    QVERIFY(views.home.history());
    QVERIFY(views.home.readingNotes());

    // Searches typed now answer for every meeting listed: the stored indexes hold the
    // unchanged ones, and the changed one, already replaced by what its file holds, is
    // found by its new words as it is searched. The list still says it is being read.
    QVERIFY(model.isSearchComplete());
    model.setSearchQuery(searched);
    views.browser.setSearchText(searched);
    ViewTest::drainEvents();
    QTRY_VERIFY_WITH_TIMEOUT(!views.browser.isFiltering(), 30000);
    ViewTest::drainEvents();
    QCOMPARE(views.emptyClaims(), QStringList());
    QCOMPARE(views.palette.content(), GlobalSearchView::Content::hits);
    QVERIFY(views.palette.readingNote()->isHidden());
    QCOMPARE(meetingHits(views.palette), matchingCount);
    QCOMPARE(views.browser.filteredMeetingIDs().size(), size_t(matchingCount));
    QCOMPARE(views.browser.countLabel()->text(), QStringLiteral("%1…").arg(matchingCount));
    // Saved meanwhile: the end of the load keeps it.
    Meeting edited = *model.meeting(unchanged->id);
    edited.title = QStringLiteral("Renombrada mientras se indexa");
    model.saveMeeting(edited);

    lib.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingMeetings(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!views.browser.isFiltering(), 30000);
    ViewTest::drainEvents();
    // Equal to a load of the library's files without a cache, the edit included.
    const auto fresh = openTestLibrary(lib.data.path()).store.meetings().loadAll();
    QVERIFY(fresh);
    QCOMPARE(fresh->meetings.size(), onDisk);
    QCOMPARE(model.meetings().size(), onDisk);
    for (const Meeting& m : fresh->meetings) {
        const Meeting* held = model.meeting(m.id);
        QVERIFY2(held && *held == m, qPrintable(m.title));
    }
    QCOMPARE(model.meeting(edited.id)->title, edited.title);
    // The words of the library as read are indexed in the background once the reading ends.
    QTRY_VERIFY_WITH_TIMEOUT(model.meetingIndex().searchWords().isCurrent(*model.meeting(edited.id)), 30000);
    // The deleted meeting mentioned the word; the changed one now does.
    QCOMPARE(meetingHits(views.palette), matchingCount);
    QCOMPARE(views.browser.filteredMeetingIDs().size(), size_t(matchingCount));
    QCOMPARE(views.browser.countLabel()->text(), QString::number(matchingCount));
}

void LibraryReadingTest::cachedMeetingsAreListedBeforeTheirFoldersAreChecked()
{
    // A cold disk takes seconds to look at every folder: the library as the cache
    // holds it is listed first, and what changed since is mended as it is found.
    CachedLibrary lib(true);
    if (QTest::currentTestFailed())
        return;
    AppModel& model = *lib.model;
    Views views(model);
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard held(lib.gate->lock);
        return lib.gate->passed >= 2; // one folder checked, the others held
    }(), 30000);
    // Every meeting whose folder is still there is listed (those gone leave at once:
    // the folders' names are known first); the one renamed is read as a new folder.
    const auto fresh = openTestLibrary(lib.data.path()).store.meetings().loadAll();
    QVERIFY(fresh);
    QCOMPARE(fresh->meetings.size(), size_t(meetingCount) - 1);
    const auto listedAll = [&] {
        for (const Meeting& m : fresh->meetings)
            if (m.id != lib.renamed.id && !model.meeting(m.id))
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listedAll(), 30000);
    QVERIFY(model.isLoadingMeetings());
    QVERIFY(model.meetings().size() >= size_t(meetingCount) - 2);
    ViewTest::drainEvents();
    views.refresh();
    QCOMPARE(views.emptyClaims(), QStringList());
    QCOMPARE(views.browser.listModel()->rowCount(), int(model.meetings().size()));
    // Edited while the folders are checked: saved onto the file, and kept.
    const Meeting* listed = nullptr;
    for (const Meeting& m : model.meetings())
        if (m.id != lib.changed.id && m.id != lib.deleted.id && m.id != lib.renamed.id)
            listed = &m;
    Meeting edited = *listed;
    edited.title = QStringLiteral("Renombrada mientras se comprueba");
    model.saveMeeting(edited);

    lib.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingMeetings(), 30000);
    ViewTest::drainEvents();
    const auto now = openTestLibrary(lib.data.path()).store.meetings().loadAll();
    QVERIFY(now);
    QCOMPARE(model.meetings().size(), now->meetings.size());
    for (const Meeting& m : now->meetings) {
        const Meeting* held = model.meeting(m.id);
        QVERIFY2(held && *held == m, qPrintable(m.title));
    }
    QCOMPARE(model.meeting(edited.id)->title, edited.title);
    QCOMPARE(model.meeting(lib.changed.id)->title, lib.changed.title);
    QCOMPARE(model.meeting(lib.renamed.id)->directoryName, lib.renamed.directoryName);
    QCOMPARE(model.meeting(lib.deleted.id), nullptr);
    QVERIFY(!model.noticeMessage());
    ViewTest::drainEvents();
    views.refresh();
    QCOMPARE(views.browser.listModel()->rowCount(), meetingCount - 1);
}

void LibraryReadingTest::chatAskedWhileReadingIsAnsweredFromEveryMeeting()
{
    // None of the meetings speaking of the word is read when it is asked: the answer
    // waits for the reading (the cloud refuses: the local answer is given).
    SlowLibrary lib(0);
    AppModel& model = *lib.model;
    model.sendChat(searched);
    QVERIFY(model.isChatResponding());
    QTRY_VERIFY_WITH_TIMEOUT(model.expectedMeetingCount() == meetingCount, 30000);
    ViewTest::drainEvents();
    QVERIFY(model.isChatResponding());
    QCOMPARE(model.chatThreads().front().messages.size(), size_t(1));

    lib.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isChatResponding(), 30000);
    const std::vector<ChatMessage>& messages = model.chatThreads().front().messages;
    QCOMPARE(messages.size(), size_t(2));
    QCOMPARE(messages.back().role, ChatMessage::Role::assistant);
    QVERIFY(messages.back().text != ExtractiveInsightsEngine::noEvidenceAnswer);
    QVERIFY2(messages.back().text.contains(searched), qPrintable(messages.back().text));
}

void LibraryReadingTest::filterTypedWhileTheIndexesFillIsAnsweredAtOnce()
{
    // Both fills are held as they read a meeting's words, a few meetings in: the
    // filter typed now is answered without waiting for them (on the window's thread,
    // so a filter that waited for the fill would never return), for the meetings
    // indexed so far, saying the search goes on; and completed once the fill ends.
    const int allowed = 16;
    UnindexedLibrary lib(allowed);
    if (QTest::currentTestFailed())
        return;
    AppModel& model = *lib.model;
    MeetingBrowserView browser(model);
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard held(lib.gate->lock);
        return lib.gate->held == 2; // the filter's fill and the search's
    }(), 30000);
    ViewTest::drainEvents();
    QCOMPARE(model.meetings().size(), size_t(meetingCount));
    QVERIFY(model.isLoadingMeetings());
    QVERIFY(!model.isSearchComplete());
    MeetingWordIndex& filterWords = model.meetingIndex().filterWords();
    const QString phrase = QStringLiteral("la ") + searched;
    for (const QString& typed : {searched, phrase}) {
        browser.setSearchText(typed);
        QTRY_VERIFY_WITH_TIMEOUT(!browser.isFiltering(), 30000);
        ViewTest::drainEvents();
        // What it covers is answered as the end will answer it; nothing else is shown.
        int covered = 0;
        QSet<QUuid> expected;
        for (const Meeting& m : model.meetings()) {
            if (!filterWords.isCurrent(m))
                continue;
            ++covered;
            if (m.transcript.toString().contains(searched))
                expected.insert(m.id);
        }
        QCOMPARE(covered, allowed);
        const std::vector<QUuid> shown = browser.filteredMeetingIDs();
        QCOMPARE(QSet<QUuid>(shown.begin(), shown.end()), expected);
        QCOMPARE(browser.countLabel()->text(),
                 expected.isEmpty() ? QStringLiteral("…") : QStringLiteral("%1…").arg(expected.size()));
    }

    lib.gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingMeetings(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!browser.isFiltering(), 30000);
    ViewTest::drainEvents();
    QCOMPARE(browser.searchText(), phrase);
    QCOMPARE(browser.filteredMeetingIDs().size(), size_t(matchingCount));
    QCOMPARE(browser.countLabel()->text(), QString::number(matchingCount));
}

void LibraryReadingTest::readingCountGroupsThousands_data()
{
    QTest::addColumn<qsizetype>("read");
    QTest::addColumn<qsizetype>("all");
    QTest::addColumn<QString>("text");
    QTest::newRow("small") << qsizetype(0) << qsizetype(48) << QStringLiteral("0 de 48");
    QTest::newRow("thousands") << qsizetype(1240) << qsizetype(20000) << QStringLiteral("1.240 de 20.000");
    QTest::newRow("edge") << qsizetype(999) << qsizetype(1000) << QStringLiteral("999 de 1.000");
    QTest::newRow("millions") << qsizetype(1234567) << qsizetype(50000) << QStringLiteral("1.234.567 de 50.000");
}

void LibraryReadingTest::readingCountGroupsThousands()
{
    // The count as the views write it: thousands set apart with a dot.
    QFETCH(qsizetype, read);
    QFETCH(qsizetype, all);
    QFETCH(QString, text);
    QCOMPARE(LibraryReading::progress(read, all), text);
}

void LibraryReadingTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("allowed");
    QTest::newRow("none-light") << false << 0;
    QTest::newRow("none-dark") << true << 0;
    QTest::newRow("some-light") << false << 6;
    QTest::newRow("some-dark") << true << 6;
}

void LibraryReadingTest::pictures()
{
    QFETCH(bool, dark);
    QFETCH(int, allowed);
    UiTest::applyLook(dark);
    SlowLibrary lib(allowed);
    AppModel& model = *lib.model;
    // None: taken before the first meetings read reach the model.
    if (allowed)
        QTRY_VERIFY_WITH_TIMEOUT(model.meetings().size() >= size_t(allowed), 30000);
    model.setSearchQuery(allowed ? QStringLiteral("qqqz") : searched);
    Views views(model);
    for (QWidget* view : {static_cast<QWidget*>(&views.browser), static_cast<QWidget*>(&views.home),
                          static_cast<QWidget*>(&views.people)}) {
        view->resize(900, 640);
        view->show();
    }
    views.palette.show();
    views.refresh();
    // Posted events only (the layouts): a timer's turn would bring the first meetings.
    if (allowed)
        ViewTest::drainEvents();
    else
        QCoreApplication::sendPostedEvents();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(UiTest::savePicture(views.browser, QStringLiteral("reading-browser-") + tag));
    QVERIFY(UiTest::savePicture(views.palette, QStringLiteral("reading-palette-") + tag));
    QVERIFY(UiTest::savePicture(views.home, QStringLiteral("reading-home-") + tag));
    QVERIFY(UiTest::savePicture(views.people, QStringLiteral("reading-people-") + tag));
    UiTest::applyLook(false);
}

QTEST_MAIN(LibraryReadingTest)
#include "tst_library_reading.moc"
