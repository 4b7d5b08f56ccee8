/*
 * Checks how bookings, accounts and meeting outcomes are read from JSON and written back, which
 * inputs the readers refuse, and the exact text of the integration errors. The record tests start
 * from a JSON literal, decode it through JsonReader and compare fields, or only ask whether a
 * JsonError was thrown. Table-driven tests take their rows from the matching _data slot, which Qt
 * Test runs first. One table also fills a member vector that its test indexes by row number, so
 * those two slots must stay in step. The last test pins the encoder's output byte by byte.
 */
#include "records/CitavoModels.h"

#include <QTest>

namespace {

// Text that does not parse gives a null document and so an empty object. A typo in a fixture
// therefore shows up as missing keys, not as a parse error.
QJsonObject object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// The times mix Z, an offset of -03:00 and +00:00, so all three spellings must be accepted. The
// unknown key "extra" has to be ignored rather than refused. The strictness test changes one key
// at a time in this literal, so it must stay valid as a whole.
const QByteArray bookingJson = R"({
  "uid": "bk_1", "eventTypeId": "evt_9", "status": "confirmed",
  "startsAt": "2026-03-02T10:00:00Z", "endsAt": "2026-03-02T10:30:00-03:00",
  "timezone": "America/Santiago", "title": "Demo Acme",
  "location": {"type": "video", "value": "Sala 3"},
  "guest": {"name": "Ana", "email": "Ana@Example.com", "locale": "es-CL", "notes": "hola"},
  "revision": 7, "cancellationReason": "ninguna",
  "createdAt": "2026-03-01T09:00:00Z", "updatedAt": "2026-03-01T09:05:00+00:00",
  "extra": {"ignored": true}
})";

// Turns decoding into a yes or no for type T. Only JsonError counts as a refusal; another
// exception type escapes and fails the test instead of passing for a strict reader.
template <typename T>
bool reads(const QJsonObject& o)
{
    try {
        T::fromJson(JsonReader(o));
        return true;
    } catch (const JsonError&) {
        return false;
    }
}

} // namespace

class CitavoRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void bookingReadsEveryField()
    {
        const auto b = CitavoBooking::fromJson(JsonReader(object(bookingJson)));
        QCOMPARE(b.uid, QStringLiteral("bk_1"));
        QCOMPARE(b.id(), QStringLiteral("bk_1"));
        QCOMPARE(b.status, QStringLiteral("confirmed"));
        QCOMPARE(b.startsAt, *Timestamp::parseIso8601(QStringLiteral("2026-03-02T10:00:00Z")));
        // Offsets are applied when reading: 10:30 at -03:00 is 13:30 in UTC, so the comparison is
        // between instants and not between texts.
        QCOMPARE(b.endsAt, *Timestamp::parseIso8601(QStringLiteral("2026-03-02T13:30:00Z")));
        QCOMPARE(b.location.value, std::optional<QString>(QStringLiteral("Sala 3")));
        QCOMPARE(b.guest.email, QStringLiteral("Ana@Example.com")); // taken as it comes
        QCOMPARE(b.guest.notes, std::optional<QString>(QStringLiteral("hola")));
        QCOMPARE(b.revision, qint64(7));
        // The value is 2^53 + 1, which a double would round to 9007199254740992. Printing the
        // object and parsing it again before decoding checks that the integer survives the text
        // form as well as the reader.
        QJsonObject big = object(bookingJson);
        big.insert(QStringLiteral("revision"), qint64(9007199254740993)); // beyond a double's exact range
        QCOMPARE(CitavoBooking::fromJson(JsonReader(QJsonDocument::fromJson(QJsonDocument(big).toJson()).object())).revision,
                 qint64(9007199254740993));
        QCOMPARE(b.cancellationReason, std::optional<QString>(QStringLiteral("ninguna")));

        // Written back and read again: the same booking.
        QCOMPARE(CitavoBooking::fromJson(JsonReader(b.toJson())), b);

        // Identity is the uid; equality covers every field.
        CitavoBooking later = b;
        // One second on a field that is not part of the identity is enough to make the bookings
        // unequal, while id() stays the same.
        later.updatedAt = later.updatedAt.addingSeconds(1);
        QVERIFY(later != b);
        QCOMPARE(later.id(), b.id());
    }

    void bookingStrictness_data()
    {
        QTest::addColumn<QString>("path"); // "key" or "nested.key"
        QTest::addColumn<QJsonValue>("value"); // undefined = remove the key
        QTest::addColumn<bool>("ok");

        // Undefined and null are different cases here: undefined makes the test delete the key,
        // while a default QJsonValue() is a JSON null stored under it. Optional fields accept
        // both; required ones refuse both.
        const QJsonValue removed(QJsonValue::Undefined);
        QTest::newRow("no cancellationReason") << "cancellationReason" << removed << true;
        QTest::newRow("null cancellationReason") << "cancellationReason" << QJsonValue() << true;
        QTest::newRow("guest without notes") << "guest.notes" << removed << true;
        QTest::newRow("location null value") << "location.value" << QJsonValue() << true;
        QTest::newRow("guest without locale") << "guest.locale" << removed << false;
        QTest::newRow("no revision") << "revision" << removed << false;
        QTest::newRow("null title") << "title" << QJsonValue() << false;
        // Numbers are not converted from text and not rounded: "7" and 7.5 are both refused. 1e19
        // is refused because a qint64 ends near 9.22e18.
        QTest::newRow("revision as text") << "revision" << QJsonValue(QStringLiteral("7")) << false;
        QTest::newRow("fractional revision") << "revision" << QJsonValue(7.5) << false;
        QTest::newRow("revision too big") << "revision" << QJsonValue(1e19) << false;
        // The accepted date form is narrow: whole seconds and an explicit zone. A fraction, a
        // missing zone, a bare date or a number is an error and not a guess.
        QTest::newRow("fractional seconds") << "startsAt" << QJsonValue(QStringLiteral("2026-03-02T10:00:00.000Z")) << false;
        QTest::newRow("no zone") << "startsAt" << QJsonValue(QStringLiteral("2026-03-02T10:00:00")) << false;
        QTest::newRow("date as number") << "createdAt" << QJsonValue(1234567.0) << false;
        QTest::newRow("date only") << "endsAt" << QJsonValue(QStringLiteral("2026-03-02")) << false;
        QTest::newRow("location without type") << "location.type" << removed << false;
        QTest::newRow("guest as text") << "guest" << QJsonValue(QStringLiteral("Ana")) << false;
    }
    void bookingStrictness()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = object(bookingJson);
        const QStringList parts = path.split(QLatin1Char('.'));
        // Captures value by reference and edits whichever object it is given, so the same step
        // serves top-level and nested keys.
        auto apply = [&](QJsonObject& target, const QString& key) {
            if (value.isUndefined())
                target.remove(key);
            else
                target.insert(key, value);
        };
        if (parts.size() == 1) {
            apply(o, parts[0]);
        } else {
            // toObject() returns a copy, so the edited object must be put back under its key.
            // Without that insert, "guest.locale" would be removed from the copy only and the row
            // would test the unchanged booking.
            QJsonObject nested = o.value(parts[0]).toObject();
            apply(nested, parts[1]);
            o.insert(parts[0], nested);
        }
        QCOMPARE(reads<CitavoBooking>(o), ok);
    }

    void accountAndOutcome_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isAccount");
        QTest::addColumn<bool>("ok");
        QTest::newRow("account") << QByteArray(R"({"id":"a","name":"Ana","tenant":{"id":"t","name":"Acme"},"scopes":["bookings:read"]})") << true << true;
        QTest::newRow("account empty scopes") << QByteArray(R"({"id":"a","name":"Ana","tenant":{"id":"t","name":"Acme"},"scopes":[]})") << true << true;
        QTest::newRow("account without tenant") << QByteArray(R"({"id":"a","name":"Ana","scopes":[]})") << true << false;
        QTest::newRow("account tenant without name") << QByteArray(R"({"id":"a","name":"Ana","tenant":{"id":"t"},"scopes":[]})") << true << false;
        QTest::newRow("account scope not text") << QByteArray(R"({"id":"a","name":"Ana","tenant":{"id":"t","name":"x"},"scopes":[1]})") << true << false;
        QTest::newRow("outcome") << QByteArray(R"({"id":"o","bookingId":"b","opportunityId":"op","taskId":"t","opportunityRevision":3,"replayed":false})") << false << true;
        // A null revision and a missing one are both accepted, as the absent opportunityId and
        // taskId are here. "replayed" is required and must be a real boolean.
        QTest::newRow("outcome null revision") << QByteArray(R"({"id":"o","bookingId":"b","opportunityRevision":null,"replayed":true})") << false << true;
        QTest::newRow("outcome without replayed") << QByteArray(R"({"id":"o","bookingId":"b"})") << false << false;
        QTest::newRow("outcome replayed as text") << QByteArray(R"({"id":"o","bookingId":"b","replayed":"true"})") << false << false;
    }
    void accountAndOutcome()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isAccount);
        QFETCH(bool, ok);
        const QJsonObject o = object(json);
        // This comparison comes first because QCOMPARE leaves the test on failure. The decoding
        // below has no try block and so must run only for JSON already known to be readable.
        QCOMPARE(isAccount ? reads<CitavoAccount>(o) : reads<CitavoMeetingOutcome>(o), ok);
        if (ok && isAccount) {
            const auto a = CitavoAccount::fromJson(JsonReader(o));
            QCOMPARE(CitavoAccount::fromJson(JsonReader(a.toJson())), a);
        } else if (ok) {
            const auto m = CitavoMeetingOutcome::fromJson(JsonReader(o));
            QCOMPARE(CitavoMeetingOutcome::fromJson(JsonReader(m.toJson())), m);
            // An absent optional is left out of the JSON rather than written as null. The row with
            // revision 3 must keep the key, and the row that arrived with null must lose it.
            QCOMPARE(m.toJson().contains(QStringLiteral("opportunityRevision")), m.opportunityRevision.has_value());
        }
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        using E = CitavoIntegrationError;
        // Server errors show the service's message untouched, even when it is empty, with no
        // fallback text. The booking error always quotes the status, so an empty one leaves «» in
        // the sentence.
        const std::vector<std::pair<E, QString>> table{
            {E::bookingCannotComplete(QStringLiteral("cancelled")),
             QStringLiteral("La reserva de Citavo está en estado «cancelled» y todavía no puede recibir el resultado.")},
            {E::bookingCannotComplete(QString()),
             QStringLiteral("La reserva de Citavo está en estado «» y todavía no puede recibir el resultado.")},
            {E::server(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No existe.")), QStringLiteral("No existe.")},
            {E::server(500, QStringLiteral("X"), QString()), QString()},
            {E::invalidAPIKey(), QStringLiteral("La API key de Citavo no tiene un formato válido.")},
            {E::invalidBaseURL(), QStringLiteral("La dirección de Citavo no es válida. Usa HTTPS o localhost para desarrollo.")},
            {E::credentialsMissing(), QStringLiteral("Conecta Citavo en Ajustes antes de enviar una reunión.")},
            {E::invalidResponse(), QStringLiteral("Citavo devolvió una respuesta que Merivane no pudo interpretar.")},
            {E::noMatchingBooking(), QStringLiteral("No se encontró una reserva de Citavo que coincida con esta reunión.")},
            {E::meetingHasNoSummary(), QStringLiteral("Genera o escribe un resumen antes de enviarlo a Citavo.")},
        };
        for (size_t i = 0; i < table.size(); ++i)
            QTest::addRow("%d", int(i)) << int(i) << table[i].second;
        // Cleared before filling so that index i in m_errors is always the error of table row i,
        // even if this slot runs more than once.
        m_errors.clear();
        for (const auto& [e, text] : table)
            m_errors.push_back(e);
    }
    void errorTexts()
    {
        QFETCH(int, row);
        QFETCH(QString, text);
        QCOMPARE(m_errors[size_t(row)].description(), text);
        // Wrapping the error in CitavoError must not change or prefix the text.
        QCOMPARE(CitavoError(m_errors[size_t(row)]).description(), text);
    }

    void errorEquality()
    {
        using E = CitavoIntegrationError;
        QCOMPARE(E::server(404, QStringLiteral("a"), QStringLiteral("m")), E::server(404, QStringLiteral("a"), QStringLiteral("m")));
        // Equality looks at the payload and not just the kind: the status code alone, or the
        // booking status alone, is enough to tell two errors apart.
        QVERIFY(E::server(404, QStringLiteral("a"), QStringLiteral("m")) != E::server(409, QStringLiteral("a"), QStringLiteral("m")));
        QVERIFY(E::bookingCannotComplete(QStringLiteral("x")) != E::bookingCannotComplete(QStringLiteral("y")));
        QVERIFY(E::invalidAPIKey() != E::invalidBaseURL());
    }

    void scopeCheck_data()
    {
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<QString>("message"); // empty: nothing missing
        // The missing scopes are listed in a fixed order that does not depend on what was granted.
        QTest::newRow("none") << QStringList{}
                              << "La API key necesita estos permisos: bookings:read, bookings:write, crm.meetings:write.";
        // The order of the granted scopes does not matter, and an unknown one such as "other" is
        // ignored.
        QTest::newRow("one missing") << QStringList{"crm.meetings:write", "bookings:read", "other"}
                                     << "La API key necesita estos permisos: bookings:write.";
        QTest::newRow("all") << QStringList{"crm.meetings:write", "bookings:write", "bookings:read"} << QString();
    }
    void scopeCheck()
    {
        QFETCH(QStringList, granted);
        QFETCH(QString, message);
        const auto missing = CitavoIntegrationError::missingScopes(std::vector<QString>(granted.begin(), granted.end()));
        if (message.isEmpty()) {
            QVERIFY(!missing);
            return;
        }
        QVERIFY(missing);
        // The missing permissions are reported as a server error with status 403, although no
        // request is made here, so callers can handle it like a refusal from the service.
        QCOMPARE(*missing, CitavoIntegrationError::server(403, QStringLiteral("CITAVO_SCOPES_MISSING"), message));
        QCOMPARE(missing->description(), message);
    }

    void encoderIsCompactSortedAndEscapesSlash()
    {
        // Keys go in unsorted and must come out alphabetically. The slash becomes \/, the accent
        // stays as plain UTF-8, a null QString in the array is written as "" and the large integer
        // keeps its last digit.
        QJsonObject o;
        o.insert(QStringLiteral("summary"), QStringLiteral("Reunión a/b \"ok\"\n"));
        o.insert(QStringLiteral("attendance"), QStringLiteral("attended"));
        o.insert(QStringLiteral("objections"), QJsonArray{QStringLiteral("x"), QString()});
        o.insert(QStringLiteral("expectedRevision"), qint64(9007199254740993));
        QCOMPARE(CitavoJson::encode(o),
                 QByteArray("{\"attendance\":\"attended\",\"expectedRevision\":9007199254740993,"
                            "\"objections\":[\"x\",\"\"],\"summary\":\"Reunión a\\/b \\\"ok\\\"\\n\"}"));
    }

private:
    // Filled by errorTexts_data and read by errorTexts; the table rows carry only an index into
    // it.
    std::vector<CitavoIntegrationError> m_errors;
};

// The main function creates an application object without a GUI, so no display is needed. The moc
// output is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CitavoRecordsTest)
#include "tst_citavo_records.moc"
