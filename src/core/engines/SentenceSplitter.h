#pragma once
// The one place that decides where a sentence of a meeting's text ends, for the
// on-device notes and the local answers alike.
//
// ".", "!" and "?" end a sentence, except where they are part of a word:
// thousands separators and decimals ("12.000", "3.5"), times ("10.30"), e-mail and
// web addresses ("msoto@andes.cl", "www.andes.cl/precios?ref=1") and common
// abbreviations ("Sr.", "Dra.", "etc.", "p. ej.", "a. m.", "Mr.", "e.g."). A speaker
// label at the start of a line ("[Yo]", "Otros:", "**Yo:**") is no part of any
// sentence: it ends the one before it. Other line feeds are spaces.
#include <QStringView>

namespace SentenceSplitter {

// Whether the ".", "!" or "?" at `i` of `text` ends a sentence.
bool endsSentence(QStringView text, qsizetype i);

// How many characters of `line` (from its start) a speaker label takes, with the
// white space before and after it; 0 without one.
qsizetype speakerLabelLength(QStringView line);

// Calls `f` with each piece of `text` between sentence ends, trimmed, line feeds
// still in it (they change neither words nor trimming), whatever its length.
template <typename F>
void forEachPiece(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    const QChar* data = text.data();
    qsizetype start = 0;
    auto take = [&](qsizetype end) { f(QStringView(data + start, end - start).trimmed()); };
    if (const qsizetype label = speakerLabelLength(text))
        start = label;
    for (qsizetype i = start; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\n') {
            if (const qsizetype label = speakerLabelLength(text.sliced(i + 1))) {
                take(i);
                start = i + 1 + label;
                i = start - 1;
            }
        } else if ((c == u'.' || c == u'!' || c == u'?') && endsSentence(text, i)) {
            take(i);
            start = i + 1;
        }
    }
    take(n);
}

} // namespace SentenceSplitter
