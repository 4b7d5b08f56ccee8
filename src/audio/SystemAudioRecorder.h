#pragma once
// The "Otros" track: everything this computer plays, taken from the monitor of the
// sound server's default output and recorded as stereo AAC into a CAF file.
#include "TrackCaptureSession.h"
#include "base/Expected.h"
#include "platform/AudioCapture.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct SystemAudioRecorderError {
    enum class Kind {
        alreadyRecording,
        writerFailed,      // detail: why
        unsupportedOutput,
        couldNotStart,     // also: the server has no output to listen to
        noAudioReceived,
        capture,           // the sound server refused or failed: detail is its description
    };
    Kind kind = Kind::couldNotStart;
    QString detail;

    QString description() const;
    bool operator==(const SystemAudioRecorderError&) const = default;
};

class SystemAudioRecorder {
public:
    explicit SystemAudioRecorder(std::shared_ptr<AudioCaptureBackend> backend);
    ~SystemAudioRecorder();
    SystemAudioRecorder(const SystemAudioRecorder&) = delete;
    SystemAudioRecorder& operator=(const SystemAudioRecorder&) = delete;

    QCoro::Task<Expected<void, SystemAudioRecorderError>> startRecording(QString path);
    // Given to every track started from now on (TrackCaptureSession::setWriteFailureHandler).
    void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler) { m_onWriteFailure = std::move(handler); }
    // Given to every track started from now on (TrackCaptureSession::setCaptureEventHandler).
    void setCaptureEventHandler(std::function<void(const TrackCaptureEvent&)> handler) { m_onCaptureEvent = std::move(handler); }
    // Ends the capture at stopAt (capture clock; now when absent) and finishes the file.
    // A failure to stop the capture still finishes the file first, then is reported.
    QCoro::Task<Expected<void, SystemAudioRecorderError>> stopRecording(std::optional<double> stopAt = std::nullopt);

    // Ends the capture and throws its audio away (a recording that never began).
    QCoro::Task<> cancelRecording();

    // The running track; absent while idle. Pausing and resuming go through it.
    TrackCaptureSession* output() const { return m_output.get(); }
    const std::shared_ptr<TrackCaptureSession>& outputSession() const { return m_output; }

private:
    std::shared_ptr<AudioCaptureBackend> m_backend;
    // Cleared when the recorder goes: a start still under way then ends without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<TrackCaptureSession> m_output;
    bool m_starting = false;
    std::function<void(const TrackWriteFailure&)> m_onWriteFailure;
    std::function<void(const TrackCaptureEvent&)> m_onCaptureEvent;
};
