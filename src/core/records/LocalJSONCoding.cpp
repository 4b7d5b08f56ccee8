#include "LocalJSONCoding.h"

#include "JsonText.h"

#include <QRegularExpression>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QString JsonError::description() const
{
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

namespace {

constexpr double twoTo63 = 9223372036854775808.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The integer that Qt's parser makes of one number token, when the token's own
// value differs from it; nothing when it keeps the token exactly or keeps a double.
std::optional<qint64> alteredInteger(std::string_view token)
{
    std::string_view rest = token;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative)
        rest.remove_prefix(1);
    std::string intDigits, fracDigits;
    while (!rest.empty() && isDigit(rest.front())) {
        intDigits += rest.front();
        rest.remove_prefix(1);
    }
    bool plain = true;
    if (!rest.empty() && rest.front() == '.') {
        plain = false;
        rest.remove_prefix(1);
        while (!rest.empty() && isDigit(rest.front())) {
            fracDigits += rest.front();
            rest.remove_prefix(1);
        }
    }
    long exponent = 0;
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
        plain = false;
        rest.remove_prefix(1);
        bool expNegative = false;
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
            expNegative = rest.front() == '-';
            rest.remove_prefix(1);
        }
        while (!rest.empty() && isDigit(rest.front())) {
            exponent = std::min<long>(exponent * 10 + (rest.front() - '0'), 1000000);
            rest.remove_prefix(1);
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (intDigits.empty() || !rest.empty())
        return std::nullopt; // not a number: the parser has refused the document already

    std::string digits = intDigits + fracDigits;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // A plain integer of the range is kept exactly.
    if (plain) {
        const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
        if (digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit))
            return std::nullopt;
    }
    const double d = std::strtod(std::string(token).c_str(), nullptr);
    if (!(d == std::floor(d) && d >= -twoTo63 && d < twoTo63))
        return std::nullopt; // kept as a double
    const qint64 made = static_cast<qint64>(d);
    if (digits.empty())
        return made == 0 ? std::nullopt : std::optional<qint64>(made);

    // The token's exact value as decimal digits, when it is a whole number.
    const long shift = exponent - long(fracDigits.size());
    if (shift > 40)
        return made; // far outside the range, yet the parser kept an integer
    if (shift < 0) {
        const size_t drop = size_t(-shift);
        if (drop >= digits.size() || digits.find_first_not_of('0', digits.size() - drop) != std::string::npos)
            return made; // not a whole number
        digits.resize(digits.size() - drop);
    } else {
        digits.append(size_t(shift), '0');
    }
    const std::string exact = (negative ? "-" : "") + digits;
    if (exact == std::to_string(made))
        return std::nullopt;
    return made;
}

} // namespace

bool DocumentNumbers::altered(qint64 value)
{
    if (!m_scanned) {
        m_scanned = true;
        const char* p = m_text.constData();
        const char* const end = p + m_text.size();
        while (p < end) {
            if (*p == '"') {
                for (++p; p < end && *p != '"'; ++p)
                    if (*p == '\\')
                        ++p;
                ++p;
            } else if (*p == '-' || isDigit(*p)) {
                const char* start = p;
                for (++p; p < end && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-'); ++p) {
                }
                if (auto made = alteredInteger(std::string_view(start, size_t(p - start))))
                    m_altered.push_back(*made);
            } else {
                ++p;
            }
        }
    }
    return std::find(m_altered.begin(), m_altered.end(), value) != m_altered.end();
}

qint64 exactInteger(const QJsonValue& v, const QString& path, const JsonContext* context)
{
    if (!v.isDouble())
        typeMismatch(path, "número entero");
    // toInteger gives the stored integer exactly, or the fallback for a fraction or a
    // value outside the range.
    const qint64 n = v.toInteger(0);
    const double d = v.toDouble();
    if (n == 0 && d != 0)
        throw JsonError(path, QStringLiteral("El número no cabe en un entero: ") + QString::number(d, 'g', 17));
    if (context && context->numbers && context->numbers->altered(n))
        throw JsonError(path, QStringLiteral("El número no cabe exactamente en un entero: cerca de ") + QString::number(n));
    return n;
}
} // namespace JsonDetail

float JsonCodec<float>::decode(const QJsonValue& v, const QString& path)
{
    const double d = JsonCodec<double>::decode(v, path);
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        throw JsonError(path, QStringLiteral("El número no cabe en el campo: ") + QString::number(d));
    return static_cast<float>(d);
}

QJsonValue JsonCodec<float>::encode(float f)
{
    if (!std::isfinite(f))
        JsonDetail::finiteOrThrow(static_cast<double>(f));
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, f);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

Timestamp JsonCodec<Timestamp>::decode(const QJsonValue& v, const QString& path)
{
    if (v.isDouble())
        return Timestamp{v.toDouble()};
    const QString text = JsonCodec<QString>::decode(v, path);
    if (auto t = Timestamp::parseIso8601(text))
        return *t;
    throw JsonError(path, LocalJSONCoding::invalidDateMessage(text));
}

namespace {
char16_t unitOf(QChar c) { return c.unicode(); }
char16_t unitOf(char c) { return char16_t(uchar(c)); }

// 8-4-4-4-12 hexadecimal digits, and nothing else.
template <typename View>
bool canonicalUuid(View text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = unitOf(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// The identifier a canonical form (canonicalUuid) writes, read digit by digit.
template <typename View>
QUuid fromCanonical(View text)
{
    const auto digit = [](char16_t c) { return uint(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10); };
    uchar bytes[16];
    size_t b = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        if (unitOf(text[i]) == u'-')
            continue; // the dashes fall between pairs of digits
        bytes[b++] = uchar(digit(unitOf(text[i])) << 4 | digit(unitOf(text[i + 1])));
        ++i;
    }
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9], bytes[10],
                 bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}
} // namespace

std::optional<QUuid> JsonDetail::uuidFromCanonical(QByteArrayView text)
{
    if (!canonicalUuid(text))
        return std::nullopt;
    return fromCanonical(text);
}

QUuid JsonCodec<QUuid>::decode(const QJsonValue& v, const QString& path)
{
    // Every segment of a transcript has one: the common form is checked and read by hand.
    if (v.isString()) {
        const QString text = v.toString();
        if (canonicalUuid(text))
            return fromCanonical(text);
    }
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

} // namespace LocalJSONCoding

// Looked for sixteen or eight bytes at a time: a transcript's document is mostly
// long strings with neither.
const char* JsonDetail::nextQuoteOrBackslash(const char* from, const char* const end)
{
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    for (; end - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto found = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes))));
        if (found)
            return from + std::countr_zero(found);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr quint64 ones = 0x0101010101010101ull;
        constexpr quint64 highs = 0x8080808080808080ull;
        for (; end - from >= 8; from += 8) {
            quint64 v;
            std::memcpy(&v, from, sizeof v);
            const quint64 quote = v ^ (ones * quint8('"'));
            const quint64 backslash = v ^ (ones * quint8('\\'));
            // A byte that is zero sets its high bit here, and the lowest bit set is
            // always such a byte (a false one can only follow a true one).
            const quint64 found = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs;
            if (found)
                return from + std::countr_zero(found) / 8;
        }
    }
    while (from < end && *from != '"' && *from != '\\')
        ++from;
    return from;
}

namespace LocalJSONCoding {

namespace {
// Qt's parser takes a string without escapes in one piece, but one with any
// escape a character at a time into a growing string: a transcript, a line break
// escaped on every line, spends most of its parse there. This copy has the
// escapes of control characters and of "/" replaced by the characters themselves,
// which the parser takes as they are, so its strings are the same; \", \\ and
// \u stay. Empty when there is nothing to replace. A copy that does not parse is
// dropped: errors are always told from the bytes as they were.
QByteArray withPlainEscapes(const QByteArray& data)
{
    const char* from = data.constData();
    const char* const end = from + data.size();
    if (!std::memchr(from, '\\', size_t(data.size())))
        return {};
    QByteArray out(data.size(), Qt::Uninitialized);
    char* to = out.data();
    bool inString = false;
    bool replaced = false;
    while (from < end) {
        const char* const special = JsonDetail::nextQuoteOrBackslash(from, end);
        std::memcpy(to, from, size_t(special - from));
        to += special - from;
        from = special;
        if (from == end)
            break;
        const char c = *from++;
        *to++ = c;
        if (c == '"') {
            inString = !inString;
        } else if (inString && from < end) {
            const char e = *from++;
            const char plain = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b'
                             : e == 'f' ? '\f' : e == '/' ? '/' : 0;
            if (plain) {
                to[-1] = plain;
                replaced = true;
            } else {
                *to++ = e; // kept, and never taken as the string's end or as an escape
            }
        }
    }
    if (!replaced)
        return {};
    out.truncate(to - out.constData());
    return out;
}
} // namespace

Expected<QJsonValue, JsonError> parseDocument(const QByteArray& data)
{
    if (const QByteArray plain = withPlainEscapes(data); !plain.isEmpty()) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(plain, &err);
        if (err.error == QJsonParseError::NoError)
            return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError)
        return unexpected(JsonError(QString(), QStringLiteral("JSON ilegible: ") + err.errorString()
                                                   + QStringLiteral(" (posición ") + QString::number(err.offset) + QLatin1Char(')')));
    if (doc.isObject())
        return QJsonValue(doc.object());
    return QJsonValue(doc.array());
}

QString invalidDateMessage(const QString& text) { return QStringLiteral("Fecha ISO 8601 inválida: ") + text; }

} // namespace LocalJSONCoding
