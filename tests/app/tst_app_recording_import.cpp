// Importing audio files as meetings and processing them: pocketsphinx on real
// speech, the cloud service on a local server, the one processing slot, and
// edits made while a meeting is processed.
#include "AppTestSupport.h"
#include "AwaitTask.h"
#include "ProcessorTestSupport.h"
#include "TestHttpServer.h"
#include "clock/Clock.h"
#include "intelligence/MeetingProcessor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ProcessorTestSupport;

namespace {
// The samples have no header, so a reader has to be told their format, rate and channel count;
// speechFile passes those to ffmpeg.
const QString speechRaw = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// The 42 minutes here are what import() later looks for in the model's usage, to show that the
// figures were fetched from the server.
QByteArray usageAnswer()
{
    return QByteArrayLiteral(R"({"minutes_used":42,"minutes_limit":600,"period_end":"2025-04-01T00:00:00Z",)"
                             R"("summary_requests":3,"chat_requests":1})");
}

// One complete app per test: a model on a temporary library, talking to a local cloud server. A
// test picks a source with choose(), runs the import, then compares the model's memory with
// onDisk(). Members are destroyed in reverse order, so the model goes before the handles, the
// server and the directories it works with.
struct Harness {
    QTemporaryDir data;
    QTemporaryDir sources;
    TestHttpServer cloud;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;
    // Read again for every answer, so a test can change it after construction and slow down only
    // the requests that follow.
    std::atomic<int> insightDelayMs = 0;
    bool cloudAnswers = true;

    Harness()
    {
        // The server listens before its base URL is taken for the options below.
        cloud.listen();
        cloud.setHandler([this](const RecordedRequest& r) {
            // Usage requests return here, before the delay is applied; a request for any other
            // path gets the insight answer.
            if (r.path().endsWith("/usage"))
                return CannedResponse::json(200, usageAnswer());
            CannedResponse answer = cloudAnswers ? CannedResponse::json(200, insightAnswer())
                                                 : CannedResponse::json(503, QByteArrayLiteral("{}"));
            answer.delayMs = insightDelayMs;
            return answer;
        });
        AppTestOptions options;
        options.cloudBaseURL = cloud.baseUrl();
        model = std::make_unique<AppModel>(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options),
                                           openTestLibrary(data.path()));
        model->setAccessToken(QStringLiteral("token-1"));
        AppSettings settings = model->settings();
        settings.transcriptionLanguage = TranscriptionLanguage::englishUS; // the only model installed here
        model->setSettings(settings);
    }
    // Runs before any member is destroyed, also when a failed check leaves a test early. The wait
    // keeps the event loop turning, so a job still under way can finish while its server and
    // folders exist.
    ~Harness() { QTRY_VERIFY_WITH_TIMEOUT(!model->processingMeetingID(), 60000); }

    QString meetingsRoot() const { return data.path() + QStringLiteral("/Merivane/Meetings"); }
    // Opens a second store on the same folder, so the result is what was really written and not
    // what the model remembers. A load that fails gives an empty list, just as an empty library
    // does.
    std::vector<Meeting> onDisk() const
    {
        auto loaded = MeetingStore(meetingsRoot()).loadAll();
        return loaded ? loaded->meetings : std::vector<Meeting>{};
    }
    // The pattern leaves the extension open, so a copy stored under an unexpected one shows up in
    // the list too.
    QStringList audioFiles(const Meeting& m) const
    {
        return QDir(meetingsRoot() + QLatin1Char('/') + m.directoryName)
            .entryList({QStringLiteral("imported-audio*")}, QDir::Files, QDir::Name);
    }
    // Real speech, converted by ffmpeg to what the name asks for (mp3, wav).
    QString speechFile(const QString& name, const QString& format)
    {
        const QString path = sources.filePath(name);
        // Options before -i describe the raw input, and the -f after it sets the output format.
        // The format therefore doesn't depend on the file's name: "llamada" can hold a WAV without
        // any extension. The call blocks until ffmpeg ends, so the file is complete when its path
        // is returned.
        QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                     QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ar"),
                                                     QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                                                     QStringLiteral("-i"), speechRaw, QStringLiteral("-f"), format, path});
        return path;
    }
    // Sets the answer of the next open dialog. Without this call the dialog counts as cancelled,
    // which the cancelled case relies on.
    void choose(const QString& path) { handles.desktop->nextOpenFile = path; }
};

} // namespace

class AppRecordingImportTest : public QObject {
    Q_OBJECT
private slots:
    void import_data();
    void import();
    void progressSlotAndEditsWhileProcessing();
    void recordingWithoutAModelWaitsForTheLanguage();
};

// Each value selects two things in import(): how the source file is made, and which results are
// expected of it.
enum class Source { mp3, noExtension, overclaimingFlac, unreadable, pipe, cancelled };

void AppRecordingImportTest::import_data()
{
    // Names and types must match the QFETCH lines in import(), and each row gives its values in
    // this column order.
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("libraryFile");
    QTest::addColumn<Meeting::Status>("status");
    // Only the last suffix is dropped for the title: "Cliente Ñuñoa.v2.mp3" keeps its ".v2".
    QTest::newRow("mp3") << Source::mp3 << QStringLiteral("Cliente Ñuñoa.v2.mp3") << QStringLiteral("Cliente Ñuñoa.v2")
                         << QStringLiteral("imported-audio.mp3") << Meeting::Status::ready;
    // With no extension to copy, the library file is named .m4a although its content is WAV;
    // processing must still succeed.
    QTest::newRow("no extension") << Source::noExtension << QStringLiteral("llamada") << QStringLiteral("llamada")
                                  << QStringLiteral("imported-audio.m4a") << Meeting::Status::ready;
    // Its header claims 2^36 samples (over 49 days at 16 kHz): the meeting is as long as its audio.
    QTest::newRow("flac claiming more") << Source::overclaimingFlac << QStringLiteral("larga.flac") << QStringLiteral("larga")
                                        << QStringLiteral("imported-audio.flac") << Meeting::Status::ready;
    QTest::newRow("unreadable") << Source::unreadable << QStringLiteral("roto.mp3") << QStringLiteral("roto")
                                << QStringLiteral("imported-audio.mp3") << Meeting::Status::failed;
    QTest::newRow("pipe") << Source::pipe << QStringLiteral("tubo.mp3") << QStringLiteral("tubo")
                          << QStringLiteral("imported-audio.mp3") << Meeting::Status::failed;
    // The empty names and the status are never compared, as import() returns before those checks
    // when nothing was chosen.
    QTest::newRow("cancelled") << Source::cancelled << QString() << QString() << QString() << Meeting::Status::failed;
}

void AppRecordingImportTest::import()
{
    QFETCH(Source, source);
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QFETCH(QString, libraryFile);
    QFETCH(Meeting::Status, status);

    Harness h;
    AppModel& model = *h.model;
    switch (source) {
    case Source::mp3: h.choose(h.speechFile(fileName, QStringLiteral("mp3"))); break;
    case Source::noExtension: h.choose(h.speechFile(fileName, QStringLiteral("wav"))); break;
    case Source::overclaimingFlac: {
        QFile flac(h.speechFile(fileName, QStringLiteral("flac")));
        QVERIFY(flac.open(QIODevice::ReadWrite));
        QByteArray bytes = flac.readAll();
        // The patch below uses fixed offsets, so the marker is checked first. Four bytes of marker
        // and four of block header put STREAMINFO at byte 8, and the sample count starts in the
        // middle of its byte 13: 8 + 13 = 21.
        QVERIFY(bytes.startsWith("fLaC"));
        // STREAMINFO's total sample count: the low 4 bits of byte 21 and bytes 22-25.
        bytes[21] = char(bytes[21] | 0x0F);
        // With the 4 bits set above, these 32 make all 36 bits ones. The OR on byte 21 leaves its
        // high bits alone, since they belong to the sample size.
        bytes.replace(22, 4, QByteArray(4, char(0xFF)));
        // The length hasn't changed, so writing from the start replaces the whole file and leaves
        // no old tail.
        QVERIFY(flac.seek(0) && flac.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes, so the import reads the patched header.
        flac.close();
        h.choose(flac.fileName());
        break;
    }
    case Source::unreadable: {
        QFile garbage(h.sources.filePath(fileName));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // No audio format begins like this. The file is flushed and closed when the block ends,
        // before the import opens it.
        garbage.write(QByteArray(8192, 'z'));
        h.choose(garbage.fileName());
        break;
    }
    case Source::pipe:
        // Nothing ever writes to it: reading it would wait for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(h.sources.filePath(fileName)).constData(), 0600), 0);
        h.choose(h.sources.filePath(fileName));
        break;
    case Source::cancelled: break;
    }

    // The task covers processing as well as copying, so the checks below read the final state
    // without waiting. For the pipe, getting past this line already shows that nobody tried to
    // read it.
    awaitTask(model.importAudio());
    // Exactly one dialog was shown, in the cancelled case too.
    QCOMPARE(h.handles.desktop->dialogTitles, QStringList{QStringLiteral("Importar una grabación")});
    if (source == Source::cancelled) {
        QVERIFY(model.meetings().empty());
        QVERIFY(h.onDisk().empty());
        QVERIFY(!model.errorMessage());
        return;
    }

    QCOMPARE(model.meetings().size(), size_t(1));
    const Meeting m = model.meetings().front();
    // Compares whole meetings, so a field changed in memory but not saved would show here.
    QCOMPARE(h.onDisk(), std::vector<Meeting>{m});
    QCOMPARE(m.title, title);
    QCOMPARE(m.status, status);
    // The name is recorded even for the pipe, where no file is copied.
    QCOMPARE(m.systemAudioFileName, std::optional(libraryFile));
    QVERIFY(!m.microphoneFileName);
    QVERIFY(m.participants.empty());
    QVERIFY(!m.calendarEventIdentifier);
    QCOMPARE(m.language, TranscriptionLanguage::englishUS);
    QCOMPARE(m.templateID, std::optional(NoteTemplate::builtIns().front().id));
    const double duration = m.endedAt->secondsSince(m.startedAt);

    switch (source) {
    case Source::mp3:
    case Source::noExtension:
    case Source::overclaimingFlac:
        // For the patched FLAC this is the decisive check: the header's count would give about
        // 4.29 million seconds at 16 kHz.
        QVERIFY2(duration > 2 && duration < 4, qPrintable(QString::number(duration)));
        QCOMPARE(h.audioFiles(m), QStringList{libraryFile});
        QCOMPARE(model.selectedMeetingID(), std::optional(m.id));
        // The player's slider is as long as the audio, whatever the file's header claims.
        QCOMPARE(model.audioPlayer().loadedMeetingID(), std::optional(m.id));
        QVERIFY2(std::abs(model.audioPlayer().duration() - duration) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(model.audioPlayer().duration()).arg(duration)));
        QVERIFY(!m.transcriptSegments.empty());
        for (const TranscriptSegment& s : m.transcriptSegments.toVector())
            QCOMPARE(s.speaker, TranscriptSpeaker::others); // the imported file is the other side
        // One word is enough to show that speech was recognised, and the rest of the transcript is
        // free to vary.
        QVERIFY2(m.transcript.toString().contains(QStringLiteral("forward")), qPrintable(m.transcript.toString()));
        QCOMPARE(m.summary->generator, QStringLiteral("nube-1"));
        QVERIFY(!m.errorMessage);
        QVERIFY(!model.errorMessage());
        QCOMPARE(model.aiUsage()->minutesUsed, qint64(42)); // re-read after the job
        break;
    case Source::unreadable:
        // With no readable length the meeting ends at the moment it starts.
        QCOMPARE(duration, 0.0);
        QCOMPARE(h.audioFiles(m), QStringList{libraryFile}); // still copied, and processed
        QVERIFY2(m.errorMessage->startsWith(QStringLiteral("No se pudo obtener texto del audio.")), qPrintable(*m.errorMessage));
        // The import itself worked, so the error stays on the meeting; the pipe below is refused
        // during import and is reported in both places.
        QVERIFY(!model.errorMessage());
        break;
    case Source::pipe:
        QCOMPARE(duration, 0.0);
        QVERIFY2(m.errorMessage->contains(QStringLiteral("no es un archivo normal")), qPrintable(*m.errorMessage));
        QCOMPARE(model.errorMessage(), std::optional(QStringLiteral("No se pudo importar el audio: ") + *m.errorMessage));
        QVERIFY(!model.selectedMeetingID());
        // Not even a usage request may have been sent.
        QVERIFY(h.cloud.requests().isEmpty()); // not processed
        QVERIFY(h.audioFiles(m).isEmpty());
        break;
    case Source::cancelled: break;
    }
    QVERIFY(!model.processingMeetingID());
}

void AppRecordingImportTest::progressSlotAndEditsWhileProcessing()
{
    Harness h;
    AppModel& model = *h.model;
    // Holds back the cloud's answer for 1.5 s, so the notes stage lasts long enough to be seen and
    // edited below.
    h.insightDelayMs = 1500;
    QStringList progress;
    // Records stage and progress together on either signal. Two fixed decimals let the checks
    // below compare exact text, such as "Lista 1.00".
    auto note = [&] {
        progress << model.processingStage() + QLatin1Char(' ') + QString::number(model.processingProgress(), 'f', 2);
    };
    connect(&model, &AppModel::processingStageChanged, this, note);
    connect(&model, &AppModel::processingProgressChanged, this, note);
    h.choose(h.speechFile(QStringLiteral("cita.mp3"), QStringLiteral("mp3")));
    // Kept and not awaited yet, so the test can act while the import runs; it is awaited after the
    // edits.
    auto importing = model.importAudio();
    QTRY_VERIFY_WITH_TIMEOUT(model.processingMeetingID(), 20000);
    const QUuid id = *model.processingMeetingID();

    // A second request, for this meeting or another one, is refused and not queued.
    Meeting other = testMeeting(QStringLiteral("Otra"), Clock::now(), Meeting::Status::recorded);
    model.saveMeeting(other);
    awaitTask(model.processMeeting(other.id));
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Ya hay una reunión procesándose.")));
    // Cleared so that the next comparison can only be met by a new notice from the second refusal.
    model.setNoticeMessage(std::nullopt);
    awaitTask(model.processMeeting(id));
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Ya hay una reunión procesándose.")));
    QCOMPARE(model.processingMeetingID(), std::optional(id));

    // Edits while the notes are being written.
    QTRY_COMPARE_WITH_TIMEOUT(model.processingStage(), MeetingProcessor::notesStage, 30000);
    // The job is waiting for the cloud here. When the answer arrives, its summary has to be added
    // to the meeting as edited, not to the copy the job started from.
    model.saveTitle(QStringLiteral("Cita con Ana"), id);
    model.saveNotes(QStringLiteral("Llevar el contrato."), id);
    model.toggleFavorite(id);
    model.setTags({QStringLiteral("ventas")}, id);

    awaitTask(std::move(importing));
    QVERIFY(!model.processingMeetingID());
    QCOMPARE(model.processingStage(), MeetingProcessor::readyStage); // kept after the job
    QCOMPARE(progress.front(), QStringLiteral("Preparando transcripción 0.00"));
    QCOMPARE(progress.back(), QStringLiteral("Lista 1.00"));
    QVERIFY(progress.contains(QStringLiteral("Generando notas inteligentes 0.92")));
    QVERIFY(std::any_of(progress.begin(), progress.end(),
                        [](const QString& p) { return p.startsWith(MeetingProcessor::systemAudioStage); }));

    // The same checks run on the model's meeting and on the stored one. If the id isn't on disk,
    // the empty Meeting fails at the title.
    for (const Meeting& m : {*model.meeting(id), [&] {
             for (const Meeting& d : h.onDisk())
                 if (d.id == id)
                     return d;
             return Meeting{};
         }()}) {
        QCOMPARE(m.title, QStringLiteral("Cita con Ana"));
        QCOMPARE(m.notes, QStringLiteral("Llevar el contrato."));
        QVERIFY(m.isFavorite);
        QCOMPARE(m.tags, QStringList{QStringLiteral("ventas")});
        QCOMPARE(m.status, Meeting::Status::ready);
        QCOMPARE(m.summary->generator, QStringLiteral("nube-1"));
        QVERIFY(!m.transcript.isEmpty());
    }
    // The other meeting was never touched.
    QCOMPARE(model.meeting(other.id)->status, Meeting::Status::recorded);
}

QTEST_GUILESS_MAIN(AppRecordingImportTest)
void AppRecordingImportTest::recordingWithoutAModelWaitsForTheLanguage()
{
    // Spanish has no model here, as on a fresh computer; English comes with the system.
    Harness h;
    AppModel& model = *h.model;
    // Set before recording starts, since both the notice at the start and the failed processing
    // depend on it.
    h.handles.permissions->withoutModel = {TranscriptionLanguage::spanishChile};
    AppSettings settings = model.settings();
    settings.transcriptionLanguage = TranscriptionLanguage::spanishChile;
    model.setSettings(settings);
    QFile speech(h.speechFile(QStringLiteral("voz.wav"), QStringLiteral("wav")));
    QVERIFY(speech.open(QIODevice::ReadOnly));
    // Both tracks receive these WAV bytes, though they are saved under .caf names; the English
    // retry must still read them.
    h.handles.recorder->trackBytes = speech.readAll(); // what each track records

    awaitTask(model.startRecording());
    QVERIFY(model.isRecording());
    // The missing model gives a notice only: recording goes on, and the text says what will happen
    // to the audio.
    QCOMPARE(model.noticeMessage(),
             std::optional(QStringLiteral("Español (Chile) no tiene un modelo de voz instalado: la grabación se guardará, "
                                          "pero no se transcribirá hasta que instales el modelo o cambies el idioma de "
                                          "transcripción en Ajustes › Grabación.")));
    const QUuid id = *model.activeMeetingID();
    awaitTask(model.stopRecording());
    // Stopping starts the processing without waiting for its end, unlike processMeeting() below,
    // whose task covers the whole job.
    QTRY_VERIFY_WITH_TIMEOUT(!model.processingMeetingID(), 60000);
    const Meeting failed = *model.meeting(id);
    QCOMPARE(failed.status, Meeting::Status::failed);
    QVERIFY2(failed.errorMessage && failed.errorMessage->contains(QStringLiteral("Español (Chile)")),
             qPrintable(failed.errorMessage.value_or(QString())));
    QCOMPARE(failed.language, TranscriptionLanguage::spanishChile);
    const QString trackPath = h.meetingsRoot() + QLatin1Char('/') + failed.directoryName + QStringLiteral("/microphone.caf");
    QFile track(trackPath);
    QVERIFY(track.open(QIODevice::ReadOnly));
    QCOMPARE(track.readAll(), h.handles.recorder->trackBytes); // the audio is kept as recorded

    // A retry with Spanish still chosen fails the same way and keeps the language.
    awaitTask(model.processMeeting(id));
    QCOMPARE(model.meeting(id)->status, Meeting::Status::failed);
    QCOMPARE(model.meeting(id)->language, TranscriptionLanguage::spanishChile);

    // With English chosen, the retry transcribes in English and the meeting keeps it.
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS;
    // The local settings are a copy, so the change reaches the model only through this call.
    model.setSettings(settings);
    awaitTask(model.processMeeting(id));
    const Meeting done = *model.meeting(id);
    QCOMPARE(done.status, Meeting::Status::ready);
    QCOMPARE(done.language, TranscriptionLanguage::englishUS);
    QVERIFY2(done.transcript.toString().contains(QStringLiteral("forward")), qPrintable(done.transcript.toString()));
    const std::vector<Meeting> stored = h.onDisk();
    // Both retries worked on the same meeting and added no second one.
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(stored.front().language, TranscriptionLanguage::englishUS);
    QCOMPARE(stored.front().status, Meeting::Status::ready);
}

#include "tst_app_recording_import.moc"
