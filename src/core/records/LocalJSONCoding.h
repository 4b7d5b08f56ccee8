#pragma once
// How every JSON document of the local library is written and read:
// pretty-printed, keys sorted, "/" never escaped, dates as seconds since
// 2001-01-01T00:00:00Z (ISO 8601 accepted on reading), UUIDs upper case,
// optional values left out, unknown keys ignored.
//
// Records implement
//     QJsonObject toJson() const;                 // may throw JsonError (non-finite number)
//     static T fromJson(const JsonReader& r);     // throws JsonError
// Enumerations declare their raw values once with MERIVANE_JSON_ENUM.
#include "Rare.h"
#include "Timestamp.h"
#include "base/Expected.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// A decoding or encoding failure: where it happened and why.
class JsonError : public std::exception {
public:
    JsonError() = default;
    JsonError(QString path, QString message) : m_path(std::move(path)), m_message(std::move(message)) {}

    const QString& path() const { return m_path; }       // e.g. "segments[2].speaker"
    const QString& message() const { return m_message; } // the reason alone
    QString description() const;                          // reason, with the path when there is one
    const char* what() const noexcept override { return "JsonError"; }

private:
    QString m_path;
    QString m_message;
};

namespace JsonPath {
inline QString key(const QString& base, const QString& key) { return base.isEmpty() ? key : base + QLatin1Char('.') + key; }
inline QString index(const QString& base, qsizetype i) { return base + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'); }
} // namespace JsonPath

// ---- enumerations with raw values -------------------------------------------------------
template <typename E>
struct JsonEnumTable; // specialised by MERIVANE_JSON_ENUM

#define MERIVANE_JSON_ENUM(E, ...)                                                                                  \
    template <>                                                                                                     \
    struct JsonEnumTable<E> {                                                                                       \
        static const std::vector<std::pair<E, QString>>& table()                                                   \
        {                                                                                                           \
            static const std::vector<std::pair<E, QString>> t{__VA_ARGS__};                                         \
            return t;                                                                                               \
        }                                                                                                           \
    }

template <typename E>
concept JsonEnum = requires { JsonEnumTable<E>::table(); };

template <JsonEnum E>
QString rawValue(E e)
{
    for (const auto& [v, raw] : JsonEnumTable<E>::table())
        if (v == e)
            return raw;
    return {};
}

// Exact, case-sensitive match of a raw value.
template <JsonEnum E>
std::optional<E> enumFromRawValue(const QString& raw)
{
    for (const auto& [v, r] : JsonEnumTable<E>::table())
        if (r == raw)
            return v;
    return std::nullopt;
}

// Every case, in declaration order.
template <JsonEnum E>
std::vector<E> allCases()
{
    std::vector<E> out;
    for (const auto& [v, raw] : JsonEnumTable<E>::table())
        out.push_back(v);
    return out;
}

// ---- value codecs ---------------------------------------------------------------------------
class JsonReader;

template <typename T>
concept JsonRecord = requires(const T& t, const JsonReader& r) {
    { t.toJson() } -> std::same_as<QJsonObject>;
    { T::fromJson(r) } -> std::same_as<T>;
};

template <typename T, typename Enable = void>
struct JsonCodec;

class TextScratch;
namespace JsonDetail {
class DocumentNumbers;
}

// What the decoding of one document hands to each value it reads (the codecs that
// use it take it as a third argument): its parse's altered integers, the room of
// the calling thread for the long texts it packs, and the time of reading when the
// reader gave one (a missing date that means "when read" takes it). Values decoded
// without one (a value not read from a document) have their integers taken as Qt's
// parser gave them.
struct JsonContext {
    JsonDetail::DocumentNumbers* numbers = nullptr;
    TextScratch* texts = nullptr;
    std::optional<Timestamp> readAt;
};

namespace JsonDetail {
[[noreturn]] void typeMismatch(const QString& path, const char* expected);
double finiteOrThrow(double d);
// The value as a signed 64-bit integer, exactly as the document wrote it; throws
// when it is not a whole number of that range.
qint64 exactInteger(const QJsonValue& v, const QString& path, const JsonContext* context);

// JsonCodec<T>::decode, given the context when the codec takes one.
template <typename T>
T decodeIn(const QJsonValue& v, const QString& path, const JsonContext* context)
{
    if constexpr (requires { JsonCodec<T>::decode(v, path, context); })
        return JsonCodec<T>::decode(v, path, context);
    else
        return JsonCodec<T>::decode(v, path);
}

// The value decoded, the path that a failure names made only on failure (decoded
// again with it): most values read fine, and making a path for each is a good
// part of reading a long transcript. Decoding has no side effects.
template <typename T, typename MakePath>
T decodeNamingOnFailure(const QJsonValue& v, const MakePath& makePath, const JsonContext* context = nullptr)
{
    try {
        return decodeIn<T>(v, QString(), context);
    } catch (const JsonError&) {
    }
    return decodeIn<T>(v, makePath(), context);
}

// Qt's parser hands over a whole number in the 64-bit range as an integer even
// when the text said otherwise: -9223372036854775809 arrives as the smallest
// integer and 9007199254740993.0 as 9007199254740992. Given in the context,
// exactInteger refuses every integer that such a number of its document turned
// into (the text is scanned only when an integer is asked for).
class DocumentNumbers {
public:
    explicit DocumentNumbers(const QByteArray& text) : m_text(text) {}
    DocumentNumbers(const DocumentNumbers&) = delete;
    DocumentNumbers& operator=(const DocumentNumbers&) = delete;

    bool altered(qint64 value);

private:
    const QByteArray& m_text;
    bool m_scanned = false;
    std::vector<qint64> m_altered;
};
} // namespace JsonDetail

template <>
struct JsonCodec<QString> {
    static QString decode(const QJsonValue& v, const QString& path)
    {
        if (!v.isString())
            JsonDetail::typeMismatch(path, "texto");
        return v.toString();
    }
    static QJsonValue encode(const QString& s) { return s; }
};

template <>
struct JsonCodec<bool> {
    static bool decode(const QJsonValue& v, const QString& path)
    {
        if (!v.isBool())
            JsonDetail::typeMismatch(path, "verdadero o falso");
        return v.toBool();
    }
    static QJsonValue encode(bool b) { return b; }
};

template <>
struct JsonCodec<double> {
    static double decode(const QJsonValue& v, const QString& path)
    {
        if (!v.isDouble())
            JsonDetail::typeMismatch(path, "número");
        return v.toDouble();
    }
    static QJsonValue encode(double d) { return JsonDetail::finiteOrThrow(d); }
};

// Single precision: written with the shortest digits that read back to the same float.
template <>
struct JsonCodec<float> {
    static float decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(float f);
};

// Integers are read and written exactly, never through a double: a number that is
// not a whole number of the field's range is a decoding error.
template <typename I>
struct JsonCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static_assert(std::is_signed_v<I> || sizeof(I) < sizeof(qint64), "JSON integers are read as signed 64-bit values");
    static I decode(const QJsonValue& v, const QString& path, const JsonContext* context = nullptr)
    {
        const qint64 n = JsonDetail::exactInteger(v, path, context);
        if (!std::in_range<I>(n))
            throw JsonError(path, QStringLiteral("El número no cabe en un entero: ") + QString::number(n));
        return static_cast<I>(n);
    }
    static QJsonValue encode(I i) { return QJsonValue(static_cast<qint64>(i)); }
};

template <>
struct JsonCodec<Timestamp> {
    static Timestamp decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(Timestamp t) { return JsonDetail::finiteOrThrow(t.seconds); }
};

template <>
struct JsonCodec<QUuid> {
    static QUuid decode(const QJsonValue& v, const QString& path);
    static QJsonValue encode(const QUuid& u);
};

template <>
struct JsonCodec<QUrl> {
    static QUrl decode(const QJsonValue& v, const QString& path);
    // Fully encoded: the pretty form decodes "%20" to a space, which the strict reader refuses.
    static QJsonValue encode(const QUrl& u) { return u.toString(QUrl::FullyEncoded); }
};

template <JsonEnum E>
struct JsonCodec<E> {
    static E decode(const QJsonValue& v, const QString& path)
    {
        const QString raw = JsonCodec<QString>::decode(v, path);
        if (auto e = enumFromRawValue<E>(raw))
            return *e;
        throw JsonError(path, QStringLiteral("Valor desconocido: ") + raw);
    }
    static QJsonValue encode(E e) { return rawValue(e); }
};

template <typename T>
struct JsonCodec<std::vector<T>> {
    static std::vector<T> decode(const QJsonValue& v, const QString& path, const JsonContext* context = nullptr)
    {
        if (!v.isArray())
            JsonDetail::typeMismatch(path, "lista");
        const QJsonArray a = v.toArray();
        std::vector<T> out;
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            out.push_back(JsonDetail::decodeNamingOnFailure<T>(a.at(i), [&] { return JsonPath::index(path, i); }, context));
        return out;
    }
    static QJsonValue encode(const std::vector<T>& list)
    {
        QJsonArray a;
        for (const auto& e : list)
            a.append(JsonCodec<T>::encode(e));
        return a;
    }
};

template <>
struct JsonCodec<QStringList> {
    static QStringList decode(const QJsonValue& v, const QString& path)
    {
        QStringList out;
        for (auto& s : JsonCodec<std::vector<QString>>::decode(v, path))
            out.append(std::move(s));
        return out;
    }
    static QJsonValue encode(const QStringList& l) { return QJsonArray::fromStringList(l); }
};

// A set: repeated members collapse into one on reading.
template <typename T>
struct JsonCodec<QSet<T>> {
    static QSet<T> decode(const QJsonValue& v, const QString& path, const JsonContext* context = nullptr)
    {
        QSet<T> out;
        for (auto& e : JsonCodec<std::vector<T>>::decode(v, path, context))
            out.insert(std::move(e));
        return out;
    }
    static QJsonValue encode(const QSet<T>& set)
    {
        QJsonArray a;
        for (const auto& e : set)
            a.append(JsonCodec<T>::encode(e));
        return a;
    }
};

template <JsonRecord T>
struct JsonCodec<T>;

// ---- reading records --------------------------------------------------------------------------
class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString path = {}, const JsonContext* context = nullptr)
        : m_object(std::move(object))
        , m_path(std::move(path))
        , m_context(context)
    {
    }

    // A JSON value that must be an object.
    static JsonReader fromValue(const QJsonValue& v, const QString& path, const JsonContext* context = nullptr)
    {
        if (!v.isObject())
            JsonDetail::typeMismatch(path, "objeto");
        return JsonReader(v.toObject(), path, context);
    }

    const QJsonObject& object() const { return m_object; }
    // The document's context, handed on to every value read; null for a value not read from one.
    const JsonContext* context() const { return m_context; }
    const QString& path() const { return m_path; }
    QString pathOf(const char* key) const { return JsonPath::key(m_path, QLatin1String(key)); }
    bool has(const char* key) const
    {
        const auto it = m_object.constFind(QLatin1String(key));
        return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
    }

    // Must be present and not null.
    template <typename T>
    T required(const char* key) const
    {
        const auto it = m_object.constFind(QLatin1String(key));
        if (it == m_object.constEnd())
            throw JsonError(pathOf(key), QStringLiteral("Falta la clave requerida: ") + QLatin1String(key));
        if (it->isNull())
            throw JsonError(pathOf(key), QStringLiteral("Valor nulo en una clave requerida: ") + QLatin1String(key));
        return decodeField<T>(*it, key);
    }

    // Missing or null: no value. Present with the wrong type: error.
    template <typename T>
    std::optional<T> optional(const char* key) const
    {
        const auto it = m_object.constFind(QLatin1String(key));
        if (it == m_object.constEnd() || it->isNull())
            return std::nullopt;
        return decodeField<T>(*it, key);
    }

    // Lenient: missing or null gives the default; a wrong type is still an error.
    template <typename T>
    T value(const char* key, T fallback) const
    {
        auto v = optional<T>(key);
        return v ? std::move(*v) : std::move(fallback);
    }

    // Lenient with a default computed only when needed.
    template <typename T, typename F>
    T valueOr(const char* key, F&& makeDefault) const
    {
        auto v = optional<T>(key);
        return v ? std::move(*v) : T(makeDefault());
    }

private:
    template <typename T>
    T decodeField(const QJsonValue& v, const char* key) const
    {
        return JsonDetail::decodeNamingOnFailure<T>(v, [&] { return pathOf(key); }, m_context);
    }

    QJsonObject m_object;
    QString m_path;
    const JsonContext* m_context = nullptr;
};

template <JsonRecord T>
struct JsonCodec<T> {
    static T decode(const QJsonValue& v, const QString& path, const JsonContext* context = nullptr)
    {
        return T::fromJson(JsonReader::fromValue(v, path, context));
    }
    static QJsonValue encode(const T& t) { return t.toJson(); }
};

// ---- writing records --------------------------------------------------------------------------
class JsonWriter {
public:
    template <typename T>
    JsonWriter& set(const char* key, const T& value)
    {
        m_object.insert(QLatin1String(key), JsonCodec<T>::encode(value));
        return *this;
    }
    // Left out when there is no value: a library file never holds null.
    template <typename T>
    JsonWriter& set(const char* key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(QLatin1String(key), JsonCodec<T>::encode(*value));
        return *this;
    }
    template <typename T>
    JsonWriter& set(const char* key, const Rare<T>& value)
    {
        if (value)
            m_object.insert(QLatin1String(key), JsonCodec<T>::encode(*value));
        return *this;
    }
    QJsonObject object() const { return m_object; }
    operator QJsonObject() const { return m_object; }

private:
    QJsonObject m_object;
};

// ---- documents ----------------------------------------------------------------------------------
namespace LocalJSONCoding {

// Pretty-printed, keys sorted, "/" as itself. Fails on a non-finite number; nothing is produced then.
Expected<QByteArray, JsonError> encodeDocument(const QJsonValue& value);

// Parses text into a JSON value (syntax errors only).
Expected<QJsonValue, JsonError> parseDocument(const QByteArray& data);

template <typename T>
Expected<QByteArray, JsonError> encode(const T& value)
{
    try {
        return encodeDocument(JsonCodec<T>::encode(value));
    } catch (const JsonError& e) {
        return unexpected(e);
    }
}

// `texts`: the calling thread's room for the long texts the value packs, when it reads many.
// `readAt`: the time of reading, for a missing date that means "when read" (the
// system's time when not given).
template <typename T>
Expected<T, JsonError> decode(const QByteArray& data, TextScratch* texts = nullptr,
                              std::optional<Timestamp> readAt = std::nullopt)
{
    auto parsed = parseDocument(data);
    if (!parsed)
        return unexpected(parsed.error());
    JsonDetail::DocumentNumbers numbers(data);
    const JsonContext context{&numbers, texts, readAt};
    try {
        return JsonDetail::decodeIn<T>(*parsed, QString(), &context);
    } catch (const JsonError& e) {
        return unexpected(e);
    }
}

// The message of a date that is neither a number nor an ISO 8601 date-time.
QString invalidDateMessage(const QString& text);

} // namespace LocalJSONCoding
