// Three designs of the library's word index, side by side on one generated library,
// to choose one by its figures:
//   present  today's engine: the cached launch (bench_library_scale --startup-only, in a
//            process of its own), then its palette search and its list filter;
//   mapped   one index file read where it lies (memory-mapped), nothing rebuilt at a launch;
//   sqlite   the index in SQLite: FTS5 tables of the folded words (a tokenizer that cuts
//            at white space, as the filter does) beside ordinary tables for the rows, the
//            vocabulary, the one- and two-letter pieces and the packed folded texts.
// The two prototypes only find candidates in their index; today's rules (a word holds
// the piece, a phrase occurs as typed, the palette's weights and order) are applied on
// top, and every answer is compared with today's engine's.
//
//   taskset -c 4,5 scripts/test-env build/bench/bench_index_designs [--meetings=50000]
//       [--library=DIR] [--work=DIR] [--rounds=3] [--rebuild] [--build-only=mapped|sqlite]
//
// The library is the one bench_library_scale writes (written by it when missing); DIR
// (--work) keeps today's cache and the two prototypes' files between runs, each built
// only when missing or with --rebuild (--build-only builds one and stops, so that the two
// can be built side by side on other cores). Each launch is a process of its own, after the
// page cache was dropped (as root) or else the files' own pages.
#include "BenchTiming.h"
#include "AppTestSupport.h"
#include "base/WorkerThreads.h"
#include "search/LocalSearchEngine.h"
#include "search/MeetingIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"
#include "text/TextFolder.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
using BenchTiming::cpuSeconds;
using BenchTiming::statusMegabytes;
using BenchTiming::median;
using BenchTiming::ms;

// ---- What a process costs ------------------------------------------------------------

QString fixed(double value, int decimals = 0) { return QString::number(value, 'f', decimals); }

// Adds up file sizes, going down through folders and hidden files. It works for a single file too,
// as the prototypes' are, and gives 0 for a path that does not exist.
qint64 bytesUnder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return info.size();
    qint64 total = 0;
    for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        total += bytesUnder(f.filePath());
    return total;
}

// The page cache dropped, as after a reboot (root only); else the pages of these files
// and of every meeting.json. Says which it did.
QString dropPages(const QStringList& files, const QString& library)
{
    ::sync();
    // The sync comes first because the kernel drops clean pages only; pages still waiting to be
    // written would stay cached. QFile buffers what it is given, so the flush is part of the test:
    // a refusal by the kernel would show there and not in write().
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (drop.open(QIODevice::WriteOnly) && drop.write("1\n") == 2 && drop.flush())
        return QStringLiteral("page cache dropped");
    QStringList all = files;
    const QString meetings = library + QStringLiteral("/Merivane/Meetings");
    for (const QString& name : QDir(meetings).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        all << meetings + QLatin1Char('/') + name + QStringLiteral("/meeting.json");
    for (const QString& path : all) {
        // A file that cannot be opened is passed over, so a path that does not exist yet does no
        // harm. The advice is given for a whole file: offset 0 with length 0 means up to its end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return QStringLiteral("page cache not writable: the files' own pages dropped");
}

// ---- Sets of meetings ----------------------------------------------------------------

struct Bits {
    // Meeting i is bit i % 64 of word i / 64, so meeting 130 is bit 2 of word 2. The two
    // prototypes store their bitmaps in this same layout, and changing it would make their
    // existing files unreadable.
    std::vector<quint64> words;
    explicit Bits(size_t n = 0, bool all = false)
        : words((n + 63) / 64, all ? ~0ull : 0ull)
    {
        // Bits past the last meeting must stay 0, or members() would name meetings that do not
        // exist. For n = 130 there are three words and the last becomes binary 11. When n is a
        // multiple of 64 the last word is full and stays as it is.
        if (all && n % 64)
            words.back() = (1ull << (n % 64)) - 1;
    }
    void set(size_t i) { words[i / 64] |= 1ull << (i % 64); }
    bool test(size_t i) const { return words[i / 64] >> (i % 64) & 1; }
    // Takes a bare pointer so that a bitmap can be joined straight from the mapped file or from an
    // SQLite blob. It reads words.size() words, so the other bitmap must have been made for the
    // same number of meetings.
    void unite(const quint64* other)
    {
        for (size_t k = 0; k < words.size(); ++k)
            words[k] |= other[k];
    }
    void intersect(const Bits& other)
    {
        for (size_t k = 0; k < words.size(); ++k)
            words[k] &= other.words[k];
    }
    // The ordinals come out in rising order. Each turn takes the lowest set bit and w &= w - 1
    // clears it, so a word costs as many turns as it has bits: word 1 holding binary 101 gives 64
    // and 66. The loop ends at 0, for which __builtin_ctzll has no defined result.
    std::vector<quint32> members() const
    {
        std::vector<quint32> out;
        for (size_t k = 0; k < words.size(); ++k)
            for (quint64 w = words[k]; w; w &= w - 1)
                out.push_back(quint32(k * 64 + size_t(__builtin_ctzll(w))));
        return out;
    }
};

// ---- What both prototypes keep of each meeting ---------------------------------------

enum Fold { searchFold = 0, filterFold = 1 }; // the palette's folding (locale), the filter's (case only)
using Role = MeetingWordIndex::Role;

// The white-space-separated runs of a text, as the filter cuts it.
template <typename F>
void forEachRun(QStringView text, F&& f)
{
    // White space at either end or repeated yields no empty run: "  de  la " gives "de" and "la".
    // The runs are views into the text, so a caller that keeps one beyond the text's life must
    // copy it.
    for (qsizetype i = 0, n = text.size(); i < n;) {
        while (i < n && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < n && !text[i].isSpace())
            ++i;
        if (i > start)
            f(text.sliced(start, i - start));
    }
}

// A one- or two-letter piece as a number: any word holding it is found through it.
quint64 gramKey(QStringView gram)
{
    // The length sits above the letters, so a single letter can never equal a pair: "a" is
    // 0x100000061 and "ab" is 0x200610062. Letters are UTF-16 units. The piece must hold one or
    // two of them, as anything not of size 1 is read as a pair. The numbers are stored in both
    // prototypes' files, so building and asking must use the same formula.
    return gram.size() == 1 ? (1ull << 32) | gram[0].unicode() : (2ull << 32) | (quint64(gram[0].unicode()) << 16) | gram[1].unicode();
}

// The prototypes fold and spread their work as the product's index does, through an
// index of their own.
MeetingIndex& benchIndex()
{
    // Made at the first call and kept until the process ends, so the foldings and the threads are
    // shared by building and answering.
    static MeetingIndex index;
    return index;
}

// What one meeting gives to either builder. The word lists are indexed by Fold and hold each word
// once, in the order it first occurs, while the runs keep their repetitions because a phrase
// depends on what stands next to what.
struct Prepared {
    QStringList words[2];  // distinct folded words
    QString filterRuns;    // the filter's runs in order, one space between (for FTS5's positions)
    QByteArray packedText; // the filter's folded text, UTF-8, zstd: the phrase is confirmed in it
};

// Runs on several threads at once for different meetings, so it writes only to its own result. The
// same searchable text is folded twice because the palette and the filter fold differently, and
// words of one folding must not be looked up in the other's lists.
Prepared prepare(const Meeting& m, const TextFolder& folder)
{
    Prepared p;
    const QString filterText = benchIndex().filterFolding().fold(m.searchableText());
    const QString searchText = folder.fold(m.searchableText());
    QStringList runs;
    forEachRun(filterText, [&](QStringView run) { runs << run.toString(); });
    p.filterRuns = runs.join(QLatin1Char(' '));
    // Distinct words through a hash: sorting thousands of strings per meeting cost more than all the rest.
    const auto distinct = [&](const QString& text, int fold) {
        // The set holds views into the folded text, which outlives it here, so a string is
        // allocated only when a word is seen for the first time.
        QSet<QStringView> seen;
        forEachRun(text, [&](QStringView run) {
            if (!seen.contains(run)) {
                seen.insert(run);
                p.words[fold] << run.toString();
            }
        });
    };
    distinct(filterText, filterFold);
    distinct(searchText, searchFold);
    const QByteArray utf8 = filterText.toUtf8();
    // ZSTD_compressBound gives room enough for the worst case, and the second resize cuts the
    // buffer to the bytes really written. The inner call reads the buffer's full size before that
    // cut takes place.
    p.packedText.resize(qsizetype(ZSTD_compressBound(size_t(utf8.size()))));
    p.packedText.resize(qsizetype(ZSTD_compress(p.packedText.data(), size_t(p.packedText.size()), utf8.constData(),
                                                size_t(utf8.size()), 3)));
    return p;
}

// Prepares the meetings a block at a time on every core, handing each to `take` in order.
void forEachPrepared(const std::vector<Meeting>& meetings, const std::function<void(size_t, Prepared&)>& take)
{
    const auto folder = benchIndex().folder(QLocale());
    // A block bounds the memory: at most 256 prepared meetings exist at a time, so 600 meetings go
    // as 256, 256 and 88. Each thread fills its own slot of done, and take then runs on the
    // calling thread in meeting order, so the builders can write files and extend vocabularies
    // without locks.
    constexpr size_t block = 256;
    for (size_t from = 0; from < meetings.size(); from += block) {
        std::vector<Prepared> done(std::min(block, meetings.size() - from));
        WorkerThreads::parallelFor(&benchIndex().threads(), done.size(), QThread::idealThreadCount(),
                                      [&](size_t i) { done[i] = prepare(meetings[from + i], *folder); });
        for (size_t i = 0; i < done.size(); ++i)
            take(from + i, done[i]);
    }
}

// One folding's words over the library: each word's meetings, in order.
struct Vocabulary {
    // A word's id is its place in both words and postings, so the three must grow together. Ids
    // follow first appearance and not the alphabet, which is why buildMapped sorts them through a
    // separate order.
    QHash<QString, quint32> ids;
    QStringList words;
    std::vector<std::vector<quint32>> postings;

    // Call it with rising ordinals and with each word once per meeting. That keeps a posting list
    // sorted and free of duplicates, and lets its length stand for the number of meetings holding
    // the word.
    void add(quint32 ord, const QStringList& meetingWords)
    {
        for (const QString& w : meetingWords) {
            auto it = ids.constFind(w);
            if (it == ids.constEnd()) {
                // The id is taken before the word is appended, so it equals the index the word is
                // about to get.
                it = ids.insert(w, quint32(words.size()));
                words << w;
                postings.emplace_back();
            }
            postings[*it].push_back(ord);
        }
    }
    // For each one- and two-letter piece of a word, the meetings with a word holding it:
    // the answer to a short piece, which nearly every word would otherwise have to give.
    std::map<quint64, Bits> grams(size_t meetings) const
    {
        // An ordered map, so walking it gives the keys in rising order. The mapped file stores
        // them as they come and finds them by binary search, which a hash would break.
        std::map<quint64, Bits> out;
        for (qsizetype w = 0; w < words.size(); ++w) {
            const QStringView word(words[w]);
            // The set keeps a word from joining its meetings twice under one piece: "banana" has
            // 11 pieces but only six different ones, b, a, n, ba, an and na.
            QSet<quint64> keys;
            for (qsizetype i = 0; i < word.size(); ++i) {
                keys.insert(gramKey(word.sliced(i, 1)));
                if (i + 1 < word.size())
                    keys.insert(gramKey(word.sliced(i, 2)));
            }
            const std::vector<quint32>& list = postings[size_t(w)];
            std::optional<Bits> frequent; // a word in many meetings is joined as a bitmap
            // Joining a bitmap costs one step for 64 meetings, joining a list one step for each
            // meeting in it. At 50,000 meetings a bitmap is 782 words, so a word found in more
            // than 781 meetings is turned into a bitmap once and then joined under each of its
            // pieces.
            if (list.size() > meetings / 64) {
                frequent.emplace(meetings);
                for (quint32 ord : list)
                    frequent->set(ord);
            }
            for (quint64 key : keys) {
                // An empty bitmap is made when the piece is new; otherwise the one already there
                // is returned and added to.
                Bits& bits = out.try_emplace(key, meetings).first->second;
                if (frequent)
                    bits.unite(frequent->words.data());
                else
                    for (quint32 ord : list)
                        bits.set(ord);
            }
        }
        return out;
    }
};

// Whether the packed text holds the needle: unpacked a piece at a time, stopping at the
// first match (a common phrase is found near the start of most meetings).
bool packedHolds(QByteArrayView packed, const QByteArray& needle)
{
    // One context for each thread, since a context cannot serve two decompressions at once, and it
    // is reused because making one is costly. It must be reset at each call: a match returns in
    // the middle of a text, and the next text would otherwise be read as the rest of that one.
    thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
    const std::string_view wanted(needle.constData(), size_t(needle.size()));
    constexpr size_t piece = 16384;
    std::string window; // the end of the last piece (a match may straddle two), then the new piece
    ZSTD_inBuffer in{packed.data(), size_t(packed.size()), 0};
    for (;;) {
        const size_t kept = window.size();
        window.resize(kept + piece);
        ZSTD_outBuffer outBuffer{window.data() + kept, piece, 0};
        const size_t rc = ZSTD_decompressStream(context.get(), &outBuffer, &in);
        // Data that cannot be unpacked counts as not holding the needle.
        if (ZSTD_isError(rc))
            return false;
        window.resize(kept + outBuffer.pos);
        if (std::string_view(window).find(wanted) != std::string_view::npos)
            return true;
        // A return of 0 means the text has ended. The second test stops the loop when the input is
        // used up and nothing more comes out, as with an empty or a cut-off text, which would
        // otherwise go round for ever.
        if (rc == 0 || (outBuffer.pos == 0 && in.pos == in.size))
            return false;
        // Only what could begin a straddling match is kept, one byte less than the needle. With a
        // needle of 5 bytes and a window of 16,388, the first 16,384 bytes go and 4 remain. A
        // window no longer than the needle is kept whole.
        window.erase(0, window.size() > wanted.size() ? window.size() - wanted.size() + 1 : 0);
    }
}

// A listed meeting, as much as the list shows.
struct Row {
    // A row's place in Index::rows is the meeting's ordinal, the same number that the bitmaps,
    // posting lists and stored texts use.
    QUuid id;
    QString title;
    QString foldedTitle; // the palette's folding
    double startedAt = 0;
    quint32 titleRank = 0; // the place of the title in the palette's order of equal scores
};

// Each meeting's place in the palette's order for equal scores: the locale's
// case-insensitive order of titles, an empty title first, then the list's order.
std::vector<quint32> titleRanks(const std::vector<Meeting>& meetings)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A sort key is made once for each title, so the many comparisons of the sort compare ready
    // keys and do not collate the titles again.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(meetings.size());
    for (const Meeting& m : meetings)
        keys.push_back(collator.sortKey(m.title));
    std::vector<quint32> order(meetings.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    // The C locale's keys are its bytes, case and all: it compares through the collator.
    const bool keyed = QLocale().language() != QLocale::C;
    // The sort is stable, so meetings with equal titles, and those with empty ones, keep the
    // list's order. Two empty titles must compare as neither before the other, hence the test on
    // both sides.
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        const QString& x = meetings[a].title;
        const QString& y = meetings[b].title;
        if (x.isEmpty() || y.isEmpty())
            return x.isEmpty() && !y.isEmpty();
        return (keyed ? keys[a].compare(keys[b]) : collator.compare(x, y)) < 0;
    });
    // Turns the order round, from "which meeting is at this place" to "which place has this
    // meeting". An order of 2, 0, 1 gives the ranks 1, 2, 0. No two meetings share a rank, so a
    // comparison by rank leaves no ties.
    std::vector<quint32> rank(order.size());
    for (size_t at = 0; at < order.size(); ++at)
        rank[order[at]] = quint32(at);
    return rank;
}

// ---- The prototypes' common face, and today's rules on top of it ---------------------

class Index {
public:
    // Virtual because main holds both prototypes through pointers to Index, and deleting them must
    // reach the mapping or the database.
    virtual ~Index() = default;
    virtual QString name() const = 0;
    // The meetings with a word holding `piece` as `role` asks.
    virtual Bits having(Fold fold, const QString& piece, Role role) = 0;
    // The meetings where the needle's runs can follow one another as typed.
    virtual Bits phraseCandidates(const QStringList& runs)
    {
        // Starts from every meeting and narrows by each run: for "precio en casa" a word ending in
        // "precio", the word "en" and a word starting with "casa". The words may stand anywhere in
        // the text, so the result can hold too many meetings but not too few, and confirm() must
        // follow. It expects two runs or more, as a lone run would be asked for as a word's end.
        Bits out(rows.size(), true);
        for (qsizetype k = 0; k < runs.size(); ++k)
            out.intersect(having(filterFold, runs[k], k == 0 ? Role::suffix : k + 1 == runs.size() ? Role::prefix : Role::whole));
        return out;
    }
    // For each candidate, whether its folded text holds the needle (UTF-8).
    virtual std::vector<char> confirm(const std::vector<quint32>& candidates, const QByteArray& needle) = 0;

    // Filled by open() in ordinal order. Its size is the number of meetings, from which each
    // bitmap of an answer takes its length.
    std::vector<Row> rows;
};

// Comparing the score as well as the id makes the check against today's engine strict: the same
// meetings with different weights count as a different answer.
struct PaletteHit {
    QUuid id;
    qint64 score = 0;
    bool operator==(const PaletteHit&) const = default;
};

// The words are copied out of the folded text, so a temporary can be passed in, as paletteAnswer
// does.
QStringList queryWords(const QString& folded)
{
    QStringList words;
    forEachRun(folded, [&](QStringView run) { words << run.toString(); });
    return words;
}

// Both the prototypes' answers and today's are cut to this number before they are compared.
constexpr int paletteLimit = 30;

// The palette's meetings: 2 for each query word one of its words holds, 8 more when its
// title does; best first, then by title.
std::vector<PaletteHit> paletteAnswer(Index& index, const QString& query)
{
    // The words are not made distinct, so a word typed twice is scored twice.
    const QStringList words = queryWords(benchIndex().folder(QLocale())->fold(query));
    std::vector<qint64> score(index.rows.size(), 0);
    for (const QString& w : words) {
        // The title is looked at only for meetings whose text already holds the word. With weights
        // of 2 and 8, two query words found in the text, one of them also in the title, give 2 + 2
        // + 8 = 12.
        const Bits has = index.having(searchFold, w, Role::inside);
        for (quint32 i : has.members())
            score[i] += LocalSearchEngine::meetingTextWeight
                + (index.rows[i].foldedTitle.contains(w) ? LocalSearchEngine::meetingTitleWeight : 0);
    }
    std::vector<quint32> hits;
    for (size_t i = 0; i < score.size(); ++i)
        if (score[i] > 0)
            hits.push_back(quint32(i));
    // partial_sort needs a middle no further than the end, so the limit gives way when there are
    // fewer hits. Equal scores are settled by the title's rank, which is unique, so the order is
    // fully determined even though this sort is not stable.
    const size_t count = std::min(hits.size(), size_t(paletteLimit));
    std::partial_sort(hits.begin(), hits.begin() + qsizetype(count), hits.end(), [&](quint32 a, quint32 b) {
        return score[a] != score[b] ? score[a] > score[b] : index.rows[a].titleRank < index.rows[b].titleRank;
    });
    std::vector<PaletteHit> out;
    for (size_t k = 0; k < count; ++k)
        out.push_back({index.rows[hits[k]].id, score[hits[k]]});
    return out;
}

// The filter's answer: every run in a word (the first at a word's end, the last at a
// word's start, those between whole), and a needle with white space as typed.
std::vector<bool> filterAnswer(Index& index, const QString& needle, const std::vector<bool>* within)
{
    const size_t n = index.rows.size();
    // An empty needle lets each meeting through, without looking at the earlier matches.
    if (needle.isEmpty())
        return std::vector<bool>(n, true);
    const QStringList runs = queryWords(needle);
    // A single run contains no white space, so a word holding it is already the exact answer. With
    // several runs the index can tell which words occur but not that they follow one another as
    // typed, so the text itself must be searched.
    const bool phrase = runs.size() > 1;
    Bits candidates = phrase ? index.phraseCandidates(runs) : index.having(filterFold, runs.front(), Role::inside);
    std::vector<bool> out(n, false);
    std::vector<quint32> listed;
    // The earlier matches are applied before the texts are unpacked, which is the costly step, so
    // a longer needle is confirmed only where the shorter one was found.
    for (quint32 i : candidates.members())
        if (!within || (*within)[i])
            listed.push_back(i);
    if (!phrase) {
        for (quint32 i : listed)
            out[i] = true;
        return out;
    }
    // holds runs parallel to listed, not to the meetings, so each result is carried back through
    // the ordinal at the same place.
    const std::vector<char> holds = index.confirm(listed, needle.toUtf8());
    for (size_t k = 0; k < listed.size(); ++k)
        out[listed[k]] = holds[k] != 0;
    return out;
}

// For the word "precio", "eci" fits as inside, "pre" as prefix, "cio" as suffix, and nothing but
// "precio" as whole.
bool satisfies(QStringView word, QStringView piece, Role role)
{
    switch (role) {
    case Role::inside: return word.contains(piece);
    case Role::prefix: return word.startsWith(piece);
    case Role::suffix: return word.endsWith(piece);
    case Role::whole: return word == piece;
    }
    return false;
}

// ---- Prototype 1: one file, read where it lies ---------------------------------------
//
// [header][packed texts][rows][title pool][per folding: word offsets, word pool (UTF-16,
// sorted), postings table, postings (ordinals, or a bitmap for a frequent word), gram
// table, gram bitmaps]. Every offset is from the file's start.

constexpr char mappedMagic[8] = {'M', 'V', 'I', 'X', 'B', 'N', 'C', 'H'};

// The two counts are numbers of entries, the other fields offsets in bytes from the file's start.
// The word offsets found there count UTF-16 units within the word pool and have one entry more
// than there are words.
struct FoldSection {
    quint64 wordCount, wordOffsets, wordPool, posts, gramCount, grams;
};
// This and the structs below are written and read as they lie in memory, so their fields, order
// and padding are the file format. After changing one, raise the version in buildMapped and in
// MappedIndex::open together, or an old file would be read with the new layout.
struct MappedHeader {
    char magic[8];
    quint32 version, meetings;
    quint64 texts, rows, titlePool;
    FoldSection folds[2];
};
// The title fields count UTF-16 units from the start of the title pool, whereas textAt is a byte
// offset from the file's start and textLength the packed size in bytes.
struct MappedRow {
    quint8 id[16];
    double startedAt;
    quint32 titleRank, titleAt, titleLength, foldedAt, foldedLength, textLength;
    quint64 textAt;
};
struct MappedPost {
    quint64 at;
    quint32 count;
    quint32 bitmap; // 1: a bitmap of every meeting; 0: `count` ordinals
};
// The table is sorted by key, and at leads to a bitmap with one bit for each meeting.
struct MappedGram {
    quint64 key, at;
};

// Appends to a file and hands back the offset of each part, for the tables that must point to it.
// A failure is remembered: later writes are skipped and finish() reports it, so the builder need
// not test each call.
class FileWriter {
public:
    explicit FileWriter(const QString& path)
        : m_file(path)
    {
        m_ok = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    quint64 at() const { return quint64(m_file.pos()); }
    quint64 append(const void* data, size_t size)
    {
        const quint64 start = at();
        m_ok = m_ok && m_file.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
        return start;
    }
    template <typename T>
    quint64 appendAll(const std::vector<T>& items)
    {
        // The mapping starts on a page boundary, so an offset that is a multiple of 8 gives a
        // properly aligned pointer to the numbers stored there. Packed texts are plain bytes and
        // go through append() unpadded.
        align();
        return append(items.data(), items.size() * sizeof(T));
    }
    void align()
    {
        static const char zeros[8] = {};
        // At offset 13 this writes 3 zeros and at 16 none; the outer remainder is what turns a
        // full 8 into 0.
        append(zeros, (8 - at() % 8) % 8);
    }
    // Goes back to the start and writes the completed header over the blank one that held its
    // place. It must come last, as the file is closed here.
    bool finish(const MappedHeader& header)
    {
        m_ok = m_ok && m_file.seek(0);
        append(&header, sizeof header);
        m_ok = m_ok && m_file.flush();
        m_file.close();
        return m_ok;
    }

private:
    QFile m_file;
    bool m_ok = false;
};

bool buildMapped(const std::vector<Meeting>& meetings, const QString& path)
{
    const size_t n = meetings.size();
    // Written under another name and renamed once complete. A file at the final path is taken by
    // main as a finished index, so a build broken off midway must not leave one there.
    FileWriter out(path + QStringLiteral(".new"));
    MappedHeader header{};
    std::memcpy(header.magic, mappedMagic, 8);
    header.version = 1;
    header.meetings = quint32(n);
    // A blank header holds the place, because its offsets are known only when everything after it
    // has been written.
    out.append(&header, sizeof header);
    header.texts = out.at();
    std::vector<MappedRow> rows(n);
    Vocabulary vocabularies[2];
    // Each packed text goes to the file as it arrives, so the texts of the library never gather in
    // memory. What must wait, the places of the texts and the vocabulary, is collected here for
    // the tables below.
    forEachPrepared(meetings, [&](size_t ord, Prepared& p) {
        rows[ord].textAt = out.append(p.packedText.constData(), size_t(p.packedText.size()));
        rows[ord].textLength = quint32(p.packedText.size());
        for (int f : {searchFold, filterFold})
            vocabularies[f].add(quint32(ord), p.words[f]);
    });
    const auto folder = benchIndex().folder(QLocale());
    const std::vector<quint32> ranks = titleRanks(meetings);
    std::vector<char16_t> titlePool;
    for (size_t i = 0; i < n; ++i) {
        const Meeting& m = meetings[i];
        const QByteArray id = m.id.toRfc4122();
        std::memcpy(rows[i].id, id.constData(), 16);
        rows[i].startedAt = m.startedAt.seconds;
        rows[i].titleRank = ranks[i];
        const QString folded = folder->fold(m.title);
        // Title and folded title lie one after the other in a single pool, and the place is noted
        // before each is added. A title "Ana" at 0 puts its folded form at 3.
        rows[i].titleAt = quint32(titlePool.size());
        rows[i].titleLength = quint32(m.title.size());
        titlePool.insert(titlePool.end(), m.title.utf16(), m.title.utf16() + m.title.size());
        rows[i].foldedAt = quint32(titlePool.size());
        rows[i].foldedLength = quint32(folded.size());
        titlePool.insert(titlePool.end(), folded.utf16(), folded.utf16() + folded.size());
    }
    header.rows = out.appendAll(rows);
    header.titlePool = out.appendAll(titlePool);
    const size_t bitmapWords = (n + 63) / 64;
    for (int f : {searchFold, filterFold}) {
        FoldSection& s = header.folds[f];
        const QStringList& vocabulary = vocabularies[f].words;
        std::vector<quint32> order(size_t(vocabulary.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint32(i);
        // Sorts ids and not the words, because the postings are still found by the old id. The
        // order is QString's own, by UTF-16 value and without any locale, and MappedIndex::having
        // searches with the same comparison; a locale's order here would make its binary search
        // miss words.
        std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return vocabulary[a] < vocabulary[b]; });
        std::vector<quint32> offsets;
        std::vector<char16_t> pool;
        for (quint32 w : order) {
            offsets.push_back(quint32(pool.size()));
            const QString& word = vocabulary[w];
            pool.insert(pool.end(), word.utf16(), word.utf16() + word.size());
        }
        // One more offset, the end of the pool, so that the last word's length is found like the
        // others': "de" and "la" give 0, 2, 4.
        offsets.push_back(quint32(pool.size()));
        s.wordCount = order.size();
        s.wordOffsets = out.appendAll(offsets);
        s.wordPool = out.appendAll(pool);
        // A frequent word's meetings as a bitmap, a rare word's as a list of ordinals.
        std::vector<MappedPost> posts;
        for (quint32 w : order) {
            const std::vector<quint32>& list = vocabularies[f].postings[w];
            // The smaller form is taken, 4 bytes for each ordinal against one bit for each
            // meeting. At 50,000 meetings a bitmap is 782 x 8 = 6,256 bytes, so a word in 1,564
            // meetings or more becomes a bitmap.
            if (list.size() * 4 >= bitmapWords * 8) {
                Bits bits(n);
                for (quint32 i : list)
                    bits.set(i);
                posts.push_back({out.appendAll(bits.words), quint32(list.size()), 1});
            } else {
                posts.push_back({out.appendAll(list), quint32(list.size()), 0});
            }
        }
        // The table follows the lists it points to, as their offsets come from writing them. Its
        // entries are in the sorted order of the words, so entry w belongs to word w.
        s.posts = out.appendAll(posts);
        std::vector<MappedGram> table;
        for (const auto& [key, bits] : vocabularies[f].grams(n))
            table.push_back({key, out.appendAll(bits.words)});
        s.gramCount = table.size();
        s.grams = out.appendAll(table);
    }
    if (!out.finish(header))
        return false;
    // QFile::rename refuses to replace an existing file, so the old one has to go first.
    QFile::remove(path);
    return QFile::rename(path + QStringLiteral(".new"), path);
}

// Titles, ids and ranks are copied into rows when the file is opened. Words, postings and texts
// are read through the mapping, so their pages come from the disk when an answer first touches
// them.
class MappedIndex : public Index {
public:
    static std::unique_ptr<MappedIndex> open(const QString& path)
    {
        auto index = std::unique_ptr<MappedIndex>(new MappedIndex);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        index->m_size = size_t(::lseek(fd, 0, SEEK_END));
        // A file too short for a header is refused before the header is read. The descriptor can
        // be closed right after the call, because the mapping does not depend on it.
        void* map = index->m_size >= sizeof(MappedHeader) ? ::mmap(nullptr, index->m_size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        ::close(fd);
        if (map == MAP_FAILED)
            return nullptr;
        index->m_base = static_cast<const char*>(map);
        const MappedHeader& h = index->header();
        // The base is already set at this point, so returning here destroys the index and its
        // destructor undoes the mapping.
        if (std::memcmp(h.magic, mappedMagic, 8) != 0 || h.version != 1)
            return nullptr;
        const auto* rows = index->at<MappedRow>(h.rows);
        const auto* pool = index->at<char16_t>(h.titlePool);
        index->rows.reserve(h.meetings);
        for (quint32 i = 0; i < h.meetings; ++i) {
            const MappedRow& r = rows[i];
            index->rows.push_back({QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(r.id), 16)),
                                   QString(reinterpret_cast<const QChar*>(pool + r.titleAt), r.titleLength),
                                   QString(reinterpret_cast<const QChar*>(pool + r.foldedAt), r.foldedLength),
                                   r.startedAt, r.titleRank});
        }
        return index;
    }
    ~MappedIndex() override
    {
        // The base is still null when open() failed before the mapping was made, and then there is
        // nothing to undo.
        if (m_base)
            ::munmap(const_cast<char*>(m_base), m_size);
    }
    QString name() const override { return QStringLiteral("mapped"); }

    Bits having(Fold fold, const QString& piece, Role role) override
    {
        const FoldSection& s = header().folds[fold];
        Bits out(rows.size());
        // A short piece is answered from one stored bitmap. This holds for inside alone, since the
        // bitmaps do not tell where in a word the piece stands.
        if (role == Role::inside && piece.size() <= 2) {
            const auto* table = at<MappedGram>(s.grams);
            const quint64 key = gramKey(piece);
            const auto* end = table + s.gramCount;
            // Finds the first key not below the wanted one, which may be a different key or the
            // table's end. In both cases no word holds the piece and the set stays empty.
            const auto* g = std::lower_bound(table, end, key, [](const MappedGram& x, quint64 k) { return x.key < k; });
            if (g != end && g->key == key)
                out.unite(at<quint64>(g->at));
            return out;
        }
        const auto* offsets = at<quint32>(s.wordOffsets);
        const auto* pool = at<QChar>(s.wordPool);
        // A word's length is the distance to the next offset, which the extra offset at the end
        // makes valid for the last word too.
        const auto word = [&](size_t w) { return QStringView(pool + offsets[w], qsizetype(offsets[w + 1] - offsets[w])); };
        // Adds the meetings of one word from whichever form buildMapped chose for it. Joining is
        // by bit, so a meeting reached through several words is counted once.
        const auto add = [&](size_t w) {
            const MappedPost& post = at<MappedPost>(s.posts)[w];
            if (post.bitmap) {
                out.unite(at<quint64>(post.at));
            } else {
                const auto* list = at<quint32>(post.at);
                for (quint32 k = 0; k < post.count; ++k)
                    out.set(list[k]);
            }
        };
        size_t from = 0, to = s.wordCount;
        if (role == Role::prefix || role == Role::whole) { // the words are sorted: a range of them
            // Narrows down to the first word not below the piece. Words starting with the piece
            // stand together from there: among "de", "del", "desde" and "la", the piece "de"
            // starts at the first, and the loop below stops at "la". For a whole word the others
            // in that range are walked over but rejected by satisfies().
            size_t high = s.wordCount;
            while (from < high) {
                const size_t mid = (from + high) / 2;
                if (word(mid) < QStringView(piece))
                    from = mid + 1;
                else
                    high = mid;
            }
        }
        // For the end of a word or for the inside of one the sorting is no help, and the loop goes
        // through the whole vocabulary.
        for (size_t w = from; w < to; ++w) {
            const QStringView candidate = word(w);
            if ((role == Role::prefix || role == Role::whole) && !candidate.startsWith(piece))
                break;
            if (satisfies(candidate, piece, role))
                add(w);
        }
        return out;
    }

    std::vector<char> confirm(const std::vector<quint32>& candidates, const QByteArray& needle) override
    {
        // Char and not bool: vector<bool> packs its flags into shared words, and threads setting
        // neighbouring ones would overwrite each other. Here each thread writes a byte of its own.
        std::vector<char> out(candidates.size(), 0);
        const auto* rowsAt = at<MappedRow>(header().rows);
        WorkerThreads::parallelFor(&benchIndex().threads(), candidates.size(), QThread::idealThreadCount(), [&](size_t k) {
            const MappedRow& r = rowsAt[candidates[k]];
            out[k] = packedHolds(QByteArrayView(m_base + r.textAt, qsizetype(r.textLength)), needle);
        });
        return out;
    }

private:
    MappedIndex() = default;
    const MappedHeader& header() const { return *reinterpret_cast<const MappedHeader*>(m_base); }
    template <typename T>
    const T* at(quint64 offset) const { return reinterpret_cast<const T*>(m_base + offset); }

    const char* m_base = nullptr;
    size_t m_size = 0;
};

// ---- Prototype 2: SQLite, FTS5 and ordinary tables -----------------------------------

// FTS5's tokens are the runs between white space (the texts given to it are folded
// already and joined with single spaces).
int runsCreate(void*, const char**, int, Fts5Tokenizer** out)
{
    // The tokenizer has no state, but FTS5 wants a handle, so the address of a static serves for
    // each one and runsDelete has nothing to free.
    static int one = 1;
    *out = reinterpret_cast<Fts5Tokenizer*>(&one);
    return SQLITE_OK;
}
void runsDelete(Fts5Tokenizer*) {}
// Indexed texts and quoted queries are both cut here, so a phrase breaks up just as the stored
// text did. Offsets are in bytes; cutting at bytes is sound because no part of a longer UTF-8
// character equals a space or a newline. A result other than SQLITE_OK from the callback ends the
// work and is handed back to FTS5.
int runsTokenize(Fts5Tokenizer*, void* context, int, const char* text, int size,
                 int (*token)(void*, int, const char*, int, int, int))
{
    for (int i = 0; i < size;) {
        while (i < size && (text[i] == ' ' || text[i] == '\n'))
            ++i;
        const int start = i;
        while (i < size && text[i] != ' ' && text[i] != '\n')
            ++i;
        if (i > start)
            if (const int rc = token(context, 0, text + start, i - start, start, i); rc != SQLITE_OK)
                return rc;
    }
    return SQLITE_OK;
}

// A tokenizer belongs to one connection and is not stored in the file, so both building and
// opening must register it before they use the FTS5 tables.
bool registerRuns(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* s = nullptr;
    // This fails when SQLite was built without FTS5. Otherwise running the statement stores the
    // interface's address in api through the bound pointer, and api is tested again before use.
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(s, 1, reinterpret_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(s);
    sqlite3_finalize(s);
    fts5_tokenizer tokenizer{runsCreate, runsDelete, runsTokenize};
    return api && api->xCreateTokenizer(api, "runs", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

// Owns one prepared statement, hence no copies. It must be gone before its database is closed, as
// sqlite3_close refuses while statements remain. If preparing failed the handle stays null, SQLite
// answers its use with an error, and step() and run() return false.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return m_ok; }
    Statement& bind(int i, qint64 v) { sqlite3_bind_int64(m_s, i, v); return *this; }
    Statement& bind(int i, double v) { sqlite3_bind_double(m_s, i, v); return *this; }
    // SQLITE_TRANSIENT makes SQLite take its own copy at once. The callers pass temporaries, and
    // the UTF-8 text in bindText is gone when that method returns.
    Statement& bind(int i, const QByteArray& v) { sqlite3_bind_blob(m_s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT); return *this; }
    Statement& bindText(int i, const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // False stands for the end of the rows and for an error alike.
    bool step() { return sqlite3_step(m_s) == SQLITE_ROW; }
    // For statements without rows. The reset afterwards makes the statement ready for new values,
    // so the builder can use one statement for thousands of inserts.
    bool run()
    {
        const int rc = sqlite3_step(m_s);
        sqlite3_reset(m_s);
        return rc == SQLITE_DONE;
    }
    void reset() { sqlite3_reset(m_s); }
    qint64 integer(int c) const { return sqlite3_column_int64(m_s, c); }
    double real(int c) const { return sqlite3_column_double(m_s, c); }
    // The view points into SQLite's memory and ends with the next step, reset or destruction of
    // the statement. Use it at once, as having() does, or copy it, as confirm() does.
    QByteArrayView blob(int c) const
    {
        return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(m_s, c)), sqlite3_column_bytes(m_s, c));
    }
    QString text(int c) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_s, c)), sqlite3_column_bytes(m_s, c));
    }

private:
    sqlite3_stmt* m_s = nullptr;
    bool m_ok = false;
};

// Makes an FTS5 string of the piece, with quotes inside it doubled: say"hi becomes "say""hi".
// Unquoted, a word such as AND or a character such as * would be read as query syntax.
QString quoted(const QString& piece) { return QLatin1Char('"') + QString(piece).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

// With content='' the FTS5 tables keep their index but not the text. detail=none records only
// which meetings hold a word, enough for the palette, while detail=full also keeps the positions
// that phraseCandidates needs. The prefix option adds indexes for beginnings of one and two
// characters.
const char* const sqliteSchema =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
    "CREATE TABLE rows(ord INTEGER PRIMARY KEY, id BLOB, title TEXT, folded_title TEXT, started REAL, title_rank INTEGER);"
    "CREATE TABLE texts(ord INTEGER PRIMARY KEY, packed BLOB);"
    "CREATE TABLE terms(fold INTEGER, term TEXT, PRIMARY KEY(fold, term)) WITHOUT ROWID;"
    "CREATE TABLE grams(fold INTEGER, gram INTEGER, meetings BLOB, PRIMARY KEY(fold, gram)) WITHOUT ROWID;"
    // The palette's words, once per meeting; the filter's in order, for phrases.
    "CREATE VIRTUAL TABLE search_words USING fts5(w, tokenize='runs', detail=none, content='', prefix='1 2');"
    "CREATE VIRTUAL TABLE filter_words USING fts5(w, tokenize='runs', detail=full, content='', prefix='1 2');";

bool buildSqlite(const std::vector<Meeting>& meetings, const QString& path)
{
    // The schema creates its tables without asking whether they exist, so it needs an empty file.
    QFile::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK || !registerRuns(db)
        || sqlite3_exec(db, sqliteSchema, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // SQLite hands out a connection even when opening fails, so it is closed on this path too.
        sqlite3_close(db);
        return false;
    }
    bool ok = true;
    {
        // The statements live in a block of their own, so they are finalized before the connection
        // is closed. The inserts share one transaction, which spares a commit for each row.
        Statement row(db, "INSERT INTO rows VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        Statement text(db, "INSERT INTO texts VALUES(?1, ?2)");
        Statement search(db, "INSERT INTO search_words(rowid, w) VALUES(?1, ?2)");
        Statement filter(db, "INSERT INTO filter_words(rowid, w) VALUES(?1, ?2)");
        Statement term(db, "INSERT INTO terms VALUES(?1, ?2)");
        Statement gram(db, "INSERT INTO grams VALUES(?1, ?2, ?3)");
        const auto folder = benchIndex().folder(QLocale());
        const std::vector<quint32> ranks = titleRanks(meetings);
        for (size_t i = 0; i < meetings.size(); ++i) {
            const Meeting& m = meetings[i];
            // ok comes first in each of these lines, so after one failure the remaining inserts
            // are skipped and the function returns false.
            ok = ok && row.bind(1, qint64(i)).bind(2, m.id.toRfc4122()).bindText(3, m.title).bindText(4, folder->fold(m.title))
                .bind(5, m.startedAt.seconds).bind(6, qint64(ranks[i])).run();
        }
        Vocabulary vocabularies[2];
        forEachPrepared(meetings, [&](size_t ord, Prepared& p) {
            // The meeting's ordinal, counted from 0, is the row id in the text table and in both
            // FTS5 tables, so an id from a match can be set in a bitmap as it is.
            ok = ok && text.bind(1, qint64(ord)).bind(2, p.packedText).run();
            ok = ok && search.bind(1, qint64(ord)).bindText(2, p.words[searchFold].join(QLatin1Char(' '))).run();
            ok = ok && filter.bind(1, qint64(ord)).bindText(2, p.filterRuns).run();
            for (int f : {searchFold, filterFold})
                vocabularies[f].add(quint32(ord), p.words[f]);
        });
        for (int f : {searchFold, filterFold}) {
            for (const QString& w : vocabularies[f].words)
                ok = ok && term.bind(1, qint64(f)).bindText(2, w).run();
            // The bitmap goes in as its raw 64-bit words, the form in which having() joins it
            // again.
            for (const auto& [key, bits] : vocabularies[f].grams(meetings.size()))
                ok = ok && gram.bind(1, qint64(f)).bind(2, qint64(key))
                    .bind(3, QByteArray(reinterpret_cast<const char*>(bits.words.data()), qsizetype(bits.words.size() * 8))).run();
        }
    }
    // After the commit, optimize merges the pieces of each FTS5 index into one, so a query has
    // fewer places to look. sqlite3_exec stops at the first statement that fails, and the build
    // then counts as failed.
    ok = ok && sqlite3_exec(db, "COMMIT; INSERT INTO filter_words(filter_words) VALUES('optimize');"
                                "INSERT INTO search_words(search_words) VALUES('optimize');",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class SqliteIndex : public Index {
public:
    static std::unique_ptr<SqliteIndex> open(const QString& path)
    {
        auto index = std::unique_ptr<SqliteIndex>(new SqliteIndex);
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &index->m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || !registerRuns(index->m_db)
            || sqlite3_exec(index->m_db, "PRAGMA mmap_size=68719476736", nullptr, nullptr, nullptr) != SQLITE_OK)
            return nullptr;
        // The order matters: a row's place in the vector must equal its ordinal, which the build
        // numbered from 0 without gaps.
        Statement rows(index->m_db, "SELECT id, title, folded_title, started, title_rank FROM rows ORDER BY ord");
        if (!rows.ok())
            return nullptr;
        while (rows.step())
            index->rows.push_back({QUuid::fromRfc4122(rows.blob(0)), rows.text(1), rows.text(2), rows.real(3),
                                   quint32(rows.integer(4))});
        return index;
    }
    ~SqliteIndex() override
    {
        // The kept statements are finalized by hand, because members are destroyed only after this
        // body has run and the connection would still be in use when closed.
        m_match[0].reset();
        m_match[1].reset();
        sqlite3_close(m_db);
    }
    QString name() const override { return QStringLiteral("sqlite"); }

    Bits having(Fold fold, const QString& piece, Role role) override
    {
        Bits out(rows.size());
        if (role == Role::inside && piece.size() <= 2) {
            Statement gram(m_db, "SELECT meetings FROM grams WHERE fold = ?1 AND gram = ?2");
            // No row means that no word holds the piece, and the set stays empty. The blob is
            // joined while the statement still stands on its row.
            if (gram.bind(1, qint64(fold)).bind(2, qint64(gramKey(piece))).step())
                out.unite(reinterpret_cast<const quint64*>(gram.blob(0).data()));
            return out;
        }
        // FTS5 can find a whole word or a word's beginning directly: "pre" followed by a star
        // finds "precio".
        if (role == Role::prefix || role == Role::whole)
            return matching(fold, quoted(piece) + (role == Role::prefix ? QStringLiteral(" *") : QString()));
        // FTS5 finds a word by its start only: the vocabulary names the words that hold the piece.
        Statement terms(m_db, role == Role::inside ? "SELECT term FROM terms WHERE fold = ?1 AND instr(term, ?2) > 0"
                                                   : "SELECT term FROM terms WHERE fold = ?1 AND substr(term, -?3) = ?2");
        // The statement for inside has no third parameter; SQLite refuses that one bind and the
        // other two stay in force. For a suffix the number picks the word's end: the last 3
        // characters of "precio" are "cio".
        terms.bind(1, qint64(fold)).bindText(2, piece).bind(3, qint64(piece.size()));
        // Each word found is looked up with a query of its own and the meetings are joined, so a
        // piece held by many words costs many queries.
        while (terms.step())
            addMatching(out, fold, quoted(terms.text(0)));
        return out;
    }

    Bits phraseCandidates(const QStringList& runs) override
    {
        // With two runs there is just one after the first, so a phrase would have no order to
        // check and the general way does as well.
        if (runs.size() < 3)
            return Index::phraseCandidates(runs);
        // The runs after the first as one FTS5 phrase, the last as a prefix.
        Bits out = matching(filterFold, quoted(QStringList(runs.begin() + 1, runs.end()).join(QLatin1Char(' '))) + QStringLiteral(" *"));
        out.intersect(having(filterFold, runs.front(), Role::suffix));
        return out;
    }

    std::vector<char> confirm(const std::vector<quint32>& candidates, const QByteArray& needle) override
    {
        std::vector<char> out(candidates.size(), 0);
        Statement text(m_db, "SELECT packed FROM texts WHERE ord = ?1");
        // The texts are read on this thread, through one statement, and then unpacked on many.
        // Working in blocks means that at most 256 packed texts are held in memory at a time.
        constexpr size_t block = 256;
        for (size_t from = 0; from < candidates.size(); from += block) {
            std::vector<QByteArray> packed;
            for (size_t k = from; k < std::min(candidates.size(), from + block); ++k) {
                text.bind(1, qint64(candidates[k]));
                // The blob is copied before the reset ends its life. A meeting without a text
                // gives an empty array, which packedHolds answers with false.
                packed.push_back(text.step() ? text.blob(0).toByteArray() : QByteArray());
                // A statement that has been stepped must be reset before it takes new values, or
                // the next bind would fail.
                text.reset();
            }
            WorkerThreads::parallelFor(&benchIndex().threads(), packed.size(), QThread::idealThreadCount(),
                                          [&](size_t k) { out[from + k] = packedHolds(packed[k], needle); });
        }
        return out;
    }

private:
    SqliteIndex() = default;
    Bits matching(Fold fold, const QString& expression)
    {
        Bits out(rows.size());
        addMatching(out, fold, expression);
        return out;
    }
    void addMatching(Bits& out, Fold fold, const QString& expression)
    {
        // Prepared at first use and kept for each folding. It can run while having() is still
        // stepping through the vocabulary, since that is another statement, and it is reset at the
        // end to take the next word.
        std::unique_ptr<Statement>& s = m_match[fold];
        if (!s)
            s = std::make_unique<Statement>(m_db, fold == searchFold ? "SELECT rowid FROM search_words WHERE search_words MATCH ?1"
                                                                     : "SELECT rowid FROM filter_words WHERE filter_words MATCH ?1");
        s->bindText(1, expression);
        while (s->step())
            out.set(size_t(s->integer(0)));
        s->reset();
    }

    sqlite3* m_db = nullptr;
    std::unique_ptr<Statement> m_match[2]; // kept prepared: one is run for each of many words
};

// ---- The query set -------------------------------------------------------------------

struct Keystroke {
    // True for a key in the palette, false for one in the list's filter. The kind is the heading
    // under which the report gathers the times.
    bool palette = true;
    QString text; // what the field holds after the key
    QString kind;
};

// Each text is typed from its first letter to its full length, giving 46 palette and 65 filter
// keystrokes. The filter's texts must stay in growing order, because typeAll narrows one answer
// from the one before.
std::vector<Keystroke> keystrokes()
{
    std::vector<Keystroke> out;
    for (const QString& typed : {QStringLiteral("facturacion"), QStringLiteral("presupuesto cliente"),
                                 QStringLiteral("persona 12"), QStringLiteral("ramela")})
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            const QString text = typed.left(i);
            out.push_back({true, text, text.trimmed().size() <= 2 ? QStringLiteral("palette, 1-2 letters") : QStringLiteral("palette, longer")});
        }
    for (const QString& typed : {QStringLiteral("facturación"), QStringLiteral("presupuesto de"), QStringLiteral("ramela"),
                                 QStringLiteral("persona 12"), QStringLiteral("precio en"), QStringLiteral("reunión de"),
                                 QStringLiteral("de la")})
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            const QString text = typed.left(i);
            // The text is trimmed first, so "presupuesto " still counts as a longer word and
            // "presupuesto d" is the first to count as a phrase.
            const QString kind = text.trimmed().contains(QLatin1Char(' ')) ? QStringLiteral("filter, after a phrase's space")
                               : text.trimmed().size() <= 2            ? QStringLiteral("filter, 1-2 letters")
                                                                        : QStringLiteral("filter, longer");
            out.push_back({false, text, kind});
        }
    return out;
}

// One keystroke fills one of the two and leaves the other empty, so comparing both is right for
// either kind. The palette's hits must agree in order as well.
struct Answer {
    std::vector<PaletteHit> palette;
    std::vector<bool> filter;
    bool operator==(const Answer&) const = default;
};

// Times every keystroke `rounds` times, typed in order (the filter narrowing what the
// text before it found, as the list does); the answers of the last round.
struct Measured {
    std::map<QString, std::vector<double>> byKind; // each keystroke's median
    std::vector<Answer> answers;
};
Measured typeAll(const std::vector<Keystroke>& keys, int rounds,
                 const std::function<Answer(const Keystroke&, const std::vector<bool>* within)>& answer)
{
    std::vector<std::vector<double>> times(keys.size());
    Measured out;
    for (int round = 0; round < rounds; ++round) {
        // Emptied at each round, so that in the end there is one answer for each keystroke, at the
        // same index as its key.
        out.answers.clear();
        QString lastNeedle;
        std::vector<bool> lastMatch;
        for (size_t k = 0; k < keys.size(); ++k) {
            const Keystroke& key = keys[k];
            const QString needle = MeetingListFilter::needle(benchIndex(), key.text);
            // The earlier matches may be used only if the new needle begins with the old one:
            // going from "fac" to "fact" can lose meetings but not gain any. When the next text
            // begins, its first letter normally fails this test and the whole library is searched
            // again.
            const bool narrowing = !key.palette && !lastNeedle.isEmpty() && needle.startsWith(lastNeedle);
            QElapsedTimer t;
            t.start();
            Answer a = answer(key, narrowing ? &lastMatch : nullptr);
            times[k].push_back(ms(t));
            if (!key.palette) {
                lastNeedle = needle;
                // Kept after the time is taken, so this copy of the flags is not part of the
                // figure.
                lastMatch = a.filter;
            }
            out.answers.push_back(std::move(a));
        }
    }
    for (size_t k = 0; k < keys.size(); ++k)
        out.byKind[keys[k].kind].push_back(median(times[k]));
    return out;
}

QString describe(const std::vector<double>& values)
{
    // Without values there is no largest element to read.
    if (values.empty())
        return QStringLiteral("-");
    return QStringLiteral("median %1 ms, worst %2 ms").arg(fixed(median(values), 1), fixed(*std::max_element(values.begin(), values.end()), 1));
}

// ---- A launch in a process of its own ------------------------------------------------

struct Launch {
    // A value of -1 means that the launch did not report it. runChild recognises a failed launch
    // by the processor time being left at -1.
    double listedMs = -1, searchableMs = -1, firstQueryMs = -1, cpuS = -1;
    long anonymousMB = -1, fileMB = -1;
};

// The reopening of a prototype's file, in this (fresh) process: every meeting listed,
// then one palette keystroke answered from the cold file.
int reopenAlone(const QString& design, const QString& path, QTextStream& out)
{
    QElapsedTimer t;
    t.start();
    // Any design other than "mapped" is opened as SQLite, so the caller must pass one of the two
    // names.
    std::unique_ptr<Index> index;
    if (design == QStringLiteral("mapped"))
        index = MappedIndex::open(path);
    else
        index = SqliteIndex::open(path);
    if (!index)
        return 1;
    const double listed = ms(t);
    // Memory and processor time are read before the query, so they describe the opening alone and
    // not the pages that the query brings in.
    const long anonymous = statusMegabytes("RssAnon:");
    const long file = statusMegabytes("RssFile:");
    const double cpu = cpuSeconds();
    QElapsedTimer q;
    q.start();
    // Two letters, so the answer comes from the stored bitmap of that piece and from the rows.
    // Only the time is wanted here, not the hits.
    paletteAnswer(*index, QStringLiteral("pr"));
    const double firstQuery = ms(q);
    // parseLaunch reads these fields by position, so both must change together. The first time is
    // given twice because a prototype can be searched as soon as its rows are listed.
    out << "@launch " << listed << ' ' << listed << ' ' << firstQuery << ' ' << cpu << ' ' << anonymous << ' ' << file << "\n";
    return 0;
}

Launch parseLaunch(const QByteArray& output)
{
    Launch l;
    for (const QByteArray& line : output.split('\n')) {
        // Field 0 is the marker itself, so the figures begin at 1. A missing field is read as 0
        // and not as an error.
        const QList<QByteArray> f = line.split(' ');
        if (line.startsWith("@launch ")) {
            l = {f.value(1).toDouble(), f.value(2).toDouble(), f.value(3).toDouble(), f.value(4).toDouble(),
                 f.value(5).toLong(), f.value(6).toLong()};
        } else if (line.startsWith("@figures ")) { // bench_library_scale --startup-only
            l.searchableMs = f.value(1).toDouble();
            l.cpuS = f.value(2).toDouble();
            l.listedMs = f.value(5).toDouble();
        } else if (line.startsWith("Resident memory after load:")) {
            // "Resident memory after load: R MB, anonymous A MB"
            const QList<QByteArray> words = line.simplified().split(' ');
            // With "900 MB, anonymous 700 MB", word 4 is 900 and word 7 is 700, leaving 200 MB of
            // mapped files.
            l.fileMB = words.value(4).toLong() - words.value(7).toLong(); // resident less anonymous
            l.anonymousMB = words.value(7).toLong();
        }
    }
    return l;
}

Launch runChild(const QString& program, const QStringList& arguments, QTextStream& out)
{
    QProcess child;
    // The child's error output is merged in, so that it can be shown when the launch fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    child.waitForFinished(-1);
    const QByteArray output = child.readAll();
    const Launch l = parseLaunch(output);
    // No line with figures arrived. The empty result is still returned and the remaining launches
    // go on.
    if (l.cpuS < 0) {
        out << "   the launch failed:\n" << output << "\n";
        out.flush();
    }
    return l;
}

// Waits until the process has used less than 2% of a core over a quarter second.
void waitUntilQuiet()
{
    for (;;) {
        // The pause runs an event loop, so work queued in this thread goes on meanwhile. The limit
        // is 0.005 s of processor time in 0.25 s, the 2% named above. The function returns only
        // once a pause stays below it.
        const double before = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
        if (cpuSeconds() - before < 0.005)
            return;
    }
}

} // namespace

// Runs in one of three ways: as the child that reopens a single prototype and prints its figures,
// as a builder that stops after its index, or as the whole comparison, which builds what is
// missing, measures the launches through child processes, types the keystrokes and reports.
int main(int argc, char** argv)
{
    int meetingCount = 50000, rounds = 3;
    QString library, work, reopen, reopenPath, buildOnly;
    bool rebuild = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Takes what follows the first equals sign, so a path may contain further ones. An
        // argument that matches none of the names below is ignored. At least one round is forced,
        // since the medians and the comparison of answers need one.
        const QString value = a.section(QLatin1Char('='), 1);
        if (a.startsWith(QStringLiteral("--meetings=")))
            meetingCount = value.toInt();
        else if (a.startsWith(QStringLiteral("--library=")))
            library = value;
        else if (a.startsWith(QStringLiteral("--work=")))
            work = value;
        else if (a.startsWith(QStringLiteral("--rounds=")))
            rounds = std::max(1, value.toInt());
        else if (a == QStringLiteral("--rebuild"))
            rebuild = true;
        else if (a.startsWith(QStringLiteral("--reopen=")))
            reopen = value;
        else if (a.startsWith(QStringLiteral("--path=")))
            reopenPath = value;
        else if (a.startsWith(QStringLiteral("--build-only=")))
            buildOnly = value;
    }
    QTextStream out(stdout);
    // Settled before the folders, the cache and the larger application object are set up, so the
    // child's figures hold little besides the reopening.
    if (!reopen.isEmpty()) {
        QCoreApplication app(argc, argv);
        return reopenAlone(reopen, reopenPath, out);
    }
    if (library.isEmpty())
        library = QDir::tempPath() + QStringLiteral("/merivane-benchlib-%1").arg(meetingCount);
    if (work.isEmpty())
        work = QDir::tempPath() + QStringLiteral("/merivane-index-designs-%1").arg(meetingCount);
    const QString cacheHome = work + QStringLiteral("/present-cache");
    const QString mappedPath = work + QStringLiteral("/mapped.index");
    const QString sqlitePath = work + QStringLiteral("/index.sqlite");
    QDir().mkpath(work);
    if (rebuild) {
        // Removing the files is enough: the steps below build whatever they do not find.
        QDir(cacheHome).removeRecursively();
        QFile::remove(mappedPath);
        QFile::remove(sqlitePath);
    }
    // Today's cache goes to the work folder, for this process and the launches it starts.
    qputenv("XDG_CACHE_HOME", cacheHome.toLocal8Bit());
    QApplication app(argc, argv);
    const QString scaleBench = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_library_scale");
    out << "Index designs at " << meetingCount << " meetings; library " << library << ", files in " << work << "\n";
    out.flush();

    // ---- First builds
    QFile figuresFile(work + QStringLiteral("/first-builds.txt"));
    QStringList firstBuilds;
    if (figuresFile.open(QIODevice::ReadOnly))
        firstBuilds = QString::fromUtf8(figuresFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    figuresFile.close();
    const auto noteBuild = [&](const QString& line) {
        // Read again: another process may have noted its build meanwhile.
        if (figuresFile.open(QIODevice::ReadOnly))
            firstBuilds = QString::fromUtf8(figuresFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        figuresFile.close();
        // The name before the first colon identifies a design, so a new build replaces that
        // design's old line and leaves the others.
        firstBuilds.removeIf([&](const QString& l) { return l.section(QLatin1Char(':'), 0, 0) == line.section(QLatin1Char(':'), 0, 0); });
        firstBuilds << line;
        if (figuresFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            figuresFile.write(firstBuilds.join(QLatin1Char('\n')).toUtf8() + "\n");
        figuresFile.close();
    };
    // The cache folder's existence stands for a first launch already made, as the prototypes'
    // files do for their builds.
    if (!QDir(cacheHome + QStringLiteral("/Merivane")).exists()) {
        // Writes the library when missing, then today's first launch (no cache) in a process of its own.
        out << "-- Today's first launch (bench_library_scale, no cache):\n";
        out.flush();
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(scaleBench, {QString::number(meetingCount), library, QStringLiteral("--cache-folder=") + cacheHome,
                                 QStringLiteral("--first-launch-only")});
        first.waitForFinished(-1);
        const QByteArray output = first.readAll();
        const Launch l = parseLaunch(output);
        // Both are required: the figures show that the launch came to its end, and the folder that
        // it left a cache for the launches timed later.
        if (l.cpuS < 0 || !QDir(cacheHome + QStringLiteral("/Merivane")).exists()) {
            out << "today's first launch failed:\n" << output << "\n";
            return 1;
        }
        noteBuild(QStringLiteral("present: first launch (parse every meeting.json, fold, index, write the cache): %1 s, %2 CPU-s")
                      .arg(fixed(l.searchableMs / 1000, 1), fixed(l.cpuS, 1)));
    }

    // Today's engine over the library, from its cache, as the application opens it.
    out << "-- Reading the library through today's cached launch (for today's answers and the prototypes' input)\n";
    out.flush();
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, library + QStringLiteral("/Merivane")), LocalLibraryStore::open(library),
                   nullptr, AppModel::DefaultLibrary::none, AppModel::MeetingLoad::inBackground);
    // Asked before the loop is entered. If loading were already over, the signal would not come
    // again and the loop would wait for ever.
    if (model.isLoadingMeetings()) {
        QEventLoop loading;
        QObject::connect(&model, &AppModel::isLoadingMeetingsChanged, &loading, [&] {
            if (!model.isLoadingMeetings())
                loading.quit();
        });
        loading.exec();
    }
    // Work still going on after the load would otherwise be counted in the build times and
    // keystrokes that follow.
    waitUntilQuiet();
    // One fixed copy serves both builds and today's filter. The ordinals in the indexes and the
    // flags in the answers refer to places in this list, so it must not change between building
    // and comparing.
    const auto listed = std::make_shared<const std::vector<Meeting>>(model.meetings());
    const std::vector<Meeting>& meetings = *listed;
    // Catches a library folder made for another size before its figures are reported under the
    // wrong number.
    if (meetings.size() != size_t(meetingCount)) {
        out << "the library holds " << meetings.size() << " meetings, not " << meetingCount << "\n";
        return 1;
    }

    // An existing file is taken as finished and left alone. That also holds when the library has
    // changed since, in which case --rebuild is needed for the answers to match.
    const auto build = [&](const QString& name, const QString& path, const std::function<bool()>& make) {
        if (QFileInfo::exists(path))
            return true;
        out << "-- Building the " << name << " prototype's index\n";
        out.flush();
        const double cpu = cpuSeconds();
        QElapsedTimer t;
        t.start();
        if (!make()) {
            out << "building " << path << " failed\n";
            return false;
        }
        // On the disk before the time is taken (this file only: the machine's other writes are not its cost).
        if (const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        noteBuild(QStringLiteral("%1: build from the meetings in memory (fold, index, write): %2 s, %3 CPU-s")
                      .arg(name, fixed(ms(t) / 1000, 1), fixed(cpuSeconds() - cpu, 1)));
        return true;
    };
    if ((buildOnly.isEmpty() || buildOnly == QStringLiteral("mapped"))
        && !build(QStringLiteral("mapped"), mappedPath, [&] { return buildMapped(meetings, mappedPath); }))
        return 1;
    if ((buildOnly.isEmpty() || buildOnly == QStringLiteral("sqlite"))
        && !build(QStringLiteral("sqlite"), sqlitePath, [&] { return buildSqlite(meetings, sqlitePath); }))
        return 1;
    if (!buildOnly.isEmpty())
        return 0;

    // ---- Reopening, each in a fresh process after the pages were dropped
    out << "-- Reopening (median of " << rounds << " launches each, each a process of its own)\n";
    out.flush();
    QString dropped;
    std::map<QString, std::vector<Launch>> launches;
    for (int round = 0; round < rounds; ++round) {
        // The pages are dropped again before each single launch, because the one before has just
        // read the library or an index into memory. The designs take turns within a round, so a
        // slow spell of the machine does not fall on one of them alone.
        dropped = dropPages({}, library);
        launches["present"].push_back(runChild(scaleBench, {QString::number(meetingCount), library, QStringLiteral("--startup-only")}, out));
        dropped = dropPages({mappedPath}, library);
        launches["mapped"].push_back(runChild(QCoreApplication::applicationFilePath(),
                                              {QStringLiteral("--reopen=mapped"), QStringLiteral("--path=") + mappedPath}, out));
        dropped = dropPages({sqlitePath}, library);
        launches["sqlite"].push_back(runChild(QCoreApplication::applicationFilePath(),
                                              {QStringLiteral("--reopen=sqlite"), QStringLiteral("--path=") + sqlitePath}, out));
    }

    // ---- Keystrokes
    const std::vector<Keystroke> keys = keystrokes();
    std::map<QString, Measured> typed;
    out << "-- Typing " << keys.size() << " keystrokes, " << rounds << " rounds each design\n";
    out.flush();
    // The list passes where the shorter text was found along with its answer, as it narrows.
    MeetingListFilter::PhraseStarts lastStarts;
    // The phrase starts belong to the flags of the keystroke before, so they are passed only
    // together with them. At the first key of a new text within is null, and starts left from
    // another text are not used.
    typed["present"] = typeAll(keys, rounds, [&](const Keystroke& key, const std::vector<bool>* within) {
        Answer a;
        if (key.palette) {
            model.setSearchQuery(key.text);
            // Only the time is taken here; the palette's part of the answer stays empty until the
            // block below fills it in.
            model.searchResults(); // what the palette asks, timed
        } else {
            MeetingListFilter::PhraseStarts starts;
            a.filter = MeetingListFilter::matching(
                model.meetingIndex(), meetings, MeetingListFilter::needle(model.meetingIndex(), key.text),
                {.within = within, .from = within ? &lastStarts : nullptr, .found = &starts, .early = {}, .owner = listed});
            lastStarts = std::move(starts);
        }
        return a;
    });
    // Today's palette answers, its meetings only (people and companies come from the
    // participants alike in every design): the first of a longer list.
    {
        // An engine with an index of its own, apart from the model's, used outside the timing. It
        // is asked for a long list because other kinds of result stand among the meetings, and the
        // first 30 meetings are then picked out in order.
        const LocalSearchEngine engine(std::make_shared<MeetingIndex>());
        for (size_t k = 0; k < keys.size(); ++k) {
            if (!keys[k].palette)
                continue;
            std::vector<PaletteHit> hits;
            for (const LocalSearchResult& r : engine.search(keys[k].text, meetings, {}, {}, 4000, 1))
                if (r.kind == LocalSearchResult::Kind::meeting && hits.size() < size_t(paletteLimit))
                    hits.push_back({*r.meetingID, r.score});
            typed["present"].answers[k].palette = hits;
        }
    }
    std::map<QString, std::unique_ptr<Index>> opened;
    opened["mapped"] = MappedIndex::open(mappedPath);
    opened["sqlite"] = SqliteIndex::open(sqlitePath);
    for (auto& [name, index] : opened) {
        if (!index) {
            out << "could not open the " << name << " index\n";
            return 1;
        }
        Index& ix = *index;
        // Both prototypes pass through the same two functions, so what separates their times is
        // how each finds words, narrows phrases and reads the texts.
        typed[name] = typeAll(keys, rounds, [&](const Keystroke& key, const std::vector<bool>* within) {
            Answer a;
            if (key.palette)
                a.palette = paletteAnswer(ix, key.text);
            else
                a.filter = filterAnswer(ix, MeetingListFilter::needle(benchIndex(), key.text), within);
            return a;
        });
    }

    // ---- Report
    out << "\n== Figures at " << meetingCount << " meetings (" << dropped << " before each launch)\n";
    out << "First builds:\n";
    for (const QString& line : firstBuilds)
        out << "  " << line << "\n";
    const QStringList designs{QStringLiteral("present"), QStringLiteral("mapped"), QStringLiteral("sqlite")};
    const std::map<QString, qint64> onDisk{{QStringLiteral("present"), bytesUnder(cacheHome + QStringLiteral("/Merivane"))},
                                           {QStringLiteral("mapped"), bytesUnder(mappedPath)},
                                           {QStringLiteral("sqlite"), bytesUnder(sqlitePath)}};
    for (const QString& d : designs) {
        // Each column gets its own median, so the figures on one printed line may come from
        // different launches.
        std::vector<double> listedMs, searchableMs, firstQueryMs, cpu, anonymous, file;
        for (const Launch& l : launches[d]) {
            listedMs.push_back(l.listedMs);
            searchableMs.push_back(l.searchableMs);
            firstQueryMs.push_back(l.firstQueryMs);
            cpu.push_back(l.cpuS);
            anonymous.push_back(double(l.anonymousMB));
            file.push_back(double(l.fileMB));
        }
        out << d << ": on disk " << fixed(double(onDisk.at(d)) / 1048576.0) << " MB; reopen: every meeting listed after "
            << fixed(median(listedMs)) << " ms, searchable after " << fixed(median(searchableMs)) << " ms";
        // Today's launch reports no first query, so its value there is still -1 and is left out.
        if (d != QStringLiteral("present"))
            out << " (first palette keystroke from the cold file " << fixed(median(firstQueryMs)) << " ms)";
        out << ", " << fixed(median(cpu), 2) << " CPU-s a launch, " << fixed(median(anonymous)) << " MB anonymous ("
            << fixed(median(file)) << " MB of mapped files resident)\n";
        for (const auto& [kind, values] : typed[d].byKind)
            out << "    " << kind << ": " << describe(values) << " (" << values.size() << " keys)\n";
    }
    out << "Equal answers (each keystroke against today's engine):\n";
    for (const QString& d : {QStringLiteral("mapped"), QStringLiteral("sqlite")}) {
        int same = 0;
        QStringList differing;
        for (size_t k = 0; k < keys.size(); ++k) {
            const Answer& mine = typed[d].answers[k];
            const Answer& today = typed[QStringLiteral("present")].answers[k];
            if (mine == today) {
                ++same;
                continue;
            }
            size_t filterDiff = 0;
            // Counts the meetings on which the two sides disagree; for a palette keystroke the
            // condition ends the loop at once. A list of flags that is too short is read as not
            // matching.
            for (size_t i = 0; i < meetings.size() && !keys[k].palette; ++i)
                filterDiff += (i < mine.filter.size() && mine.filter[i]) != (i < today.filter.size() && today.filter[i]);
            differing << QStringLiteral("%1 \"%2\" (%3)")
                             .arg(keys[k].palette ? QStringLiteral("palette") : QStringLiteral("filter"), keys[k].text,
                                  keys[k].palette ? QStringLiteral("%1 hits against %2").arg(mine.palette.size()).arg(today.palette.size())
                                                  : QStringLiteral("%1 meetings differ").arg(filterDiff));
        }
        out << "  " << d << ": " << same << " of " << keys.size() << " equal"
            << (differing.isEmpty() ? QString() : QStringLiteral("; differing: ") + differing.join(QStringLiteral(", "))) << "\n";
    }
    return 0;
}
