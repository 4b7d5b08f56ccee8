/*
 * Reads and writes the booking service's records, builds its errors with their Spanish texts, and
 * admits connection credentials. Each fromJson pulls its fields through the reader, sending dates
 * and whole numbers through the stricter CitavoJson helpers; a bad field throws JsonError, so no
 * half-read record comes back. Integration errors travel as values instead, which the credential
 * checks return in an Expected. An address given to make passes through normalizedBaseURL before a
 * credentials object exists, while stored and fromJson do not apply those rules.
 */
#include "CitavoModels.h"

#include "text/TextUtils.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

// ---- wire conventions -------------------------------------------------------------------------
namespace CitavoJson {

std::optional<Timestamp> parseDate(const QString& text)
{
    // The pattern tests the shape alone; a month 13 gets through it and is left to parseIso8601.
    // "2024-05-01T10:00:00+02:00" matches, while "2024-05-01T10:00:00.5Z" and an offset written
    // "+0200" do not.
    static const QRegularExpression wholeSeconds(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!wholeSeconds.match(text).hasMatch())
        return std::nullopt;
    return Timestamp::parseIso8601(text);
}

QString formatDate(Timestamp t)
{
    // Rounded down, as a plain cast cuts towards zero: -1.5 becomes -2 and prints 23:59:58 on the
    // last day of 1969, where a cast would give 23:59:59. A time with a fraction comes back from
    // its text as the start of its second.
    const auto whole = static_cast<qint64>(std::floor(t.unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(whole, Qt::UTC).toString(Qt::ISODate);
}

Timestamp requiredDate(const JsonReader& r, const char* key)
{
    const QString text = r.required<QString>(key);
    // A missing key has already failed in required; text that is no date fails below, under the
    // same key's path.
    if (auto t = parseDate(text))
        return *t;
    throw JsonError(r.pathOf(key), LocalJSONCoding::invalidDateMessage(text));
}

namespace {
// For 3.5 the two calls give 0 and 1, which differ, so it is refused. A real 0 gives 0 both times
// and is accepted.
qint64 integer(const QJsonValue& v, const QString& path)
{
    // toInteger() gives its fallback for anything that is not a whole number
    // that fits: two different fallbacks tell that apart from a real value.
    if (!v.isDouble() || v.toInteger(0) != v.toInteger(1))
        throw JsonError(path, QStringLiteral("Tipo incorrecto: se esperaba número entero"));
    return v.toInteger();
}
} // namespace

qint64 requiredInteger(const JsonReader& r, const char* key)
{
    r.required<double>(key); // missing, null and wrong type report as usual
    // The double read above is dropped, since doubles cannot hold every integer beyond 2^53:
    // 9007199254740993 would become 9007199254740992. The value is fetched again from the object,
    // where Qt keeps it as a 64-bit integer.
    return integer(r.object().value(QLatin1String(key)), r.pathOf(key));
}

std::optional<qint64> optionalInteger(const JsonReader& r, const char* key)
{
    // Absence gives nullopt, but a value that is present with a fraction or the wrong type still
    // throws.
    if (!r.has(key))
        return std::nullopt;
    return requiredInteger(r, key);
}

QByteArray encode(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted and writes UTF-8. A "/" can only occur
    // inside a string, so escaping every one of them is exact.
    QByteArray out = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // JSON reads "\/" as a plain slash, so the value stays the same: "a/b" is written "a\/b".
    out.replace("/", "\\/");
    return out;
}

} // namespace CitavoJson


// ---- records ----------------------------------------------------------------------------------
QJsonObject CitavoAccount::Tenant::toJson() const { return JsonWriter().set("id", id).set("name", name); }

CitavoAccount::Tenant CitavoAccount::Tenant::fromJson(const JsonReader& r)
{
    Tenant t;
    t.id = r.required<QString>("id");
    t.name = r.required<QString>("name");
    return t;
}

QJsonObject CitavoAccount::toJson() const
{
    return JsonWriter().set("id", id).set("name", name).set("tenant", tenant).set("scopes", scopes);
}

CitavoAccount CitavoAccount::fromJson(const JsonReader& r)
{
    CitavoAccount a;
    a.id = r.required<QString>("id");
    a.name = r.required<QString>("name");
    a.tenant = r.required<Tenant>("tenant");
    a.scopes = r.required<std::vector<QString>>("scopes");
    return a;
}

QJsonObject CitavoBooking::Location::toJson() const { return JsonWriter().set("type", type).set("value", value); }

CitavoBooking::Location CitavoBooking::Location::fromJson(const JsonReader& r)
{
    Location l;
    l.type = r.required<QString>("type");
    l.value = r.optional<QString>("value");
    return l;
}

QJsonObject CitavoBooking::Guest::toJson() const
{
    return JsonWriter().set("name", name).set("email", email).set("locale", locale).set("notes", notes);
}

CitavoBooking::Guest CitavoBooking::Guest::fromJson(const JsonReader& r)
{
    Guest g;
    g.name = r.required<QString>("name");
    g.email = r.required<QString>("email");
    g.locale = r.required<QString>("locale");
    g.notes = r.optional<QString>("notes");
    return g;
}

QJsonObject CitavoBooking::toJson() const
{
    // The dates are formatted here to match what requiredDate accepts on the way back. The offset
    // they arrived with is not kept: 10:00:00+02:00 is written as 08:00:00Z, the same instant.
    return JsonWriter()
        .set("uid", uid)
        .set("eventTypeId", eventTypeId)
        .set("status", status)
        .set("startsAt", CitavoJson::formatDate(startsAt))
        .set("endsAt", CitavoJson::formatDate(endsAt))
        .set("timezone", timezone)
        .set("title", title)
        .set("location", location)
        .set("guest", guest)
        .set("revision", revision)
        .set("cancellationReason", cancellationReason)
        .set("createdAt", CitavoJson::formatDate(createdAt))
        .set("updatedAt", CitavoJson::formatDate(updatedAt));
}

CitavoBooking CitavoBooking::fromJson(const JsonReader& r)
{
    CitavoBooking b;
    b.uid = r.required<QString>("uid");
    b.eventTypeId = r.required<QString>("eventTypeId");
    b.status = r.required<QString>("status");
    b.startsAt = CitavoJson::requiredDate(r, "startsAt");
    b.endsAt = CitavoJson::requiredDate(r, "endsAt");
    b.timezone = r.required<QString>("timezone");
    b.title = r.required<QString>("title");
    b.location = r.required<Location>("location");
    b.guest = r.required<Guest>("guest");
    b.revision = CitavoJson::requiredInteger(r, "revision");
    b.cancellationReason = r.optional<QString>("cancellationReason");
    b.createdAt = CitavoJson::requiredDate(r, "createdAt");
    b.updatedAt = CitavoJson::requiredDate(r, "updatedAt");
    return b;
}

QJsonObject CitavoMeetingOutcome::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("bookingId", bookingId)
        .set("opportunityId", opportunityId)
        .set("taskId", taskId)
        .set("opportunityRevision", opportunityRevision)
        .set("replayed", replayed);
}

CitavoMeetingOutcome CitavoMeetingOutcome::fromJson(const JsonReader& r)
{
    CitavoMeetingOutcome o;
    o.id = r.required<QString>("id");
    o.bookingId = r.required<QString>("bookingId");
    o.opportunityId = r.optional<QString>("opportunityId");
    o.taskId = r.optional<QString>("taskId");
    o.opportunityRevision = CitavoJson::optionalInteger(r, "opportunityRevision");
    o.replayed = r.required<bool>("replayed");
    return o;
}

// ---- errors -----------------------------------------------------------------------------------
CitavoIntegrationError CitavoIntegrationError::bookingCannotComplete(QString status)
{
    CitavoIntegrationError e(Kind::bookingCannotComplete);
    e.m_text = std::move(status);
    return e;
}

CitavoIntegrationError CitavoIntegrationError::server(int status, QString code, QString message)
{
    CitavoIntegrationError e(Kind::server);
    e.m_status = status;
    e.m_code = std::move(code);
    e.m_text = std::move(message);
    return e;
}

CitavoIntegrationError CitavoIntegrationError::bookingMismatch(QString answeredUID)
{
    CitavoIntegrationError e(Kind::bookingMismatch);
    // Kept for the caller to inspect; description() leaves this uid out of its text. It does count
    // in operator==, so mismatches with different uids are unequal.
    e.m_text = std::move(answeredUID);
    return e;
}

const std::vector<QString>& CitavoIntegrationError::requiredScopes()
{
    static const std::vector<QString> scopes{QStringLiteral("bookings:read"), QStringLiteral("bookings:write"),
                                             QStringLiteral("crm.meetings:write")};
    return scopes;
}

// Scopes are compared exactly, letter case included, and extra granted ones are ignored. With
// "bookings:read" alone granted, the message names "bookings:write, crm.meetings:write".
std::optional<CitavoIntegrationError> CitavoIntegrationError::missingScopes(const std::vector<QString>& granted)
{
    QStringList missing;
    for (const QString& scope : requiredScopes())
        if (std::find(granted.begin(), granted.end(), scope) == granted.end())
            missing.append(scope);
    if (missing.isEmpty())
        return std::nullopt;
    // requiredScopes() is in ascending order already; sorting keeps the message ordered even if a
    // scope is later added out of place.
    missing.sort();
    // Uses the server kind so that description() returns this text unchanged, although the check
    // itself makes no request.
    return server(403, QStringLiteral("CITAVO_SCOPES_MISSING"),
                  QStringLiteral("La API key necesita estos permisos: ") + missing.join(QStringLiteral(", "))
                      + QLatin1Char('.'));
}

QString CitavoIntegrationError::description() const
{
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new Kind without a text. The nine kinds all return inside the switch.
    switch (m_kind) {
    case Kind::bookingCannotComplete:
        return QStringLiteral("La reserva de Citavo está en estado «") + m_text
            + QStringLiteral("» y todavía no puede recibir el resultado.");
    case Kind::server:
        return m_text;
    case Kind::invalidAPIKey:
        return QStringLiteral("La API key de Citavo no tiene un formato válido.");
    case Kind::invalidBaseURL:
        return QStringLiteral("La dirección de Citavo no es válida. Usa HTTPS o localhost para desarrollo.");
    case Kind::credentialsMissing:
        return QStringLiteral("Conecta Citavo en Ajustes antes de enviar una reunión.");
    case Kind::invalidResponse:
        return QStringLiteral("Citavo devolvió una respuesta que Merivane no pudo interpretar.");
    case Kind::noMatchingBooking:
        return QStringLiteral("No se encontró una reserva de Citavo que coincida con esta reunión.");
    case Kind::meetingHasNoSummary:
        return QStringLiteral("Genera o escribe un resumen antes de enviarlo a Citavo.");
    case Kind::bookingMismatch:
        return QStringLiteral("Citavo respondió con otra reserva en lugar de la elegida; el resultado no se envió.");
    }
    return {};
}

QString CitavoError::description() const
{
    if (const auto* e = integration())
        return e->description();
    // The variant holds one of two types, so when integration() gives null the failure is a
    // transport one.
    return transport()->description;
}

// ---- credentials ------------------------------------------------------------------------------
Expected<QUrl, CitavoIntegrationError> CitavoCredentials::normalizedBaseURL(const QUrl& url)
{
    const auto invalid = unexpected(CitavoIntegrationError::invalidBaseURL());
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return invalid;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    const bool local = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && local))
        return invalid;
    // An address carrying a name or password is refused outright, not quietly stripped of it.
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return invalid;

    QUrl out = url;
    // Null strings remove each part together with its mark; an empty but non-null query would
    // leave a bare "?" at the end of the address.
    out.setUserInfo(QString());
    out.setQuery(QString());
    out.setFragment(QString());
    // Taken in encoded form so that an escaped slash, "%2F", is not mistaken for a separator.
    // "/v2//" ends as "/v2", while "/" ends empty and gets the default path.
    QString path = out.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/api/v1");
    // Strict mode reads the path as already encoded. The default mode takes "%" literally and
    // would turn "%2F" into "%252F".
    out.setPath(path, QUrl::StrictMode);
    if (!out.isValid() || out.isRelative())
        return invalid;
    return out;
}

Expected<CitavoCredentials, CitavoIntegrationError> CitavoCredentials::make(const QString& apiKey, const QUrl& baseURL)
{
    // The key is checked first, so a bad key is reported even when the address is also bad.
    const QString key = apiKey.trimmed();
    // The length is counted after trimming and includes the 8 characters of the prefix, so at
    // least 52 must follow it. This tests the form only; whether the service accepts the key is
    // not known here.
    if (!key.startsWith(QLatin1String(liveKeyPrefix)) || TextUtils::characterCount(key) < minimumKeyLength)
        return unexpected(CitavoIntegrationError::invalidAPIKey());
    auto base = normalizedBaseURL(baseURL);
    if (!base)
        return unexpected(base.error());
    CitavoCredentials c;
    c.m_apiKey = key;
    c.m_baseURL = *base;
    return c;
}

Expected<CitavoCredentials, CitavoIntegrationError> CitavoCredentials::make(const QString& apiKey,
                                                                          const QString& baseURLString)
{
    const QString text = baseURLString.trimmed();
    // Strict parsing refuses malformed text that the default tolerant mode would try to repair.
    // Text that parses can still fail later: "example.com" is a valid relative URL, which
    // normalizedBaseURL turns away for having no scheme.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return unexpected(CitavoIntegrationError::invalidBaseURL());
    return make(apiKey, url);
}

CitavoCredentials CitavoCredentials::stored(QString apiKey, QUrl baseURL)
{
    CitavoCredentials c;
    c.m_apiKey = std::move(apiKey);
    c.m_baseURL = std::move(baseURL);
    return c;
}

QJsonObject CitavoCredentials::toJson() const
{
    // The address is written fully encoded so that its escapes survive the strict parse in
    // fromJson.
    return JsonWriter().set("apiKey", m_apiKey).set("baseURL", m_baseURL.toString(QUrl::FullyEncoded));
}

CitavoCredentials CitavoCredentials::fromJson(const JsonReader& r)
{
    CitavoCredentials c;
    c.m_apiKey = r.required<QString>("apiKey");
    c.m_baseURL = QUrl(r.required<QString>("baseURL"), QUrl::StrictMode);
    // Validity is all that is tested: the key's form and the https rule are not applied again.
    // Unlike make, a failure here throws, as in the other fromJson methods.
    if (!c.m_baseURL.isValid())
        throw JsonError(r.pathOf("baseURL"), QStringLiteral("Dirección inválida"));
    return c;
}
