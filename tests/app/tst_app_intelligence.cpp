// Notes regeneration, sales analysis, research and usage figures of the model,
// against the cloud service played by a local HTTP server, with a real library
// folder: what is sent, what the user sees, and what ends up on disk.
#include "AppTestSupport.h"
#include "clock/Clock.h"

#include <QJsonArray>
#include <QTest>

namespace {
// Kept on the meeting itself, not shown as the model's error, when locally extracted notes stand
// in for the cloud's.
const QString fallbackMessage = QStringLiteral("La IA no respondió; se usó el resumen extractivo en este equipo.");
const QString needsTranscriptForNotes = QStringLiteral("La reunión necesita una transcripción antes de generar notas.");
const QString needsTranscriptForSales =
    QStringLiteral("La reunión necesita una transcripción antes del análisis comercial.");
const QString salesBusy = QStringLiteral("Ya hay una acción de inteligencia comercial en curso.");
const QString researchNeedsSubject = QStringLiteral("Indica una persona, empresa o sitio antes de investigar.");
// Put on each transcribed meeting in advance, so a test can tell whether a job cleared the
// meeting's error, replaced it or left it alone.
const QString earlierError = QStringLiteral("Error anterior");

// Runs an event loop until the task is done, which lets network answers arrive. The task is taken
// by value and moved on, since it cannot be copied.
void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

TranscriptSegment segment(TranscriptSpeaker speaker, double start, const QString& text)
{
    return TranscriptSegment{QUuid::createUuid(), speaker, text, start, 2.0, 0.9f};
}

// Segments only, no transcript text: enough for every action.
Meeting transcribedMeeting(const QString& title, Timestamp startedAt)
{
    Meeting m = testMeeting(title, startedAt);
    m.transcriptSegments = {
        segment(TranscriptSpeaker::me, 0, QStringLiteral("Acordamos enviar la propuesta comercial el lunes.")),
        segment(TranscriptSpeaker::others, 3, QStringLiteral("Necesitamos revisar el presupuesto con finanzas.")),
    };
    m.errorMessage = earlierError;
    return m;
}

// Notes with the generator "manual", which sets them apart from "nube" and "extractivo-local", and
// a completed task whose tick would be lost if a failed job replaced them.
MeetingSummary manualSummary()
{
    MeetingSummary s;
    s.markdown = QStringLiteral("### Próximos pasos\n- [x] Llamar a Ana");
    s.generator = QStringLiteral("manual");
    s.generatedAt = Timestamp::fromUnixSeconds(1741000000);
    s.actionItems = {ActionItem{QUuid::createUuid(), QStringLiteral("Llamar a Ana"), std::nullopt, std::nullopt, true}};
    return s;
}

Participant participant(const QString& name, const QString& company)
{
    return Participant{QUuid::createUuid(), name, std::nullopt, company};
}

// The other meetings' starts count back from here: one day earlier (86400 s) is
// 2025-03-03T15:30:00Z.
const Timestamp start = Timestamp::fromUnixSeconds(1741102200); // 2025-03-04T15:30:00Z
} // namespace

// QTest calls a slot ending in _data first, to fill the rows for the slot of the same name, and
// then runs that slot once per row.
class AppIntelligenceTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so request counts start from zero. The usage
    // figures, 42 of 600, are answered by default because a job that succeeds in the cloud reads
    // them afterwards.
    void init()
    {
        h = std::make_unique<CloudModelHarness>();
        h->cloud.answer(CloudWire::usagePath, CannedResponse::json(200, CloudWire::usageBody(42, 600)));
    }
    // Called after a failed test too, so no model or server is carried into the next row.
    void cleanup() { h.reset(); }

    void regeneration_data();
    void regeneration();
    void regenerationKeepsEditsMadeMeanwhile_data();
    void regenerationKeepsEditsMadeMeanwhile();
    void regenerationTemplate_data();
    void regenerationTemplate();
    void regenerationRefusals_data();
    void regenerationRefusals();
    void salesAndResearch_data();
    void salesAndResearch();
    void salesSlotRefusals();
    void notesAndSalesRunTogether();
    void researchLocalContext();
    void researchWithOnlyAWebsiteSendsNoContext();
    void usageAndStatusText();
    void aCloudCallWaitsForTheTokenTheKeyringHolds();
    void modelDestroyedWhileJobsWait();

private:
    // Owns the model, the local server and the service handles of one test. The model can be
    // destroyed alone through h->model while the server and the folder stay.
    std::unique_ptr<CloudModelHarness> h;
};

// ---- Notes ------------------------------------------------------------------------------------

void AppIntelligenceTest::regeneration_data()
{
    // A status of -1 stands for a dropped connection. The generator column tells whose notes are
    // there at the end: "nube" for the cloud, "extractivo-local" for the local fallback, "manual"
    // for the earlier ones.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<bool>("hadSummary");
    QTest::addColumn<QString>("generator");
    QTest::addColumn<QString>("meetingError"); // empty: none
    QTest::addColumn<QString>("modelError");   // empty: none
    QTest::addColumn<bool>("usageRead");

    const QByteArray cloudNotes = CloudWire::insightsBody(QStringLiteral("## Notas"), QStringLiteral("nube"),
                                                          {QStringLiteral("Enviar propuesta")});
    const QByteArray busy = QByteArrayLiteral("{\"error\":\"Ocupado\"}");
    QTest::newRow("cloud notes") << 200 << cloudNotes << true << false << "nube" << "" << "" << true;
    QTest::newRow("cloud notes replace earlier ones") << 200 << cloudNotes << true << true << "nube" << "" << "" << true;
    QTest::newRow("server error") << 500 << busy << true << false << "extractivo-local" << fallbackMessage << ""
                                  << false;
    // Valid JSON with status 200, but the markdown is a number. It counts as a failure just like a
    // server error, and the usage is not read.
    QTest::newRow("unreadable answer") << 200 << QByteArray("{\"markdown\":1}") << true << false
                                       << "extractivo-local" << fallbackMessage << "" << false;
    // Without a token nothing is sent, yet the meeting still gets notes, extracted locally.
    QTest::newRow("no access token") << 200 << cloudNotes << false << false << "extractivo-local" << fallbackMessage
                                     << "" << false;
    // Where notes exist a failure does not put extracted ones in their place. The server's own
    // text goes to the model's error, and the meeting keeps the error it had.
    QTest::newRow("failure keeps existing notes") << 503 << busy << true << true << "manual" << earlierError
                                                  << "Ocupado" << false;
    QTest::newRow("unreachable, existing notes kept")
        << -1 << QByteArray() << true << true << "manual" << earlierError
        << "No pudimos conectar con la inteligencia de Merivane. Revisa tu conexión." << false;
}

void AppIntelligenceTest::regeneration()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, withToken);
    QFETCH(bool, hadSummary);
    QFETCH(QString, generator);
    QFETCH(QString, meetingError);
    QFETCH(QString, modelError);
    QFETCH(bool, usageRead);

    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    // Starts as failed, so that ending as ready is a visible change in each row, those where the
    // cloud fails included.
    m.status = Meeting::Status::failed;
    if (hadSummary)
        m.summary = manualSummary();
    CannedResponse answer = CannedResponse::json(status, body);
    // Overrides the status for the -1 rows: the server closes the connection instead of answering.
    answer.dropConnection = status < 0;
    h->cloud.answer(CloudWire::insightsPath, answer);
    h->open({m}, withToken ? std::optional(QStringLiteral("token")) : std::nullopt);

    finish(h->model->regenerateSummary(m.id));

    // A dropped connection may be tried again by the network stack.
    const auto sent = h->cloud.requestsTo(CloudWire::insightsPath).size();
    QVERIFY(withToken ? sent >= 1 : sent == 0);
    const Meeting* now = h->model->meeting(m.id);
    QVERIFY(now && now->summary);
    QCOMPARE(now->summary->generator, generator);
    if (generator == QLatin1String("manual"))
        QVERIFY(*now->summary == *m.summary); // the ticked task included
    QCOMPARE(now->errorMessage.value_or(QString()), meetingError);
    QCOMPARE(now->status, Meeting::Status::ready);
    QCOMPARE(h->model->errorMessage().value_or(QString()), modelError);
    // A notice is for a refused request; a job that ran and failed reports through the errors
    // instead.
    QVERIFY(!h->model->noticeMessage());

    // The same record on disk.
    QCOMPARE(h->storedMeeting(m.id), std::optional(*now));

    // The usage is read once, and only after the cloud delivered notes. In the other rows no
    // figures exist afterwards.
    QCOMPARE(h->cloud.requestsTo(CloudWire::usagePath).size(), usageRead ? 1 : 0);
    QCOMPARE(h->model->aiUsage().has_value(), usageRead);
    // The slot is freed, but the stage and the progress stay at their final values. The sales slot
    // differs: its stage goes back to empty.
    QVERIFY(!h->model->processingMeetingID());
    QCOMPARE(h->model->processingStage(), QStringLiteral("Lista"));
    QCOMPARE(h->model->processingProgress(), 1.0);
}

void AppIntelligenceTest::regenerationKeepsEditsMadeMeanwhile_data()
{
    QTest::addColumn<bool>("cloudFails");
    QTest::newRow("cloud notes arrive") << false;
    QTest::newRow("cloud fails, notes kept") << true;
}

// The job runs on the meeting as found; what the user changes before the answer
// arrives stays, in memory and on disk.
void AppIntelligenceTest::regenerationKeepsEditsMadeMeanwhile()
{
    QFETCH(bool, cloudFails);
    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    m.summary = manualSummary();
    // Unticked when the job starts, so a tick found at the end can only come from the toggle made
    // during the wait.
    m.summary->actionItems.front().isCompleted = false;
    h->cloud.answer(CloudWire::insightsPath,
                    cloudFails ? CannedResponse::json(500, "{}")
                               : CannedResponse::json(200, CloudWire::insightsBody(QStringLiteral("## Nube"),
                                                                                   QStringLiteral("nube"))));
    h->open({m});

    // A QCoro task starts running when called and returns at its first wait. The slot, the stage
    // and the stored status can therefore be checked here, before finish() waits for the answer.
    QCoro::Task<> job = h->model->regenerateSummary(m.id);
    // Running: the slot, the stage and the stored status show it.
    QCOMPARE(h->model->processingMeetingID(), std::optional(m.id));
    QCOMPARE(h->model->processingStage(), QStringLiteral("Generando notas inteligentes"));
    QCOMPARE(h->model->processingProgress(), 0.3);
    QCOMPARE(h->model->meeting(m.id)->status, Meeting::Status::summarizing);
    // The running status is on disk as well, so a program that ends in the middle of the job
    // leaves a trace for the next start.
    QCOMPARE(h->storedMeeting(m.id)->status, Meeting::Status::summarizing);

    h->model->saveTitle(QStringLiteral("Título nuevo"), m.id);
    h->model->saveNotes(QStringLiteral("Notas escritas durante la espera"), m.id);
    // The last of three edits made while the job waits. Each changes the model's current record,
    // not the copy that the job began with.
    h->model->toggleActionItem(m.id, m.summary->actionItems.front().id);
    finish(std::move(job));

    const Meeting* now = h->model->meeting(m.id);
    QCOMPARE(now->title, QStringLiteral("Título nuevo"));
    QCOMPARE(now->notes, QStringLiteral("Notas escritas durante la espera"));
    QCOMPARE(now->status, Meeting::Status::ready);
    // On failure the earlier notes stay, with the new tick. On success the cloud's summary
    // replaces the old one as a whole, so there is no tick to look for.
    if (cloudFails) {
        QCOMPARE(now->summary->generator, QStringLiteral("manual"));
        QVERIFY(now->summary->actionItems.front().isCompleted);
    } else {
        QCOMPARE(now->summary->generator, QStringLiteral("nube"));
    }
    QCOMPARE(h->storedMeeting(m.id), std::optional(*now));
}

void AppIntelligenceTest::regenerationTemplate_data()
{
    // A meeting without a template gets the first built-in one, but a template that no longer
    // exists is not replaced by a default: no template is used at all.
    QTest::addColumn<int>("choice"); // 0: none set, 1: a template that is gone, 2: the second built-in
    QTest::addColumn<QString>("sentName"); // empty: no template sent
    QTest::newRow("none set: the first") << 0 << NoteTemplate::builtIns().front().name;
    QTest::newRow("gone: none") << 1 << QString();
    QTest::newRow("its own") << 2 << NoteTemplate::builtIns().at(1).name;
}

void AppIntelligenceTest::regenerationTemplate()
{
    QFETCH(int, choice);
    QFETCH(QString, sentName);
    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    if (choice == 1)
        m.templateID = QUuid::createUuid();
    if (choice == 2)
        m.templateID = NoteTemplate::builtIns().at(1).id;
    // A server error on purpose: one run then shows both the template sent to the cloud and the
    // one used for the local notes that follow.
    h->cloud.answer(CloudWire::insightsPath, CannedResponse::json(500, "{}"));
    h->open({m});

    finish(h->model->regenerateSummary(m.id));
    const QJsonObject sent = h->cloud.lastBody(CloudWire::insightsPath);
    // When the template is gone the key is missing from the request, not null or empty. The name
    // read below is then an empty string, which equals sentName.
    QCOMPARE(sent.contains("template"), !sentName.isEmpty());
    QCOMPARE(sent.value("template").toObject().value("name").toString(), sentName);

    // The extractive fallback follows the same template: its sections head the notes.
    const MeetingSummary expected = ExtractiveInsightsEngine().summarize(
        m, Clock::now(), sentName.isEmpty() ? std::nullopt : std::optional(h->model->templateFor(m).value())).value();
    // Only the markdown is compared, because the two summaries are made at different moments.
    QCOMPARE(h->model->meeting(m.id)->summary->markdown, expected.markdown);
}

// The three refusals share one notice text, so the notice alone does not tell them apart. The test
// also checks that the slot, the meetings and the server were left alone.
void AppIntelligenceTest::regenerationRefusals_data()
{
    QTest::addColumn<int>("kind"); // 0: a notes job runs, 1: unknown meeting, 2: no transcript
    QTest::newRow("a notes job runs") << 0;
    QTest::newRow("unknown meeting") << 1;
    QTest::newRow("no transcript") << 2;
}

void AppIntelligenceTest::regenerationRefusals()
{
    QFETCH(int, kind);
    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    if (kind == 2)
        m.transcriptSegments.clear();
    h->cloud.answer(CloudWire::insightsPath, CannedResponse::json(200, CloudWire::insightsBody("x", "nube")));
    h->open({m});
    // Belongs to no meeting. Placed in the slot through the test access, it makes a notes job
    // appear to run without starting one, and it must still be there after the refusal.
    const QUuid processing = QUuid::createUuid();
    if (kind == 0)
        AppModelTestAccess(*h->model).setProcessingMeetingID(processing);
    const std::vector<Meeting> before = h->model->meetings();

    // For kind 0 the meeting exists and has segments, so the taken slot is the only thing that can
    // refuse it.
    finish(h->model->regenerateSummary(kind == 1 ? QUuid::createUuid() : m.id));

    QCOMPARE(h->model->noticeMessage(), std::optional(needsTranscriptForNotes));
    QVERIFY(h->model->meetings() == before);
    QCOMPARE(h->model->processingMeetingID(), kind == 0 ? std::optional(processing) : std::nullopt);
    // Still empty, which shows that a refusal comes before any stage is set. The empty request
    // list below covers the usage path too.
    QCOMPARE(h->model->processingStage(), QString());
    QVERIFY(h->cloud.http().requests().isEmpty());
}

// ---- Sales analysis and research --------------------------------------------------------------

void AppIntelligenceTest::salesAndResearch_data()
{
    // One flag picks between the two jobs, because they share a slot and treat errors alike; the
    // path, the stage text and the field that gets the result differ.
    QTest::addColumn<bool>("research");
    QTest::addColumn<int>("status"); // -1: connection dropped
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("modelError"); // empty: success

    const QByteArray analysis = CloudWire::salesAnalysisBody(QStringLiteral("Agendar demo"), QStringLiteral("nube"));
    const QByteArray brief = CloudWire::researchBody(QStringLiteral("Empresa de logística"), QStringLiteral("nube"));
    QTest::newRow("analysis") << false << 200 << analysis << QString();
    // How the error text is chosen: the server's "error" value is shown as it is; an error status
    // without one gives a general message; a success status whose body is an array instead of an
    // object counts as an invalid answer.
    QTest::newRow("analysis, server message") << false << 503 << QByteArray("{\"error\":\"Ocupado\"}")
                                              << QStringLiteral("Ocupado");
    QTest::newRow("analysis, no message")
        << false << 500 << QByteArray("{}") << QStringLiteral("La inteligencia de Merivane no pudo completar la solicitud.");
    QTest::newRow("analysis, invalid answer")
        << false << 200 << QByteArray("[]") << QStringLiteral("La inteligencia de Merivane devolvió una respuesta inválida.");
    QTest::newRow("research") << true << 200 << brief << QString();
    QTest::newRow("research, unreachable")
        << true << -1 << QByteArray() << QStringLiteral("No pudimos conectar con la inteligencia de Merivane. Revisa tu conexión.");
}

void AppIntelligenceTest::salesAndResearch()
{
    QFETCH(bool, research);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, modelError);
    const bool succeeds = modelError.isEmpty();

    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    // A playbook that exists, so its name must appear in the analysis request. salesSlotRefusals()
    // covers one that is gone.
    m.salesPlaybookID = SalesPlaybook::builtIns().front().id;
    CannedResponse answer = CannedResponse::json(status, body);
    answer.dropConnection = status < 0;
    h->cloud.answer(research ? CloudWire::researchPath : CloudWire::salesPath, answer);
    h->open({m});

    // The outer space and line break must be trimmed before sending. An empty company is allowed
    // as long as another of the three is given.
    QCoro::Task<> job = research
        ? h->model->researchMeeting(m.id, QStringLiteral(" Ana "), QString(), QStringLiteral("acme.cl\n"))
        : h->model->analyzeSales(m.id);
    QCOMPARE(h->model->salesIntelligenceMeetingID(), std::optional(m.id));
    QCOMPARE(h->model->salesIntelligenceStage(),
             research ? QStringLiteral("Investigando fuentes públicas") : QStringLiteral("Analizando señales y evidencia"));
    // Edited while the answer is awaited: the result has to be added to the current record, or the
    // new title would be lost.
    h->model->saveTitle(QStringLiteral("Editada mientras tanto"), m.id);
    finish(std::move(job));

    QVERIFY(!h->model->salesIntelligenceMeetingID());
    QCOMPARE(h->model->salesIntelligenceStage(), QString());
    QCOMPARE(h->model->errorMessage().value_or(QString()), modelError);
    // As with notes, the usage is read once after success and not after a failure.
    QCOMPARE(h->cloud.requestsTo(CloudWire::usagePath).size(), succeeds ? 1 : 0);

    const Meeting* now = h->model->meeting(m.id);
    QCOMPARE(now->title, QStringLiteral("Editada mientras tanto"));
    QCOMPARE(now->status, m.status); // never touched
    // Success clears the meeting's earlier error. A failure leaves it and is reported through the
    // model only.
    QCOMPARE(now->errorMessage, succeeds ? std::nullopt : std::optional(earlierError));
    // Each branch also checks that the other job's result is absent, so a result written to the
    // wrong field would be noticed.
    if (research) {
        const QJsonObject sent = h->cloud.lastBody(CloudWire::researchPath);
        QCOMPARE(sent.value("person_name").toString(), QStringLiteral("Ana"));
        QCOMPARE(sent.value("company_name").toString(), QString());
        QCOMPARE(sent.value("website").toString(), QStringLiteral("acme.cl"));
        QVERIFY(!now->salesAnalysis);
        QCOMPARE(now->researchBrief.has_value(), succeeds);
        if (succeeds)
            QCOMPARE(now->researchBrief->summary, QStringLiteral("Empresa de logística"));
    } else {
        QCOMPARE(h->cloud.lastBody(CloudWire::salesPath).value("playbook").toObject().value("name").toString(),
                 SalesPlaybook::builtIns().front().name);
        QVERIFY(!now->researchBrief);
        QCOMPARE(now->salesAnalysis.has_value(), succeeds);
        if (succeeds)
            QCOMPARE(now->salesAnalysis->recommendedNextStep, QStringLiteral("Agendar demo"));
    }
    QCOMPARE(h->storedMeeting(m.id), std::optional(*now));
}

// Analysis and research share one slot for the whole model, so a job on A also blocks B. The
// request counts show that a refused job never reached the server.
void AppIntelligenceTest::salesSlotRefusals()
{
    Meeting a = transcribedMeeting(QStringLiteral("A"), start);
    a.salesPlaybookID = QUuid::createUuid(); // gone: analysed without a playbook
    Meeting b = transcribedMeeting(QStringLiteral("B"), start.addingSeconds(-3600));
    Meeting silent = testMeeting(QStringLiteral("Sin transcripción"), start.addingSeconds(-7200));
    h->cloud.answer(CloudWire::researchPath, CannedResponse::json(200, CloudWire::researchBody("r", "nube")));
    h->cloud.answer(CloudWire::salesPath, CannedResponse::json(200, CloudWire::salesAnalysisBody("s", "nube")));
    h->open({a, b, silent});
    AppModel& model = *h->model;

    // Research on A holds the slot: analysis and research on B are refused.
    QCoro::Task<> research = model.researchMeeting(a.id, QString(), QStringLiteral("Acme"), QString());
    // A refused task is already done when it returns, so waiting for it does not give the research
    // on A time to finish. The slot still belonging to A below depends on this.
    finish(model.analyzeSales(b.id));
    QCOMPARE(model.noticeMessage(), std::optional(salesBusy));
    // Cleared first, because the next refusal sets the same text and a leftover notice would pass
    // for it.
    model.setNoticeMessage(std::nullopt);
    finish(model.researchMeeting(b.id, QStringLiteral("Ana"), QString(), QString()));
    QCOMPARE(model.noticeMessage(), std::optional(salesBusy));
    QCOMPARE(model.salesIntelligenceMeetingID(), std::optional(a.id));
    QCOMPARE(model.salesIntelligenceStage(), QStringLiteral("Investigando fuentes públicas"));
    finish(std::move(research));

    // An analysis holds it likewise.
    QCoro::Task<> analysis = model.analyzeSales(a.id);
    finish(model.researchMeeting(b.id, QStringLiteral("Ana"), QString(), QString()));
    QCOMPARE(model.noticeMessage(), std::optional(salesBusy));
    finish(std::move(analysis));
    // The playbook set on A does not exist: the analysis still runs, and the key is left out of
    // the request.
    QVERIFY(!h->cloud.lastBody(CloudWire::salesPath).contains("playbook"));
    QCOMPARE(h->cloud.requestsTo(CloudWire::salesPath).size(), 1);
    QCOMPARE(h->cloud.requestsTo(CloudWire::researchPath).size(), 1);

    // Refusals of a single request.
    model.setNoticeMessage(std::nullopt);
    // A meeting without a transcript and an identifier without a meeting give the same notice.
    finish(model.analyzeSales(silent.id));
    QCOMPARE(model.noticeMessage(), std::optional(needsTranscriptForSales));
    model.setNoticeMessage(std::nullopt);
    finish(model.analyzeSales(QUuid::createUuid()));
    QCOMPARE(model.noticeMessage(), std::optional(needsTranscriptForSales));
    model.setNoticeMessage(std::nullopt);
    // The person and the company hold only white space and the website is empty. The fields are
    // trimmed before the check, so nothing is left to research.
    finish(model.researchMeeting(a.id, QStringLiteral(" \n"), QStringLiteral("\t"), QString()));
    QCOMPARE(model.noticeMessage(), std::optional(researchNeedsSubject));
    model.setNoticeMessage(std::nullopt);
    finish(model.researchMeeting(QUuid::createUuid(), QStringLiteral("Ana"), QString(), QString()));
    QVERIFY(!model.noticeMessage()); // an unknown meeting ends quietly
    QVERIFY(!model.salesIntelligenceMeetingID());
    // Still one request each, as before the four refusals above.
    QCOMPARE(h->cloud.requestsTo(CloudWire::salesPath).size(), 1);
    QCOMPARE(h->cloud.requestsTo(CloudWire::researchPath).size(), 1);
    QVERIFY(!model.errorMessage());
}

// Notes and sales work use separate slots, so both may run on one meeting at once.
void AppIntelligenceTest::notesAndSalesRunTogether()
{
    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    h->cloud.answer(CloudWire::insightsPath, CannedResponse::json(200, CloudWire::insightsBody("## Nube", "nube")));
    h->cloud.answer(CloudWire::salesPath, CannedResponse::json(200, CloudWire::salesAnalysisBody("Demo", "nube")));
    h->open({m});

    // Both jobs are started before either is waited for, so each begins from a record without the
    // other's result. A job that saved its starting copy would erase what the other had written.
    QCoro::Task<> notes = h->model->regenerateSummary(m.id);
    QCoro::Task<> sales = h->model->analyzeSales(m.id);
    QCOMPARE(h->model->processingMeetingID(), std::optional(m.id));
    QCOMPARE(h->model->salesIntelligenceMeetingID(), std::optional(m.id));
    // While the notes are awaited the sales answer may come in too; the second wait then ends at
    // once. Nothing here depends on which arrives first.
    finish(std::move(notes));
    finish(std::move(sales));

    // Both results land on the one record, neither overwriting the other.
    const Meeting* now = h->model->meeting(m.id);
    QCOMPARE(now->summary->generator, QStringLiteral("nube"));
    QCOMPARE(now->salesAnalysis->recommendedNextStep, QStringLiteral("Demo"));
    QCOMPARE(h->storedMeeting(m.id), std::optional(*now));
    QVERIFY(!h->model->noticeMessage());
}

// The context of a research request: the five latest other meetings whose
// participants or research brief name the person or company, each with its
// summary (else its notes) cut to 2500 characters, never its transcript.
void AppIntelligenceTest::researchLocalContext()
{
    Meeting target = transcribedMeeting(QStringLiteral("Objetivo"), start);
    // The target names both the person and the company itself, so it would match its own search.
    // Its absence from the expected text shows that it is left out.
    target.participants = {participant(QStringLiteral("Ana Pérez"), QStringLiteral("Acme"))};

    // The fraction .75 is cut, not rounded: the date is sent as 15:30:00Z, not 15:30:01Z.
    Meeting withSummary = testMeeting(QStringLiteral("Con resumen"), Timestamp::fromUnixSeconds(1741102200.75 - 86400));
    // Matches by company: "acme", trimmed from the request, is found inside "ACME SpA" whatever
    // the case.
    withSummary.participants = {participant(QStringLiteral("Luis"), QStringLiteral("ACME SpA"))};
    withSummary.summary = manualSummary();
    withSummary.summary->markdown = QStringLiteral("Resumen de la reunión");
    // Not sent, because the summary's text takes precedence over the notes.
    withSummary.notes = QStringLiteral("notas que no van");

    // 2600 user-perceived characters, each two code units: cut to the first 2500.
    Meeting withNotes = testMeeting(QStringLiteral("Con notas"), start.addingSeconds(-2 * 86400));
    // Matches by person alone, in lower case and with an empty company.
    withNotes.participants = {participant(QStringLiteral("ana pérez"), QString())};
    // The first 2500 characters are 5000 code units. A cut that counted code units would keep 1250
    // of them.
    withNotes.notes = QString(QStringLiteral("e\u0301")).repeated(2600);
    withNotes.transcript = QStringLiteral("transcripción que nunca se envía");

    Meeting byBrief = testMeeting(QStringLiteral("Por ficha"), start.addingSeconds(-3 * 86400));
    // Has no participants set here; the company named in its research brief is what links it to
    // the request.
    byBrief.researchBrief = MeetingResearchBrief{};
    byBrief.researchBrief->companyName = QStringLiteral("Acme Logística");
    byBrief.notes = QStringLiteral("Ficha");

    std::vector<Meeting> meetings{target, withSummary, withNotes, byBrief};
    // The counter is also the number of days before the start, so "Vieja 4" is dated 2025-02-28.
    // The three meetings above come first, which leaves room for 4 and 5.
    for (int i = 4; i <= 6; ++i) { // the sixth related one is the oldest and stays out
        Meeting more = testMeeting(QStringLiteral("Vieja %1").arg(i), start.addingSeconds(-i * 86400));
        more.participants = {participant(QStringLiteral("Pedro"), QStringLiteral("acme"))};
        more.notes = QStringLiteral("N%1").arg(i);
        meetings.push_back(more);
    }
    // The latest of the related meetings, and it names both person and company, yet it is not in
    // the expected text: archived meetings are passed over before the five are chosen.
    Meeting archived = testMeeting(QStringLiteral("Archivada"), start.addingSeconds(-3600));
    archived.participants = {participant(QStringLiteral("Ana Pérez"), QStringLiteral("Acme"))};
    archived.isArchived = true;
    // Names the person and the company in its title and notes only, which do not count as a match.
    Meeting titleOnly = testMeeting(QStringLiteral("Acme y Ana Pérez"), start.addingSeconds(-7200));
    titleOnly.notes = QStringLiteral("Ana Pérez de Acme");
    meetings.push_back(archived);
    meetings.push_back(titleOnly);

    h->cloud.answer(CloudWire::researchPath, CannedResponse::json(200, CloudWire::researchBody("r", "nube")));
    h->open(meetings);
    finish(h->model->researchMeeting(target.id, QStringLiteral("  Ana Pérez\n"), QStringLiteral("acme "), QString()));

    // One block per meeting, latest first, with an empty line between blocks and none after the
    // last.
    const QString expected =
        QStringLiteral("Reunión local: Con resumen\nFecha: 2025-03-03T15:30:00Z\nContexto: Resumen de la reunión\n\n"
                       "Reunión local: Con notas\nFecha: 2025-03-02T15:30:00Z\nContexto: ")
        + QString(QStringLiteral("e\u0301")).repeated(2500)
        + QStringLiteral("\n\nReunión local: Por ficha\nFecha: 2025-03-01T15:30:00Z\nContexto: Ficha\n\n"
                         "Reunión local: Vieja 4\nFecha: 2025-02-28T15:30:00Z\nContexto: N4\n\n"
                         "Reunión local: Vieja 5\nFecha: 2025-02-27T15:30:00Z\nContexto: N5");
    const QString sent = h->cloud.lastBody(CloudWire::researchPath).value("local_context").toString();
    // Compared directly, with only the first 400 characters in the failure message, because the
    // text holds more than 5000.
    QVERIFY2(sent == expected, qPrintable(sent.left(400)));
}

void AppIntelligenceTest::researchWithOnlyAWebsiteSendsNoContext()
{
    Meeting target = transcribedMeeting(QStringLiteral("Objetivo"), start);
    Meeting other = testMeeting(QStringLiteral("Otra"), start.addingSeconds(-86400));
    // Its company equals the website in the request. It would be sent as context if the website
    // served as a search term; only the person and the company do.
    other.participants = {participant(QStringLiteral("Ana"), QStringLiteral("acme.cl"))};
    h->cloud.answer(CloudWire::researchPath, CannedResponse::json(200, CloudWire::researchBody("r", "nube")));
    h->open({target, other});

    finish(h->model->researchMeeting(target.id, QString(), QString(), QStringLiteral("acme.cl")));
    const QJsonObject sent = h->cloud.lastBody(CloudWire::researchPath);
    QCOMPARE(sent.value("local_context").toString(), QString());
    QCOMPARE(sent.value("website").toString(), QStringLiteral("acme.cl"));
    QVERIFY(h->model->meeting(target.id)->researchBrief);
}

// ---- Usage ------------------------------------------------------------------------------------

void AppIntelligenceTest::usageAndStatusText()
{
    // No meetings and no token: opening the model like this sends nothing, which the empty request
    // list below confirms.
    h->open({}, std::nullopt);
    AppModel& model = *h->model;
    QCOMPARE(model.intelligenceStatusDescription(), QStringLiteral("OpenAI administrado por Merivane"));

    // Figures are planted first, so that their removal can be seen. Without a token a refresh
    // clears them and does not call the server.
    AppModelTestAccess(model).setAiUsage(CloudAIService::UsageSnapshot{});
    finish(model.refreshAIUsage()); // no token: the figures go
    QVERIFY(!model.aiUsage());
    QVERIFY(h->cloud.http().requests().isEmpty());

    model.setAccessToken(QStringLiteral("token"));
    h->cloud.answer(CloudWire::usagePath, CannedResponse::json(200, CloudWire::usageBody(12345, 100000)));
    finish(model.refreshAIUsage());
    // The minutes are written without separators for thousands.
    QCOMPARE(model.intelligenceStatusDescription(), QStringLiteral("IA Merivane · 12345 de 100000 min"));
    QCOMPARE(h->cloud.requestsTo(CloudWire::usagePath).first().header("Authorization"), QByteArray("Bearer token"));

    // A server error, then a success status with no figures in it. Neither replaces the figures
    // read last, nor shows the user an error or a notice.
    for (const CannedResponse& failing : {CannedResponse::json(500, "{}"), CannedResponse::json(200, "{}")}) {
        h->cloud.answer(CloudWire::usagePath, failing);
        finish(model.refreshAIUsage());
        QCOMPARE(model.aiUsage()->minutesUsed, qint64(12345));
        QCOMPARE(model.intelligenceStatusDescription(), QStringLiteral("IA Merivane · 12345 de 100000 min"));
    }
    QVERIFY(!model.errorMessage() && !model.noticeMessage());
    // One good answer and two failing ones. Setting the token did not send a usage request by
    // itself, or there would be four.
    QCOMPARE(h->cloud.requestsTo(CloudWire::usagePath).size(), 3);
}

// Closing the model while answers are awaited: the jobs end without touching it.
// The keyring answers the start-up's token read late (stopped, or an unlock prompt):
// a cloud call asked meanwhile is sent once the token is read, with it.
void AppIntelligenceTest::aCloudCallWaitsForTheTokenTheKeyringHolds()
{
    MemorySecretStore& secrets = *h->handles.secrets;
    secrets.items.insert(QStringLiteral("Merivane/access-token"), QByteArray("tok-late"));
    // Must be set before open(), which starts reading the token: the read then stays unanswered
    // until release().
    secrets.holding = true;
    h->open({}, std::nullopt);
    // Forgets what the start-up may have sent, so the checks below concern this call alone.
    h->cloud.http().clearRequests();
    QCoro::Task<> usage = h->model->refreshAIUsage();
    // The call is suspended, not ended. A token still being read is not the same as no token,
    // which would have cleared the figures and finished at once.
    QVERIFY(!usage.isReady());
    QVERIFY(h->cloud.requestsTo(CloudWire::usagePath).isEmpty());

    secrets.release();
    // Keeps the event loop running until the task ends, but gives up after a time limit, so a
    // token that never arrives fails the test instead of hanging it.
    QTRY_VERIFY(usage.isReady());
    const auto sent = h->cloud.requestsTo(CloudWire::usagePath);
    // Checked first, because first() must not be called on an empty list.
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer tok-late"));
    // The 42 minutes come from the default usage answer set in init().
    QCOMPARE(h->model->aiUsage()->minutesUsed, qint64(42));
}

void AppIntelligenceTest::modelDestroyedWhileJobsWait()
{
    Meeting m = transcribedMeeting(QStringLiteral("Demo"), start);
    CannedResponse slow = CannedResponse::json(200, CloudWire::insightsBody("## Nube", "nube"));
    // A minute, longer than the 20 s allowed for the requests to arrive, so the three jobs are
    // still waiting when the model goes. The body does not matter, as it is not delivered by then.
    slow.delayMs = 60000;
    h->cloud.answer(CloudWire::insightsPath, slow);
    h->cloud.answer(CloudWire::salesPath, slow);
    h->cloud.answer(CloudWire::answerPath, slow);
    h->open({m});

    // Three jobs that can wait side by side: notes, sales analysis and a chat question.
    QCoro::Task<> notes = h->model->regenerateSummary(m.id);
    QCoro::Task<> sales = h->model->analyzeSales(m.id);
    QCoro::Task<> chat = h->model->sendChat(QStringLiteral("¿Qué acordamos?"));
    // Goes on only when the three requests have reached the server, so each job is really waiting
    // for the network when the model is destroyed.
    QVERIFY(h->cloud.http().waitForRequests(3, 20000));
    // The tasks are held by this test and outlive the model. No event loop runs before the next
    // check, so the jobs must have ended by the time the destructor returns.
    h->model.reset();
    QVERIFY(notes.isReady() && sales.isReady() && chat.isReady());

    // On disk the meeting stays as the job left it: the next start recovers it.
    QCOMPARE(h->storedMeeting(m.id)->status, Meeting::Status::summarizing);
    QVERIFY(!h->storedMeeting(m.id)->salesAnalysis);
}

// An event loop is enough here for the network and the tasks; no display is needed.
QTEST_GUILESS_MAIN(AppIntelligenceTest)
#include "tst_app_intelligence.moc"
