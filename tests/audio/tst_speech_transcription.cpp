/*
 * Runs the transcription service on whole audio files, with the PocketSphinx engine on the sample
 * recordings installed with it or with the scripted FakeEngine. initTestCase makes the shared
 * files first; run() then drives one call to its end and returns its result together with the
 * progress it reported. Tests with the real engine compare words and times with places known from
 * spokenTrack() or with another run, and some carry the transcript on into the notes of
 * ExtractiveInsightsEngine. Tests with the fake look at the chunks, lead-ins and context it
 * recorded, which its recognisers write under a lock and the tests read once the call is over.
 */
#include "AudioTestFiles.h"
#include "NotesChecks.h"
#include "TestSupport.h"
#include "audio/AacTrackFile.h"
#include "audio/AudioFileReader.h"
#include "audio/PocketSphinxEngine.h"
#include "audio/SharedLanguageModel.h"
#include "audio/SpeechTranscriptionService.h"
#include "engines/ExtractiveInsightsEngine.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/ngram_model.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString goForward = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// Stands in for the recogniser where a test needs a failure or a word count the real one can't promise.
class FakeEngine final : public SpeechEngine {
public:
    using Answer = std::function<Expected<QList<RecognizedToken>, QString>(int call)>;

    // The defaults describe an engine that is ready to use, so a test sets only what it wants to
    // differ.
    SpeechModelAvailability available = SpeechModelAvailability::available;
    SpeechAuthorizationStatus status = SpeechAuthorizationStatus::authorized;
    std::optional<SpeechAuthorizationStatus> promptAnswer; // none: the prompt never answers
    // The word sits 0.5 s into whatever chunk is recognised, so a segment's start time shows which
    // offset the service added for that chunk.
    Answer answer = [](int) { return QList<RecognizedToken>{RecognizedToken{"hola", 0.5, 0.3, 0.8f}}; };
    // Decides by the chunk's length, before `answer`; none: `answer` decides.
    std::function<std::optional<Expected<QList<RecognizedToken>, QString>>(qint64 frames)> answerFor;

    // Guards the records below, which recognisers on several threads fill. The answer functions
    // are called without it, so one that keeps state needs its own lock.
    std::mutex lock;
    // One entry per recognize call, in order of arrival; its size is also the number of the latest
    // call.
    std::vector<qint64> chunkFrames;
    QStringList lastContext;
    // Written by recognizeAfter alone; a plain recognize call leaves no entry here.
    struct Heard {
        std::vector<float> leadIn, samples;
    };
    std::vector<Heard> heard; // per call, in the order the calls came

    SpeechAuthorizationStatus authorizationStatus() const override { return status; }
    // Answers before returning when promptAnswer is set. Otherwise done is dropped uncalled, and
    // only the service's own timeout can end the wait.
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) override
    {
        if (promptAnswer)
            done(*promptAnswer);
    }
    SpeechModelAvailability availability(TranscriptionLanguage) const override { return available; }
    // Each call makes a new recogniser, but they share this engine's records and scripts by
    // reference, so the engine has to outlive them.
    Expected<std::unique_ptr<SpeechRecognizer>, QString> load(TranscriptionLanguage) override
    {
        return std::unique_ptr<SpeechRecognizer>(std::make_unique<Recognizer>(*this));
    }

private:
    struct Recognizer final : SpeechRecognizer {
        explicit Recognizer(FakeEngine& e) : engine(e) {}
        FakeEngine& engine;
        Expected<QList<RecognizedToken>, QString> recognizeAfter(const std::vector<float>& leadIn,
                                                                 const std::vector<float>& samples,
                                                                 const QStringList& context) override
        {
            {
                // The inner block releases the lock before recognize takes it again; std::mutex
                // isn't recursive, so holding it across that call would deadlock.
                std::lock_guard g(engine.lock);
                engine.heard.push_back({leadIn, samples});
            }
            return recognize(samples, context);
        }
        Expected<QList<RecognizedToken>, QString> recognize(const std::vector<float>& samples,
                                                            const QStringList& context) override
        {
            int call = 0;
            {
                std::lock_guard g(engine.lock);
                engine.chunkFrames.push_back(qint64(samples.size()));
                engine.lastContext = context;
                // Counted after the push, so the first call is number 1. Reading the size under
                // the same lock gives each call its own number.
                call = int(engine.chunkFrames.size());
            }
            // Runs with the lock released: an answerFor that waits for other chunks would
            // otherwise keep them from getting this far. A nullopt hands the decision on to
            // answer.
            if (engine.answerFor)
                if (auto decided = engine.answerFor(qint64(samples.size())))
                    return *decided;
            return engine.answer(call);
        }
    };
};

struct Outcome {
    // Starts as an error, so an outcome that was never filled in can't pass for a success.
    Expected<QList<TranscriptSegment>, TranscriptionError> result = unexpected(TranscriptionError{});
    QList<double> progress;
};

Outcome run(SpeechTranscriptionService& service, const QString& path, double startOffset = 0,
            TranscriptionLanguage language = TranscriptionLanguage::englishUS, QStringList context = {},
            TranscriptSpeaker speaker = TranscriptSpeaker::me)
{
    Outcome o;
    // The coroutine uses the captures stored in body and writes into o. Both stay alive long
    // enough, because waitFor returns only when the task has finished.
    auto body = [&]() -> QCoro::Task<> {
        o.result = co_await service.transcribe(path, speaker, language, startOffset, context,
                                               [&o](double p) { o.progress << p; });
    };
    QCoro::waitFor(body());
    return o;
}

QString words(const QList<TranscriptSegment>& segments)
{
    // One space between segments, so a comparison of words doesn't depend on where the segments
    // were split.
    QStringList all;
    for (const auto& s : segments)
        all << s.text;
    return all.join(QLatin1Char(' '));
}

const QString testData = QStringLiteral("/usr/share/pocketsphinx/test/data/");

// A test recording at 16 kHz (raw files are 16-bit mono at that rate).
std::vector<float> recording(const QString& path)
{
    // Raw files have no header to open them by, so their samples are read directly; other files go
    // through the reader, which is asked for 16 kHz mono.
    if (path.endsWith(QStringLiteral(".raw"))) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        // Two bytes per sample; an odd last byte is left out.
        std::vector<float> out(size_t(bytes.size() / 2));
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        // Scales to the range from -1 up to just below 1: -32768 becomes -1 and 16384 becomes 0.5.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = float(s[i]) / 32768.f;
        return out;
    }
    auto reader = AudioFileReader::open(path, AudioFormat{16000, 1});
    // A file that can't be opened or read gives an empty vector, which spokenTrack turns into an
    // empty track for its callers to check.
    if (!reader)
        return {};
    // At most 60 s are read.
    auto all = (*reader)->read(16000 * 60);
    return all ? std::move(all->channels.front()) : std::vector<float>{};
}

// Where the voice starts in a recording: the first 10 ms that is 15 dB above its first 0.1 s.
double voiceOnset(const std::vector<float>& s)
{
    // The level in dB of the 160 samples, 10 ms, starting at from. The 1e-12 keeps the logarithm
    // finite for digital silence, which comes out at -120 dB. A block cut short by the end of the
    // recording is still divided by 160, as if zeros followed.
    auto level = [&](size_t from) {
        double sum = 0;
        for (size_t i = from; i < from + 160 && i < s.size(); ++i)
            sum += double(s[i]) * s[i];
        return 10 * std::log10(sum / 160 + 1e-12);
    };
    // The mean of the dB levels of the first ten blocks, not the level of their mean power.
    double quiet = 0;
    for (size_t f = 0; f < 10; ++f)
        quiet += level(f * 160) / 10;
    // The block's index gives the time: block 45 means 0.45 s.
    for (size_t f = 0; f * 160 < s.size(); ++f)
        if (level(f * 160) > quiet + 15)
            return double(f) * 0.01;
    // No block stands out enough, so the recording's start counts as the voice's start.
    return 0;
}

// Real speech at known places: test recordings one after another, with pauses of 0.6 to 5 s
// filled with the room noise the recordings start with (as they were recorded, not silence).
struct SpokenTrack {
    std::vector<float> samples;
    // onsets and ends get one entry per recording in the same order, so an index found in one is
    // valid in the other.
    QList<double> onsets; // seconds: where each recording's voice starts
    QList<double> ends;   // seconds: where each recording ends
};

// Appends whole recordings until the length is reached, so the track is somewhat longer than asked
// for. firstClip turns the list, which lets two tracks hold the same recordings at different
// places. An empty track means that a recording couldn't be read.
SpokenTrack spokenTrack(double atLeastSeconds, int firstClip = 0)
{
    QStringList clips;
    // Sorted by name, so an index stands for the same recording in every run.
    for (const QString& f : QDir(testData + "librivox").entryList({"*.wav"}, QDir::Files, QDir::Name))
        clips << testData + "librivox/" + f;
    clips << testData + "goforward.raw" << testData + "numbers.raw" << testData + "something.raw";
    for (int i = 1; i <= 5; ++i)
        clips << testData + QStringLiteral("cards/00%1.wav").arg(i);
    // The pause at i % 14 comes before recording i, except for the first recording, which gets 3.5
    // s.
    const double pauses[] = {0.6, 1.1, 2.3, 0.8, 5.0, 1.6, 0.7, 3.2, 0.9, 2.0, 4.1, 1.3, 0.65, 2.7};
    SpokenTrack track;
    auto fillWithRoomNoise = [&](const std::vector<float>& from, double seconds) {
        // The recording's first 0.1 s, forwards then backwards, so the pieces join smoothly.
        const size_t piece = std::min<size_t>(1600, from.size()), n = size_t(seconds * 16000);
        for (size_t i = 0; i < n; ++i) {
            // With a piece of 1600, k = 1599 and k = 1600 both read sample 1599; from there the
            // index walks back to 0 at k = 3199, and the next round starts at 0 again.
            const size_t k = i % (2 * piece);
            track.samples.push_back(from[k < piece ? k : 2 * piece - 1 - k]);
        }
    };
    for (int i = 0; double(track.samples.size()) / 16000 < atLeastSeconds; ++i) {
        const std::vector<float> clip = recording(clips[(firstClip + i) % clips.size()]);
        if (clip.empty())
            return {};
        fillWithRoomNoise(clip, i == 0 ? 3.5 : pauses[size_t(i) % std::size(pauses)]);
        // Has to come after the pause and before the recording is appended: only then is the
        // track's length the recording's start.
        track.onsets << double(track.samples.size()) / 16000 + voiceOnset(clip);
        track.samples.insert(track.samples.end(), clip.begin(), clip.end());
        track.ends << double(track.samples.size()) / 16000;
    }
    // Room noise at the end too, so the last recording doesn't stop with the file.
    fillWithRoomNoise(recording(clips[0]), 1.5);
    return track;
}

qsizetype wordCount(const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(); }

// False for an empty text, which callers use as a guard before they look at its characters.
bool endsASentence(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!'));
}

} // namespace

// Qt Test runs initTestCase before the other slots and skips them if it fails, so the tests can
// rely on its files. The temporary folder lives as long as this object and takes the files with
// it.
class SpeechTranscriptionTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // A voice that starts at 5 s, a steady tone of 100 s, a WAV without samples, and text under an
    // audio file's name.
    QString m_speech, m_tone100, m_empty, m_notes;

    // The folder is created but no test puts a model in it, so engines made with it have just the
    // system's English model to use.
    QString models() const { return m_dir.filePath("SpeechModels"); }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(goForward));
        // Real speech after exactly 5 s of silence, in a microphone track file as the recorder writes it.
        // The recording's first 0.45 s are room noise before "go": they are cut so the voice starts at 5 s.
        const QString wav = m_dir.filePath("speech.wav");
        // The order of the filters matters: the cut comes first, asetpts then restarts the clock
        // at zero, and the delay puts 5 s of silence before what is left.
        QVERIFY(AudioTestFiles::ffmpeg({"-f", "s16le", "-ar", "16000", "-ac", "1", "-i", goForward, "-af",
                                        "atrim=start=0.45,asetpts=PTS-STARTPTS,adelay=5000:all=1", "-ar", "48000",
                                        "-c:a", "pcm_s16le", wav}));
        m_speech = m_dir.filePath("microphone.caf");
        QVERIFY(AacTrackFile::writeFromWav(wav, m_speech, TrackFileKind::microphone).has_value());
        m_tone100 = m_dir.filePath("tone100.wav");
        // 100 s give chunks of 45, 45 and 10 s. The tone never pauses, so there is no silence for
        // the service to cut from them.
        QVERIFY(AudioTestFiles::synth(m_tone100, "0.1*sin(2*PI*220*t)", 100, 48000, 1, {"-c:a", "pcm_s16le"}));
        m_empty = m_dir.filePath("empty.wav");
        // A duration of zero leaves a readable WAV with no samples, which has to fail differently
        // from a file that isn't audio.
        QVERIFY(AudioTestFiles::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "0", "-c:a", "pcm_s16le", m_empty}));
        m_notes = m_dir.filePath("notes.caf");
        QVERIFY(TestSupport::writeFile(m_notes, QByteArray("not audio at all\n").repeated(100)));
        QDir().mkpath(models());
    }

    void realSpeechLandsOnTheMeetingTimeline()
    {
        SpeechTranscriptionService service(std::make_shared<PocketSphinxEngine>(models()));
        const auto o = run(service, m_speech, 2.0);
        QVERIFY2(o.result.has_value(), qPrintable(o.result.has_value() ? QString() : o.result.error().description()));
        // One sentence, as a recogniser with punctuation gives it.
        QCOMPARE(words(*o.result), QStringLiteral("Go forward ten meters."));
        const auto& first = o.result->front();
        // The voice starts at 5 s in the file and the call adds an offset of 2 s.
        QVERIFY2(std::abs(first.startTime - 7.0) <= 0.3, qPrintable(QString::number(first.startTime)));
        QCOMPARE(first.speaker, TranscriptSpeaker::me);
        for (const auto& s : *o.result) {
            QVERIFY(s.confidence >= 0.f && s.confidence <= 1.f);
            QVERIFY(s.duration >= 0.1);
        }
        // The file fits in one chunk, so there is a single report, and it says 1.0.
        QCOMPARE(o.progress, QList<double>{1.0});
    }

    void realSpeechBecomesSentencesWhereItsWordsAre()
    {
        // Over two minutes of recordings with pauses that keep their room noise, through chunk
        // boundaries: every recording is one sentence that starts where its voice starts.
        const SpokenTrack spoken = spokenTrack(125);
        QVERIFY(!spoken.samples.empty());
        const QString track = m_dir.filePath("sentences.caf");
        QVERIFY(AacTrackFile::writeFromPcm(track, spoken.samples.data(), qint64(spoken.samples.size()), 1, 16000,
                                           TrackFileKind::microphone)
                    .has_value());
        // A chunk boundary (45 s, 90 s) falls inside a recording.
        QVERIFY(std::any_of(spoken.onsets.begin(), spoken.onsets.end(), [&](double onset) {
            // The onset comes from this same list and onsets only grow, so the search finds its
            // own index. A recording with its voice at 43 s and its end at 47 s would satisfy the
            // first condition.
            const auto i = spoken.onsets.indexOf(onset);
            return (onset < 45 && spoken.ends[i] > 45) || (onset < 90 && spoken.ends[i] > 90);
        }));
        SpeechTranscriptionService service(std::make_shared<PocketSphinxEngine>(models()));
        // Not zero, so that segments left on the file's own clock are noticed: being 1.25 s off
        // exceeds the tolerance of 0.3 s.
        const double startOffset = 1.25;
        const auto o = run(service, track, startOffset);
        QVERIFY2(o.result.has_value(), qPrintable(o.result.has_value() ? QString() : o.result.error().description()));
        const QList<TranscriptSegment>& segments = *o.result;
        // The recordings already matched by a segment; a second match means that one was split in
        // two.
        QList<double> found;
        for (const auto& s : segments) {
            const QString where = QStringLiteral("%1 s: %2").arg(s.startTime - startOffset).arg(s.text);
            // The ending is tested first, so front() is only reached when the text has a
            // character.
            QVERIFY2(endsASentence(s.text) && s.text.front().isUpper(), qPrintable(where));
            QVERIFY2(wordCount(s.text) <= 40, qPrintable(where));
            // The onsets are on the file's clock and the segments on the meeting's, so the offset
            // is added before the distances are compared.
            const auto nearest = std::min_element(spoken.onsets.begin(), spoken.onsets.end(), [&](double a, double b) {
                return std::abs(a + startOffset - s.startTime) < std::abs(b + startOffset - s.startTime);
            });
            QVERIFY2(std::abs(*nearest + startOffset - s.startTime) <= 0.3,
                     qPrintable(where + QStringLiteral(" (voice at %1 s)").arg(*nearest)));
            QVERIFY2(!found.contains(*nearest), qPrintable(where + QStringLiteral(": a second sentence")));
            found << *nearest;
        }
        // One recording may go unrecognised. Surplus segments have already failed above, since
        // each needs an onset of its own.
        QVERIFY2(found.size() >= spoken.onsets.size() - 1,
                 qPrintable(QStringLiteral("%1 of %2 recordings").arg(found.size()).arg(spoken.onsets.size())));

        // Processed without an account: the notes made here are sentences of the transcript.
        Meeting meeting;
        meeting.title = QStringLiteral("Revisión");
        // The meeting gets the transcript in both forms, as timed segments and as marked lines of
        // text.
        meeting.transcriptSegments = std::vector<TranscriptSegment>(segments.begin(), segments.end());
        QStringList lines; // the processor's transcript text: one speaker-marked line per segment
        for (const auto& s : segments)
            lines << QStringLiteral("[Yo] ") + s.text;
        meeting.transcript = lines.join(QLatin1Char('\n'));
        const ExtractiveInsightsEngine engine;
        meeting.summary = engine.summarize(meeting, Timestamp{}).value();
        QStringList sentences;
        // Builds the expected bullets: sentences over the engine's own minimum length, without
        // their closing mark, since the notes list them that way.
        for (const auto& s : segments)
            if (s.text.size() > ExtractiveInsightsEngine::minimumSentenceCharacters)
                sentences << s.text.chopped(1);
        QString section;
        QHash<QString, QStringList> bullets;
        // A heading opens a section and the bullets after it belong there. A task also starts with
        // "- ", so its checkbox is looked for inside that branch and its 6 characters are cut
        // instead of 2.
        for (const QString& line : meeting.summary->markdown.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("### ")))
                section = line.mid(4);
            else if (line.startsWith(QStringLiteral("- ")))
                bullets[section] << (line.startsWith(QStringLiteral("- [ ] ")) ? line.mid(6) : line.mid(2));
        }
        QCOMPARE(bullets.value(QStringLiteral("Resumen")).size(), 8);
        // The summary is the first eight eligible sentences in transcript order, word for word.
        QCOMPARE(bullets.value(QStringLiteral("Resumen")), sentences.mid(0, 8));
        for (const QString& b : bullets.value(QStringLiteral("Resumen")))
            QVERIFY2(wordCount(b) <= 40, qPrintable(b));
        // No cue word in these recordings: nothing else is repeated as a decision or a task.
        QCOMPARE(bullets.value(QStringLiteral("Decisiones")), QStringList{QStringLiteral("No se detectaron decisiones explícitas.")});
        QCOMPARE(bullets.value(QStringLiteral("Próximos pasos")), QStringList{QStringLiteral("No se detectaron tareas explícitas.")});

        // A question about a word spoken once is answered with the sentence that holds it,
        // as plain text without its speaker's label, first (the transcript comes before
        // the notes).
        QString word, holder;
        // Takes the first word of six or more characters that a single sentence contains. Whole
        // words are compared in lower case, and the sentences have already lost their closing
        // mark, so a last word can match too.
        for (const QString& sentence : sentences)
            for (const QString& w : sentence.toLower().split(QLatin1Char(' ')))
                if (w.size() >= 6 && word.isEmpty()
                    && std::count_if(sentences.begin(), sentences.end(), [&](const QString& x) {
                           return x.toLower().split(QLatin1Char(' ')).contains(w);
                       }) == 1) {
                    word = w;
                    holder = sentence;
                }
        QVERIFY(!word.isEmpty());
        const QString answer = engine.answer(QStringLiteral("¿Qué se dijo sobre ") + word + QLatin1Char('?'), {meeting});
        const QStringList answerLines = answer.split(QLatin1Char('\n'));
        // The title's closing ":** " has to stand directly before the sentence; a speaker's label
        // between them would break the match.
        QVERIFY2(answerLines.front().startsWith(QStringLiteral("- **Revisión:** ")) && answerLines.front().endsWith(QStringLiteral(":** ") + holder),
                 qPrintable(answer));
        for (const QString& line : answerLines) {
            QVERIFY2(line.startsWith(QStringLiteral("- **Revisión:** ")), qPrintable(line));
            // "- **Revisión:** " is 16 characters long, so this is what follows the title.
            const QString quoted = line.mid(16);
            QVERIFY2(!quoted.contains(QStringLiteral("#")) && !quoted.contains(QStringLiteral("**"))
                         && !quoted.startsWith(QStringLiteral("- ")) && !quoted.contains(QStringLiteral(" - ")),
                     qPrintable(line));
        }
    }

    void conversationNotesListEachSentenceOnce()
    {
        // Two people over about a minute each, some recordings heard on both tracks (the same
        // sentence said twice), summarised on the device with every built-in template and without.
        SpeechTranscriptionService service(std::make_shared<PocketSphinxEngine>(models()));
        std::vector<TranscriptSegment> segments;
        // The second side starts four recordings further on, so both tracks share some recordings
        // but at different times.
        const std::pair<TranscriptSpeaker, int> sides[] = {{TranscriptSpeaker::me, 0}, {TranscriptSpeaker::others, 4}};
        for (const auto& [speaker, firstClip] : sides) {
            const SpokenTrack spoken = spokenTrack(60, firstClip);
            QVERIFY(!spoken.samples.empty());
            const QString track = m_dir.filePath(QStringLiteral("conversation-%1.caf").arg(firstClip));
            QVERIFY(AacTrackFile::writeFromPcm(track, spoken.samples.data(), qint64(spoken.samples.size()), 1, 16000,
                                               speaker == TranscriptSpeaker::me ? TrackFileKind::microphone
                                                                                : TrackFileKind::systemAudio)
                        .has_value());
            // Both sides get the same offset, which puts them on one timeline.
            const auto o = run(service, track, 0.5, TranscriptionLanguage::englishUS, {}, speaker);
            QVERIFY2(o.result.has_value(), qPrintable(o.result.has_value() ? QString() : o.result.error().description()));
            segments.insert(segments.end(), o.result->begin(), o.result->end());
        }
        // The sides were appended one after the other; sorting interleaves them as a conversation.
        // Being stable, it keeps the first side before the second where start times are equal.
        std::stable_sort(segments.begin(), segments.end(),
                         [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
        Meeting meeting;
        meeting.title = QStringLiteral("Conversación");
        meeting.transcriptSegments = segments;
        QStringList texts;
        for (const auto& s : segments)
            texts << s.text;
        const QString source = texts.join(QLatin1Char(' '));
        const QStringList sentences = ExtractiveInsightsEngine::splitSentences(source);
        // A set drops repeats, so a smaller set proves that some sentence occurs twice. Without a
        // repeat, the checks below could not show that it is listed only once.
        QVERIFY2(sentences.size() > QSet<QString>(sentences.begin(), sentences.end()).size(),
                 qPrintable(QStringLiteral("no sentence heard twice: ") + sentences.join(QStringLiteral(" | "))));

        const ExtractiveInsightsEngine engine;
        // The nullopt stands for notes without a template and is checked along with the built-in
        // ones.
        std::vector<std::optional<NoteTemplate>> layouts{std::nullopt};
        for (const NoteTemplate& t : NoteTemplate::builtIns())
            layouts.emplace_back(t);
        for (const auto& layout : layouts) {
            const MeetingSummary summary = engine.summarize(meeting, Timestamp{}, layout).value();
            const QString fault = NotesChecks::fault(engine, summary, source, layout);
            QVERIFY2(fault.isEmpty(), qPrintable((layout ? layout->name : QStringLiteral("sin plantilla")) + QStringLiteral(": ")
                                                 + fault + QStringLiteral("\n") + summary.markdown));
            // A template's sections share the sentences out: at least two hold some (the first
            // ones take them all when there are few).
            if (!layout)
                continue;
            const auto found = NotesChecks::sections(summary.markdown);
            QVERIFY2(std::count_if(found.begin(), found.end(), [](const auto& s) { return !s.sentences.isEmpty(); }) >= 2,
                     qPrintable(summary.markdown));
        }
    }

    void transcriptionsAtOnceShareTheEngineSafely()
    {
        // Models load while other recognisers of the process are running (pocketsphinx's
        // logging is per process): every call must still give the words of a lone call.
        auto engine = std::make_shared<PocketSphinxEngine>(models());
        SpeechTranscriptionService service(engine);
        // The lone call runs to its end first, so its words are a reference that no other call
        // could have influenced.
        const auto alone = run(service, m_speech);
        QVERIFY(alone.result.has_value());
        // All slots exist before the calls start, so none of them moves while results come in. A
        // slot still empty at the end shows a call that never delivered.
        std::vector<std::optional<Expected<QList<TranscriptSegment>, TranscriptionError>>> results(4);
        auto one = [&](size_t i) -> QCoro::Task<> {
            results[i].emplace(co_await service.transcribe(m_speech, TranscriptSpeaker::me,
                                                           TranscriptionLanguage::englishUS, 0, {}, {}));
        };
        auto all = [&]() -> QCoro::Task<> {
            // A QCoro task starts running when it is created, so all four calls are under way
            // before the first is awaited. Awaiting each one as it is created would run them one
            // after another.
            auto a = one(0), b = one(1), c = one(2), d = one(3);
            co_await a;
            co_await b;
            co_await c;
            co_await d;
        };
        QCoro::waitFor(all());
        for (const auto& r : results) {
            QVERIFY(r && r->has_value());
            QCOMPARE(words(**r), words(*alone.result));
        }
    }

    void destroyedMidTranscription_data()
    {
        QTest::addColumn<int>("recognizers");
        QTest::addColumn<int>("reportsFirst"); // chunks reported before the service goes
        // With no report to wait for, the service is destroyed as soon as the call has first
        // suspended.
        QTest::newRow("while its model loads") << 1 << 0;
        QTest::newRow("between chunks") << 1 << 1;
        QTest::newRow("with chunks side by side") << 3 << 1;
    }

    // The service's owner goes while a call waits on its workers: the call ends with
    // an error once they are done, and nothing of the service is touched after.
    void destroyedMidTranscription()
    {
        QFETCH(int, recognizers);
        QFETCH(int, reportsFirst);
        const QString track = m_dir.filePath("teardown-speech.caf");
        // The rows share this track; the first one to run writes it.
        if (!QFile::exists(track)) {
            // 150 s don't fit in three chunks of 45 s, so a call with fewer than four reports
            // still has work left.
            const SpokenTrack spoken = spokenTrack(150);
            QVERIFY(!spoken.samples.empty());
            QVERIFY(AacTrackFile::writeFromPcm(track, spoken.samples.data(), qint64(spoken.samples.size()), 1, 16000,
                                               TrackFileKind::microphone)
                        .has_value());
        }
        auto service = std::make_unique<SpeechTranscriptionService>(std::make_shared<PocketSphinxEngine>(models()));
        service->setMaxRecognizers(recognizers);
        QList<double> progress;
        // Empty until the call delivers, which tells an unfinished call from one that ended with
        // an error.
        std::optional<Expected<QList<TranscriptSegment>, TranscriptionError>> result;
        auto body = [&](SpeechTranscriptionService* s) -> QCoro::Task<> {
            result = co_await s->transcribe(track, TranscriptSpeaker::me, TranscriptionLanguage::englishUS, 0, {},
                                            [&progress](double p) { progress << p; });
        };
        // Runs up to its first suspension and returns. The service is passed as a plain pointer,
        // so the coroutine doesn't keep it alive.
        QCoro::Task<> call = body(service.get());
        // The macro runs the event loop while it waits, which lets the call go on and report its
        // progress.
        if (reportsFirst > 0)
            QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= reportsFirst, 300000);
        QVERIFY(!call.isReady());
        // Noted before the service goes, to be compared once the call has ended.
        const qsizetype reported = progress.size();
        QVERIFY(reported < 4); // chunks were still to come
        service.reset();
        QTRY_VERIFY_WITH_TIMEOUT(call.isReady(), 300000);
        QVERIFY(result && !result->has_value());
        QCOMPARE(result->error().description(), QStringLiteral("La transcripción se detuvo."));
        // Delivers what may still be queued, so that a late progress report would show up in the
        // count below.
        QCoreApplication::processEvents();
        QCOMPARE(progress.size(), reported);
    }

    void aSpanishModelInTheLibraryFolderIsUsed()
    {
        // Any pocketsphinx model dropped into SpeechModels/es-CL makes the language available;
        // the English one stands in for a Spanish model here.
        QTemporaryDir library;
        // The model lies one folder below es-CL and its files have names of their own, so it has
        // to be found by looking through the folder and not by fixed names.
        const QString esCL = library.filePath("SpeechModels/es-CL/model");
        QVERIFY(QDir().mkpath(esCL));
        const QString system = PocketSphinxEngine::systemModelsFolder() + "/en-us";
        QVERIFY(QFile::link(system + "/en-us", esCL + "/acoustic"));
        QVERIFY(QFile::link(system + "/cmudict-en-us.dict", esCL + "/words.dict"));
        // A second language model lies beside the one for words; the check of languageModel below
        // makes sure that the phone model isn't the one picked.
        QVERIFY(QFile::link(system + "/en-us-phone.lm.bin", esCL + "/en-us-phone.lm.bin"));
        QVERIFY(QFile::link(system + "/en-us.lm.bin", esCL + "/words.lm.bin"));
        auto engine = std::make_shared<PocketSphinxEngine>(library.filePath("SpeechModels"));
        QCOMPARE(engine->availability(TranscriptionLanguage::spanishChile), SpeechModelAvailability::available);
        QCOMPARE(engine->modelFor(TranscriptionLanguage::spanishChile)->languageModel, esCL + "/words.lm.bin");
        SpeechTranscriptionService service(engine);
        const auto o = run(service, m_speech, 0, TranscriptionLanguage::spanishChile);
        QVERIFY(o.result.has_value());
        // Only one word is looked for, as this test is about which model is used and not about the
        // exact sentence.
        QVERIFY(words(*o.result).contains(QStringLiteral("forward")));
    }

    void longFilesAreReadIn45SecondChunks()
    {
        auto engine = std::make_shared<FakeEngine>();
        SpeechTranscriptionService service(engine);
        const auto o = run(service, m_tone100, 3.0);
        QVERIFY(o.result.has_value());
        QCOMPARE(engine->chunkFrames.size(), size_t(3));
        // Chunks are recognised side by side and may reach the recogniser in any order.
        std::sort(engine->chunkFrames.begin(), engine->chunkFrames.end(), std::greater<>());
        // In descending order like the sorted chunks: two full ones, then the 10 s that remain of
        // 100.
        const qint64 expected[] = {45 * 16000, 45 * 16000, 10 * 16000};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(engine->chunkFrames[size_t(i)] - expected[i]) <= 32, qPrintable(QString::number(engine->chunkFrames[size_t(i)])));
        QCOMPARE(o.progress.size(), 3);
        // Progress is the share of the file covered so far: 45 of 100 s, then 90 of 100 s.
        QVERIFY(std::abs(o.progress[0] - 0.45) < 0.01 && std::abs(o.progress[1] - 0.9) < 0.01);
        QCOMPARE(o.progress[2], 1.0);
        QCOMPARE(o.result->size(), 3);
        // The offset, the chunk's start and the word's place within it add up: 3.5, 48.5 and 93.5
        // s.
        for (int i = 0; i < 3; ++i)
            QVERIFY(std::abs(o.result->at(i).startTime - (3.0 + 45.0 * i + 0.5)) < 1e-3);
    }

    void eachChunkIsHeardAfterTheEndOfTheChunkBefore()
    {
        // The recogniser first listens to the last 5 s of the previous chunk as it was handed
        // over (its noise level), whichever recogniser took that chunk; the first has none.
        // Speech, a silence that is cut from the end of the first chunk and the start of the
        // second, then speech again.
        std::vector<float> pcm;
        for (int i = 0; i < 100 * 16000; ++i) {
            const double t = i / 16000.0;
            // The silence spans the chunk boundary at 45 s, so both the end of the first chunk and
            // the start of the second have something to cut.
            const bool quiet = t > 38 && t < 52;
            // The pitch rises by 40 Hz every second, from 220 Hz, so five seconds from one place
            // can't be mistaken for five from another.
            pcm.push_back(quiet ? 0.f : float(0.2 * std::sin(2 * M_PI * (220 + 40 * std::floor(t)) * t)));
        }
        const QString track = m_dir.filePath("pause-across-chunks.caf");
        QVERIFY(AacTrackFile::writeFromPcm(track, pcm.data(), qint64(pcm.size()), 1, 16000, TrackFileKind::microphone)
                    .has_value());
        // One recogniser hears the chunks in turn, while three may take them in any order; the
        // lead-ins have to be the same either way.
        for (int recognizers : {1, 3}) {
            auto engine = std::make_shared<FakeEngine>();
            SpeechTranscriptionService service(engine);
            service.setMaxRecognizers(recognizers);
            const auto o = run(service, track);
            QVERIFY(o.result.has_value());
            QCOMPARE(engine->heard.size(), size_t(3));
            // A copy is sorted, since the calls may have come in any order.
            auto byStart = engine->heard;
            // The first chunk has no lead-in; the others follow the chunk whose end they heard.
            std::sort(byStart.begin(), byStart.end(),
                      [](const auto& a, const auto& b) { return a.leadIn.size() < b.leadIn.size(); });
            QVERIFY(byStart[0].leadIn.empty());
            for (size_t i = 1; i < 3; ++i) {
                const auto& lead = byStart[i].leadIn;
                QCOMPARE(lead.size(), size_t(5 * 16000));
                // Looks for a chunk whose last samples equal the lead-in exactly, as it was handed
                // over after its silence was cut. The size is compared first, so that stepping
                // back from the end stays within the chunk.
                const auto before = std::find_if(engine->heard.begin(), engine->heard.end(), [&](const auto& h) {
                    return h.samples.size() >= lead.size()
                           && std::equal(lead.begin(), lead.end(), h.samples.end() - qsizetype(lead.size()));
                });
                QVERIFY(before != engine->heard.end());
            }
            // The first chunk ended 0.4 s after its last sound, not at 45 s.
            const auto first = std::find_if(engine->heard.begin(), engine->heard.end(),
                                            [](const auto& h) { return h.leadIn.empty(); });
            // The sound stops at 38 s and 0.4 s are kept after it.
            QVERIFY2(std::abs(double(first->samples.size()) / 16000 - 38.4) < 0.1,
                     qPrintable(QString::number(double(first->samples.size()) / 16000)));
        }
    }

    void aRecognizerErrorEndsTheWholeCall()
    {
        auto engine = std::make_shared<FakeEngine>();
        // Calls are counted from 1, so the second chunk is the one that fails.
        engine->answer = [](int call) -> Expected<QList<RecognizedToken>, QString> {
            if (call == 2)
                return unexpected(QStringLiteral("El reconocedor falló."));
            return QList<RecognizedToken>{RecognizedToken{"uno", 0.1, 0.2, 0.9f}};
        };
        SpeechTranscriptionService service(engine);
        // With one recogniser the chunks go strictly in turn, so the second call is the second
        // chunk and the third hasn't started when it fails.
        service.setMaxRecognizers(1);
        const auto o = run(service, m_tone100);
        QVERIFY(!o.result.has_value());
        QCOMPARE(o.result.error().kind, TranscriptionError::Kind::recognitionFailed);
        QCOMPARE(o.result.error().description(), QStringLiteral("El reconocedor falló."));
        QCOMPARE(engine->chunkFrames.size(), size_t(2)); // the third chunk is never recognised
        QCOMPARE(o.progress.size(), 1);
    }

    void chunksRecognisedSideBySideReportInChunkOrder()
    {
        // The first chunk is the slowest and the last one fails: progress still comes for the
        // first two chunks, in order, before the error, and no segment is returned.
        auto engine = std::make_shared<FakeEngine>();
        engine->answer = [](int) -> Expected<QList<RecognizedToken>, QString> {
            return QList<RecognizedToken>{RecognizedToken{"uno", 0.1, 0.2, 0.9f}};
        };
        // The chunk asked first is held until the other two have been answered.
        std::mutex gate;
        std::condition_variable othersAnswered;
        int asked = 0, answered = 0;
        bool heldTooLong = false;
        engine->answerFor = [&](qint64 frames) -> std::optional<Expected<QList<RecognizedToken>, QString>> {
            // wait_for gives the mutex back while it waits, so the other two calls can get in and
            // count themselves.
            std::unique_lock g(gate);
            // asked is read and raised under the mutex, so exactly one call sees 0 and waits,
            // whichever chunk it has.
            if (asked++ == 0) {
                // Bounded, so a service that never starts the others fails here instead of hanging.
                heldTooLong = !othersAnswered.wait_for(g, 60s, [&] { return answered == 2; });
            } else {
                ++answered;
                othersAnswered.notify_all();
            }
            // The failing chunk is told by its length, as calls arrive in any order: 10 s are
            // 160000 frames, below this limit of 320000, while a full chunk has 720000.
            if (frames < 20 * 16000)
                return Expected<QList<RecognizedToken>, QString>(unexpected(QStringLiteral("El reconocedor falló.")));
            return std::nullopt;
        };
        SpeechTranscriptionService service(engine);
        // The held call keeps one recogniser busy, and the two it waits for need one each.
        service.setMaxRecognizers(3);
        const auto o = run(service, m_tone100);
        QVERIFY(!heldTooLong);
        QVERIFY(!o.result.has_value());
        QCOMPARE(o.result.error().description(), QStringLiteral("El reconocedor falló."));
        // The reports for 45 and 90 s arrive; the failed chunk would have brought 1.0.
        QCOMPARE(o.progress.size(), 2);
        QVERIFY(o.progress[0] < o.progress[1] && o.progress[1] < 1.0);
    }

    void pooledRecognitionGivesTheWordsOfOneRecognizer()
    {
        // About 100 s of real speech (three chunks), recognised by one model chunk after chunk
        // (one that has recognised other audio before) and by three models side by side.
        const QString data = QStringLiteral("/usr/share/pocketsphinx/test/data/");
        std::vector<float> pcm;
        const QStringList clips = QDir(data + "librivox").entryList({"*.wav"}, QDir::Files, QDir::Name);
        // Whole recordings are added until 100 s are reached, starting over when the list runs
        // out.
        for (int i = 0; pcm.size() < size_t(100 * 16000); ++i) {
            auto reader = AudioFileReader::open(data + "librivox/" + clips[i % clips.size()], AudioFormat{16000, 1});
            QVERIFY(reader.has_value());
            auto clip = (*reader)->read(16000 * 30);
            QVERIFY(clip.has_value());
            pcm.insert(pcm.end(), clip->channels[0].begin(), clip->channels[0].end());
            // Pauses of 0.4, 0.7 and 1.0 s in turn, in digital silence.
            pcm.insert(pcm.end(), size_t(16000 * (0.4 + 0.3 * (i % 3))), 0.f);
        }
        const QString track = m_dir.filePath("long-speech.caf");
        QVERIFY(AacTrackFile::writeFromPcm(track, pcm.data(), qint64(pcm.size()), 1, 16000, TrackFileKind::microphone)
                    .has_value());

        SpeechTranscriptionService sequential(std::make_shared<PocketSphinxEngine>(models()));
        sequential.setMaxRecognizers(1);
        // Gives the single recogniser other audio first, so that anything it carried over from
        // earlier work would change the words or times compared below.
        QVERIFY(run(sequential, m_speech).result.has_value());
        const auto one = run(sequential, track, 1.5);
        SpeechTranscriptionService pooled(std::make_shared<PocketSphinxEngine>(models()));
        pooled.setMaxRecognizers(3);
        const auto many = run(pooled, track, 1.5);

        QVERIFY(one.result.has_value() && many.result.has_value());
        QCOMPARE(one.progress.size(), 3);
        // The same reports in the same order, although the pooled chunks may finish in another.
        QCOMPARE(many.progress, one.progress);
        QCOMPARE(many.result->size(), one.result->size());
        for (qsizetype i = 0; i < one.result->size(); ++i) {
            const auto &a = one.result->at(i), &b = many.result->at(i);
            QCOMPARE(b.text, a.text);
            QCOMPARE(b.startTime, a.startTime);
            QCOMPARE(b.duration, a.duration);
            QCOMPARE(b.confidence, a.confidence);
        }
        // Shows that speech beyond the second boundary was recognised, so the comparison covers
        // the third chunk; 1.5 is the offset given to both runs.
        QVERIFY(one.result->back().startTime > 1.5 + 90);
    }

    void decodersShareOneLanguageModel()
    {
        // The system library's model is laid out as this build reads it (otherwise every decoder
        // would read a copy again and three would not fit a job's memory), a file that is no
        // model gives none, and views used in turn each score as the model does. Views at work
        // on several threads: pooledRecognitionGivesTheWordsOfOneRecognizer.
        err_set_logfp(nullptr);
        const auto files = PocketSphinxEngine(models()).modelFor(TranscriptionLanguage::englishUS);
        QVERIFY(files);
        // The byte arrays are named so that the pointers passed to cmd_ln_init stay valid during
        // the call.
        const QByteArray hmm = files->acousticModel.toUtf8(), lm = files->languageModel.toUtf8();
        // The argument list has no count, so the closing nullptr marks its end.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), FALSE, "-hmm", hmm.constData(), "-lm", lm.constData(), nullptr);
        QVERIFY(config);
        auto shared = SharedLanguageModel::read(config, files->languageModel);
        QVERIFY(!SharedLanguageModel::read(config, m_notes));
        // Both reads needed the configuration, so it is released after them; from here on the test
        // works with the shared model alone.
        cmd_ln_free_r(config);
        QVERIFY(shared);
        ngram_model_t* model = shared->model();
        // A word the model doesn't know gets the id of the unknown word, which the check on go and
        // clubs below rules out for those two.
        auto id = [&](const char* word) { return ngram_wid(model, word); };
        const int32 go = id("go"), forward = id("forward"), ten = id("ten"), of = id("of"), clubs = id("clubs");
        QVERIFY(go != ngram_unknown_wid(model) && clubs != ngram_unknown_wid(model));
        int32 used = 0;
        // The arguments run backwards in time: the word scored, the one before it, then the one
        // before that. This is the score of "ten" after "go forward", taken before there are any
        // views.
        const int32 goForwardTen = ngram_tg_score(model, ten, forward, go, &used);
        const int32 tenOfClubs = ngram_tg_score(model, clubs, of, ten, &used);
        // If both phrases scored the same, a view that returned the other one's result would go
        // unnoticed.
        QVERIFY(goForwardTen != tenOfClubs);
        auto first = shared->newView(), second = shared->newView();
        // Each view is an object of its own, distinct from the other and from the shared model.
        QVERIFY(first->model() != second->model() && first->model() != model);
        // The second round scores each phrase again after the other view has been used, so state
        // leaking between views would show.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(ngram_tg_score(first->model(), ten, forward, go, &used), goForwardTen);
            QCOMPARE(ngram_tg_score(second->model(), clubs, of, ten, &used), tenOfClubs);
        }
    }

    void onlyTheFirst100ContextualStringsReachTheRecognizer()
    {
        auto engine = std::make_shared<FakeEngine>();
        SpeechTranscriptionService service(engine);
        // 50 more than are let through; each has its number, so the comparison also checks that
        // the first 100 arrive in their order.
        QStringList jargon;
        for (int i = 0; i < 150; ++i)
            jargon << QStringLiteral("término%1").arg(i);
        const auto o = run(service, m_speech, 0, TranscriptionLanguage::englishUS, jargon);
        QVERIFY(o.result.has_value());
        QCOMPARE(engine->lastContext, jargon.mid(0, 100));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("language");
        // Names the arrangement that failures() builds for the row: which engine is used and how
        // it is set to fail.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        // The column holds an int, so the language is converted here and back again when the call
        // is made.
        const int es = int(TranscriptionLanguage::spanishChile), en = int(TranscriptionLanguage::englishUS);
        QTest::newRow("es-CL without a model") << "speech" << es << "pocketsphinx"
                                               << "La transcripción local no está instalada para Español (Chile).";
        QTest::newRow("es-CL with a broken model") << "speech" << es << "broken model"
                                                   << "El reconocimiento de voz no está disponible para Español (Chile).";
        QTest::newRow("engine without the language") << "speech" << en << "unsupported"
                                                     << "El reconocimiento de voz no está disponible para English (US).";
        QTest::newRow("empty file") << "empty" << en << "pocketsphinx" << "La pista de audio está vacía.";
        QTest::newRow("not an audio file") << "notes" << en << "fake" << "No se pudo abrir el archivo de audio: el archivo está dañado o no es de audio";
        // The engine does answer, but with a blank token that leaves no segment.
        QTest::newRow("no words") << "speech" << en << "no words" << "El reconocedor de voz local no devolvió texto para la pista.";
        QTest::newRow("permission refused at the prompt") << "speech" << en << "prompt denies" << "Merivane no tiene permiso para transcribir.";
        QTest::newRow("permission restricted") << "speech" << en << "restricted" << "Merivane no tiene permiso para transcribir.";
        QTest::newRow("prompt never answers") << "speech" << en << "prompt silent"
                                              << "La solicitud de reconocimiento de voz no respondió. Cierra otros diálogos del sistema y vuelve a intentarlo desde Ajustes > Grabación.";
    }
    void failures()
    {
        QFETCH(QString, file);
        QFETCH(int, language);
        QFETCH(QString, setup);
        QFETCH(QString, text);
        // A new folder for each row, so a model written for one can't be found by another.
        QTemporaryDir library;
        std::shared_ptr<SpeechEngine> engine;
        // Made for every row, also where another engine is used, so the last check can read its
        // records in any case.
        auto fake = std::make_shared<FakeEngine>();
        if (setup == "pocketsphinx") {
            engine = std::make_shared<PocketSphinxEngine>(library.filePath("SpeechModels"));
        } else if (setup == "broken model") {
            // The files have a model's names and places but mostly not its content: the model
            // counts as installed and fails when it is to be used. Hence the message differs from
            // the one for a missing model.
            const QString folder = library.filePath("SpeechModels/es-CL");
            QVERIFY(TestSupport::writeFile(folder + "/am/mdef", "garbage"));
            QVERIFY(TestSupport::writeFile(folder + "/es.dict", "hola h o l a\n"));
            QVERIFY(TestSupport::writeFile(folder + "/es.lm.bin", "garbage"));
            engine = std::make_shared<PocketSphinxEngine>(library.filePath("SpeechModels"));
        } else {
            if (setup == "unsupported")
                fake->available = SpeechModelAvailability::unsupported;
            if (setup == "no words")
                fake->answer = [](int) { return QList<RecognizedToken>{RecognizedToken{"  ", 0.1, 0.2, 0.5f}}; };
            // Matches both prompt rows. "prompt silent" sets no answer, so its request is left
            // hanging until the timeout.
            if (setup.startsWith("prompt"))
                fake->status = SpeechAuthorizationStatus::notDetermined;
            if (setup == "prompt denies")
                fake->promptAnswer = SpeechAuthorizationStatus::denied;
            if (setup == "restricted")
                fake->status = SpeechAuthorizationStatus::restricted;
            engine = fake;
        }
        SpeechTranscriptionService service(engine);
        // Short, so the row whose prompt stays silent ends quickly.
        service.setAuthorizationTimeout(200ms);
        const QString path = file == "speech" ? m_speech : file == "empty" ? m_empty : m_notes;
        const auto o = run(service, path, 0, TranscriptionLanguage(language));
        QVERIFY(!o.result.has_value());
        QCOMPARE(o.result.error().description(), text);
        // In the other rows with the fake, the failure has to come before any chunk reaches the
        // recogniser.
        if (setup != "no words")
            QVERIFY(fake->chunkFrames.empty());
    }
};

// Sets up a QCoreApplication without a display; the coroutines and the timed waits need its event
// loop.
QTEST_GUILESS_MAIN(SpeechTranscriptionTest)
#include "tst_speech_transcription.moc"
