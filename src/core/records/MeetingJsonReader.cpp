#include "MeetingJsonReader.h"

#include "JsonText.h"
#include "MeetingFields.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

// Equal to the Qt path or decline: every function here returns false as soon as it
// meets anything it is not sure Qt's parser and Meeting::fromJson read to the same
// value (it never guesses), and the caller then reads the bytes that way.
namespace MeetingJsonReader {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the UTF-8 sequence at p (its first byte not ASCII), when it is
// strictly valid (no overlong form, no surrogate, nothing past U+10FFFF); else 0.
int utf8Sequence(const uchar* p, const uchar* end)
{
    const auto follows = [&](int i, uchar low = 0x80, uchar high = 0xBF) {
        return end - p > i && p[i] >= low && p[i] <= high;
    };
    const uchar b = p[0];
    if (b >= 0xC2 && b <= 0xDF)
        return follows(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF)
        return follows(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) && follows(2) ? 3 : 0;
    if (b >= 0xF0 && b <= 0xF4)
        return follows(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) && follows(2) && follows(3) ? 4 : 0;
    return 0;
}

// Whether a string's unescaped bytes are text as they stand: no control
// character, strictly valid UTF-8. `ascii` tells whether all are ASCII.
bool validText(const char* from, const char* end, bool& ascii)
{
    ascii = true;
    const auto* p = reinterpret_cast<const uchar*>(from);
    const auto* const e = reinterpret_cast<const uchar*>(end);
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 highs = 0x8080808080808080ull;
    while (p < e) {
        // Eight plain ASCII bytes at a time (none with its high bit, none below 0x20):
        // a transcript is mostly such.
        if (e - p >= 8) {
            quint64 v;
            std::memcpy(&v, p, sizeof v);
            if (((v | ((v - ones * 0x20) & ~v)) & highs) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x20)
            return false;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        ascii = false;
        const int n = utf8Sequence(p, e);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The character an escape stands for (p just past its backslash, moved past it):
// JSON's own escapes only, \u of no surrogate (our saver writes a lone one so).
bool unescape(const char*& p, const char* end, char32_t& out)
{
    const char e = *p++;
    switch (e) {
    case '"': case '\\': case '/': out = char32_t(e); return true;
    case 'b': out = '\b'; return true;
    case 'f': out = '\f'; return true;
    case 'n': out = '\n'; return true;
    case 'r': out = '\r'; return true;
    case 't': out = '\t'; return true;
    case 'u': break;
    default: return false;
    }
    if (end - p < 4)
        return false;
    out = 0;
    for (int i = 0; i < 4; ++i, ++p) {
        const char h = *p;
        const int digit = isDigit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
        if (digit < 0)
            return false;
        out = out << 4 | char32_t(digit);
    }
    return out < 0xD800 || out > 0xDFFF;
}

// A whole number of up to fifteen digits over a power of ten up to 10^22: both
// are exact doubles, so their quotient is the number correctly rounded.
bool quickNumber(std::string_view digits, int fractionDigits, double& out)
{
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits.size() > 15)
        return false;
    quint64 whole = 0;
    for (char c : digits)
        whole = whole * 10 + quint64(c - '0');
    out = double(whole) / powers[fractionDigits];
    return true;
}

// The bytes of a document, read in order.
class Cursor {
public:
    Cursor(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    // `c` next, past white space: taken.
    bool take(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    bool boolean(bool& out)
    {
        skipSpace();
        for (const std::string_view word : {std::string_view("true"), std::string_view("false")}) {
            if (size_t(m_end - m_p) >= word.size() && std::memcmp(m_p, word.data(), word.size()) == 0) {
                m_p += word.size();
                out = word.size() == 4;
                return true;
            }
        }
        return false;
    }
    bool number(double& out);
    bool string(QString& out);
    // A string without escapes, its bytes as they are (a key, an identifier, a raw value).
    bool plain(std::string_view& out)
    {
        bool escaped = false;
        const char* begin = nullptr;
        const char* close = nullptr;
        if (!take('"') || !span(begin, close, escaped) || escaped)
            return false;
        out = std::string_view(begin, size_t(close - begin));
        return true;
    }
    // '[' elements ']', `element()` reading each.
    template <typename F>
    bool array(F&& element)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!element())
                return false;
        } while (take(','));
        return take(']');
    }
    // '{' members '}', `member(key)` reading each value.
    template <typename F>
    bool object(F&& member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::string_view key;
            if (!plain(key) || !take(':') || !member(key))
                return false;
        } while (take(','));
        return take('}');
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool span(const char*& begin, const char*& close, bool& escaped);
    bool decodeEscaped(const char* from, const char* end, QString& out);

    const char* m_p;
    const char* const m_end;
    std::string m_decoded; // a string with escapes, decoded to UTF-8
};

// Past an opening quote: the string's bytes up to its closing quote, and whether
// any is escaped; the cursor moves past the closing quote.
bool Cursor::span(const char*& begin, const char*& close, bool& escaped)
{
    begin = m_p;
    const char* p = m_p;
    while (true) {
        p = JsonDetail::nextQuoteOrBackslash(p, m_end);
        if (p == m_end)
            return false;
        if (*p == '"')
            break;
        escaped = true;
        if (m_end - p < 2)
            return false;
        p += 2; // an escaped quote or backslash never ends the string
    }
    close = p;
    m_p = p + 1;
    return true;
}

bool Cursor::decodeEscaped(const char* from, const char* const end, QString& out)
{
    m_decoded.clear();
    while (from < end) {
        const auto* backslash = static_cast<const char*>(std::memchr(from, '\\', size_t(end - from)));
        const char* const run = backslash ? backslash : end;
        bool ascii = true;
        if (!validText(from, run, ascii))
            return false;
        m_decoded.append(from, run);
        if (!backslash)
            break;
        from = backslash + 1;
        char32_t c = 0;
        if (!unescape(from, end, c))
            return false;
        appendUtf8(m_decoded, c);
    }
    out = QString::fromUtf8(m_decoded.data(), qsizetype(m_decoded.size()));
    return true;
}

bool Cursor::string(QString& out)
{
    bool escaped = false;
    const char* begin = nullptr;
    const char* close = nullptr;
    if (!take('"') || !span(begin, close, escaped))
        return false;
    if (escaped)
        return decodeEscaped(begin, close, out);
    bool ascii = true;
    if (!validText(begin, close, ascii))
        return false;
    out = ascii ? QString::fromLatin1(begin, close - begin) : QString::fromUtf8(begin, close - begin);
    return true;
}

// JSON's number grammar only. Qt's parser keeps a whole number of the 64-bit range
// as an integer, whose double has no negative zero.
bool Cursor::number(double& out)
{
    skipSpace();
    const char* const start = m_p;
    const char* p = m_p;
    const auto digits = [&] {
        const char* const first = p;
        while (p != m_end && isDigit(*p))
            ++p;
        return std::string_view(first, size_t(p - first));
    };
    const bool negative = p != m_end && *p == '-';
    p += negative;
    const std::string_view whole = digits();
    if (whole.empty() || (whole.size() > 1 && whole[0] == '0'))
        return false;
    std::string_view fraction;
    if (p != m_end && *p == '.') {
        ++p;
        fraction = digits();
        if (fraction.empty())
            return false;
    }
    const bool exponent = p != m_end && (*p == 'e' || *p == 'E');
    if (exponent) {
        ++p;
        if (p != m_end && (*p == '+' || *p == '-'))
            ++p;
        if (digits().empty())
            return false;
    }
    if (p == m_end)
        return false;
    double d = 0;
    const std::string joined = exponent ? std::string() : std::string(whole) + std::string(fraction);
    if (exponent || !quickNumber(joined, int(fraction.size()), d)) {
        const auto [end, error] = std::from_chars(start + negative, p, d);
        if (error != std::errc() || end != p || !std::isfinite(d))
            return false;
    }
    out = d == 0 ? 0.0 : negative ? -d : d;
    m_p = p;
    return true;
}

// ---- values -------------------------------------------------------------------------------------
// read(in, value): the next value into `value`, as JsonCodec decodes it.

template <typename T>
bool read(Cursor&, T&)
{
    return false; // a type read only by the Qt path (the sales analysis, the brief)
}
bool read(Cursor& in, QString& out) { return in.string(out); }
bool read(Cursor& in, bool& out) { return in.boolean(out); }
bool read(Cursor& in, double& out) { return in.number(out); }

bool read(Cursor& in, float& out)
{
    double d = 0;
    if (!in.number(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return false;
    out = float(d);
    return true;
}

bool read(Cursor& in, Timestamp& out) { return in.number(out.seconds); }

bool read(Cursor& in, QUuid& out)
{
    std::string_view text;
    if (!in.plain(text))
        return false;
    const auto id = JsonDetail::uuidFromCanonical(QByteArrayView(text.data(), qsizetype(text.size())));
    if (id)
        out = *id;
    return id.has_value();
}

template <JsonEnum E>
bool read(Cursor& in, E& out)
{
    std::string_view raw;
    if (!in.plain(raw))
        return false;
    for (const auto& [value, name] : JsonEnumTable<E>::table()) {
        if (name == QLatin1String(raw.data(), qsizetype(raw.size()))) {
            out = value;
            return true;
        }
    }
    return false;
}

template <typename T>
bool read(Cursor& in, std::optional<T>& out)
{
    T value{};
    if (!read(in, value))
        return false;
    out = std::move(value);
    return true;
}

template <typename T>
bool read(Cursor& in, Rare<T>& out)
{
    T value{};
    if (!read(in, value))
        return false;
    out = std::move(value);
    return true;
}

template <typename T>
bool read(Cursor& in, std::vector<T>& out)
{
    return in.array([&] { return read(in, out.emplace_back()); });
}

bool read(Cursor& in, QStringList& out)
{
    return in.array([&] { return read(in, out.emplace_back()); });
}

// ---- records ------------------------------------------------------------------------------------

// A record's keys, in the order of its fields: each may be read once, and the
// record is read only when all the required ones were.
template <size_t N>
class Keys {
public:
    Keys(std::array<std::string_view, N> names, quint32 required) : m_names(names), m_required(required) {}

    // The key's place, or -1 for one not of the record or seen already.
    int take(std::string_view key)
    {
        for (size_t i = 0; i < N; ++i) {
            if (m_names[i] == key) {
                if (m_seen >> i & 1)
                    return -1;
                m_seen |= 1u << i;
                return int(i);
            }
        }
        return -1;
    }
    bool complete() const { return (m_seen & m_required) == m_required; }

private:
    std::array<std::string_view, N> m_names;
    quint32 m_required;
    quint32 m_seen = 0;
};

bool read(Cursor& in, TranscriptSegment& s)
{
    Keys<6> keys({"id", "speaker", "text", "startTime", "duration", "confidence"}, 0b111111);
    return in.object([&](std::string_view key) {
        switch (keys.take(key)) {
        case 0: return read(in, s.id);
        case 1: return read(in, s.speaker);
        case 2: return read(in, s.text);
        case 3: return read(in, s.startTime);
        case 4: return read(in, s.duration);
        case 5: return read(in, s.confidence);
        default: return false;
        }
    }) && keys.complete();
}

bool read(Cursor& in, Participant& p)
{
    Keys<4> keys({"id", "name", "email", "company"}, 0b0011);
    return in.object([&](std::string_view key) {
        switch (keys.take(key)) {
        case 0: return read(in, p.id);
        case 1: return read(in, p.name);
        case 2: return read(in, p.email);
        case 3: return read(in, p.company);
        default: return false;
        }
    }) && keys.complete();
}

bool read(Cursor& in, ActionItem& a)
{
    Keys<5> keys({"id", "title", "owner", "dueDate", "isCompleted"}, 0b10011);
    return in.object([&](std::string_view key) {
        switch (keys.take(key)) {
        case 0: return read(in, a.id);
        case 1: return read(in, a.title);
        case 2: return read(in, a.owner);
        case 3: return read(in, a.dueDate);
        case 4: return read(in, a.isCompleted);
        default: return false;
        }
    }) && keys.complete();
}

bool read(Cursor& in, MeetingSummary& s)
{
    Keys<7> keys({"markdown", "decisions", "actionItems", "topics", "followUpEmail", "generatedAt", "generator"},
                 0b1111111);
    return in.object([&](std::string_view key) {
        switch (keys.take(key)) {
        case 0: return read(in, s.markdown);
        case 1: return read(in, s.decisions);
        case 2: return read(in, s.actionItems);
        case 3: return read(in, s.topics);
        case 4: return read(in, s.followUpEmail);
        case 5: return read(in, s.generatedAt);
        case 6: return read(in, s.generator);
        default: return false;
        }
    }) && keys.complete();
}

bool read(Cursor& in, CitavoSyncReceipt& c)
{
    Keys<5> keys({"bookingUID", "bookingTitle", "outcomeID", "payloadFingerprint", "syncedAt"}, 0b11111);
    return in.object([&](std::string_view key) {
        switch (keys.take(key)) {
        case 0: return read(in, c.bookingUID);
        case 1: return read(in, c.bookingTitle);
        case 2: return read(in, c.outcomeID);
        case 3: return read(in, c.payloadFingerprint);
        case 4: return read(in, c.syncedAt);
        default: return false;
        }
    }) && keys.complete();
}

// ---- the meeting --------------------------------------------------------------------------------

template <auto A, auto B>
inline constexpr bool sameMember = false;
template <auto A>
inline constexpr bool sameMember<A, A> = true;

// One key of the meeting, a field of the table: into the meeting, or apart where
// Meeting::fromJson reads it apart (Apart).
template <typename R>
bool readField(Cursor& in, const R& row, Meeting& m, Apart& apart)
{
    constexpr auto member = MeetingFields::Row<R>::member;
    if constexpr (sameMember<member, &Meeting::directoryName>)
        return read(in, apart.directoryName);
    else if constexpr (sameMember<member, &Meeting::transcript>)
        return read(in, apart.transcript);
    else if constexpr (sameMember<member, &Meeting::transcriptSegments>)
        return read(in, apart.segments);
    else if constexpr (sameMember<member, &Meeting::modifiedAt>)
        return read(in, apart.modifiedAt);
    else
        return read(in, row.of(m));
}

// The rows' places of the keys Meeting::fromJson requires.
quint64 requiredRows()
{
    quint64 mask = 0;
    size_t i = 0;
    MeetingFields::forEach([&](const auto& row) {
        for (const char* key : {"id", "title", "startedAt"})
            mask |= quint64(std::strcmp(row.name, key) == 0) << i;
        ++i;
    });
    return mask;
}

bool readMeeting(Cursor& in, Meeting& m, Apart& apart)
{
    static_assert(MeetingFields::count <= 64);
    quint64 seen = 0;
    const bool whole = in.object([&](std::string_view key) {
        bool ok = false;
        size_t i = 0;
        MeetingFields::forEach([&](const auto& row) {
            if (key == row.name && !(seen >> i & 1)) {
                seen |= quint64(1) << i;
                ok = readField(in, row, m, apart);
            }
            ++i;
        });
        return ok;
    });
    const quint64 required = requiredRows();
    return whole && in.atEnd() && (seen & required) == required;
}

} // namespace

std::optional<Meeting> read(QByteArrayView data, TextScratch* texts)
{
    Cursor in(data.data(), data.data() + data.size());
    Meeting m{Meeting::ToBeRead{}}; // its identifier is required, its directory settled
    Apart apart;
    if (!readMeeting(in, m, apart))
        return std::nullopt;
    settle(m, apart, texts);
    return m;
}

void settle(Meeting& m, const Apart& apart, TextScratch* scratch)
{
    // The name becomes a path component under the library: a value that could
    // point elsewhere (or at the meetings directory itself) is not taken.
    const auto& directory = apart.directoryName;
    m.directoryName = directory && Meeting::isSafeDirectoryName(*directory) ? *directory : Meeting::defaultDirectoryName(m.id);
    // A transcript that is its segments' lines is kept as them, not a second time.
    m.transcriptSegments = CompactSegments(apart.segments, scratch);
    m.transcript = CompactText::linesOf(apart.transcript, apart.segments, m.transcriptSegments, scratch);
    m.modifiedAt = apart.modifiedAt.value_or(m.endedAt.value_or(m.startedAt));
}

} // namespace MeetingJsonReader
