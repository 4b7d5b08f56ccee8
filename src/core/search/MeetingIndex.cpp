/*
 * Keeps one folder and one word index per folding locale, both made on first request and found
 * again by TextFolder::localeKey. An index is never taken out of the map, only emptied, so a
 * reference from searchWords() stays good for the life of the MeetingIndex. m_mutex guards the two
 * maps; Pairs and Entries have their own mutexes, which their callers hold.
 */
#include "MeetingIndex.h"

#include "WordPairs.h"
#include "text/TextFolder.h"

MeetingIndex::MeetingIndex()
    : m_filterWords(
          [this](const Meeting& m) {
              const MeetingTextSource source = MeetingTextSource::of(m);
              const std::vector<QString> texts = source.texts(true);
              return MeetingWordIndex::foldedWords(MeetingWordIndex::runsApart(texts, source.piecesBefore()),
                                                   [this](QStringView run) { return m_filterFolding.fold(run.toString()); });
          },
          &m_threads)
{
}

MeetingIndex::~MeetingIndex() = default;

std::shared_ptr<const TextFolder> MeetingIndex::folder(const QLocale& locale)
{
    const QString key = TextFolder::localeKey(locale);
    QMutexLocker lock(&m_mutex);
    auto it = m_folders.find(key);
    if (it == m_folders.end())
        it = m_folders.insert(key, std::make_shared<const TextFolder>(locale));
    return *it;
}

MeetingWordIndex& MeetingIndex::searchWords(const QLocale& locale)
{
    // Each locale's folding has its own index of the meetings' folded words. A query
    // word holds no white space, and folding never reaches across it, so a word is
    // in the folded searchable text exactly when it is in one indexed word.
    const std::shared_ptr<const TextFolder> folding = folder(locale);
    // Taken only after folder() has returned: that locks the same non-recursive mutex and would
    // deadlock here.
    QMutexLocker lock(&m_mutex);
    std::unique_ptr<MeetingWordIndex>& index = m_searchWords[TextFolder::localeKey(locale)];
    if (!index)
        index = std::make_unique<MeetingWordIndex>(
            [folding](const Meeting& m) {
                return MeetingWordIndex::Text{
                    folding->fold(m.title),
                    MeetingWordIndex::foldedWords(m, [&](QStringView run) { return folding->fold(run); }),
                    {}};
            },
            &m_threads);
    return *index;
}

void MeetingIndex::clearSearchWords()
{
    QMutexLocker lock(&m_mutex);
    for (auto& [key, index] : m_searchWords)
        index->clear();
}

size_t MeetingIndex::searchBytes()
{
    QMutexLocker lock(&m_mutex);
    size_t n = 0;
    for (const auto& [key, index] : m_searchWords)
        n += index->bytes();
    return n;
}

bool MeetingIndex::Pairs::sameNumbering(quint64 entriesGeneration)
{
    // With 3 kept, asking with 4 empties byEntry and returns true; asking with 2 returns false and
    // leaves the newer pairs alone, since old entry numbers would pick the wrong ones.
    if (entriesGeneration > generation) {
        generation = entriesGeneration;
        byEntry.clear();
    }
    return entriesGeneration == generation;
}

void MeetingIndex::Entries::holdFor(const std::vector<Meeting>& asked, const std::shared_ptr<const void>& by)
{
    // The address alone is not enough: a new list may be allocated where a freed one was.
    if (owner.lock() == by && meetings == &asked && ids.size() == asked.size())
        return;
    owner = by;
    meetings = &asked;
    ids.assign(asked.size(), unknown);
    any = false;
}
