/*
 * Checks how a meeting is turned into an outcome and sent to a booking, against a fake HTTP
 * service that records the requests. CitavoOutcome::input picks the text, classification, next
 * step and objections; body encodes them, and fingerprint hashes those bytes into part of the
 * idempotency key. The sync tests then verify the order of calls: a confirmed booking is completed
 * first, and the outcome follows only if the answer is for the same booking and says it is
 * completed. The later tests call input directly to cover trimming, cutting and classification
 * without any request.
 */
#include "CitavoTestSupport.h"
#include "citavo/CitavoOutcome.h"
#include "clock/Clock.h"

#include <QTest>

using namespace CitavoTest;

namespace {

// Fixed because the idempotency keys contain it, in lower case and without braces; a random id
// would make the expected headers impossible to write down.
const QUuid meetingID(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-000000000700"));

// The id is random on each call, yet the body and fingerprint are compared with constants, so ids
// of signals must never reach the encoded outcome.
SalesSignal signal(const QString& title, const QString& detail) { return SalesSignal{QUuid::createUuid(), title, detail, {}}; }

// Only the title and the completed flag vary, as these are what the next step is chosen from.
ActionItem item(const QString& title, bool done) { return ActionItem{QUuid::createUuid(), title, std::nullopt, std::nullopt, done}; }

// The fixture: its body and fingerprint are known byte for byte.
Meeting fixture()
{
    Meeting m;
    m.id = meetingID;
    m.title = QStringLiteral("Demo Acme");
    m.startedAt = at("2026-03-02T10:00:00Z");
    // Must not appear in the body: the notes are used only when the summary is missing or blank.
    m.notes = QStringLiteral("notas que no se usan");
    MeetingSummary s;
    // The blanks at both ends are trimmed from the body, while the line break inside stays. The
    // slash is there to exercise the \/ escape.
    s.markdown = QStringLiteral("  ## Resumen\nAcordamos enviar la propuesta / cotización.\n  ");
    m.summary = s;
    SalesAnalysis a;
    // Low momentum alone would give follow_up. The word "cotización" in the next step below
    // outranks it, which is why the expected outcome is proposal_requested.
    a.momentum = DealMomentum::low;
    a.recommendedNextStep = QStringLiteral("  Enviar cotización el lunes \n");
    // Three shapes of objection: title and detail joined as "Precio: Muy alto", a title alone with
    // no colon, and a blank title that is kept as two spaces, neither trimmed nor dropped.
    a.objections = {signal(QStringLiteral("Precio"), QStringLiteral("Muy alto")), signal(QStringLiteral("Plazo"), QString()),
                    signal(QStringLiteral("  "), QString())};
    m.salesAnalysis = a;
    return m;
}

// Keys are in alphabetical order and there is no whitespace between tokens. These exact bytes are
// what gets hashed, so a change in the encoding changes the fingerprint too.
const QByteArray fixtureBody =
    "{\"attendance\":\"attended\",\"nextStep\":\"Enviar cotización el lunes\",\"objections\":[\"Precio: Muy alto\","
    "\"Plazo\",\"  \"],\"outcome\":\"proposal_requested\",\"summary\":\"## Resumen\\nAcordamos enviar la propuesta "
    "\\/ cotización.\"}";
// The 64 hex digits for fixtureBody. The receipt stores them whole; the idempotency key uses the
// first 24.
const QString fixtureFingerprint = QStringLiteral("56063d57c17b1d0354b82b037df3d6b56aeedd2b2ba668b9da3618f5032cc3f6");

CitavoHTTPResponse outcomeAnswer()
{
    // The three optional fields stay empty; of this answer, only the id "out_1" shows up in the
    // receipt.
    CitavoMeetingOutcome o{QStringLiteral("out_1"), QStringLiteral("b1"), std::nullopt, std::nullopt, std::nullopt, false};
    return ok(o.toJson());
}

CitavoHTTPResponse completionAnswer(CitavoBooking b)
{
    // The completed booking sits under a "booking" key, unlike the outcome, which is the data
    // object itself.
    QJsonObject data;
    data.insert(QStringLiteral("booking"), b.toJson());
    return ok(data);
}

// Completes the booking it is asked to (unless told otherwise) and stores outcomes.
struct Service {
    std::optional<CitavoBooking> completionReply; // what the completion answers with; default: the booking, completed
    // The booking that a completion starts from. It must be the one passed to sync, or the uid in
    // the answer will not match.
    CitavoBooking booking;

    CitavoHTTPResult operator()(const CitavoHTTPRequest& r) const
    {
        // Routes by the end of the path; a request that is not a completion is answered as a
        // stored outcome.
        if (r.url.path(QUrl::FullyEncoded).endsWith(QLatin1String("/complete"))) {
            CitavoBooking done = completionReply.value_or(booking);
            // An override is sent back exactly as given, so a test can answer with the wrong uid
            // or an unchanged status. Otherwise status, title and revision all change, which lets
            // a test see whether the caller used the answer or its old copy.
            if (!completionReply) {
                done.status = QStringLiteral("completed");
                done.title = QStringLiteral("Título actualizado");
                done.revision = booking.revision + 1;
            }
            return completionAnswer(done);
        }
        return outcomeAnswer();
    }
};

} // namespace

class CitavoSyncTest : public QObject {
    Q_OBJECT
private slots:
    void fixtureBodyAndFingerprintAreExact()
    {
        const auto input = CitavoOutcome::input(fixture());
        QVERIFY(input);
        QCOMPARE(CitavoOutcome::body(*input), fixtureBody);
        // Hashes the constant and not the computed body, so a wrong encoding and a wrong hash fail
        // on separate lines.
        QCOMPARE(CitavoOutcome::fingerprint(fixtureBody), fixtureFingerprint);
    }

    void completedBookingGetsOnlyTheOutcome()
    {
        // Must be in place before sync runs: the time in the receipt is compared with this exact
        // instant.
        ScopedClock clock(at("2026-03-02T12:00:00Z"));
        const CitavoBooking b = booking(QStringLiteral("b1"), QStringLiteral("completed"), at("2026-03-02T10:00:00Z"),
                                        QStringLiteral("Demo con Acme"));
        FakeCitavo fake(Service{std::nullopt, b});
        const auto receipt = awaitTask(fake.client().sync(fixture(), b, credentials()));
        QVERIFY(receipt);
        QCOMPARE(*receipt, (CitavoSyncReceipt{QStringLiteral("b1"), QStringLiteral("Demo con Acme"), QStringLiteral("out_1"),
                                              fixtureFingerprint, at("2026-03-02T12:00:00Z")}));
        // A booking that is already completed skips the completion call, so the single request is
        // the outcome and the receipt keeps the title that was passed in.
        QCOMPARE(fake.requests.size(), size_t(1));
        const CitavoHTTPRequest& r = fake.requests.front();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.url.toString(QUrl::FullyEncoded), QStringLiteral("https://citavo.example/api/v1/crm/meetings/b1/outcomes"));
        QCOMPARE(*r.body, fixtureBody);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        // The key is made of a prefix, the meeting id, the booking uid and the first 24 digits of
        // the fingerprint. Repeating the same content repeats the key; edited content gets a new
        // one.
        QCOMPARE(r.header("Idempotency-Key"),
                 QByteArray("merivane-6f1c2a3b-4d5e-4f60-8a7b-000000000700-b1-") + fixtureFingerprint.left(24).toLatin1());
    }

    void confirmedBookingIsCompletedFirst()
    {
        // The slash and the space in the uid must become %2F and %20 in the URLs and in the key.
        // Left raw, the slash would split the uid into two path segments. Revision 41 is what the
        // completion must send as expectedRevision.
        const CitavoBooking b = booking(QStringLiteral("bk/2 x"), QStringLiteral("confirmed"), at("2026-03-02T10:00:00Z"),
                                        QStringLiteral("Demo"), QStringLiteral("ana@x.cl"), 41);
        FakeCitavo fake(Service{std::nullopt, b});
        const auto receipt = awaitTask(fake.client().sync(fixture(), b, credentials()));
        QVERIFY(receipt);
        QCOMPARE(fake.requests.size(), size_t(2));
        const CitavoHTTPRequest& completion = fake.requests.at(0);
        QCOMPARE(completion.url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://citavo.example/api/v1/bookings/bk%2F2%20x/complete"));
        QCOMPARE(*completion.body, QByteArray("{\"expectedRevision\":41}"));
        // Ends in "-complete" instead of a fingerprint, because completing a booking does not
        // depend on the text of the meeting.
        QCOMPARE(completion.header("Idempotency-Key"),
                 QByteArray("merivane-6f1c2a3b-4d5e-4f60-8a7b-000000000700-bk%2F2%20x-complete"));
        const CitavoHTTPRequest& outcome = fake.requests.at(1);
        QCOMPARE(outcome.url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://citavo.example/api/v1/crm/meetings/bk%2F2%20x/outcomes"));
        QCOMPARE(*outcome.body, fixtureBody);
        // The receipt names the booking as the service left it.
        QCOMPARE(receipt->bookingUID, QStringLiteral("bk/2 x"));
        // Comes from the completion answer; the booking passed in was still called "Demo".
        QCOMPARE(receipt->bookingTitle, QStringLiteral("Título actualizado"));

        // Sent again unchanged: the same bytes under the same keys.
        FakeCitavo again(Service{std::nullopt, b});
        QVERIFY(awaitTask(again.client().sync(fixture(), b, credentials())));
        // Checked before the loop because QCOMPARE returns on failure, which keeps the indexing
        // below within bounds.
        QCOMPARE(again.requests.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i) {
            QCOMPARE(again.requests[i].body, fake.requests[i].body);
            QCOMPARE(again.requests[i].header("Idempotency-Key"), fake.requests[i].header("Idempotency-Key"));
        }

        // The same meeting to another booking never shares a key with the first.
        const CitavoBooking other = booking(QStringLiteral("b9"), QStringLiteral("confirmed"), at("2026-03-02T10:00:00Z"));
        FakeCitavo elsewhere(Service{std::nullopt, other});
        QVERIFY(awaitTask(elsewhere.client().sync(fixture(), other, credentials())));
        for (size_t i = 0; i < 2; ++i)
            QVERIFY(elsewhere.requests[i].header("Idempotency-Key") != fake.requests[i].header("Idempotency-Key"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("bookingStatus");
        QTest::addColumn<QString>("answeredUID");    // empty: no completion answer override
        QTest::addColumn<QString>("answeredStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("kind");
        using K = CitavoIntegrationError::Kind;
        // A status other than confirmed or completed is refused before anything is sent, hence 0
        // requests. The comparison is case-sensitive, so "Confirmed" is refused as well.
        QTest::newRow("cancelled booking") << "cancelled" << "" << "" << 0 << int(K::bookingCannotComplete);
        QTest::newRow("status in capitals") << "Confirmed" << "" << "" << 0 << int(K::bookingCannotComplete);
        // A successful HTTP answer is not enough: the returned booking is examined too. In this
        // row and the next, only the completion goes out, and no outcome follows it.
        QTest::newRow("completion leaves it confirmed") << "confirmed" << "b1" << "confirmed" << 1 << int(K::bookingCannotComplete);
        QTest::newRow("completion answers another booking") << "confirmed" << "b0" << "completed" << 1 << int(K::bookingMismatch);
    }
    void refusals()
    {
        QFETCH(QString, bookingStatus);
        QFETCH(QString, answeredUID);
        QFETCH(QString, answeredStatus);
        QFETCH(int, requests);
        QFETCH(int, kind);
        const CitavoBooking b = booking(QStringLiteral("b1"), bookingStatus, at("2026-03-02T10:00:00Z"));
        Service service{std::nullopt, b};
        if (!answeredUID.isEmpty())
            service.completionReply = booking(answeredUID, answeredStatus, at("2026-03-02T10:00:00Z"));
        FakeCitavo fake(service);
        const auto receipt = awaitTask(fake.client().sync(fixture(), b, credentials()));
        // Has to come before error() is used, since an error exists only when the task failed.
        QVERIFY(!receipt);
        QCOMPARE(int(receipt.error().integration()->kind()), kind);
        QCOMPARE(int(fake.requests.size()), requests);
        // The error carries the status that stopped the sync: the one in the completion answer if
        // there was an override, otherwise that of the original booking, such as "cancelled".
        if (kind == int(CitavoIntegrationError::Kind::bookingCannotComplete))
            QCOMPARE(receipt.error().integration()->bookingStatus(), answeredStatus.isEmpty() ? bookingStatus : answeredStatus);
    }

    void refusedCompletionStopsBeforeTheOutcome()
    {
        // Answers 409 to whatever is asked. The code and message in the error body must arrive
        // unchanged in the resulting error, and the count of one shows that the outcome was not
        // attempted.
        FakeCitavo fake([](const CitavoHTTPRequest&) -> CitavoHTTPResult {
            return CitavoHTTPResponse{409, R"({"error":{"code":"REVISION_MISMATCH","message":"La reserva cambió."}})"};
        });
        const CitavoBooking b = booking(QStringLiteral("b1"), QStringLiteral("confirmed"), at("2026-03-02T10:00:00Z"));
        const auto receipt = awaitTask(fake.client().sync(fixture(), b, credentials()));
        QVERIFY(!receipt);
        QCOMPARE(*receipt.error().integration(),
                 CitavoIntegrationError::server(409, QStringLiteral("REVISION_MISMATCH"), QStringLiteral("La reserva cambió.")));
        QCOMPARE(fake.requests.size(), size_t(1));
    }

    void meetingWithoutTextSendsNothing()
    {
        Meeting m = fixture();
        // Summary and notes must both be blank for a refusal, as the notes would otherwise take
        // over. The booking is already completed, so nothing but the missing text can hold back
        // the request.
        m.summary->markdown = QStringLiteral(" \n ");
        m.notes = QStringLiteral("\t");
        FakeCitavo fake(Service{});
        const auto receipt = awaitTask(fake.client().sync(
            m, booking(QStringLiteral("b1"), QStringLiteral("completed"), at("2026-03-02T10:00:00Z")), credentials()));
        QVERIFY(!receipt);
        QCOMPARE(*receipt.error().integration(), CitavoIntegrationError::meetingHasNoSummary());
        QVERIFY(fake.requests.empty());
    }

    void summaryText()
    {
        Meeting m = fixture();
        // A blank summary and, further down, an absent one both fall back to the notes, which are
        // trimmed in the same way.
        m.summary->markdown = QStringLiteral("  \n");
        m.notes = QStringLiteral("\n  Notas propias  \n");
        QCOMPARE(CitavoOutcome::input(m)->summary, QStringLiteral("Notas propias"));
        m.summary.reset();
        QCOMPARE(CitavoOutcome::input(m)->summary, QStringLiteral("Notas propias"));

        // Cut to 4000 user-perceived characters; a flag emoji is one and is never split.
        const QString flag = QStringLiteral("🇨🇱");
        // The flag is one visible character but two code points and four QChars. With 3999 letters
        // before it, it is the 4000th character, so the result is 4003 QChars long and only "bbbb"
        // is dropped. Counting QChars would cut the flag apart.
        m.notes = QString(3999, QLatin1Char('a')) + flag + QStringLiteral("bbbb");
        const auto cut = CitavoOutcome::input(m);
        QCOMPARE(cut->summary, QString(3999, QLatin1Char('a')) + flag);
        QCOMPARE(CitavoOutcome::fingerprint(CitavoOutcome::body(*cut)).size(), 64);
    }

    void classificationAndNextStep_data()
    {
        QTest::addColumn<bool>("hasAnalysis");
        QTest::addColumn<int>("momentum");
        QTest::addColumn<int>("buyingSignals");
        QTest::addColumn<QString>("recommended");
        QTest::addColumn<QStringList>("items"); // "x" open, "+x" completed
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("nextStep"); // "-": no key
        const int low = int(DealMomentum::low), medium = int(DealMomentum::medium), good = int(DealMomentum::good),
                  strong = int(DealMomentum::strong);
        // Matching ignores case and accents, but the step is sent as it was written.
        QTest::newRow("cotización without accent, capitals") << true << low << 0 << "Enviar COTIZACION" << QStringList{}
                                                             << "proposal_requested" << "Enviar COTIZACION";
        // Completed items are passed over, so the first open one supplies both the next step and
        // the word that decides the outcome.
        QTest::newRow("proposal from an open item") << false << low << 0 << "" << QStringList{"+Hecho", "Send the Proposal"}
                                                    << "proposal_requested" << "Send the Proposal";
        // Words match anywhere in the text, so "Requote" counts as containing "quote".
        QTest::newRow("quote inside a word") << false << low << 0 << "" << QStringList{"Requote pricing"}
                                             << "proposal_requested" << "Requote pricing";
        QTest::newRow("good momentum") << true << good << 0 << "Llamar" << QStringList{} << "qualified" << "Llamar";
        QTest::newRow("strong momentum") << true << strong << 0 << "" << QStringList{} << "qualified" << "-";
        // Medium momentum needs a buying signal to count as qualified; good and strong do so with
        // none.
        QTest::newRow("medium with a buying signal") << true << medium << 1 << "" << QStringList{} << "qualified" << "-";
        QTest::newRow("low, no signals") << true << low << 0 << "" << QStringList{} << "follow_up" << "-";
        QTest::newRow("no analysis") << false << low << 0 << "" << QStringList{"Llamar"} << "follow_up" << "Llamar";
        QTest::newRow("blank step falls back to first open item")
            << true << low << 0 << " \n" << QStringList{"+Hecho", "  Agendar demo ", "Otra"} << "follow_up" << "Agendar demo";
        // The search stops at the first open item even if it is blank; "Otra" is not tried and the
        // step is left out.
        QTest::newRow("blank first open item gives no step") << true << low << 0 << "" << QStringList{"  ", "Otra"}
                                                             << "follow_up" << "-";
        QTest::newRow("only completed items") << true << low << 0 << "" << QStringList{"+Hecho"} << "follow_up" << "-";
        QTest::newRow("step cut to 500") << true << low << 0 << QString(600, QLatin1Char('x')) << QStringList{} << "follow_up"
                                         << QString(500, QLatin1Char('x'));
    }
    void classificationAndNextStep()
    {
        QFETCH(bool, hasAnalysis);
        QFETCH(int, momentum);
        QFETCH(int, buyingSignals);
        QFETCH(QString, recommended);
        QFETCH(QStringList, items);
        QFETCH(QString, outcome);
        QFETCH(QString, nextStep);
        Meeting m = fixture();
        // The fixture's analysis mentions a quotation and would decide each row. The summary text
        // stays and mentions one too, so the follow_up rows also show that the summary plays no
        // part in the classification.
        m.salesAnalysis.reset();
        if (hasAnalysis) {
            SalesAnalysis a;
            a.momentum = DealMomentum(momentum);
            for (int i = 0; i < buyingSignals; ++i)
                a.buyingSignals.push_back(signal(QStringLiteral("Pide precio"), QString()));
            a.recommendedNextStep = recommended;
            m.salesAnalysis = a;
        }
        // The leading "+" is only table notation: "+Hecho" becomes a completed item titled
        // "Hecho".
        for (const QString& t : items)
            m.summary->actionItems.push_back(t.startsWith(QLatin1Char('+')) ? item(t.mid(1), true) : item(t, false));
        const auto input = CitavoOutcome::input(m);
        QVERIFY(input);
        QCOMPARE(input->outcome, outcome);
        // "-" stands for no value, and then the key must be missing from the body altogether, not
        // present as null or empty.
        QCOMPARE(input->nextStep, nextStep == QLatin1String("-") ? std::nullopt : std::optional<QString>(nextStep));
        QCOMPARE(CitavoOutcome::body(*input).contains("\"nextStep\""), nextStep != QLatin1String("-"));
    }

    void objections()
    {
        Meeting m = fixture();
        m.salesAnalysis->objections.clear();
        // 25 objections go in and the first 20 stay in order, O19 being the last. O1 has no detail
        // and so gets no colon.
        for (int i = 0; i < 25; ++i)
            m.salesAnalysis->objections.push_back(signal(QStringLiteral("O%1").arg(i), i == 1 ? QString() : QStringLiteral("d")));
        // Without a title the detail stands alone, with no leading colon, and its 600 characters
        // are cut to 500.
        m.salesAnalysis->objections[2] = signal(QString(), QString(600, QLatin1Char('z')));
        // An objection with neither title nor detail still takes its place as an empty string, so
        // the ones after it do not move up.
        m.salesAnalysis->objections[3] = signal(QString(), QString());
        const auto input = CitavoOutcome::input(m);
        QCOMPARE(input->objections.size(), size_t(20));
        QCOMPARE(input->objections[0], QStringLiteral("O0: d"));
        QCOMPARE(input->objections[1], QStringLiteral("O1"));
        QCOMPARE(input->objections[2], QString(500, QLatin1Char('z')));
        QCOMPARE(input->objections[3], QString());
        QCOMPARE(input->objections[19], QStringLiteral("O19: d"));
    }
};

QTEST_GUILESS_MAIN(CitavoSyncTest)
#include "tst_citavo_sync.moc"
