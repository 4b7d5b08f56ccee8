#include "DualTrackRecorder.h"

#include "AudioBackgroundCall.h"
#include "platform/PulseCapture.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <algorithm>
#include <functional>
#include <iterator>

namespace {
bool cancelSession(const std::shared_ptr<TrackCaptureSession>& session)
{
    session->cancel();
    return true;
}
TrackCaptureSession::Finished finishSession(const std::shared_ptr<TrackCaptureSession>& session, double at)
{
    return session->finish(at);
}
} // namespace

bool DualTrackRecorder::firstBlocksArrived() const
{
    if (!m_microphone.recorder() || !m_microphone.recorder()->firstCaptureTime())
        return false;
    return !m_systemAudio.output() || m_systemAudio.output()->firstCaptureTime().has_value();
}

DualTrackRecorder::DualTrackRecorder() : DualTrackRecorder(std::make_shared<PulseCaptureBackend>()) {}

DualTrackRecorder::DualTrackRecorder(std::shared_ptr<AudioCaptureBackend> backend)
    : m_backend(std::move(backend)), m_microphone(m_backend), m_systemAudio(m_backend)
{
    // The first failure of either track is the one that counts; the state outlives
    // the recorder for a thread still finishing.
    auto onFailure = [failures = m_writeFailures](int track, TrackWriteFailure failure) {
        std::function<void(const TrackWriteFailure&)> handler;
        std::shared_ptr<TrackCaptureSession> other;
        {
            std::lock_guard lock(failures->mutex);
            if (failures->at)
                return;
            failures->at = failure.at;
            failure.timelineSeconds = failures->offsets[track] + failure.trackSeconds;
            handler = failures->handler;
            other = failures->tracks[1 - track].lock();
        }
        // The other track ends there now, not when the stop comes (which a busy
        // interface may make late).
        if (other)
            other->endAt(failure.at);
        if (handler)
            handler(failure);
    };
    m_microphone.setWriteFailureHandler([onFailure](const TrackWriteFailure& f) { onFailure(0, f); });
    m_systemAudio.setWriteFailureHandler([onFailure](const TrackWriteFailure& f) { onFailure(1, f); });
    auto onEvent = [failures = m_writeFailures](bool microphone, const TrackCaptureEvent& event) {
        // Both tracks lose the server together, and come back within moments.
        constexpr double sameOutage = 5.0;
        const bool server = event.cause == AudioCaptureError::Kind::serverUnavailable;
        std::function<void(const TrackEvent&)> handler;
        std::shared_ptr<TrackCaptureSession> other;
        {
            std::lock_guard lock(failures->mutex);
            if (failures->at)
                return; // the recording is ending anyway
            // The server is back for one track: the other, still waiting on its
            // retry, tries again now, so that both come back together.
            if (server && event.kind == TrackCaptureEvent::Kind::back)
                other = failures->tracks[microphone ? 1 : 0].lock();
            if (event.kind == TrackCaptureEvent::Kind::stalled) {
                // Both tracks stood still together: told once.
                if (event.at < failures->stallToldUntil)
                    return;
                failures->stallToldUntil = event.at + event.gapSeconds;
            } else if (server) {
                double& told = event.kind == TrackCaptureEvent::Kind::lost ? failures->serverLostToldAt : failures->serverBackToldAt;
                if (event.at - told < sameOutage)
                    return;
                told = event.at;
            }
            handler = failures->eventHandler;
        }
        if (other)
            other->retrySoon();
        if (handler)
            handler(TrackEvent{microphone, server, event});
    };
    m_microphone.setCaptureEventHandler([onEvent](const TrackCaptureEvent& e) { onEvent(true, e); });
    m_systemAudio.setCaptureEventHandler([onEvent](const TrackCaptureEvent& e) { onEvent(false, e); });
}

void DualTrackRecorder::setCaptureEventHandler(std::function<void(const TrackEvent&)> handler)
{
    std::lock_guard lock(m_writeFailures->mutex);
    m_writeFailures->eventHandler = std::move(handler);
}

void DualTrackRecorder::setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler)
{
    std::lock_guard lock(m_writeFailures->mutex);
    m_writeFailures->handler = std::move(handler);
}

DualTrackRecorder::~DualTrackRecorder()
{
    *m_alive = false;
}

QCoro::Task<Expected<DualTrackRecorder::StartResult, MicrophoneRecorderError>>
DualTrackRecorder::start(QString microphonePath, QString systemAudioPath)
{
    const double t0 = captureClockNow();
    StartResult result;
    if (!isRecording()) {
        std::lock_guard lock(m_writeFailures->mutex);
        m_writeFailures->at.reset();
    }
    // The recorder may go while this waits (the application quitting): from then on
    // nothing of it is touched.
    const std::shared_ptr<bool> alive = m_alive;
    const auto gone = [] { return unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::couldNotStart, {}}); };

    // Both tracks connect at once (each on a thread of its own): one after the other,
    // the microphone would begin a whole connection later, and speech said right
    // after the start request would be lost. The results are taken in the fixed
    // order, system audio first.
    auto systemStarting = m_systemAudio.startRecording(systemAudioPath);
    auto micStarting = m_microphone.startRecording(microphonePath);
    auto system = co_await std::move(systemStarting);
    if (!*alive)
        co_return gone();
    if (!system) {
        result.systemAudioFailed = true;
        result.systemAudioError = system.error().description();
    }
    auto mic = co_await std::move(micStarting);
    if (!*alive)
        co_return gone();
    if (!mic) {
        // Only what this call started is stopped, and its audio dropped: the recording
        // never began. A refused second start leaves the running recording alone.
        if (system)
            co_await m_systemAudio.cancelRecording();
        co_return unexpected(mic.error());
    }

    // Wait for each track's first block: only then is its place on the timeline known.
    const double deadline = captureClockNow() + std::chrono::duration<double>(m_firstBlockTimeout).count();
    while (captureClockNow() < deadline && !firstBlocksArrived()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!*alive)
            co_return gone();
    }

    const std::optional<double> micFirst = m_microphone.recorder()->firstCaptureTime();
    if (!micFirst) {
        std::shared_ptr<TrackCaptureSession> session = m_microphone.takeRecorder();
        co_await runInBackground(std::bind(&cancelSession, session), m_backend);
        if (!*alive)
            co_return gone();
        co_await m_systemAudio.cancelRecording();
        co_return unexpected(MicrophoneRecorderError{MicrophoneRecorderError::Kind::couldNotStart, {}});
    }
    std::optional<double> systemFirst;
    if (m_systemAudio.output()) {
        systemFirst = m_systemAudio.output()->firstCaptureTime();
        if (!systemFirst) {
            const auto stopped = co_await m_systemAudio.stopRecording();
            if (!*alive)
                co_return gone();
            result.systemAudioFailed = true;
            result.systemAudioError = stopped ? SystemAudioRecorderError{SystemAudioRecorderError::Kind::noAudioReceived, {}}.description()
                                              : stopped.error().description();
        }
    }
    // A track whose first sample was taken before t0 (the server had it buffered)
    // moves the meeting's start back to it: both offsets stay measured from one
    // instant, so each track's audio keeps its place against the other's.
    double origin = std::min(t0, *micFirst);
    if (systemFirst)
        origin = std::min(origin, *systemFirst);
    result.microphoneOffset = *micFirst - origin;
    if (systemFirst)
        result.systemAudioOffset = *systemFirst - origin;
    {
        std::lock_guard lock(m_writeFailures->mutex);
        m_writeFailures->tracks[0] = m_microphone.recorderSession();
        m_writeFailures->tracks[1] = m_systemAudio.outputSession();
        m_writeFailures->offsets[0] = result.microphoneOffset;
        m_writeFailures->offsets[1] = result.systemAudioOffset;
    }
    co_return result;
}

void DualTrackRecorder::pause()
{
    // One instant for both tracks, so that both leave out the same span.
    const double at = captureClockNow();
    if (auto* mic = m_microphone.recorder())
        mic->pause(at);
    if (auto* system = m_systemAudio.output())
        system->pause(at);
}

void DualTrackRecorder::resume()
{
    const double at = captureClockNow();
    if (auto* mic = m_microphone.recorder())
        mic->resume(at);
    if (auto* system = m_systemAudio.output())
        system->resume(at);
}

bool DualTrackRecorder::isPaused() const
{
    return m_microphone.recorder() && m_microphone.recorder()->isPaused();
}

QCoro::Task<std::optional<QString>> DualTrackRecorder::stop()
{
    double at = captureClockNow();
    double offsets[2];
    {
        // A track that could write no more ended the recording there.
        std::lock_guard lock(m_writeFailures->mutex);
        if (m_writeFailures->at)
            at = std::min(at, *m_writeFailures->at);
        std::copy(std::begin(m_writeFailures->offsets), std::end(m_writeFailures->offsets), offsets);
        m_writeFailures->tracks[0].reset();
        m_writeFailures->tracks[1].reset();
    }
    const std::shared_ptr<bool> alive = m_alive;
    // Both tracks finish at once: while one waits for its last blocks and writes its
    // file, the other must not sit with unwritten audio.
    std::shared_ptr<TrackCaptureSession> session = m_microphone.takeRecorder();
    const std::shared_ptr<TrackCaptureSession> systemSession = m_systemAudio.outputSession();
    // The stop instant holds from now on: the capture threads go on encoding until
    // each track's finish runs, which on a busy machine may be a tenth of a second
    // or more later, and each track by a different delay.
    if (session)
        session->endAt(at);
    if (systemSession)
        systemSession->endAt(at);
    std::optional<QFuture<TrackCaptureSession::Finished>> microphone;
    if (session)
        microphone = runInBackground(std::bind(&finishSession, session, at), m_backend);
    const auto system = co_await m_systemAudio.stopRecording(at);
    if (microphone)
        co_await *microphone;
    if (!*alive)
        co_return std::nullopt;
    // The recording lasts as long as the audio kept, whatever the clocks did meanwhile.
    constexpr double rate = AacTrackFile::sampleRate;
    double length = 0;
    if (session && session->framesKept() > 0)
        length = offsets[0] + double(session->framesKept()) / rate;
    if (systemSession && systemSession->framesKept() > 0)
        length = std::max(length, offsets[1] + double(systemSession->framesKept()) / rate);
    m_recordedLength = length;
    if (!system)
        co_return system.error().description();
    co_return std::nullopt;
}
