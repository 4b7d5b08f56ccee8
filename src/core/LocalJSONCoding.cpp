/*
 * Converts single values between C++ and JSON, and whole documents between QJsonValue and bytes.
 * The codecs here report bad input by throwing a JsonError, most often with the path of the value.
 * encodeDocument catches the one thrown by its finite check and returns it as an Expected, and
 * parseDocument returns its failures directly. Dates given as text, UUIDs and URLs pass through
 * the QString codec before their own check.
 */
#include "LocalJSONCoding.h"

#include <QRegularExpression>
#include <charconv>
#include <cstdlib>

QString JsonError::description() const
{
    // Errors about a whole document have no path, and then the message stands alone.
    if (m_path.isEmpty())
        return m_message;
    return m_message + QStringLiteral(" (en ") + m_path + QLatin1Char(')');
}

namespace JsonDetail {
void typeMismatch(const QString& path, const char* expected)
{
    throw JsonError(path, QStringLiteral("Tipo incorrecto: se esperaba ") + QString::fromUtf8(expected));
}

double finiteOrThrow(double d)
{
    if (!std::isfinite(d))
        throw JsonError(QString(), QStringLiteral("Número no finito: no se puede escribir en JSON"));
    return d;
}
} // namespace JsonDetail

float JsonCodec<float>::decode(const QJsonValue& v, const QString& path)
{
    const double d = JsonCodec<double>::decode(v, path);
    // The range is checked before the cast because converting a double that is too large to float
    // is undefined. For example, 1e39 is a finite double but exceeds the float maximum of about
    // 3.4e38, so it is refused.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        throw JsonError(path, QStringLiteral("El número no cabe en el campo: ") + QString::number(d));
    return static_cast<float>(d);
}

QJsonValue JsonCodec<float>::encode(float f)
{
    if (!std::isfinite(f))
        JsonDetail::finiteOrThrow(static_cast<double>(f));
    char buf[64];
    // to_chars gives the shortest text that reads back as the same float, so 0.1f is stored as 0.1
    // and not as 0.10000000149011612, which a plain cast to double would give. It writes no
    // terminator, but strtod needs one; 64 bytes leave room for it.
    const auto res = std::to_chars(buf, buf + sizeof buf, f);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

Timestamp JsonCodec<Timestamp>::decode(const QJsonValue& v, const QString& path)
{
    // A number is taken as the Timestamp's own value; anything else must decode as ISO 8601 text.
    if (v.isDouble())
        return Timestamp{v.toDouble()};
    const QString text = JsonCodec<QString>::decode(v, path);
    if (auto t = Timestamp::parseIso8601(text))
        return *t;
    throw JsonError(path, LocalJSONCoding::invalidDateMessage(text));
}

QUuid JsonCodec<QUuid>::decode(const QJsonValue& v, const QString& path)
{
    // QUuid::fromString also takes forms such as braces, so the pattern limits input to 8-4-4-4-12
    // hex digits in either case. encode writes the same form in upper case.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = JsonCodec<QString>::decode(v, path);
    if (!canonical.match(text).hasMatch())
        throw JsonError(path, QStringLiteral("Identificador UUID inválido: ") + text);
    return QUuid::fromString(text);
}

QJsonValue JsonCodec<QUuid>::encode(const QUuid& u) { return u.toString(QUuid::WithoutBraces).toUpper(); }

QUrl JsonCodec<QUrl>::decode(const QJsonValue& v, const QString& path)
{
    const QString text = JsonCodec<QString>::decode(v, path);
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw JsonError(path, QStringLiteral("URL inválida: ") + text);
    return url;
}

namespace LocalJSONCoding {

namespace {
void checkFinite(const QJsonValue& v)
{
    if (v.isDouble())
        JsonDetail::finiteOrThrow(v.toDouble());
    else if (v.isArray())
        for (const auto& e : v.toArray())
            checkFinite(e);
    else if (v.isObject())
        for (const auto& e : v.toObject())
            checkFinite(e);
}
} // namespace

Expected<QByteArray, JsonError> encodeDocument(const QJsonValue& value)
{
    try {
        // Checked before writing because Qt would write a non-finite number as null, and the value
        // would be lost without an error.
        checkFinite(value);
    } catch (const JsonError& e) {
        return unexpected(e);
    }
    QJsonDocument doc;
    if (value.isObject())
        doc.setObject(value.toObject());
    else if (value.isArray())
        doc.setArray(value.toArray());
    else
        return unexpected(JsonError(QString(), QStringLiteral("Un documento JSON debe ser un objeto o una lista")));
    // QJsonObject keeps its keys sorted and Qt never escapes "/".
    return doc.toJson(QJsonDocument::Indented);
}

Expected<QJsonValue, JsonError> parseDocument(const QByteArray& data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError)
        return unexpected(JsonError(QString(), QStringLiteral("JSON ilegible: ") + err.errorString()
                                                   + QStringLiteral(" (posición ") + QString::number(err.offset) + QLatin1Char(')')));
    // A successful parse yields an object or an array, so what is not an object is an array.
    if (doc.isObject())
        return QJsonValue(doc.object());
    return QJsonValue(doc.array());
}

QString invalidDateMessage(const QString& text) { return QStringLiteral("Fecha ISO 8601 inválida: ") + text; }

} // namespace LocalJSONCoding
