#pragma once
// What reading a library's meetings gives, kept so that the next launch need not
// parse every meeting.json again: per meeting folder, the meeting as it was read
// (its long texts in their compressed form) and its folded words for the search
// and the meeting filter, as positions in one list of words shared by all.
//
// It is derived and rebuildable: the meeting files stay the only truth. An entry
// is used while its folder's meeting.json has the same size and modification time
// as when it was read; its mode, owner, inode and change time may differ (chmod,
// a restore, a copy that kept the times, a hard link): none of them changes the
// content, and every program that writes a file moves its modification time. A
// file of the same size whose modification time alone differs (touched) is read
// once and its content hash compared with the one kept: the same content keeps
// the entry under its new time. Anything else (a missing, changed, truncated or
// foreign file, another version) is read from the library instead. The file is
// outside input when read back: every length and offset is checked and every
// entry carries a checksum, so a damaged cache costs a rebuild, never a crash or
// a wrong meeting.
//
// One file per library, in the user's cache folder ($XDG_CACHE_HOME/Merivane,
// 0700; the file 0600: it holds the transcripts), never inside the library where
// its readers could take it for a meeting. A launch that changed a few meetings
// appends their records and a small list of what changed to it; the file is
// written anew only once most of it is no longer used.
#include "FileIO.h"
#include "StoreError.h"
#include "base/Expected.h"
#include "records/Meeting.h"
#include "search/MeetingWordIndex.h"

#include <QReadWriteLock>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct stat;

class MeetingLoadCache {
public:
    // What tells a meeting.json apart from its other versions, read without opening it.
    // Its status (mode, owner, inode, change time) is left out: chmod -R over a library
    // must not make a launch read every meeting again.
    struct Key {
        QString folderName;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Key&) const = default;
    };
    // The key of <root>/<folderName>/meeting.json; none unless the folder is a
    // folder and the file a regular file (links are not followed).
    static std::optional<Key> keyOf(const QString& root, const QString& folderName);
    // The meetings folder held open, so that the keys of thousands of meeting files
    // are each found from it rather than from the file system's root.
    struct RootFolder {
        explicit RootFolder(const QString& root);
        ~RootFolder();
        RootFolder(const RootFolder&) = delete;
        RootFolder& operator=(const RootFolder&) = delete;
        QString path;
        int fd = -1; // -1 when it could not be opened: the keys are then found by path
    };
    static std::optional<Key> keyOf(const RootFolder& root, const QString& folderName);

    // What every entry also depends on: a cache made for another library, folding or locale is not used.
    struct Context {
        QString root;            // the meetings folder
        QString searchLocaleKey; // the search's folding locale
        quint64 foldingFingerprint = 0;
    };

    // The cache file for the meetings folder `root`: one per library, named after
    // a hash of its canonical path, in the user's cache folder. Empty when there is no such folder.
    static QString defaultPath(const QString& root);

    // The cache at `path` when it is there, readable and made under `context`.
    static std::shared_ptr<const MeetingLoadCache> open(const QString& path, const Context& context);
    ~MeetingLoadCache();

    // Where an entry's words are, read again by words(): one pass over every
    // meeting's words per index, after the meetings are read, costs less than
    // keeping them all.
    struct WordsRef {
        qint64 offset = 0;
        qint64 size = 0;
        quint64 sum = 0;
    };
    // Where an entry's packed texts are, with the checksum kept for them.
    struct TextsRef {
        qint64 offset = 0;
        qint64 transcriptSize = 0, segmentsSize = 0, wordPairsSize = 0; // the pairs follow the segments
        quint64 sum = 0;
        QByteArrayView heads; // CompactText::sealedHeads() of the texts, as listed (in the cache's list)
    };
    struct Entry {
        Meeting meeting{Meeting::ToBeRead{}}; // as MeetingStore::loadFolder gives it
        QString searchTitle;
        WordsRef searchWords;
        WordsRef filterWords;
        TextsRef texts;
        // The phrase filter's word pairs (MeetingListFilter::wordPairsForm()), where they
        // lie in the mapped file while `keeper` lives; empty when not mapped or not kept.
        // Relied on only once textsIntact() vouched for them with the texts.
        QByteArrayView wordPairs;
        std::shared_ptr<const void> keeper;
        quint64 contentHash = 0; // of the meeting.json it was read from; 0: not known
    };
    // Short strings that repeat from meeting to meeting (people, companies, tags, who
    // wrote a summary), made once and shared by every meeting decoded with the same
    // table: a library lists each person hundreds of times. One per thread, used only
    // while the cache it decodes from is open (its keys are the cache's own bytes).
    class SharedStrings {
    public:
        QString string(QByteArrayView units, qsizetype length);
        QStringList strings(QByteArrayView form, const QStringList& decoded);

    private:
        QHash<QByteArrayView, QString> m_strings;
        QHash<QByteArrayView, QStringList> m_lists;
    };
    // The entry for this key, when its head reads back whole: kept under exactly
    // this key, or under another one of a file whose content is the same.
    // Its head lies in the cache's list, read whole when the cache was opened: its
    // texts are taken from the first bytes kept there, not a byte of its record is
    // read. textsIntact() tells whether they are as written, before the meeting is
    // relied on for more than its list row. With a table, the strings that repeat
    // are shared. Thread-safe.
    std::optional<Entry> entry(const Key& key, SharedStrings* shared = nullptr) const;
    // The list is read: readers of the texts through the mapping (the search) are
    // read ahead for again, as for any file.
    void readAheadAgain() const;
    // Whether an entry's texts read back as written: checksum and shape. Reads them
    // through the file, not the mapping. Thread-safe.
    // `buffer`: the calling thread's, reused from record to record.
    bool textsIntact(const TextsRef& texts, std::vector<char>& buffer) const;
    // Whether an earlier launch found every record of this very file intact (each
    // one's textsIntact()) and noted so (noteRecordsChecked()), the file unchanged
    // since: the same file, of the same size and modification time. Its records need
    // not be read again for the check; each packed text still checks its own
    // checksum before its first read, so a text damaged since reads as unreadable,
    // never as other text.
    bool recordsChecked() const { return m_recordsChecked; }
    // Notes beside the file that every record was found intact, for later launches to
    // skip the check while the file stays as it is. Nothing is noted when the file
    // changed since it was opened, or changed so recently that a later change within
    // its times' resolution would not show. Thread-safe; a failure changes nothing.
    void noteRecordsChecked() const;
    // Where that note is kept for the cache at `cachePath`.
    static QString checkedNotePath(const QString& cachePath);
    // How many entries entry() took under a key other than the one kept; a cache
    // written after the load keeps them under their new keys.
    qsizetype recognisedCount() const;
    // The words of an entry as ascending positions in vocabulary(), each shifted
    // up by placeBits with where the word was seen below (MeetingWordIndex's
    // places; 0 for an index that does not keep them); false when they no longer
    // read back as they did. Thread-safe.
    static constexpr int placeBits = 3;
    static constexpr quint32 placeMask = (1u << placeBits) - 1;
    bool words(const WordsRef& ref, std::vector<quint32>& out) const;
    // Made on the first call (not needed to read the entries). Thread-safe.
    const QStringList& vocabulary() const;
    qsizetype entryCount() const { return m_directory.size(); }
    // Every entry's key as kept: entry() of each lists the library as it was when
    // the cache was written, before any of its files is looked at.
    std::vector<Key> keys() const;

    // The form an entry keeps a meeting's metadata in (the meeting without its long
    // texts, as Writer::add() strips them): binary, or JSON for a meeting the binary
    // form does not give back equal (Writer::keptAsJson() counts those). Back from
    // such bytes: nothing for bytes of no such form.
    static std::optional<QByteArray> recordForm(const Meeting& bare);
    static std::optional<Meeting> fromRecordForm(QByteArrayView bytes);
    static bool isBinaryRecordForm(QByteArrayView bytes);
    // The content hash kept with an entry, of the file's bytes; 0 is never one.
    static quint64 contentHash(QByteArrayView bytes);

    class Writer;

    MeetingLoadCache(const MeetingLoadCache&) = delete;
    MeetingLoadCache& operator=(const MeetingLoadCache&) = delete;

private:
    friend class Writer;
    MeetingLoadCache() = default;
    struct Place {
        Key key;
        quint64 contentHash = 0; // 0: not known
        qint64 offset = 0;
        qint64 size = 0;
        QByteArray head; // what listing the meeting needs, kept in the list (raw data over the cache's list)
    };
    // The place kept for key.folderName when it holds `key`'s file: under that key,
    // or recognised by its content (the file is read for it only when `mayRead`).
    std::optional<Place> placeFor(const Key& key, bool mayRead) const;
    // The hash of <root>/<folderName>/meeting.json when it still has `key` after
    // being read, or 0.
    static quint64 contentHashOf(const QString& root, const Key& key);

    // What tells this file apart from its other versions: a later write moves its
    // modification time, a file written anew is another file or of another time.
    struct Identity {
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity identityOf(const struct ::stat& st);
    QByteArray checkedNote() const;

    int m_fd = -1;
    qint64 m_fileSize = 0;
    Identity m_identity;
    qint64 m_openedNs = 0;
    QString m_path;
    bool m_recordsChecked = false;
    const char* m_map = nullptr;            // the file up to m_end, when it could be mapped
    std::shared_ptr<const void> m_mapKeeper; // unmaps it once no text uses it
    qint64 m_end = 0;        // where what the header describes ends (an interrupted append may follow)
    qint64 m_liveBytes = 0;  // of the records in use and of one list naming them all
    int m_lists = 0;         // lists of changes read, the newest last
    WordsRef m_lastList;     // the newest list of changes
    QString m_root;
    qsizetype m_vocabularySize = 0;
    mutable QStringList m_vocabulary; // made by vocabulary() from the lists' words
    mutable std::once_flag m_vocabularyMade;
    std::vector<QByteArray> m_listBytes; // the lists read (in the mapping, when mapped), holding the heads and the words
    struct UnreadWords {
        std::vector<QByteArrayView> runs; // per list, oldest first: its words, as kept
        std::vector<quint32> counts;
    };
    mutable UnreadWords m_unreadWords;
    QHash<QString, Place> m_directory; // by folder name
    mutable std::mutex m_recognisedLock;
    mutable QHash<QString, Place> m_recognised; // by folder name, under their new keys
};

// The next version of the cache, filled from several threads and made current by
// commit(). Until then (and when it is dropped) the previous version stays as it
// was: either new records are appended to the previous file and made current by
// rewriting its header last, or (no previous file, or one mostly unused) a new
// file is written whole and renamed over it.
class MeetingLoadCache::Writer {
public:
    // Words of `previous` keep their positions, so its records are carried over as they are.
    static Expected<std::unique_ptr<Writer>, StoreError> create(const QString& path, const Context& context,
                                                                 std::shared_ptr<const MeetingLoadCache> previous);
    ~Writer();

    // Thread-safe. Where the entry's words were written, to be read back by
    // words() once every entry is in; none when the entry could not be written
    // (the cache then stays incomplete). `fileBytes`: the bytes of meeting.json the
    // meeting was read from, whose hash is kept with the entry (the file is not read
    // again for it); none: the file is read again, and no hash is kept unless it
    // still has `key` then. `wordPairs`: the meeting's MeetingListFilter::wordPairsForm(),
    // kept beside its texts.
    struct Written {
        WordsRef search, filter;
        // The meeting's packed texts (CompactText's and CompactSegments' packed forms)
        // where they now lie in the file, mapped into memory while `mapped` lives, for
        // the meeting to read them there as a launch that reads the cache does; none
        // when the file could not be mapped.
        QByteArrayView transcript, segments, wordPairs;
        std::shared_ptr<const void> mapped;
    };
    std::optional<Written> add(const Key& key, const Meeting& meeting, const QString& searchTitle,
                               const MeetingWordIndex::Pieces& searchWords, const MeetingWordIndex::Pieces& filterWords,
                               const std::vector<quint8>& filterWhere,
                               std::optional<QByteArrayView> fileBytes = std::nullopt, QByteArrayView wordPairs = {});
    // As MeetingLoadCache::words(), for entries written by add(); the positions are
    // in vocabulary(), which starts with the previous cache's words. Not while add() runs.
    bool words(const WordsRef& ref, std::vector<quint32>& out) const;
    const QStringList& vocabulary() const { return m_words; }
    // The previous cache's entry for this key (or recognised under it by entry()), unchanged.
    bool carryOver(const Key& key);
    // How many meetings add() kept in the slower JSON form, their binary form not
    // giving them back equal: a field the binary form does not hold yet.
    qsizetype keptAsJson() const { return m_keptAsJson.load(); }

    Expected<void, StoreError> commit();

private:
    Writer() = default;
    // The offset the record was written at, or -1.
    qint64 place(const Key& key, const QByteArray& record, quint64 contentHash, const QByteArray& head);
    // Each word's position in the shared list (added when new); a word of `knownWords`
    // takes its position from `knownAt`.
    std::vector<quint32> lookUp(const MeetingWordIndex::Pieces& words, const MeetingWordIndex::Pieces* knownWords,
                                const std::vector<quint32>* knownAt);

    // Where [offset, offset + size) of the file being written is mapped into memory,
    // and what keeps that mapping; none when it could not be mapped.
    std::optional<std::pair<const char*, std::shared_ptr<const void>>> mapped(qint64 offset, qint64 size);

    std::unique_ptr<FileIO::StagedFile> m_file; // when written whole
    int m_appendFd = -1;                         // when appended to the previous file
    int fd() const { return m_file ? m_file->fd() : m_appendFd; }
    QString m_path;
    Context m_context;
    std::shared_ptr<const MeetingLoadCache> m_previous;
    std::atomic<qint64> m_end{0};
    std::atomic<bool> m_failed{false};
    std::atomic<qsizetype> m_keptAsJson{0};
    QReadWriteLock m_wordsLock;
    // Looked up for every word of every meeting read: open addressing over slots
    // that each keep a word's hash beside its position, so that the characters of
    // a word are compared only when the hashes match.
    class Positions {
    public:
        // The position of `word`, or -1.
        qint64 find(QStringView word) const;
        qint64 find(QStringView word, quint64 tag) const;
        // find() of words[k] for each k of `which`, into at[k]; those not found go to `missing`.
        void findMany(const MeetingWordIndex::Pieces& words, const std::vector<qsizetype>& which,
                      std::vector<quint32>& at, std::vector<qsizetype>& missing) const;
        // `word` takes the next position.
        void append(QStringView word);
        void reserve(qsizetype count);

    private:
        void place(quint64 slot);
        QStringView wordAt(size_t position) const
        {
            return QStringView(m_chars.data() + m_starts[position], qsizetype(m_starts[position + 1] - m_starts[position]));
        }
        std::vector<quint64> m_slots; // hash's high half << 32 | position + 1; 0 where empty
        // The words' characters one after another, where a position's word starts in
        // them, then where the last ends: compared there, close together, not as
        // strings each in a place of its own (a look-up waited on both).
        std::vector<char16_t> m_chars;
        std::vector<size_t> m_starts{0};
    };
    Positions m_positions;
    QStringList m_words;
    std::mutex m_placesLock;
    std::vector<Place> m_places;
    std::mutex m_windowsLock;
    std::vector<std::shared_ptr<const void>> m_windows; // the file in overlapping windows, mapped as needed
    bool m_unmappable = false;
};
