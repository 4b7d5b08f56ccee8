// Calendar refresh, Google Calendar connection, the meeting recommendation and the
// calendar monitor.
#include "AppModel.h"
#include "AppServices.h"
#include "clock/Clock.h"
#include "engines/MeetingRecommendationEngine.h"
#include "text/TextUtils.h"

#include <QCoroFuture>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>

namespace {
// The keyring took the call but did not answer it in time: what it holds is read
// again once it answers (a change sent to it may still have been made).
bool keyringDidNotAnswer(const GoogleFailure& failure)
{
    const auto* keychain = failure.as<GoogleOAuthKeychainError>();
    return keychain && keychain->kind == GoogleOAuthKeychainError::Kind::security
        && keychain->code == SecretStoreError::noAnswer;
}

// The tokens went from the keyring after the connection was seen (disconnected by
// another window or program, the keyring cleared): the calendar is no longer connected,
// which is a state, not a failure to alert about.
bool tokensGone(const GoogleFailure& failure)
{
    const auto* google = failure.as<GoogleCalendarError>();
    return google && google->kind == GoogleCalendarError::Kind::notConnected;
}

const QString calendarReadPrefix = QStringLiteral("No se pudo leer el calendario: ");
const QString googleSourceTitle = QStringLiteral("Google OAuth");

// Events that began this long ago are still read: a meeting under way can be suggested.
constexpr double eventWindowLookBack = 900;
// A meeting that started up to this long ago can still be suggested.
constexpr double recommendationGracePeriod = 600;
// The monitor refreshes when the last completed refresh is this old.
constexpr double calendarRefreshAge = 300;

qint64 startMinute(const CalendarEventSnapshot& event)
{
    return qint64(std::trunc(event.startDate.unixSeconds() / 60));
}

QString titleKey(const CalendarEventSnapshot& event)
{
    return QString::number(startMinute(event)) + QLatin1Char('|') + TextUtils::fold(event.title);
}

// Scheme, port, query and fragment do not tell two rooms apart.
QString linkKey(const QUrl& url)
{
    return url.host().toLower() + url.path().toLower();
}

// The same meeting seen twice through one room's link: it starts in the same minute
// or the two overlap. Back-to-back meetings in a personal room stay apart.
bool sameMeeting(const CalendarEventSnapshot& a, const CalendarEventSnapshot& b)
{
    if (startMinute(a) == startMinute(b))
        return true;
    return a.startDate < b.endDate && b.startDate < a.endDate;
}
} // namespace

// ---- Access and refresh -----------------------------------------------------------------

bool AppModel::hasDesktopCalendarAccess() const
{
    return m_services->calendarService
        && m_services->calendarService->authorizationStatus() == CalendarAuthorizationStatus::fullAccess;
}

bool AppModel::hasCalendarSource() const
{
    return hasDesktopCalendarAccess() || m_googleOAuthConnected;
}

std::optional<CalendarAuthorizationStatus> AppModel::calendarAuthorizationStatus() const
{
    if (!m_services->calendarService)
        return std::nullopt;
    return m_services->calendarService->authorizationStatus();
}

void AppModel::noteCalendarAuthorizationStatus()
{
    const std::optional<CalendarAuthorizationStatus> status = calendarAuthorizationStatus();
    if (status == m_seenCalendarAuthorizationStatus)
        return;
    m_seenCalendarAuthorizationStatus = status;
    emit calendarAuthorizationStatusChanged();
}

QCoro::Task<> AppModel::requestCalendarAccess()
{
    if (!m_services->calendarService)
        co_return;
    const ModelGuard self = guard();
    const auto granted = co_await m_services->calendarService->requestAccess();
    if (!self)
        co_return;
    noteCalendarAuthorizationStatus();
    if (!granted) {
        setErrorMessage(granted.error().description());
        co_return;
    }
    QCoro::Task<> refresh = refreshCalendar();
    setNoticeMessage(QStringLiteral("Calendario del escritorio conectado. Los eventos permanecen en este equipo."));
    co_await std::move(refresh);
}

QCoro::Task<> AppModel::refreshCalendar()
{
    // Each source is shown as soon as it has been read: the desktop's calendar server
    // hung holds back no Google event, and the other way round.
    const QFuture<void> desktop = readCalendarSource(CalendarSource::desktop);
    const QFuture<void> google = readCalendarSource(CalendarSource::google);
    co_await desktop;
    co_await google;
}

QCoro::Task<> AppModel::refreshCalendarForGoogle()
{
    // Both are read; what follows a change of the Google connection (the start-up's
    // next checks, a notice) waits for Google alone.
    const QFuture<void> google = readCalendarSource(CalendarSource::google);
    readCalendarSource(CalendarSource::desktop);
    co_await google;
}

AppModel::CalendarSourceRead& AppModel::calendarSourceRead(CalendarSource source)
{
    return source == CalendarSource::desktop ? m_desktopCalendarRead : m_googleCalendarRead;
}

bool AppModel::calendarSourceAvailable(CalendarSource source) const
{
    if (source == CalendarSource::desktop)
        return hasDesktopCalendarAccess();
    return m_googleOAuthConnected && m_services->googleCalendarClient;
}

QFuture<void> AppModel::readCalendarSource(CalendarSource source)
{
    CalendarSourceRead& read = calendarSourceRead(source);
    if (!calendarSourceAvailable(source)) {
        // Nothing to wait for; a read still under way is older than this and is dropped.
        clearCalendarSource(source);
        return QtFuture::makeReadyFuture();
    }
    if (read.reading) {
        // The source is asked once more when it answers, however often it is asked
        // meanwhile: a server that does not answer gets no pile of questions.
        if (!read.again) {
            read.again = std::make_shared<QPromise<void>>();
            read.again->start();
        }
        return read.again->future();
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    read.reading = done;
    runCalendarSourceRead(source, done);
    return done->future();
}

void AppModel::clearCalendarSource(CalendarSource source)
{
    CalendarSourceRead& read = calendarSourceRead(source);
    const bool wasClear = read.readAvailable == false && read.options.empty() && read.events.empty();
    read.shown = ++read.started;
    read.options.clear();
    read.events.clear();
    read.readAt = Clock::now();
    read.readAvailable = false;
    // Told only when it changes what is shown, or when no calendar is left at all
    // (everything is then cleared and the reminders go).
    if (!wasClear || !hasCalendarSource())
        publishCalendarSources();
}

QCoro::Task<> AppModel::runCalendarSourceRead(CalendarSource source, std::shared_ptr<QPromise<void>> done)
{
    const ModelGuard self = guard();
    // Its waiters are told however it ends, also once the model has gone.
    const auto told = qScopeGuard([done] { done->finish(); });
    const quint64 number = ++calendarSourceRead(source).started;
    std::vector<CalendarOption> options;
    std::vector<CalendarEventSnapshot> events;
    std::optional<QString> failure;
    bool available = calendarSourceAvailable(source);

    if (!available) {
        // Asked again after a read that ended, and no longer there.
    } else if (source == CalendarSource::desktop) {
        CalendarService& desktop = *m_services->calendarService;
        std::vector<CalendarOption> calendars = co_await desktop.availableCalendars();
        if (!self)
            co_return;
        noteCalendarAuthorizationStatus();
        options = std::move(calendars);
        std::vector<CalendarEventSnapshot> read = co_await desktop.upcomingEvents(
            m_settings.selectedCalendarIDs, !m_settings.hasCustomCalendarSelection,
            m_settings.showEventsWithoutParticipants, Clock::now().addingSeconds(-eventWindowLookBack));
        if (!self)
            co_return;
        events = std::move(read);
    } else {
        GoogleCalendarClient& google = *m_services->googleCalendarClient;
        auto calendars = co_await google.calendars();
        if (!self)
            co_return;
        if (!calendars && tokensGone(calendars.error())) {
            available = false;
        } else if (!calendars) {
            failure = calendars.error().description();
        } else {
            for (const GoogleCalendarDescriptor& d : *calendars)
                options.push_back({d.selectionKey(), d.title, googleSourceTitle, d.colorHex,
                                   CalendarOption::Provider::googleOAuth});
            const Timestamp now = Clock::now();
            auto read = co_await google.upcomingEvents(*calendars, m_settings.selectedCalendarIDs,
                                                       !m_settings.hasCustomCalendarSelection,
                                                       m_settings.showEventsWithoutParticipants,
                                                       now.addingSeconds(-eventWindowLookBack),
                                                       CalendarService::defaultEnd(now));
            if (!self)
                co_return;
            if (!read && tokensGone(read.error())) {
                options.clear();
                available = false;
            } else if (!read)
                failure = read.error().description();
            else
                events = std::move(*read);
        }
    }

    CalendarSourceRead& read = calendarSourceRead(source);
    read.reading.reset();
    // A clearing made meanwhile (access lost, Google disconnected) is newer than this read.
    if (number > read.shown) {
        if (failure) {
            // The source keeps what it showed; the other one is not touched.
            setErrorMessage(calendarReadPrefix + *failure);
            followCalendarRefresh();
        } else if (!available) {
            // A connection made while this read ran is judged by the read that follows.
            if (source == CalendarSource::google && !read.again)
                setGoogleOAuthConnected(false);
            clearCalendarSource(source);
        } else {
            read.shown = number;
            read.options = std::move(options);
            read.events = std::move(events);
            read.readAt = Clock::now();
            read.readAvailable = true;
            publishCalendarSources();
        }
    }
    if (read.again) {
        std::shared_ptr<QPromise<void>> next = std::move(read.again);
        read.reading = next;
        runCalendarSourceRead(source, next);
    }
}

void AppModel::publishCalendarSources()
{
    const CalendarSourceRead& desktop = m_desktopCalendarRead;
    const CalendarSourceRead& google = m_googleCalendarRead;
    std::vector<CalendarOption> options = desktop.options;
    options.insert(options.end(), google.options.begin(), google.options.end());
    // The desktop's first: of the same meeting starting at the same instant its copy stays.
    std::vector<CalendarEventSnapshot> events = desktop.events;
    events.insert(events.end(), google.events.begin(), google.events.end());
    setCalendarOptions(CalendarOption::sorted(std::move(options)));
    setCalendarEvents(deduplicatedCalendarEvents(std::move(events)));

    // A whole picture: each source read since it came or went. Until then (a calendar
    // server hung at start) no refresh counts as done, and no dismissal is pruned: the
    // meetings of the source not yet read would lose theirs.
    const auto whole = [this](CalendarSource source) {
        // Access still being found out is a desktop server not yet read, not one without calendars.
        if (source == CalendarSource::desktop && calendarAuthorizationStatus() == CalendarAuthorizationStatus::notDetermined)
            return false;
        return calendarSourceRead(source).readAvailable == calendarSourceAvailable(source);
    };
    if (whole(CalendarSource::desktop) && whole(CalendarSource::google)) {
        m_lastCalendarRefreshAt = Clock::now();
        QSet<QString> present;
        for (const CalendarEventSnapshot& e : m_calendarEvents)
            present.insert(e.id);
        const QSet<QString> kept = QSet<QString>(m_settings.dismissedMeetingRecommendationIDs).intersect(present);
        if (kept != m_settings.dismissedMeetingRecommendationIDs) {
            AppSettings changed = m_settings;
            changed.dismissedMeetingRecommendationIDs = kept;
            setSettings(changed);
            persistSettings();
        }
    }
    evaluateMeetingRecommendation();
    followCalendarRefresh();
}

void AppModel::followCalendarRefresh()
{
    // Reminders: removed only when no calendar can be read at all.
    if (!hasCalendarSource()) {
        setCalendarOptions({});
        setCalendarEvents({});
        publishRecommendation(std::nullopt);
        if (m_services->notificationService)
            m_services->notificationService->cancelMeetingNotifications();
        return;
    }
    if (m_settings.meetingRecommendationsEnabled && m_settings.notifyBeforeMeetings && !m_isRecording)
        scheduleMeetingReminders();
}

void AppModel::scheduleMeetingReminders()
{
    if (!m_services->notificationService)
        return;
    const std::vector<CalendarEventSnapshot> eligible = notificationEligibleCalendarEvents();
    // Runs on by itself; a failure leaves whatever reminders the service kept.
    m_services->notificationService->scheduleUpcomingMeetings(QList<CalendarEventSnapshot>(eligible.begin(), eligible.end()),
                                                             m_settings.meetingRecommendationLeadMinutes);
}

QCoro::Task<> AppModel::findOutCalendarAccess()
{
    const ModelGuard self = guard();
    // Reading the calendar list opens the desktop's calendar registry, which is what
    // settles the access; it asks the user nothing.
    co_await m_services->calendarService->availableCalendars();
    if (!self)
        co_return;
    noteCalendarAuthorizationStatus();
    if (!hasDesktopCalendarAccess())
        co_return;
    co_await refreshCalendar();
}

std::vector<CalendarEventSnapshot> AppModel::deduplicatedCalendarEvents(std::vector<CalendarEventSnapshot> events)
{
    std::stable_sort(events.begin(), events.end(), [](const CalendarEventSnapshot& a, const CalendarEventSnapshot& b) {
        return a.startDate < b.startDate;
    });
    QSet<QString> seenTitles;
    QHash<QString, std::vector<const CalendarEventSnapshot*>> keptByLink;
    std::vector<const CalendarEventSnapshot*> keptPointers;
    for (const CalendarEventSnapshot& event : events) {
        const QString title = titleKey(event);
        if (seenTitles.contains(title))
            continue;
        if (event.meetingURL) {
            const QString link = linkKey(*event.meetingURL);
            auto& sameRoom = keptByLink[link];
            if (std::any_of(sameRoom.begin(), sameRoom.end(),
                            [&](const CalendarEventSnapshot* other) { return sameMeeting(*other, event); }))
                continue;
            sameRoom.push_back(&event);
        }
        seenTitles.insert(title);
        keptPointers.push_back(&event);
    }
    std::vector<CalendarEventSnapshot> kept;
    kept.reserve(keptPointers.size());
    for (const CalendarEventSnapshot* e : keptPointers)
        kept.push_back(*e);
    return kept;
}


QCoro::Task<> AppModel::setCalendarEnabled(const QString& calendarID, bool enabled)
{
    AppSettings changed = m_settings;
    if (!changed.hasCustomCalendarSelection) {
        // The first change starts from every calendar on offer.
        changed.selectedCalendarIDs.clear();
        for (const CalendarOption& option : m_calendarOptions)
            changed.selectedCalendarIDs.insert(option.id);
        changed.hasCustomCalendarSelection = true;
    }
    if (enabled)
        changed.selectedCalendarIDs.insert(calendarID);
    else
        changed.selectedCalendarIDs.remove(calendarID);
    setSettings(changed);
    persistSettings();
    co_await refreshCalendar();
}

// ---- Google Calendar ----------------------------------------------------------------------

QCoro::Task<> AppModel::refreshGoogleConnectionStatus()
{
    if (!m_services->googleCalendarClient)
        co_return;
    const ModelGuard self = guard();
    const auto status = co_await m_services->googleCalendarClient->connectionStatusLater();
    if (!self)
        co_return;
    m_keyringMissedGoogle = !status && keyringDidNotAnswer(status.error());
    if (!status) {
        setGoogleOAuthConfigured(false);
        setGoogleOAuthConnected(false);
        // Nobody asked for this read (start-up, or the keyring answering again): a
        // keyring that is slow to answer is told without an alert, which would hold the
        // whole window, recording included, until dismissed; it is read again on its own.
        if (m_keyringMissedGoogle)
            setNoticeMessage(status.error().description(), NoticeKind::warning);
        else
            setErrorMessage(status.error().description());
        co_return;
    }
    setGoogleOAuthConfigured(status->configured);
    setGoogleOAuthConnected(status->connected);
    if (status->connected)
        co_await refreshCalendarForGoogle();
}

QCoro::Task<> AppModel::connectGoogleCalendar()
{
    if (m_isGoogleOAuthConnecting || !m_services->googleCalendarClient)
        co_return;
    const ModelGuard self = guard();
    setIsGoogleOAuthConnecting(true);
    const auto connected = co_await m_services->googleCalendarClient->connect();
    if (!self)
        co_return;
    if (!connected) {
        m_keyringMissedGoogle = keyringDidNotAnswer(connected.error());
        setErrorMessage(connected.error().description());
        setIsGoogleOAuthConnecting(false);
        co_return;
    }
    setGoogleOAuthConnected(true);
    setGoogleOAuthConfigured(true);
    AppSettings changed = m_settings;
    changed.hasCustomCalendarSelection = false;
    changed.selectedCalendarIDs.clear();
    setSettings(changed);
    persistSettings();
    // Connected now; the calendars follow when they have been read, which may wait on
    // the desktop's calendar server.
    setNoticeMessage(QStringLiteral("Google Calendar conectado por OAuth. Los tokens quedaron en el llavero del sistema."));
    setIsGoogleOAuthConnecting(false);
    co_await refreshCalendarForGoogle();
}

QCoro::Task<> AppModel::disconnectGoogleCalendar()
{
    if (!m_services->googleCalendarClient)
        co_return;
    const ModelGuard self = guard();
    const auto disconnected = co_await m_services->googleCalendarClient->disconnectLater();
    if (!self)
        co_return;
    if (!disconnected) {
        m_keyringMissedGoogle = keyringDidNotAnswer(disconnected.error());
        setErrorMessage(disconnected.error().description());
        co_return;
    }
    setGoogleOAuthConnected(false);
    co_await refreshCalendarForGoogle();
    if (!self)
        co_return;
    setNoticeMessage(QStringLiteral("Google Calendar OAuth se desconectó de este equipo."));
}

QString AppModel::googleCalendarConnectionDescription() const
{
    if (m_googleOAuthConnected) {
        const auto count = std::count_if(m_calendarOptions.begin(), m_calendarOptions.end(),
                                         [](const CalendarOption& o) { return o.isGoogleOAuth(); });
        if (count == 1)
            return QStringLiteral("Conectado · 1 calendario");
        return QStringLiteral("Conectado · ") + QString::number(count) + QStringLiteral(" calendarios");
    }
    return m_googleOAuthConfigured ? QStringLiteral("Listo para conectar") : QStringLiteral("Falta configurar OAuth");
}

void AppModel::openGoogleCalendarAccountSettings()
{
    // An account added there reaches the model as desktop calendars, through the
    // calendar-change observer or the monitor.
    if (m_services->desktop && m_services->desktop->openSystemSettings(DesktopIntegration::SettingsPane::onlineAccounts))
        setNoticeMessage(QStringLiteral("Añade tu cuenta de Google y activa Calendarios; Merivane la detectará al volver."));
    else
        setNoticeMessage(
            QStringLiteral("No se pudo abrir Cuentas en línea. Ábrela manualmente en Configuración del sistema."),
            NoticeKind::error);
}

// ---- Recommendation -----------------------------------------------------------------------

void AppModel::publishRecommendation(std::optional<CalendarEventSnapshot> event)
{
    // Told on every evaluation, changed or not: the timing line is redrawn with it.
    m_recommendedEvent = std::move(event);
    emit recommendedEventChanged();
}

void AppModel::evaluateMeetingRecommendation()
{
    if (!m_settings.meetingRecommendationsEnabled || m_isRecording || !hasCalendarSource()) {
        publishRecommendation(std::nullopt);
        return;
    }
    // In floating point: a hand-edited lead time too large for whole seconds still works.
    const double leadTime = double(m_settings.meetingRecommendationLeadMinutes) * 60.0;
    publishRecommendation(MeetingRecommendationEngine::recommendedEvent(
        m_calendarEvents, Clock::now(), leadTime, recommendationGracePeriod,
        m_settings.dismissedMeetingRecommendationIDs, recordedCalendarEventIDs()));
}

QSet<QString> AppModel::recordedCalendarEventIDs() const
{
    QSet<QString> ids;
    for (const Meeting& m : m_meetings)
        if (m.status != Meeting::Status::failed && m.calendarEventIdentifier)
            ids.insert(*m.calendarEventIdentifier);
    return ids;
}

std::vector<CalendarEventSnapshot> AppModel::notificationEligibleCalendarEvents() const
{
    const QSet<QString> recorded = recordedCalendarEventIDs();
    std::vector<CalendarEventSnapshot> out;
    for (const CalendarEventSnapshot& e : m_calendarEvents)
        if (!m_settings.dismissedMeetingRecommendationIDs.contains(e.id) && !recorded.contains(e.id))
            out.push_back(e);
    return out;
}

QString AppModel::recommendationTimingDescription(const CalendarEventSnapshot& event, Timestamp now)
{
    const double toGo = event.startDate.secondsSince(now);
    if (toGo <= 0) {
        const qint64 minutes = qint64(std::trunc(-toGo / 60));
        if (minutes < 1)
            return QStringLiteral("Comienza ahora");
        if (minutes == 1)
            return QStringLiteral("En curso · comenzó hace 1 minuto");
        return QStringLiteral("En curso · comenzó hace ") + QString::number(minutes) + QStringLiteral(" minutos");
    }
    if (toGo < 60)
        return QStringLiteral("Comienza en menos de un minuto");
    const qint64 minutes = qint64(std::ceil(toGo / 60));
    if (minutes == 1)
        return QStringLiteral("Comienza en 1 minuto");
    return QStringLiteral("Comienza en ") + QString::number(minutes) + QStringLiteral(" minutos");
}

// ---- Monitor ------------------------------------------------------------------------------

void AppModel::startCalendarMonitor()
{
    if (!m_calendarMonitor) {
        // A child of the model: it goes with it and never keeps it alive.
        m_calendarMonitor = new QTimer(this);
        m_calendarMonitor->setTimerType(Qt::PreciseTimer);
        connect(m_calendarMonitor, &QTimer::timeout, this, [this] { calendarMonitorTick(); });
    }
    m_calendarMonitor->start(m_calendarMonitorInterval);

    // Nothing on the desktop asks the user for calendar access: it is settled by opening
    // the calendars, and until then it reads as undetermined, so neither the start-up nor
    // the monitor would ever refresh. Settle it once here.
    if (m_services->calendarService
        && m_services->calendarService->authorizationStatus() == CalendarAuthorizationStatus::notDetermined)
        findOutCalendarAccess();
}

void AppModel::setCalendarMonitorInterval(std::chrono::milliseconds interval)
{
    m_calendarMonitorInterval = interval;
    if (m_calendarMonitor && m_calendarMonitor->isActive())
        m_calendarMonitor->start(interval);
}

QCoro::Task<> AppModel::calendarMonitorTick()
{
    if (!hasCalendarSource()) {
        publishRecommendation(std::nullopt);
        co_return;
    }
    // What is known is judged now: a read may wait long on a calendar server that
    // does not answer, and a meeting that starts meanwhile is still suggested.
    evaluateMeetingRecommendation();
    // Each source is read again when what it last gave is old. One that has not
    // answered its read yet is asked nothing more: what it answers is read then, and
    // a server hung for hours gets no pile of checks waiting on it.
    const Timestamp now = Clock::now();
    const auto old = [&](const CalendarSourceRead& read) {
        return !read.reading && (!read.readAt || now.secondsSince(*read.readAt) >= calendarRefreshAge);
    };
    std::optional<QFuture<void>> desktop, google;
    if (old(m_desktopCalendarRead))
        desktop = readCalendarSource(CalendarSource::desktop);
    if (old(m_googleCalendarRead))
        google = readCalendarSource(CalendarSource::google);
    if (desktop)
        co_await *desktop;
    if (google)
        co_await *google;
}
