#pragma once
// One word index (MeetingWordIndex) in the form it is kept on disk and read where it
// lies: its entries (a meeting each, with the stamp of the meeting file's content it
// was made from and its folded title), its vocabulary (every word once, each followed
// by a space, as the index scans it), the words in sorted order (to find a whole
// word), and per word the entries that hold it before, in and after the transcript
// (Postings.h). Nothing is copied when read: the bytes must outlive the reader, which
// holds what keeps them (a mapping) for that.
//
// The bytes are outside input: read() checks every table's place and size, and a
// reader never steps outside them. The tables are under a checksum checked by read();
// the postings, most of the bytes, under one per block, checked when a word of the
// block is first read: a damaged block reads as no posting and marks the whole form
// damaged (damaged()), for its reader to stop trusting it.
#include "Postings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class StoredWordIndex {
public:
    static constexpr int places = 3; // in, before and after the transcript, as MeetingWordIndex keeps them

    // Writing: the entries first, then each word with its postings (entries numbered
    // as added); the form is made once all are in.
    class Builder {
    public:
        void addEntry(const QUuid& id, quint64 stamp, QStringView title);
        void addWord(QStringView word, const std::array<PostingView, places>& postings);
        QByteArray form(); // once: the builder is spent

    private:
        struct Entry {
            QUuid id;
            quint64 stamp = 0;
            quint32 titleAt = 0, titleSize = 0;
        };
        std::vector<Entry> m_entries;
        QString m_titles;
        QString m_vocabulary;
        std::vector<quint32> m_starts;
        std::vector<quint64> m_wordAt{0};
        QByteArray m_postings;
    };

    // The form in `bytes`, kept readable while `keeper` lives; null when it is not of
    // this shape or its tables are damaged. `postingsChecked`: the caller summed the
    // whole form already. `damaged`: called once, on the thread reading, when a block of
    // postings is found damaged.
    static std::shared_ptr<const StoredWordIndex> read(QByteArrayView bytes, std::shared_ptr<const void> keeper,
                                                       bool postingsChecked = false, std::function<void()> damaged = {});

    qint32 entryCount() const { return m_entryCount; }
    QUuid entryId(qint32 entry) const;
    quint64 entryStamp(qint32 entry) const;
    QStringView entryTitle(qint32 entry) const;

    qint32 wordCount() const { return m_wordCount; }
    QStringView vocabulary() const { return m_vocabulary; }
    qsizetype start(qint32 word) const { return qsizetype(m_starts[word]); }
    QStringView word(qint32 word) const;
    // The number of the word, or -1.
    qint32 find(QStringView word) const;
    // Empty when the word's block of postings is damaged (damaged() then says so).
    PostingView posting(qint32 word, int place) const;
    qint32 count(qint32 word) const;
    // Whether a block of postings read so far was found damaged: answers given from
    // this form since are not to be trusted.
    bool damaged() const { return m_damaged.load(std::memory_order_acquire); }

private:
    StoredWordIndex() = default;
    struct EntryRow {
        char id[16];
        quint64 stamp;
        quint32 titleAt, titleSize;
    };
    enum : quint8 { blockUnchecked, blockSound, blockDamaged };
    // Whether the postings in [from, to) lie in blocks found sound (each checked at its first read).
    bool soundBetween(quint64 from, quint64 to) const;
    std::shared_ptr<const void> m_keeper;
    qint32 m_entryCount = 0, m_wordCount = 0;
    const EntryRow* m_entries = nullptr;
    QStringView m_titles;
    QStringView m_vocabulary;
    const quint32* m_starts = nullptr;
    const quint32* m_order = nullptr;
    const quint64* m_wordAt = nullptr;
    const quint8* m_postings = nullptr;
    quint64 m_postingsSize = 0;
    const quint64* m_blockSums = nullptr;
    mutable std::unique_ptr<std::atomic<quint8>[]> m_blockState;
    mutable std::atomic<bool> m_damaged{false};
    std::function<void()> m_onDamage;
};
