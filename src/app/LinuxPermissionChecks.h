#pragma once
// The recording checks against the session's sound server and the installed
// speech models. Each check runs on a thread of its own: opening a stream waits
// for the server.
#include "AppInterfaces.h"
#include "platform/AudioCapture.h"

#include <memory>

class LinuxPermissionChecks final : public RecordingPermissionChecks {
public:
    // Without a backend, the session's PulseAudio (or PipeWire) server.
    explicit LinuxPermissionChecks(std::shared_ptr<AudioCaptureBackend> backend = {});
    void checkMicrophone(std::function<void(bool)> done) override;
    void checkSystemAudio(std::function<void(bool)> done) override;
    void checkSpeech(TranscriptionLanguage language, std::function<void(bool)> done) override;
    bool hasSpeechModel(TranscriptionLanguage language) const override;
    QString speechModelFolder(TranscriptionLanguage language) const override;

private:
    void checkDevice(AudioCaptureDevice device, std::function<void(bool)> done);
    std::shared_ptr<AudioCaptureBackend> m_backend;
};
