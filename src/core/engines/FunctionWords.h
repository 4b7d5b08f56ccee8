#pragma once
// Spanish and English words that carry no subject of their own: articles,
// pronouns, prepositions, conjunctions, auxiliaries and question words. Two
// texts that share only these are not about the same thing, so word overlap
// (note sections, local answers) ignores them. Words under 3 characters are not
// listed: the word list of a text never holds them.
#include <QStringList>
#include <QStringView>

namespace FunctionWords {

// The list, folded (lower case, no accents), as TextFolder gives words.
const QStringList& all();
// Whether a folded word is on the list.
bool contains(QStringView foldedWord);

} // namespace FunctionWords
