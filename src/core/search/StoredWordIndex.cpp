#include "StoredWordIndex.h"

#include "base/Checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

// The form: a head, then the tables, each starting on a multiple of 8 bytes.
//   head:      mark, entry count, word count, 0; the titles', the vocabulary's (UTF-16
//              units) and the postings' sizes (bytes)
//   postings:  per word, for each place its count (top bit: kept as bits), size, bytes
//   entries:   per entry its id (16 bytes), stamp, title's place and size in the titles
//   titles, vocabulary (UTF-16), starts and sorted order of the words (32 bits each),
//   where each word's postings begin (64 bits each, one more for the end);
//   the checksum of each block of blockBytes of the postings (the last one shorter);
//   last the checksum of the head and every table after the postings.
// The postings come first: they are most of it, and are written where they stay as
// the words are added (the head is filled in last). The tables are read whole when the
// form is read, so their checksum is checked then; a block of postings is checked when
// a word in it is first read, so an index read in place never sums what it never asks.
// Numbers in the machine's own order, as the file holding the form says.

namespace {
constexpr quint32 partMark = 0x58495753; // "SWIX"
constexpr qsizetype headSize = 40;
constexpr quint32 bitsFlag = 0x80000000u;
constexpr quint64 blockBytes = 64 * 1024;

quint64 blocksOf(quint64 postingsSize) { return (postingsSize + blockBytes - 1) / blockBytes; }
// The head's checksum and the tables' as one.
quint64 tablesSum(QByteArrayView head, QByteArrayView tables)
{
    return checksum64(tables) ^ std::rotl(checksum64(head), 17);
}

qsizetype aligned(qsizetype n) { return (n + 7) & ~qsizetype(7); }

template <typename T> void put(QByteArray& out, T value) { out.append(reinterpret_cast<const char*>(&value), sizeof(T)); }
void pad(QByteArray& out) { out.append(QByteArray(aligned(out.size()) - out.size(), '\0')); }
void putChars(QByteArray& out, QStringView s) { out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }
} // namespace

void StoredWordIndex::Builder::addEntry(const QUuid& id, quint64 stamp, QStringView title)
{
    m_entries.push_back({id, stamp, quint32(m_titles.size()), quint32(title.size())});
    m_titles += title;
}

void StoredWordIndex::Builder::addWord(QStringView word, const std::array<PostingView, places>& postings)
{
    if (m_postings.isEmpty())
        m_postings.fill('\0', headSize); // the head, filled in by form()
    m_starts.push_back(quint32(m_vocabulary.size()));
    m_vocabulary += word;
    m_vocabulary += QLatin1Char(' ');
    for (const PostingView& p : postings) {
        put<quint32>(m_postings, quint32(p.count) | (p.bits ? bitsFlag : 0));
        put<quint32>(m_postings, quint32(p.size));
        m_postings.append(reinterpret_cast<const char*>(p.data), qsizetype(p.size));
    }
    m_wordAt.push_back(quint64(m_postings.size() - headSize));
}

QByteArray StoredWordIndex::Builder::form()
{
    const auto words = quint32(m_starts.size());
    std::vector<quint32> order(words);
    std::iota(order.begin(), order.end(), 0u);
    const auto wordOf = [&](quint32 w) {
        const qsizetype end = w + 1 < words ? qsizetype(m_starts[w + 1]) - 1 : m_vocabulary.size() - 1;
        return QStringView(m_vocabulary).sliced(m_starts[w], end - m_starts[w]);
    };
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return wordOf(a).compare(wordOf(b)) < 0; });

    QByteArray out = std::move(m_postings);
    if (out.isEmpty())
        out.fill('\0', headSize);
    const quint64 postingsSize = quint64(out.size() - headSize);
    pad(out);
    for (const Entry& e : m_entries) {
        out.append(e.id.toRfc4122());
        put<quint64>(out, e.stamp);
        put<quint32>(out, e.titleAt);
        put<quint32>(out, e.titleSize);
    }
    putChars(out, m_titles);
    pad(out);
    putChars(out, m_vocabulary);
    pad(out);
    out.append(reinterpret_cast<const char*>(m_starts.data()), qsizetype(m_starts.size() * 4));
    pad(out);
    out.append(reinterpret_cast<const char*>(order.data()), qsizetype(order.size() * 4));
    pad(out);
    out.append(reinterpret_cast<const char*>(m_wordAt.data()), qsizetype(m_wordAt.size() * 8));
    for (quint64 b = 0; b < blocksOf(postingsSize); ++b) {
        const quint64 from = b * blockBytes;
        put<quint64>(out, checksum64(QByteArrayView(out.constData() + headSize + from,
                                                    qsizetype(std::min(blockBytes, postingsSize - from)))));
    }
    const quint32 head[4] = {partMark, quint32(m_entries.size()), words, 0};
    const quint64 sizes[3] = {quint64(m_titles.size()), quint64(m_vocabulary.size()), postingsSize};
    std::memcpy(out.data(), head, sizeof(head));
    std::memcpy(out.data() + 16, sizes, sizeof(sizes));
    const qsizetype tablesAt = aligned(headSize + qsizetype(postingsSize));
    put<quint64>(out, tablesSum(QByteArrayView(out.constData(), headSize),
                                QByteArrayView(out.constData() + tablesAt, out.size() - tablesAt)));
    return out;
}

std::shared_ptr<const StoredWordIndex> StoredWordIndex::read(QByteArrayView bytes, std::shared_ptr<const void> keeper,
                                                             bool postingsChecked, std::function<void()> damaged)
{
    if (bytes.size() < headSize || quintptr(bytes.data()) % 8 != 0)
        return nullptr;
    const char* base = bytes.data();
    quint32 head[4];
    quint64 sizes[3];
    std::memcpy(head, base, sizeof(head));
    std::memcpy(sizes, base + 16, sizeof(sizes));
    const auto [mark, entries, words, zero] = head;
    const auto [titleChars, vocabularyChars, postingsSize] = sizes;
    // Each table's size bounded by the bytes first, so that none of the sums below can overflow.
    const auto total = quint64(bytes.size());
    if (mark != partMark || zero != 0 || entries > total / sizeof(EntryRow) || words > total / 16
        || titleChars > total / 2 || vocabularyChars > total / 2 || postingsSize > total || entries > 0x7FFFFFFFu)
        return nullptr;
    std::shared_ptr<StoredWordIndex> out(new StoredWordIndex);
    quint64 at = headSize;
    const auto table = [&](quint64 size) {
        const quint64 from = at;
        at = quint64(aligned(qsizetype(at + size)));
        return from;
    };
    const quint64 postingsAt = table(postingsSize);
    const quint64 entriesAt = table(quint64(entries) * sizeof(EntryRow));
    const quint64 titlesAt = table(titleChars * 2);
    const quint64 vocabularyAt = table(vocabularyChars * 2);
    const quint64 startsAt = table(quint64(words) * 4);
    const quint64 orderAt = table(quint64(words) * 4);
    const quint64 wordAtAt = at;
    const quint64 blocks = blocksOf(postingsSize);
    const quint64 sumsAt = wordAtAt + (quint64(words) + 1) * 8;
    if (sumsAt + blocks * 8 + 8 != total)
        return nullptr;
    quint64 sum = 0;
    std::memcpy(&sum, base + total - 8, 8);
    if (tablesSum(bytes.first(headSize), bytes.sliced(qsizetype(entriesAt), qsizetype(total - 8 - entriesAt))) != sum)
        return nullptr;
    // The padding after each table is zeros: no byte of the form goes unread.
    for (quint64 end : {postingsAt + postingsSize, entriesAt + quint64(entries) * sizeof(EntryRow), titlesAt + titleChars * 2,
                        vocabularyAt + vocabularyChars * 2, startsAt + quint64(words) * 4, orderAt + quint64(words) * 4})
        for (quint64 b = end; b % 8 != 0; ++b)
            if (base[b] != 0)
                return nullptr;
    out->m_keeper = std::move(keeper);
    out->m_entryCount = qint32(entries);
    out->m_wordCount = qint32(words);
    out->m_entries = reinterpret_cast<const EntryRow*>(base + entriesAt);
    out->m_titles = QStringView(reinterpret_cast<const char16_t*>(base + titlesAt), qsizetype(titleChars));
    out->m_vocabulary = QStringView(reinterpret_cast<const char16_t*>(base + vocabularyAt), qsizetype(vocabularyChars));
    out->m_starts = reinterpret_cast<const quint32*>(base + startsAt);
    out->m_order = reinterpret_cast<const quint32*>(base + orderAt);
    out->m_wordAt = reinterpret_cast<const quint64*>(base + wordAtAt);
    out->m_postings = reinterpret_cast<const quint8*>(base + postingsAt);
    out->m_postingsSize = postingsSize;
    out->m_blockSums = reinterpret_cast<const quint64*>(base + sumsAt);
    out->m_blockState = std::make_unique<std::atomic<quint8>[]>(size_t(blocks));
    for (quint64 b = 0; b < blocks; ++b)
        out->m_blockState[b].store(postingsChecked ? blockSound : blockUnchecked, std::memory_order_relaxed);
    out->m_onDamage = std::move(damaged);

    // The tables that say where other things are: every place within its table,
    // in order, so that a word or a title read later is always where it says.
    for (quint32 e = 0; e < entries; ++e) {
        const EntryRow& row = out->m_entries[e];
        if (quint64(row.titleAt) + row.titleSize > titleChars)
            return nullptr;
    }
    if (out->m_wordAt[0] != 0 || out->m_wordAt[words] != postingsSize)
        return nullptr;
    for (quint32 w = 0; w < words; ++w) {
        if (out->m_wordAt[w] > out->m_wordAt[w + 1] || out->m_order[w] >= words)
            return nullptr;
        const quint32 end = w + 1 < words ? out->m_starts[w + 1] : quint32(vocabularyChars);
        if (out->m_starts[w] >= end || (w == 0 && out->m_starts[0] != 0) || end > vocabularyChars
            || out->m_vocabulary[end - 1] != u' ')
            return nullptr;
    }
    if (words == 0 && vocabularyChars != 0)
        return nullptr;
    return out;
}

QUuid StoredWordIndex::entryId(qint32 entry) const
{
    return QUuid::fromRfc4122(QByteArrayView(m_entries[entry].id, 16));
}

quint64 StoredWordIndex::entryStamp(qint32 entry) const { return m_entries[entry].stamp; }

QStringView StoredWordIndex::entryTitle(qint32 entry) const
{
    return m_titles.sliced(m_entries[entry].titleAt, m_entries[entry].titleSize);
}

QStringView StoredWordIndex::word(qint32 w) const
{
    const qsizetype end = w + 1 < m_wordCount ? qsizetype(m_starts[w + 1]) : m_vocabulary.size();
    return m_vocabulary.sliced(m_starts[w], end - 1 - m_starts[w]);
}

qint32 StoredWordIndex::find(QStringView text) const
{
    const quint32* end = m_order + m_wordCount;
    const quint32* it = std::lower_bound(m_order, end, text, [&](quint32 w, QStringView t) {
        return word(qint32(w)).compare(t) < 0;
    });
    return it != end && word(qint32(*it)) == text ? qint32(*it) : -1;
}

bool StoredWordIndex::soundBetween(quint64 from, quint64 to) const
{
    if (from >= to)
        return true;
    for (quint64 b = from / blockBytes; b <= (to - 1) / blockBytes; ++b) {
        const quint8 state = m_blockState[b].load(std::memory_order_acquire);
        if (state == blockSound)
            continue;
        if (state == blockUnchecked) {
            const quint64 at = b * blockBytes;
            const QByteArrayView block(reinterpret_cast<const char*>(m_postings + at),
                                       qsizetype(std::min(blockBytes, m_postingsSize - at)));
            const bool sound = checksum64(block) == m_blockSums[b];
            m_blockState[b].store(sound ? blockSound : blockDamaged, std::memory_order_release);
            if (sound)
                continue;
        }
        if (!m_damaged.exchange(true) && m_onDamage)
            m_onDamage();
        return false;
    }
    return true;
}

PostingView StoredWordIndex::posting(qint32 w, int place) const
{
    quint64 at = m_wordAt[w];
    const quint64 end = m_wordAt[w + 1];
    if (!soundBetween(at, end))
        return {};
    for (int p = 0; p < places; ++p) {
        if (end - at < 8)
            return {};
        quint32 count = 0, size = 0;
        std::memcpy(&count, m_postings + at, 4);
        std::memcpy(&size, m_postings + at + 4, 4);
        at += 8;
        if (size > end - at)
            return {};
        if (p == place)
            return {m_postings + at, size, bool(count & bitsFlag), qint32(count & ~bitsFlag), m_entryCount};
        at += size;
    }
    return {};
}

qint32 StoredWordIndex::count(qint32 w) const
{
    qint32 n = 0;
    for (int p = 0; p < places; ++p)
        n += posting(w, p).count;
    return n;
}
