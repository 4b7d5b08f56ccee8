#include "WordPairs.h"

#include "text/CaseFolding.h"

using MeetingFields::textAfter;
using MeetingFields::textBefore;

// The meeting's folded searchable text, as the phrase search reads it, in word pairs.
std::shared_ptr<const MeetingPairs> wordPairs(const CaseFolding& folding, const Meeting& m, TextScratch* scratch,
                                              WordPairsRoom* room)
{
    std::optional<WordPairsRoom> own;
    WordPairsRoom& r = room ? *room : own.emplace();
    // Folded into the room's text, which keeps its memory from meeting to meeting.
    QString& folded = r.folded;
    folded.resize(0);
    // Room for the transcript at once (a piece read as UTF-8 takes as many characters
    // as bytes until folded): grown piece by piece, the text was copied at each doubling.
    const QString before = textBefore(m);
    folded.reserve(before.size() + 1 + m.transcript.size() + m.transcript.size() / 4 + 1024);
    folding.foldAppend(before, folded);
    folded.append(QLatin1Char('\n'));
    const qsizetype transcriptStart = folded.size();
    std::vector<quint32> lengths;
    const auto noted = [&](qsizetype k, qsizetype from) {
        if (size_t(k) >= lengths.size())
            lengths.resize(size_t(k) + 1, 0);
        lengths[size_t(k)] = quint32(folded.size() - from);
        return false;
    };
    m.transcript.readPieces(
        [&](qsizetype k, QByteArrayView utf8) {
            const qsizetype from = folded.size();
            folding.foldAppendUtf8(utf8, folded);
            return noted(k, from);
        },
        [&](qsizetype k, QStringView piece) {
            const qsizetype from = folded.size();
            folding.foldAppend(piece, folded);
            return noted(k, from);
        },
        [](qsizetype) { return true; }, scratch);
    std::vector<qsizetype> ends{transcriptStart};
    for (quint32 length : lengths)
        ends.push_back(ends.back() + length);
    folded.append(QLatin1Char('\n'));
    folding.foldAppend(textAfter(m), folded);
    ends.push_back(folded.size());
    WordPairs pairs(folded, ends, &r);
    if (folded.capacity() > (qsizetype(16) << 20))
        r = WordPairsRoom(); // a rare huge text's room is not kept for the thread's life
    return std::make_shared<const MeetingPairs>(MeetingPairs{m.transcript, std::move(lengths), std::move(pairs)});
}

// A meeting's pairs as bytes: the form's version, the number of transcript
// pieces, their folded lengths, then the filters (WordPairs::appendForm).
QByteArray formOf(const MeetingPairs& pairs)
{
    QByteArray out;
    out.append(char(WordPairs::formVersion));
    const auto count = quint32(pairs.pieceLengths.size());
    out.append(reinterpret_cast<const char*>(&count), sizeof count);
    out.append(reinterpret_cast<const char*>(pairs.pieceLengths.data()), qsizetype(count * sizeof(quint32)));
    pairs.pairs.appendForm(out);
    return out;
}

std::shared_ptr<const MeetingPairs> fromForm(const CompactText& transcript, QByteArrayView bytes,
                                             std::shared_ptr<const void> keeper)
{
    quint32 count = 0;
    if (bytes.size() < 5 || quint8(bytes.front()) != WordPairs::formVersion)
        return nullptr;
    std::memcpy(&count, bytes.constData() + 1, sizeof count);
    bytes = bytes.sliced(5);
    if (quint64(count) * sizeof(quint32) > quint64(bytes.size()))
        return nullptr;
    std::vector<quint32> lengths(count);
    if (count) // an empty vector's data() may be null, which memcpy must never get
        std::memcpy(lengths.data(), bytes.constData(), count * sizeof(quint32));
    std::optional<WordPairs> pairs = WordPairs::fromForm(bytes.sliced(count * sizeof(quint32)), size_t(count) + 2,
                                                         std::move(keeper));
    if (!pairs)
        return nullptr;
    return std::make_shared<const MeetingPairs>(MeetingPairs{transcript, std::move(lengths), std::move(*pairs)});
}

std::shared_ptr<const MeetingPairs> EntryPairs::get(const CaseFolding& folding, const Meeting& meeting) const
{
    std::lock_guard lock(m_mutex);
    if (!m_made) {
        m_made = fromForm(m_transcript, m_form, m_keeper);
        if (!m_made)
            m_made = wordPairs(folding, meeting);
        m_transcript.clear();
        m_keeper.reset(); // the pairs read from the form keep it themselves
    }
    return m_made;
}

size_t EntryPairs::bytes() const
{
    std::lock_guard lock(m_mutex);
    return sizeof(*this) + (m_made ? m_made->bytes() : 0);
}

// What a meeting's pairs must say "maybe" to for the needle: for each white space
// between its runs, the keys (one of each list) that the words around it can give.
// A run's word is known whole between others; the first run ends a word, whose
// few candidates the index lists, and the last starts one.
std::vector<std::vector<quint64>> neededPairs(const MeetingWordIndex& words, const QString& needle)
{
    constexpr size_t most = 16;
    struct Run {
        QString text;
        QString spaceBefore;
    };
    std::vector<Run> runs;
    forEachRun(needle, [&](QStringView space, QStringView run) { runs.push_back({run.toString(), space.toString()}); });
    std::vector<std::vector<quint64>> out;
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
        const QString& left = runs[k].text;
        const QString& right = runs[k + 1].text;
        const QString& space = runs[k + 1].spaceBefore;
        const bool leftWhole = k > 0;
        const bool rightWhole = k + 2 < runs.size();
        const std::optional<QStringList> lefts =
            leftWhole ? QStringList{left} : words.vocabularyWords({left, MeetingWordIndex::Role::suffix}, most);
        // The next word's first two characters, when the run tells them.
        const bool twoKnown = rightWhole || right.size() >= 2;
        const QStringView two = QStringView(right).first(std::min<qsizetype>(2, right.size()));
        const QStringView one = QStringView(right).first(1);
        if (lefts) {
            std::vector<quint64> first;
            for (const QString& l : *lefts)
                first.push_back(WordPairs::key(WordPairs::wordChar, l, space, one));
            out.push_back(std::move(first));
        }
        // The last two characters of a word are known when the run has two of them
        // or is the whole word.
        if (leftWhole || left.size() >= 2) {
            const QStringView lastTwo = QStringView(left).last(std::min<qsizetype>(2, left.size()));
            out.push_back({WordPairs::key(WordPairs::twoChar, lastTwo, space, one)});
            if (twoKnown)
                out.push_back({WordPairs::key(WordPairs::twoTwo, lastTwo, space, two)});
        }
    }
    // A block is asked about every list until one turns it down, each key of a list
    // costing a probe or three into memory seldom cached: the lists of one key first,
    // the first run's candidate words (up to `most` keys) last.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    return out;
}
