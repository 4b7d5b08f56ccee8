#pragma once
// Records a conversation as two files at once: the microphone ("Yo") and what this
// computer plays ("Otros"). System audio starts first; if it fails the recording
// goes on with the microphone alone. Each track's start offset on the meeting's
// timeline is when its first sample was captured, measured on the stream's own
// clock, not when the start call returned (a stream may deliver its first block
// a second or two after it opened). A track that began before the start instant
// moves the timeline's origin back to it, so no offset is ever cut to 0 while
// its audio is kept. Pauses leave the same span out of both files. Neither a lost
// device nor a lost sound server ends a recording: each track sets its capture up
// again on what is then in use and holds silence for the time between, so both
// stay on the timeline and end at the stop.
#include "MicrophoneRecorder.h"
#include "SystemAudioRecorder.h"
#include "base/Expected.h"
#include "platform/AudioCapture.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DualTrackRecorder {
public:
    struct StartResult {
        double microphoneOffset = 0;  // seconds from the start instant (or the earlier first sample) to the microphone's first sample
        double systemAudioOffset = 0; // the same for system audio; 0 when it failed
        bool systemAudioFailed = false;
        std::optional<QString> systemAudioError; // present exactly when systemAudioFailed
        bool operator==(const StartResult&) const = default;
    };

    // Records through the session's PulseAudio (or PipeWire) server.
    DualTrackRecorder();
    explicit DualTrackRecorder(std::shared_ptr<AudioCaptureBackend> backend);
    ~DualTrackRecorder();
    DualTrackRecorder(const DualTrackRecorder&) = delete;
    DualTrackRecorder& operator=(const DualTrackRecorder&) = delete;

    MicrophoneRecorder& microphone() { return m_microphone; }
    SystemAudioRecorder& systemAudio() { return m_systemAudio; }

    QCoro::Task<Expected<StartResult, MicrophoneRecorderError>> start(QString microphonePath, QString systemAudioPath);
    void pause();
    void resume();
    // The system-audio stop problem, if any.
    QCoro::Task<std::optional<QString>> stop();
    // How long the last stopped recording is: where the audio of its tracks ends, in
    // seconds of its timeline (from the start instant; paused spans are in no track).
    // Counted from the samples kept, so neither a step of the wall clock nor a
    // stalled process changes it. 0 before the first stop.
    double recordedLength() const { return m_recordedLength; }

    bool isRecording() const { return m_microphone.recorder() != nullptr; }
    bool isPaused() const;

    // Called once per recording, on a thread of the recorder's own, when a track's
    // file stops taking audio (the disk is full, or a write failed), with where the
    // recording's audio then ends (timelineSeconds). Both tracks end at that
    // instant, whenever stop() comes.
    void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler);

    // A track's capture broke off, came back or stood still (TrackCaptureEvent). The
    // sound server's loss and return are told once for both tracks (with `server`
    // set), and so is a stall of both.
    struct TrackEvent {
        bool microphone = false;
        bool server = false;
        TrackCaptureEvent event;
    };
    // Called on a thread of the recorder's own.
    void setCaptureEventHandler(std::function<void(const TrackEvent&)> handler);

    // How long start waits for a track's first captured block.
    void setFirstBlockTimeout(std::chrono::milliseconds timeout) { m_firstBlockTimeout = timeout; }

private:
    struct WriteFailures {
        std::mutex mutex;
        std::optional<double> at; // the first failure of this recording
        std::function<void(const TrackWriteFailure&)> handler;
        std::function<void(const TrackEvent&)> eventHandler;
        // When the server's loss and return were last told: the second track's word
        // on the same outage is not told again.
        double serverLostToldAt = -1e9, serverBackToldAt = -1e9;
        // Where the last stall told ends: the other track's word on it is not told again.
        double stallToldUntil = -1e9;
        // The running recording's tracks (microphone, system audio) and their start
        // offsets on its timeline.
        std::weak_ptr<TrackCaptureSession> tracks[2];
        double offsets[2] = {0, 0};
    };
    bool firstBlocksArrived() const;

    std::shared_ptr<AudioCaptureBackend> m_backend;
    MicrophoneRecorder m_microphone;
    SystemAudioRecorder m_systemAudio;
    std::shared_ptr<WriteFailures> m_writeFailures = std::make_shared<WriteFailures>();
    std::chrono::milliseconds m_firstBlockTimeout{5000};
    double m_recordedLength = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
