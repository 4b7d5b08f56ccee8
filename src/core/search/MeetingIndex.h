#pragma once
// Everything the search, the meeting filter and the palette keep about the
// library's meetings from one call to the next: the word index of each search
// folding, the filter's word index and the word pairs of its phrase search, the
// folders they fold with, and the threads their passes run on. The application
// model owns one and passes it where it is needed (the loader, the engines, the
// list's filter); two indexes share nothing. Thread-safe.
#include "MeetingWordIndex.h"
#include "base/WorkerThreads.h"
#include "text/CaseFolding.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class TextFolder;
class EntryPairs;

class MeetingIndex : public std::enable_shared_from_this<MeetingIndex> {
public:
    MeetingIndex();
    ~MeetingIndex();
    MeetingIndex(const MeetingIndex&) = delete;
    MeetingIndex& operator=(const MeetingIndex&) = delete;

    // The search's word index for `locale`'s folding, made when first asked for.
    MeetingWordIndex& searchWords(const QLocale& locale = QLocale());
    // The meeting filter's word index (MeetingListFilter).
    MeetingWordIndex& filterWords() { return m_filterWords; }
    // The search's folding for `locale`, made once; and the filter's.
    std::shared_ptr<const TextFolder> folder(const QLocale& locale = QLocale());
    const CaseFolding& filterFolding() const { return m_filterFolding; }
    WorkerThreads& threads() { return m_threads; }

    // Forgets the words of every search folding (they are indexed again as needed).
    void clearSearchWords();
    // About how many bytes the search's word indexes hold.
    size_t searchBytes();

    // The phrase filter's word pairs of the filter index's entries, for one
    // numbering of them (MeetingWordIndex::Entries::generation).
    struct Pairs {
        QMutex mutex;
        quint64 generation = 0;
        std::vector<std::shared_ptr<const EntryPairs>> byEntry;

        // Under the lock: whether entries of this numbering can be kept and asked
        // about (a newer one drops what was kept).
        bool sameNumbering(quint64 entriesGeneration);
    };
    Pairs& pairs() { return m_pairs; }

    // The filter index's entries of the meetings last asked about for an owner
    // that holds them unchanged (a list's copy of them): each keystroke asks about
    // the same meetings, and finding them again would read every one of them. An
    // entry found stays theirs until the index renumbers its entries.
    struct Entries {
        QMutex mutex;
        std::weak_ptr<const void> owner;
        const std::vector<Meeting>* meetings = nullptr;
        std::vector<qint32> ids; // per meeting; `unknown` where not asked about yet
        quint64 generation = 0;
        bool any = false; // whether some id is known
        static constexpr qint32 unknown = -2;

        // Under the lock: kept for these meetings of this owner, else made afresh for them.
        void holdFor(const std::vector<Meeting>& asked, const std::shared_ptr<const void>& by);
    };
    Entries& ownersEntries() { return m_entries; }

private:
    WorkerThreads m_threads; // first: the word indexes run their passes on it
    CaseFolding m_filterFolding;
    MeetingWordIndex m_filterWords;
    QMutex m_mutex;
    std::map<QString, std::unique_ptr<MeetingWordIndex>> m_searchWords; // by TextFolder::localeKey
    QHash<QString, std::shared_ptr<const TextFolder>> m_folders;
    Pairs m_pairs;
    Entries m_entries;
};
