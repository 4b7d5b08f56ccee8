#pragma once
// Which pairs of neighbouring words a meeting's folded searchable text holds:
// what lets the phrase search pass over meetings and transcript pieces where a
// needle's words cannot follow one another as typed.
#include "MeetingWordIndex.h"
#include "PhraseSearch.h"
#include "records/CompactText.h"
#include "records/Meeting.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CaseFolding;

using PhraseSearch::forEachRun;

// Which pairs of neighbouring words, with the white space between them, a
// meeting's folded searchable text holds, as Bloom filters, one for each block of
// the text: the texts before the transcript, each piece the transcript is read in
// (CompactText::readPieces), the texts after it. The words of a phrase are often
// each in nearly every meeting, their pairs far less often: a meeting where they
// cannot follow one another as typed is turned down without reading its
// transcript, and in one where they can, only the pieces where a match may start
// are unpacked and read. It can only say "maybe" or "no".
//
// A pair is noted three ways, so that a needle whose first run ends a word and
// whose last run starts one is asked about in a probe or a few: the first word
// with the first character of the next, and the first word's last two
// characters with the next one's first character and with its first two. The
// short forms have few distinct values in a meeting: the filters stay sparse
// enough within their bytes to turn most blocks down. A pair is noted in
// the block its first word is in and in each block that ends less than `reach`
// characters before that word: a match of a needle no longer than `reach` that
// starts in a block has all its pairs noted there.
// A thread's room for the word pairs of many meetings in turn (wordPairs()): the
// folded text and each pair's keys are made in what the last meeting left, not in
// memory allocated, faulted in and given back for each meeting.
struct WordPairsRoom {
    QString folded;
    std::vector<quint64> keys;   // WordPairs' keys of each pair, in the text's order
    std::vector<quint32> blocks; // the first and last block each pair is noted in
};

class WordPairs {
public:
    enum Kind : quint64 { wordChar = 1, twoChar = 2, twoTwo = 3 };
    static constexpr qsizetype reach = 64;

    static quint64 key(Kind kind, QStringView left, QStringView space, QStringView right)
    {
        quint64 h = hash(left, kind);
        h = hash(space, h);
        return mix(hash(right, h));
    }

    // A meeting's folded searchable text, and where each block of it ends; `room`:
    // the calling thread's, when it makes many.
    WordPairs(QStringView text, const std::vector<qsizetype>& ends, WordPairsRoom* room = nullptr)
    {
        // Each pair's keys are made in one pass over the text and kept, with the count of
        // keys per block that the filters' sizes need, then set into their bits.
        WordPairsRoom own;
        WordPairsRoom& r = room ? *room : own;
        r.keys.clear();
        r.blocks.clear();
        std::vector<size_t> counts(ends.size(), 0);
        forEachPair(text, ends, [&](QStringView last, QStringView between, QStringView current, size_t from, size_t to) {
            const QStringView lastTwo = last.last(std::min<qsizetype>(2, last.size()));
            r.keys.push_back(key(wordChar, last, between, current.first(1)));
            r.keys.push_back(key(twoChar, lastTwo, between, current.first(1)));
            r.keys.push_back(key(twoTwo, lastTwo, between, current.first(std::min<qsizetype>(2, current.size()))));
            r.blocks.push_back(quint32(from));
            r.blocks.push_back(quint32(to));
            for (size_t b = from; b <= to; ++b)
                counts[b] += keysPerPair;
        });
        size(counts);
        for (size_t k = 0; k < r.blocks.size() / 2; ++k) {
            const quint64* made = r.keys.data() + keysPerPair * k;
            for (size_t b = r.blocks[2 * k]; b <= r.blocks[2 * k + 1]; ++b)
                for (size_t j = 0; j < keysPerPair; ++j)
                    for (int p = 0; p < probes; ++p) {
                        const quint64 bit = at(b, made[j], p);
                        m_own[bit / 8] |= uchar(1u << (bit % 8));
                    }
        }
    }

    // The filters as bytes (formVersion): each block's start, then the bits.
    static constexpr quint8 formVersion = 1;
    void appendForm(QByteArray& out) const
    {
        for (quint32 start : m_starts)
            out.append(reinterpret_cast<const char*>(&start), sizeof start);
        out.append(reinterpret_cast<const char*>(bits()), qsizetype(m_starts.back()) * 8);
    }
    // The filters of `blocks` blocks from such bytes, the bits read where they lie
    // while `keeper` lives; none unless the bytes have exactly that shape.
    static std::optional<WordPairs> fromForm(QByteArrayView bytes, size_t blocks, std::shared_ptr<const void> keeper)
    {
        const size_t startsSize = (blocks + 1) * sizeof(quint32);
        if (blocks == 0 || size_t(bytes.size()) < startsSize)
            return std::nullopt;
        WordPairs out;
        out.m_starts.resize(blocks + 1);
        std::memcpy(out.m_starts.data(), bytes.constData(), startsSize);
        if (out.m_starts.front() != 0 || !std::is_sorted(out.m_starts.begin(), out.m_starts.end())
            || quint64(out.m_starts.back()) * 8 != quint64(bytes.size()) - startsSize)
            return std::nullopt;
        out.m_kept = reinterpret_cast<const uchar*>(bytes.constData()) + startsSize;
        out.m_keeper = std::move(keeper);
        return out;
    }

    size_t blockCount() const { return m_starts.size() - 1; }

    // Whether the block may hold, for each white space of the needle, one of its keys.
    bool mayFollow(size_t block, const std::vector<std::vector<quint64>>& needed) const
    {
        if (m_starts[block] == m_starts[block + 1])
            return false;
        for (const std::vector<quint64>& keys : needed)
            if (std::none_of(keys.begin(), keys.end(), [&](quint64 k) { return mayHold(block, k); }))
                return false;
        return true;
    }
    // The same, each key looked for in any block (for a needle longer than `reach`).
    bool mayFollowAnywhere(const std::vector<std::vector<quint64>>& needed) const
    {
        for (const std::vector<quint64>& keys : needed)
            if (std::none_of(keys.begin(), keys.end(), [&](quint64 k) {
                    for (size_t b = 0; b < blockCount(); ++b)
                        if (m_starts[b] != m_starts[b + 1] && mayHold(b, k))
                            return true;
                    return false;
                }))
                return false;
        return true;
    }

    // What it holds in memory (not the bits it reads where they lie).
    size_t bytes() const { return sizeof(*this) + m_own.capacity() + m_starts.capacity() * sizeof(quint32); }

private:
    WordPairs() = default;
    const uchar* bits() const { return m_kept ? m_kept : m_own.data(); }

    // The filters' room, from the keys noted in each block: about 4 bits a key noted
    // (with about one key in two seen before in the same block, some 8 a distinct
    // key), at most 12 KB a meeting: kept in the library's cache and read where they
    // lie there, so their size costs the process's own memory nothing, and at that
    // density few blocks say "maybe" wrongly. Sorting the keys out costs more.
    void size(const std::vector<size_t>& counts)
    {
        size_t total = 0;
        std::vector<size_t> words(counts.size());
        for (size_t b = 0; b < counts.size(); ++b)
            total += words[b] = (counts[b] * bitsPerKey + 63) / 64;
        m_starts.reserve(counts.size() + 1);
        m_starts.push_back(0);
        for (size_t b = 0; b < counts.size(); ++b) {
            if (total > maxWords && words[b] > 0)
                words[b] = std::max<size_t>(1, words[b] * maxWords / total);
            m_starts.push_back(m_starts.back() + quint32(words[b]));
        }
        m_own.assign(size_t(m_starts.back()) * 8, 0);
    }

    static constexpr size_t keysPerPair = 3;
    static constexpr size_t bitsPerKey = 4;
    static constexpr size_t maxWords = 12 * 1024 / 8;
    static constexpr int probes = 3;

    // Each pair of neighbouring words, with the blocks it is noted in: the block the
    // first word is in and those that end less than `reach` characters before it.
    template<typename F>
    static void forEachPair(QStringView text, const std::vector<qsizetype>& ends, F&& f)
    {
        QStringView last;
        size_t block = 0; // the block `last` is in: words come in order
        forEachRun(text, [&](QStringView between, QStringView current) {
            if (!last.isEmpty()) {
                const qsizetype at = last.data() - text.data();
                while (block + 1 < ends.size() && ends[block] <= at)
                    ++block;
                size_t from = block;
                while (from > 0 && ends[from - 1] + reach > at)
                    --from;
                f(last, between, current, from, block);
            }
            last = current;
        });
    }
    static quint64 hash(QStringView text, quint64 h)
    {
        h ^= quint64(text.size()) * 0x9e3779b97f4a7c15ull;
        for (QChar c : text)
            h = (h ^ c.unicode()) * 0x100000001b3ull;
        return h;
    }
    static quint64 mix(quint64 x)
    {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
    bool mayHold(size_t block, quint64 k) const
    {
        const uchar* filter = bits();
        for (int p = 0; p < probes; ++p) {
            const quint64 bit = at(block, k, p);
            if (!(filter[bit / 8] & (1u << (bit % 8))))
                return false;
        }
        return true;
    }
    quint64 at(size_t block, quint64 k, int p) const
    {
        const quint32 h = quint32(k) + quint32(p) * (quint32(k >> 32) | 1u);
        return quint64(m_starts[block]) * 64 + ((quint64(h) * ((m_starts[block + 1] - m_starts[block]) * 64)) >> 32);
    }

    // Every block's filter, one after another: made here, or read where a kept form lies.
    std::vector<uchar> m_own;
    const uchar* m_kept = nullptr;
    std::shared_ptr<const void> m_keeper;
    std::vector<quint32> m_starts; // where each block's filter begins (in 64-bit words), then where the last ends
};

// What a meeting's word pairs tell about its transcript: the folded length of each
// piece it is read in, and the pairs. The pieces are those of the transcript they
// were read from: an equal text kept otherwise is read in other pieces.
struct MeetingPairs {
    CompactText transcript;
    std::vector<quint32> pieceLengths; // absent pieces (none given) count 0
    WordPairs pairs;

    size_t bytes() const { return pairs.bytes() + sizeof(pieceLengths) + pieceLengths.capacity() * sizeof(quint32); }
};

// The meeting's folded searchable text, as the phrase search reads it, in word pairs.
// `scratch`: the calling thread's room for unpacking the transcript, when it reads many.
// `room`: the calling thread's, when it makes many.
std::shared_ptr<const MeetingPairs> wordPairs(const CaseFolding& folding, const Meeting& m, TextScratch* scratch = nullptr,
                                              WordPairsRoom* room = nullptr);

// A filter entry's word pairs: made from its text, or a form where the library's
// cache keeps them, read only when a phrase first asks about the meeting. A launch
// then touches no page of them (one wait for a cold disk per meeting). A form that
// does not read back is never read as other pairs: they are noted from the text of
// the meeting asked about instead, and kept.
class EntryPairs {
public:
    explicit EntryPairs(std::shared_ptr<const MeetingPairs> made)
        : m_made(std::move(made))
    {
    }
    EntryPairs(CompactText transcript, QByteArrayView form, std::shared_ptr<const void> keeper)
        : m_transcript(std::move(transcript))
        , m_form(form)
        , m_keeper(std::move(keeper))
    {
    }
    EntryPairs(const EntryPairs&) = delete;
    EntryPairs& operator=(const EntryPairs&) = delete;

    // The pairs, for `meeting`, a meeting of this entry (its text is the entry's).
    std::shared_ptr<const MeetingPairs> get(const CaseFolding& folding, const Meeting& meeting) const;
    // What it holds in memory (a form not read yet: nothing of its bytes).
    size_t bytes() const;

private:
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const MeetingPairs> m_made;
    mutable CompactText m_transcript;
    QByteArrayView m_form;
    mutable std::shared_ptr<const void> m_keeper;
};
// A meeting's pairs as bytes, and back (null unless the bytes have that shape),
// the bits read where they lie while `keeper` lives.
QByteArray formOf(const MeetingPairs& pairs);
std::shared_ptr<const MeetingPairs> fromForm(const CompactText& transcript, QByteArrayView bytes,
                                             std::shared_ptr<const void> keeper);

// What a meeting's pairs must say "maybe" to for the needle: for each white space
// between its runs, the keys (one of each list) that the words around it can give,
// the first run's candidate words taken from the filter's index `words`.
std::vector<std::vector<quint64>> neededPairs(const MeetingWordIndex& words, const QString& needle);
