#include "WordPairs.h"

#include "MeetingListFilter.h"
#include "text/CaseFolding.h"

using MeetingFields::textAfter;
using MeetingFields::textBefore;
using CaseFolding::foldAppend;
using CaseFolding::foldAppendUtf8;

// The meeting's folded searchable text, as the phrase search reads it, in word pairs.
std::shared_ptr<const MeetingPairs> wordPairs(const Meeting& m)
{
    QString folded = MeetingListFilter::fold(textBefore(m));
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
            foldAppendUtf8(utf8, folded);
            return noted(k, from);
        },
        [&](qsizetype k, QStringView piece) {
            const qsizetype from = folded.size();
            foldAppend(piece, folded);
            return noted(k, from);
        },
        [](qsizetype) { return true; });
    std::vector<qsizetype> ends{transcriptStart};
    for (quint32 length : lengths)
        ends.push_back(ends.back() + length);
    folded.append(QLatin1Char('\n'));
    folded.append(MeetingListFilter::fold(textAfter(m)));
    ends.push_back(folded.size());
    return std::make_shared<const MeetingPairs>(MeetingPairs{m.transcript, std::move(lengths), WordPairs(folded, ends)});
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
