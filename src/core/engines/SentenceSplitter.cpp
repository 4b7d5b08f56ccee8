#include "SentenceSplitter.h"

#include "records/Transcript.h"

#include <QString>
#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

bool isLetter(QChar c) { return c.isLetter(); }
bool isLetterOrDigit(QChar c) { return c.isLetterOrNumber(); }
bool isInlineSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == QChar::Nbsp; }

// Abbreviations that end with their one dot, lower case.
bool isAbbreviation(QStringView word)
{
    static const std::initializer_list<QStringView> words = {
        // Spanish
        u"sr", u"sra", u"srta", u"sres", u"sras", u"dr", u"dra", u"dres", u"lic", u"ing", u"arq", u"prof", u"profa",
        u"ud", u"uds", u"vd", u"vds", u"etc", u"ej", u"pág", u"pag", u"págs", u"núm", u"num", u"aprox", u"av", u"avda",
        u"tel", u"cía", u"cia", u"ltda", u"dpto", u"depto", u"atte", u"gral", u"sto", u"sta", u"vs",
        // English
        u"mr", u"mrs", u"ms", u"jr", u"st", u"inc", u"ltd", u"corp", u"co", u"approx", u"dept", u"fig"};
    // Looked up at every stop after a word: the length settles most at once.
    if (word.size() > 6)
        return false;
    for (const QStringView w : words)
        if (w.size() == word.size() && word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Abbreviations of several parts, each part followed by a dot and maybe a space
// ("p. ej.", "a.m.", "EE. UU."), lower case.
using Phrase = std::array<QStringView, 2>;
constexpr std::array<Phrase, 9> phrases = {{{u"p", u"ej"},
                                            {u"a", u"m"},
                                            {u"p", u"m"},
                                            {u"e", u"g"},
                                            {u"i", u"e"},
                                            {u"u", u"s"},
                                            {u"s", u"a"},
                                            {u"ee", u"uu"},
                                            {u"n", u"b"}}};

// The letters just before `end` of `text`, when they stand after no other letter.
QStringView wordBefore(QStringView text, qsizetype end)
{
    qsizetype start = end;
    while (start > 0 && isLetter(text[start - 1]))
        --start;
    return text.sliced(start, end - start);
}

// Whether `text` from `i` holds white space, `word` as a whole word, then a dot.
bool wordAndDotAfter(QStringView text, qsizetype i, QStringView word)
{
    while (i < text.size() && isInlineSpace(text[i]))
        ++i;
    if (i + word.size() >= text.size() || text.sliced(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    return text[i + word.size()] == u'.';
}

// Whether `text` just before `end` holds `word` as a whole word, a dot, then white space.
bool wordAndDotBefore(QStringView text, qsizetype end, QStringView word)
{
    while (end > 0 && isInlineSpace(text[end - 1]))
        --end;
    if (end < 1 || text[end - 1] != u'.')
        return false;
    const QStringView before = wordBefore(text, end - 1);
    return before.compare(word, Qt::CaseInsensitive) == 0;
}

bool closesAbbreviation(QStringView text, qsizetype dot)
{
    const QStringView word = wordBefore(text, dot);
    if (word.isEmpty())
        return false;
    if (isAbbreviation(word))
        return true;
    if (word.size() > 2)
        return false; // longer than any part of a phrase
    const qsizetype wordStart = dot - word.size();
    for (const Phrase& p : phrases) {
        if (word.compare(p[0], Qt::CaseInsensitive) == 0 && wordAndDotAfter(text, dot + 1, p[1]))
            return true;
        if (word.compare(p[1], Qt::CaseInsensitive) == 0 && wordAndDotBefore(text, wordStart, p[0]))
            return true;
    }
    return false;
}

bool isTrailingMark(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u'!': case u'?': case u',': case u';': case u':': case u')': case u']': case u'"': case u'\'':
    case u'\u00bb': case u'\u201d': case u'\u2019':
        return true;
    default:
        return false;
    }
}

// Whether the mark at `i` lies inside an e-mail or web address, before its end:
// a word without white space holding "@" between letters or digits, "://", or
// starting with "www.". Marks that close such a word still end a sentence.
bool insideAddress(QStringView text, qsizetype i)
{
    // Addresses are short: a long run without spaces is not looked through.
    constexpr qsizetype longest = 512;
    qsizetype start = i;
    while (start > 0 && i - start < longest && !text[start - 1].isSpace())
        --start;
    qsizetype end = i + 1;
    while (end < text.size() && end - i < longest && !text[end].isSpace())
        ++end;
    qsizetype last = end;
    while (last > i && isTrailingMark(text[last - 1]))
        --last;
    if (last <= i)
        return false; // among the marks that close the word
    const QStringView word = text.sliced(start, last - start);
    if (word.contains(u"://") || word.startsWith(u"www.", Qt::CaseInsensitive))
        return true;
    const qsizetype at = word.indexOf(u'@');
    return at > 0 && at + 1 < word.size() && isLetterOrDigit(word[at - 1]) && isLetterOrDigit(word[at + 1]);
}

} // namespace

bool SentenceSplitter::endsSentence(QStringView text, qsizetype i)
{
    if (insideAddress(text, i))
        return false;
    if (text[i] != u'.')
        return true;
    const QChar before = i > 0 ? text[i - 1] : QChar(u' ');
    const QChar after = i + 1 < text.size() ? text[i + 1] : QChar(u' ');
    // Each dot of an ellipsis ends one, as any other run of marks does.
    if (before == u'.' || after == u'.')
        return true;
    // A dot inside a word: numbers ("12.000", "3.5", "10.30"), names ("andes.cl"),
    // and the inner dots of "a.m." and "e.g.".
    if (isLetterOrDigit(after))
        return false;
    return !closesAbbreviation(text, i);
}

qsizetype SentenceSplitter::speakerLabelLength(QStringView line)
{
    // The forms transcripts are kept and written in: "[Yo] ", "Yo: " and "**Yo:** ".
    static const std::array<QString, 6> labels = [] {
        std::array<QString, 6> out;
        size_t k = 0;
        for (const TranscriptSpeaker speaker : {TranscriptSpeaker::me, TranscriptSpeaker::others}) {
            const QString name = displayName(speaker);
            out[k++] = QLatin1Char('[') + name + QLatin1Char(']');
            out[k++] = name + QLatin1Char(':');
            out[k++] = QStringLiteral("**") + name + QStringLiteral(":**");
        }
        return out;
    }();
    qsizetype i = 0;
    while (i < line.size() && isInlineSpace(line[i]))
        ++i;
    const QStringView rest = line.sliced(i);
    const auto found = std::find_if(labels.begin(), labels.end(), [&](const QString& label) { return rest.startsWith(label); });
    if (found == labels.end())
        return 0;
    i += found->size();
    while (i < line.size() && isInlineSpace(line[i]))
        ++i;
    return i;
}
