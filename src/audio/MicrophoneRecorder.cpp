/*
 * Starts a microphone capture session in the background and keeps it once it runs, turning start
 * failures into errors with a text for the user. The session reaches m_recorder only after a
 * successful start, so recorder() stays null while one is under way. A kept session blocks further
 * starts until takeRecorder() moves it out.
 */
#include "MicrophoneRecorder.h"

#include "AudioBackgroundCall.h"

#include <QCoroFuture>
#include <functional>

namespace {
// Plain functions, not lambdas, run in the background: some compilers mishandle
// lambdas made inside coroutines.
Expected<void, TrackStartError> startSession(const std::shared_ptr<TrackCaptureSession>& session) { return session->start(); }
} // namespace


QString MicrophoneRecorderError::description() const
{
    switch (kind) {
    case Kind::alreadyRecording:
        return QStringLiteral("Ya hay una grabación activa.");
    case Kind::permissionDenied:
        return QStringLiteral("Merivane no tiene permiso para usar el micrófono.");
    case Kind::couldNotStart:
        return QStringLiteral("El micrófono no pudo comenzar a grabar.");
    case Kind::platform:
        return detail;
    }
    return {};
}

MicrophoneRecorder::MicrophoneRecorder(std::shared_ptr<AudioCaptureBackend> backend) : m_backend(std::move(backend)) {}
MicrophoneRecorder::~MicrophoneRecorder()
{
    *m_alive = false;
}

QCoro::Task<Expected<void, MicrophoneRecorderError>> MicrophoneRecorder::startRecording(QString path)
{
    using Kind = MicrophoneRecorderError::Kind;
    // m_starting covers the time before m_recorder is set, when a second call could otherwise
    // begin another session.
    if (m_recorder || m_starting)
        co_return unexpected(MicrophoneRecorderError{Kind::alreadyRecording, {}});
    m_starting = true;
    std::shared_ptr<TrackCaptureSession> session =
        std::make_shared<TrackCaptureSession>(*m_backend, AudioCaptureDevice::microphone, path, TrackFileKind::microphone);
    session->setWriteFailureHandler(m_onWriteFailure);
    session->setCaptureEventHandler(m_onCaptureEvent);
    // A local copy of the flag outlives the recorder, so it can still be read after the wait when
    // the members cannot.
    const std::shared_ptr<bool> alive = m_alive;
    // The bound call holds its own reference to the session.
    const auto started = co_await runInBackground(std::bind(&startSession, session), m_backend);
    if (!*alive)
        co_return unexpected(MicrophoneRecorderError{Kind::couldNotStart, {}});
    // Cleared before the result is examined, so a failed start can be tried again.
    m_starting = false;
    if (!started) {
        const TrackStartError& e = started.error();
        // Without a capture error it was the track file that failed, and its message becomes the
        // detail shown.
        if (!e.capture)
            co_return unexpected(MicrophoneRecorderError{Kind::platform, e.fileError});
        if (e.capture->kind == AudioCaptureError::Kind::serverUnavailable)
            co_return unexpected(MicrophoneRecorderError{Kind::permissionDenied, {}});
        // A stopped server is no refusal: sending the user to the privacy settings would mislead.
        if (e.capture->kind == AudioCaptureError::Kind::serverNotResponding)
            co_return unexpected(MicrophoneRecorderError{
                Kind::platform, QStringLiteral("El servidor de sonido no responde: el micrófono no pudo comenzar a grabar.")});
        co_return unexpected(MicrophoneRecorderError{Kind::couldNotStart, {}});
    }
    m_recorder = std::move(session);
    co_return Expected<void, MicrophoneRecorderError>{};
}
