/*
 * Publishes the model's state to its observers and saves the settings and the window memory. Each
 * setter follows one path: an equal value returns at once, otherwise the member is stored first
 * and the signal emitted after, so a slot that reads the getter finds the new value. A few setters
 * carry side effects on that path, such as raising the list revision, noting a choice made while
 * meetings load or writing the window memory. Settings are published by setSettings() and reach
 * the disk only through persistSettings(); updateSettings() runs both in that order. Destruction
 * also has a fixed order: guards turn false, the background load is stopped, then the services are
 * shut down.
 */
#include "AppModel.h"
#include "AppServices.h"
#include "WebLinkOpener.h"

AppModel::~AppModel()
{
    // Jobs waiting on a service are resumed when it ends; they must find the
    // model going away (and every service gone) rather than half torn down.
    *m_alive = false;
    // The load is ended while the services and the model's members still exist, since its reading
    // threads share state with the model.
    stopMeetingLoad();
    m_services->shutDown();
}

AppServices& AppModel::services() { return *m_services; }

QString AppModel::libraryLocationText() const
{
    // The Spanish text stands in when no library is open, so callers get something to show instead
    // of an empty path.
    return m_libraryStore ? m_libraryStore->rootPath() : QStringLiteral("No disponible");
}

void AppModel::persistSettings()
{
    // A view that sets what is already there (a section shown, a picker refilled)
    // leaves the file alone.
    if (m_libraryStore && m_settings != m_settingsOnDisk) {
        // m_settingsOnDisk starts without a value, which compares unequal to any settings, so
        // unless a load has filled it the first call writes the file.
        const auto saved = m_libraryStore->saveSettings(m_settings);
        if (!saved) {
            setErrorMessage(QStringLiteral("No se pudieron guardar los ajustes: ") + saved.error().description());
            return;
        }
        // Updated only after a successful save. After a failure it keeps the earlier value, so the
        // next call sees a difference and tries again.
        m_settingsOnDisk = m_settings;
    }
    // Reached also when nothing needed writing or no library is open; only a failed save skips it.
    configureCallDetection();
}

void AppModel::updateSettings(const std::function<void(AppSettings&)>& change)
{
    // The change must be made on a copy: edited in place, m_settings would already equal the new
    // value and setSettings() would return without a signal.
    AppSettings changed = m_settings;
    change(changed);
    setSettings(changed);
    persistSettings();
}

bool AppModel::openLink(const QUrl& url)
{
    // Without a desktop service the && stops before the dereference and the answer is false.
    return m_services->desktop && WebLinkOpener::open(*m_services->desktop, url);
}

void AppModel::setMeetings(const std::vector<Meeting>& value)
{
    // The comparison covers the contents and the order, so the same meetings in another order
    // count as a change.
    if (m_meetings == value)
        return;
    m_meetings = value;
    // Raised before the signal, so a slot that compares revisions sees the new one. From the
    // initial 1, a different list gives 2, and setting that same list again leaves it at 2.
    ++m_meetingsRevision;
    emit meetingsChanged();
}

void AppModel::setFolders(const std::vector<MeetingFolder>& value)
{
    if (m_folders == value)
        return;
    m_folders = value;
    emit foldersChanged();
}

void AppModel::setTemplates(const std::vector<NoteTemplate>& value)
{
    if (m_templates == value)
        return;
    m_templates = value;
    emit templatesChanged();
}

void AppModel::setSalesPlaybooks(const std::vector<SalesPlaybook>& value)
{
    if (m_salesPlaybooks == value)
        return;
    m_salesPlaybooks = value;
    emit salesPlaybooksChanged();
}

void AppModel::setChatThreads(const std::vector<ChatThread>& value)
{
    if (m_chatThreads == value)
        return;
    m_chatThreads = value;
    emit chatThreadsChanged();
}

void AppModel::setCalendarEvents(const std::vector<CalendarEventSnapshot>& value)
{
    if (m_calendarEvents == value)
        return;
    m_calendarEvents = value;
    emit calendarEventsChanged();
}

void AppModel::setCalendarOptions(const std::vector<CalendarOption>& value)
{
    if (m_calendarOptions == value)
        return;
    m_calendarOptions = value;
    emit calendarOptionsChanged();
}

void AppModel::setRecommendedEvent(const std::optional<CalendarEventSnapshot>& value)
{
    if (m_recommendedEvent == value)
        return;
    m_recommendedEvent = value;
    emit recommendedEventChanged();
}

void AppModel::setGoogleOAuthConfigured(bool value)
{
    if (m_googleOAuthConfigured == value)
        return;
    m_googleOAuthConfigured = value;
    emit googleOAuthConfiguredChanged();
}

void AppModel::setGoogleOAuthConnected(bool value)
{
    if (m_googleOAuthConnected == value)
        return;
    m_googleOAuthConnected = value;
    emit googleOAuthConnectedChanged();
}

void AppModel::setIsGoogleOAuthConnecting(bool value)
{
    if (m_isGoogleOAuthConnecting == value)
        return;
    m_isGoogleOAuthConnecting = value;
    emit isGoogleOAuthConnectingChanged();
}

void AppModel::setAiUsage(const std::optional<CloudAIUsageSnapshot>& value)
{
    if (m_aiUsage == value)
        return;
    m_aiUsage = value;
    emit aiUsageChanged();
}

void AppModel::setCitavoAccount(const std::optional<CitavoAccount>& value)
{
    if (m_citavoAccount == value)
        return;
    m_citavoAccount = value;
    emit citavoAccountChanged();
}

void AppModel::setCitavoCredentialsConfigured(bool value)
{
    if (m_citavoCredentialsConfigured == value)
        return;
    m_citavoCredentialsConfigured = value;
    emit citavoCredentialsConfiguredChanged();
}

void AppModel::setIsCitavoConnecting(bool value)
{
    if (m_isCitavoConnecting == value)
        return;
    m_isCitavoConnecting = value;
    emit isCitavoConnectingChanged();
}

void AppModel::setCitavoSyncingMeetingID(const std::optional<QUuid>& value)
{
    if (m_citavoSyncingMeetingID == value)
        return;
    m_citavoSyncingMeetingID = value;
    emit citavoSyncingMeetingIDChanged();
}

void AppModel::setPendingCitavoMeetingID(const std::optional<QUuid>& value)
{
    if (m_pendingCitavoMeetingID == value)
        return;
    m_pendingCitavoMeetingID = value;
    emit pendingCitavoMeetingIDChanged();
}

void AppModel::setPendingCitavoCandidates(const std::vector<CitavoBooking>& value)
{
    // The candidates and the meeting they belong to have separate setters and signals, so a
    // directly connected slot can run when only one of the two has changed.
    if (m_pendingCitavoCandidates == value)
        return;
    m_pendingCitavoCandidates = value;
    emit pendingCitavoCandidatesChanged();
}

void AppModel::setSettings(const AppSettings& value)
{
    if (m_settings == value)
        return;
    // Must be worked out before the assignment below, which overwrites the old language.
    const bool languageChanged = m_settings.transcriptionLanguage != value.transcriptionLanguage;
    m_settings = value;
    emit settingsChanged();
    if (languageChanged)
        transcriptionLanguageChanged();
}

void AppModel::setSelectedDestination(const std::optional<SidebarDestination>& value)
{
    if (m_selectedDestination == value)
        return;
    m_selectedDestination = value;
    // Tells the end of the load that a choice was made meanwhile. Setting the destination already
    // selected returns above and does not count.
    if (m_isLoadingMeetings)
        m_selectionChosenWhileLoading = true;
    // Compared separately from the selection, because the remembered destination may already
    // match; the file is then not rewritten.
    if (m_windowMemory.destination != value) {
        m_windowMemory.destination = value;
        WindowMemory::write(m_services->windowMemoryFile, m_windowMemory);
    }
    emit selectedDestinationChanged();
}

void AppModel::rememberLibraryWindow(const LibraryWindowMemory& memory)
{
    LibraryWindowMemory kept = memory;
    // The destination passed in by the caller is ignored. It is replaced before the comparison, so
    // a differing one alone causes no write.
    kept.destination = m_selectedDestination;
    if (kept == m_windowMemory)
        return;
    m_windowMemory = kept;
    WindowMemory::write(m_services->windowMemoryFile, m_windowMemory);
}

void AppModel::setSelectedMeetingID(const std::optional<QUuid>& value)
{
    if (m_selectedMeetingID == value)
        return;
    // Unlike the destination, the meeting is not written to the window memory here; that happens
    // through rememberLibraryWindow().
    m_selectedMeetingID = value;
    if (m_isLoadingMeetings)
        m_selectionChosenWhileLoading = true;
    emit selectedMeetingIDChanged();
}

void AppModel::setSelectedChatThreadID(const std::optional<QUuid>& value)
{
    if (m_selectedChatThreadID == value)
        return;
    m_selectedChatThreadID = value;
    emit selectedChatThreadIDChanged();
}

void AppModel::setSearchQuery(const QString& value)
{
    // Qt treats a null and an empty QString as equal, so going from one to the other emits
    // nothing.
    if (m_searchQuery == value)
        return;
    m_searchQuery = value;
    emit searchQueryChanged();
}

void AppModel::setIsSearchPresented(bool value)
{
    if (m_isSearchPresented == value)
        return;
    m_isSearchPresented = value;
    emit isSearchPresentedChanged();
}

void AppModel::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void AppModel::setIsPaused(bool value)
{
    if (m_isPaused == value)
        return;
    m_isPaused = value;
    emit isPausedChanged();
}

void AppModel::setRecordingStartedAt(const std::optional<Timestamp>& value)
{
    if (m_recordingStartedAt == value)
        return;
    m_recordingStartedAt = value;
    emit recordingStartedAtChanged();
}

void AppModel::setProcessingMeetingID(const std::optional<QUuid>& value)
{
    if (m_processingMeetingID == value)
        return;
    m_processingMeetingID = value;
    emit processingMeetingIDChanged();
}

void AppModel::setProcessingStage(const QString& value)
{
    if (m_processingStage == value)
        return;
    m_processingStage = value;
    emit processingStageChanged();
}

void AppModel::setProcessingProgress(double value)
{
    // An exact comparison without tolerance or clamping: 0.30 to 0.31 emits, 0.30 to 0.30 does
    // not.
    if (m_processingProgress == value)
        return;
    m_processingProgress = value;
    emit processingProgressChanged();
}

void AppModel::setIsChatResponding(bool value)
{
    if (m_isChatResponding == value)
        return;
    m_isChatResponding = value;
    emit isChatRespondingChanged();
}

void AppModel::setSalesIntelligenceMeetingID(const std::optional<QUuid>& value)
{
    if (m_salesIntelligenceMeetingID == value)
        return;
    m_salesIntelligenceMeetingID = value;
    emit salesIntelligenceMeetingIDChanged();
}

void AppModel::setSalesIntelligenceStage(const QString& value)
{
    if (m_salesIntelligenceStage == value)
        return;
    m_salesIntelligenceStage = value;
    emit salesIntelligenceStageChanged();
}

void AppModel::setErrorMessage(const std::optional<QString>& value)
{
    // The same failure reported twice signals once, unless the message was cleared in between.
    if (m_errorMessage == value)
        return;
    m_errorMessage = value;
    emit errorMessageChanged();
}

void AppModel::setNoticeMessage(const std::optional<QString>& value, NoticeKind kind)
{
    // A cleared notice has one form, none with success. Clearing with the kind error when nothing
    // is shown therefore matches the stored pair and emits nothing.
    if (!value)
        kind = NoticeKind::success;
    // The kind counts too: the same text going from warning to error is published again.
    if (m_noticeMessage == value && m_noticeKind == kind)
        return;
    m_noticeMessage = value;
    m_noticeKind = kind;
    emit noticeMessageChanged();
}

void AppModel::setPermissionRequestMessage(const std::optional<QString>& value)
{
    if (m_permissionRequestMessage == value)
        return;
    m_permissionRequestMessage = value;
    emit permissionRequestMessageChanged();
}

