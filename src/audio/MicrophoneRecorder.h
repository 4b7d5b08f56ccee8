#pragma once
// The "Yo" track: the default input of the sound server, recorded as mono AAC
// into a CAF file. The dual-track recorder starts it, then pauses, resumes and
// stops the capture session it holds.
#include "TrackCaptureSession.h"
#include "base/Expected.h"
#include "platform/AudioCapture.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

struct MicrophoneRecorderError {
    enum class Kind {
        alreadyRecording,
        permissionDenied, // no sound server, or it refused the connection
        couldNotStart,    // no input, or the stream did not run
        platform,         // the track file could not be created: `detail` says why
    };
    Kind kind = Kind::couldNotStart;
    QString detail;

    QString description() const;
    bool operator==(const MicrophoneRecorderError&) const = default;
};

class MicrophoneRecorder {
public:
    explicit MicrophoneRecorder(std::shared_ptr<AudioCaptureBackend> backend);
    ~MicrophoneRecorder();
    MicrophoneRecorder(const MicrophoneRecorder&) = delete;
    MicrophoneRecorder& operator=(const MicrophoneRecorder&) = delete;

    // Starts recording into the file, creating or replacing it.
    QCoro::Task<Expected<void, MicrophoneRecorderError>> startRecording(QString path);
    // Given to every track started from now on (TrackCaptureSession::setWriteFailureHandler).
    void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler) { m_onWriteFailure = std::move(handler); }
    // Given to every track started from now on (TrackCaptureSession::setCaptureEventHandler).
    void setCaptureEventHandler(std::function<void(const TrackCaptureEvent&)> handler) { m_onCaptureEvent = std::move(handler); }

    // The running track; absent while idle.
    TrackCaptureSession* recorder() const { return m_recorder.get(); }
    const std::shared_ptr<TrackCaptureSession>& recorderSession() const { return m_recorder; }
    std::shared_ptr<TrackCaptureSession> takeRecorder() { return std::move(m_recorder); }

private:
    std::shared_ptr<AudioCaptureBackend> m_backend;
    // Cleared when the recorder goes: a start still under way then ends without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<TrackCaptureSession> m_recorder;
    bool m_starting = false;
    std::function<void(const TrackWriteFailure&)> m_onWriteFailure;
    std::function<void(const TrackCaptureEvent&)> m_onCaptureEvent;
};
