#include "MeetingLoadCache.h"

#include "base/Checksum.h"
#include "records/CompactText.h"
#include "records/LocalJSONCoding.h"
#include "records/MeetingFields.h"
#include "search/WordSlots.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The file: a header of headerSize bytes, then records and lists of changes in the
// order they were written. A list of changes names the list before it, and holds
// the words added to the shared list and the directory's entries added, moved or
// renamed (each record's key, content hash and place) and removed; the first
// holds everything. Numbers in the machine's own order: the file never leaves the
// machine, and another order fails the header check.
//   header: magic, format, header size, packed-form version, folding fingerprint,
//           context hash, last list's offset/size/checksum, where that list ends,
//           checksum of what precedes it
//   list:   previous list's offset/size/checksum (0 for the first), index of the
//           first word added, the words, the entries, the folder names removed;
//           an entry: its key, content hash, record's place and its head, which is
//           meeting.json without its long texts, the folded title, the sizes of
//           the record's parts with the checksums of the texts and of each list of
//           words, and the first bytes of the packed texts (their lengths)
//   record: the transcript's and the segments' packed forms, the phrase filter's
//           word pairs (its own form, under the texts' checksum) and the search's
//           and the filter's words (ascending positions, as LEB128 gaps).
// A launch lists the meetings from the heads alone, read with the list in one pass
// (after a reboot, heads beside their records' texts were a read from the disk each):
// the texts are checked once the list is shown, and the words when the indexes read them.

namespace {
constexpr char magic[8] = {'M', 'R', 'V', 'N', 'M', 'L', 'C', '\n'};
constexpr quint32 format = 7;
// The note that every record of a cache file was found intact (noteRecordsChecked()).
constexpr char checkedMark[8] = {'M', 'R', 'V', 'N', 'C', 'H', 'K', '\n'};
// Lists of changes in a chain: the next one appended holds everything again, so
// that a launch reads few of them.
constexpr int largestChain = 32;
// A file modified this recently may change again within its times' resolution
// without its key showing it.
constexpr qint64 settlingNs = qint64(2) * 1000 * 1000 * 1000;
constexpr qint64 headerSize = 128;
constexpr qint64 largestRecord = qint64(1) << 30;
// A list holds every meeting's head: some 2 KB each.
constexpr qint64 largestList = qint64(1) << 30;
const QString cacheFolderName = QStringLiteral("Merivane");

class Reader {
public:
    explicit Reader(QByteArrayView bytes, MeetingLoadCache::SharedStrings* shared = nullptr)
        : m_rest(bytes)
        , m_shared(shared)
    {
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_ok && m_rest.isEmpty(); }

    template <typename T>
    T number()
    {
        T value{};
        if (m_rest.size() < qsizetype(sizeof(T))) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_rest.constData(), sizeof(T));
        m_rest = m_rest.sliced(sizeof(T));
        return value;
    }
    QByteArrayView bytes(qint64 size)
    {
        if (!m_ok || size < 0 || size > m_rest.size()) {
            m_ok = false;
            return {};
        }
        const QByteArrayView out = m_rest.first(size);
        m_rest = m_rest.sliced(size);
        return out;
    }
    QByteArrayView sized() { return bytes(number<quint32>()); }
    QByteArrayView rest() const { return m_rest; }
    QString string()
    {
        const quint32 units = number<quint32>();
        const QByteArrayView data = bytes(qint64(units) * 2);
        return m_ok ? QString(reinterpret_cast<const QChar*>(data.constData()), units) : QString();
    }
    // A string that may repeat from meeting to meeting: shared, where a table is given.
    QString sharedString()
    {
        if (!m_shared)
            return string();
        const quint32 units = number<quint32>();
        const QByteArrayView data = bytes(qint64(units) * 2);
        return m_ok ? m_shared->string(data, units) : QString();
    }
    MeetingLoadCache::SharedStrings* shared() const { return m_shared; }

private:
    QByteArrayView m_rest;
    MeetingLoadCache::SharedStrings* m_shared;
    bool m_ok = true;
};

template <typename T>
void put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}
void putSized(QByteArray& out, const QByteArray& bytes)
{
    put<quint32>(out, quint32(bytes.size()));
    out.append(bytes);
}
void putString(QByteArray& out, const QString& s)
{
    put<quint32>(out, quint32(s.size()));
    out.append(reinterpret_cast<const char*>(s.constData()), s.size() * 2);
}
void putKey(QByteArray& out, const MeetingLoadCache::Key& key)
{
    put<qint64>(out, key.size);
    put<qint64>(out, key.modifiedNs);
    putString(out, key.folderName);
}
MeetingLoadCache::Key takeKey(Reader& r)
{
    MeetingLoadCache::Key key;
    key.size = r.number<qint64>();
    key.modifiedNs = r.number<qint64>();
    key.folderName = r.string();
    return key;
}

// Ascending positions as the gaps between them.
void putPositions(QByteArray& out, const std::vector<quint32>& positions)
{
    // Written in place into room for the longest gaps (5 bytes each), then cut.
    QByteArray gaps(qsizetype(positions.size()) * 5, Qt::Uninitialized);
    char* to = gaps.data();
    quint32 last = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        quint32 gap = positions[i] - (i ? last + 1 : 0);
        last = positions[i];
        while (gap >= 0x80) {
            *to++ = char(0x80 | (gap & 0x7F));
            gap >>= 7;
        }
        *to++ = char(gap);
    }
    gaps.truncate(to - gaps.constData());
    put<quint32>(out, quint32(positions.size()));
    putSized(out, gaps);
}
bool takePositions(Reader& r, quint32 words, std::vector<quint32>& out)
{
    const quint32 count = r.number<quint32>();
    const QByteArrayView gaps = r.sized();
    if (!r.ok() || count > words || count > quint32(gaps.size()))
        return false;
    out.clear();
    out.reserve(count);
    qint64 next = 0;
    qsizetype at = 0;
    for (quint32 i = 0; i < count; ++i) {
        quint64 gap = 0;
        for (int shift = 0;; shift += 7) {
            if (at == gaps.size() || shift > 28)
                return false;
            const auto byte = quint8(gaps[at++]);
            gap |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        next += qint64(gap);
        if ((next >> MeetingLoadCache::placeBits) >= qint64(words))
            return false;
        out.push_back(quint32(next));
        ++next;
    }
    return at == gaps.size();
}

// A meeting's metadata (without its long texts) in the machine's own form: a launch
// reads thousands of them, and parsing JSON was most of its work. Parts that few
// meetings have (the sales analysis, the research brief) are kept as JSON. The
// fields are those of MeetingFields, in its order. Written only when it reads back
// equal to the meeting; else the meeting keeps the JSON form (Writer::keptAsJson()
// counts them: a value this form cannot hold).
namespace meta {
enum Form : quint8 { json = 0, binary = 1 };

void putUuid(QByteArray& out, const QUuid& id) { out.append(id.toRfc4122()); }
QUuid takeUuid(Reader& r)
{
    const QByteArrayView bytes = r.bytes(16);
    return r.ok() ? QUuid::fromRfc4122(bytes) : QUuid();
}
// `value`: a std::optional or a Rare, written alike.
template <typename Maybe, typename Put>
void putOptional(QByteArray& out, const Maybe& value, Put&& putValue)
{
    put<quint8>(out, value ? 1 : 0);
    if (value)
        putValue(out, *value);
}
template <typename T, typename Take>
std::optional<T> takeOptional(Reader& r, Take&& takeValue)
{
    const auto present = r.number<quint8>();
    if (!r.ok() || present > 1) {
        r.bytes(-1); // marks the reader failed
        return std::nullopt;
    }
    if (!present)
        return std::nullopt;
    return takeValue(r);
}
// A count of items that each take at least `leastBytes`: more than the rest could hold fails the reader.
quint32 takeCount(Reader& r, qsizetype leastBytes)
{
    const quint32 count = r.number<quint32>();
    if (!r.ok() || count > quint32(r.rest().size() / leastBytes)) {
        r.bytes(-1);
        return 0;
    }
    return count;
}
template <typename T, typename Put>
void putList(QByteArray& out, const std::vector<T>& list, Put&& putOne)
{
    put<quint32>(out, quint32(list.size()));
    for (const T& item : list)
        putOne(out, item);
}
template <typename T, typename Take>
std::vector<T> takeList(Reader& r, qsizetype leastBytes, Take&& takeOne)
{
    const quint32 count = takeCount(r, leastBytes);
    std::vector<T> out;
    out.reserve(count);
    for (quint32 k = 0; k < count && r.ok(); ++k)
        out.push_back(takeOne(r));
    return out;
}
void putStrings(QByteArray& out, const QStringList& list)
{
    put<quint32>(out, quint32(list.size()));
    for (const QString& s : list)
        putString(out, s);
}
QStringList takeStrings(Reader& r)
{
    const quint32 count = takeCount(r, 4);
    QStringList out;
    out.reserve(count);
    for (quint32 i = 0; i < count && r.ok(); ++i)
        out.append(r.sharedString());
    return out;
}
void putTime(QByteArray& out, const Timestamp& t) { put<double>(out, t.seconds); }
Timestamp takeTime(Reader& r) { return Timestamp{r.number<double>()}; }
const auto putText = [](QByteArray& out, const QString& s) { putString(out, s); };
const auto takeText = [](Reader& r) { return r.string(); };
const auto takeSharedText = [](Reader& r) { return r.sharedString(); };

template <typename T>
void putJson(QByteArray& out, const T& value)
{
    putSized(out, QJsonDocument(value.toJson()).toJson(QJsonDocument::Compact));
}
template <typename T>
std::optional<T> takeJson(Reader& r)
{
    const QByteArrayView bytes = r.sized();
    if (!r.ok())
        return std::nullopt;
    auto value = LocalJSONCoding::decode<T>(QByteArray::fromRawData(bytes.constData(), bytes.size()));
    if (!value) {
        r.bytes(-1);
        return std::nullopt;
    }
    return std::move(*value);
}

// Each field's value by its type. A field of a type with no coding here fails the
// build; one the binary form does not give back equal keeps the JSON form.
void putValue(QByteArray& out, const QUuid& id) { putUuid(out, id); }
void putValue(QByteArray& out, const QString& text) { putString(out, text); }
void putValue(QByteArray& out, const QStringList& texts) { putStrings(out, texts); }
void putValue(QByteArray& out, const Timestamp& t) { putTime(out, t); }
void putValue(QByteArray& out, double number) { put<double>(out, number); }
void putValue(QByteArray& out, bool yes) { put<quint8>(out, yes ? 1 : 0); }
template <JsonEnum E>
void putValue(QByteArray& out, E value)
{
    put<quint8>(out, quint8(value));
}
void putValue(QByteArray& out, const SalesAnalysis& a) { putJson(out, a); }
void putValue(QByteArray& out, const MeetingResearchBrief& b) { putJson(out, b); }
void putValue(QByteArray& out, const ActionItem& a)
{
    putUuid(out, a.id);
    putString(out, a.title);
    putOptional(out, a.owner, putText);
    putOptional(out, a.dueDate, putTime);
    putValue(out, a.isCompleted);
}
void putValue(QByteArray& out, const Participant& p)
{
    putUuid(out, p.id);
    putString(out, p.name);
    putOptional(out, p.email, putText);
    putOptional(out, p.company, putText);
}
void putValue(QByteArray& out, const CitavoSyncReceipt& c)
{
    for (const QString* text : {&c.bookingUID, &c.bookingTitle, &c.outcomeID, &c.payloadFingerprint})
        putString(out, *text);
    putTime(out, c.syncedAt);
}
void putValue(QByteArray& out, const MeetingSummary& s)
{
    putString(out, s.markdown);
    putStrings(out, s.decisions);
    putList(out, s.actionItems, [](QByteArray& o, const ActionItem& a) { putValue(o, a); });
    putStrings(out, s.topics);
    putString(out, s.followUpEmail);
    putTime(out, s.generatedAt);
    putString(out, s.generator);
}
template <typename T>
void putValue(QByteArray& out, const std::optional<T>& value)
{
    putOptional(out, value, [](QByteArray& o, const T& v) { putValue(o, v); });
}
template <typename T>
void putValue(QByteArray& out, const Rare<T>& value)
{
    putOptional(out, value, [](QByteArray& o, const T& v) { putValue(o, v); });
}
template <typename T>
void putValue(QByteArray& out, const std::vector<T>& list)
{
    putList(out, list, [](QByteArray& o, const T& v) { putValue(o, v); });
}

// The fewest bytes an item of a list takes (a bound on a count read back).
template <typename T>
constexpr qsizetype leastBytes = 16; // the items kept in lists begin with their identifier

void takeValue(Reader& r, QUuid& id) { id = takeUuid(r); }
void takeValue(Reader& r, QString& text) { text = r.string(); }
void takeValue(Reader& r, QStringList& texts)
{
    const QByteArrayView from = r.rest();
    texts = takeStrings(r);
    if (r.shared() && r.ok())
        texts = r.shared()->strings(from.first(from.size() - r.rest().size()), texts);
}
void takeValue(Reader& r, Timestamp& t) { t = takeTime(r); }
void takeValue(Reader& r, double& number) { number = r.number<double>(); }
void takeValue(Reader& r, bool& yes)
{
    const auto byte = r.number<quint8>();
    yes = byte == 1;
    if (byte > 1)
        r.bytes(-1);
}
template <JsonEnum E>
void takeValue(Reader& r, E& value)
{
    const auto raw = r.number<quint8>();
    value = E(raw);
    const auto& table = JsonEnumTable<E>::table();
    if (std::none_of(table.begin(), table.end(), [&](const auto& known) { return known.first == value; }))
        r.bytes(-1);
}
void takeValue(Reader& r, SalesAnalysis& a) { a = takeJson<SalesAnalysis>(r).value_or(SalesAnalysis{}); }
void takeValue(Reader& r, MeetingResearchBrief& b)
{
    b = takeJson<MeetingResearchBrief>(r).value_or(MeetingResearchBrief{});
}
void takeValue(Reader& r, ActionItem& a)
{
    a.id = takeUuid(r);
    a.title = r.string();
    a.owner = takeOptional<QString>(r, takeSharedText);
    a.dueDate = takeOptional<Timestamp>(r, takeTime);
    takeValue(r, a.isCompleted);
}
void takeValue(Reader& r, Participant& p)
{
    p.id = takeUuid(r);
    p.name = r.sharedString();
    p.email = takeOptional<QString>(r, takeSharedText);
    p.company = takeOptional<QString>(r, takeSharedText);
}
void takeValue(Reader& r, CitavoSyncReceipt& c)
{
    for (QString* text : {&c.bookingUID, &c.bookingTitle, &c.outcomeID, &c.payloadFingerprint})
        *text = r.string();
    c.syncedAt = takeTime(r);
}
void takeValue(Reader& r, MeetingSummary& s)
{
    s.markdown = r.string();
    s.decisions = takeStrings(r);
    s.actionItems = takeList<ActionItem>(r, leastBytes<ActionItem>, [](Reader& i) {
        ActionItem a;
        takeValue(i, a);
        return a;
    });
    s.topics = takeStrings(r);
    s.followUpEmail = r.string();
    s.generatedAt = takeTime(r);
    s.generator = r.sharedString();
}
template <typename T>
void takeValue(Reader& r, std::optional<T>& value)
{
    value = takeOptional<T>(r, [](Reader& i) {
        T v{};
        takeValue(i, v);
        return v;
    });
}
template <typename T>
void takeValue(Reader& r, Rare<T>& value)
{
    std::optional<T> taken;
    takeValue(r, taken);
    value = std::move(taken);
}
template <typename T>
void takeValue(Reader& r, std::vector<T>& list)
{
    list = takeList<T>(r, leastBytes<T>, [](Reader& i) {
        T v{};
        takeValue(i, v);
        return v;
    });
}

// The fields in row order (MeetingFields), each by its type; the flag rows share
// one byte, a bit each, at the first one's place; the long texts are kept apart.
QByteArray encoded(const Meeting& m)
{
    using namespace MeetingFields;
    QByteArray out;
    out.reserve(1024);
    qsizetype flagsAt = -1;
    int flag = 0;
    forEach([&](const auto& row) {
        using R = Row<decltype(row)>;
        if constexpr (R::stored == Stored::record) {
            putValue(out, row.of(m));
        } else if constexpr (R::stored == Stored::flag) {
            static_assert(std::is_same_v<TypeOf<R>, bool>);
            if (flagsAt < 0) {
                flagsAt = out.size();
                put<quint8>(out, 0);
            }
            if (row.of(m))
                out[flagsAt] = char(quint8(out[flagsAt]) | (1u << flag));
            ++flag;
        }
    });
    return out;
}

template <typename R>
constexpr bool isDirectoryName()
{
    if constexpr (std::is_same_v<std::remove_cv_t<decltype(R::member)>, decltype(&Meeting::directoryName)>)
        return R::member == &Meeting::directoryName;
    else
        return false;
}

// With `folderName`, the directory kept is stepped over and the meeting takes that
// name instead, as a listed one does: no string made only to be replaced.
std::optional<Meeting> decoded(QByteArrayView bytes, MeetingLoadCache::SharedStrings* shared = nullptr,
                               const QString* folderName = nullptr)
{
    using namespace MeetingFields;
    Reader r(bytes, shared);
    Meeting m{Meeting::ToBeRead{}}; // every row is read below
    quint8 flags = 0;
    int flag = 0;
    forEach([&](const auto& row) {
        using R = Row<decltype(row)>;
        if constexpr (R::stored == Stored::record && isDirectoryName<R>()) {
            if (folderName) {
                r.bytes(qint64(r.number<quint32>()) * 2);
                m.directoryName = *folderName;
            } else {
                takeValue(r, row.of(m));
            }
        } else if constexpr (R::stored == Stored::record) {
            takeValue(r, row.of(m));
        } else if constexpr (R::stored == Stored::flag) {
            if (flag == 0)
                flags = r.number<quint8>();
            row.of(m) = (flags >> flag) & 1;
            ++flag;
        }
    });
    if (!r.atEnd() || (flags >> flag) != 0)
        return std::nullopt;
    return m;
}

// The form a record keeps `bare` (a meeting without its long texts) in.
std::optional<QByteArray> encodedMeta(const Meeting& bare)
{
    QByteArray out;
    const QByteArray bytes = encoded(bare);
    if (const auto back = decoded(bytes); back && *back == bare) {
        out.reserve(1 + bytes.size());
        put<quint8>(out, quint8(binary));
        out.append(bytes);
        return out;
    }
    try {
        put<quint8>(out, quint8(json));
        out.append(QJsonDocument(bare.toJson()).toJson(QJsonDocument::Compact));
    } catch (const JsonError&) {
        return std::nullopt;
    }
    return out;
}

std::optional<Meeting> decodedMeta(QByteArrayView bytes, MeetingLoadCache::SharedStrings* shared = nullptr,
                                   const QString* folderName = nullptr)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const QByteArrayView rest = bytes.sliced(1);
    if (bytes.front() == char(binary))
        return decoded(rest, shared, folderName);
    if (bytes.front() != char(json))
        return std::nullopt;
    auto meeting = LocalJSONCoding::decode<Meeting>(QByteArray::fromRawData(rest.constData(), rest.size()));
    return meeting ? std::optional<Meeting>(std::move(*meeting)) : std::nullopt;
}
} // namespace meta

} // namespace

std::optional<QByteArray> MeetingLoadCache::recordForm(const Meeting& bare) { return meta::encodedMeta(bare); }
std::optional<Meeting> MeetingLoadCache::fromRecordForm(QByteArrayView bytes) { return meta::decodedMeta(bytes); }
bool MeetingLoadCache::isBinaryRecordForm(QByteArrayView bytes)
{
    return !bytes.isEmpty() && bytes.front() == char(meta::binary);
}

namespace {
quint64 contextHash(const MeetingLoadCache::Context& context)
{
    QByteArray bytes;
    putString(bytes, context.root);
    putString(bytes, context.searchLocaleKey);
    return checksum64(bytes);
}

// All of `size` bytes at `offset`, by pread or pwrite.
template <typename Data, typename Io>
bool wholeAt(Io io, int fd, qint64 offset, Data* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = io(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}
bool readAt(int fd, qint64 offset, char* data, qint64 size) { return wholeAt(::pread, fd, offset, data, size); }
bool writeAt(int fd, qint64 offset, const char* data, qint64 size) { return wholeAt(::pwrite, fd, offset, data, size); }

QByteArray readBlock(int fd, qint64 offset, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    return readAt(fd, offset, out.data(), size) ? out : QByteArray();
}

// [offset, offset + size) of a file mapped at `map`, read ahead as a whole and mapped
// in: held in place (valid while the mapping is), not copied.
QByteArray mappedAhead(const char* map, qint64 offset, qint64 size)
{
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr from = quintptr(map + offset) & ~(page - 1);
    const size_t length = size_t(quintptr(map + offset + size) - from);
    void* range = reinterpret_cast<void*>(from);
    ::madvise(range, length, MADV_SEQUENTIAL);
#ifdef MADV_POPULATE_READ
    // Older kernels refuse it: the pages are then mapped as they are read.
    ::madvise(range, length, MADV_POPULATE_READ);
#endif
    ::madvise(range, length, MADV_NORMAL);
    return QByteArray::fromRawData(map + offset, size);
}

struct Header {
    quint64 listOffset = 0, listSize = 0, listChecksum = 0;
    quint64 fileSize = 0;
};

QByteArray headerBytes(const MeetingLoadCache::Context& context, const Header& h)
{
    QByteArray out;
    out.append(magic, sizeof(magic));
    put<quint32>(out, format);
    put<quint32>(out, quint32(headerSize));
    put<quint64>(out, CompactBytes::packedFormVersion());
    put<quint64>(out, context.foldingFingerprint);
    put<quint64>(out, contextHash(context));
    for (quint64 v : {h.listOffset, h.listSize, h.listChecksum, h.fileSize})
        put<quint64>(out, v);
    out.append(headerSize - 8 - out.size(), '\0');
    put<quint64>(out, checksum64(out));
    return out;
}

// A list's bytes besides its words and entries: the previous list's place, the
// counts of words and entries, the first word's index and the count of removals.
constexpr qint64 fixedListBytes = 24 + 4 + 4 + 4 + 4;
// The bytes of one entry of a list (key, content hash, place, head).
qint64 entryBytes(const QString& folderName, qint64 headSize)
{
    return 8 + 8 + 4 + 2 * qint64(folderName.size()) + 8 + 8 + 8 + 4 + headSize;
}

bool inFile(quint64 offset, quint64 size, quint64 fileSize)
{
    return offset >= quint64(headerSize) && offset <= fileSize && size <= fileSize - offset;
}
} // namespace

namespace {
// The key of <at>/<folder>/meeting.json, `folder` named relative to the descriptor `at`.
std::optional<MeetingLoadCache::Key> keyAt(int at, QByteArray folder, const QString& folderName)
{
    struct stat st{};
    if (::fstatat(at, folder.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    folder += "/meeting.json";
    if (::fstatat(at, folder.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return MeetingLoadCache::Key{folderName, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

std::optional<MeetingLoadCache::Key> MeetingLoadCache::keyOf(const QString& root, const QString& folderName)
{
    return keyAt(AT_FDCWD, FileIO::encodeName(root + QLatin1Char('/') + folderName), folderName);
}

std::optional<MeetingLoadCache::Key> MeetingLoadCache::keyOf(const RootFolder& root, const QString& folderName)
{
    if (root.fd < 0)
        return keyOf(root.path, folderName);
    // A name with a slash would reach past the folder: no meeting folder has one.
    if (folderName.isEmpty() || folderName.contains(QLatin1Char('/')))
        return std::nullopt;
    return keyAt(root.fd, FileIO::encodeName(folderName), folderName);
}

MeetingLoadCache::RootFolder::RootFolder(const QString& root)
    : path(root)
    , fd(::open(FileIO::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

MeetingLoadCache::RootFolder::~RootFolder()
{
    if (fd >= 0)
        ::close(fd);
}

QString MeetingLoadCache::defaultPath(const QString& root)
{
    QString canonical = QFileInfo(root).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(root).absolutePath());
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return {};
    return base + QLatin1Char('/') + cacheFolderName
        + QStringLiteral("/meetings-") + QString::fromLatin1(hash) + QStringLiteral(".cache");
}

std::shared_ptr<const MeetingLoadCache> MeetingLoadCache::open(const QString& path, const Context& context)
{
    const QFileInfo info(path);
    auto fd = FileIO::openForReading(info.path(), info.fileName());
    if (!fd)
        return nullptr;
    std::shared_ptr<MeetingLoadCache> cache(new MeetingLoadCache);
    cache->m_fd = *fd;
    cache->m_root = context.root;
    struct stat st{};
    if (::fstat(cache->m_fd, &st) != 0 || st.st_size < headerSize)
        return nullptr;
    cache->m_fileSize = st.st_size;
    cache->m_identity = identityOf(st);
    cache->m_openedNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    cache->m_path = path;

    const QByteArray header = readBlock(cache->m_fd, 0, headerSize);
    Header h;
    {
        Reader r(header);
        const QByteArrayView mark = r.bytes(sizeof(magic));
        const bool same = r.ok() && mark == QByteArrayView(magic, sizeof(magic)) && r.number<quint32>() == format
            && r.number<quint32>() == quint32(headerSize) && r.number<quint64>() == CompactBytes::packedFormVersion()
            && r.number<quint64>() == context.foldingFingerprint && r.number<quint64>() == contextHash(context);
        if (!same)
            return nullptr;
        for (quint64* v : {&h.listOffset, &h.listSize, &h.listChecksum, &h.fileSize})
            *v = r.number<quint64>();
        // An append that never finished may have left bytes after the end.
        if (!r.ok() || header != headerBytes(context, h) || h.fileSize > quint64(cache->m_fileSize)
            || h.listOffset + h.listSize != h.fileSize)
            return nullptr;
    }
    cache->m_end = qint64(h.fileSize);
    cache->m_lastList = {qint64(h.listOffset), qint64(h.listSize), h.listChecksum};
    // The records are read where they lie, and the long texts stay there, in pages of
    // the file the system may drop and read again, not in the process's own memory.
    // Safe as long as no byte below the end changes while mapped: later versions
    // only append to this file, or are written to another one renamed over it.
    // A launch reads the lists, and each record later through the file
    // (textsIntact()): reading ahead around a page would read the whole file.
    if (auto mapped = FileIO::mapForReading(cache->m_fd, 0, cache->m_end, true)) {
        cache->m_map = mapped->data;
        cache->m_mapKeeper = std::move(mapped->keeper);
    }

    // The lists of changes, newest first, each wholly before the one that names it.
    std::vector<QByteArray> lists;
    std::vector<quint64> sums; // each list's, as kept
    for (WordsRef at = cache->m_lastList;;) {
        if (!inFile(quint64(at.offset), quint64(at.size), h.fileSize) || at.size > largestList
            || lists.size() > size_t(largestChain))
            return nullptr;
        // Read whole, in one pass the system reads ahead for (faults in the mapping,
        // which is read at random, would each wait for the disk). Where the file is
        // mapped, the list is read there, its pages mapped in one call: a copy costs a
        // fault for each page of fresh memory, far more than the reading.
        QByteArray list = cache->m_map ? mappedAhead(cache->m_map, at.offset, at.size)
                                       : readBlock(cache->m_fd, at.offset, at.size);
        if (list.size() != at.size)
            return nullptr;
        sums.push_back(at.sum);
        Reader r(list);
        const WordsRef before{qint64(r.number<quint64>()), qint64(r.number<quint64>()), r.number<quint64>()};
        if (!r.ok())
            return nullptr;
        lists.push_back(std::move(list));
        if (before.offset == 0)
            break;
        if (before.offset < 0 || before.size < 0 || before.offset + before.size > at.offset)
            return nullptr;
        at = before;
    }
    // The lists' checksums are found while they are read: the reading relies on
    // nothing it finds (every length and offset is checked as read), and nothing
    // read is used unless they agree.
    std::atomic<bool> sumsAgree{true};
    std::jthread summing([&] {
        for (size_t i = 0; i < lists.size() && sumsAgree; ++i)
            if (checksum64(lists[i]) != sums[i])
                sumsAgree = false;
    });
    // The words are only stepped over here: they are made into strings when first
    // asked for, once the meetings are checked and listed.
    std::vector<QByteArrayView> wordRuns; // per list, oldest first: its words, as kept
    std::vector<quint32> wordCounts;
    for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
        Reader r(*list);
        r.bytes(24);
        const quint32 first = r.number<quint32>();
        const quint32 words = r.number<quint32>();
        if (!r.ok() || first != quint32(cache->m_vocabularySize) || words > quint32(list->size()) / 4)
            return nullptr;
        const char* wordsFrom = r.rest().constData();
        for (quint32 i = 0; i < words && r.ok(); ++i)
            r.bytes(qint64(r.number<quint32>()) * 2);
        if (!r.ok())
            return nullptr;
        wordRuns.emplace_back(wordsFrom, r.rest().constData() - wordsFrom);
        wordCounts.push_back(words);
        cache->m_vocabularySize += words;
        const quint32 entries = r.number<quint32>();
        if (!r.ok() || entries > quint32(list->size()) / entryBytes(QString(), 0))
            return nullptr;
        cache->m_directory.reserve(cache->m_directory.size() + entries);
        for (quint32 i = 0; i < entries && r.ok(); ++i) {
            Place place;
            place.key = takeKey(r);
            place.contentHash = r.number<quint64>();
            place.offset = r.number<qint64>();
            place.size = r.number<qint64>();
            const QByteArrayView head = r.sized();
            place.head = QByteArray::fromRawData(head.constData(), head.size());
            if (!r.ok() || place.offset < headerSize || place.size < 8 || place.size > largestRecord
                || !inFile(quint64(place.offset), quint64(place.size), h.fileSize))
                return nullptr;
            cache->m_directory.insert(place.key.folderName, place);
        }
        const quint32 removed = r.number<quint32>();
        if (!r.ok() || removed > quint32(list->size()) / 4)
            return nullptr;
        for (quint32 i = 0; i < removed && r.ok(); ++i)
            cache->m_directory.remove(r.string());
        if (!r.atEnd())
            return nullptr;
    }
    summing.join();
    if (!sumsAgree)
        return nullptr;
    cache->m_lists = int(lists.size());
    // What a file written anew would hold: the records in use and one list naming
    // them with every word. Entries of older lists that later ones replaced are not.
    cache->m_liveBytes = fixedListBytes;
    for (const QByteArrayView run : wordRuns)
        cache->m_liveBytes += run.size();
    for (const Place& place : std::as_const(cache->m_directory))
        cache->m_liveBytes += place.size + entryBytes(place.key.folderName, place.head.size());
    cache->m_unreadWords = UnreadWords{std::move(wordRuns), std::move(wordCounts)};
    cache->m_listBytes = std::move(lists);
    const QFileInfo note(checkedNotePath(path));
    const auto noted = FileIO::readIfPresent(note.path(), note.fileName());
    cache->m_recordsChecked = noted && noted->has_value() && **noted == cache->checkedNote();
    return cache;
}

MeetingLoadCache::Identity MeetingLoadCache::identityOf(const struct ::stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QString MeetingLoadCache::checkedNotePath(const QString& cachePath)
{
    QString path = cachePath;
    if (path.endsWith(QStringLiteral(".cache")))
        path.chop(6);
    return path + QStringLiteral(".checked");
}

// The note: a mark, the format, the file's identity, where what the header describes
// ends and the newest list's checksum, then a checksum of it all.
QByteArray MeetingLoadCache::checkedNote() const
{
    QByteArray out;
    out.append(checkedMark, sizeof(checkedMark));
    put<quint32>(out, format);
    put<quint32>(out, 0);
    put<quint64>(out, m_identity.device);
    put<quint64>(out, m_identity.inode);
    put<qint64>(out, m_identity.size);
    put<qint64>(out, m_identity.modifiedNs);
    put<qint64>(out, m_end);
    put<quint64>(out, m_lastList.sum);
    put<quint64>(out, checksum64(out));
    return out;
}

void MeetingLoadCache::noteRecordsChecked() const
{
    if (m_recordsChecked || m_path.isEmpty())
        return;
    // Unchanged since it was opened, and settled by then: any later write moves its time.
    struct stat st{};
    if (::fstat(m_fd, &st) != 0 || identityOf(st) != m_identity || m_identity.modifiedNs >= m_openedNs - settlingNs)
        return;
    const QFileInfo note(checkedNotePath(m_path));
    // Without the note the next launch checks the records again: nothing is lost.
    (void)FileIO::writeAtomically(note.path(), note.fileName(), checkedNote());
}

const QStringList& MeetingLoadCache::vocabulary() const
{
    std::call_once(m_vocabularyMade, [this] {
        m_vocabulary.reserve(m_vocabularySize);
        for (size_t k = 0; k < m_unreadWords.runs.size(); ++k) {
            Reader r(m_unreadWords.runs[k]);
            for (quint32 i = 0; i < m_unreadWords.counts[k]; ++i)
                m_vocabulary.append(r.string());
        }
        m_unreadWords = {};
    });
    return m_vocabulary;
}

quint64 MeetingLoadCache::contentHash(QByteArrayView bytes)
{
    const quint64 sum = checksum64(bytes);
    return sum ? sum : 1;
}

quint64 MeetingLoadCache::contentHashOf(const QString& root, const Key& key)
{
    if (key.size < 0 || key.size > largestRecord)
        return 0;
    // Made for the one file: a file looked at by its content is rare, and reading it costs far more.
    FileIO::OnceBuffer buffer;
    const auto bytes = FileIO::readOnceIfPresent(root, key.folderName + QStringLiteral("/meeting.json"), buffer);
    if (!bytes || !bytes->has_value())
        return 0;
    // Read whole, and unchanged while it was read: a write since the key was taken changed its times.
    if ((*bytes)->size() != key.size || MeetingLoadCache::keyOf(root, key.folderName) != std::optional<Key>(key))
        return 0;
    return contentHash(**bytes);
}

std::optional<MeetingLoadCache::Place> MeetingLoadCache::placeFor(const Key& key, bool mayRead) const
{
    const auto it = m_directory.constFind(key.folderName);
    if (it == m_directory.constEnd())
        return std::nullopt;
    if (it->key == key)
        return *it;
    {
        std::lock_guard lock(m_recognisedLock);
        const auto known = m_recognised.constFind(key.folderName);
        if (known != m_recognised.constEnd() && known->key == key)
            return *known;
    }
    // Only a settled file is taken by its content: a later write then changes its
    // modification time, which a write within the same tick could not.
    const qint64 settledBefore = QDateTime::currentMSecsSinceEpoch() * 1000000 - settlingNs;
    if (!mayRead || it->contentHash == 0 || it->key.size != key.size || key.modifiedNs >= settledBefore)
        return std::nullopt;
    if (contentHashOf(m_root, key) != it->contentHash)
        return std::nullopt;
    Place place = *it;
    place.key = key;
    std::lock_guard lock(m_recognisedLock);
    m_recognised.insert(key.folderName, place);
    return place;
}

std::vector<MeetingLoadCache::Key> MeetingLoadCache::keys() const
{
    std::vector<Key> out;
    out.reserve(size_t(m_directory.size()));
    for (const Place& place : m_directory)
        out.push_back(place.key);
    return out;
}

qsizetype MeetingLoadCache::recognisedCount() const
{
    std::lock_guard lock(m_recognisedLock);
    return m_recognised.size();
}

MeetingLoadCache::~MeetingLoadCache()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {
// An entry's head: its meeting's metadata, folded title and where its record's parts are.
struct Head {
    QByteArrayView meta;
    QString searchTitle;
    MeetingLoadCache::TextsRef texts;
    MeetingLoadCache::WordsRef search, filter;
};
std::optional<Head> readHead(QByteArrayView bytes, qint64 recordOffset, qint64 recordSize)
{
    Reader r(bytes);
    Head h;
    h.meta = r.sized();
    h.searchTitle = r.string();
    h.texts.offset = recordOffset;
    h.texts.transcriptSize = r.number<quint32>();
    h.texts.segmentsSize = r.number<quint32>();
    h.texts.wordPairsSize = r.number<quint32>();
    h.texts.sum = r.number<quint64>();
    qint64 at = recordOffset + h.texts.transcriptSize + h.texts.segmentsSize + h.texts.wordPairsSize;
    // The word lists are decoded, and checked, when found again by their place and
    // checksum (a list that does not read back leaves its meeting to be indexed from its text).
    for (MeetingLoadCache::WordsRef* ref : {&h.search, &h.filter}) {
        ref->offset = at;
        ref->size = r.number<quint32>();
        ref->sum = r.number<quint64>();
        at += ref->size;
    }
    h.texts.heads = r.sized();
    if (!r.atEnd() || at - recordOffset != recordSize)
        return std::nullopt;
    return h;
}
} // namespace

namespace {
// Longer strings seldom repeat; a table is bounded, whatever the library holds.
constexpr qsizetype sharedLongest = 64;
constexpr qsizetype sharedMost = qsizetype(1) << 14;
} // namespace

QString MeetingLoadCache::SharedStrings::string(QByteArrayView units, qsizetype length)
{
    if (length > sharedLongest)
        return QString(reinterpret_cast<const QChar*>(units.constData()), length);
    if (const auto it = m_strings.constFind(units); it != m_strings.constEnd())
        return *it;
    QString made(reinterpret_cast<const QChar*>(units.constData()), length);
    if (m_strings.size() < sharedMost)
        m_strings.insert(units, made);
    return made;
}

QStringList MeetingLoadCache::SharedStrings::strings(QByteArrayView form, const QStringList& decoded)
{
    if (form.size() > sharedLongest * 8)
        return decoded;
    if (const auto it = m_lists.constFind(form); it != m_lists.constEnd())
        return *it;
    if (m_lists.size() < sharedMost)
        m_lists.insert(form, decoded);
    return decoded;
}

std::optional<MeetingLoadCache::Entry> MeetingLoadCache::entry(const Key& key, SharedStrings* shared) const
{
    const std::optional<Place> it = placeFor(key, true);
    if (!it)
        return std::nullopt;
    std::optional<Head> head = readHead(it->head, it->offset, it->size);
    if (!head)
        return std::nullopt;
    Entry out;
    out.searchTitle = std::move(head->searchTitle);
    out.texts = head->texts;
    out.searchWords = head->search;
    out.filterWords = head->filter;
    out.contentHash = it->contentHash;
    const qint64 textsSize = out.texts.transcriptSize + out.texts.segmentsSize;
    auto meeting = meta::decodedMeta(head->meta, shared, &key.folderName);
    if (!meeting)
        return std::nullopt;
    QByteArrayView transcript, segments;
    std::shared_ptr<const void> textsKeeper; // what the texts are kept in
    if (m_map) {
        // Not a byte of the record is read here: the texts stay where they lie.
        transcript = QByteArrayView(m_map + it->offset, out.texts.transcriptSize);
        segments = QByteArrayView(m_map + it->offset + out.texts.transcriptSize, out.texts.segmentsSize);
        textsKeeper = m_mapKeeper;
    } else {
        // Without the mapping (rare): both texts read into one block of their own.
        auto bytes = std::make_shared<QByteArray>(textsSize, Qt::Uninitialized);
        if (!readAt(m_fd, it->offset, bytes->data(), textsSize))
            return std::nullopt;
        transcript = QByteArrayView(*bytes).first(out.texts.transcriptSize);
        segments = QByteArrayView(*bytes).sliced(out.texts.transcriptSize);
        textsKeeper = std::move(bytes);
    }
    // Taken from the first bytes kept in the head, not decompressed: the record is
    // read once textsIntact() checks it, after the list shows.
    auto texts = CompactText::fromSealedHeads(out.texts.heads, transcript, segments, textsKeeper);
    if (!texts)
        return std::nullopt;
    out.meeting = std::move(*meeting);
    out.meeting.directoryName = key.folderName;
    out.meeting.transcript = std::move(texts->first);
    out.meeting.transcriptSegments = std::move(texts->second);
    // Read where they lie, only from the mapping: without it they are noted anew from the texts.
    if (m_map && out.texts.wordPairsSize > 0) {
        out.wordPairs = QByteArrayView(m_map + it->offset + textsSize, out.texts.wordPairsSize);
        out.keeper = m_mapKeeper;
    }
    return out;
}

void MeetingLoadCache::readAheadAgain() const
{
    if (m_map)
        ::madvise(const_cast<char*>(m_map), size_t(m_end), MADV_NORMAL);
}

bool MeetingLoadCache::textsIntact(const TextsRef& texts, std::vector<char>& buffer) const
{
    const qint64 size = texts.transcriptSize + texts.segmentsSize + texts.wordPairsSize;
    if (texts.offset < headerSize || texts.transcriptSize < 0 || texts.segmentsSize < 0 || texts.wordPairsSize < 0
        || size > largestRecord
        || texts.offset > m_end - size)
        return false;
    buffer.resize(size_t(size));
    if (!readAt(m_fd, texts.offset, buffer.data(), size))
        return false;
    const QByteArrayView bytes(buffer.data(), size);
    const QByteArrayView transcript = bytes.first(texts.transcriptSize);
    const QByteArrayView segments = bytes.sliced(texts.transcriptSize, texts.segmentsSize);
    // The lengths the meeting was listed with are those of these texts.
    return checksum64(bytes) == texts.sum && CompactText::sealedHeads(transcript, segments) == texts.heads
        && CompactText::fromSealedPackedForms(transcript, segments);
}

namespace {
// `map`: the file up to `mapped`, when it is mapped; the words are then read where they lie.
bool readWords(int fd, const char* map, qint64 mapped, const MeetingLoadCache::WordsRef& ref, qsizetype vocabularySize,
               std::vector<quint32>& out)
{
    if (ref.size <= 0 || ref.size > largestRecord || ref.offset < 0)
        return false;
    std::vector<char> buffer; // only for a file not mapped
    QByteArrayView bytes;
    if (map && ref.offset <= mapped && ref.size <= mapped - ref.offset) {
        bytes = QByteArrayView(map + ref.offset, ref.size);
    } else {
        buffer.resize(size_t(ref.size));
        if (!readAt(fd, ref.offset, buffer.data(), ref.size))
            return false;
        bytes = QByteArrayView(buffer.data(), ref.size);
    }
    Reader r(bytes);
    return checksum64(bytes) == ref.sum && takePositions(r, quint32(vocabularySize), out) && r.atEnd();
}
} // namespace

bool MeetingLoadCache::words(const WordsRef& ref, std::vector<quint32>& out) const
{
    return readWords(m_fd, m_map, m_end, ref, m_vocabularySize, out);
}

// ---- writing ---------------------------------------------------------------------------------------

Expected<std::unique_ptr<MeetingLoadCache::Writer>, StoreError>
MeetingLoadCache::Writer::create(const QString& path, const Context& context, std::shared_ptr<const MeetingLoadCache> previous)
{
    const QFileInfo info(path);
    if (auto made = FileIO::makeDirectory(info.path()); !made)
        return unexpected(made.error());
    // What a writer that never finished (the program was killed) left behind.
    const QDir folder(info.path());
    const QString leftovers = QLatin1Char('.') + info.fileName() + QStringLiteral(".*.tmp");
    for (const QFileInfo& old : folder.entryInfoList({leftovers}, QDir::Files | QDir::Hidden))
        if (old.lastModified().secsTo(QDateTime::currentDateTime()) > 3600)
            QFile::remove(old.absoluteFilePath());
    std::unique_ptr<Writer> writer(new Writer);
    writer->m_path = path;
    writer->m_context = context;
    writer->m_previous = std::move(previous);
    writer->m_end = headerSize;
    // Appended to while most of the previous file is still in use.
    const MeetingLoadCache* before = writer->m_previous.get();
    if (before && before->m_end - headerSize - before->m_liveBytes <= before->m_liveBytes / 2) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct stat now{}, then{};
        // Held until the writer is done: two launches appending at once would write over each other.
        if (fd >= 0 && ::fstat(fd, &now) == 0 && ::fstat(before->m_fd, &then) == 0 && S_ISREG(now.st_mode)
            && now.st_dev == then.st_dev && now.st_ino == then.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            writer->m_appendFd = fd;
            writer->m_end = before->m_end;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (writer->m_appendFd < 0) {
        auto file = FileIO::StagedFile::create(info.path(), info.fileName());
        if (!file)
            return unexpected(file.error());
        writer->m_file = std::move(*file);
    }
    if (writer->m_previous) {
        writer->m_words = writer->m_previous->vocabulary();
        writer->m_positions.reserve(writer->m_words.size());
        for (const QString& word : std::as_const(writer->m_words))
            writer->m_positions.append(word);
    }
    return writer;
}

MeetingLoadCache::Writer::~Writer()
{
    if (m_appendFd >= 0)
        ::close(m_appendFd);
}

std::vector<quint32> MeetingLoadCache::Writer::lookUp(const MeetingWordIndex::Pieces& words,
                                                      const MeetingWordIndex::Pieces* knownWords,
                                                      const std::vector<quint32>* knownAt)
{
    std::vector<quint32> at(size_t(words.size()));
    std::vector<qsizetype> rest;
    rest.reserve(size_t(words.size()));
    if (knownWords && knownWords->size() > 0) {
        // The meeting's other words, just looked up, in a table small enough to stay in the
        // processor's cache: most words of one list are in the other, and found there cheaply.
        WordSlots known;
        known.reset(size_t(knownWords->size()));
        for (qsizetype j = 0; j < knownWords->size(); ++j)
            known.add(knownWords->hashes[size_t(j)]);
        for (qsizetype k = 0; k < words.size(); ++k) {
            const QStringView word = words.at(k);
            const qsizetype found = known.find(word, words.hashes[size_t(k)], [&](qsizetype j) { return knownWords->at(j); });
            if (found >= 0)
                at[size_t(k)] = (*knownAt)[size_t(found)];
            else
                rest.push_back(k);
        }
    } else {
        for (qsizetype k = 0; k < words.size(); ++k)
            rest.push_back(k);
    }
    std::vector<qsizetype> missing;
    if (!rest.empty()) {
        QReadLocker lock(&m_wordsLock);
        m_positions.findMany(words, rest, at, missing);
    }
    if (!missing.empty()) {
        QWriteLocker lock(&m_wordsLock);
        for (const qsizetype k : missing) {
            qint64 found = m_positions.find(words.at(k));
            if (found < 0) {
                found = m_words.size();
                m_words.append(words.at(k).toString());
                m_positions.append(words.at(k));
            }
            at[size_t(k)] = quint32(found);
        }
    }
    return at;
}

namespace {
// Positions with the places each word was seen in their low bits, ascending.
std::vector<quint32> withPlaces(const std::vector<quint32>& at, const std::vector<quint8>& where)
{
    std::vector<quint32> out;
    out.reserve(at.size());
    for (size_t k = 0; k < at.size(); ++k)
        out.push_back(at[k] << MeetingLoadCache::placeBits
                      | (k < where.size() ? quint32(where[k] & MeetingLoadCache::placeMask) : 0u));
    // In passes of 11 bits, as many as the largest value needs (two below some 500,000
    // words): a meeting's few thousand words sort several times faster so than by comparisons.
    quint32 bits = 0;
    for (const quint32 v : out)
        bits |= v;
    std::vector<quint32> other(out.size());
    for (int shift = 0; shift < 32 && (bits >> shift) != 0; shift += 11) {
        size_t counts[2048] = {};
        for (const quint32 v : out)
            ++counts[(v >> shift) & 2047];
        size_t total = 0;
        for (size_t& c : counts)
            total += std::exchange(c, total);
        for (const quint32 v : out)
            other[counts[(v >> shift) & 2047]++] = v;
        out.swap(other);
    }
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
} // namespace

namespace {
// A word's hash in the high half of a slot, where it stays: the slot it goes to
// is made from that half alone, so the table can grow without the words.
quint64 wordTagOf(size_t hash)
{
    const quint64 h = quint64(hash) * 0x9E3779B97F4A7C15ull;
    return (h ^ (h << 29)) & ~quint64(0xFFFFFFFF);
}
quint64 wordTag(QStringView word) { return wordTagOf(WordSlots::hashOf(word)); }
size_t homeSlot(quint64 slot, size_t mask) { return size_t(((slot >> 32) * 0x9E3779B97F4A7C15ull) >> 17) & mask; }
} // namespace

qint64 MeetingLoadCache::Writer::Positions::find(QStringView word) const
{
    return m_slots.empty() ? -1 : find(word, wordTag(word));
}

qint64 MeetingLoadCache::Writer::Positions::find(QStringView word, quint64 tag) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t at = homeSlot(tag, mask);; at = (at + 1) & mask) {
        const quint64 slot = m_slots[at];
        if (slot == 0)
            return -1;
        if ((slot & ~quint64(0xFFFFFFFF)) == tag) {
            const size_t position = size_t(slot & 0xFFFFFFFF) - 1;
            if (WordSlots::same(wordAt(position), word))
                return qint64(position);
        }
    }
}

void MeetingLoadCache::Writer::Positions::findMany(const MeetingWordIndex::Pieces& words, const std::vector<qsizetype>& which,
                                                    std::vector<quint32>& at, std::vector<qsizetype>& missing) const
{
    // The table and the words it points to are far larger than the processor's cache:
    // one word at a time, each look-up waits on three reads from memory in a row (its
    // slot, where its characters start, the characters). Here each is asked for several
    // words ahead of the one being looked up, so they arrive while earlier words are compared.
    if (m_slots.empty()) {
        missing.insert(missing.end(), which.begin(), which.end());
        return;
    }
    constexpr size_t ahead = 8;
    const size_t n = which.size();
    const size_t mask = m_slots.size() - 1;
    std::vector<quint64> tags(n);
    const auto home = [&](size_t i) -> const quint64& { return m_slots[homeSlot(tags[i], mask)]; };
    for (size_t step = 0; step < n + 3 * ahead; ++step) {
        if (step < n) {
            tags[step] = wordTagOf(words.hashes[size_t(which[step])]);
            __builtin_prefetch(&home(step));
        }
        if (step >= ahead && step - ahead < n) {
            const quint64 slot = home(step - ahead);
            if (slot != 0 && (slot & ~quint64(0xFFFFFFFF)) == tags[step - ahead])
                __builtin_prefetch(&m_starts[(slot & 0xFFFFFFFF) - 1]);
        }
        if (step >= 2 * ahead && step - 2 * ahead < n) {
            const quint64 slot = home(step - 2 * ahead);
            if (slot != 0 && (slot & ~quint64(0xFFFFFFFF)) == tags[step - 2 * ahead])
                __builtin_prefetch(m_chars.data() + m_starts[(slot & 0xFFFFFFFF) - 1]);
        }
        if (step >= 3 * ahead) {
            const qsizetype k = which[step - 3 * ahead];
            const qint64 found = find(words.at(k), tags[step - 3 * ahead]);
            if (found >= 0)
                at[size_t(k)] = quint32(found);
            else
                missing.push_back(k);
        }
    }
}

void MeetingLoadCache::Writer::Positions::place(quint64 slot)
{
    const size_t mask = m_slots.size() - 1;
    size_t at = homeSlot(slot, mask);
    while (m_slots[at] != 0)
        at = (at + 1) & mask;
    m_slots[at] = slot;
}

void MeetingLoadCache::Writer::Positions::reserve(qsizetype count)
{
    size_t size = 64;
    while (size < size_t(count) * 2)
        size *= 2;
    if (size <= m_slots.size())
        return;
    std::vector<quint64> old(size, 0);
    old.swap(m_slots);
    for (const quint64 slot : old)
        if (slot != 0)
            place(slot);
}

void MeetingLoadCache::Writer::Positions::append(QStringView word)
{
    const qsizetype count = qsizetype(m_starts.size()) - 1;
    reserve(count + 1);
    m_chars.insert(m_chars.end(), word.utf16(), word.utf16() + word.size());
    m_starts.push_back(m_chars.size());
    place(wordTag(word) | (quint64(count) + 1));
}

std::optional<MeetingLoadCache::Writer::Written>
MeetingLoadCache::Writer::add(const Key& key, const Meeting& meeting, const QString& searchTitle,
                              const MeetingWordIndex::Pieces& searchWords, const MeetingWordIndex::Pieces& filterWords,
                              const std::vector<quint8>& filterWhere, std::optional<QByteArrayView> fileBytes,
                              QByteArrayView wordPairs)
{
    if (m_failed)
        return std::nullopt;
    Meeting bare = meeting;
    bare.transcript = {};
    bare.transcriptSegments = {};
    const std::optional<QByteArray> meta = meta::encodedMeta(bare);
    if (!meta)
        return std::nullopt;
    if (!isBinaryRecordForm(*meta))
        ++m_keptAsJson;
    // The hash of the very bytes the meeting was made of: were the file changed since,
    // its content would not match this hash, and the entry would not be taken for it.
    // Else read again for it; 0 (never taken by content) when it changed since `key` was taken.
    const quint64 contentHash = fileBytes ? MeetingLoadCache::contentHash(*fileBytes) : contentHashOf(m_context.root, key);
    const QByteArray transcript = meeting.transcript.packedForm();
    const QByteArray segments = meeting.transcriptSegments.packedForm();
    if (meta->size() > largestRecord / 4 || transcript.size() > largestRecord / 4 || segments.size() > largestRecord / 4
        || wordPairs.size() > largestRecord / 8)
        return std::nullopt;
    const std::vector<quint32> searchPositions = lookUp(searchWords, nullptr, nullptr);
    const std::vector<quint32> filterPositions = lookUp(filterWords, &searchWords, &searchPositions);
    QByteArray searchList, filterList;
    putPositions(searchList, withPlaces(searchPositions, {}));
    putPositions(filterList, withPlaces(filterPositions, filterWhere));
    const quint64 searchSum = checksum64(searchList), filterSum = checksum64(filterList);
    QByteArray record;
    record.reserve(transcript.size() + segments.size() + wordPairs.size() + searchList.size() + filterList.size());
    record.append(transcript);
    record.append(segments);
    record.append(wordPairs);
    const qsizetype searchAt = record.size();
    record.append(searchList);
    const qsizetype filterAt = record.size();
    record.append(filterList);
    QByteArray head;
    head.reserve(meta->size() + 2 * searchTitle.size() + 96);
    putSized(head, *meta);
    putString(head, searchTitle);
    put<quint32>(head, quint32(transcript.size()));
    put<quint32>(head, quint32(segments.size()));
    put<quint32>(head, quint32(wordPairs.size()));
    put<quint64>(head, checksum64(QByteArrayView(record).first(searchAt)));
    for (const auto& [list, sum] : {std::pair(&searchList, searchSum), std::pair(&filterList, filterSum)}) {
        put<quint32>(head, quint32(list->size()));
        put<quint64>(head, sum);
    }
    putSized(head, CompactText::sealedHeads(transcript, segments));
    const qint64 offset = place(key, record, contentHash, head);
    if (offset < 0)
        return std::nullopt;
    Written out{{offset + searchAt, searchList.size(), searchSum},
                {offset + filterAt, filterList.size(), filterSum},
                {},
                {},
                {},
                {}};
    if (auto at = mapped(offset, record.size())) {
        out.transcript = QByteArrayView(at->first, transcript.size());
        out.segments = QByteArrayView(at->first + transcript.size(), segments.size());
        out.wordPairs = QByteArrayView(at->first + transcript.size() + segments.size(), wordPairs.size());
        out.mapped = std::move(at->second);
    }
    return out;
}

namespace {
// The file being written is mapped in windows of this size, each reaching this much
// into the next, so that a record that starts in a window and is no larger than the
// overlap lies wholly in it: a few mappings for a whole library.
constexpr qint64 mapWindow = qint64(64) * 1024 * 1024;
constexpr qint64 mapOverlap = qint64(16) * 1024 * 1024;
} // namespace

std::optional<std::pair<const char*, std::shared_ptr<const void>>> MeetingLoadCache::Writer::mapped(qint64 offset, qint64 size)
{
    const qint64 window = offset / mapWindow;
    if (offset < 0 || size <= 0 || offset + size > window * mapWindow + mapWindow + mapOverlap)
        return std::nullopt;
    std::lock_guard lock(m_windowsLock);
    if (m_unmappable)
        return std::nullopt;
    if (m_windows.size() <= size_t(window))
        m_windows.resize(size_t(window) + 1);
    std::shared_ptr<const void>& kept = m_windows[size_t(window)];
    if (!kept) {
        // Read where written, through the page cache: bytes written before are there
        // at once, and the file only grows (what is written is never changed), so the
        // mapping stays good, after the file is renamed, replaced or removed as well.
        constexpr size_t length = size_t(mapWindow + mapOverlap);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd(), off_t(window * mapWindow));
        if (map == MAP_FAILED) {
            m_unmappable = true;
            return std::nullopt;
        }
        kept = std::shared_ptr<const void>(map, [](const void* p) { ::munmap(const_cast<void*>(p), length); });
    }
    return std::pair(static_cast<const char*>(kept.get()) + (offset - window * mapWindow), kept);
}

bool MeetingLoadCache::Writer::words(const WordsRef& ref, std::vector<quint32>& out) const
{
    return readWords(fd(), nullptr, 0, ref, m_words.size(), out);
}

bool MeetingLoadCache::Writer::carryOver(const Key& key)
{
    if (m_failed || !m_previous)
        return false;
    const std::optional<Place> it = m_previous->placeFor(key, false);
    if (!it)
        return false;
    if (m_appendFd >= 0) {
        // Already in the file being appended to.
        std::lock_guard lock(m_placesLock);
        m_places.push_back(*it);
        return true;
    }
    const QByteArray bytes = readBlock(m_previous->m_fd, it->offset, it->size);
    return bytes.size() == it->size && place(key, bytes, it->contentHash, it->head) >= 0;
}

qint64 MeetingLoadCache::Writer::place(const Key& key, const QByteArray& record, quint64 contentHash, const QByteArray& head)
{
    const qint64 offset = m_end.fetch_add(record.size());
    const bool written = m_file ? bool(m_file->writeAt(offset, record.constData(), record.size()))
                                : writeAt(m_appendFd, offset, record.constData(), record.size());
    if (!written) {
        m_failed = true;
        return -1;
    }
    std::lock_guard lock(m_placesLock);
    m_places.push_back(Place{key, contentHash, offset, record.size(), head});
    return offset;
}

Expected<void, StoreError> MeetingLoadCache::Writer::commit()
{
    const auto failure = [&](const QString& reason) {
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo escribir"), m_path, reason));
    };
    if (m_failed)
        return failure(QStringLiteral("no se pudo escribir una de sus entradas"));
    // Appended: what changed since the previous list, unless the chain of lists is
    // long enough that a launch should read one list again.
    const MeetingLoadCache* before = m_appendFd >= 0 ? m_previous.get() : nullptr;
    if (before && before->m_lists >= largestChain)
        before = nullptr;
    QByteArray list;
    put<quint64>(list, before ? quint64(before->m_lastList.offset) : 0);
    put<quint64>(list, before ? quint64(before->m_lastList.size) : 0);
    put<quint64>(list, before ? before->m_lastList.sum : 0);
    const qsizetype firstWord = before ? before->m_vocabularySize : 0;
    put<quint32>(list, quint32(firstWord));
    put<quint32>(list, quint32(m_words.size() - firstWord));
    for (qsizetype i = firstWord; i < m_words.size(); ++i)
        putString(list, m_words[i]);
    QSet<QString> kept;
    kept.reserve(qsizetype(m_places.size()));
    QByteArray entries;
    quint32 entryCount = 0;
    for (const Place& p : m_places) {
        kept.insert(p.key.folderName);
        if (before) {
            const auto old = before->m_directory.constFind(p.key.folderName);
            if (old != before->m_directory.constEnd() && old->key == p.key && old->contentHash == p.contentHash
                && old->offset == p.offset && old->size == p.size && old->head == p.head)
                continue;
        }
        putKey(entries, p.key);
        put<quint64>(entries, p.contentHash);
        put<qint64>(entries, p.offset);
        put<qint64>(entries, p.size);
        putSized(entries, p.head);
        ++entryCount;
    }
    put<quint32>(list, entryCount);
    list.append(entries);
    QStringList removed;
    if (before)
        for (auto it = before->m_directory.constBegin(); it != before->m_directory.constEnd(); ++it)
            if (!kept.contains(it.key()))
                removed.append(it.key());
    put<quint32>(list, quint32(removed.size()));
    for (const QString& name : removed)
        putString(list, name);

    if (list.size() > largestList)
        return failure(QStringLiteral("la lista de reuniones es demasiado grande"));
    Header h;
    h.listOffset = quint64(m_end.load());
    h.listSize = quint64(list.size());
    h.listChecksum = checksum64(list);
    h.fileSize = h.listOffset + h.listSize;
    const QByteArray header = headerBytes(m_context, h);
    if (m_file) {
        for (const auto& [offset, bytes] : {std::pair<qint64, const QByteArray*>{qint64(h.listOffset), &list}, {0, &header}})
            if (auto written = m_file->writeAt(offset, bytes->constData(), bytes->size()); !written)
                return written;
        return m_file->commit();
    }
    // The new records and list are on the disk before the header names them: until
    // then (and after a crash) the header still describes the previous version.
    if (!writeAt(m_appendFd, qint64(h.listOffset), list.constData(), list.size()) || ::fdatasync(m_appendFd) != 0
        || !writeAt(m_appendFd, 0, header.constData(), header.size()) || ::fdatasync(m_appendFd) != 0)
        return failure(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}
