// Notification actions, reminder and recommendation settings, call detection,
// recording permissions and the login item.
#include "AppModel.h"
#include "AppServices.h"
#include "clock/Clock.h"
#include "platform/CallAppGroups.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace {
// Turns notification actions, settings switches, detected calls and permission answers into
// changes of the model's state. Settings are changed on a copy, published with setSettings and
// then persisted; the switches that need notification access are saved first and turned back if
// access fails. A permission request marks itself as pending and starts a watchdog, and the answer
// is queued to the application's thread before it touches the model. Work that can outlive the
// model carries a guard, which is tested again after each wait.
const QString waitingText = QStringLiteral("Esperando la confirmación del escritorio…");
const QString grantedText = QStringLiteral("Permiso concedido.");
const QString microphoneDenied =
    QStringLiteral("El micrófono quedó denegado. Puedes activarlo en Privacidad y seguridad.");
const QString systemAudioWatchdog =
    QStringLiteral("Si aceptaste el permiso, reinicia Merivane. Si no apareció el aviso, cierra cualquier ventana de "
                   "contraseña del escritorio y vuelve a intentarlo.");
// Shown when a microphone or speech request gets no answer in time; system audio has its own text
// above.
const QString heldBackWatchdog =
    QStringLiteral("El escritorio retuvo el aviso. Cierra cualquier ventana de contraseña pendiente y vuelve a pulsar Solicitar.");
const QString noSettingsProgram =
    QStringLiteral("No se pudo abrir Configuración del sistema: este escritorio no tiene un programa de configuración "
                   "instalado. El micrófono y el audio del equipo se eligen en la configuración de sonido.");

// The languages missingSpeechModelText may suggest instead, tried in this order. A language left
// out here is never suggested.
constexpr TranscriptionLanguage transcriptionLanguages[] = {TranscriptionLanguage::spanishChile,
                                                           TranscriptionLanguage::englishUS};
} // namespace

// ---- Notification actions ------------------------------------------------------------------

bool AppModel::hasCalendarAccess() const
{
    // Either source is enough: a connected Google account counts even when there is no local
    // calendar service.
    return (m_services->calendarService
            && m_services->calendarService->authorizationStatus() == CalendarAuthorizationStatus::fullAccess)
        || m_googleOAuthConnected;
}

// Builds a stand-alone event for a recording that matches no known calendar event. A given id is
// kept, so the meeting still refers to the event the notification was about.
CalendarEventSnapshot AppModel::localEventForAction(const std::optional<QString>& eventID,
                                                    const std::optional<QString>& title) const
{
    CalendarEventSnapshot event;
    // Without an id a fresh one is made, so two detected calls never share an identifier.
    event.id = eventID ? *eventID
                       : QStringLiteral("detected-call-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // An empty title is treated like a missing one.
    event.title = title && !title->isEmpty() ? *title : QStringLiteral("Reunión detectada");
    event.startDate = Clock::now();
    // The real end is unknown, so the event gets one hour: a call taken at 10:00 is given an end
    // at 11:00.
    event.endDate = event.startDate.addingSeconds(3600);
    event.calendarTitle = QStringLiteral("Detección local");
    return event;
}

void AppModel::handleMeetingNotificationAction(const QString& actionIdentifier, const std::optional<QString>& eventID,
                                               const std::optional<QString>& title)
{
    if (actionIdentifier == NotificationService::dismissRecommendationAction) {
        // An action without an event id has nothing to dismiss, but the user still gets the
        // notice.
        if (eventID)
            dismissMeetingRecommendation(*eventID);
        setNoticeMessage(QStringLiteral("Recomendación omitida. No se inició ninguna grabación."));
        return;
    }
    // Any other identifier is ignored, including a plain click that carries no known action.
    if (actionIdentifier != NotificationService::startRecordingAction)
        return;
    // startRecording would return without a word while a recording runs, so the user is told here.
    if (m_isRecording) {
        setNoticeMessage(recordingBusyNotice, NoticeKind::warning);
        return;
    }
    // The refresh is not waited for. The search below uses the events already held, and what
    // arrives later does not change this recording.
    if (hasCalendarAccess())
        refreshCalendar();
    if (eventID) {
        // A known event is preferred over a local one because it brings its participants and its
        // real title to the meeting.
        for (const CalendarEventSnapshot& event : m_calendarEvents) {
            if (event.id == *eventID) {
                setRecommendedEvent(std::nullopt);
                startRecording(event);
                return;
            }
        }
    }
    const CalendarEventSnapshot local = localEventForAction(eventID, title);
    setRecommendedEvent(std::nullopt);
    startRecording(local);
}

// ---- Recommendation and reminder settings --------------------------------------------------

void AppModel::dismissMeetingRecommendation(const QString& eventID)
{
    AppSettings s = m_settings;
    // The id is remembered in the settings before the recommendation is evaluated again at the
    // end, so that evaluation already sees it as dismissed.
    s.dismissedMeetingRecommendationIDs.insert(eventID);
    setSettings(s);
    if (m_services->notificationService)
        m_services->notificationService->cancelMeetingNotification(eventID);
    // A recommendation for another event stays in view.
    if (m_recommendedEvent && m_recommendedEvent->id == eventID)
        setRecommendedEvent(std::nullopt);
    persistSettings();
    evaluateMeetingRecommendation();
}

void AppModel::setMeetingRecommendationsEnabled(bool enabled)
{
    AppSettings s = m_settings;
    s.meetingRecommendationsEnabled = enabled;
    if (enabled) {
        setSettings(s);
        persistSettings();
        evaluateMeetingRecommendation();
        return;
    }
    // Reminders depend on recommendations, so both go off together. Turning recommendations on
    // again does not bring reminders back; the user has to enable them separately.
    s.notifyBeforeMeetings = false;
    setSettings(s);
    setRecommendedEvent(std::nullopt);
    if (m_services->notificationService)
        m_services->notificationService->cancelMeetingNotifications();
    persistSettings();
}

void AppModel::setMeetingRecommendationLeadMinutes(int minutes)
{
    AppSettings s = m_settings;
    // The lead time stays within 0 to 15 minutes: 20 becomes 15 and -3 becomes 0.
    s.meetingRecommendationLeadMinutes = std::clamp(minutes, 0, 15);
    setSettings(s);
    persistSettings();
    evaluateMeetingRecommendation();
    // Reminders already scheduled used the old lead time, so they are scheduled again, but only
    // when both switches are on.
    if (m_settings.meetingRecommendationsEnabled && m_settings.notifyBeforeMeetings && m_services->notificationService) {
        const ModelGuard self = guard();
        // The guard is passed as a parameter, not captured. A coroutine keeps its parameters in
        // its own frame, while captures belong to the lambda object, which is gone once this
        // statement ends.
        [](ModelGuard self) -> QCoro::Task<> {
            if (!self)
                co_return;
            // A failure here is dropped: the settings stay as they are.
            const auto eligible = self->notificationEligibleCalendarEvents();
            co_await self->m_services->notificationService->scheduleUpcomingMeetings(
                QList<CalendarEventSnapshot>(eligible.begin(), eligible.end()),
                self->m_settings.meetingRecommendationLeadMinutes);
        }(self);
    }
}

// Saves the switch at once, then asks for access and schedules the reminders. If either step
// fails, the switch goes back to off and the reason is shown.
QCoro::Task<> AppModel::setNotificationsEnabled(bool enabled)
{
    AppSettings s = m_settings;
    s.notifyBeforeMeetings = enabled;
    setSettings(s);
    persistSettings();
    // Without a notification service the choice is kept, though nothing can be scheduled.
    if (!m_services->notificationService)
        co_return;
    if (!enabled) {
        m_services->notificationService->cancelMeetingNotifications();
        co_return;
    }
    const ModelGuard self = guard();
    auto access = co_await m_services->notificationService->requestAccess();
    if (!self)
        co_return;
    // Collects the failure of either step, so that one block below undoes the switch for both.
    std::optional<QString> failure;
    if (!access) {
        failure = access.error().description();
    } else {
        // Read after the access answer, so events that changed while the user was deciding are
        // taken into account.
        const auto eligible = notificationEligibleCalendarEvents();
        auto scheduled = co_await m_services->notificationService->scheduleUpcomingMeetings(
            QList<CalendarEventSnapshot>(eligible.begin(), eligible.end()), m_settings.meetingRecommendationLeadMinutes);
        if (!self)
            co_return;
        if (!scheduled)
            failure = scheduled.error().description();
    }
    if (failure) {
        // Starts from the current settings and not from the copy made at the top, which would undo
        // whatever else was changed during the waits.
        AppSettings back = m_settings;
        back.notifyBeforeMeetings = false;
        setSettings(back);
        persistSettings();
        setErrorMessage(*failure);
    }
}

// ---- Call detection ------------------------------------------------------------------------

QCoro::Task<> AppModel::setAutomaticCallDetection(bool enabled)
{
    AppSettings s = m_settings;
    s.automaticCallDetection = enabled;
    setSettings(s);
    persistSettings();
    // Turning detection off needs no access, and without a notification service there is nobody to
    // ask.
    if (!enabled || !m_services->notificationService)
        co_return;
    const ModelGuard self = guard();
    auto access = co_await m_services->notificationService->requestAccess();
    // Access granted means the setting saved above stands, and nothing more is to be done.
    if (!self || access)
        co_return;
    // A fresh copy again, since other settings may have changed while the access request was open.
    AppSettings back = m_settings;
    back.automaticCallDetection = false;
    setSettings(back);
    persistSettings();
    setErrorMessage(access.error().description());
}

bool AppModel::isCallAppEnabled(const QString& bundleID) const
{
    // The settings list the muted applications, not the enabled ones, so the answer is inverted.
    return !CallAppGroups::isMuted(bundleID, m_settings.mutedCallAppBundleIDs);
}

void AppModel::setCallAppEnabled(const QString& bundleID, bool enabled)
{
    AppSettings s = m_settings;
    // The switch stands for the application, whichever of its builds is in use.
    for (const QString& id : CallAppGroups::sameApplication(bundleID)) {
        if (enabled)
            s.mutedCallAppBundleIDs.remove(id);
        else
            s.mutedCallAppBundleIDs.insert(id);
    }
    setSettings(s);
    persistSettings();
}

void AppModel::configureCallDetection()
{
    CallDetectionService* detection = m_services->callDetectionService.get();
    if (!detection)
        return;
    // Stopping is part of the same method, so it can be called after any settings change,
    // whichever way the switch went.
    if (!m_settings.automaticCallDetection) {
        detection->stop();
        return;
    }
    const ModelGuard self = guard();
    // The muted applications are handed over as a function, not as a set, so each call of it reads
    // the settings of that moment. Once the model is gone it returns an empty set.
    detection->start(
        [self] { return self ? self->m_settings.mutedCallAppBundleIDs : QSet<QString>(); },
        [self](const QString& appName) {
            if (self)
                self->callDetected(appName);
        });
}

void AppModel::callDetected(const QString& appName)
{
    // A call found during a recording needs no suggestion.
    if (m_isRecording)
        return;
    // The suggestion comes from what is known: a refresh may wait on a calendar
    // server that does not answer, and publishes what it reads when it ends.
    evaluateMeetingRecommendation();
    if (hasCalendarAccess())
        refreshCalendar();
    // A copy, so the texts and the notification below speak of the same event even if the
    // recommendation changes.
    const std::optional<CalendarEventSnapshot> event = m_recommendedEvent;
    NotificationService* notifications = m_services->notificationService.get();
    // With no event at hand, the call alone is announced and the user decides whether to record.
    if (!event) {
        if (notifications)
            notifications->notifyDetectedCall(appName);
        setNoticeMessage(QStringLiteral("Detectamos %1. Puedes iniciar una grabación; no comenzará sin tu confirmación.")
                             .arg(appName));
        return;
    }
    // Both values go in with a single arg call, so a "%2" inside an application's name is not
    // taken for the title's placeholder.
    setNoticeMessage(QStringLiteral("Detectamos %1 y «%2» está por comenzar.").arg(appName, event->title));
    // The desktop notification is sent once per event, while the notice in the window appears on
    // every detection. The id is noted even when there is no service to notify with.
    if (!m_notifiedRecommendationIDs.contains(event->id)) {
        m_notifiedRecommendationIDs.insert(event->id);
        if (notifications)
            notifications->notifyMeetingRecommendation(*event, appName);
    }
}

// ---- Login item ----------------------------------------------------------------------------

void AppModel::setLaunchAtLogin(bool enabled)
{
    LaunchAtLoginService* login = m_services->launchAtLoginService.get();
    if (!login)
        return;
    const auto changed = login->setEnabled(enabled);
    AppSettings s = m_settings;
    // Read back from the service, so the switch shows what really holds and not what was asked
    // for.
    s.launchAtLogin = login->isEnabled();
    setSettings(s);
    // On failure the setting in memory follows the service, but it is not written to disk.
    if (!changed) {
        setErrorMessage(QStringLiteral("No se pudo cambiar el inicio de sesión: ") + changed.error());
        return;
    }
    persistSettings();
}

// ---- Recording permissions -----------------------------------------------------------------

void AppModel::setPendingRecordingPermission(std::optional<RecordingPermission> permission)
{
    // Setting the same value again sends no signal.
    if (m_pendingRecordingPermission == permission)
        return;
    m_pendingRecordingPermission = permission;
    emit pendingRecordingPermissionChanged();
}

// None means no answer is known yet, which differs from a refusal. Speech is answered per
// language, so the result depends on the language now chosen.
std::optional<bool> AppModel::recordingPermissionAnswer(RecordingPermission permission) const
{
    if (permission == RecordingPermission::speech)
        return m_speechModelAnswers[int(m_settings.transcriptionLanguage)];
    return m_permissionAnswers[int(permission)];
}

void AppModel::rememberPermissionAnswer(RecordingPermission permission, bool granted)
{
    // The stored answer is optional and an empty one is not equal to false, so a first refusal is
    // stored and signalled too.
    if (m_permissionAnswers[int(permission)] == granted)
        return;
    m_permissionAnswers[int(permission)] = granted;
    emit recordingPermissionAnswersChanged();
}

void AppModel::rememberSpeechModel(TranscriptionLanguage language, bool installed)
{
    if (m_speechModelAnswers[int(language)] == installed)
        return;
    m_speechModelAnswers[int(language)] = installed;
    emit recordingPermissionAnswersChanged();
}

void AppModel::setPermissionMessage(RecordingPermission about, const std::optional<QString>& message)
{
    // Set before the message, so whoever reacts to the message already finds what it is about.
    // transcriptionLanguageChanged uses it to tell whether the message concerns speech.
    m_permissionMessageAbout = about;
    setPermissionRequestMessage(message);
    emit permissionRequestMessageChanged(); // the pending permission labels the buttons
}

// Without permission checks the model counts as installed, so no warning appears and process
// leaves the meeting's language alone.
bool AppModel::speechModelInstalled(TranscriptionLanguage language) const
{
    return !m_services->permissionChecks || m_services->permissionChecks->hasSpeechModel(language);
}

QString AppModel::speechModelAdvice() const
{
    const TranscriptionLanguage language = m_settings.transcriptionLanguage;
    // An empty text means there is nothing to advise.
    return speechModelInstalled(language) ? QString() : missingSpeechModelText(language);
}

QString AppModel::missingSpeechModelText(TranscriptionLanguage language) const
{
    if (!m_services->permissionChecks)
        return {};
    const QString text = QStringLiteral("No hay un modelo de voz de %1 en este equipo: las grabaciones se guardan, pero no "
                                  "se transcriben. Instala el modelo en %2")
                       .arg(displayName(language), m_services->permissionChecks->speechModelFolder(language));
    for (TranscriptionLanguage other : transcriptionLanguages) {
        // Suggests the first other language that has a model. With Spanish chosen and only English
        // installed, the text ends by offering English; with neither installed, it ends after the
        // folder.
        if (other != language && speechModelInstalled(other))
            return text + QStringLiteral(" o elige %1, que sí está instalado.").arg(displayName(other));
    }
    return text + QLatin1Char('.');
}

void AppModel::transcriptionLanguageChanged()
{
    // Installing a model is not a system answer to wait for: the row and any
    // message about the last language are replaced now.
    const TranscriptionLanguage language = m_settings.transcriptionLanguage;
    const bool installed = speechModelInstalled(language);
    // Without permission checks the value above is an assumption, not an answer, so it is not
    // stored.
    if (m_services->permissionChecks)
        rememberSpeechModel(language, installed);
    // Signalled even when nothing stored has changed: recordingPermissionAnswer looks up speech by
    // the current language, so its result can differ after the switch alone.
    emit recordingPermissionAnswersChanged();
    // A message about the microphone or system audio has nothing to do with the language and
    // stays.
    if (m_permissionMessageAbout != RecordingPermission::speech)
        return;
    if (m_pendingRecordingPermission == RecordingPermission::speech)
        setPendingRecordingPermission(std::nullopt);
    // An installed model clears the message and does not say that permission was granted, because
    // nothing was requested.
    setPermissionMessage(RecordingPermission::speech,
                         installed ? std::nullopt : std::optional<QString>(missingSpeechModelText(language)));
}

// Marks the permission as pending, shows the waiting text and starts the watchdog. Call it before
// the check itself, so the answer finds the request in place.
void AppModel::beginPermissionRequest(RecordingPermission permission)
{
    setPendingRecordingPermission(permission);
    setPermissionMessage(permission, waitingText);
    const ModelGuard self = guard();
    // The timer is not cancelled when an answer comes. It looks at the pending permission when it
    // fires and does nothing if that request is over.
    QTimer::singleShot(m_permissionWatchdogMs, this, [self, permission] {
        if (!self || self->m_pendingRecordingPermission != permission)
            return;
        // Cleared before the message is set, because the message's signal also refreshes the
        // buttons that depend on the pending permission.
        self->setPendingRecordingPermission(std::nullopt);
        self->setPermissionMessage(permission, permission == RecordingPermission::systemAudio ? systemAudioWatchdog
                                                                                              : heldBackWatchdog);
    });
}

void AppModel::finishPermissionRequest(RecordingPermission permission, bool granted, const QString& deniedMessage)
{
    // speechAnswer has already stored a speech result under its language, so only the other
    // permissions are stored here.
    if (permission != RecordingPermission::speech)
        rememberPermissionAnswer(permission, granted);
    // An answer that arrives late must not end the wait for a different permission.
    if (m_pendingRecordingPermission == permission)
        setPendingRecordingPermission(std::nullopt);
    setPermissionMessage(permission, granted ? grantedText : deniedMessage);
}

// Makes the callback for a request. It owns copies of everything it needs, so it can be kept and
// called after this method has returned.
std::function<void(bool)> AppModel::permissionAnswer(RecordingPermission permission, QString deniedMessage)
{
    const ModelGuard self = guard();
    return [self, permission, deniedMessage](bool granted) {
        // Checks answer on their own threads; the state changes on the model's.
        QMetaObject::invokeMethod(
            qApp,
            [self, permission, deniedMessage, granted] {
                // The call is queued on the application object, which does not depend on the model
                // being alive; the guard is tested only once the call runs there.
                if (self)
                    self->finishPermissionRequest(permission, granted, deniedMessage);
            },
            Qt::QueuedConnection);
    };
}

// Makes the callback for a speech model check. With isRequest false it only stores the result;
// with true it also ends the pending request and shows a message.
std::function<void(bool)> AppModel::speechAnswer(TranscriptionLanguage language, bool isRequest)
{
    const ModelGuard self = guard();
    return [self, language, isRequest](bool installed) {
        QMetaObject::invokeMethod(
            qApp,
            [self, language, isRequest, installed] {
                if (!self)
                    return;
                // Stored under the language that was asked about, which stays correct if the user
                // has chosen another one since.
                self->rememberSpeechModel(language, installed);
                if (!isRequest)
                    return;
                // An answer about a language no longer chosen says nothing of the current one.
                if (language != self->m_settings.transcriptionLanguage) {
                    // The request still has to end, or the button would wait for the watchdog, but
                    // no message is shown.
                    if (self->m_pendingRecordingPermission == RecordingPermission::speech)
                        self->setPendingRecordingPermission(std::nullopt);
                    return;
                }
                // The advice is put together when the answer arrives, so it reflects the models
                // installed by then. It is shown only if the model is missing.
                self->finishPermissionRequest(RecordingPermission::speech, installed,
                                              self->missingSpeechModelText(language));
            },
            Qt::QueuedConnection);
    };
}

void AppModel::requestMicrophoneAccess()
{
    beginPermissionRequest(RecordingPermission::microphone);
    // Without permission checks nobody answers, and the watchdog ends the wait.
    if (m_services->permissionChecks)
        m_services->permissionChecks->checkMicrophone(permissionAnswer(RecordingPermission::microphone, microphoneDenied));
}

void AppModel::requestSpeechAccess()
{
    beginPermissionRequest(RecordingPermission::speech);
    // Read once, so the check and its callback speak of the same language.
    const TranscriptionLanguage language = m_settings.transcriptionLanguage;
    if (m_services->permissionChecks)
        m_services->permissionChecks->checkSpeech(language, speechAnswer(language, true));
}

void AppModel::requestSystemAudioAccess()
{
    beginPermissionRequest(RecordingPermission::systemAudio);
    // Unlike the others, a refused system-audio check leaves the waiting text
    // until the watchdog asks for a restart.
    if (!m_services->permissionChecks)
        return;
    const ModelGuard self = guard();
    m_services->permissionChecks->checkSystemAudio([self](bool granted) {
        QMetaObject::invokeMethod(
            qApp,
            [self, granted] {
                if (!self)
                    return;
                // A refusal is stored as well, so the permission's state is up to date while the
                // waiting text stays.
                self->rememberPermissionAnswer(RecordingPermission::systemAudio, granted);
                if (!granted)
                    return;
                // The grant may come after the watchdog has fired, when nothing or something else
                // is pending; the message is set in either case.
                if (self->m_pendingRecordingPermission == RecordingPermission::systemAudio)
                    self->setPendingRecordingPermission(std::nullopt);
                self->setPermissionMessage(RecordingPermission::systemAudio, grantedText);
            },
            Qt::QueuedConnection);
    });
}

// Looks up all three permissions without a request: nothing becomes pending, no message changes
// and no watchdog starts.
void AppModel::checkRecordingPermissions()
{
    RecordingPermissionChecks* checks = m_services->permissionChecks.get();
    if (!checks)
        return;
    const ModelGuard self = guard();
    // Makes one callback per permission that stores the answer and does nothing else, unlike
    // permissionAnswer, which also ends a request.
    auto quietAnswer = [self](RecordingPermission permission) {
        return [self, permission](bool granted) {
            QMetaObject::invokeMethod(
                qApp,
                [self, permission, granted] {
                    if (self)
                        self->rememberPermissionAnswer(permission, granted);
                },
                Qt::QueuedConnection);
        };
    };
    checks->checkMicrophone(quietAnswer(RecordingPermission::microphone));
    checks->checkSystemAudio(quietAnswer(RecordingPermission::systemAudio));
    const TranscriptionLanguage language = m_settings.transcriptionLanguage;
    // The false keeps a missing model from showing a message during this quiet check.
    checks->checkSpeech(language, speechAnswer(language, false));
}

void AppModel::openSystemPrivacySettings()
{
    if (!m_services->desktop)
        return;
    // Only a failure is reported; when the settings open, the user sees them.
    if (!m_services->desktop->openSystemSettings(DesktopIntegration::SettingsPane::privacy))
        setNoticeMessage(noSettingsProgram, NoticeKind::error);
}
