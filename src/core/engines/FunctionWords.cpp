/*
 * Keeps one fixed list of folded Spanish and English words and tells whether a given word is on
 * it. contains() looks words up in a hash set made from the list that all() returns, so an entry
 * added there counts for both. Matching is exact, with no stemming: each inflected form needs its
 * own entry.
 */
#include "FunctionWords.h"

#include <QSet>

namespace FunctionWords {

// Entries must be spelled as folding leaves them: "segun" without its accent, since an accented
// entry would never equal a folded word.
const QStringList& all()
{
    // "may" is left out: it is also the month.
    static const QStringList words{
        // Spanish articles and pronouns
        "los", "las", "una", "unos", "unas", "ella", "ellas", "ellos", "nosotros", "nosotras", "vosotros",
        "vosotras", "usted", "ustedes", "les", "nos", "mis", "tus", "sus", "mio", "mia", "tuyo", "tuya", "suyo",
        "suya", "nuestro", "nuestra", "nuestros", "nuestras", "ese", "esa", "esos", "esas", "eso", "este", "esta",
        "estos", "estas", "esto", "aquel", "aquella", "aquellos", "aquellas", "aquello", "algo", "alguien", "nada",
        "nadie", "cuyo", "cuya",
        // Spanish prepositions and conjunctions
        "del", "ante", "bajo", "con", "contra", "desde", "durante", "entre", "hacia", "hasta", "para", "por",
        "segun", "sin", "sobre", "tras", "pero", "sino", "porque", "pues", "aunque", "mientras",
        // Spanish auxiliaries (ser, estar, haber)
        "ser", "soy", "eres", "son", "somos", "fue", "fueron", "era", "eran", "sido", "siendo", "sera", "seran",
        "sea", "sean", "estar", "estoy", "estan", "estamos", "estaba", "estaban", "estado", "estuvo", "haber",
        "hay", "han", "has", "hemos", "habia", "habian", "habido", "hubo", "habra", "haya",
        // Spanish question words (also relatives)
        "que", "quien", "quienes", "cual", "cuales", "cuando", "donde", "como", "cuanto", "cuanta", "cuantos",
        "cuantas",
        // English articles and pronouns
        "the", "you", "she", "him", "her", "hers", "his", "its", "they", "them", "their", "theirs", "our", "ours",
        "your", "yours", "mine", "this", "that", "these", "those",
        // English prepositions and conjunctions
        "about", "above", "after", "against", "along", "among", "around", "before", "behind", "below", "between",
        "beyond", "down", "during", "for", "from", "into", "near", "off", "onto", "out", "over", "per", "since",
        "through", "till", "toward", "towards", "under", "until", "upon", "via", "with", "within", "without",
        "and", "but", "nor", "yet", "because", "although", "though", "while", "whether", "than", "unless",
        // English auxiliaries ("has" is listed with haber)
        "are", "was", "were", "been", "being", "had", "have", "having", "does", "did", "doing", "can",
        "could", "will", "would", "shall", "should", "might", "must",
        // English question words (also relatives)
        "what", "when", "where", "which", "who", "whom", "whose", "why", "how"};
    // The list is a function-local static, built on the first call, so the returned reference
    // stays valid after the call.
    return words;
}

// The caller folds first: "que" is found, while "Que" or "qué" gives false, as does an empty view.
bool contains(QStringView foldedWord)
{
    // Built once, on the first call. Both iterators belong to the same list only because all()
    // returns a reference; returning by value would pair iterators of two temporaries.
    static const QSet<QString> set(all().begin(), all().end());
    return set.contains(foldedWord.toString());
}

} // namespace FunctionWords
