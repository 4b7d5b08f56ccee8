/*
 * Finds out whether recording can work by trying it: the audio checks open a real stream and close
 * it again, the speech checks ask the engine about a language's model. The results of the three
 * check methods arrive through done on a detached thread, not on the caller's.
 */
#include "LinuxPermissionChecks.h"

#include "audio/PocketSphinxEngine.h"
#include "platform/PulseCapture.h"
#include "records/LocalJSONCoding.h"

#include <thread>

LinuxPermissionChecks::LinuxPermissionChecks(std::shared_ptr<AudioCaptureBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_shared<PulseCaptureBackend>())
{
}

void LinuxPermissionChecks::checkDevice(AudioCaptureDevice device, std::function<void(bool)> done)
{
    // The thread holds its own reference to the backend and never touches this object, which may
    // therefore be destroyed while a check still runs.
    std::thread([backend = m_backend, device, done = std::move(done)] {
        std::unique_ptr<AudioCaptureStream> stream = backend->createStream(device);
        // No stream and a failed start both count as false; the audio itself is thrown away.
        const bool opened = stream && stream->start([](const AudioBlock&) {}, [](const AudioCaptureError&) {}).has_value();
        if (opened)
            stream->stop();
        done(opened);
    }).detach();
}

void LinuxPermissionChecks::checkMicrophone(std::function<void(bool)> done)
{
    checkDevice(AudioCaptureDevice::microphone, std::move(done));
}

void LinuxPermissionChecks::checkSystemAudio(std::function<void(bool)> done)
{
    checkDevice(AudioCaptureDevice::systemOutput, std::move(done));
}

void LinuxPermissionChecks::checkSpeech(TranscriptionLanguage language, std::function<void(bool)> done)
{
    std::thread([language, done = std::move(done)] {
        done(PocketSphinxEngine().availability(language) == SpeechModelAvailability::available);
    }).detach();
}

bool LinuxPermissionChecks::hasSpeechModel(TranscriptionLanguage language) const
{
    return PocketSphinxEngine().availability(language) == SpeechModelAvailability::available;
}

QString LinuxPermissionChecks::speechModelFolder(TranscriptionLanguage language) const
{
    return PocketSphinxEngine::defaultModelsFolder() + QLatin1Char('/') + rawValue(language);
}
