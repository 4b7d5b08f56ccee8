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
// reader never steps outside them; damage within a table is for the file holding
// the form to find (its checksum), not for this.
#include "Postings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <array>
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

    // The form in `bytes`, kept readable while `keeper` lives; null when it is not of this shape.
    static std::shared_ptr<const StoredWordIndex> read(QByteArrayView bytes, std::shared_ptr<const void> keeper);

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
    PostingView posting(qint32 word, int place) const;
    qint32 count(qint32 word) const;

private:
    StoredWordIndex() = default;
    struct EntryRow {
        char id[16];
        quint64 stamp;
        quint32 titleAt, titleSize;
    };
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
};
