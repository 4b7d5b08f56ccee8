#pragma once
// The small interfaces through which the application model reaches what it cannot
// run in a headless test: the recorder, the processor, the desktop (dialogs,
// clipboard, links, the file manager) and the login item. Each has one real
// implementation wired in makeLinuxServices(); tests hand in doubles.
#include "DesktopIntegration.h"
#include "audio/DualTrackRecorder.h"
#include "intelligence/MeetingProcessor.h"
#include "platform/LaunchAtLoginService.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

// Two-track recording, as DualTrackRecorder does it.
class RecorderControl {
public:
    using StartResult = DualTrackRecorder::StartResult;
    virtual ~RecorderControl() = default;
    virtual QCoro::Task<Expected<StartResult, MicrophoneRecorderError>> start(QString microphonePath,
                                                                              QString systemAudioPath) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The system-audio stop problem, if any. Safe when nothing or one track runs.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // As DualTrackRecorder::recordedLength: the last stopped recording's length,
    // from its audio.
    virtual double recordedLength() const = 0;
    // As DualTrackRecorder::setWriteFailureHandler: called on any thread.
    virtual void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)>) {}
    // As DualTrackRecorder::setCaptureEventHandler: called on any thread.
    virtual void setCaptureEventHandler(std::function<void(const DualTrackRecorder::TrackEvent&)>) {}
};

// Turning a recorded meeting into a processed one, as MeetingProcessor does it.
class MeetingProcessing {
public:
    using Progress = MeetingProcessor::Progress;
    using Commit = MeetingProcessor::Commit;
    virtual ~MeetingProcessing() = default;
    // Every save of the meeting goes through `commit`.
    virtual QCoro::Task<Meeting> process(Meeting meeting, MeetingStore store, std::optional<NoteTemplate> noteTemplate,
                                         AppSettings settings, std::optional<QString> accessToken, Progress progress,
                                         Commit commit) = 0;
};

// What this desktop can check of what a recording needs. There are no system
// prompts for the microphone or speech here: a check answers whether the default
// source opens, whether the default output's monitor opens, and whether the
// speech model of a language is installed. Each answers once through `done`, on
// any thread, or never.
class RecordingPermissionChecks {
public:
    virtual ~RecordingPermissionChecks() = default;
    virtual void checkMicrophone(std::function<void(bool granted)> done) = 0;
    virtual void checkSystemAudio(std::function<void(bool granted)> done) = 0;
    virtual void checkSpeech(TranscriptionLanguage language, std::function<void(bool granted)> done) = 0;
    // The same question answered at once: a few file checks.
    virtual bool hasSpeechModel(TranscriptionLanguage language) const = 0;
    // The folder in which the user installs a model for `language`.
    virtual QString speechModelFolder(TranscriptionLanguage language) const = 0;
};

