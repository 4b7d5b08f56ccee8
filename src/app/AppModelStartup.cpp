// Start-up: the library is read (before any view sees the model, or aside while
// the window comes up); what an earlier run left half-done is repaired; then the
// calendar, call detection and connection checks begin.
#include "AppModel.h"
#include "AppServices.h"
#include "SavedAtQuitMark.h"
#include "audio/AudioBackgroundCall.h"
#include "audio/AudioFileReader.h"
#include "audio/TrackRecovery.h"
#include "clock/Clock.h"
#include "engines/ExtractiveInsightsEngine.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "search/MeetingListFilter.h"
#include "store/ConcurrentMeetingLoad.h"
#include "store/FileIO.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <qcoro/qcorofuture.h>
#include <mutex>
#include <utility>

namespace {
// The most meetings whose local-answer texts the start-up prepares (see warmSearchMemos).
constexpr size_t localAnswerWarmLimit = 1500;
// How often the meetings read so far join the list: every view goes over the whole
// list when it changes, so the pause grows with what that took.
constexpr int readSoFarFirstMs = 250;
constexpr int readSoFarLongestMs = 2000;
const QString libraryOpenPrefix = QStringLiteral("No se pudo abrir la biblioteca local: ");
const QString interruptedMessage =
    QStringLiteral("La operación anterior se interrumpió. El audio preservado puede reprocesarse.");

// Where the meeting's audio ends on its timeline: the longest track, from its start offset.
double recordedSeconds(const Meeting& meeting, const MeetingStore& store)
{
    double end = 0;
    const std::pair<std::optional<QString>, double> tracks[] = {
        {meeting.microphoneFileName, meeting.microphoneStartOffset},
        {meeting.systemAudioFileName, meeting.systemAudioStartOffset}};
    for (const auto& [name, offset] : tracks) {
        if (!name)
            continue;
        const auto url = store.fileURL(*name, meeting);
        if (!url)
            continue;
        const QString path = url->toLocalFile();
        double seconds = 0;
        if (FileIO::exists(path)) {
            if (auto reader = AudioFileReader::open(path))
                seconds = (*reader)->duration();
        }
        if (std::isfinite(seconds) && seconds > 0)
            end = std::max(end, std::max(0.0, offset) + seconds);
    }
    return end;
}
// Recordings that the quit path saved unprocessed are processed after the next
// start, one at a time. The waiting list lives with the model as a child object.
class SavedRecordingQueue : public QObject {
public:
    explicit SavedRecordingQueue(AppModel& model) : QObject(&model), m_model(model)
    {
        connect(&model, &AppModel::processingMeetingIDChanged, this, &SavedRecordingQueue::next, Qt::QueuedConnection);
    }
    void add(const QUuid& id)
    {
        if (!m_waiting.contains(id))
            m_waiting.append(id);
    }
    void next()
    {
        while (!m_waiting.isEmpty() && !m_model.processingMeetingID()) {
            const QUuid id = m_waiting.takeFirst();
            // Processed, removed or recorded anew meanwhile: nothing left to do for it.
            const Meeting* m = m_model.meeting(id);
            if (m && isWaiting(m_model, *m))
                m_model.processMeeting(id);
        }
    }
    static bool isWaiting(const AppModel& model, const Meeting& meeting)
    {
        return mayWait(model, meeting) && SavedAtQuitMark::isSet(model.libraryStore()->meetings(), meeting);
    }
    static bool mayWait(const AppModel& model, const Meeting& meeting)
    {
        return meeting.status == Meeting::Status::recorded && model.activeMeetingID() != meeting.id
            && model.libraryStore();
    }

private:
    AppModel& m_model;
    QList<QUuid> m_waiting;
};

void queueRecordingsSavedAtQuit(AppModel& model)
{
    if (!model.libraryStore())
        return;
    SavedRecordingQueue* queue = nullptr;
    for (QObject* child : model.children())
        if (auto* q = dynamic_cast<SavedRecordingQueue*>(child))
            queue = q;
    // Every recorded meeting of the library is asked about: from its folder held open.
    const FileIO::HeldFolder root(model.libraryStore()->meetings().rootPath());
    for (const Meeting& m : model.meetings()) {
        if (!SavedRecordingQueue::mayWait(model, m) || !SavedAtQuitMark::isSetIn(root, m))
            continue;
        if (!queue)
            queue = new SavedRecordingQueue(model);
        queue->add(m.id);
    }
    // From the event loop: the model may still be under construction here.
    if (queue)
        QMetaObject::invokeMethod(queue, &SavedRecordingQueue::next, Qt::QueuedConnection);
}
// A meeting in two folders: the folders are read in any order, so the list may
// have taken it from the copy's folder first. Those are replaced by the meeting
// from the folder the whole load lists it from, as on every other launch.
bool replaceCopiesListed(std::vector<Meeting>& listed, const std::vector<MeetingStore::UnreadableMeeting>& reported,
                         const std::vector<Meeting>& read, const QString& meetingsRoot)
{
    const QString root = meetingsRoot + QLatin1Char('/');
    QSet<QString> copies;
    for (const auto& bad : reported)
        if (bad.error.kind() == StoreError::Kind::duplicateMeeting && bad.directoryPath.startsWith(root))
            copies.insert(bad.directoryPath.mid(root.size()));
    if (copies.isEmpty())
        return false;
    bool replaced = false;
    for (Meeting& m : listed) {
        if (!copies.contains(m.directoryName))
            continue;
        const auto kept = std::find_if(read.begin(), read.end(), [&](const Meeting& r) { return r.id == m.id; });
        if (kept != read.end()) {
            m = *kept;
            replaced = true;
        }
    }
    return replaced;
}
} // namespace

AppModel::AppModel(AppServices services, std::optional<OpenedLibrary> library, QObject* parent,
                   DefaultLibrary whenNone, MeetingLoad meetingLoad)
    : AppModelActions(parent)
    , m_services(std::make_unique<AppServices>(std::move(services)))
    , m_audioPlayer(std::make_unique<MeetingPlayback>(m_services->audioPlayer.get()))
{
    if (m_services->notificationService)
        m_services->notificationService->registerMeetingActions();
    // The banner and the panel card appear with the reminder, not at the monitor's next tick.
    if (auto* center = qobject_cast<FreedesktopNotificationCenter*>(m_services->notificationCenter.get()))
        connect(center, &FreedesktopNotificationCenter::scheduledRequestFired, this,
                [this] { evaluateMeetingRecommendation(); });
    connect(this, &AppModel::calendarEventsChanged, this, &AppModel::evaluateMeetingRecommendation);
    // The player stops on its own when the sound output fails (a hung or lost server):
    // said, or the play button would seem to do nothing.
    connect(m_audioPlayer.get(), &MeetingPlayback::playbackFailed, this,
            [this](const QString& description) { setNoticeMessage(description, NoticeKind::error); });

    // The window reopens where the user left it: a folder since deleted gives way to home.
    m_windowMemory = WindowMemory::read(m_services->windowMemoryFile);
    loadLibrary(std::move(library), whenNone, meetingLoad);
    if (const auto& remembered = m_windowMemory.destination) {
        const bool folderGone = remembered->kind == SidebarDestination::Kind::folder
            && std::none_of(m_folders.begin(), m_folders.end(),
                            [&](const MeetingFolder& f) { return f.id == remembered->folderID; });
        if (!folderGone)
            m_selectedDestination = *remembered;
    }
    readAccessToken();
    if (m_services->secrets) {
        // What a keyring that did not answer (stopped, or waiting on an unlock) kept
        // from the start-up is read again as soon as it answers.
        const ModelGuard self = guard();
        m_services->secrets->setAnsweringAgainHandler([self] {
            if (self)
                self->rereadWhatTheKeyringMissed();
        });
    }

    configureCallDetection();
    if (m_services->calendarService) {
        const ModelGuard self = guard();
        m_services->calendarService->observeChanges([self] {
            if (!self)
                return;
            self->noteCalendarAuthorizationStatus();
            self->refreshCalendar();
        });
        m_seenCalendarAuthorizationStatus = m_services->calendarService->authorizationStatus();
        if (m_services->calendarService->authorizationStatus() == CalendarAuthorizationStatus::fullAccess
            || m_googleOAuthConnected)
            refreshCalendar();
    }
    startCalendarMonitor();
    runStartupChecks();
}

struct AppModel::MeetingsReadSoFar {
    std::mutex lock;
    std::vector<Meeting> meetings; // read, not yet taken
    std::vector<Meeting> listed;   // listed from the cache before their folders were checked, not yet taken
    // Meetings told before that read otherwise from their files, not yet taken: each
    // listed one, then what stands in for it (none: gone).
    std::vector<std::pair<Meeting, std::optional<Meeting>>> reread;
    size_t folders = 0;
    size_t read = 0;
};

struct AppModel::MeetingLoadResult {
    Expected<MeetingStore::LoadResult, StoreError> loaded;
    QStringList problemsBefore;
    QStringList problemsAfter;
    // The meetings read, moved here from `loaded` by the reading thread: the search
    // indexes' warming shares them, and the model copies only those it does not hold.
    std::shared_ptr<const std::vector<Meeting>> searchCopy;
};

void AppModel::loadLibrary(std::optional<OpenedLibrary> library, DefaultLibrary whenNone, MeetingLoad meetingLoad)
{
    if (!library && whenNone == DefaultLibrary::none)
        return;
    if (!library) {
        auto opened = LocalLibraryStore::defaultStore();
        if (!opened) {
            setErrorMessage(libraryOpenPrefix + opened.error().description());
            return;
        }
        library.emplace(std::move(*opened));
    }
    m_libraryStore.emplace(library->store);
    m_libraryStore->setClock(&Clock::now);
    const LocalLibraryStore& store = *m_libraryStore;

    // What could not be read or copied is named once, as a notice: the rest of the
    // library is usable and the unreadable files are left as they are.
    QStringList problemsBefore;
    for (const StoreError& e : library->legacyCopyProblems)
        problemsBefore << e.description();

    std::optional<Expected<MeetingStore::LoadResult, StoreError>> meetings;
    if (meetingLoad == MeetingLoad::beforeReturning)
        meetings.emplace(loadMeetingsConcurrently(store.meetings(), *m_meetingIndex));

    // Each list file loads on its own: one unreadable file keeps its list at the
    // initial value (and the store refuses to overwrite it) while the others load.
    QStringList problemsAfter;
    auto loadList = [&](auto loaded, auto publish) {
        if (loaded)
            publish(std::move(*loaded));
        else
            problemsAfter << loaded.error().description();
    };
    loadList(store.loadFolders(), [this](auto v) { setFolders(v); });
    loadList(store.loadTemplates(), [this](auto v) { setTemplates(v); });
    loadList(store.loadSalesPlaybooks(), [this](auto v) { setSalesPlaybooks(v); });
    loadList(store.loadSettings(), [this](auto v) {
        m_settingsOnDisk = v;
        setSettings(v);
    });
    loadList(store.loadChatThreads(), [this](auto v) { setChatThreads(v); });
    if (!m_chatThreads.empty())
        setSelectedChatThreadID(m_chatThreads.front().id);

    if (!meetings) {
        startMeetingLoad(std::move(problemsBefore), std::move(problemsAfter));
        return;
    }
    MeetingLoadResult result{std::move(*meetings), std::move(problemsBefore), std::move(problemsAfter), {}};
    finishMeetingLoad(result);
    if (!m_meetings.empty())
        warmSearchMemos(std::make_shared<const std::vector<Meeting>>(m_meetings));
}

void AppModel::startMeetingLoad(QStringList problemsBefore, QStringList problemsAfter)
{
    m_selectionChosenWhileLoading = false;
    m_meetingsRevisionAtLoadStart = m_meetingsRevision;
    m_meetingsRevisionsByLoad = 0;
    setIsLoadingMeetings(true);
    m_meetingIDsSeenWhileLoading.clear();
    connect(this, &AppModel::meetingsChanged, this, [this] {
        if (m_isLoadingMeetings) {
            for (const Meeting& m : m_meetings)
                m_meetingIDsSeenWhileLoading.insert(m.id);
        }
    });

    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stopMeetingLoad = stop;
    const MeetingStore store = m_libraryStore->meetings();

    // The meetings read so far are shown while the rest is read.
    auto soFar = std::make_shared<MeetingsReadSoFar>();
    m_readSoFar = soFar;
    MeetingLoadProgress progress;
    progress.started = [soFar](size_t folders) {
        std::lock_guard lock(soFar->lock);
        soFar->folders = folders;
    };
    progress.folderRead = [soFar, pause = m_services->afterMeetingFolderRead](const Meeting* meeting) {
        std::optional<Meeting> copy;
        if (meeting)
            copy = *meeting; // its texts are shared, not copied
        {
            std::lock_guard lock(soFar->lock);
            if (copy)
                soFar->meetings.push_back(std::move(*copy));
            ++soFar->read;
        }
        if (pause)
            pause();
    };
    // The library as the last launch left it is listed at once, while its folders
    // are checked: a cold disk takes seconds to look at each of them.
    progress.listedFromCache = [this, soFar](std::vector<Meeting>&& meetings) {
        {
            std::lock_guard lock(soFar->lock);
            soFar->listed = std::move(meetings);
        }
        QMetaObject::invokeMethod(this, &AppModel::takeMeetingsReadSoFar, Qt::QueuedConnection);
    };
    // Both indexes hold what was listed: searches need not wait for the folders.
    progress.listedSearchable = [this] {
        QMetaObject::invokeMethod(this, &AppModel::takeListedSearchable, Qt::QueuedConnection);
    };
    progress.folderReread = [soFar](const Meeting& listed, const Meeting* reread) {
        std::optional<Meeting> copy;
        if (reread)
            copy = *reread;
        std::lock_guard lock(soFar->lock);
        soFar->reread.emplace_back(listed, std::move(copy));
    };
    // With the cache, the words of the meetings read reach the indexes after every
    // folder is checked, about as long again: the list does not wait for them.
    progress.foldersChecked = [this, hold = m_services->beforeMeetingWordsIndexed] {
        QMetaObject::invokeMethod(this, &AppModel::takeMeetingsReadSoFar, Qt::QueuedConnection);
        if (hold)
            hold();
    };
    progress.meetingWordsRead = m_services->beforeMeetingWordsRead;
    m_readSoFarTimer.setSingleShot(true);
    m_readSoFarTimer.setInterval(readSoFarFirstMs);
    m_readSoFarTimer.callOnTimeout(this, &AppModel::takeMeetingsReadSoFar, Qt::UniqueConnection);
    m_readSoFarTimer.start();
    // The model outlives the job (its destructor stops it and waits), so the job may
    // post its outcome to it; the post is dropped if the model is destroyed first.
    m_meetingLoad = QFuture<void>(runInBackground([this, store, stop, progress, index = m_meetingIndex, problemsBefore = std::move(problemsBefore),
                                     problemsAfter = std::move(problemsAfter)]() mutable {
        CachedMeetingLoad load = loadMeetingsWithCache(store, *index, stop.get(), {}, &progress);
        auto result = std::make_shared<MeetingLoadResult>(
            MeetingLoadResult{std::move(load.loaded), std::move(problemsBefore), std::move(problemsAfter), {}});
        if (*stop)
            return false;
        if (result->loaded && !result->loaded->meetings.empty())
            result->searchCopy = std::make_shared<const std::vector<Meeting>>(std::move(result->loaded->meetings));
        QMetaObject::invokeMethod(
            this, [this, result] { finishMeetingLoad(*result); }, Qt::QueuedConnection);
        // The cache for the next launch is written once the list is on its way.
        if (load.writeCache)
            load.writeCache();
#ifdef __GLIBC__
        // The threads that decoded the list and took each folder freed small blocks
        // all through what the list keeps (some hundred bytes a meeting, tens of MB
        // at 50,000): handed back to the system rather than kept by the allocator.
        malloc_trim(0);
#endif
        return true;
    }));
}

void AppModel::stopMeetingLoad()
{
    if (m_stopMeetingLoad)
        *m_stopMeetingLoad = true;
    m_meetingLoad.waitForFinished();
}

// Meetings read or listed so far, merged into the list by start, newest first.
void AppModel::mergeReadSoFar(std::vector<Meeting>& meetings)
{
    const auto later = [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; };
    if (m_meetings.empty() && std::is_sorted(meetings.begin(), meetings.end(), later)) {
        // The whole library in the list's order (as listed from the cache): taken as it is.
        m_meetings = std::move(meetings);
        ++m_meetingsRevision;
        ++m_meetingsRevisionsByLoad;
        emit meetingsChanged();
        return;
    }
    // Ordered by their places, each meeting then moved once: a meeting is large,
    // and a batch holds up to the whole library.
    std::vector<Meeting*> order;
    order.reserve(meetings.size());
    for (Meeting& m : meetings)
        order.push_back(&m);
    std::stable_sort(order.begin(), order.end(),
                     [](const Meeting* a, const Meeting* b) { return a->startedAt > b->startedAt; });
    // Merged in place from the back: the list grows where it is (no second list of
    // the whole library made and freed at every batch), those held newer than every
    // new one stay put, and the others move once. Among equal starts, those held
    // before come first.
    size_t kept = m_meetings.size();
    size_t to = kept + order.size();
    m_meetings.resize(to);
    for (size_t j = order.size(); j-- > 0;) {
        Meeting& next = *order[j];
        while (kept > 0 && next.startedAt > m_meetings[kept - 1].startedAt)
            m_meetings[--to] = std::move(m_meetings[--kept]);
        m_meetings[--to] = std::move(next);
    }
    ++m_meetingsRevision;
    ++m_meetingsRevisionsByLoad;
    emit meetingsChanged(); // marks them as held (startMeetingLoad)
}

void AppModel::takeMeetingsReadSoFar()
{
    if (!m_readSoFar || !m_isLoadingMeetings)
        return;
    std::vector<Meeting> batch, listed;
    std::vector<std::pair<Meeting, std::optional<Meeting>>> reread;
    size_t folders = 0, read = 0;
    {
        std::lock_guard lock(m_readSoFar->lock);
        batch.swap(m_readSoFar->meetings);
        listed.swap(m_readSoFar->listed);
        reread.swap(m_readSoFar->reread);
        folders = m_readSoFar->folders;
        read = m_readSoFar->read;
    }
    QElapsedTimer took;
    took.start();
    if (qsizetype(read) != m_loadedMeetingCount || qsizetype(folders) != m_expectedMeetingCount) {
        m_loadedMeetingCount = qsizetype(read);
        m_expectedMeetingCount = qsizetype(folders);
        emit meetingLoadProgressChanged();
    }
    // What the model holds already, or held and let go, is newer than what was read.
    const auto held = [this] {
        QSet<QUuid> ids = m_meetingIDsSeenWhileLoading;
        for (const Meeting& m : m_meetings)
            ids.insert(m.id);
        return ids;
    };
    // The library as the cache holds it, before any folder was checked: one listed
    // from the cache is repaired once its file is read (folderReread), since what it
    // holds may have changed since.
    if (!listed.empty()) {
        std::erase_if(listed, [ids = held()](const Meeting& m) { return ids.contains(m.id); });
        if (!listed.empty())
            mergeReadSoFar(listed);
    }
    // A listed meeting came from a damaged cache, or its file changed since the cache
    // was written: the meeting read from its file takes its place (or it leaves the
    // list, its folder gone), unless it was changed meanwhile; then at least the
    // texts, unless they were replaced too.
    // Those not held yet are told with the meetings read in this batch: they are
    // taken again once it is in.
    bool mended = false;
    const auto takeReread = [&](std::vector<std::pair<Meeting, std::optional<Meeting>>>& reread) {
        std::vector<std::pair<Meeting, std::optional<Meeting>>> notHeld;
        if (reread.empty())
            return notHeld;
        QHash<QString, size_t> at;
        at.reserve(qsizetype(m_meetings.size()));
        for (size_t i = 0; i < m_meetings.size(); ++i)
            at.insert(m_meetings[i].directoryName, i);
        std::vector<size_t> gone;
        bool moved = false;
        for (auto& [listedOne, good] : reread) {
            const auto found = at.constFind(listedOne.directoryName);
            if (found == at.constEnd() || m_meetings[*found].id != listedOne.id) {
                notHeld.emplace_back(std::move(listedOne), std::move(good));
                continue;
            }
            Meeting& m = m_meetings[*found];
            if (m == listedOne) {
                std::vector<Meeting> readNow;
                if (good)
                    readNow.push_back(std::move(*good));
                recoverInterruptedMeetings(readNow);
                if (readNow.empty()) {
                    gone.push_back(*found);
                } else {
                    moved = moved || readNow.front().startedAt != m.startedAt;
                    m = std::move(readNow.front());
                }
                mended = true;
            } else if (good && m.transcript.sharesBytesWith(listedOne.transcript)
                       && m.transcriptSegments.sharesBytesWith(listedOne.transcriptSegments)) {
                m.transcript = good->transcript;
                m.transcriptSegments = good->transcriptSegments;
                mended = true;
            }
        }
        if (!gone.empty()) {
            // In one pass: a sync tool may have taken thousands away since the last launch.
            std::vector<char> leaves(m_meetings.size(), 0);
            for (const size_t i : gone) {
                leaves[i] = 1;
                // Never changed here: a folder of another name holding it (renamed since) is read as new.
                m_meetingIDsSeenWhileLoading.remove(m_meetings[i].id);
            }
            const Meeting* first = m_meetings.data();
            std::erase_if(m_meetings, [&](const Meeting& m) { return leaves[size_t(&m - first)] != 0; });
        }
        if (moved)
            std::stable_sort(m_meetings.begin(), m_meetings.end(),
                             [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
        return notHeld;
    };
    reread = takeReread(reread);
    if (!batch.empty()) {
        std::erase_if(batch, [ids = held()](const Meeting& m) { return ids.contains(m.id); });
        recoverInterruptedMeetings(batch);
        if (!batch.empty())
            mergeReadSoFar(batch);
    }
    takeReread(reread);
    if (mended) {
        ++m_meetingsRevision;
        ++m_meetingsRevisionsByLoad;
        emit meetingsChanged();
    }
    // The views answer some changes on the next turns of the event loop (a search
    // typed meanwhile among them): the pause is measured once they have.
    QMetaObject::invokeMethod(this, [this, took] {
        if (!m_isLoadingMeetings)
            return;
        m_readSoFarTimer.setInterval(int(std::clamp<qint64>(took.elapsed() * 8, readSoFarFirstMs, readSoFarLongestMs)));
        m_readSoFarTimer.start();
    }, Qt::QueuedConnection);
}

void AppModel::finishMeetingLoad(MeetingLoadResult& result)
{
    std::optional<StoreError> failure;
    QStringList problems = result.problemsBefore;
    if (m_isLoadingMeetings) {
        takeMeetingsReadSoFar();
        m_readSoFarTimer.stop();
        m_readSoFar.reset();
    }
    if (result.loaded) {
        for (const auto& bad : result.loaded->unreadable)
            problems << unreadableMeetingText(bad);
        const std::vector<Meeting>& read = result.searchCopy ? *result.searchCopy : result.loaded->meetings;
        if (m_isLoadingMeetings && m_libraryStore
            && replaceCopiesListed(m_meetings, result.loaded->unreadable, read, m_libraryStore->meetings().rootPath())) {
            ++m_meetingsRevision;
            ++m_meetingsRevisionsByLoad;
            emit meetingsChanged();
        }
        // Saved or removed while the folders were read: what the model holds is
        // newer than what was read, and is no leftover of an earlier run.
        if (m_isLoadingMeetings)
            for (const Meeting& m : m_meetings)
                m_meetingIDsSeenWhileLoading.insert(m.id);
        const auto held = [this](const Meeting& m) {
            return m_isLoadingMeetings && m_meetingIDsSeenWhileLoading.contains(m.id);
        };
        std::vector<Meeting> meetings;
        if (result.searchCopy) {
            // Shared with the warming below: a load that listed or told every meeting
            // as it went copies none of them here.
            for (const Meeting& m : *result.searchCopy)
                if (!held(m))
                    meetings.push_back(m);
        } else {
            meetings = std::move(result.loaded->meetings);
            std::erase_if(meetings, held);
        }
        recoverInterruptedMeetings(meetings);
        // Nothing left beside what the model holds (those read so far were all taken): no change.
        if (!meetings.empty()) {
            if (!m_meetings.empty()) {
                meetings.insert(meetings.end(), m_meetings.begin(), m_meetings.end());
                std::stable_sort(meetings.begin(), meetings.end(),
                                 [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
            }
            m_meetings = std::move(meetings);
            ++m_meetingsRevision;
            ++m_meetingsRevisionsByLoad;
            emit meetingsChanged();
        }
        if (!std::exchange(m_selectionChosenWhileLoading, false))
            selectFirstOpenMeeting();
        queueRecordingsSavedAtQuit(*this);
        if (result.searchCopy) {
            // A meeting saved while the library was read is indexed as the model holds
            // it: the words of the version read would stand in for it otherwise.
            const bool editedMeanwhile =
                m_isLoadingMeetings && m_meetingsRevision - m_meetingsRevisionAtLoadStart != m_meetingsRevisionsByLoad;
            warmSearchMemos(editedMeanwhile ? std::make_shared<const std::vector<Meeting>>(m_meetings)
                                            : std::move(result.searchCopy));
        }
    } else {
        failure = result.loaded.error();
    }
    problems << result.problemsAfter;
    publishLoadOutcome(failure, problems);
    m_meetingIDsSeenWhileLoading.clear();
    if (m_isLoadingMeetings) {
        // The recommendation may have been weighed before the recorded events were known.
        evaluateMeetingRecommendation();
        setIsLoadingMeetings(false);
        if (std::exchange(m_archiveWhenLoaded, false) && m_settings.autoDeleteTranscriptDays)
            archiveMeetingsOlderThan(*m_settings.autoDeleteTranscriptDays);
    }
}

QString AppModel::unreadableMeetingText(const MeetingStore::UnreadableMeeting& bad)
{
    // Named as the user knows the meeting, its title or when it was; the folder's
    // name and the file's path come after, in the error.
    QString name;
    if (bad.title)
        name = QStringLiteral("«%1»").arg(*bad.title);
    if (bad.startedAt)
        name = name.isEmpty() ? defaultTitle(*bad.startedAt) : name + QStringLiteral(" (%1)").arg(shortDateTime(*bad.startedAt));
    // A file with nothing readable: named by when its folder last changed (the
    // folder's name, an identifier, says nothing to the user and is in the error).
    if (name.isEmpty() && bad.folderChangedAt)
        name = defaultTitle(*bad.folderChangedAt);
    if (name.isEmpty())
        name = QStringLiteral("Una reunión");
    return name + QStringLiteral(": ") + bad.error.description();
}

void AppModel::publishLoadOutcome(const std::optional<StoreError>& failure, QStringList problems)
{
    if (failure)
        setErrorMessage(libraryOpenPrefix + failure->description());
    // Files are named from the library folder down: the user knows the library,
    // not where the application keeps it.
    if (m_libraryStore) {
        const QString root = QDir::cleanPath(m_libraryStore->rootPath()) + QLatin1Char('/');
        for (QString& problem : problems)
            problem.replace(root, QString());
    }
    if (!problems.isEmpty())
        setNoticeMessage(QStringLiteral("Algunos archivos de la biblioteca no se pudieron leer y se conservan sin cambios:\n")
                         + problems.join(QLatin1Char('\n')),
                         NoticeKind::warning);
}

void AppModel::selectFirstOpenMeeting()
{
    if (m_selectedMeetingID)
        return;
    // The one the window showed when it was last closed, where it is still in the library.
    if (const auto remembered = m_windowMemory.meetingID) {
        if (const Meeting* m = meeting(*remembered); m && !m->isArchived) {
            setSelectedMeetingID(m->id);
            return;
        }
    }
    for (const Meeting& m : m_meetings) {
        if (!m.isArchived) {
            setSelectedMeetingID(m.id);
            break;
        }
    }
}

bool AppModel::recoverInterruptedMeetings(std::vector<Meeting>& meetings)
{
    if (!m_libraryStore)
        return false;
    const MeetingStore& store = m_libraryStore->meetings();
    bool changed = false;
    for (auto it = meetings.begin(); it != meetings.end();) {
        Meeting& meeting = *it;
        if (!leftMidWork(meeting)) {
            ++it;
            continue;
        }
        const Meeting read = meeting;
        // A recording killed mid-way left its audio as a stream beside each track:
        // turn it into the track first, so reprocessing finds the file.
        if (const auto dir = store.directoryURL(meeting)) {
            for (const QString& track : TrackRecovery::leftoverTracks(dir->toLocalFile()))
                TrackRecovery::recoverTrack(track);
        }
        meeting.status = Meeting::Status::recorded;
        if (!meeting.endedAt) {
            // The recording ran as long as its audio; the last save came just after the start.
            const double audio = recordedSeconds(meeting, store);
            meeting.endedAt = audio > 0 ? meeting.startedAt.addingSeconds(audio) : meeting.modifiedAt;
        }
        meeting.modifiedAt = Clock::now();
        meeting.errorMessage = interruptedMessage;
        SavedAtQuitMark::clear(store, meeting); // cut off: it waits for the user
        // Written only into the folder it was read from: one deleted since (by the
        // user or another program) is not made again, and the meeting is not listed.
        // Another failure is written by the meeting's next save.
        const auto saved = store.saveEdit(read, meeting);
        changed = true;
        if (!saved && (saved.error().kind() == StoreError::Kind::meetingMissing
                       || saved.error().kind() == StoreError::Kind::libraryMissing)) {
            it = meetings.erase(it);
            continue;
        }
        if (saved)
            meeting = *saved;
        ++it;
    }
    return changed;
}

void AppModel::warmSearchMemos(std::shared_ptr<const std::vector<Meeting>> meetings)
{
    // The first search builds the index of the meetings' words; build it off the
    // interface thread now so that the user's first query does not pay for it.
    m_searchEngine.warmInBackground(meetings, std::max(1, QThread::idealThreadCount() / 2));
    // The same for the list's filter. Not before the library is read: the words of
    // the meetings taken from the library's cache reach its index then, and would
    // be found all over again from the texts.
    MeetingListFilter::warmInBackground(*m_meetingIndex, meetings);
    // The local answers keep what they derive in a bounded memo: worth filling
    // only when the whole library fits it, or the entries go before they are used.
    if (meetings->size() > localAnswerWarmLimit)
        return;
    QThreadPool::globalInstance()->start([meetings, engine = m_extractiveAI] { engine.answer(QStringLiteral("a"), *meetings); });
}

void AppModel::takeListedSearchable()
{
    // Posted after the list: the meetings listed are taken by now (takeMeetingsReadSoFar).
    if (!m_isLoadingMeetings || m_listedSearchable)
        return;
    m_listedSearchable = true;
    emit isSearchCompleteChanged();
}

void AppModel::setIsLoadingMeetings(bool value)
{
    if (m_isLoadingMeetings == value)
        return;
    const bool wasComplete = isSearchComplete();
    m_isLoadingMeetings = value;
    m_listedSearchable = false;
    emit isLoadingMeetingsChanged();
    if (wasComplete != isSearchComplete())
        emit isSearchCompleteChanged();
}

QCoro::Task<> AppModel::readAccessToken()
{
    if (!m_services->secrets)
        co_return;
    QPromise<void> reading;
    reading.start();
    m_accessTokenReading = reading.future();
    const ModelGuard self = guard();
    const std::shared_ptr<SecretStore> secrets = m_services->secrets;
    const auto stored = co_await secrets->readLater(accessTokenService, accessTokenAccount);
    if (self) {
        m_keyringMissedAccessToken = !stored && stored.error().code == SecretStoreError::noAnswer;
        if (stored && *stored) {
            const QString token = QString::fromUtf8(**stored).trimmed();
            if (!token.isEmpty())
                m_accessToken = token;
        }
    }
    reading.finish();
}

QCoro::Task<std::optional<QString>> AppModel::settledAccessToken()
{
    const ModelGuard self = guard();
    const QFuture<void> reading = m_accessTokenReading;
    if (!reading.isFinished())
        co_await qCoro(reading).waitForFinished();
    co_return self ? self->m_accessToken : std::nullopt;
}

QCoro::Task<> AppModel::rereadWhatTheKeyringMissed()
{
    // Each read may miss again (a slow prompt): only what is still missing is asked
    // next time, so the user is never asked twice for the same item.
    const ModelGuard self = guard();
    if (m_keyringMissedAccessToken)
        co_await readAccessToken();
    if (self && m_keyringMissedGoogle)
        co_await refreshGoogleConnectionStatus();
    if (self && m_keyringMissedCitavo)
        co_await refreshCitavoConnectionStatus(false);
}

QCoro::Task<> AppModel::runStartupChecks()
{
    const ModelGuard self = guard();
    co_await refreshGoogleConnectionStatus();
    if (!self)
        co_return;
    co_await refreshCitavoConnectionStatus(false);
}
