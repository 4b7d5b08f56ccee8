#include "FoldTable.h"

namespace {

// A table entry may stand for its character only when nothing in it could
// combine with a neighbour when the whole text is normalised.
bool standsAlone(const QString& folded)
{
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        if (c.combiningClass() != 0 || c.isMark() || c.isSurrogate())
            return false;
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xA960 && u <= 0xA97F)
            || (u >= 0xD7B0 && u <= 0xD7FF))
            return false; // Hangul jamo compose with each other
    }
    return true;
}

} // namespace

FoldTable::FoldTable(const std::function<QString(const QString&)>& fold)
{
    for (char16_t c = 0; c < size; ++c) {
        const QString folded = fold(QString(QChar(c)));
        if (folded.size() > 0xFF || !standsAlone(folded) || pool.size() + folded.size() >= apart) {
            offset[c] = apart;
            kind[c] = complex;
        } else {
            offset[c] = quint16(pool.size());
            length[c] = quint8(folded.size());
            same[c] = folded.size() == 1 && folded.at(0) == QChar(c);
            to[c] = folded.size() == 1 ? folded.at(0).unicode() : 0;
            kind[c] = to[c] == 0 ? complex : QChar::isSpace(c) ? simpleSpace : simple;
            pool.append(folded);
        }
        if (c < 0x80)
            asciiLowers = asciiLowers && to[c] == (c >= u'A' && c <= u'Z' ? c + 0x20 : c) && (c <= u' ' || kind[c] == simple);
    }
}
