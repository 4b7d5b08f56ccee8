#pragma once
#include <QLocale>
#include <QString>

// Text rules shared by the engines and the wire clients.
namespace TextUtils {

// Case- and diacritic-insensitive form of a text under a locale (the user's by
// default): "Reunión" and "REUNION" fold alike; "ñ" folds to "n". Not width-insensitive:
// a full-width "ＡＢＣ" stays apart from "abc".
QString fold(const QString& text, const QLocale& locale = QLocale());

// Whether the folded haystack contains the folded needle.
bool containsFolded(const QString& haystack, const QString& needle, const QLocale& locale = QLocale());

// Number of user-perceived characters (grapheme clusters): an emoji with its
// modifiers, or "e" with a combining accent, counts as one.
qsizetype characterCount(const QString& text);

// The first `count` user-perceived characters; never splits a cluster.
QString prefixCharacters(const QString& text, qsizetype count);

// The last `count` user-perceived characters.
QString suffixCharacters(const QString& text, qsizetype count);

// The distinct white-space-separated words of a text, in first-seen order, each
// followed by one space: a needle without white space lies inside one word, so this
// answers it as the whole text would, from far less text.
QString distinctWords(const QString& text);

// Whitespace (spaces, tabs, newlines) trimmed at both ends.
inline QString trimmed(const QString& text) { return text.trimmed(); }

} // namespace TextUtils
