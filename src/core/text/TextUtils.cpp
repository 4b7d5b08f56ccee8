/*
 * Folds text for comparison without case or accents, and counts and cuts text by grapheme cluster
 * rather than by UTF-16 unit. containsFolded() puts both sides through fold(), while the cutting
 * functions walk a QTextBoundaryFinder from one end and hand back the whole text when it runs out
 * first.
 */
#include "TextUtils.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace TextUtils {

QString fold(const QString& text, const QLocale& locale)
{
    // Canonical decomposition only: accents come apart from their letters, while
    // compatibility forms (full-width letters, ligatures) stay what they are.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Works only on decomposed text: "é" is by now "e" followed by U+0301, and the mark is
        // dropped here.
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Mark_SpacingCombining)
            continue;
        stripped.append(c);
    }
    // Composing again joins what the decomposition split without any marks, such as Hangul
    // syllables.
    return locale.toLower(stripped).normalized(QString::NormalizationForm_C);
}

bool containsFolded(const QString& haystack, const QString& needle, const QLocale& locale)
{
    return fold(haystack, locale).contains(fold(needle, locale));
}

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefixCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype pos = 0;
    while (seen < count) {
        pos = finder.toNextBoundary();
        if (pos == -1)
            return text;
        ++seen;
    }
    return text.left(pos);
}

QString suffixCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    qsizetype pos = text.size();
    while (seen < count) {
        const qsizetype p = finder.toPreviousBoundary();
        if (p == -1)
            return text;
        pos = p;
        ++seen;
        if (p == 0)
            break;
    }
    return text.mid(pos);
}

QString distinctWords(const QString& text)
{
    QString out;
    // The views point into `text`, not into `out`, whose buffer moves as it grows.
    QSet<QStringView> seen;
    qsizetype start = -1;
    // The extra round at i == size closes a word that ends the text: "a b a" gives "a b ".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            const QStringView word(text.constData() + start, i - start);
            if (!seen.contains(word)) {
                seen.insert(word);
                out += word;
                out += QLatin1Char(' ');
            }
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    out.squeeze();
    return out;
}

} // namespace TextUtils
