#pragma once
// Every service the application model owns, built in one place. The model is
// handed a filled AppServices; makeLinuxServices() fills it with the real desktop
// backends, tests fill it with local servers and doubles.
#include "AppInterfaces.h"
#include "audio/MediaPauseService.h"
#include "audio/MeetingAudioPlayer.h"
#include "calendar/CalendarService.h"
#include "calendar/NotificationService.h"
#include "citavo/CitavoClient.h"
#include "citavo/CitavoKeychain.h"
#include "google/GoogleCalendarClient.h"
#include "intelligence/CloudAIService.h"
#include "platform/CallDetectionService.h"
#include "platform/SecretStore.h"
#include "platform/UserNotificationCenter.h"

#include <QNetworkAccessManager>
#include <functional>
#include <memory>
#include <vector>

struct AppServices {
    // Declared so that whatever a service refers to is destroyed after it.
    std::shared_ptr<SecretStore> secrets;
    std::unique_ptr<QNetworkAccessManager> network; // the shared session of the Google client
    std::unique_ptr<DesktopIntegration> desktop;

    std::unique_ptr<MeetingAudioPlayer> audioPlayer;
    std::unique_ptr<RecorderControl> recorder;
    std::unique_ptr<MeetingProcessing> processor;
    std::unique_ptr<CloudAIService> cloudAI;
    std::unique_ptr<CalendarService> calendarService;
    std::unique_ptr<GoogleCalendarClient> googleCalendarClient;
    std::unique_ptr<CitavoClient> citavoClient;
    std::unique_ptr<CitavoKeychain> citavoKeychain;
    std::unique_ptr<UserNotificationCenter> notificationCenter;
    std::unique_ptr<NotificationService> notificationService;
    std::unique_ptr<LaunchAtLoginService> launchAtLoginService;
    std::unique_ptr<RecordingPermissionChecks> permissionChecks;
    std::vector<std::unique_ptr<ActiveApplicationMonitor>> callMonitors;
    std::unique_ptr<CallDetectionService> callDetectionService;
    std::unique_ptr<MediaPauseService> mediaPauseService;
    // Where the library window's place and last view are kept between launches;
    // empty: nothing is kept.
    QString windowMemoryFile;
    // Run by the threads that read the library at start-up after each meeting folder
    // (tests slow the reading down with it); none in the program.
    std::function<void()> afterMeetingFolderRead;
    // Run by the reading thread once every folder is read, before the word indexes
    // are filled (tests hold the indexing with it); none in the program.
    std::function<void()> beforeMeetingWordsIndexed;
    // Run by the threads that fill the word indexes from the cache, before each
    // meeting's words are read (tests hold the filling with it, as a cold disk
    // does); none in the program.
    std::function<void()> beforeMeetingWordsRead;

    // Ends every service, dependants first. A service may end its calls as it
    // goes, resuming their callers: the owner marks itself as going away before.
    void shutDown();
};

// The account service's origin: the same one the meeting processor's client uses.
QUrl cloudServiceBaseURL();

// The real backends: PulseAudio, pocketsphinx, Evolution Data Server, the Secret
// Service, the notification server, MPRIS. `googleConfigurationDirectory` is where
// the Google OAuth client file lives (the library folder). The desktop
// integration comes from the user interface, which owns dialogs and the clipboard.
AppServices makeLinuxServices(const QString& googleConfigurationDirectory, std::unique_ptr<DesktopIntegration> desktop);

// Adapters of the landed recorder and processor to the model's interfaces.
std::unique_ptr<RecorderControl> makeDualTrackRecorderControl(std::unique_ptr<DualTrackRecorder> recorder);
std::unique_ptr<MeetingProcessing> makeMeetingProcessing(std::unique_ptr<MeetingProcessor> processor);
