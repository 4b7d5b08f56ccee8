#include "PocketSphinxEngine.h"

#include "SharedLanguageModel.h"
#include "SpeechPauses.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/ngram_model.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Files (or folders) under `root`, at most three levels deep, in a stable order.
QStringList entriesUnder(const QString& root, QDir::Filters filters, const QStringList& patterns)
{
    QStringList found;
    QDirIterator it(root, patterns, filters | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    const int rootDepth = QDir::cleanPath(root).count(QLatin1Char('/'));
    while (it.hasNext()) {
        const QString path = it.next();
        if (QDir::cleanPath(path).count(QLatin1Char('/')) - rootDepth <= 3)
            found << path;
    }
    // Shallow paths first, then by name.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        const auto da = a.count(QLatin1Char('/')), db = b.count(QLatin1Char('/'));
        return da != db ? da < db : a < b;
    });
    return found;
}

// pocketsphinx marks alternative pronunciations as "word(2)" and fillers as <s>, <sil>, [NOISE], ++UH++.
QString spokenWord(const char* raw)
{
    QString w = QString::fromUtf8(raw);
    if (w.isEmpty() || w.startsWith(QLatin1Char('<')) || w.startsWith(QLatin1Char('[')) || w.startsWith(QStringLiteral("++")))
        return {};
    const auto paren = w.indexOf(QLatin1Char('('));
    if (paren > 0 && w.endsWith(QLatin1Char(')')))
        w.truncate(paren);
    return w;
}

// Sentences of at most this many words, whose words all begin within this span of the first
// one's start: a sentence then stays one transcript segment.
constexpr qsizetype longestSentenceWords = 24;
constexpr double longestSentenceSpan = 8.0;

// Cuts an utterance's words into sentences that keep to the limits above, each time at the
// longest break between two words (the one nearest the middle among equals).
void appendSentences(QList<RecognizedToken> words, QList<QList<RecognizedToken>>& sentences)
{
    if (words.isEmpty())
        return;
    if (words.size() <= longestSentenceWords && words.back().timestamp - words.front().timestamp < longestSentenceSpan) {
        sentences.append(std::move(words));
        return;
    }
    qsizetype cut = 1;
    double widest = -1;
    const double middle = double(words.size()) / 2;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const double gap = words[i].timestamp - (words[i - 1].timestamp + words[i - 1].duration);
        if (gap > widest + 1e-9 || (gap > widest - 1e-9 && std::abs(double(i) - middle) < std::abs(double(cut) - middle))) {
            widest = std::max(widest, gap);
            cut = i;
        }
    }
    appendSentences(words.mid(0, cut), sentences);
    appendSentences(words.mid(cut), sentences);
}

// A sentence as the platform's recogniser gives one: a capital first letter and a full stop.
void punctuate(QList<RecognizedToken>& sentence)
{
    QString& first = sentence.front().text;
    first[0] = first[0].toUpper();
    QString& last = sentence.back().text;
    if (!last.endsWith(QLatin1Char('.')) && !last.endsWith(QLatin1Char('?')) && !last.endsWith(QLatin1Char('!')))
        last += QLatin1Char('.');
}

class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    PocketSphinxRecognizer(cmd_ln_t* config, ps_decoder_t* decoder, std::unique_ptr<SharedLanguageModel::View> words,
                           PocketSphinxEngine::Segmentation segmentation)
        : m_config(config), m_decoder(decoder), m_words(std::move(words)), m_segmentation(segmentation)
    {
        m_frameRate = cmd_ln_int32_r(config, "-frate");
        if (m_frameRate <= 0)
            m_frameRate = 100;
        m_sampleRate = int(cmd_ln_float32_r(config, "-samprate"));
        if (m_sampleRate <= 0)
            m_sampleRate = 16000;
    }
    ~PocketSphinxRecognizer() override
    {
        ps_free(m_decoder);
        m_words.reset(); // after the decoder, which searched it
        cmd_ln_free_r(m_config);
    }

    Expected<QList<RecognizedToken>, QString> recognize(const std::vector<float>& samples,
                                                        const QStringList& context) override
    {
        return recognizeAfter({}, samples, context);
    }

    Expected<QList<RecognizedToken>, QString> recognizeAfter(const std::vector<float>& leadIn,
                                                             const std::vector<float>& samples,
                                                             const QStringList&) override
    {
        // The engine can only add words with a phonetic spelling, which the user's terms lack:
        // contextual strings are accepted and not used.
        const QString failed = QStringLiteral("El reconocedor de voz local no pudo procesar el audio.");
        const std::vector<int16> pcm = toPcm(samples);
        // A new stream forgets the audio this decoder heard before, so a chunk gets the same
        // words whichever chunks it recognised earlier. The front end's noise tracker (all that
        // a stream carries from one utterance to the next) then learns from the lead-in, as it
        // would have in one stream over the whole recording, instead of starting from the
        // chunk's first frame.
        if (ps_start_stream(m_decoder) < 0)
            return unexpected(failed);
        if (!leadIn.empty())
            listen(toPcm(leadIn));
        if (m_segmentation == PocketSphinxEngine::Segmentation::wholeChunk) {
            auto words = decodeChunk(pcm.data(), pcm.size());
            return words ? *words : Expected<QList<RecognizedToken>, QString>(unexpected(failed));
        }
        // Each utterance, from one pause of the speaker to the next, is decoded on its own:
        // the decoder then never stretches a word over a pause, and every utterance ends a
        // sentence. The pauses are only listened to (the noise tracker follows the room).
        QList<RecognizedToken> tokens;
        QList<QList<RecognizedToken>> sentences;
        size_t heard = 0;
        for (const auto& u : SpeechPauses::utterances(samples.data(), samples.size(), m_sampleRate)) {
            if (u.begin > heard)
                listen(pcm.data() + heard, u.begin - heard);
            auto words = decodeUtterance(pcm.data() + u.begin, u.end - u.begin, double(u.begin) / m_sampleRate);
            if (!words)
                return unexpected(failed);
            heard = u.end;
            sentences.clear();
            appendSentences(std::move(*words), sentences);
            for (auto& sentence : sentences) {
                punctuate(sentence);
                tokens += sentence;
            }
        }
        return tokens;
    }

private:
    // The whole chunk as one utterance, the way this engine used to work (only for comparing in
    // benchmarks): frame numbers count only the frames the front end kept, so times drift
    // early by every pause it dropped.
    std::optional<QList<RecognizedToken>> decodeChunk(const int16* pcm, size_t count)
    {
        if (ps_start_utt(m_decoder) < 0)
            return std::nullopt;
        if (count > 0 && ps_process_raw(m_decoder, pcm, count, FALSE, TRUE) < 0) {
            ps_end_utt(m_decoder);
            return std::nullopt;
        }
        if (ps_end_utt(m_decoder) < 0)
            return std::nullopt;
        return words(0, {});
    }

    // One utterance's words; times in seconds from the start of the chunk (`start` is the
    // utterance's). The front end still drops what it takes for silence (searching those
    // frames costs more than the frames of speech and changes no word), but the features are
    // made here, a frame at a time, so the audio frame each kept feature came from is known.
    std::optional<QList<RecognizedToken>> decodeUtterance(const int16* pcm, size_t count, double start)
    {
        if (ps_start_utt(m_decoder) < 0)
            return std::nullopt;
        fe_t* fe = ps_get_fe(m_decoder);
        const int width = fe ? fe_get_output_size(fe) : 0;
        int shift = 0, size = 0;
        if (fe)
            fe_get_input_size(fe, &shift, &size);
        if (width <= 0 || shift <= 0 || size <= 0) {
            ps_end_utt(m_decoder);
            return std::nullopt;
        }
        // A frame's features come out once its whole window is in, so one frame shift of
        // input yields at most the frames it completes: those the front end held back before
        // speech began (the most recent ones, in order) and the newest.
        constexpr int most = 64;
        m_features.clear();
        m_origins.clear();
        std::vector<mfcc_t> block(size_t(most) * size_t(width));
        std::vector<mfcc_t*> rows(most);
        for (int i = 0; i < most; ++i)
            rows[size_t(i)] = block.data() + size_t(i) * size_t(width);
        auto keep = [&](int produced, long newest) {
            for (int k = 0; k < produced; ++k) {
                m_features.insert(m_features.end(), rows[size_t(k)], rows[size_t(k)] + width);
                m_origins.push_back(int(newest - (produced - 1 - k)));
            }
        };
        fe_start_utt(fe);
        size_t consumed = 0;
        while (consumed < count) {
            const int16* next = pcm + consumed;
            const size_t offered = std::min(count - consumed, size_t(shift));
            size_t left = offered;
            int32 produced = most;
            if (fe_process_frames(fe, &next, &left, rows.data(), &produced, nullptr) < 0 || left == offered)
                break;
            consumed += offered - left;
            keep(produced, consumed >= size_t(size) ? long((consumed - size_t(size)) / size_t(shift)) : -1);
        }
        int32 last = 0;
        const long lastFrame = consumed >= size_t(size) ? long((consumed - size_t(size)) / size_t(shift)) : -1;
        fe_end_utt(fe, rows[0], &last);
        keep(last, lastFrame + 1);

        std::vector<mfcc_t*> frames(m_origins.size());
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = m_features.data() + i * size_t(width);
        if (!frames.empty() && ps_process_cep(m_decoder, frames.data(), int(frames.size()), FALSE, TRUE) < 0) {
            ps_end_utt(m_decoder);
            return std::nullopt;
        }
        if (ps_end_utt(m_decoder) < 0)
            return std::nullopt;
        return words(start, m_origins);
    }

    // The words of the utterance just decoded. `origins`: the audio frame of each searched
    // frame (none: the searched frames are the audio's).
    QList<RecognizedToken> words(double start, const std::vector<int>& origins) const
    {
        auto position = [&](int frame) {
            if (origins.empty())
                return double(frame) / m_frameRate;
            const size_t i = size_t(std::clamp<qsizetype>(frame, 0, qsizetype(origins.size()) - 1));
            return double(origins[i] + (frame - int(i))) / m_frameRate;
        };
        QList<RecognizedToken> tokens;
        logmath_t* lmath = ps_get_logmath(m_decoder);
        for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
            const QString word = spokenWord(ps_seg_word(seg));
            if (word.isEmpty())
                continue;
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            int32 ascr = 0, lscr = 0, lback = 0;
            const int32 logProb = ps_seg_prob(seg, &ascr, &lscr, &lback);
            // A log posterior: 0 is certain. Keep the value finite and inside 0...1.
            double p = logmath_exp(lmath, logProb);
            if (!std::isfinite(p))
                p = 0;
            RecognizedToken t;
            t.text = word;
            t.timestamp = start + position(sf);
            t.duration = std::max(1.0 / m_frameRate, position(ef) - position(sf) + 1.0 / m_frameRate);
            t.confidence = float(std::clamp(p, 0.0, 1.0));
            tokens << t;
        }
        return tokens;
    }

    static std::vector<int16> toPcm(const std::vector<float>& samples)
    {
        std::vector<int16> pcm(samples.size());
        std::transform(samples.begin(), samples.end(), pcm.begin(), [](float v) {
            if (!std::isfinite(v))
                return int16(0);
            return int16(std::lrint(std::clamp(v, -1.f, 1.f) * 32767.f));
        });
        return pcm;
    }

    // Runs audio through the front end only (no search, a fraction of the cost): it updates
    // the stream's noise estimate and nothing else the next utterance uses.
    void listen(const std::vector<int16>& pcm) { listen(pcm.data(), pcm.size()); }
    void listen(const int16* pcm, size_t count)
    {
        fe_t* fe = ps_get_fe(m_decoder);
        const int width = fe ? fe_get_output_size(fe) : 0;
        if (width <= 0)
            return;
        constexpr int frames = 256;
        std::vector<mfcc_t> cepstra(size_t(frames + 1) * size_t(width));
        std::vector<mfcc_t*> rows(frames + 1);
        for (int i = 0; i <= frames; ++i)
            rows[size_t(i)] = cepstra.data() + size_t(i) * size_t(width);
        fe_start_utt(fe);
        const int16* next = pcm;
        size_t left = count;
        while (left > 0) {
            const size_t before = left;
            int32 produced = frames;
            if (fe_process_frames(fe, &next, &left, rows.data(), &produced, nullptr) < 0 || left == before)
                break;
        }
        int32 last = 0;
        fe_end_utt(fe, rows[frames], &last);
    }

    cmd_ln_t* m_config;
    ps_decoder_t* m_decoder;
    std::unique_ptr<SharedLanguageModel::View> m_words; // none: the decoder read its own model
    PocketSphinxEngine::Segmentation m_segmentation;
    std::vector<mfcc_t> m_features; // an utterance's kept frames, reused
    std::vector<int> m_origins;     // the audio frame each came from
    int m_frameRate = 100;
    int m_sampleRate = 16000;
};

// pocketsphinx logs to one file per process, and a decoder given a log file replaces it,
// closing the old one under any other decoder writing to it. Logging is switched off once
// for the process instead, and no decoder is given a file.
void silenceSphinxLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// `dictionary`: another file to read the pronunciations from (none: the model's).
// The front end drops what it takes for silence: the decoder's frame numbers then count only
// the frames it kept, not positions in the audio.
// `lookahead`: frames of the phone loop's look-ahead that prune the word search.
// `withLanguageModel`: the decoder reads the language model itself (otherwise it is given one).
cmd_ln_t* configFor(const SpeechModelFiles& files, const QString& dictionary = {}, int lookahead = 3,
                    bool withLanguageModel = true)
{
    silenceSphinxLogging();
    const QByteArray hmm = files.acousticModel.toUtf8(), lm = files.languageModel.toUtf8(),
                     dict = (dictionary.isEmpty() ? files.dictionary : dictionary).toUtf8();
    // Pruning chosen on real recorded speech: the fastest setting whose word error rate stays
    // within a point of the library's defaults: at most 3000 active HMMs and 20 word exits per
    // frame, last-phone beams a notch narrower, a phone loop looking 3 frames ahead (not 5: a
    // twentieth fewer HMMs searched on utterances cut at pauses, the error rate within half a
    // point), and no second, flat-lexicon pass (a fifth of the search time; the lattice of the
    // tree pass gives the best path and the confidences, with fewer errors on that speech).
    // A chunk's words still do not depend on what the decoder recognised before: each chunk
    // starts a fresh stream.
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), FALSE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict", dict.constData(),
                    "-fwdflat", "no", "-bestpath", "yes", "-maxhmmpf", "3000", "-maxwpf", "20", "-lpbeam", "1e-36",
                    "-lponlybeam", "1e-26", "-pl_window", QByteArray::number(lookahead).constData(), nullptr);
    if (config && !withLanguageModel)
        cmd_ln_set_str_r(config, "-lm", nullptr);
    return config;
}

// The decoder only searches words that its language model knows, yet keeps every word of
// the dictionary: the English one has nearly twice as many. The lines of the words the model
// knows (with their alternative pronunciations), or none when that saves nothing. `model`: the
// language model already read (none: it is read here).
QByteArray dictionaryOfModelWords(const SpeechModelFiles& files, ngram_model_t* model)
{
    silenceSphinxLogging();
    QFile dict(files.dictionary);
    if (!dict.open(QIODevice::ReadOnly))
        return {};
    logmath_t* logmath = model ? nullptr : logmath_init(1.0001, 0, 0);
    ngram_model_t* lm =
        model ? model : ngram_model_read(nullptr, files.languageModel.toUtf8().constData(), NGRAM_AUTO, logmath);
    QSet<QByteArray> known;
    if (lm) {
        const int32 count = ngram_model_get_counts(lm)[0];
        known.reserve(count);
        for (int32 i = 0; i < count; ++i)
            if (const char* w = ngram_word(lm, i))
                known.insert(QByteArray(w));
        if (!model)
            ngram_model_free(lm);
    }
    if (logmath)
        logmath_free(logmath);
    if (known.isEmpty())
        return {};
    QByteArray kept;
    qsizetype lines = 0, keptLines = 0;
    while (!dict.atEnd()) {
        const QByteArray line = dict.readLine();
        ++lines;
        qsizetype end = 0;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '(')
            ++end;
        if (known.contains(line.left(end))) {
            kept += line;
            ++keptLines;
        }
    }
    return keptLines > 0 && keptLines < lines * 9 / 10 ? kept : QByteArray();
}

// pocketsphinx reads the dictionary from a path: an anonymous in-memory file gives it one.
class MemoryFile {
public:
    explicit MemoryFile(const QByteArray& contents)
    {
        m_fd = memfd_create("dictionary", MFD_CLOEXEC);
        if (m_fd < 0)
            return;
        qsizetype written = 0;
        while (written < contents.size()) {
            const ssize_t n = ::write(m_fd, contents.constData() + written, size_t(contents.size() - written));
            if (n <= 0) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            written += n;
        }
    }
    ~MemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QString path() const { return m_fd >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : QString(); }

private:
    int m_fd = -1;
};

// pocketsphinx ends the whole process when a model file is damaged. A model the user put
// in the library is therefore loaded once in a child process first.
bool loadsInAChildProcess(const SpeechModelFiles& files)
{
    std::fflush(nullptr); // the child may leave through exit(): nothing buffered is written twice
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        cmd_ln_t* config = configFor(files);
        _exit(config && ps_init(config) ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Identifies a model's files as they are now, so a replaced model is checked again.
QString fingerprint(const SpeechModelFiles& files)
{
    QString key;
    QStringList parts{files.dictionary, files.languageModel};
    QDirIterator it(files.acousticModel, QDir::Files);
    while (it.hasNext())
        parts << it.next();
    parts.sort();
    for (const QString& p : parts) {
        const QFileInfo info(p);
        key += p + QLatin1Char(':') + QString::number(info.size()) + QLatin1Char(':')
               + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n');
    }
    return key;
}

} // namespace

std::optional<SpeechModelFiles> SpeechModelFiles::find(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    SpeechModelFiles files;
    for (const QString& mdef : entriesUnder(folder, QDir::Files, {QStringLiteral("mdef")})) {
        files.acousticModel = QFileInfo(mdef).absolutePath();
        break;
    }
    const QStringList dicts = entriesUnder(folder, QDir::Files, {QStringLiteral("*.dict"), QStringLiteral("*.dic")});
    // A dictionary of fillers only is not the pronunciation dictionary.
    for (const QString& d : dicts)
        if (QFileInfo(d).fileName() != QStringLiteral("noisedict")) {
            files.dictionary = d;
            break;
        }
    const QStringList lms = entriesUnder(folder, QDir::Files,
                                         {QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"), QStringLiteral("*.lm.DMP"),
                                          QStringLiteral("*.lm.dmp")});
    // A phone language model (phonetic decoding) is not a word model.
    for (const QString& lm : lms)
        if (!QFileInfo(lm).fileName().contains(QStringLiteral("phone"))) {
            files.languageModel = lm;
            break;
        }
    if (files.acousticModel.isEmpty() || files.dictionary.isEmpty() || files.languageModel.isEmpty())
        return std::nullopt;
    return files;
}

QString PocketSphinxEngine::defaultModelsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Merivane/SpeechModels");
}

QString PocketSphinxEngine::systemModelsFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model");
}

PocketSphinxEngine::PocketSphinxEngine(QString modelsFolder, QString systemFolder, Segmentation segmentation)
    : m_modelsFolder(std::move(modelsFolder)), m_systemFolder(std::move(systemFolder)), m_segmentation(segmentation)
{
}

std::optional<SpeechModelFiles> PocketSphinxEngine::modelFor(TranscriptionLanguage language) const
{
    if (auto own = SpeechModelFiles::find(m_modelsFolder + QLatin1Char('/') + rawValue(language)))
        return own;
    if (language == TranscriptionLanguage::englishUS)
        return SpeechModelFiles::find(m_systemFolder + QStringLiteral("/en-us"));
    return std::nullopt;
}

SpeechModelAvailability PocketSphinxEngine::availability(TranscriptionLanguage language) const
{
    return modelFor(language) ? SpeechModelAvailability::available : SpeechModelAvailability::notInstalled;
}

Expected<std::unique_ptr<SpeechRecognizer>, QString> PocketSphinxEngine::load(TranscriptionLanguage language)
{
    const auto files = modelFor(language);
    if (!files)
        return unexpected(QStringLiteral("no model"));
    if (!files->acousticModel.startsWith(m_systemFolder + QLatin1Char('/'))) {
        const QString key = fingerprint(*files);
        std::lock_guard guard(m_lock);
        if (!m_checkedModels.contains(key)) {
            if (!loadsInAChildProcess(*files))
                return unexpected(QStringLiteral("the model could not be loaded"));
            m_checkedModels.insert(key);
        }
    }
    const int lookahead = m_segmentation == Segmentation::wholeChunk ? 5 : 3;
    QByteArray dictionary;
    std::shared_ptr<SharedLanguageModel> words;
    {
        std::lock_guard guard(m_lock);
        // Decoders at work at the same time search one copy of the language model (a third of
        // a decoder's memory); it goes with the last of them.
        const QFileInfo lmFile(files->languageModel);
        const QString lmKey = files->languageModel + QLatin1Char('\n') + QString::number(lmFile.size())
                              + QLatin1Char(':') + QString::number(lmFile.lastModified().toMSecsSinceEpoch());
        words = m_sharedLanguageModels.value(lmKey).lock();
        if (!words && !m_unsharedLanguageModels.contains(lmKey)) {
            if (cmd_ln_t* lmConfig = configFor(*files, {}, lookahead)) {
                words = SharedLanguageModel::read(lmConfig, files->languageModel);
                cmd_ln_free_r(lmConfig);
            }
            if (words)
                m_sharedLanguageModels.insert(lmKey, words);
            else
                m_unsharedLanguageModels.insert(lmKey); // each decoder reads its own, as it can
        }
        const QString key = files->dictionary + QLatin1Char('\n') + files->languageModel;
        if (!m_modelWordDictionaries.contains(key))
            m_modelWordDictionaries.insert(key, dictionaryOfModelWords(*files, words ? words->model() : nullptr));
        dictionary = m_modelWordDictionaries.value(key);
    }
    std::optional<MemoryFile> smaller;
    if (!dictionary.isEmpty())
        smaller.emplace(dictionary);
    cmd_ln_t* config = configFor(*files, smaller ? smaller->path() : QString(), lookahead, !words);
    if (!config)
        return unexpected(QStringLiteral("bad configuration"));
    ps_decoder_t* decoder = ps_init(config);
    if (!decoder) {
        cmd_ln_free_r(config);
        return unexpected(QStringLiteral("the model could not be loaded"));
    }
    std::unique_ptr<SharedLanguageModel::View> view;
    if (words) {
        view = words->newView();
        constexpr const char* search = "words";
        if (ps_set_lm(decoder, search, view->model()) < 0 || ps_set_search(decoder, search) < 0) {
            ps_free(decoder);
            cmd_ln_free_r(config);
            return unexpected(QStringLiteral("the model could not be loaded"));
        }
    }
    return std::unique_ptr<SpeechRecognizer>(
        std::make_unique<PocketSphinxRecognizer>(config, decoder, std::move(view), m_segmentation));
}
