/*
 * Runs MeetingProcessor on real files in a temporary store, with a local HTTP server in the place
 * of the notes service, and checks the returned meeting, the progress it reported and what can be
 * read back from disk. Each test lays out track files in the meeting's folder, sets up the server,
 * and calls process, which waits for the task and collects progress as text. The table test uses a
 * recogniser that always says one word, so its rows differ only in files, service answer and save
 * failure. The other tests cover folder names in foreign encodings and real speech. Tracks must be
 * placed and the concurrency mode set before processing starts.
 */
#include "IntelligenceTestSupport.h"
#include "ProcessorTestSupport.h"
#include "audio/AudioFileReader.h"
#include "intelligence/MeetingProcessor.h"
#include "store/FileIO.h"

#include <QDir>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <cstdio>

using namespace ProcessorTestSupport;

namespace {

// One word per chunk, whatever the audio: the table needs a recogniser that never varies.
class OneWordEngine final : public SpeechEngine {
public:
    SpeechModelAvailability availability(TranscriptionLanguage) const override { return SpeechModelAvailability::available; }
    Expected<std::unique_ptr<SpeechRecognizer>, QString> load(TranscriptionLanguage) override
    {
        // The pointer is turned into one to the base type first, which leaves a single conversion
        // into Expected for the return.
        return std::unique_ptr<SpeechRecognizer>(std::make_unique<Recognizer>());
    }

private:
    struct Recognizer final : SpeechRecognizer {
        // Samples and hints are ignored, so a good track of either kind yields the same token and
        // expected speaker labels depend on which tracks were readable.
        Expected<QList<RecognizedToken>, QString> recognize(const std::vector<float>&, const QStringList&) override
        {
            return QList<RecognizedToken>{RecognizedToken{QStringLiteral("hola"), 0.5, 0.3, 0.9f}};
        }
    };
};

// What a row wants on disk: none gives the meeting no file name, missing gives it a name with no
// file behind it, and corrupt gives it a file that holds no audio.
enum class Track { none, missing, good, corrupt };
// When the store stops working: failsFirst blocks the folder before processing begins, failsLast
// blocks it while the notes request is being answered, which is after transcription and before the
// final save.
enum class Save { fine, failsFirst, failsLast };

// Progress is compared as text with two decimals, so 0.45 gives "0.45" after the stage, 1.0 gives
// "1.00", and tiny floating-point differences cannot fail a row.
QString format(const QString& stage, double fraction)
{
    return stage + QLatin1Char(' ') + QString::number(fraction, 'f', 2);
}

// The order of the members matters: store takes its root from dir, so dir must be built first, and
// it is also destroyed last, removing the files once the store is gone.
struct Library {
    QTemporaryDir dir;
    MeetingStore store{dir.path() + QStringLiteral("/Meetings")};

    QString meetingDir(const Meeting& m) const { return store.rootPath() + QLatin1Char('/') + m.directoryName; }
    // The meeting's folder becomes a plain file: every later save fails for real.
    bool replaceDirectory(const Meeting& m) const
    {
        // The folder is moved aside, not deleted. Should the server handler run twice, the second
        // rename finds ".moved" already there and returns false, leaving the blocking file in
        // place.
        const QString path = meetingDir(m);
        if (!QDir().rename(path, path + QStringLiteral(".moved")))
            return false;
        QFile blocker(path);
        return blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1;
    }
    // Reads everything back from disk instead of trusting the returned object. An empty result
    // means either that loading failed or that no meeting has this id.
    std::optional<Meeting> saved(const Meeting& m) const
    {
        auto all = store.loadAll();
        if (!all)
            return std::nullopt;
        for (const auto& one : all->meetings)
            if (one.id == m.id)
                return one;
        return std::nullopt;
    }
};

// Lays out a track as the row asks and says how it is named in the meeting.
std::optional<QString> placeTrack(const Library& lib, const Meeting& m, Track track, const QString& name, TrackFileKind kind)
{
    const QString path = lib.meetingDir(m) + QLatin1Char('/') + name;
    switch (track) {
    case Track::none: return std::nullopt;
    case Track::missing: return name;
    // The meeting has not been saved yet, so its folder may not exist. mkpath also succeeds on an
    // existing folder, which lets the second track join the first.
    case Track::good: QDir().mkpath(lib.meetingDir(m)); writeTrack(path, rawSpeech(), kind); return name;
    case Track::corrupt: {
        QDir().mkpath(lib.meetingDir(m));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // 4096 equal bytes make a file that exists and is not empty, so the failure comes from
        // reading it as audio and not from a missing file.
        f.write(QByteArray(4096, 'z'));
        return name;
    }
    }
    return std::nullopt;
}

// Opens the file with the same reader class and wraps its error as a TranscriptionError, so the
// expected text follows the reader's own wording. A file that opens gives an empty string.
QString unreadable(const QString& path)
{
    auto opened = AudioFileReader::open(path);
    return opened ? QString() : TranscriptionError{TranscriptionError::Kind::audioFileUnreadable, opened.error().description()}.description();
}

struct Run {
    Meeting result;
    QStringList progress;
};

// The progress callback writes into the local run by reference, so the task has to finish before
// this returns; awaitTask provides that by handing back the finished meeting.
Run process(MeetingProcessor& processor, const Library& lib, const Meeting& meeting, std::optional<QString> token)
{
    Run run;
    run.result = awaitTask(processor.process(meeting, lib.store, NoteTemplate::builtIns().front(), AppSettings{},
                                             std::move(token), [&run](const QString& stage, double f) {
                                                 run.progress << format(stage, f);
                                             }));
    return run;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from its namesake ending in _data, once
// per row.
class MeetingProcessorTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        // Column names must match the QFETCH names in outcomes exactly, and the values of each row
        // must follow this order and these types.
        QTest::addColumn<Track>("microphone");
        QTest::addColumn<Track>("systemAudio");
        QTest::addColumn<bool>("cloudAnswers");
        QTest::addColumn<Save>("save");
        QTest::addColumn<Meeting::Status>("status");
        QTest::addColumn<QString>("error"); // {mic}, {sys}, {store}: the real texts of this run
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QString>("speakers");

        // The fractions stay the same when a track is absent: with the microphone file deleted,
        // the first report is still system audio at 0.90, not a rescaled value.
        const QString mic = format(MeetingProcessor::microphoneStage, 0.45);
        const QString sys = format(MeetingProcessor::systemAudioStage, 0.90);
        const QString notes = format(MeetingProcessor::notesStage, 0.92);
        const QString ready = format(MeetingProcessor::readyStage, 1.0);
        const QString noAudio = QStringLiteral("La reunión no contiene pistas de audio para transcribir.");
        const QString fallback = MeetingProcessor::fallbackMessage;
        using S = Meeting::Status;

        QTest::newRow("both tracks") << Track::good << Track::good << true << Save::fine << S::ready << QString()
                                     << QStringList{mic, sys, notes, ready} << "Yo,Otros";
        // A name without a file counts as no track at all: the meeting becomes ready with no
        // error, just as when the name itself is absent.
        QTest::newRow("microphone file deleted") << Track::missing << Track::good << true << Save::fine << S::ready
                                                 << QString() << QStringList{sys, notes, ready} << "Otros";
        QTest::newRow("no system-audio name") << Track::good << Track::none << true << Save::fine << S::ready
                                              << QString() << QStringList{mic, notes, ready} << "Yo";
        // One bad track does not fail the meeting. The other is transcribed, the status is ready,
        // and the error names the track that was lost; the lost track reports no progress.
        QTest::newRow("microphone fails") << Track::corrupt << Track::good << true << Save::fine << S::ready
                                          << "Micrófono: {mic}" << QStringList{sys, notes, ready} << "Otros";
        QTest::newRow("system audio fails") << Track::good << Track::corrupt << true << Save::fine << S::ready
                                            << "Audio del equipo: {sys}" << QStringList{mic, notes, ready} << "Yo";
        // With two problems at once only the fallback message is kept, and the microphone's error
        // text is not shown.
        QTest::newRow("microphone fails, cloud fails") << Track::corrupt << Track::good << false << Save::fine << S::ready
                                                       << fallback << QStringList{sys, notes, ready} << "Otros";
        // With no text from either track the meeting fails, both reasons are joined into one
        // message, and neither notes nor progress appear.
        QTest::newRow("both fail") << Track::corrupt << Track::corrupt << true << Save::fine << S::failed
                                   << "No se pudo obtener texto del audio. Micrófono: {mic} Audio del equipo: {sys}"
                                   << QStringList{} << "";
        QTest::newRow("no track names") << Track::none << Track::none << true << Save::fine << S::failed << noAudio
                                        << QStringList{} << "";
        QTest::newRow("both files missing") << Track::missing << Track::missing << true << Save::fine << S::failed
                                            << noAudio << QStringList{} << "";
        QTest::newRow("cloud fails") << Track::good << Track::good << false << Save::fine << S::ready << fallback
                                     << QStringList{mic, sys, notes, ready} << "Yo,Otros";
        // The tracks are good here, yet progress and speakers are empty: a failing first save ends
        // the run before any transcription is reported.
        QTest::newRow("first save fails") << Track::good << Track::good << true << Save::failsFirst << S::failed
                                          << "{store}" << QStringList{} << "";
        // The stages run up to the notes, but ready is not reported. The returned meeting still
        // carries the transcript and summary although they could not be stored.
        QTest::newRow("final save fails") << Track::good << Track::good << true << Save::failsLast << S::failed
                                          << "{store}" << QStringList{mic, sys, notes} << "Yo,Otros";
    }

    void outcomes()
    {
        QFETCH(Track, microphone);
        QFETCH(Track, systemAudio);
        QFETCH(bool, cloudAnswers);
        QFETCH(Save, save);
        QFETCH(Meeting::Status, status);
        QFETCH(QString, error);
        QFETCH(QStringList, progress);
        QFETCH(QString, speakers);

        // The same outcome whether the tracks are transcribed one after the other or at once.
        for (bool concurrent : {false, true}) {
            // A fresh library for each mode keeps the second pass from finding files or a blocked
            // folder left by the first.
            Library lib;
            QVERIFY(lib.dir.isValid());
            Meeting meeting;
            meeting.title = QStringLiteral("Revisión");
            meeting.notes = QStringLiteral("mis notas");
            // Text from an earlier run, so the checks below can tell a kept transcript from a
            // replaced one.
            meeting.transcript = QStringLiteral("anterior");
            meeting.language = TranscriptionLanguage::englishUS;
            meeting.microphoneFileName = placeTrack(lib, meeting, microphone, QStringLiteral("microphone.caf"),
                                                    TrackFileKind::microphone);
            meeting.systemAudioFileName = placeTrack(lib, meeting, systemAudio, QStringLiteral("system-audio.caf"),
                                                     TrackFileKind::systemAudio);
            if (save == Save::failsFirst) {
                // Renaming needs a folder to move; this makes one even for a row that places no
                // files.
                QDir().mkpath(lib.meetingDir(meeting));
                QVERIFY(lib.replaceDirectory(meeting));
            }

            TestHttpServer server;
            QVERIFY(server.listen());
            // The request for notes arrives after the tracks are merged, which makes this handler
            // the point between the first save and the last. It captures by reference, so meeting
            // and lib must outlive the server.
            server.setHandler([&](const RecordedRequest&) {
                if (save == Save::failsLast)
                    lib.replaceDirectory(meeting);
                return cloudAnswers ? CannedResponse::json(200, insightAnswer())
                                    : CannedResponse::json(500, QByteArrayLiteral("{\"error\":\"caído\"}"));
            });
            MeetingProcessor processor(std::make_shared<OneWordEngine>(), server.baseUrl());
            processor.setTranscribesTracksConcurrently(concurrent);

            const Run run = process(processor, lib, meeting, QStringLiteral("token"));
            const Meeting& m = run.result;

            QString expectedError = error;
            // Filled in for every row; where the error holds no such mark, replace changes
            // nothing.
            expectedError.replace(QStringLiteral("{mic}"), unreadable(lib.meetingDir(meeting) + QStringLiteral("/microphone.caf")));
            expectedError.replace(QStringLiteral("{sys}"), unreadable(lib.meetingDir(meeting) + QStringLiteral("/system-audio.caf")));
            // Saving once more into the blocked folder yields the store's real error text, which
            // the processor is expected to have passed on unchanged.
            if (expectedError == QStringLiteral("{store}"))
                expectedError = lib.store.save(m).error().description();

            QCOMPARE(m.status, status);
            QCOMPARE(m.errorMessage.value_or(QString()), expectedError);
            QCOMPARE(run.progress, progress);
            // One label per segment, in the order of the merged transcript, so "Yo,Otros" checks
            // both the speakers and their order.
            QStringList labels;
            for (const auto& s : m.transcriptSegments.toVector())
                labels << displayName(s.speaker);
            QCOMPARE(labels.join(QLatin1Char(',')), speakers);
            QCOMPARE(m.notes, meeting.notes);
            // An empty speakers column marks the rows that end before the merge. The row whose
            // final save fails belongs to the first branch, since its transcript and notes were
            // already made.
            if (!speakers.isEmpty()) {
                QCOMPARE(m.transcript.toString(), CloudAIService::transcriptLines(m.transcriptSegments));
                QVERIFY(m.summary.has_value());
                // The generator shows who wrote the summary: the service when it answered with
                // 200, the extractive engine when it answered with 500.
                QCOMPARE(m.summary->generator, cloudAnswers ? QStringLiteral("nube-1") : ExtractiveInsightsEngine::generatorName);
            } else {
                QCOMPARE(m.transcript, meeting.transcript); // a failure before the merge keeps the earlier transcript
                QVERIFY(!m.summary);
            }

            // Failed meetings are checked here too: when the store works, the failure and its
            // message must be on disk as well as in the result.
            if (save == Save::fine) {
                const auto saved = lib.saved(m);
                QVERIFY(saved);
                QCOMPARE(saved->status, m.status);
                QCOMPARE(saved->errorMessage, m.errorMessage);
                QCOMPARE(saved->transcriptSegments, m.transcriptSegments);
                QCOMPARE(saved->transcript, m.transcript);
                QCOMPARE(saved->summary.has_value(), m.summary.has_value());
            }
        }
    }

    // A meeting whose folder is named in another encoding (synced from another
    // system): both its tracks are found and transcribed, and the result is saved
    // into that very folder.
    void tracksInAFolderNamedInAnotherEncoding_data()
    {
        QTest::addColumn<QByteArray>("name");
        // The bytes C3 B3 are "ó" in UTF-8 and F3 is "ó" in Latin-1, while FF and FE never occur
        // in valid UTF-8, so the last row cannot be decoded by the usual rules.
        QTest::newRow("UTF-8") << QByteArray("Reuni\xC3\xB3n");
        QTest::newRow("Latin-1") << QByteArray("Reuni\xF3n de ventas");
        QTest::newRow("bytes no encoding reads") << QByteArray("acta \xFF\xFE");
    }
    void tracksInAFolderNamedInAnotherEncoding()
    {
        QFETCH(QByteArray, name);
        Library lib;
        Meeting meeting;
        meeting.title = QStringLiteral("Traída");
        meeting.language = TranscriptionLanguage::englishUS;
        meeting.microphoneFileName = placeTrack(lib, meeting, Track::good, QStringLiteral("microphone.caf"), TrackFileKind::microphone);
        meeting.systemAudioFileName = placeTrack(lib, meeting, Track::good, QStringLiteral("system-audio.caf"), TrackFileKind::systemAudio);
        QVERIFY(lib.store.save(meeting));
        const QByteArray written = QFile::encodeName(lib.meetingDir(meeting));
        // The path is put together as bytes, and renamed with std::rename, because passing the
        // name through QString could change the very bytes under test.
        const QByteArray folder = QFile::encodeName(lib.store.rootPath()) + '/' + name;
        QVERIFY(std::rename(written.constData(), folder.constData()) == 0);
        // Declared after lib, so it runs first, also on an early return from a failed check, and
        // the folder has its plain name again when the temporary directory is removed.
        const auto cleanUp = qScopeGuard([&] { std::rename(folder.constData(), written.constData()); });
        // From here on the meeting refers to the renamed folder. The decoded name must turn back
        // into the same bytes, or the tracks would not be found.
        meeting.directoryName = FileIO::decodeName(name);

        for (bool concurrent : {false, true}) {
            TestHttpServer server;
            QVERIFY(server.listen());
            server.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, insightAnswer()); });
            MeetingProcessor processor(std::make_shared<OneWordEngine>(), server.baseUrl());
            processor.setTranscribesTracksConcurrently(concurrent);
            const Meeting m = process(processor, lib, meeting, QStringLiteral("token")).result;
            QCOMPARE(m.status, Meeting::Status::ready);
            QCOMPARE(m.errorMessage.value_or(QString()), QString());
            QStringList labels;
            for (const auto& s : m.transcriptSegments.toVector())
                labels << displayName(s.speaker);
            QCOMPARE(labels.join(QLatin1Char(',')), QStringLiteral("Yo,Otros"));
            const auto saved = lib.saved(m);
            QVERIFY(saved);
            // Comparing bytes shows that the save went into the existing folder and not into a new
            // one with a similar name.
            QCOMPARE(FileIO::encodeName(saved->directoryName), name);
            QCOMPARE(saved->transcriptSegments, m.transcriptSegments);
        }
    }

    // Two real tracks through the real recogniser: merged, labelled, with notes
    // from the service, and from the extractive summary when it is gone.
    void endToEnd()
    {
        Library lib;
        Meeting meeting;
        meeting.title = QStringLiteral("Llamada");
        meeting.language = TranscriptionLanguage::englishUS; // the only model installed here
        meeting.microphoneFileName = QStringLiteral("microphone.caf");
        meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
        // Both tracks hold the same recording, so this shift is what puts the words of "Otros"
        // after those of "Yo" in the merged transcript.
        meeting.systemAudioStartOffset = 1.5;
        QDir().mkpath(lib.meetingDir(meeting));
        QVERIFY(writeTrack(lib.meetingDir(meeting) + QStringLiteral("/microphone.caf"), rawSpeech(QStringLiteral("goforward")),
                           TrackFileKind::microphone));
        QVERIFY(writeTrack(lib.meetingDir(meeting) + QStringLiteral("/system-audio.caf"), rawSpeech(QStringLiteral("goforward")),
                           TrackFileKind::systemAudio));

        TestHttpServer server;
        QVERIFY(server.listen());
        // One answer is enough: the first pass uses it, and in the second the server is closed.
        server.enqueue(CannedResponse::json(200, insightAnswer()));
        // No engine is passed in, so the processor uses its own, and the word "forward" checked
        // below has to come from the audio.
        MeetingProcessor processor(nullptr, server.baseUrl());

        // The order is fixed: the server is closed before the second pass and not opened again.
        // Both passes start from the same unprocessed meeting.
        for (bool serverUp : {true, false}) {
            if (!serverUp)
                server.close();
            const Run run = process(processor, lib, meeting, QStringLiteral("token"));
            const Meeting& m = run.result;
            QCOMPARE(m.status, Meeting::Status::ready);
            // Losing the service leaves the meeting ready; the message only tells that the notes
            // came from the fallback.
            QCOMPARE(m.errorMessage, serverUp ? std::nullopt : std::optional(MeetingProcessor::fallbackMessage));
            QCOMPARE(run.progress.last(), format(MeetingProcessor::readyStage, 1.0));

            std::set<TranscriptSpeaker> speakers;
            const std::vector<TranscriptSegment> segments = m.transcriptSegments.toVector();
            for (size_t i = 0; i < segments.size(); ++i) {
                speakers.insert(segments[i].speaker);
                // Neighbours are compared with <=, so segments that start at the same time are
                // accepted.
                if (i > 0)
                    QVERIFY(segments[i - 1].startTime <= segments[i].startTime);
            }
            QCOMPARE(speakers.size(), size_t(2));
            const QString transcript = m.transcript.toString();
            QVERIFY(transcript.startsWith(QStringLiteral("[Yo] ")));
            // The line break in front makes sure the label opens a line of its own and does not
            // merely occur inside the text.
            QVERIFY(transcript.contains(QStringLiteral("\n[Otros] ")));
            QVERIFY(transcript.contains(QStringLiteral("forward")));
            QVERIFY(m.summary);
            QCOMPARE(m.summary->generator, serverUp ? QStringLiteral("nube-1") : ExtractiveInsightsEngine::generatorName);
            if (serverUp) {
                QCOMPARE(server.requests().size(), 1);
                const auto sent = QJsonDocument::fromJson(server.requests().front().body).object();
                // The service must receive exactly the transcript that ends up in the meeting,
                // labels included.
                QCOMPARE(sent.value(QStringLiteral("transcript")).toString(), m.transcript);
            }
            const auto saved = lib.saved(m);
            QVERIFY(saved);
            QCOMPARE(saved->status, Meeting::Status::ready);
            QCOMPARE(saved->transcriptSegments, m.transcriptSegments);
        }
    }
};

QTEST_GUILESS_MAIN(MeetingProcessorTest)
#include "tst_meeting_processor.moc"
