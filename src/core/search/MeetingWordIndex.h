#pragma once
// An inverted index of the distinct folded words of each meeting's text, for one
// way of folding: which meetings have a word that contains a given piece of text.
// It answers the substring searches of the search, the meeting filter and the
// local answers without reading the meetings' texts again, so a keystroke costs
// a pass over the library's vocabulary, not over its transcripts.
//
// An entry is kept per meeting and used only while every text the meeting's
// searchable text is made of equals the one it was built from (the texts are
// shared with the meeting, so the usual check compares pointers); a meeting whose
// text changed is indexed again when it is next asked about. The index a launch
// left can be taken back in its stored form (StoredWordIndex), read where it lies:
// its words and entries are then answered from there, and only what is added
// since is kept in memory. Thread-safe. Each is held by the index of its owner
// (MeetingIndex).
#include "MeetingTextMemo.h"
#include "Postings.h"
#include "StoredWordIndex.h"
#include "base/WorkerThreads.h"
#include "records/Meeting.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class MeetingWordIndex {
public:
    struct Text {
        QString title; // folded, for the callers that weigh the title apart
        QStringList words; // the distinct folded white-space-free pieces
        // Per word, when the caller keeps the transcript apart: where it was seen
        // (the flags below). Empty: not kept apart.
        std::vector<quint8> where;
    };
    static constexpr quint8 inTranscript = 1;
    static constexpr quint8 beforeTranscript = 2; // the title and the notes
    static constexpr quint8 afterTranscript = 4;  // every other text
    using Build = std::function<Text(const Meeting&)>;

    // Its passes over many meetings run on `threads` when given (else on threads
    // started for them).
    explicit MeetingWordIndex(Build build, WorkerThreads* threads = nullptr);

    // The distinct pieces of the meeting's searchable text after `fold`, in no
    // particular order: each distinct white-space-free
    // run of its texts is folded once, and the result split at white space again.
    // The same pieces as splitting the folded whole text, for any folding that
    // works run by run (white space stays, and nothing reaches across it).
    static QStringList foldedWords(const Meeting& meeting, const std::function<QString(QStringView)>& fold);
    // The same in two steps, so that several foldings share one reading of the
    // text: the distinct white-space-free runs of the texts (views into them, in
    // the order first seen), then their folded pieces.
    using Runs = std::vector<QStringView>;
    static Runs distinctRuns(const std::vector<QString>& texts);
    static QStringList foldedWords(const Runs& runs, const std::function<QString(QStringView)>& fold);
    // The words of several sets of runs, each word marked with the flags of the sets it was seen in.
    static Text foldedWords(const std::vector<std::pair<Runs, quint8>>& runs,
                            const std::function<QString(QStringView)>& fold);
    // The same words held in one string side by side, not one string each: for a
    // caller that only looks them up (every meeting read at start-up passes here).
    struct Pieces {
        QString chars;
        std::vector<quint32> ends; // where each word ends in `chars` (it starts where the one before ends)
        std::vector<quint8> where; // as in Text
        std::vector<size_t> hashes; // each word's WordSlots::hashOf, made while they were told apart
        qsizetype size() const { return qsizetype(ends.size()); }
        QStringView at(qsizetype k) const
        {
            const quint32 from = k == 0 ? 0 : ends[size_t(k) - 1];
            return QStringView(chars).sliced(from, ends[size_t(k)] - from);
        }
        QStringList toList() const;
    };
    static Pieces foldedPieces(const std::vector<std::pair<Runs, quint8>>& runs,
                               const std::function<QString(QStringView)>& fold);
    // The runs of the meeting's texts before its transcript (the first `before`), in
    // it (the last), and after it (those between), as MeetingTextSource::texts(true)
    // lists them (MeetingTextSource::piecesBefore()). The runs are views into `texts`.
    static std::vector<std::pair<Runs, quint8>> runsApart(const std::vector<QString>& texts, size_t before);

    // Whether the meeting's current text is indexed.
    bool isCurrent(const Meeting& meeting);
    // The same for many meetings (in their order), asked at once: while addByPositions()
    // fills the index it lets such a caller in between its meetings, not after all of them.
    std::vector<bool> current(const std::vector<const Meeting*>& meetings);
    // Indexes the meeting with words made by the caller (as the Build would make
    // them) unless its current text is indexed already.
    void add(const Meeting& meeting, const Text& text);

    // Indexes many meetings at once whose words are positions in one list shared
    // by them all (a cache of the library): each listed word is looked up once,
    // not meeting by meeting. `words(k, out)` gives meeting k's positions in
    // `vocabulary`, each shifted up by placeBits above the places the word was seen
    // in (the flags above; 0: not kept apart); a meeting it gives none for (false)
    // is left out, to be indexed from its text when asked about. Meetings whose
    // current text is indexed are kept.
    // `awaited(k)`, when given, is called before meeting k is read: a meeting that is not
    // ready yet is waited for there. Both it and `words` run with the index free for those
    // who ask it meanwhile, which wait for one meeting's adding at most.
    static constexpr int placeBits = 3;
    void addByPositions(const QStringList& vocabulary, const std::vector<const Meeting*>& meetings,
                        const std::vector<QString>& titles,
                        const std::function<bool(size_t, std::vector<quint32>&)>& words,
                        const std::function<void(size_t)>& awaited = {});

    // What the index says about these meetings (in their order): for each piece
    // (no white space, not empty), whether one of the meeting's words holds it as
    // its role asks; and, when asked, whether the folded title holds it. Meetings not indexed yet, or
    // whose text changed, are indexed first.
    enum class Role {
        inside, // anywhere in a word
        suffix, // at the end of a word
        prefix, // at the start of a word
        whole,  // the whole word
    };
    struct Piece {
        QString text;
        Role role = Role::inside;
    };
    struct Lookup {
        std::vector<std::vector<bool>> has; // [piece][meeting]
        // [piece][meeting]: whether a word before, in and after the transcript holds
        // it, when asked of an index whose words say where they were seen
        std::vector<std::vector<bool>> before, inTranscript, after;
        std::vector<std::vector<bool>> titleHas; // [piece][meeting]: whether the folded title holds it, when asked
    };
    Lookup lookup(const std::vector<const Meeting*>& meetings, const QStringList& pieces, bool titles = false);
    Lookup lookup(const std::vector<const Meeting*>& meetings, const std::vector<Piece>& pieces, bool titles = false,
                  bool transcriptApart = false);

    // The entries of these meetings' current texts (in their order), those not
    // indexed yet indexed first: a caller that knows the meetings have not changed
    // since asks with them again without the texts being checked. They hold until
    // the index renumbers its entries (it then answers nothing for them).
    struct Entries {
        std::vector<qint32> ids;
        std::vector<QString> titles; // folded, as indexed
        quint64 generation = 0;
    };
    Entries entries(const std::vector<const Meeting*>& meetings, bool withTitles = true);
    // The same without indexing any: -1 for a meeting whose current text is not indexed
    // (no titles).
    Entries currentEntries(const std::vector<const Meeting*>& meetings);
    std::optional<Lookup> lookup(const Entries& entries, const std::vector<Piece>& pieces, bool titles = false,
                                 bool transcriptApart = false);

    // The words of the vocabulary (of every meeting indexed) that hold the piece as
    // its role asks; none when there are more than `most`.
    std::optional<QStringList> vocabularyWords(const Piece& piece, size_t most) const;

    // The stored form of the entries given (as entries() gave them, numbered afresh in
    // their order in the index), each with its stamp (what the meeting was read from);
    // entries without a stamp (0) are left out. None when the index renumbered its
    // entries since.
    std::optional<QByteArray> storedForm(const Entries& entries, const std::vector<quint64>& stamps) const;
    // Takes a stored form as what the index holds, while it holds nothing yet: its
    // entries are answered from there once bind() finds their meetings; the others
    // stay dead. False when the index held something already.
    bool restore(std::shared_ptr<const StoredWordIndex> stored);
    // The stored entry of the meeting becomes its current entry when it was made from
    // a file with this stamp (and the meeting has no current entry yet).
    bool bind(const Meeting& meeting, quint64 stamp);
    // Undoes bind(), before endBinding(), for a meeting whose file turned out gone or
    // unreadable: its stored entry is dead again, and may still be bound to a meeting
    // found elsewhere with that content. Nothing when the meeting's entry is another.
    void unbind(const Meeting& meeting);
    // Every meeting was offered to bind(): the stored entries left stay dead, and the
    // index may renumber its entries again (not before: a stored entry is found by
    // its number).
    void endBinding();
    // Whether a stored form is read (until renumbering copies it into memory).
    bool readsStored() const;

    // Indexes what is not indexed yet, on up to `threads` threads of the global pool,
    // which hold `keeper` (what keeps the index alive) until they are done.
    void warm(std::shared_ptr<const std::vector<Meeting>> meetings, int threads, std::shared_ptr<const void> keeper);

    // Forgets everything (the entries are rebuilt as needed).
    void clear();

    size_t wordCount() const;
    size_t entryCount() const; // dead ones included
    size_t bytes() const;      // about what the index holds in memory

private:
    struct Entry {
        QUuid id;
        MeetingTextSource source;
        QString title; // empty for an entry of the stored form: its title is read there (titleLocked)
        bool alive = true;
    };

    // Where a word was seen: in the transcript (or anywhere, when the index does
    // not keep the transcript apart), before it, after it.
    enum Place { transcriptPlace, beforePlace, afterPlace };
    struct Word {
        Posting transcript;
        std::unique_ptr<std::array<Posting, 2>> around; // only for words seen before or after the transcript
        const Posting* at(Place place) const
        {
            return place == transcriptPlace ? &transcript : around ? &(*around)[place - 1] : nullptr;
        }
        PostingView view(Place place) const
        {
            const Posting* p = at(place);
            return p ? p->view() : PostingView{};
        }
        Posting& make(Place place)
        {
            if (place == transcriptPlace)
                return transcript;
            if (!around)
                around = std::make_unique<std::array<Posting, 2>>();
            return (*around)[place - 1];
        }
        qint32 count() const
        {
            return transcript.count() + (around ? (*around)[0].count() + (*around)[1].count() : 0);
        }
        size_t bytes() const
        {
            return transcript.bytes() + (around ? sizeof(*around) + (*around)[0].bytes() + (*around)[1].bytes() : 0);
        }
    };

    // The entries of the meetings whose current text is indexed, -1 for the others,
    // which are returned (their places).
    std::vector<size_t> currentEntriesLocked(const std::vector<const Meeting*>& meetings, std::vector<qint32>& entries);
    // The meeting's entry when it is up to date, else -1.
    qint32 currentLocked(const Meeting& meeting);
    qint32 currentLocked(const Meeting& meeting, MeetingTextSource& source);
    void addLocked(const Meeting& meeting, MeetingTextSource source, const Text& text);
    // The word's number, the word added to the vocabulary when new.
    qint32 wordIDLocked(QStringView word);
    void addPlacesLocked(qint32 word, qint32 entry, quint8 where);
    std::vector<qint32> wordsLocked(const Piece& piece) const;
    // The words that hold `piece` anywhere: narrowed from an earlier scan for a
    // shorter piece inside it when there is one (typing adds to the text), else a
    // scan of the whole vocabulary.
    std::vector<qint32> wordsHoldingLocked(const QString& piece) const;
    Lookup lookupLocked(const std::vector<qint32>& entries, const std::vector<Piece>& pieces, bool titles,
                        bool transcriptApart) const;
    void compactLocked();
    void clearLocked();
    // When a block of the stored form read so far was found damaged: everything is
    // forgotten (renumbered), and true.
    bool storedDamagedLocked();
    QStringView wordLocked(qint32 word) const;
    QStringView titleLocked(qint32 entry) const;
    // Words of the stored form come first (0 to m_baseWords), then those added since.
    qint32 wordTotalLocked() const { return m_baseWords + qint32(m_starts.size()); }
    // The entries that have the word at the place: the stored ones, then those added since.
    template <typename F> void forEachPostingLocked(qint32 word, Place place, F&& f) const
    {
        if (word < m_baseWords) {
            f(m_base->posting(word, place));
            if (const auto it = m_baseAdded.find(word); it != m_baseAdded.end())
                f(it->second.view(place));
        } else {
            f(m_postings[size_t(word - m_baseWords)].view(place));
        }
    }
    qint32 countLocked(qint32 word) const;
    // Where entries added to the word go.
    Word& addedLocked(qint32 word);
    // Appends the words of [from, end of `vocabulary`) that hold the piece (numbered
    // from `firstWord`); `starts` are where each word begins.
    template <typename Starts>
    static void scanVocabulary(QStringView vocabulary, const Starts& starts, size_t count, qint32 firstWord,
                               qsizetype from, const QString& piece, std::vector<qint32>& words);

    // Takes m_mutex as one who waits for it: a long addByPositions() gives it up to such callers.
    class Turn {
    public:
        explicit Turn(const MeetingWordIndex& index);

    private:
        QMutexLocker<QMutex> m_lock;
    };

    Build m_build;
    WorkerThreads* m_threads = nullptr;
    mutable QMutex m_mutex;
    mutable std::atomic<int> m_waiting{0}; // callers blocked in Turn
    std::vector<Entry> m_entries;
    QHash<QUuid, qint32> m_byMeeting;
    qint32 m_dead = 0;
    quint64 m_generation = 0; // changes whenever entries are renumbered
    // The vocabulary: every word once, each followed by a space, so that a piece
    // is found in all words with one scan; m_starts[i] is where word i begins.
    QString m_vocabulary;
    std::vector<qsizetype> m_starts;
    // Word to its number, keyed by the vocabulary's own text (no copy of the words).
    class WordIDs {
    public:
        explicit WordIDs(const MeetingWordIndex& index)
            : m_index(index)
        {
        }
        qint32 value(QStringView word, qint32 none) const;
        void insert(qint32 id); // a word just added to the vocabulary
        void rebuild();         // every word of the vocabulary, afresh
        void clear();
        qsizetype size() const { return m_count; }
        size_t bytes() const { return m_slots.capacity() * sizeof(qint32); }

    private:
        void place(qint32 id);
        const MeetingWordIndex& m_index;
        std::vector<qint32> m_slots; // open addressing; -1 where empty
        qsizetype m_count = 0;
    };
    WordIDs m_wordIDs{*this};
    // The last scans of the vocabulary, newest last; they stay valid while words
    // are only added (a scan covers the vocabulary up to `scanned`).
    struct Scan {
        QString piece;
        quint64 generation = 0;
        qsizetype scanned = 0;
        std::vector<qint32> words;
    };
    mutable std::vector<Scan> m_scans;
    std::vector<Word> m_postings; // per word added since the stored form: the entries that have it
    // The stored form read, when the index was restored from one; its words' entries
    // added since are in m_baseAdded. Stored entries not bound yet are found by id.
    std::shared_ptr<const StoredWordIndex> m_base;
    qint32 m_baseWords = 0;
    std::unordered_map<qint32, Word> m_baseAdded;
    QHash<QUuid, qint32> m_unbound;
    bool m_binding = false; // from restore() to endBinding()
};
