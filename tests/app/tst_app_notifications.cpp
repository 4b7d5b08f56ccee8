// Recommendation and reminder settings, call detection, the login item and the
// recording checks.
#include "AppTestSupport.h"
#include "app/LinuxPermissionChecks.h"
#include "clock/Clock.h"
#include "platform/XdgAutostart.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
// Each test builds its own application model over a fresh temporary library with test services.
// Tests act on the model, set answers and read side effects through the handles, and compare with
// what was saved through stored(). Members are destroyed in reverse order, so the model goes
// first, while the handles and the folder it works on still exist.
struct Harness {
    QTemporaryDir data;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;
    Harness()
    {
        // Built in the constructor body, when the folder and the handles already exist. The
        // services and the library both get paths below the same temporary folder, so one test
        // cannot see what another one saved.
        model = std::make_unique<AppModel>(makeTestServices(handles, data.path() + QStringLiteral("/Merivane")),
                                           openTestLibrary(data.path()));
    }
    // Opens the library a second time and reads the settings from there, so a match proves that
    // the save reached the disk and not only the model's memory. The result is dereferenced at
    // once, so the load has to succeed.
    AppSettings stored() const { return *openTestLibrary(data.path()).store.loadSettings(); }
};
} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data, so such a pair must be renamed together. No state is shared between the tests here: each
// makes its own fixture.
class AppNotificationsTest : public QObject {
    Q_OBJECT
private slots:
    void leadMinutesAreClamped_data();
    void leadMinutesAreClamped();
    void disablingRecommendationsSwitchesRemindersOff();
    void dismissAction();
    void launchAtLogin();
    void execQuoting_data();
    void execQuoting();
    void permissionAnswers();
    void permissionWatchdog();
    void speechStateFollowsTheLanguage();
    void realChecksAgainstTheSoundServer();
    void callDetectionFollowsTheSetting();
    void detectedCallNotifiesOncePerMeeting();
    void startActions_data();
    void startActions();
};

// The accepted range is 0 to 15, both ends included. -5 is raised to 0 and 40 is lowered to 15,
// while 0, 7 and 15 pass unchanged; no value is rejected.
void AppNotificationsTest::leadMinutesAreClamped_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("-5") << -5 << 0;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("7") << 7 << 7;
    QTest::newRow("15") << 15 << 15;
    QTest::newRow("40") << 40 << 15;
}

void AppNotificationsTest::leadMinutesAreClamped()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    Harness h;
    // The setter gets the raw number, and the clamped one must show up twice: in the live settings
    // and in the saved ones. Clamping only on load or only on save would fail one of the two
    // comparisons.
    h.model->setMeetingRecommendationLeadMinutes(given);
    QCOMPARE(h.model->settings().meetingRecommendationLeadMinutes, stored);
    QCOMPARE(h.stored().meetingRecommendationLeadMinutes, stored);
}

void AppNotificationsTest::disablingRecommendationsSwitchesRemindersOff()
{
    Harness h;
    AppSettings s = h.model->settings();
    // Reminders are switched on first, so that finding them off later can only be the work of
    // switching the recommendations off.
    s.notifyBeforeMeetings = true;
    h.model->setSettings(s);
    NotificationRequest pending;
    // The pending notification carries the calendar prefix plus the event's identifier and fires
    // 600 seconds from now, so it is a calendar reminder that has not been delivered yet.
    pending.identifier = NotificationService::calendarPrefix + QStringLiteral("e1");
    pending.fireDate = Clock::now().addingSeconds(600);
    h.handles.notifications->pending << pending;
    CalendarEventSnapshot event;
    event.id = QStringLiteral("e1");
    // Put in place directly through the test access, so the test needs no calendar to produce a
    // recommendation.
    AppModelTestAccess(*h.model).setRecommendedEvent(event);

    // One call has to undo everything that depends on the setting: the reminder switch, the
    // current recommendation and the reminders already scheduled. Leaving the last of these would
    // still notify the user about a feature that is off.
    h.model->setMeetingRecommendationsEnabled(false);
    QVERIFY(!h.model->settings().meetingRecommendationsEnabled);
    QVERIFY(!h.model->settings().notifyBeforeMeetings);
    QVERIFY(!h.model->recommendedEvent());
    QVERIFY(h.handles.notifications->pending.isEmpty());
    QVERIFY(!h.stored().notifyBeforeMeetings);
}

void AppNotificationsTest::dismissAction()
{
    Harness h;
    CalendarEventSnapshot event;
    event.id = QStringLiteral("e1");
    AppModelTestAccess(*h.model).setRecommendedEvent(event);
    // Without an event identifier there is nothing to remember. The user gets the notice, but the
    // recommendation for e1 stays and no identifier is added to the dismissed list.
    h.model->handleMeetingNotificationAction(NotificationService::dismissRecommendationAction, std::nullopt, std::nullopt);
    QCOMPARE(h.model->noticeMessage(), std::optional(QStringLiteral("Recomendación omitida. No se inició ninguna grabación.")));
    QVERIFY(h.model->recommendedEvent());
    QVERIFY(h.model->settings().dismissedMeetingRecommendationIDs.isEmpty());

    // With the identifier the recommendation goes away and e1 is saved, so the dismissal is still
    // known when the library is opened again. Dismissing must not start a recording either.
    h.model->handleMeetingNotificationAction(NotificationService::dismissRecommendationAction, QStringLiteral("e1"),
                                             QStringLiteral("Demo"));
    QVERIFY(!h.model->recommendedEvent());
    QVERIFY(h.stored().dismissedMeetingRecommendationIDs.contains(QStringLiteral("e1")));
    QVERIFY(!h.model->isRecording());

    // Any other action does nothing.
    h.model->setNoticeMessage(std::nullopt);
    // The identifier is a real one and the notice was cleared just before, so a notice found after
    // this call could only come from the unknown action.
    h.model->handleMeetingNotificationAction(QStringLiteral("default"), QStringLiteral("e1"), std::nullopt);
    QVERIFY(!h.model->noticeMessage());
}

void AppNotificationsTest::launchAtLogin()
{
    Harness h;
    // The entry lives below the test's own configuration folder, which the XdgAutostart object
    // further down also gets, so both work on the same file and the user's real login items stay
    // untouched.
    const QString entry = h.handles.configFolder->path() + QStringLiteral("/autostart/merivane.desktop");
    h.model->setLaunchAtLogin(true);
    QVERIFY(QFile::exists(entry));
    QVERIFY(h.model->settings().launchAtLogin);
    QVERIFY(h.stored().launchAtLogin);
    QFile f(entry);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The entry says it starts the program at login, so the window can stay in the tray.
    QVERIFY2(text.contains(QStringLiteral("\nExec=\"/opt/Mi App/merivane\" --autostart\n")), qPrintable(text));
    // The same QFile is opened again for appending in the loop below, and QFile refuses to open
    // while it is still open.
    f.close();
    // And the desktop's own validator accepts it.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test instead of skipping it, so the check cannot drop out
    // unnoticed on a machine that was not set up.
    if (validator.isEmpty())
        QFAIL("desktop-file-validate is missing: scripts/setup installs it");
    QProcess validate;
    // Standard error is merged into standard output, so the single readAll() below collects
    // whatever the validator prints on either.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entry});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll().trimmed();
    // The exit code alone is not enough: the output must be empty too, so a warning that still
    // ends with code 0 also fails.
    QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());

    // Switching off deletes the entry rather than marking it as disabled, and the saved setting
    // follows.
    h.model->setLaunchAtLogin(false);
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!h.stored().launchAtLogin);

    // An entry the user hid or switched off in the desktop's settings counts as off;
    // the same keys with other values, or in another group, leave it on.
    XdgAutostart autostart(h.handles.configFolder->path(), QStringLiteral("/usr/bin/merivane"));
    // Each pair holds the text to append and whether the entry must still count as on. The line
    // with spaces around the equals sign has to read the same as the one without them.
    const std::pair<const char*, bool> lines[] = {
        {"Hidden=true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled = false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=false\n", true},
        {"[Desktop Action x]\nX-GNOME-Autostart-enabled=false\n", true},
    };
    for (const auto& [line, on] : lines) {
        QVERIFY(autostart.setEnabled(false).has_value()); // a fresh entry for each line
        QVERIFY(autostart.setEnabled(true).has_value());
        QVERIFY(autostart.isEnabled());
        // Text is added at the end of the file, so a bare key joins the group the entry ends with.
        // In the last pair a [Desktop Action x] header comes first, so its key belongs to that
        // group and must not switch the entry off.
        QVERIFY(f.open(QIODevice::Append));
        f.write(line);
        f.close();
        QVERIFY2(autostart.isEnabled() == on, line);
    }

    // A folder that cannot be written: the switch shows the real state and nothing is saved.
    QVERIFY(autostart.setEnabled(false).has_value());
    // The name autostart has to be free before a plain file can take it. QFile::remove deals with
    // a file, and removeRecursively with the folder that the earlier steps created.
    QVERIFY(QFile::remove(h.handles.configFolder->path() + QStringLiteral("/autostart")) ||
            QDir(h.handles.configFolder->path() + QStringLiteral("/autostart")).removeRecursively());
    // A plain file now stands where the folder is needed, so no entry can be created below it.
    // Unlike read-only permissions, this also stops a test that runs as root.
    QFile blocker(h.handles.configFolder->path() + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    h.model->setLaunchAtLogin(true);
    // The switch was asked to go on, but the setting stays off because no entry was written. Only
    // the fixed start of the message is compared; the reason after the colon is left open.
    QVERIFY(!h.model->settings().launchAtLogin);
    QVERIFY(h.model->errorMessage());
    QVERIFY(h.model->errorMessage()->startsWith(QStringLiteral("No se pudo cambiar el inicio de sesión: ")));
}

// In the row with a dollar and a quote, /a$b"c gets surrounding quotes and a backslash before both
// characters. A lone backslash is doubled and quoted in the same way. A percent sign is doubled
// because it introduces field codes in an Exec line, but it does not call for quotes: /100%/m
// becomes /100%%/m.
void AppNotificationsTest::execQuoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/merivane") << QStringLiteral("/usr/bin/merivane");
    QTest::newRow("space") << QStringLiteral("/opt/Mi App/merivane") << QStringLiteral("\"/opt/Mi App/merivane\"");
    QTest::newRow("dollar and quote") << QStringLiteral("/a$b\"c") << QStringLiteral("\"/a\\$b\\\"c\"");
    QTest::newRow("backslash") << QStringLiteral("/a\\b") << QStringLiteral("\"/a\\\\b\"");
    QTest::newRow("percent") << QStringLiteral("/100%/m") << QStringLiteral("/100%%/m");
}

void AppNotificationsTest::execQuoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(XdgAutostart::quoteExecArgument(argument), quoted);
}

void AppNotificationsTest::permissionAnswers()
{
    using Answer = ScriptedPermissionChecks::State::Answer;
    Harness h;
    h.handles.permissions->microphone = Answer::denied;
    h.model->requestMicrophoneAccess();
    // Checked right after the request, before the event loop runs again: the waiting text and the
    // pending permission are set by the call itself. The answer arrives later, which is why the
    // next comparison retries.
    QCOMPARE(h.model->permissionRequestMessage(), std::optional(QStringLiteral("Esperando la confirmación del escritorio…")));
    QCOMPARE(h.model->pendingRecordingPermission(), std::optional(AppModel::RecordingPermission::microphone));
    QTRY_COMPARE(h.model->permissionRequestMessage(),
                 std::optional(QStringLiteral("El micrófono quedó denegado. Puedes activarlo en Privacidad y seguridad.")));
    QVERIFY(!h.model->pendingRecordingPermission());

    // No answer was set for system audio in this test, and the scripted check grants it.
    h.model->requestSystemAudioAccess();
    QTRY_COMPARE(h.model->permissionRequestMessage(), std::optional(QStringLiteral("Permiso concedido.")));

    // A speech answer that comes after a newer microphone request leaves that request pending.
    h.handles.permissions->speech = Answer::never;
    // With Answer::never the check does not reply by itself. Its callback is kept in held, in the
    // order of the requests, and the test can call it whenever it likes.
    h.handles.permissions->microphone = Answer::never;
    h.model->requestSpeechAccess();
    h.model->requestMicrophoneAccess();
    QCOMPARE(h.handles.permissions->held.size(), 2);
    // The first callback held is the one for speech, which was asked first. Refusing it now puts
    // an older answer behind a newer microphone request that is still open.
    h.handles.permissions->held.takeFirst()(false);
    // The message does change to the speech result, with the advice for the missing model,
    // although the pending permission is still the microphone.
    QTRY_COMPARE(h.model->permissionRequestMessage(),
                 std::optional(QStringLiteral("No hay un modelo de voz de Español (Chile) en este equipo: las grabaciones "
                                              "se guardan, pero no se transcriben. Instala el modelo en "
                                              "/modelos/Español (Chile) o elige English (US), que sí está instalado.")));
    QCOMPARE(h.model->pendingRecordingPermission(), std::optional(AppModel::RecordingPermission::microphone));

    h.model->openSystemPrivacySettings();
    // The privacy pane was opened, so no notice is shown; a notice appears only when opening
    // fails, as in the next step.
    QCOMPARE(h.handles.desktop->openedPanes, QList{DesktopIntegration::SettingsPane::privacy});
    QVERIFY(!h.model->noticeMessage());
    // A desktop with no settings program to open: the user is told, not left guessing.
    h.handles.desktop->canOpen = false;
    h.model->openSystemPrivacySettings();
    // The failed attempt is recorded by the scripted desktop as well, so two panes show that the
    // second call really tried before it told the user.
    QCOMPARE(h.handles.desktop->openedPanes.size(), 2);
    QVERIFY(h.model->noticeMessage());
    QVERIFY(h.model->noticeMessage()->startsWith(QStringLiteral("No se pudo abrir Configuración del sistema")));
}

void AppNotificationsTest::speechStateFollowsTheLanguage()
{
    using Permission = AppModel::RecordingPermission;
    Harness h;
    // Only Spanish lacks a model, so the advice can offer English as the way out. Spanish is also
    // the language in force at the start: the advice names it before any setting is changed.
    h.handles.permissions->withoutModel = {TranscriptionLanguage::spanishChile};
    QSignalSpy answers(h.model.get(), &AppModel::recordingPermissionAnswersChanged);
    const QString missingSpanish = QStringLiteral(
        "No hay un modelo de voz de Español (Chile) en este equipo: las grabaciones se guardan, pero no se transcriben. "
        "Instala el modelo en /modelos/Español (Chile) o elige English (US), que sí está instalado.");
    QCOMPARE(h.model->speechModelAdvice(), missingSpanish);
    h.model->requestSpeechAccess();
    QTRY_COMPARE(h.model->permissionRequestMessage(), std::optional(missingSpanish));
    // A missing model counts as an answered refusal, false, and not as a request that is still
    // open.
    QCOMPARE(h.model->recordingPermissionAnswer(Permission::speech), std::optional(false));
    QVERIFY(!h.model->pendingRecordingPermission());

    // Choosing English: its model is there; the row and the message follow at once.
    answers.clear();
    // A copy of the current settings with one field changed, so whatever happens next is due to
    // the language alone.
    AppSettings english = h.model->settings();
    english.transcriptionLanguage = TranscriptionLanguage::englishUS;
    h.model->setSettings(english);
    QVERIFY(!answers.isEmpty());
    // No new request was made and nothing is waited for: saving the settings has to work out the
    // speech answer again. The old advice must go too, since it names a language that is no longer
    // selected.
    QCOMPARE(h.model->recordingPermissionAnswer(Permission::speech), std::optional(true));
    QVERIFY(!h.model->permissionRequestMessage());
    QVERIFY(h.model->speechModelAdvice().isEmpty());

    // Back to Spanish: missing again, and said so; no other language to offer when none is installed.
    h.handles.permissions->withoutModel << TranscriptionLanguage::englishUS;
    // English has just lost its model as well, so the advice for Spanish must end after the folder
    // to install into, without the part that suggests another language.
    AppSettings spanish = english;
    spanish.transcriptionLanguage = TranscriptionLanguage::spanishChile;
    h.model->setSettings(spanish);
    QCOMPARE(h.model->recordingPermissionAnswer(Permission::speech), std::optional(false));
    QCOMPARE(h.model->permissionRequestMessage(),
             std::optional(QStringLiteral("No hay un modelo de voz de Español (Chile) en este equipo: las grabaciones se "
                                          "guardan, pero no se transcriben. Instala el modelo en /modelos/Español (Chile).")));

    // A message about another permission is left alone by a language change.
    h.model->requestMicrophoneAccess();
    QTRY_COMPARE(h.model->permissionRequestMessage(), std::optional(QStringLiteral("Permiso concedido.")));
    // The message on screen now belongs to the microphone. The language change updates speech
    // advice, and wiping this text would lose the result of an unrelated request.
    h.model->setSettings(english);
    QCOMPARE(h.model->permissionRequestMessage(), std::optional(QStringLiteral("Permiso concedido.")));
}

void AppNotificationsTest::permissionWatchdog()
{
    using Answer = ScriptedPermissionChecks::State::Answer;
    Harness h;
    // A short interval lets the watchdog fire while the comparison below is still retrying.
    h.model->setPermissionWatchdogInterval(50);
    h.handles.permissions->microphone = Answer::never;
    h.model->requestMicrophoneAccess();
    // The answer is held back, so nothing but the watchdog can end the waiting text.
    QTRY_COMPARE(h.model->permissionRequestMessage(),
                 std::optional(QStringLiteral("El escritorio retuvo el aviso. Cierra cualquier ventana de contraseña "
                                              "pendiente y vuelve a pulsar Solicitar.")));
    // Giving up also clears the pending permission, so the user can press the button again as the
    // message asks.
    QVERIFY(!h.model->pendingRecordingPermission());
    // A late answer still says how it ended.
    h.handles.permissions->held.takeFirst()(true);
    QTRY_COMPARE(h.model->permissionRequestMessage(), std::optional(QStringLiteral("Permiso concedido.")));

    h.handles.permissions->systemAudio = Answer::denied;
    h.model->requestSystemAudioAccess();
    // A refused system audio request hints at a restart, unlike the microphone text. The message
    // is dereferenced on each retry, so this relies on there being one at all times, from the
    // earlier answer until the new one.
    QTRY_VERIFY(h.model->permissionRequestMessage()->startsWith(QStringLiteral("Si aceptaste el permiso, reinicia Merivane.")));
}

// Works on the real checks instead of scripted ones. It needs a running sound server with a
// microphone and system audio, an installed English speech model and no Spanish one.
void AppNotificationsTest::realChecksAgainstTheSoundServer()
{
    // 1 granted, 0 refused, -1 no answer.
    auto ask = [](const std::function<void(std::function<void(bool)>)>& check) {
        // Shared with the callback, so an answer that comes after the wait has given up still
        // writes into live memory and not into a finished stack frame.
        auto answer = std::make_shared<int>(-1);
        check([answer](bool granted) {
            // The check may call back from another thread. Queuing the write to the application
            // object moves it to the main thread, which is the one that reads the value while
            // waiting.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [answer, granted] { *answer = granted ? 1 : 0; }, Qt::QueuedConnection);
        });
        (void)QTest::qWaitFor([&] { return *answer != -1; }, 30000);
        // The result of the wait is ignored because a timeout leaves -1, which matches neither of
        // the expected values 1 and 0.
        return *answer;
    };
    LinuxPermissionChecks checks;
    QCOMPARE(ask([&](std::function<void(bool)> done) { checks.checkMicrophone(done); }), 1);
    QCOMPARE(ask([&](std::function<void(bool)> done) { checks.checkSystemAudio(done); }), 1);
    QCOMPARE(ask([&](std::function<void(bool)> done) { checks.checkSpeech(TranscriptionLanguage::englishUS, done); }), 1);
    // The system has an English model only; a Spanish one goes in the library's models folder.
    QVERIFY(checks.hasSpeechModel(TranscriptionLanguage::englishUS));
    QVERIFY(!checks.hasSpeechModel(TranscriptionLanguage::spanishChile));
    // A missing model must be reported as a refusal. Silence would give -1 here, after the full
    // wait of 30 seconds.
    QCOMPARE(ask([&](std::function<void(bool)> done) { checks.checkSpeech(TranscriptionLanguage::spanishChile, done); }), 0);
    QCOMPARE(checks.speechModelFolder(TranscriptionLanguage::spanishChile),
             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                 + QStringLiteral("/Merivane/SpeechModels/es-CL"));

    // Without a sound server both checks are refused.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // Set before the new object is made, so that it cannot have found the real server while it was
    // being constructed.
    qputenv("PULSE_SERVER", "unix:/nonexistent/merivane-no-server");
    LinuxPermissionChecks noServer;
    QCOMPARE(ask([&](std::function<void(bool)> done) { noServer.checkMicrophone(done); }), 0);
    QCOMPARE(ask([&](std::function<void(bool)> done) { noServer.checkSystemAudio(done); }), 0);
    // A null array means that the variable was not set before. It is then removed again, since
    // setting it to an empty value would be a different state.
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

void AppNotificationsTest::callDetectionFollowsTheSetting()
{
    Harness h;
    QVERIFY(!h.model->services().callDetectionService->isObserving());
    // The setter is a coroutine. waitFor runs the event loop until it has finished, so the checks
    // below see the final state.
    QCoro::waitFor(h.model->setAutomaticCallDetection(true));
    QVERIFY(h.model->services().callDetectionService->isObserving());
    QVERIFY(h.handles.activity->isRunning());
    QVERIFY(h.model->settings().automaticCallDetection);
    QVERIFY(h.stored().automaticCallDetection);
    // The settings hold the muted applications, not the enabled ones. Disabling one adds its
    // identifier and enabling it again leaves the list empty, so an application that is not listed
    // counts as enabled.
    h.model->setCallAppEnabled(QStringLiteral("us.zoom.xos"), false);
    QVERIFY(h.stored().mutedCallAppBundleIDs.contains(QStringLiteral("us.zoom.xos")));
    h.model->setCallAppEnabled(QStringLiteral("us.zoom.xos"), true);
    QVERIFY(h.stored().mutedCallAppBundleIDs.isEmpty());

    // Refused notifications turn detection off again.
    h.handles.notifications->authorization = NotificationAuthorization::unavailable;
    // Detection is already on at this point. Asking for it once more looks at the notification
    // permission again, and a refusal has to switch off the setting, its saved copy and the
    // running observer together.
    QCoro::waitFor(h.model->setAutomaticCallDetection(true));
    QVERIFY(!h.model->settings().automaticCallDetection);
    QVERIFY(!h.stored().automaticCallDetection);
    QVERIFY(h.model->errorMessage());
    QVERIFY(!h.model->services().callDetectionService->isObserving());
}

void AppNotificationsTest::detectedCallNotifiesOncePerMeeting()
{
    const Timestamp now = Timestamp::fromReferenceSeconds(820000000);
    // The clock stands still, so the event stays exactly 60 seconds ahead, at 820000060, however
    // long the waits below take.
    ScopedClock clock(now);
    QTemporaryDir data;
    AppTestHandles handles;
    handles.calendar->status = CalendarAuthorizationStatus::fullAccess;
    handles.calendar->calendars = {{QStringLiteral("cal"), QStringLiteral("Trabajo"), CalendarColor{0, 0.2, 1},
                                    CalendarStoreSource{QStringLiteral("En mi equipo"), QStringLiteral("local"),
                                                        CalendarSourceType::local}}};
    CalendarStoreEvent event;
    event.identifier = QStringLiteral("evt-1");
    event.title = QStringLiteral("Demo Acme");
    event.startDate = now.addingSeconds(60);
    event.endDate = now.addingSeconds(1800);
    event.calendarIdentifier = QStringLiteral("cal");
    event.calendarTitle = QStringLiteral("Trabajo");
    event.attendees = {{QStringLiteral("mailto:ana@acme.cl"), QStringLiteral("Ana")}};
    handles.calendar->events = {event};
    // Harness would create the model before the calendar could be filled, so the model is made by
    // hand here.
    struct {
        std::unique_ptr<AppModel> model;
    } h;
    h.model = std::make_unique<AppModel>(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
    // The notices below name the event, so its recommendation has to be in place before a call is
    // detected.
    QTRY_VERIFY(h.model->recommendedEvent());
    QCoro::waitFor(h.model->setAutomaticCallDetection(true));
    QVERIFY(h.model->services().callDetectionService->isObserving());

    // Two applications of the same call: the notice twice, the notification once.
    handles.activity->activate({QStringLiteral("zoom")});
    QTRY_COMPARE(h.model->noticeMessage(), std::optional(QStringLiteral("Detectamos Zoom y «Demo Acme» está por comenzar.")));
    h.model->setNoticeMessage(std::nullopt);
    handles.activity->activate({QStringLiteral("slack")});
    QTRY_COMPARE(h.model->noticeMessage(), std::optional(QStringLiteral("Detectamos Slack y «Demo Acme» está por comenzar.")));
    QTRY_COMPARE(handles.notifications->added.size(), 1);
    // A second notification could still be queued when the first one is seen. Processing the
    // pending events gives it the chance to arrive before the count is checked again.
    QCoreApplication::processEvents();
    QCOMPARE(handles.notifications->added.size(), 1);

    // A muted application is not detected at all.
    h.model->setNoticeMessage(std::nullopt);
    // Muting uses the bundle identifier, while the activity source reports the plain name discord,
    // so the two have to be matched before the mute can take effect.
    h.model->setCallAppEnabled(QStringLiteral("com.hnc.Discord"), false);
    handles.activity->activate({QStringLiteral("discord")});
    QCoreApplication::processEvents();
    QVERIFY(!h.model->noticeMessage());
}

// A known event wins over the notification: evt-1 is recorded as Demo Acme with its participant,
// not as Otro título. For evt-9 only the notification's title is available, and an empty one falls
// back to a fixed text. A detected call has no event, so its identifier is generated, and only the
// beginning can be compared.
void AppNotificationsTest::startActions_data()
{
    QTest::addColumn<std::optional<QString>>("eventID");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("recordedTitle");
    QTest::addColumn<QString>("eventPrefix"); // what the meeting's calendar event identifier begins with
    QTest::addColumn<int>("participants");
    QTest::newRow("known event") << std::optional(QStringLiteral("evt-1")) << std::optional(QStringLiteral("Otro título"))
                                 << QStringLiteral("Demo Acme") << QStringLiteral("evt-1") << 1;
    QTest::newRow("unknown event") << std::optional(QStringLiteral("evt-9")) << std::optional(QStringLiteral("Revisión"))
                                   << QStringLiteral("Revisión") << QStringLiteral("evt-9") << 0;
    QTest::newRow("unknown event, empty title") << std::optional(QStringLiteral("evt-9")) << std::optional(QString())
                                                << QStringLiteral("Reunión detectada") << QStringLiteral("evt-9") << 0;
    QTest::newRow("detected call") << std::optional<QString>() << std::optional(QStringLiteral("Zoom"))
                                   << QStringLiteral("Zoom") << QStringLiteral("detected-call-") << 0;
}

void AppNotificationsTest::startActions()
{
    QFETCH(std::optional<QString>, eventID);
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, recordedTitle);
    QFETCH(QString, eventPrefix);
    QFETCH(int, participants);

    Harness h;
    CalendarEventSnapshot event;
    event.id = QStringLiteral("evt-1");
    event.title = QStringLiteral("Demo Acme");
    event.startDate = Clock::now();
    event.endDate = event.startDate.addingSeconds(1800);
    event.participants = {{QUuid::createUuid(), QStringLiteral("Ana"), QStringLiteral("ana@acme.cl"), std::nullopt}};
    AppModelTestAccess(*h.model).setCalendarEvents({event});
    // evt-1 is the recommendation in each row. When the notification is about evt-9 or a call, its
    // title and participant must not slip into the recording, yet the recommendation is cleared
    // once recording starts.
    AppModelTestAccess(*h.model).setRecommendedEvent(event);

    h.model->handleMeetingNotificationAction(NotificationService::startRecordingAction, eventID, title);
    QTRY_VERIFY(h.model->isRecording());
    QVERIFY(!h.model->recommendedEvent());
    QVERIFY(h.model->activeMeetingID());
    const Meeting* recorded = h.model->meeting(*h.model->activeMeetingID());
    QVERIFY(recorded);
    QCOMPARE(recorded->title, recordedTitle);
    QVERIFY(recorded->calendarEventIdentifier);
    QVERIFY2(recorded->calendarEventIdentifier->startsWith(eventPrefix), qPrintable(*recorded->calendarEventIdentifier));
    QCOMPARE(int(recorded->participants.size()), participants);
    QCOMPARE(h.handles.recorder->calls.count(QStringLiteral("start")), 1);

    // A second start while recording only says so.
    h.model->handleMeetingNotificationAction(NotificationService::startRecordingAction, eventID, title);
    QCOMPARE(h.model->noticeMessage(), std::optional(QStringLiteral("Ya hay una grabación en curso.")));
    // The refused start reaches neither the recorder nor the list: there is still one start call
    // and one meeting.
    QCOMPARE(h.handles.recorder->calls.count(QStringLiteral("start")), 1);
    QCOMPARE(h.model->meetings().size(), size_t(1));
}

QTEST_GUILESS_MAIN(AppNotificationsTest)
#include "tst_app_notifications.moc"
