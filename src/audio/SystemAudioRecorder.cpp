/*
 * Runs at most one capture of the computer's output at a time, handing the session's blocking
 * start, finish and cancel to the background while the coroutines wait. A session enters m_output
 * only once its start has succeeded. Stopping and cancelling move it out before they wait, so the
 * recorder is idle at once and the session lives on in the coroutine. Failures of the session come
 * back as SystemAudioRecorderError.
 */
#include "SystemAudioRecorder.h"

#include "AudioBackgroundCall.h"

#include <QCoroFuture>
#include <functional>

namespace {
// Plain functions, not lambdas, run in the background: some compilers mishandle
// lambdas made inside coroutines.
Expected<void, TrackStartError> startSession(const std::shared_ptr<TrackCaptureSession>& session) { return session->start(); }
TrackCaptureSession::Finished finishSession(const std::shared_ptr<TrackCaptureSession>& session, double at)
{
    return session->finish(at);
}
bool cancelSession(const std::shared_ptr<TrackCaptureSession>& session)
{
    session->cancel();
    return true;
}
} // namespace


QString SystemAudioRecorderError::description() const
{
    switch (kind) {
    case Kind::alreadyRecording:
        return QStringLiteral("El audio del sistema ya se está grabando.");
    case Kind::writerFailed:
        return QStringLiteral("Falló el archivo de audio del sistema: ") + detail;
    case Kind::unsupportedOutput:
        return QStringLiteral("El formato de audio del sistema no está disponible.");
    case Kind::couldNotStart:
        return QStringLiteral("No se pudo iniciar el archivo de audio del sistema.");
    case Kind::noAudioReceived:
        return QStringLiteral("No se recibió audio del sistema.");
    case Kind::capture:
        return detail;
    }
    return {};
}

SystemAudioRecorder::SystemAudioRecorder(std::shared_ptr<AudioCaptureBackend> backend) : m_backend(std::move(backend)) {}
SystemAudioRecorder::~SystemAudioRecorder()
{
    *m_alive = false;
}

QCoro::Task<Expected<void, SystemAudioRecorderError>> SystemAudioRecorder::startRecording(QString path)
{
    using Kind = SystemAudioRecorderError::Kind;
    // m_output stays empty until the start has succeeded, so m_starting refuses a second start
    // during that wait.
    if (m_output || m_starting)
        co_return unexpected(SystemAudioRecorderError{Kind::alreadyRecording, {}});
    m_starting = true;
    auto session = std::make_shared<TrackCaptureSession>(*m_backend, AudioCaptureDevice::systemOutput, path,
                                                         TrackFileKind::systemAudio);
    // Set before the start, whose threads may call the handlers as soon as they run.
    session->setWriteFailureHandler(m_onWriteFailure);
    session->setCaptureEventHandler(m_onCaptureEvent);
    const std::shared_ptr<bool> alive = m_alive;
    const auto started = co_await runInBackground(std::bind(&startSession, session), m_backend);
    // The recorder may have gone during the wait, so the local copy of the flag is read before any
    // member. The session is then let go here, and its destructor stops the stream.
    if (!*alive)
        co_return unexpected(SystemAudioRecorderError{Kind::couldNotStart, {}});
    m_starting = false;
    if (!started) {
        const TrackStartError& e = started.error();
        // Without a capture error it was the encoder or the file that failed; Kind::capture shows
        // that text with no prefix.
        if (!e.capture)
            co_return unexpected(SystemAudioRecorderError{Kind::capture, e.fileError});
        if (e.capture->kind == AudioCaptureError::Kind::deviceUnavailable)
            co_return unexpected(SystemAudioRecorderError{Kind::couldNotStart, {}});
        co_return unexpected(SystemAudioRecorderError{Kind::capture, e.capture->description()});
    }
    m_output = std::move(session);
    co_return Expected<void, SystemAudioRecorderError>{};
}

QCoro::Task<Expected<void, SystemAudioRecorderError>> SystemAudioRecorder::stopRecording(std::optional<double> stopAt)
{
    using Kind = SystemAudioRecorderError::Kind;
    if (!m_output)
        co_return Expected<void, SystemAudioRecorderError>{};
    // Idle from here on, whatever follows: a new start is not refused.
    std::shared_ptr<TrackCaptureSession> output = std::move(m_output);
    const double at = stopAt.value_or(captureClockNow());
    // Before the finish gets a thread: the capture goes on encoding until then.
    output->endAt(at);
    // From here on only locals are used, so unlike the start this needs no check of m_alive.
    const auto finished = co_await runInBackground(std::bind(&finishSession, output, at), m_backend);
    // A capture that broke off was set up again (or held silence): that is no failure of the track.
    if (finished.stopError && !output->captureDown())
        co_return unexpected(SystemAudioRecorderError{Kind::capture, finished.stopError->description()});
    // Checked before the frame count: an encoder that fails on its first block also leaves 0
    // frames, and the cause says more than noAudioReceived.
    if (finished.writeError)
        co_return unexpected(SystemAudioRecorderError{Kind::writerFailed, *finished.writeError});
    // Also the outcome when a pause covered the whole recording.
    if (finished.framesWritten == 0)
        co_return unexpected(SystemAudioRecorderError{Kind::noAudioReceived, {}});
    co_return Expected<void, SystemAudioRecorderError>{};
}

QCoro::Task<> SystemAudioRecorder::cancelRecording()
{
    if (!m_output)
        co_return;
    // The session's cancel also deletes the partial file.
    std::shared_ptr<TrackCaptureSession> output = std::move(m_output);
    co_await runInBackground(std::bind(&cancelSession, output), m_backend);
}
