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
// text changed is indexed again when it is next asked about. Nothing here is
// stored: it is rebuilt from the library at every launch. Thread-safe.
#include "Meeting.h"
#include "MeetingTextMemo.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class MeetingWordIndex {
public:
    struct Text {
        QString title; // folded, for the callers that weigh the title apart
        QStringList words; // the distinct folded white-space-free pieces
    };
    using Build = std::function<Text(const Meeting&)>;

    explicit MeetingWordIndex(Build build);

    // The distinct pieces of the meeting's searchable text after `fold`, in no
    // particular order: each distinct white-space-free
    // run of its texts is folded once, and the result split at white space again.
    // The same pieces as splitting the folded whole text, for any folding that
    // works run by run (white space stays, and nothing reaches across it).
    static QStringList foldedWords(const Meeting& meeting, const std::function<QString(QStringView)>& fold);
    // The same in two steps, so that several foldings share one reading of the
    // text: the distinct white-space-free runs of the texts (views into them),
    // then their folded pieces.
    static QSet<QStringView> distinctRuns(const std::vector<QString>& texts);
    static QStringList foldedWords(const QSet<QStringView>& runs, const std::function<QString(QStringView)>& fold);

    // Whether the meeting's current text is indexed.
    bool isCurrent(const Meeting& meeting);
    // Indexes the meeting with words made by the caller (as the Build would make
    // them) unless its current text is indexed already.
    void add(const Meeting& meeting, const Text& text);

    // Indexes many meetings at once whose words are positions in one list shared
    // by them all (a cache of the library): each listed word is looked up once and
    // each word's list of meetings grows once, not meeting by meeting.
    // `words(k, out)` gives meeting k's positions in `vocabulary` (it is asked
    // twice); a meeting it gives none for (false) is left out, to be indexed from
    // its text when asked about. Meetings whose current text is indexed are kept.
    void addByPositions(const QStringList& vocabulary, const std::vector<const Meeting*>& meetings,
                        const std::vector<QString>& titles,
                        const std::function<bool(size_t, std::vector<quint32>&)>& words);

    // Runs work(i) for every i below `count`, on up to `threads` threads (this one included).
    static void parallelFor(size_t count, int threads, const std::function<void(size_t)>& work);

    // What the index says about these meetings (in their order): for each piece
    // (no white space, not empty), whether one of the meeting's words contains it;
    // and the folded titles when asked. Meetings not indexed yet, or whose text
    // changed, are indexed first.
    struct Lookup {
        std::vector<std::vector<bool>> has; // [piece][meeting]
        std::vector<QString> titles;        // [meeting], when asked
    };
    Lookup lookup(const std::vector<const Meeting*>& meetings, const QStringList& pieces, bool titles = false);

    // Indexes what is not indexed yet, on up to `threads` threads of the global pool.
    void warm(std::shared_ptr<const std::vector<Meeting>> meetings, int threads);

    // Forgets everything (the entries are rebuilt as needed).
    void clear();

    size_t wordCount() const;
    size_t entryCount() const; // dead ones included

private:
    struct Entry {
        QUuid id;
        MeetingTextSource source;
        QString title;
        bool alive = true;
    };

    // The meeting's entry when it is up to date, else -1.
    qint32 currentLocked(const Meeting& meeting, MeetingTextSource& source);
    void addLocked(const Meeting& meeting, MeetingTextSource source, const Text& text);
    std::vector<bool> containingLocked(const QString& piece) const;
    void compactLocked();

    Build m_build;
    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;
    QHash<QUuid, qint32> m_byMeeting;
    qint32 m_dead = 0;
    quint64 m_generation = 0; // changes whenever entries are renumbered
    // The vocabulary: every word once, each followed by a space, so that a piece
    // is found in all words with one scan; m_starts[i] is where word i begins.
    QString m_vocabulary;
    std::vector<qsizetype> m_starts;
    QHash<QString, qint32> m_wordIDs;
    std::vector<std::vector<qint32>> m_postings; // per word: the entries that have it, ascending
};
