/*
 * Builds meeting summaries and answers questions by picking sentences out of the meetings' own
 * text, with word matching and no language model. Text is split into sentences, each is folded and
 * cut into words, and those words are counted for topics or scored against a query, while cue
 * substrings mark decisions and tasks. Sentences, cues and queries all go through the same fold
 * with the engine's locale, which is what makes them comparable. Output keeps the unfolded
 * sentence.
 */
#include "ExtractiveInsightsEngine.h"

#include "TextUtils.h"

#include <QHash>
#include <algorithm>

const QString ExtractiveInsightsEngine::generatorName = QStringLiteral("extractivo-local");
const QString ExtractiveInsightsEngine::noDecisionsLine = QStringLiteral("- No se detectaron decisiones explícitas.");
const QString ExtractiveInsightsEngine::noActionsLine = QStringLiteral("- No se detectaron tareas explícitas.");
const QString ExtractiveInsightsEngine::noEvidenceAnswer =
    QStringLiteral("No encontré evidencia relacionada en tus reuniones locales.");

namespace {

// Tested in this order; matched as plain substrings of the folded sentence.
const QStringList& decisionCues()
{
    // Mostly stems, so that one cue covers several forms: "decid" finds both "decidimos" and
    // "decided".
    static const QStringList cues{"decid", "acord", "defin", "aprob", "decision", "agreed", "decided", "approved"};
    return cues;
}

const QStringList& actionCues()
{
    // "will " keeps its trailing space so that a sentence ending in "will" is no task.
    static const QStringList cues{QStringLiteral("próxim"), "pendiente", "debe", "vamos a", "tarea", "follow up",
                                  "next", "will ", "todo"};
    return cues;
}

// Below U+0300 there are no combining marks and no surrogates, so every UTF-16
// unit is one user-perceived character; only other texts need the slow count.
bool simpleUnits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

qsizetype characters(QStringView text)
{
    return simpleUnits(text) ? text.size() : TextUtils::characterCount(text.toString());
}

// Marks count as part of a word, so a combining accent left in the text does not split it.
bool isWordCharacter(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); }

// Appends the words of a text that is already folded.
void appendWords(const QString& folded, QStringList& out)
{
    const qsizetype n = folded.size();
    const QChar* data = folded.constData();
    qsizetype start = -1;
    auto flush = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView piece(data + start, end - start);
        // A piece never has more characters than UTF-16 units, so the cheap size test rejects
        // short pieces before the slower count.
        if (piece.size() >= ExtractiveInsightsEngine::minimumWordCharacters
            && characters(piece) >= ExtractiveInsightsEngine::minimumWordCharacters)
            out.append(piece.toString());
        start = -1;
    };
    for (qsizetype i = 0; i < n;) {
        char32_t c = data[i].unicode();
        qsizetype len = 1;
        // A surrogate pair is read as one code point, or a letter above U+FFFF would be taken for
        // two separators. A lone surrogate is no word character and ends the word.
        if (QChar::isHighSurrogate(c) && i + 1 < n && data[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(data[i], data[i + 1]);
            len = 2;
        }
        if (isWordCharacter(c)) {
            if (start < 0)
                start = i;
        } else {
            flush(i);
        }
        i += len;
    }
    // Without this, a word that runs to the end of the text would be lost.
    flush(n);
}

// Ascending order of Unicode scalar values (UTF-16 order differs above U+FFFF).
bool codePointLess(const QString& a, const QString& b)
{
    // For example U+FF21 sorts before U+10400 here, although the latter's first UTF-16 unit, D801,
    // is the smaller one.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// The words of a query with their multiplicity, for scoring many sentences.
class QueryWords {
public:
    // Gives each distinct word a slot, numbered in order of first appearance; a repeat only raises
    // the count in its slot.
    explicit QueryWords(const QStringList& words)
    {
        for (const QString& w : words) {
            auto it = m_index.constFind(w);
            if (it == m_index.constEnd()) {
                m_index.insert(w, int(m_counts.size()));
                m_counts.push_back(1);
            } else {
                ++m_counts[*it];
            }
        }
        m_seen.resize(m_counts.size());
    }

    bool isEmpty() const { return m_counts.empty(); }

    // Query words (repeats counted) that occur among `textWords`.
    int score(const QStringList& textWords)
    {
        if (m_counts.empty())
            return 0;
        // The flags belong to one text, so they are cleared on each call; their buffer is reused.
        // This makes score() change the object, so one QueryWords must not be shared between
        // threads.
        std::fill(m_seen.begin(), m_seen.end(), char(0));
        int total = 0;
        for (const QString& w : textWords) {
            const auto it = m_index.constFind(w);
            // A word counts once per text, with its weight from the query. For the query words
            // "precio", "precio", "cliente", a text with "precio" three times and "cliente" once
            // scores 2 + 1 = 3.
            if (it != m_index.constEnd() && !m_seen[*it]) {
                m_seen[*it] = 1;
                total += m_counts[*it];
            }
        }
        return total;
    }

private:
    // Word to slot; the slot indexes both vectors below, which must stay the same length.
    QHash<QString, int> m_index;
    std::vector<int> m_counts;
    std::vector<char> m_seen;
};

// One sentence in the three forms summarize() needs: the text to show, the folded text for the cue
// search and the words for scoring and topics. Prepared once, so the later passes do not fold
// again.
struct Sentence {
    QString text;
    QString folded;
    QStringList words;
};

void countTopicWords(const QStringList& words, QHash<QString, int>& counts)
{
    // Repeats within one sentence count too, so a word can become a topic from a single sentence.
    for (const QString& w : words)
        if (characters(w) >= ExtractiveInsightsEngine::minimumTopicCharacters)
            ++counts[w];
}

QStringList rankTopics(const QHash<QString, int>& counts)
{
    std::vector<std::pair<QString, int>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= 2)
            ranked.emplace_back(it.key(), it.value());
    // The hash gives its entries in no fixed order, so ties need a rule of their own for a
    // repeatable list. Counts of precio 3, contrato 2, cliente 2 and demo 1 rank as precio,
    // cliente, contrato; demo falls out for appearing once.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : codePointLess(a.first, b.first);
    });
    QStringList topics;
    for (size_t i = 0; i < ranked.size() && i < size_t(ExtractiveInsightsEngine::topicLimit); ++i)
        topics.append(ranked[i].first);
    return topics;
}

bool containsAny(const QString& folded, const QStringList& foldedCues)
{
    return std::any_of(foldedCues.begin(), foldedCues.end(), [&](const QString& cue) { return folded.contains(cue); });
}

} // namespace

ExtractiveInsightsEngine::ExtractiveInsightsEngine(const QLocale& locale)
    : m_locale(locale)
{
}

QString ExtractiveInsightsEngine::fold(const QString& text) const { return TextUtils::fold(text, m_locale); }

QStringList ExtractiveInsightsEngine::splitSentences(const QString& text)
{
    // Each '.', '!' or '?' ends a piece and is itself dropped; a line break does not end one.
    // Pieces shorter than the minimum after trimming are left out.
    QStringList sentences;
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        QString piece = QStringView(data + start, end - start).toString();
        // Sentences end up as single Markdown bullets and email lines, which a line break inside
        // would split.
        piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
        piece = piece.trimmed();
        if (piece.size() >= minimumSentenceCharacters && characters(piece) >= minimumSentenceCharacters)
            sentences.append(piece);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'.' || c == u'!' || c == u'?') {
            take(i);
            start = i + 1;
        }
    }
    // Text after the last mark, or a text with no mark at all, is a sentence too.
    take(n);
    return sentences;
}

QStringList ExtractiveInsightsEngine::words(const QString& text) const
{
    QStringList out;
    appendWords(fold(text), out);
    return out;
}

int ExtractiveInsightsEngine::relevance(const QString& text, const QString& query) const
{
    // Not symmetric: words repeated in the query add to the score, words repeated in the text do
    // not.
    QueryWords q(words(query));
    return q.score(words(text));
}

QStringList ExtractiveInsightsEngine::topicCandidates(const QStringList& sentences) const
{
    QHash<QString, int> counts;
    QStringList sentenceWords;
    for (const QString& s : sentences) {
        sentenceWords.clear();
        appendWords(fold(s), sentenceWords);
        countTopicWords(sentenceWords, counts);
    }
    return rankTopics(counts);
}

QString ExtractiveInsightsEngine::fallbackEmail(const QString& title, const QStringList& decisions,
                                                const std::vector<ActionItem>& actions)
{
    QStringList lines{
        QStringLiteral("Asunto: Seguimiento — ") + title,
        QString(),
        QStringLiteral("Hola,"),
        QString(),
        QStringLiteral("Gracias por la reunión. Este es mi resumen para confirmar que quedamos alineados:"),
        QString(),
    };
    for (qsizetype i = 0; i < decisions.size() && i < emailDecisionLimit; ++i)
        lines.append(QStringLiteral("- ") + decisions[i]);
    if (!actions.empty()) {
        lines.append(QString());
        lines.append(QStringLiteral("Próximos pasos:"));
        for (size_t i = 0; i < actions.size() && i < size_t(emailActionLimit); ++i)
            lines.append(QStringLiteral("- ") + actions[i].title);
    }
    lines.append(QString());
    lines.append(QStringLiteral("Si falta algo, por favor corríjanlo antes de continuar."));
    lines.append(QString()); // the text ends with a line break
    return lines.join(QLatin1Char('\n'));
}

MeetingSummary ExtractiveInsightsEngine::summarize(const Meeting& meeting,
                                                   const std::optional<NoteTemplate>& noteTemplate) const
{
    // Segments win over the plain transcript. They are joined with spaces before splitting, so a
    // sentence that runs across two segments stays whole.
    QString source;
    if (!meeting.transcriptSegments.empty()) {
        QStringList texts;
        texts.reserve(qsizetype(meeting.transcriptSegments.size()));
        for (const auto& segment : meeting.transcriptSegments)
            texts.append(segment.text);
        source = texts.join(QLatin1Char(' '));
    } else {
        source = meeting.transcript;
    }

    std::vector<Sentence> sentences;
    for (QString& text : splitSentences(source)) {
        Sentence s{std::move(text), {}, {}};
        s.folded = fold(s.text);
        appendWords(s.folded, s.words);
        sentences.push_back(std::move(s));
    }

    QStringList foldedDecisionCues, foldedActionCues;
    // Folded on each call because the lists are shared by all engines while the locale belongs to
    // this one.
    for (const QString& cue : decisionCues())
        foldedDecisionCues.append(fold(cue));
    for (const QString& cue : actionCues())
        foldedActionCues.append(fold(cue));

    QStringList decisionSentences;
    std::vector<ActionItem> actionItems;
    // A sentence may be both a decision and a task. Decisions are gathered without a limit, since
    // the Markdown, the summary's list and the email each cut them to their own; tasks are capped
    // here for all three.
    for (const Sentence& s : sentences) {
        if (containsAny(s.folded, foldedDecisionCues))
            decisionSentences.append(s.text);
        // The identifiers are new on each run, so summarizing the same meeting again gives items
        // that do not compare equal by id.
        if (actionItems.size() < size_t(actionItemLimit) && containsAny(s.folded, foldedActionCues))
            actionItems.push_back(ActionItem{QUuid::createUuid(), s.text, std::nullopt, std::nullopt, false});
    }

    QHash<QString, int> wordCounts;
    for (const Sentence& s : sentences)
        countTopicWords(s.words, wordCounts);
    const QStringList topics = rankTopics(wordCounts);

    QStringList lines;
    const auto bullet = [](const QString& text) { return QStringLiteral("- ") + text; };
    if (noteTemplate) {
        for (const TemplateSection& section : noteTemplate->sections) {
            lines.append(QStringLiteral("### ") + section.title);
            // The guidance joins the query, so a section can find sentences that share no word
            // with its title. If no word is long enough to count, every score is 0 and the
            // fallback below applies.
            QueryWords query(words(section.title + QLatin1Char(' ') + section.guidance));
            int listed = 0;
            // Takes the first matches in spoken order, not the best scores, so the notes follow
            // the course of the meeting.
            for (const Sentence& s : sentences) {
                if (listed == sectionSentenceLimit)
                    break;
                if (query.score(s.words) > 0) {
                    lines.append(bullet(s.text));
                    ++listed;
                }
            }
            // A section without matches shows the meeting's opening sentences, so several sections
            // may repeat the same ones. Only a meeting without sentences leaves a bare heading.
            if (listed == 0)
                for (size_t i = 0; i < sentences.size() && i < size_t(sectionFallbackLimit); ++i)
                    lines.append(bullet(sentences[i].text));
            lines.append(QString());
        }
    } else {
        lines.append(QStringLiteral("### Resumen"));
        for (size_t i = 0; i < sentences.size() && i < size_t(summarySentenceLimit); ++i)
            lines.append(bullet(sentences[i].text));
        lines.append(QString());
        lines.append(QStringLiteral("### Decisiones"));
        if (decisionSentences.isEmpty())
            lines.append(noDecisionsLine);
        for (qsizetype i = 0; i < decisionSentences.size() && i < markdownDecisionLimit; ++i)
            lines.append(bullet(decisionSentences[i]));
        lines.append(QString());
        lines.append(QStringLiteral("### Próximos pasos"));
        if (actionItems.empty())
            lines.append(noActionsLine);
        for (const ActionItem& item : actionItems)
            lines.append(QStringLiteral("- [ ] ") + item.title);
    }

    MeetingSummary summary;
    summary.markdown = lines.join(QLatin1Char('\n'));
    // Decisions, tasks, topics and email are filled in with a template as well, even though its
    // Markdown has no sections of its own for them.
    summary.decisions = decisionSentences.mid(0, decisionLimit);
    summary.actionItems = actionItems;
    summary.topics = topics;
    summary.followUpEmail = fallbackEmail(meeting.title, decisionSentences, actionItems);
    summary.generatedAt = Clock::now();
    summary.generator = generatorName;
    return summary;
}

QString ExtractiveInsightsEngine::answer(const QString& question, const std::vector<Meeting>& meetings) const
{
    QueryWords query(words(question));
    // A question made up only of words too short to count ends here, before any meeting is read.
    if (query.isEmpty())
        return noEvidenceAnswer;

    struct Candidate {
        // Points into the caller's vector, which must stay unchanged until the lines are built.
        const Meeting* meeting;
        QString sentence;
        int score;
    };
    std::vector<Candidate> candidates;
    QStringList sentenceWords;
    for (const Meeting& meeting : meetings) {
        for (QString& sentence : splitSentences(meeting.searchableText())) {
            sentenceWords.clear();
            appendWords(fold(sentence), sentenceWords);
            if (const int score = query.score(sentenceWords); score > 0)
                candidates.push_back(Candidate{&meeting, std::move(sentence), score});
        }
    }
    if (candidates.empty())
        return noEvidenceAnswer;

    // Stable, so equal scores keep the order of the meetings and of the sentences within them:
    // scores 1, 3, 3, 2 come out as the second, third, fourth and first candidate.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    QStringList lines;
    // The limit counts lines, not meetings, so one meeting may supply several or all of them.
    for (size_t i = 0; i < candidates.size() && i < size_t(answerLineLimit); ++i)
        lines.append(QStringLiteral("- **") + candidates[i].meeting->title + QStringLiteral(":** ")
                     + candidates[i].sentence);
    return lines.join(QLatin1Char('\n'));
}
