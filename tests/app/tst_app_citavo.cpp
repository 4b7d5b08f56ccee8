// The model's Citavo side against a Citavo service on 127.0.0.1, through the
// real client, the real keychain item (in a memory secret store) and a real library.
#include "../citavo/CitavoTestSupport.h"
#include "AppTestSupport.h"
#include "TestHttpServer.h"
#include "clock/Clock.h"

#include <QSignalSpy>
#include <QTest>

using CitavoTest::apiKey;
using CitavoTest::at;

namespace {

// Tests that write to the secret store directly use this key. It has to match the entry
// CitavoKeychain reads: refreshShowsAlertsOnlyWhenAsked overwrites that entry with text that is
// not JSON, and under another key the model would still find the good credentials.
const QString itemKey = QStringLiteral("com.merivane.citavo/api-credentials");
const QString guestAddress = QStringLiteral("ana@cliente.cl");
const Timestamp meetingStart = at("2026-03-02T10:00:00Z");
// Two hours after meetingStart, so a timestamp taken from the frozen clock can be told from one
// copied from the meeting.
const Timestamp now = at("2026-03-02T12:00:00Z");

// The full set the model requires. A refusal lists what is missing in this same order, so the
// expected alerts depend on it.
std::vector<QString> allScopes()
{
    return {QStringLiteral("bookings:read"), QStringLiteral("bookings:write"), QStringLiteral("crm.meetings:write")};
}

// Takes both status and body from CitavoTest::ok, so the socket server wraps its data the same way
// as the shared Citavo test support.
CannedResponse envelope(const QJsonValue& data)
{
    const CitavoHTTPResponse r = CitavoTest::ok(data);
    return CannedResponse::json(r.status, r.body);
}

// A Citavo service: one account, the same bookings for every search, outcomes
// accepted. `during*` runs while that request is being answered, before the
// client sees the answer.
class CitavoServer {
public:
    // The public fields are read while a request is being answered, not when listen() is called. A
    // test can therefore change them between two calls and the next answer follows.
    std::vector<QString> scopes = allScopes();
    QString tenant = QStringLiteral("Acme");
    int accountStatus = 200;
    std::vector<CitavoBooking> bookings;
    // Both callbacks run once: answer() empties the field before calling it. Set them after
    // connectCitavo, because connecting makes an account request too and would use up
    // duringAccount.
    std::function<void()> duringAccount;
    std::function<void()> duringOutcome;

    bool listen()
    {
        // The handler keeps a pointer to this object, so the server must stay in place while
        // requests can arrive. The tests declare it before the Harness, which makes it outlive the
        // model that calls it.
        m_http.setHandler([this](const RecordedRequest& r) { return answer(r); });
        return m_http.listen();
    }
    QString baseURL() const { return m_http.baseUrl().toString(); }
    // Counts since the server was created, not since the last check. Matching the end of the path
    // lets a caller pass "/outcomes" without knowing which booking uid stands before it.
    int requestsTo(const QByteArray& pathEnd) const
    {
        return int(std::count_if(m_http.requests().begin(), m_http.requests().end(),
                                 [&](const RecordedRequest& r) { return r.path().endsWith(pathEnd); }));
    }

private:
    CannedResponse answer(const RecordedRequest& r)
    {
        const QByteArray path = r.path();
        if (path == "/api/v1/account") {
            // std::exchange clears the field first and then calls the old value, so a callback
            // that causes another account request does not run itself again.
            if (duringAccount)
                std::exchange(duringAccount, nullptr)();
            // Checked after the callback, so the callback may still change the status. The same
            // error body goes out for each status other than 200; the 401 case expects its message
            // word for word in the alert.
            if (accountStatus != 200)
                return CannedResponse::json(
                    accountStatus, R"({"error":{"code":"UNAUTHORIZED","message":"La API key fue revocada."}})");
            return envelope(CitavoAccount{QStringLiteral("acc_1"), QStringLiteral("Ana"),
                                          {QStringLiteral("t_1"), tenant}, scopes}
                                .toJson());
        }
        if (path == "/api/v1/bookings") {
            // The search terms in the request are ignored and the list goes out in the order the
            // test gave it. Any ranking seen in the model was therefore done on the client side.
            const CitavoHTTPResponse page = CitavoTest::page(bookings);
            return CannedResponse::json(page.status, page.body);
        }
        if (path.startsWith("/api/v1/crm/meetings/") && path.endsWith("/outcomes")) {
            if (duringOutcome)
                std::exchange(duringOutcome, nullptr)();
            // The leading slash makes the first part empty: "/api/v1/crm/meetings/b1/outcomes"
            // splits into "", api, v1, crm, meetings, b1, outcomes, so index 5 is the booking uid.
            const QString uid = QString::fromUtf8(path.split('/').at(5));
            return envelope(CitavoMeetingOutcome{QStringLiteral("out_9"), uid, std::nullopt, std::nullopt,
                                                 std::nullopt, false}
                                .toJson());
        }
        // An unexpected path gets a real error answer, so a client that calls the wrong address
        // fails the test instead of hanging.
        return CannedResponse::json(404, R"({"error":{"code":"NOT_FOUND","message":"No existe."}})");
    }

    TestHttpServer m_http;
};

// The participant's e-mail is guestAddress, which lets a booking with that guest match by person
// as well as by time. Without a summary the meeting cannot be uploaded, which
// failedUploadLeavesTheMeetingAsItWas relies on.
Meeting salesMeeting(bool withSummary = true)
{
    Meeting m = testMeeting(QStringLiteral("Demo Acme"), meetingStart);
    m.participants = {Participant{QUuid::createUuid(), QStringLiteral("Ana"), guestAddress, QStringLiteral("Cliente")}};
    if (withSummary) {
        MeetingSummary s;
        s.markdown = QStringLiteral("## Resumen\nAcordamos enviar la propuesta.");
        s.generatedAt = meetingStart;
        m.summary = s;
    }
    return m;
}

// The offset is in minutes and addingSeconds wants seconds: 120 becomes 7200 s, a booking at 12:00
// for the meeting at 10:00. The default guest is not a participant of salesMeeting, so such a
// booking can match by time but not by e-mail.
CitavoBooking booking(const QString& uid, double minutesAfterStart, const QString& guest = QStringLiteral("otro@x.cl"))
{
    return CitavoTest::booking(uid, QStringLiteral("completed"), meetingStart.addingSeconds(minutesAfterStart * 60),
                               QStringLiteral("Reserva"), guest);
}

QStringList uids(const std::vector<CitavoBooking>& bookings)
{
    QStringList out;
    for (const auto& b : bookings)
        out << b.uid;
    return out;
}

struct Harness : LibraryHarness {
    using LibraryHarness::LibraryHarness;
    // Call it before start() so that the model finds a key when it starts. The result of make is
    // dereferenced directly, so baseURL must be an address it accepts. A failed QVERIFY marks the
    // test as failed but returns from this helper alone.
    void storeKey(const QString& baseURL)
    {
        QVERIFY(CitavoKeychain(handles.secrets).store(*CitavoCredentials::make(apiKey(), baseURL)));
    }
};

} // namespace

// Each test builds its own server, secret store and library, so the tests share no mutable state
// and can run alone or in another order. A slot ending in _data supplies the rows for the slot of
// the same name.
class AppCitavoTest : public QObject {
    Q_OBJECT
private slots:
    void connectingStoresAVerifiedKey();
    void missingScopesAreRefusedAndNothingChanges_data();
    void missingScopesAreRefusedAndNothingChanges();
    void aBadKeyNeverReachesTheService();
    void refreshShowsAlertsOnlyWhenAsked();
    void startUpCheckIsSilent();
    void aCheckThatEndsAfterADisconnectPublishesNothing();
    void disconnectRemovesKeyAndOffer();
    void aDisconnectTheKeyringAnswersLateIsShownWhenItAnswers();
    void aKeyringThatHoldsItsAnswerHoldsNoCall();
    void baseAddressIsReadFromTheKeychainOnce();
    void lookupOffersBookingsForTheUserToPick_data();
    void lookupOffersBookingsForTheUserToPick();
    void lookupAndUploadNeedAStoredKey();
    void uploadKeepsTheReceiptAndEditsMadeMeanwhile();
    void failedUploadLeavesTheMeetingAsItWas();
};

void AppCitavoTest::connectingStoresAVerifiedKey()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));

    // Not awaited yet: the coroutine runs up to its first suspension and returns, which leaves the
    // connecting state visible below. The spaces and the final slash around the address must be
    // gone from what is stored and shown, with /api/v1 added.
    auto first = model.connectCitavo(apiKey(), QStringLiteral("  ") + server.baseURL() + QStringLiteral("/ "));
    QVERIFY(model.isCitavoConnecting());
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL())); // ignored while the first runs
    QCoro::waitFor(std::move(first));

    // One request for two calls shows that the second was dropped before it reached the network.
    QCOMPARE(server.requestsTo("/account"), 1);
    QVERIFY(!model.isCitavoConnecting());
    QVERIFY(model.citavoCredentialsConfigured());
    QCOMPARE(model.citavoAccount()->tenant.name, QStringLiteral("Acme"));
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Citavo quedó conectado a Acme.")));
    QVERIFY(!model.errorMessage());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Conectado · Acme"));
    QCOMPARE(model.citavoBaseURLDescription(), server.baseURL() + QStringLiteral("/api/v1"));
    // Read back through a separate CitavoKeychain, so this checks what reached the secret store
    // and not what the model remembers. The outer value says whether the read worked, the inner
    // one whether there was an item.
    const auto stored = CitavoKeychain(h.handles.secrets).load();
    QVERIFY(stored && *stored);
    QCOMPARE((*stored)->baseURL().toString(), server.baseURL() + QStringLiteral("/api/v1"));
}

void AppCitavoTest::missingScopesAreRefusedAndNothingChanges_data()
{
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<QString>("alert");
    // The alert names just the scopes that are missing, joined by commas and closed with a full
    // stop.
    const QString prefix = QStringLiteral("La API key necesita estos permisos: ");
    QTest::newRow("no crm") << QStringList{"bookings:read", "bookings:write"}
                            << prefix + QStringLiteral("crm.meetings:write.");
    QTest::newRow("read only") << QStringList{"bookings:read"}
                               << prefix + QStringLiteral("bookings:write, crm.meetings:write.");
    QTest::newRow("none") << QStringList{}
                          << prefix + QStringLiteral("bookings:read, bookings:write, crm.meetings:write.");
    // The upper-case name does not count as bookings:read, and the extra "admin" neither helps nor
    // hurts. The other two scopes are present, so one name is left in the alert.
    QTest::newRow("names compare exactly")
        << QStringList{"BOOKINGS:READ", "bookings:write", "crm.meetings:write", "admin"}
        << prefix + QStringLiteral("bookings:read.");
}

void AppCitavoTest::missingScopesAreRefusedAndNothingChanges()
{
    QFETCH(QStringList, scopes);
    QFETCH(QString, alert);
    // A first connection to another service gives the refused attempt something to damage. Its
    // tenant name and address differ from the second server's, so a partial overwrite would show.
    CitavoServer previous;
    previous.tenant = QStringLiteral("Previa");
    QVERIFY(previous.listen());
    CitavoServer server;
    server.scopes = std::vector<QString>(scopes.begin(), scopes.end());
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), previous.baseURL()));
    // A copy of the whole store, so the later comparison catches a changed, added or removed item.
    const auto itemBefore = h.handles.secrets->items;
    // The first connection left its own notice. Clearing it makes the later check speak for the
    // refused attempt.
    model.setNoticeMessage(std::nullopt);

    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));

    QCOMPARE(model.errorMessage(), std::optional(alert));
    QVERIFY(!model.noticeMessage());
    QCOMPARE(h.handles.secrets->items, itemBefore);
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Conectado · Previa"));
    QCOMPARE(model.citavoBaseURLDescription(), previous.baseURL() + QStringLiteral("/api/v1"));
    QVERIFY(!model.isCitavoConnecting());
}

void AppCitavoTest::aBadKeyNeverReachesTheService()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(QStringLiteral("sk_test_corta"), server.baseURL()));
    QCOMPARE(model.errorMessage(), std::optional(QStringLiteral("La API key de Citavo no tiene un formato válido.")));
    QCoro::waitFor(model.connectCitavo(apiKey(), QStringLiteral("http://citavo.example")));
    QCOMPARE(model.errorMessage(),
             std::optional(QStringLiteral("La dirección de Citavo no es válida. Usa HTTPS o localhost para desarrollo.")));
    QCOMPARE(server.requestsTo("/account"), 0);
    QVERIFY(h.handles.secrets->items.isEmpty());
    QVERIFY(!model.citavoCredentialsConfigured());
    QVERIFY(!model.isCitavoConnecting());
}

void AppCitavoTest::refreshShowsAlertsOnlyWhenAsked()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    model.setNoticeMessage(std::nullopt);
    server.accountStatus = 401;

    // With false the check still updates the connection state but keeps its error to itself. The
    // same failure through refreshCitavoConnection() below does raise the alert.
    QCoro::waitFor(model.refreshCitavoConnectionStatus(false));
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Configurado · sin verificar"));
    QVERIFY(!model.errorMessage());

    QCoro::waitFor(model.refreshCitavoConnection());
    QCOMPARE(model.errorMessage(), std::optional(QStringLiteral("La API key fue revocada.")));

    // A key that lost a permission since it was stored is not a verified account either.
    server.accountStatus = 200;
    server.scopes = {QStringLiteral("bookings:read")};
    // The previous alert would otherwise still be standing, and the message compared below could
    // not be tied to this check.
    model.setErrorMessage(std::nullopt);
    QCoro::waitFor(model.refreshCitavoConnection());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Configurado · sin verificar"));
    QCOMPARE(model.errorMessage(),
             std::optional(QStringLiteral("La API key necesita estos permisos: bookings:write, crm.meetings:write.")));

    server.scopes = allScopes();
    QCoro::waitFor(model.refreshCitavoConnection());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Conectado · Acme"));
    QVERIFY(!model.noticeMessage()); // a check confirms silently

    // An unreadable keychain item: no verified account, the stored state kept.
    h.handles.secrets->items.insert(itemKey, "no es json");
    QCoro::waitFor(model.refreshCitavoConnectionStatus(false));
    QVERIFY(!model.citavoAccount());
    // A failed read does not prove that the key is gone, so the model keeps treating the
    // credentials as configured and drops just the verified account.
    QVERIFY(model.citavoCredentialsConfigured());
    model.setErrorMessage(std::nullopt);
    QCoro::waitFor(model.refreshCitavoConnection());
    QCOMPARE(model.errorMessage(),
             std::optional(QStringLiteral("El llavero del sistema devolvió una conexión de Citavo inválida.")));

    // An empty store answers plainly that there is no key, so here the state does go back to not
    // connected.
    h.handles.secrets->items.clear();
    QCoro::waitFor(model.refreshCitavoConnection());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));
}

void AppCitavoTest::startUpCheckIsSilent()
{
    CitavoServer server;
    QVERIFY(server.listen());
    {
        // The block destroys the first model before the second starts. The server stays outside
        // it, so its request count runs on across both.
        Harness h;
        h.storeKey(server.baseURL());
        AppModel& model = h.start();
        // start() does not wait for the check it sets off, so the state is polled while the event
        // loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(model.citavoConnectionDescription(), QStringLiteral("Conectado · Acme"), 15000);
        QVERIFY(!model.noticeMessage());
        QVERIFY(!model.errorMessage());
    }
    // Set before the second model starts, because its first account request goes out on its own.
    server.accountStatus = 500;
    Harness h;
    h.storeKey(server.baseURL());
    AppModel& model = h.start();
    // Two in total: one from the model in the block above and one from this one. This waits until
    // the server has received the request, which is earlier than the model handling the answer.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/account"), 2, 15000);
    // Once the failed check has been answered, its outcome is the unverified state, silently.
    QCoro::waitFor(model.refreshCitavoConnectionStatus(false));
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Configurado · sin verificar"));
    QVERIFY(!model.errorMessage());
}

void AppCitavoTest::aCheckThatEndsAfterADisconnectPublishesNothing()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    // The disconnect lands after the key was read and the request sent, but before the answer is
    // back. The answer is still a valid 200, so a model that published it would show "Conectado ·
    // Acme" with no key stored.
    server.duringAccount = [&] { model.disconnectCitavo(); };

    QCoro::waitFor(model.refreshCitavoConnection());

    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));
    QVERIFY(!model.citavoAccount());
    QVERIFY(h.handles.secrets->items.isEmpty());
}

void AppCitavoTest::disconnectRemovesKeyAndOffer()
{
    CitavoServer server;
    server.bookings = {booking(QStringLiteral("b1"), 0, guestAddress)};
    QVERIFY(server.listen());
    const Meeting m = salesMeeting();
    Harness h({m});
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    // Leaves a standing offer of booking b1, so the disconnect has something to clear besides the
    // key.
    QCoro::waitFor(model.prepareCitavoSync(m.id));
    QCOMPARE(model.pendingCitavoMeetingID(), std::optional(m.id));

    // The task is not awaited. The checks that follow at once rely on the memory store answering
    // immediately while it is not holding its answers.
    model.disconnectCitavo();
    QVERIFY(h.handles.secrets->items.isEmpty());
    QVERIFY(!model.pendingCitavoMeetingID());
    QVERIFY(model.pendingCitavoCandidates().empty());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("Citavo quedó desconectado.")));

    // A keychain that refuses: the alert, and the connection as it was.
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    // Switched on after connecting, since storing the key has to succeed first.
    h.handles.secrets->failing = true;
    model.disconnectCitavo();
    QVERIFY(model.errorMessage());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Conectado · Acme"));
}

// The keyring takes the removal but answers only later (stopped, or an unlock
// prompt): the user is told at once, and the connection shown follows what the
// keyring holds once it answers.
void AppCitavoTest::aDisconnectTheKeyringAnswersLateIsShownWhenItAnswers()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Conectado · Acme"));

    MemorySecretStore& secrets = *h.handles.secrets;
    secrets.failing = true;
    // This code separates a keyring that has not answered from one that refused. The alert says
    // so, and the connection stays on screen because the removal is not confirmed yet.
    secrets.failureCode = SecretStoreError::noAnswer;
    model.disconnectCitavo();
    QCOMPARE(model.errorMessage(),
             std::optional(QStringLiteral("El llavero del sistema no respondió a tiempo: puede estar detenido o esperando "
                                          "que lo desbloquees. Merivane vuelve a leerlo cuando responda.")));
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("Conectado · Acme"));

    // The removal was made when the keyring ran again.
    secrets.failing = false;
    secrets.items.clear();
    // The callback must have been set by the code under test while the store was not answering.
    // Checking it first gives a plain test failure when nobody is waiting for the keyring to come
    // back.
    QVERIFY(secrets.answeringAgain);
    secrets.answeringAgain();
    // The signal starts a new read, and its result may arrive through the event loop, so the state
    // is polled.
    QTRY_COMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));
}

// A keyring that takes its time (stopped, or an unlock prompt): the settings' text,
// a disconnect and a check all return at once, and what they change shows once it
// answers. Nothing asks it through a call that waits.
void AppCitavoTest::aKeyringThatHoldsItsAnswerHoldsNoCall()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    MemorySecretStore& secrets = *h.handles.secrets;
    // Written straight into the store and not through CitavoKeychain, so the count of blocking
    // calls at the end comes from the model alone. The key is the service and account names joined
    // by a slash.
    secrets.items.insert(QLatin1String(CitavoKeychain::service) + QLatin1Char('/') + QLatin1String(CitavoKeychain::account),
                         CitavoJson::encode(CitavoCredentials::make(apiKey(), server.baseURL())->toJson()));
    // Set before start(), so the model's very first read is held as well.
    secrets.holding = true;
    AppModel& model = h.start();
    QSignalSpy baseChanged(&model, &AppModel::citavoBaseURLDescriptionChanged);
    // While the stored address is not known yet, the default one is shown.
    QCOMPARE(model.citavoBaseURLDescription(), AppModel::defaultCitavoBaseURL().toString());
    // The order matters. The check is asked for before the disconnect, so its read sees the key
    // that the disconnect then removes.
    auto refresh = model.refreshCitavoConnection();
    auto disconnect = model.disconnectCitavo();
    QVERIFY(!refresh.isReady() && !disconnect.isReady());
    // The store does hold a key, but the model has not been told, so it cannot show a connection.
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));

    secrets.release();
    QTRY_VERIFY(refresh.isReady() && disconnect.isReady());
    // Read before the removal: the stored server showed, and then went with the key.
    QVERIFY(baseChanged.count() >= 2);
    QCOMPARE(model.citavoBaseURLDescription(), AppModel::defaultCitavoBaseURL().toString());
    QCOMPARE(model.citavoConnectionDescription(), QStringLiteral("No conectado"));
    QVERIFY(!secrets.items.contains(QLatin1String(CitavoKeychain::service) + QLatin1Char('/') + QLatin1String(CitavoKeychain::account)));
    QCOMPARE(secrets.blockingCalls, 0);
}

void AppCitavoTest::baseAddressIsReadFromTheKeychainOnce()
{
    CitavoServer server;
    QVERIFY(server.listen());
    Harness h;
    AppModel& model = h.start();
    QSignalSpy changed(&model, &AppModel::citavoBaseURLDescriptionChanged);

    // Counted from here because starting the model may already have read the store.
    const int readsBefore = h.handles.secrets->reads;
    for (int i = 0; i < 20; ++i)
        QCOMPARE(model.citavoBaseURLDescription(), QStringLiteral("https://app.citavo.com/api/v1"));
    // Twenty calls may cost one read at most, for a first read that had not happened yet. One read
    // per call would give 20.
    QVERIFY(h.handles.secrets->reads - readsBefore <= 1);
    QCOMPARE(AppModel::defaultCitavoBaseURL().scheme(), QStringLiteral("https"));
    QCOMPARE(AppModel::defaultCitavoBaseURL().path(), QStringLiteral("/api/v1"));

    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    // The one signal is the change from the default address to the server's. The repeated calls
    // above must not have sent any.
    QCOMPARE(changed.count(), 1);
    // Connecting may itself use the store, so the count is taken again afterwards. Showing the new
    // address must then add no read.
    const int readsAfterConnect = h.handles.secrets->reads;
    QCOMPARE(model.citavoBaseURLDescription(), server.baseURL() + QStringLiteral("/api/v1"));
    QCOMPARE(h.handles.secrets->reads, readsAfterConnect);

    // A key removed by another path is seen at the next check.
    h.handles.secrets->items.clear();
    QCoro::waitFor(model.refreshCitavoConnectionStatus(false));
    QCOMPARE(model.citavoBaseURLDescription(), QStringLiteral("https://app.citavo.com/api/v1"));
    QCOMPARE(changed.count(), 2);
}

void AppCitavoTest::lookupOffersBookingsForTheUserToPick_data()
{
    QTest::addColumn<std::vector<CitavoBooking>>("served");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("none") << std::vector<CitavoBooking>{} << QStringList{};
    QTest::newRow("one") << std::vector<CitavoBooking>{booking(QStringLiteral("b1"), 0)} << QStringList{"b1"};
    // Served as far, guest, close and offered as guest, close, far. The booking with the
    // participant's e-mail comes first although it is 60 minutes away; the other two follow by
    // distance, 5 minutes before 120.
    QTest::newRow("several, ranked by the client")
        << std::vector<CitavoBooking>{booking(QStringLiteral("far"), 120), booking(QStringLiteral("guest"), 60, guestAddress),
                                      booking(QStringLiteral("close"), 5)}
        << QStringList{"guest", "close", "far"};
}

void AppCitavoTest::lookupOffersBookingsForTheUserToPick()
{
    QFETCH(std::vector<CitavoBooking>, served);
    QFETCH(QStringList, offered);
    CitavoServer server;
    server.bookings = served;
    QVERIFY(server.listen());
    const Meeting m = salesMeeting();
    const Meeting other = testMeeting(QStringLiteral("Otra"), meetingStart.addingSeconds(-86400));
    Harness h({m, other});
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    model.setNoticeMessage(std::nullopt);
    // An offer standing for another meeting: replaced by a new one, kept by a failed lookup.
    model.setPendingCitavoMeetingID(other.id);
    model.setPendingCitavoCandidates({booking(QStringLiteral("old"), 0)});

    // The meeting is marked as syncing before the first suspension. That mark makes the call for
    // the other meeting return without doing anything.
    auto lookup = model.prepareCitavoSync(m.id);
    QCOMPARE(model.citavoSyncingMeetingID(), std::optional(m.id));
    QCoro::waitFor(model.prepareCitavoSync(other.id)); // one Citavo job at a time
    QCoro::waitFor(std::move(lookup));

    QVERIFY(!model.citavoSyncingMeetingID());
    QVERIFY(server.requestsTo("/bookings") >= 1);
    if (offered.isEmpty()) {
        QCOMPARE(model.errorMessage(),
                 std::optional(QStringLiteral("No se encontró una reserva de Citavo que coincida con esta reunión.")));
        // The failed lookup leaves the old offer whole: its meeting and its candidates must stay
        // together.
        QCOMPARE(model.pendingCitavoMeetingID(), std::optional(other.id));
        QCOMPARE(uids(model.pendingCitavoCandidates()), QStringList{"old"});
    } else {
        QVERIFY(!model.errorMessage());
        QCOMPARE(model.pendingCitavoMeetingID(), std::optional(m.id));
        QCOMPARE(uids(model.pendingCitavoCandidates()), offered);
        QCOMPARE(server.requestsTo("/outcomes"), 0); // never chosen for the user
        QVERIFY(!model.meeting(m.id)->citavoSync);
    }
    QVERIFY(!model.noticeMessage());
}

void AppCitavoTest::lookupAndUploadNeedAStoredKey()
{
    const Meeting m = salesMeeting();
    Harness h({m});
    AppModel& model = h.start();
    // The lookup and the upload share this alert, and both must leave no meeting marked as
    // syncing.
    const auto missing = std::optional(QStringLiteral("Conecta Citavo en Ajustes antes de enviar una reunión."));

    QCoro::waitFor(model.prepareCitavoSync(m.id));
    QCOMPARE(model.errorMessage(), missing);
    QVERIFY(!model.citavoSyncingMeetingID());

    model.setErrorMessage(std::nullopt);
    QCoro::waitFor(model.syncMeetingToCitavo(m.id, booking(QStringLiteral("b1"), 0)));
    QCOMPARE(model.errorMessage(), missing);
    QVERIFY(!model.citavoSyncingMeetingID());

    // Identifiers that match nothing are ignored.
    model.setErrorMessage(std::nullopt);
    // No key is stored here either, yet no alert appears. The meeting is therefore looked up
    // before the key is asked for.
    QCoro::waitFor(model.prepareCitavoSync(QUuid::createUuid()));
    QCoro::waitFor(model.syncMeetingToCitavo(QUuid::createUuid(), booking(QStringLiteral("b1"), 0)));
    QVERIFY(!model.errorMessage());
}

void AppCitavoTest::uploadKeepsTheReceiptAndEditsMadeMeanwhile()
{
    // Freezes the time so that the receipt and the modification date can be compared exactly.
    ScopedClock clock(now);
    CitavoServer server;
    server.bookings = {booking(QStringLiteral("b1"), 0, guestAddress)};
    QVERIFY(server.listen());
    const Meeting m = salesMeeting();
    Harness h({m});
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    QCoro::waitFor(model.prepareCitavoSync(m.id));
    // A copy, not a reference, because the upload clears the candidate list at once. front() needs
    // the one booking the server was given above.
    const CitavoBooking chosen = model.pendingCitavoCandidates().front();

    server.duringOutcome = [&] {
        // Changes the meeting while its upload is in flight. The receipt must be added to the
        // meeting as it stands at the end; writing back the copy taken at the start would lose
        // these notes.
        model.saveNotes(QStringLiteral("Notas escritas mientras se enviaba"), m.id);
        QCoro::waitFor(model.prepareCitavoSync(m.id)); // ignored: the upload runs
    };
    auto upload = model.syncMeetingToCitavo(m.id, chosen);
    QVERIFY(!model.pendingCitavoMeetingID()); // the offer is cleared at once
    QVERIFY(model.pendingCitavoCandidates().empty());
    QCOMPARE(model.citavoSyncingMeetingID(), std::optional(m.id));
    QCoro::waitFor(std::move(upload));

    QVERIFY(!model.errorMessage());
    QCOMPARE(model.noticeMessage(), std::optional(QStringLiteral("El resumen quedó guardado en Citavo.")));
    QVERIFY(!model.citavoSyncingMeetingID());
    QVERIFY(!model.pendingCitavoMeetingID());
    // Just the lookup before the upload searched for bookings. The call made inside the callback
    // did not reach the network.
    QCOMPARE(server.requestsTo("/bookings"), 1);
    const Meeting* current = model.meeting(m.id);
    QVERIFY(current->citavoSync);
    QCOMPARE(current->citavoSync->bookingUID, QStringLiteral("b1"));
    QCOMPARE(current->citavoSync->bookingTitle, QStringLiteral("Reserva"));
    QCOMPARE(current->citavoSync->outcomeID, QStringLiteral("out_9"));
    QCOMPARE(current->citavoSync->payloadFingerprint.size(), 64);
    QCOMPARE(current->citavoSync->syncedAt, now);
    QCOMPARE(current->notes, QStringLiteral("Notas escritas mientras se enviaba"));
    QCOMPARE(current->modifiedAt, now);
    // Shows that the meeting started out older, so the equality above proves that the date was
    // moved.
    QVERIFY(m.modifiedAt < now);

    // The library is opened again from disk, so notes and receipt must have been saved and not
    // just held in memory. The whole meeting is compared.
    const auto onDisk = openTestLibrary(h.data.path()).store.meetings().loadAll();
    QVERIFY(onDisk);
    QCOMPARE(onDisk->meetings.size(), size_t(1));
    QCOMPARE(onDisk->meetings.front(), *current);
}

void AppCitavoTest::failedUploadLeavesTheMeetingAsItWas()
{
    CitavoServer server;
    QVERIFY(server.listen());
    // The server is up and the key connected, so the missing summary is the one thing that can
    // stop this upload.
    const Meeting m = salesMeeting(false);
    Harness h({m});
    AppModel& model = h.start();
    QCoro::waitFor(model.connectCitavo(apiKey(), server.baseURL()));
    model.setNoticeMessage(std::nullopt);
    // Copied by value, because the pointer from meeting() leads to the model's own object and
    // would show any change on both sides of the comparison.
    const Meeting before = *model.meeting(m.id);
    model.setPendingCitavoMeetingID(m.id);
    model.setPendingCitavoCandidates({booking(QStringLiteral("b1"), 0)});

    QCoro::waitFor(model.syncMeetingToCitavo(m.id, booking(QStringLiteral("b1"), 0)));

    QCOMPARE(model.errorMessage(), std::optional(QStringLiteral("Genera o escribe un resumen antes de enviarlo a Citavo.")));
    QVERIFY(!model.noticeMessage());
    QCOMPARE(*model.meeting(m.id), before);
    QVERIFY(!model.pendingCitavoMeetingID()); // the offer is not restored
    QVERIFY(!model.citavoSyncingMeetingID());
    // The refusal comes before any outcome is sent.
    QCOMPARE(server.requestsTo("/outcomes"), 0);
}

// Runs on a QCoreApplication, which gives the coroutines and the local server an event loop
// without needing a display.
QTEST_GUILESS_MAIN(AppCitavoTest)
#include "tst_app_citavo.moc"
