#pragma once
// The on-device speech engine behind the transcription service: which languages it can
// recognise here, and a loaded model that turns 16 kHz mono audio into timed words.
#include "base/Expected.h"
#include "records/Transcript.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One recognised word. Times are seconds from the start of the audio handed to the recogniser.
struct RecognizedToken {
    QString text;
    double timestamp = 0;
    double duration = 0;
    float confidence = 0; // 0...1
    bool operator==(const RecognizedToken&) const = default;
};

// A loaded model. Calls block and may run on any one thread at a time.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // `samples`: 16 kHz mono float. Error: a text that can be shown to the user.
    virtual Expected<QList<RecognizedToken>, QString> recognize(const std::vector<float>& samples,
                                                                const QStringList& contextualStrings) = 0;
    // As recognize(), after listening to `leadIn`: the audio just before `samples` in the same
    // recording (the end of the previous chunk). It only sets the background noise level the
    // recogniser expects at the start of `samples`; none of its words are returned. Default: unused.
    virtual Expected<QList<RecognizedToken>, QString> recognizeAfter(const std::vector<float>& leadIn,
                                                                     const std::vector<float>& samples,
                                                                     const QStringList& contextualStrings)
    {
        (void)leadIn;
        return recognize(samples, contextualStrings);
    }
};

enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

enum class SpeechModelAvailability {
    available,
    unsupported,  // the engine has no recogniser for the language
    notInstalled, // it would, but the language's model is not on this computer
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Desktop Linux has no speech permission: the engine answers authorised.
    virtual SpeechAuthorizationStatus authorizationStatus() const { return SpeechAuthorizationStatus::authorized; }
    virtual void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done)
    {
        done(SpeechAuthorizationStatus::authorized);
    }

    virtual SpeechModelAvailability availability(TranscriptionLanguage language) const = 0;
    // Loads the language's model. Slow (a fraction of a second): called off the caller's
    // thread. Error: why it failed (not shown as such).
    virtual Expected<std::unique_ptr<SpeechRecognizer>, QString> load(TranscriptionLanguage language) = 0;
};
