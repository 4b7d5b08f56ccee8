// Start-up: the library is read synchronously before any view sees the model;
// what an earlier run left half-done is repaired; then the calendar, call
// detection and connection checks begin.
#include "AppModel.h"
#include "ConcurrentMeetingLoad.h"
#include "TrackRecovery.h"

#include <QDir>
#include <QPointer>
#include <QThreadPool>

namespace {
const QString libraryOpenPrefix = QStringLiteral("No se pudo abrir la biblioteca local: ");
const QString interruptedMessage =
    QStringLiteral("La operación anterior se interrumpió. El audio preservado puede reprocesarse.");

bool wasInterrupted(Meeting::Status status)
{
    return status == Meeting::Status::recording || status == Meeting::Status::paused
        || status == Meeting::Status::transcribing || status == Meeting::Status::summarizing;
}
} // namespace

AppModel::AppModel(AppServices services, std::optional<OpenedLibrary> library, QObject* parent,
                   DefaultLibrary whenNone)
    : AppModelActions(parent)
    , m_services(std::move(services))
{
    if (m_services.notificationService)
        m_services.notificationService->registerMeetingActions();

    loadLibrary(std::move(library), whenNone);
    readAccessToken();

    configureCallDetection();
    if (m_services.calendarService) {
        QPointer<AppModel> self(this);
        m_services.calendarService->observeChanges([self] {
            if (self)
                self->refreshCalendar();
        });
        if (m_services.calendarService->authorizationStatus() == CalendarAuthorizationStatus::fullAccess
            || m_googleOAuthConnected)
            refreshCalendar();
    }
    startCalendarMonitor();
    runStartupChecks();
}

void AppModel::loadLibrary(std::optional<OpenedLibrary> library, DefaultLibrary whenNone)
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
    const LocalLibraryStore& store = *m_libraryStore;

    // What could not be read or copied is named once, as a notice: the rest of the
    // library is usable and the unreadable files are left as they are.
    QStringList problems;
    for (const StoreError& e : library->legacyCopyProblems)
        problems << e.description();
    auto fail = [&](const StoreError& e) { setErrorMessage(libraryOpenPrefix + e.description()); };

    bool meetingsLoaded = false;
    if (auto loaded = loadMeetingsConcurrently(store.meetings())) {
        for (const auto& bad : loaded->unreadable)
            problems << QStringLiteral("%1: %2").arg(QDir(bad.directoryPath).dirName(), bad.error.description());
        setMeetings(std::move(loaded->meetings));
        meetingsLoaded = true;
    } else {
        fail(loaded.error());
    }
    // Each list file loads on its own: one unreadable file keeps its list at the
    // initial value (and the store refuses to overwrite it) while the others load.
    auto loadList = [&](auto loaded, auto publish) {
        if (loaded)
            publish(std::move(*loaded));
        else
            problems << loaded.error().description();
    };
    loadList(store.loadFolders(), [this](auto v) { setFolders(v); });
    loadList(store.loadTemplates(), [this](auto v) { setTemplates(v); });
    loadList(store.loadSalesPlaybooks(), [this](auto v) { setSalesPlaybooks(v); });
    loadList(store.loadSettings(), [this](auto v) { setSettings(v); });
    loadList(store.loadChatThreads(), [this](auto v) { setChatThreads(v); });

    if (!problems.isEmpty())
        setNoticeMessage(QStringLiteral("Algunos archivos de la biblioteca no se pudieron leer y se conservan sin cambios:\n")
                         + problems.join(QLatin1Char('\n')));

    if (meetingsLoaded)
        recoverInterruptedMeetings();
    for (const Meeting& m : m_meetings) {
        if (!m.isArchived) {
            setSelectedMeetingID(m.id);
            break;
        }
    }
    if (!m_chatThreads.empty())
        setSelectedChatThreadID(m_chatThreads.front().id);
    warmSearchMemos();
}

void AppModel::recoverInterruptedMeetings()
{
    if (!m_libraryStore)
        return;
    const MeetingStore& store = m_libraryStore->meetings();
    bool changed = false;
    for (Meeting& meeting : m_meetings) {
        if (!wasInterrupted(meeting.status))
            continue;
        // A recording killed mid-way left its audio as a stream beside each track:
        // turn it into the track first, so reprocessing finds the file.
        if (const auto dir = store.directoryURL(meeting)) {
            for (const QString& track : TrackRecovery::leftoverTracks(dir->toLocalFile()))
                TrackRecovery::recoverTrack(track);
        }
        meeting.status = Meeting::Status::recorded;
        if (!meeting.endedAt)
            meeting.endedAt = meeting.modifiedAt;
        meeting.modifiedAt = Timestamp::now();
        meeting.errorMessage = interruptedMessage;
        store.save(meeting); // a failed save is written by the meeting's next save
        changed = true;
    }
    if (changed)
        emit meetingsChanged();
}

void AppModel::warmSearchMemos()
{
    if (m_meetings.empty())
        return;
    // The first search and local answer build per-meeting indexes; build them off
    // the interface thread now so that the user's first query does not pay for it.
    auto meetings = std::make_shared<const std::vector<Meeting>>(m_meetings);
    auto folders = m_folders;
    auto templates = m_templates;
    QThreadPool::globalInstance()->start([meetings, folders, templates] {
        LocalSearchEngine().search(QStringLiteral("a"), *meetings, folders, templates, 1);
        ExtractiveInsightsEngine().answer(QStringLiteral("a"), *meetings);
    });
}

void AppModel::readAccessToken()
{
    if (!m_services.secrets)
        return;
    const auto stored = m_services.secrets->read(accessTokenService, accessTokenAccount);
    if (stored && *stored) {
        const QString token = QString::fromUtf8(**stored).trimmed();
        if (!token.isEmpty())
            m_accessToken = token;
    }
}

QCoro::Task<> AppModel::runStartupChecks()
{
    QPointer<AppModel> self(this);
    co_await refreshGoogleConnectionStatus();
    if (!self)
        co_return;
    co_await refreshCitavoConnectionStatus(false);
}
