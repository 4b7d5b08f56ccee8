#pragma once
// The one application model: every piece of state the interface shows, as
// properties with change signals, and every user operation. It lives on the GUI
// thread, owns the library store and the services, and runs without a display,
// so tests drive it directly. Views read the properties, observe the signals and
// call the operations; they never write files.
#include "AppModelActions.h"
#include "MeetingPlayback.h"
#include "SidebarDestination.h"
#include "WindowMemory.h"

#include "MeetingWriter.h"
#include "engines/ExtractiveInsightsEngine.h"
#include "records/AppSettings.h"
#include "records/CalendarAuthorizationStatus.h"
#include "records/CalendarEventSnapshot.h"
#include "records/CalendarOption.h"
#include "records/CitavoModels.h"
#include "records/CloudAIUsageSnapshot.h"
#include "records/LibraryModels.h"
#include "records/Meeting.h"
#include "records/SalesPlaybook.h"
#include "records/Timestamp.h"
#include "search/LocalSearchEngine.h"
#include "search/MeetingIndex.h"
#include "store/LocalLibraryStore.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A task-list entry: a copy of a meeting and one of its action items.
struct MeetingActionItem {
    Meeting meeting;
    ActionItem item;
};

class AppModel;
struct AppServices;
class CitavoKeychainError;

// How every job of the model that waits (a coroutine or a callback) holds on to it:
// it tests true while the model lives and its destruction has not begun, and reaches
// the model through ->. A QPointer alone is not enough: it stays set while the
// destructor ends the services, which resume their waiting jobs as they go.
class ModelGuard {
public:
    explicit operator bool() const { return *m_alive; }
    AppModel* operator->() const { return m_model; }

private:
    friend class AppModel;
    ModelGuard(AppModel* model, std::shared_ptr<const bool> alive) : m_model(model), m_alive(std::move(alive)) {}
    AppModel* m_model;
    std::shared_ptr<const bool> m_alive;
};

class AppModel : public AppModelActions {
    Q_OBJECT
    Q_PROPERTY(std::vector<Meeting> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(std::vector<MeetingFolder> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(std::vector<NoteTemplate> templates READ templates NOTIFY templatesChanged)
    Q_PROPERTY(std::vector<SalesPlaybook> salesPlaybooks READ salesPlaybooks NOTIFY salesPlaybooksChanged)
    Q_PROPERTY(std::vector<ChatThread> chatThreads READ chatThreads NOTIFY chatThreadsChanged)
    Q_PROPERTY(std::vector<CalendarEventSnapshot> calendarEvents READ calendarEvents NOTIFY calendarEventsChanged)
    Q_PROPERTY(std::vector<CalendarOption> calendarOptions READ calendarOptions NOTIFY calendarOptionsChanged)
    Q_PROPERTY(std::optional<CalendarEventSnapshot> recommendedEvent READ recommendedEvent NOTIFY recommendedEventChanged)
    Q_PROPERTY(bool googleOAuthConfigured READ googleOAuthConfigured NOTIFY googleOAuthConfiguredChanged)
    Q_PROPERTY(bool googleOAuthConnected READ googleOAuthConnected NOTIFY googleOAuthConnectedChanged)
    Q_PROPERTY(bool isGoogleOAuthConnecting READ isGoogleOAuthConnecting NOTIFY isGoogleOAuthConnectingChanged)
    Q_PROPERTY(std::optional<CloudAIUsageSnapshot> aiUsage READ aiUsage NOTIFY aiUsageChanged)
    Q_PROPERTY(std::optional<CitavoAccount> citavoAccount READ citavoAccount NOTIFY citavoAccountChanged)
    Q_PROPERTY(bool citavoCredentialsConfigured READ citavoCredentialsConfigured NOTIFY citavoCredentialsConfiguredChanged)
    Q_PROPERTY(bool isCitavoConnecting READ isCitavoConnecting NOTIFY isCitavoConnectingChanged)
    Q_PROPERTY(std::optional<QUuid> citavoSyncingMeetingID READ citavoSyncingMeetingID NOTIFY citavoSyncingMeetingIDChanged)
    Q_PROPERTY(std::optional<QUuid> pendingCitavoMeetingID READ pendingCitavoMeetingID WRITE setPendingCitavoMeetingID NOTIFY pendingCitavoMeetingIDChanged)
    Q_PROPERTY(std::vector<CitavoBooking> pendingCitavoCandidates READ pendingCitavoCandidates WRITE setPendingCitavoCandidates NOTIFY pendingCitavoCandidatesChanged)
    Q_PROPERTY(AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(std::optional<SidebarDestination> selectedDestination READ selectedDestination WRITE setSelectedDestination NOTIFY selectedDestinationChanged)
    Q_PROPERTY(std::optional<QUuid> selectedMeetingID READ selectedMeetingID WRITE setSelectedMeetingID NOTIFY selectedMeetingIDChanged)
    Q_PROPERTY(std::optional<QUuid> selectedChatThreadID READ selectedChatThreadID WRITE setSelectedChatThreadID NOTIFY selectedChatThreadIDChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isSearchPresented READ isSearchPresented WRITE setIsSearchPresented NOTIFY isSearchPresentedChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(std::optional<Timestamp> recordingStartedAt READ recordingStartedAt NOTIFY recordingStartedAtChanged)
    Q_PROPERTY(std::optional<QUuid> processingMeetingID READ processingMeetingID NOTIFY processingMeetingIDChanged)
    Q_PROPERTY(QString processingStage READ processingStage NOTIFY processingStageChanged)
    Q_PROPERTY(double processingProgress READ processingProgress NOTIFY processingProgressChanged)
    Q_PROPERTY(bool isChatResponding READ isChatResponding NOTIFY isChatRespondingChanged)
    Q_PROPERTY(std::optional<QUuid> salesIntelligenceMeetingID READ salesIntelligenceMeetingID NOTIFY salesIntelligenceMeetingIDChanged)
    Q_PROPERTY(QString salesIntelligenceStage READ salesIntelligenceStage NOTIFY salesIntelligenceStageChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> noticeMessage READ noticeMessage WRITE setNoticeMessage NOTIFY noticeMessageChanged)
    Q_PROPERTY(std::optional<QString> permissionRequestMessage READ permissionRequestMessage WRITE setPermissionRequestMessage NOTIFY permissionRequestMessageChanged)
    Q_PROPERTY(bool isLoadingMeetings READ isLoadingMeetings NOTIFY isLoadingMeetingsChanged)
    Q_PROPERTY(qsizetype loadedMeetingCount READ loadedMeetingCount NOTIFY meetingLoadProgressChanged)
    Q_PROPERTY(qsizetype expectedMeetingCount READ expectedMeetingCount NOTIFY meetingLoadProgressChanged)

public:
    // The permissions a recording needs.
    enum class RecordingPermission { microphone, systemAudio, speech };
    // What a notice tells: something done, something to look at, or something that failed.
    enum class NoticeKind { success, warning, error };

    // Where the account access token is kept in the secret store.
    static inline const QString accessTokenService = QStringLiteral("Merivane");
    static inline const QString accessTokenAccount = QStringLiteral("access-token");
    // The notice of a start or processing refused while a recording runs; it goes
    // when the recording ends.
    static inline const QString recordingBusyNotice = QStringLiteral("Ya hay una grabación en curso.");

    // Opens `library` (none: the user's default library), loads it, repairs what an
    // earlier run left half-done and starts the calendar, call-detection and
    // connection work. Never fails: problems go to the message slots.
    // `whenNone` says what to do without a library: open the default one, or run
    // without any (what a failed opening leaves; nothing is saved then).
    enum class DefaultLibrary { open, none };
    // `meetingLoad` says when the meetings are read: before the constructor returns, or
    // aside while the window comes up; the list then fills in batches as they are read
    // (the notices follow the last) and isLoadingMeetings() is true until then.
    enum class MeetingLoad { beforeReturning, inBackground };
    explicit AppModel(AppServices services, std::optional<OpenedLibrary> library = std::nullopt,
                      QObject* parent = nullptr, DefaultLibrary whenNone = DefaultLibrary::open,
                      MeetingLoad meetingLoad = MeetingLoad::beforeReturning);
    ~AppModel() override;

    const std::vector<Meeting>& meetings() const { return m_meetings; }
    const std::vector<MeetingFolder>& folders() const { return m_folders; }
    const std::vector<NoteTemplate>& templates() const { return m_templates; }
    const std::vector<SalesPlaybook>& salesPlaybooks() const { return m_salesPlaybooks; }
    const std::vector<ChatThread>& chatThreads() const { return m_chatThreads; }
    const std::vector<CalendarEventSnapshot>& calendarEvents() const { return m_calendarEvents; }
    const std::vector<CalendarOption>& calendarOptions() const { return m_calendarOptions; }
    const std::optional<CalendarEventSnapshot>& recommendedEvent() const { return m_recommendedEvent; }
    bool googleOAuthConfigured() const { return m_googleOAuthConfigured; }
    bool googleOAuthConnected() const { return m_googleOAuthConnected; }
    bool isGoogleOAuthConnecting() const { return m_isGoogleOAuthConnecting; }
    const std::optional<CloudAIUsageSnapshot>& aiUsage() const { return m_aiUsage; }
    const std::optional<CitavoAccount>& citavoAccount() const { return m_citavoAccount; }
    bool citavoCredentialsConfigured() const { return m_citavoCredentialsConfigured; }
    bool isCitavoConnecting() const { return m_isCitavoConnecting; }
    const std::optional<QUuid>& citavoSyncingMeetingID() const { return m_citavoSyncingMeetingID; }
    const std::optional<QUuid>& pendingCitavoMeetingID() const { return m_pendingCitavoMeetingID; }
    const std::vector<CitavoBooking>& pendingCitavoCandidates() const { return m_pendingCitavoCandidates; }
    const AppSettings& settings() const { return m_settings; }
    const std::optional<SidebarDestination>& selectedDestination() const { return m_selectedDestination; }
    const std::optional<QUuid>& selectedMeetingID() const { return m_selectedMeetingID; }
    const std::optional<QUuid>& selectedChatThreadID() const { return m_selectedChatThreadID; }
    const QString& searchQuery() const { return m_searchQuery; }
    bool isSearchPresented() const { return m_isSearchPresented; }
    bool isRecording() const override { return m_isRecording; }
    bool isRecordingStarting() const override { return m_recordingStarting; }
    bool isPaused() const { return m_isPaused; }
    const std::optional<Timestamp>& recordingStartedAt() const { return m_recordingStartedAt; }
    const std::optional<QUuid>& processingMeetingID() const { return m_processingMeetingID; }
    const QString& processingStage() const { return m_processingStage; }
    double processingProgress() const { return m_processingProgress; }
    bool isChatResponding() const { return m_isChatResponding; }
    const std::optional<QUuid>& salesIntelligenceMeetingID() const { return m_salesIntelligenceMeetingID; }
    const QString& salesIntelligenceStage() const { return m_salesIntelligenceStage; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& noticeMessage() const { return m_noticeMessage; }
    NoticeKind noticeKind() const { return m_noticeKind; }
    const std::optional<QString>& permissionRequestMessage() const { return m_permissionRequestMessage; }
    bool isLoadingMeetings() const { return m_isLoadingMeetings; }
    // Whether the search and the list's filter answer for every meeting listed: once
    // the meetings are read, or while they are, once the load found the last launch's
    // indexes hold every meeting listed from the cache. A meeting found changed on
    // disk meanwhile is indexed as it replaces the listed one (meetingsChanged).
    bool isSearchComplete() const { return !m_isLoadingMeetings || m_listedSearchable; }
    // While the meetings are read aside: the library's meeting folders read so far,
    // and how many it has (0 until known). Both stay as they were once reading ends.
    qsizetype loadedMeetingCount() const { return m_loadedMeetingCount; }
    qsizetype expectedMeetingCount() const { return m_expectedMeetingCount; }

    void setPendingCitavoMeetingID(const std::optional<QUuid>& value);
    void setPendingCitavoCandidates(const std::vector<CitavoBooking>& value);
    void setSettings(const AppSettings& value);
    void setSelectedDestination(const std::optional<SidebarDestination>& value);
    // Where the library window was and which meeting and tab it showed, as the
    // window last told; the destination is the selected one. Kept in the services'
    // window memory file for the next opening and launch.
    const LibraryWindowMemory& libraryWindowMemory() const { return m_windowMemory; }
    void rememberLibraryWindow(const LibraryWindowMemory& memory);
    void setSelectedMeetingID(const std::optional<QUuid>& value);
    void setSelectedChatThreadID(const std::optional<QUuid>& value);
    void setSearchQuery(const QString& value);
    void setIsSearchPresented(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void setNoticeMessage(const std::optional<QString>& value, NoticeKind kind = NoticeKind::success);
    void setPermissionRequestMessage(const std::optional<QString>& value);

    const std::optional<LocalLibraryStore>& libraryStore() const { return m_libraryStore; }
    // The library folder for the settings window, or "No disponible".
    QString libraryLocationText() const;
    const std::optional<QUuid>& activeMeetingID() const { return m_activeMeetingID; }
    const std::optional<RecordingPermission>& pendingRecordingPermission() const { return m_pendingRecordingPermission; }
    // The latest answer of a permission's check (none: not checked since start). The
    // speech answer is the one for the chosen transcription language.
    std::optional<bool> recordingPermissionAnswer(RecordingPermission permission) const;
    // What to do when the chosen transcription language has no speech model: where
    // one goes and which other language is installed. Empty when it has one.
    QString speechModelAdvice() const;
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }

    // The meeting audio player, which the playback views observe and drive.
    MeetingPlayback& audioPlayer() { return *m_audioPlayer; }
    // The services the model owns, for the composition and the tests; views reach
    // none of them.
    AppServices& services();

    // Saves the settings whole and reconfigures call detection.
    void persistSettings();
    // One change of the settings, made on a copy, published and saved whole.
    void updateSettings(const std::function<void(AppSettings&)>& change);
    // Opens a link from text the user did not write (an answer, a note, an event)
    // through the desktop: only web addresses (WebLinkOpener). False when refused or failed.
    bool openLink(const QUrl& url);

    // ---- Saving and editing meetings (AppModelEditing.cpp) ---------------------------------
    // The one path by which a changed meeting reaches the disk and the published list.
    void saveMeeting(const Meeting& meeting);
    // Puts the record into `meetings` at its place without saving it.
    void upsert(const Meeting& meeting);
    // Takes a meeting that is no longer in the library out of `meetings`; writes nothing.
    void forgetMeeting(const QUuid& id);
    // Applies one change to the current version of a meeting, stamps modifiedAt and saves.
    void mutateMeeting(const QUuid& id, const std::function<void(Meeting&)>& mutation);
    const Meeting* meeting(const QUuid& id) const;

    void selectMeeting(const QUuid& id, bool revealInMeetings);
    void saveTitle(const QString& title, const QUuid& meetingID);
    void saveNotes(const QString& notes, const QUuid& meetingID);
    void setTags(const QStringList& tags, const QUuid& meetingID);
    void setFolder(const std::optional<QUuid>& folderID, const QUuid& meetingID);
    void setTemplate(const std::optional<QUuid>& templateID, const QUuid& meetingID);
    void toggleFavorite(const QUuid& meetingID);
    void toggleArchive(const QUuid& meetingID);
    void saveSummaryMarkdown(const QString& markdown, const QUuid& meetingID);
    void saveFollowUpEmail(const QString& text, const QUuid& meetingID);
    void toggleActionItem(const QUuid& meetingID, const QUuid& actionItemID);
    void addActionItem(const ActionItem& item, const QUuid& meetingID);
    void updateActionItem(const ActionItem& item, const QUuid& meetingID);
    void setTranscriptSpeaker(const QUuid& meetingID, const QUuid& segmentID, TranscriptSpeaker speaker);

    // ---- Derived views of the library (AppModelViews.cpp) ----------------------------------
    // Computed afresh on every call from the published lists; each returns copies.
    std::optional<Meeting> selectedMeeting() const;
    std::optional<ChatThread> selectedChatThread() const;
    std::vector<Meeting> visibleMeetings() const;
    std::vector<MeetingActionItem> allActionItems() const;
    std::optional<SalesPlaybook> salesPlaybook(const Meeting& meeting) const;
    std::vector<Meeting> relatedSalesMeetings(const Meeting& meeting, const QString& person, const QString& company,
                                              int limit) const;
    std::vector<Participant> people() const;
    QStringList companies() const;
    std::vector<LocalSearchResult> searchResults() const;
    // What the search and the meeting list's filter keep of the meetings' words.
    MeetingIndex& meetingIndex() const { return *m_meetingIndex; }
    // Derives ahead what the first search over the meetings as they stand needs.
    void prepareSearch() const;
    static constexpr int searchResultLimit = 30;

    // ---- Folders, templates, playbooks, export and retention (AppModelLibrary.cpp) ---------
    // Each list is saved whole after a change; failures go to errorMessage and the
    // change stays in memory. Built-in templates and playbooks are never changed.
    void createFolder(const QString& name);
    void createTemplate(const QString& name, const QString& symbol, const QString& context,
                        const std::vector<TemplateSection>& sections);
    void updateTemplate(const NoteTemplate& noteTemplate);
    void createSalesPlaybook(const SalesPlaybook& playbook);
    void updateSalesPlaybook(const SalesPlaybook& playbook);
    // Keeps the sales analysis only when it was made with the chosen playbook; does
    // not stamp modifiedAt.
    void setSalesPlaybook(const std::optional<QUuid>& playbookID, const QUuid& meetingID);
    // Stores the setting and archives the meetings older than that many calendar days.
    void setAutomaticArchiveDays(const std::optional<qint64>& days);
    void exportMeeting(const QUuid& meetingID);
    void copyMeeting(const QUuid& meetingID);
    void copyTranscript(const QUuid& meetingID);
    void copyFollowUpEmail(const QUuid& meetingID);
    void revealDataDirectory();
    // The file name proposed for a meeting's export, without extension.
    static QString safeFileName(const QString& title);

    // ---- Citavo (AppModelCitavo.cpp) --------------------------------------------------------
    // Each returns at once when refused; the task is for callers that await the outcome.
    // Validates the key, checks its permissions and stores it; ignored while one runs.
    QCoro::Task<> connectCitavo(QString apiKey, QString baseURL);
    QCoro::Task<> disconnectCitavo();
    // Withdraws the bookings offered for a meeting (the user closed the chooser).
    void clearPendingCitavoOffer();
    // The check the settings ask for: failures are shown.
    QCoro::Task<> refreshCitavoConnection();
    // Reads the stored credentials and checks them with the service.
    QCoro::Task<> refreshCitavoConnectionStatus(bool reportErrors);
    // Looks up the bookings that may be this meeting and offers them; one Citavo job at a time.
    QCoro::Task<> prepareCitavoSync(const QUuid& meetingID);
    // Sends the meeting's outcome to the chosen booking and keeps the receipt.
    QCoro::Task<> syncMeetingToCitavo(const QUuid& meetingID, CitavoBooking booking);
    QString citavoConnectionDescription() const;
    // The stored base address, else the service's default. The keychain is read once
    // and again only when the model itself reads or changes the credentials.
    QString citavoBaseURLDescription() const;
    // The service's API address offered until the user enters another.
    static QUrl defaultCitavoBaseURL();

    // ---- Recording, import and processing (AppModelRecording.cpp) ---------------------------
    // Starts a recording, for a calendar event or not. Ignored while a recording runs
    // or is starting. The task ends once the recording runs or the start has failed.
    QCoro::Task<> startRecording(std::optional<CalendarEventSnapshot> event = std::nullopt);
    // Records the suggested meeting `event`: the suggestion goes at once, whether or
    // not the recording then starts.
    QCoro::Task<> recordRecommendedMeeting(CalendarEventSnapshot event);
    void togglePause();
    // Stops the recording and hands it to processing; the task ends once it is stopped.
    QCoro::Task<> stopRecording();
    // Stops and saves the recording. A request made while another stop awaits the
    // recorder ends with that one.
    QCoro::Task<> finishRecording(bool processAfterStopping) override;
    // "Reunión " and the date and time in the user's locale.
    static QString defaultTitle(Timestamp date);
    // The date and time of a default title, "04-03-2025, 09:05" in es_CL.
    static QString shortDateTime(Timestamp date);
    // Free space on the library's file system, checked before a recording starts and
    // every `checkInterval` while it runs.
    struct RecordingSpaceLimits {
        qint64 warnBelowBytes = 0;   // a notice: the disk may soon be full
        qint64 refuseBelowBytes = 0; // no recording starts
        std::chrono::milliseconds checkInterval{5000};
    };
    // A notice below five minutes of both tracks; a refusal below one minute.
    static RecordingSpaceLimits defaultRecordingSpaceLimits();
    void setRecordingSpaceLimits(const RecordingSpaceLimits& limits) { m_recordingSpaceLimits = limits; }
    // Asks for an audio file and imports it as a new meeting; the task ends once the
    // imported meeting has been processed (or the import has failed).
    QCoro::Task<> importAudio();
    // Processes a meeting in the one processing slot, or refuses with a notice. The slot
    // is taken before this returns; the task ends once the job's outcome is published.
    QCoro::Task<> processMeeting(QUuid meetingID);

    // ---- Calendars, Google, recommendation and monitor (AppModelCalendar.cpp) ---------------
    // The operations start at once and return their task: callers that need the outcome
    // await it, views ignore it.
    QCoro::Task<> requestCalendarAccess();
    // Reads both sources again; each is shown as soon as it has been read. The task
    // ends when both reads have (a source already being read is read once more after).
    QCoro::Task<> refreshCalendar();
    QCoro::Task<> setCalendarEnabled(const QString& calendarID, bool enabled);
    QCoro::Task<> refreshGoogleConnectionStatus();
    QCoro::Task<> connectGoogleCalendar();
    QCoro::Task<> disconnectGoogleCalendar();
    QString googleCalendarConnectionDescription() const;
    // The desktop's online-accounts settings, where a Google account can be added instead.
    void openGoogleCalendarAccountSettings();

    // The meeting to suggest recording now, recomputed from the calendar events and
    // published in recommendedEvent (observers are told on every evaluation).
    void evaluateMeetingRecommendation();
    // Calendar events of meetings that are recorded or being recorded (not failed).
    QSet<QString> recordedCalendarEventIDs() const;
    // The events that may get a reminder: neither dismissed nor recorded.
    std::vector<CalendarEventSnapshot> notificationEligibleCalendarEvents() const;
    // Full access to the desktop's calendars, or Google Calendar connected.
    bool hasCalendarSource() const;
    // Access to the desktop's calendars as it stands now; none without a desktop
    // calendar service. Told by calendarAuthorizationStatusChanged when the model
    // sees it change (a request, a refresh, a change notice).
    std::optional<CalendarAuthorizationStatus> calendarAuthorizationStatus() const;
    static QString recommendationTimingDescription(const CalendarEventSnapshot& event, Timestamp now);

    // Sorted by start; of events that are the same meeting, the first one stays.
    static std::vector<CalendarEventSnapshot> deduplicatedCalendarEvents(std::vector<CalendarEventSnapshot> events);

    // (Re)starts the monitor, which wakes every calendarMonitorInterval() and runs one check.
    void startCalendarMonitor();
    // One check: re-evaluates the suggestion, or refreshes when the last completed refresh
    // is old; the task ends when the refresh it started has.
    QCoro::Task<> calendarMonitorTick();
    std::chrono::milliseconds calendarMonitorInterval() const { return m_calendarMonitorInterval; }
    void setCalendarMonitorInterval(std::chrono::milliseconds interval);
    const std::optional<Timestamp>& lastCalendarRefreshAt() const { return m_lastCalendarRefreshAt; }
    static constexpr std::chrono::milliseconds defaultCalendarMonitorInterval{30000};

    // ---- Notifications, call detection, permissions, login item (AppModelNotifications.cpp) -
    void handleMeetingNotificationAction(const QString& actionIdentifier, const std::optional<QString>& eventID,
                                         const std::optional<QString>& title) override;
    void configureCallDetection();
    void dismissMeetingRecommendation(const QString& eventID);
    void setMeetingRecommendationsEnabled(bool enabled);
    void setMeetingRecommendationLeadMinutes(int minutes);
    QCoro::Task<> setNotificationsEnabled(bool enabled);
    QCoro::Task<> setAutomaticCallDetection(bool enabled);
    // Off when any build of the same call application is muted.
    bool isCallAppEnabled(const QString& bundleID) const;
    void setCallAppEnabled(const QString& bundleID, bool enabled);
    void setLaunchAtLogin(bool enabled);
    // What a recording needs, as far as this desktop can tell; the outcome goes to
    // permissionRequestMessage.
    void requestMicrophoneAccess();
    void requestSpeechAccess();
    void requestSystemAudioAccess();
    void openSystemPrivacySettings();
    // Runs the three checks without a request: no message, nothing pending; only
    // the answers change (recordingPermissionAnswersChanged).
    void checkRecordingPermissions();
    // How long a permission check may stay unanswered before the watchdog speaks.
    void setPermissionWatchdogInterval(int milliseconds) { m_permissionWatchdogMs = milliseconds; }

    // ---- Intelligence and chat (AppModelIntelligence.cpp) -----------------------------------
    // Each action checks its preconditions at once (a refusal goes to the notice
    // slot) and takes its job slot before returning; the task ends once the
    // outcome is published. Views may drop it.
    QCoro::Task<> regenerateSummary(QUuid meetingID);
    QCoro::Task<> analyzeSales(QUuid meetingID);
    QCoro::Task<> researchMeeting(QUuid meetingID, QString personName, QString companyName, QString website);
    // Re-reads the cloud usage figures; a failed read changes nothing.
    QCoro::Task<> refreshAIUsage();
    // The one-line state of the cloud service for the sidebar, chat and settings.
    QString intelligenceStatusDescription() const;
    // The note template of a meeting: its own (none when that one is gone), else the first.
    std::optional<NoteTemplate> templateFor(const Meeting& meeting) const;

    // A new empty thread, selected and stored at once.
    void newChat();
    // Stores the question in the selected thread and answers it; the task ends once
    // the answer has been appended.
    QCoro::Task<> sendChat(QString text);

signals:
    void meetingsChanged();
    void foldersChanged();
    void templatesChanged();
    void salesPlaybooksChanged();
    void chatThreadsChanged();
    void calendarEventsChanged();
    void calendarOptionsChanged();
    void recommendedEventChanged();
    void googleOAuthConfiguredChanged();
    void googleOAuthConnectedChanged();
    void isGoogleOAuthConnectingChanged();
    void aiUsageChanged();
    void citavoAccountChanged();
    void citavoCredentialsConfiguredChanged();
    void isCitavoConnectingChanged();
    void citavoSyncingMeetingIDChanged();
    void pendingCitavoMeetingIDChanged();
    void pendingCitavoCandidatesChanged();
    void settingsChanged();
    void selectedDestinationChanged();
    void selectedMeetingIDChanged();
    void selectedChatThreadIDChanged();
    void searchQueryChanged();
    void isSearchPresentedChanged();
    void isRecordingChanged();
    void isPausedChanged();
    void recordingStartedAtChanged();
    void processingMeetingIDChanged();
    void processingStageChanged();
    void processingProgressChanged();
    void isChatRespondingChanged();
    void salesIntelligenceMeetingIDChanged();
    void salesIntelligenceStageChanged();
    void errorMessageChanged();
    void noticeMessageChanged();
    void permissionRequestMessageChanged();
    void isLoadingMeetingsChanged();
    void isSearchCompleteChanged();
    void meetingLoadProgressChanged();
    void citavoBaseURLDescriptionChanged();
    void pendingRecordingPermissionChanged();
    void recordingPermissionAnswersChanged();
    void calendarAuthorizationStatusChanged();

private:
    // Tests stage the model's own state through it (tests/app/AppTestSupport.h).
    friend class AppModelTestAccess;
    ModelGuard guard() { return ModelGuard(this, m_alive); }

    // The model's own state: its operations write it, views only read it.
    void setMeetings(const std::vector<Meeting>& value);
    void setFolders(const std::vector<MeetingFolder>& value);
    void setTemplates(const std::vector<NoteTemplate>& value);
    void setSalesPlaybooks(const std::vector<SalesPlaybook>& value);
    void setChatThreads(const std::vector<ChatThread>& value);
    void setCalendarEvents(const std::vector<CalendarEventSnapshot>& value);
    void setCalendarOptions(const std::vector<CalendarOption>& value);
    void setRecommendedEvent(const std::optional<CalendarEventSnapshot>& value);
    void setGoogleOAuthConfigured(bool value);
    void setGoogleOAuthConnected(bool value);
    void setIsGoogleOAuthConnecting(bool value);
    void setAiUsage(const std::optional<CloudAIUsageSnapshot>& value);
    void setCitavoAccount(const std::optional<CitavoAccount>& value);
    void setCitavoCredentialsConfigured(bool value);
    void setIsCitavoConnecting(bool value);
    void setCitavoSyncingMeetingID(const std::optional<QUuid>& value);
    void setIsRecording(bool value);
    void setIsPaused(bool value);
    void setRecordingStartedAt(const std::optional<Timestamp>& value);
    void setProcessingMeetingID(const std::optional<QUuid>& value);
    void setProcessingStage(const QString& value);
    void setProcessingProgress(double value);
    void setIsChatResponding(bool value);
    void setSalesIntelligenceMeetingID(const std::optional<QUuid>& value);
    void setSalesIntelligenceStage(const QString& value);

    // ---- Start-up (AppModelStartup.cpp) -----------------------------------------------------
    struct MeetingLoadResult;
    void loadLibrary(std::optional<OpenedLibrary> library, DefaultLibrary whenNone, MeetingLoad meetingLoad);
    void startMeetingLoad(QStringList problemsBefore, QStringList problemsAfter);
    void finishMeetingLoad(MeetingLoadResult& result);
    void stopMeetingLoad();
    void takeMeetingsReadSoFar();
    void mergeReadSoFar(std::vector<Meeting>& meetings);
    void publishLoadOutcome(const std::optional<StoreError>& failure, QStringList problems);
    static QString unreadableMeetingText(const MeetingStore::UnreadableMeeting& bad);
    void selectFirstOpenMeeting();
    bool recoverInterruptedMeetings(std::vector<Meeting>& meetings);
    void warmSearchMemos(std::shared_ptr<const std::vector<Meeting>> meetings);
    void setIsLoadingMeetings(bool value);
    // Reads the cloud access token aside; a cloud call waits for the read under way.
    QCoro::Task<> readAccessToken();
    QCoro::Task<std::optional<QString>> settledAccessToken();
    QCoro::Task<> runStartupChecks();
    // Once the keyring answers again: reads what it did not answer before, and only that.
    QCoro::Task<> rereadWhatTheKeyringMissed();
    bool m_isLoadingMeetings = false;
    bool m_listedSearchable = false; // while loading: every meeting listed is in both indexes
    void takeListedSearchable();
    // The user went somewhere while the library was read: the start's own choice
    // of a meeting would pull them away from it.
    // What the settings file holds as far as this run knows.
    std::optional<AppSettings> m_settingsOnDisk;
    bool m_selectionChosenWhileLoading = false;
    // The meetings being read aside; the model waits for it (told to stop) when destroyed.
    QFuture<void> m_meetingLoad;
    std::shared_ptr<std::atomic<bool>> m_stopMeetingLoad;
    // Every meeting the model held while the meetings were read: one of them missing
    // when they arrive was removed meanwhile and is not brought back from the disk.
    QSet<QUuid> m_meetingIDsSeenWhileLoading;
    // The list's changes since the reading began that the reading itself made: any
    // other was the user's (a save, a removal), and the meetings as read are then
    // not all as the model holds them.
    quint64 m_meetingsRevisionAtLoadStart = 0;
    quint64 m_meetingsRevisionsByLoad = 0;
    // What the reading threads have read and the model not yet taken (see takeMeetingsReadSoFar).
    struct MeetingsReadSoFar;
    std::shared_ptr<MeetingsReadSoFar> m_readSoFar;
    QTimer m_readSoFarTimer;
    qsizetype m_loadedMeetingCount = 0;
    qsizetype m_expectedMeetingCount = 0;
    // The archiving age was set while the meetings were read: applied once they arrive.
    bool m_archiveWhenLoaded = false;
    void archiveMeetingsOlderThan(qint64 days); // AppModelLibrary.cpp

    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<MeetingPlayback> m_audioPlayer;
    ExtractiveInsightsEngine m_extractiveAI;
    // The meetings' words for the search, the list's filter and the palette.
    std::shared_ptr<MeetingIndex> m_meetingIndex = std::make_shared<MeetingIndex>();
    LocalSearchEngine m_searchEngine{m_meetingIndex};

    std::vector<Meeting> m_meetings{};
    // Counts the changes to m_meetings: every change raises it (the search relies on that).
    quint64 m_meetingsRevision = 1;
    std::vector<MeetingFolder> m_folders{};
    std::vector<NoteTemplate> m_templates = NoteTemplate::builtIns();
    std::vector<SalesPlaybook> m_salesPlaybooks = SalesPlaybook::builtIns();
    std::vector<ChatThread> m_chatThreads{};
    std::vector<CalendarEventSnapshot> m_calendarEvents{};
    std::vector<CalendarOption> m_calendarOptions{};
    std::optional<CalendarEventSnapshot> m_recommendedEvent{};
    bool m_googleOAuthConfigured = false;
    bool m_googleOAuthConnected = false;
    bool m_isGoogleOAuthConnecting = false;
    std::optional<CloudAIUsageSnapshot> m_aiUsage{};
    std::optional<CitavoAccount> m_citavoAccount{};
    bool m_citavoCredentialsConfigured = false;
    bool m_isCitavoConnecting = false;
    std::optional<QUuid> m_citavoSyncingMeetingID{};
    std::optional<QUuid> m_pendingCitavoMeetingID{};
    std::vector<CitavoBooking> m_pendingCitavoCandidates{};
    AppSettings m_settings{};
    std::optional<SidebarDestination> m_selectedDestination = SidebarDestination::home();
    LibraryWindowMemory m_windowMemory;
    std::optional<QUuid> m_selectedMeetingID{};
    std::optional<QUuid> m_selectedChatThreadID{};
    QString m_searchQuery{};
    bool m_isSearchPresented = false;
    bool m_isRecording = false;
    bool m_isPaused = false;
    std::optional<Timestamp> m_recordingStartedAt{};
    std::optional<QUuid> m_processingMeetingID{};
    QString m_processingStage{};
    double m_processingProgress = 0;
    bool m_isChatResponding = false;
    std::optional<QUuid> m_salesIntelligenceMeetingID{};
    QString m_salesIntelligenceStage{};
    std::optional<QString> m_errorMessage{};
    std::optional<QString> m_noticeMessage{};
    NoticeKind m_noticeKind = NoticeKind::success;
    std::optional<QString> m_permissionRequestMessage{};

    std::optional<LocalLibraryStore> m_libraryStore;
    std::optional<QUuid> m_activeMeetingID;
    std::optional<Timestamp> m_lastCalendarRefreshAt;
    QSet<QString> m_notifiedRecommendationIDs;
    std::optional<QString> m_accessToken;
    // Reads the keyring did not answer in time (stopped, or an unlock prompt pending).
    bool m_keyringMissedAccessToken = false;
    QFuture<void> m_accessTokenReading; // finished when no read is under way
    bool m_keyringMissedGoogle = false;
    bool m_keyringMissedCitavo = false;
    std::optional<RecordingPermission> m_pendingRecordingPermission;
    // False once the model's destruction has begun, before any service is torn
    // down (see ModelGuard).
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Every save of a meeting file goes through it, in order. Its end, with the
    // model's, writes what is still queued.
    std::unique_ptr<MeetingWriter> m_meetingWriter = std::make_unique<MeetingWriter>();

    // ---- private state of the areas below, each in its own block ----------------------------

    // Views: 

    // Library:
    void persistFolders();
    void persistTemplates();
    void persistSalesPlaybooks();

    // Citavo:
    // Reads the keychain and keeps what it says for citavoBaseURLDescription().
    QCoro::Task<Expected<std::optional<CitavoCredentials>, CitavoKeychainError>> loadCitavoCredentials();
    void rememberCitavoBaseURL(const std::optional<CitavoCredentials>& credentials);
    // The credentials for a lookup or upload; none (with the alert shown) when missing.
    QCoro::Task<std::optional<CitavoCredentials>> citavoCredentialsForJob();
    // The refusal of an account that lacks a required permission, if any.
    static std::optional<CitavoIntegrationError> validateCitavoScopes(const CitavoAccount& account);
    mutable std::optional<QString> m_citavoBaseURLText;
    // Bumped when a connect or disconnect changes the stored key, so that a check
    // of the earlier key that ends later does not publish a stale account.
    quint64 m_citavoCredentialsGeneration = 0;

    // Recording:
    QCoro::Task<> beginRecording(std::optional<CalendarEventSnapshot> event);
    Meeting recordingMeeting(const std::optional<CalendarEventSnapshot>& event, Timestamp startedAt) const;
    void tellRecorderWhereToReport();
    QCoro::Task<> failRecordingStart(Meeting meeting, QString description, bool stopRecorder);
    QCoro::Task<> importAudio(QString path);
    QCoro::Task<> process(QUuid meetingID);
    // Puts what a processing job changed since `lastFromJob` (its previous record,
    // at first the meeting as the job started) onto the current record of its
    // meeting. A field the user changed meanwhile keeps the user's value. The
    // merged record (not yet published), or the error when the meeting is gone.
    Expected<Meeting, StoreError> mergeProcessingResult(const Meeting& result, Meeting& lastFromJob);
    // Waits for the write of a processing state published as `published`; where
    // another program had changed the meeting, shows what was written unless an
    // edit came since, and takes a meeting deleted outside out of the list.
    QCoro::Task<Expected<void, StoreError>> settleProcessingWrite(QFuture<MeetingWriter::Edited> writing, Meeting published);
    // Publishes the record at once and writes it on the meeting writer; a failed
    // write is shown in the error message. In memory the record stays as published:
    // an edit made meanwhile builds on it and is written after it.
    QCoro::Task<Expected<void, StoreError>> publishAndWrite(Meeting meeting);
    // Set from a start request until the recording runs or the start has failed, so
    // that a second request meanwhile makes no second meeting.
    bool m_recordingStarting = false;
    // Set while a stop awaits the recorder.
    bool m_recordingFinishing = false;
    // Free space, and a track that could write no more.
    std::optional<QString> lowRecordingSpaceText(qint64 available) const;
    void checkRecordingSpace();
    // `cutAt`: where the recording's audio ends, in seconds of its timeline.
    void recordingWriteFailed(const QString& description, bool diskFull, double cutAt);
    // A track's sound went away or came back while recording (it goes on either way):
    // one line, made from the recording's clock at `when`.
    void recordingCaptureNotice(const std::function<QString(const QString& clock)>& text, Timestamp when, NoticeKind kind);
    // Ends the recording, telling why: `text` makes the words from the recording's
    // clock there. `exactCut`, when known, is where the audio ends on the recording's
    // timeline; without it the clock is read at `when` and the tracks' own length is
    // taken at the stop.
    void cutRecording(const std::function<QString(const QString& clock)>& text, std::optional<double> exactCut,
                      Timestamp when);
    // The recording's clock at `when`, as the views show it.
    double recordingClockAt(Timestamp when) const;
    RecordingSpaceLimits m_recordingSpaceLimits = defaultRecordingSpaceLimits();
    QTimer* m_recordingSpaceTimer = nullptr;
    bool m_lowRecordingSpaceNoticed = false;
    bool m_recordingCut = false;             // a failed write ended the recording
    std::optional<double> m_recordingCutAt; // where a failed write ended it (seconds of its audio)
    // Seen before the recording was published; told once it is.
    struct CutSeen {
        std::function<QString(const QString& clock)> text;
        std::optional<double> exactCut;
        Timestamp when;
    };
    std::optional<CutSeen> m_recordingCutWhileStarting;
    struct CaptureNoticeSeen {
        std::function<QString(const QString& clock)> text;
        Timestamp when;
        NoticeKind kind;
    };
    std::vector<CaptureNoticeSeen> m_captureNoticesWhileStarting;

    // Calendar:
    // Asks both sources to be read; the task ends when Google's read has ended.
    QCoro::Task<> refreshCalendarForGoogle();
    // Each source (the desktop's calendars, Google Calendar) is read and shown on its
    // own: a calendar server that does not answer holds the other source's news back
    // from nobody. A source has at most one read under way; a refresh asked meanwhile
    // is one more read, started when that one ends.
    enum class CalendarSource { desktop, google };
    struct CalendarSourceRead {
        std::vector<CalendarOption> options;
        std::vector<CalendarEventSnapshot> events;
        std::optional<Timestamp> readAt;     // when what is shown of it was read
        std::optional<bool> readAvailable;   // whether it could be read then; none before any read
        quint64 started = 0;                 // numbers its reads and clearings
        quint64 shown = 0;                   // the number of the one shown
        std::shared_ptr<QPromise<void>> reading; // the read under way
        std::shared_ptr<QPromise<void>> again;   // the read asked while it runs
    };
    CalendarSourceRead& calendarSourceRead(CalendarSource source);
    bool calendarSourceAvailable(CalendarSource source) const;
    // Asks `source` to be read; the future ends with the read that answers this request.
    QFuture<void> readCalendarSource(CalendarSource source);
    QCoro::Task<> runCalendarSourceRead(CalendarSource source, std::shared_ptr<QPromise<void>> done);
    // A source that cannot be read (no access, not connected) shows nothing, at once.
    void clearCalendarSource(CalendarSource source);
    // Merges what each source last read, publishes it and reschedules the reminders.
    void publishCalendarSources();
    // The reminders after a publish or a failed read.
    void followCalendarRefresh();
    CalendarSourceRead m_desktopCalendarRead;
    CalendarSourceRead m_googleCalendarRead;
    QCoro::Task<> findOutCalendarAccess();
    bool hasDesktopCalendarAccess() const;
    void publishRecommendation(std::optional<CalendarEventSnapshot> event);
    // Tells observers when the desktop calendar access differs from what they last saw.
    void noteCalendarAuthorizationStatus();
    std::optional<CalendarAuthorizationStatus> m_seenCalendarAuthorizationStatus;
    void scheduleMeetingReminders();
    QTimer* m_calendarMonitor = nullptr;
    std::chrono::milliseconds m_calendarMonitorInterval = defaultCalendarMonitorInterval;

    // Notifications:
    void beginPermissionRequest(RecordingPermission permission);
    void finishPermissionRequest(RecordingPermission permission, bool granted, const QString& deniedMessage);
    // Runs `answer` on this thread later, if the model still exists.
    std::function<void(bool)> permissionAnswer(RecordingPermission permission, QString deniedMessage);
    void callDetected(const QString& appName);
    bool hasCalendarAccess() const;
    CalendarEventSnapshot localEventForAction(const std::optional<QString>& eventID,
                                              const std::optional<QString>& title) const;
    void setPendingRecordingPermission(std::optional<RecordingPermission> permission);
    void rememberPermissionAnswer(RecordingPermission permission, bool granted);
    void rememberSpeechModel(TranscriptionLanguage language, bool installed);
    // The speech check of one language; a request's answer also writes the message.
    std::function<void(bool)> speechAnswer(TranscriptionLanguage language, bool isRequest);
    // The speech state follows the transcription language at once.
    void transcriptionLanguageChanged();
    // False only when the checks say the language has no model.
    bool speechModelInstalled(TranscriptionLanguage language) const;
    QString missingSpeechModelText(TranscriptionLanguage language) const;
    void setPermissionMessage(RecordingPermission about, const std::optional<QString>& message);
    int m_permissionWatchdogMs = 8000;
    std::optional<bool> m_permissionAnswers[3];
    std::optional<bool> m_speechModelAnswers[2]; // by TranscriptionLanguage
    // The permission the current permissionRequestMessage speaks of.
    std::optional<RecordingPermission> m_permissionMessageAbout;

    // Intelligence:
    // Applies a job's outcome to the current record of the meeting and saves it, so
    // edits made while the job ran are kept. False when the meeting is gone.
    bool mergeJobResult(const QUuid& meetingID, const std::function<void(Meeting&)>& apply);
    // Ends the running sales action: the result merged (then the usage refreshed),
    // or the failure published; the slot is free again either way.
    QCoro::Task<> endSalesJob(QUuid meetingID, std::function<void(Meeting&)> apply, std::optional<QString> failure);
    QString localSalesContext(const Meeting& meeting, const QString& person, const QString& company) const;
    QCoro::Task<> answerChat(QString question, QUuid threadID);
    void appendMessage(const ChatMessage& message, const QUuid& threadID);
    void persistChatThreads();
};
