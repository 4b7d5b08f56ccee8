#pragma once
// The speech engine of this build: pocketsphinx with one model per language.
//
// A language's model is a folder holding an acoustic model (a folder with an "mdef"
// file), a pronunciation dictionary (*.dict or *.dic) and a language model (*.lm.bin,
// *.lm or *.lm.DMP), found up to three levels deep. It is looked for in
// <library>/SpeechModels/<language identifier>/ (for example .../Merivane/SpeechModels/es-CL/);
// English (US) falls back to the system's pocketsphinx model.
#include "SpeechRecognizer.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <mutex>
#include <optional>

struct SpeechModelFiles {
    QString acousticModel; // folder
    QString dictionary;
    QString languageModel;

    // The model inside `folder`, or none when a part is missing.
    static std::optional<SpeechModelFiles> find(const QString& folder);
};

class PocketSphinxEngine final : public SpeechEngine {
public:
    enum class Segmentation {
        // Utterances cut at the speaker's pauses, each decoded alone and delivered as
        // sentences (a capital first letter, a full stop) with times that are positions in
        // the audio.
        sentences,
        // How this engine worked before: a chunk decoded as one utterance, words only, times
        // counted over the frames the decoder kept. Only for comparing the two in benchmarks.
        wholeChunk,
    };

    // The library's model folder: GenericDataLocation/Merivane/SpeechModels.
    static QString defaultModelsFolder();
    static QString systemModelsFolder(); // /usr/share/pocketsphinx/model

    explicit PocketSphinxEngine(QString modelsFolder = defaultModelsFolder(),
                                QString systemFolder = systemModelsFolder(),
                                Segmentation segmentation = Segmentation::sentences);

    SpeechModelAvailability availability(TranscriptionLanguage language) const override;
    Expected<std::unique_ptr<SpeechRecognizer>, QString> load(TranscriptionLanguage language) override;

    std::optional<SpeechModelFiles> modelFor(TranscriptionLanguage language) const;

private:
    QString m_modelsFolder;
    QString m_systemFolder;
    Segmentation m_segmentation;
    std::mutex m_lock;
    QSet<QString> m_checkedModels; // user-installed models that loaded without ending the process
    QHash<QString, QByteArray> m_modelWordDictionaries; // per dictionary and language model
    QHash<QString, std::weak_ptr<class SharedLanguageModel>> m_sharedLanguageModels; // per language model file version
    QSet<QString> m_unsharedLanguageModels; // those that could not be shared
};
