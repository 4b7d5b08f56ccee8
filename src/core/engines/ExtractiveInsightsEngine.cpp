#include "ExtractiveInsightsEngine.h"

#include "FunctionWords.h"
#include "SentenceSplitter.h"
#include "search/MeetingTextMemo.h"
#include "text/TextFolder.h"
#include "text/TextUtils.h"

#include <QHash>
#include <QSet>
#include <algorithm>

const QString ExtractiveInsightsEngine::generatorName = QStringLiteral("extractivo-local");
const QString ExtractiveInsightsEngine::noDecisionsLine = QStringLiteral("- No se detectaron decisiones explícitas.");
const QString ExtractiveInsightsEngine::noActionsLine = QStringLiteral("- No se detectaron tareas explícitas.");
const QString ExtractiveInsightsEngine::noEvidenceAnswer =
    QStringLiteral("No encontré evidencia relacionada en tus reuniones locales.");

// A meeting's searchable text prepared for answers: where its sentences are,
// and for each word (folded, at least 3 characters) the sentences holding it,
// in order. A query word is such a word, so it occurs among a sentence's words
// exactly when the sentence is listed under it.
struct MeetingAnswerText {
    std::vector<std::pair<qsizetype, qsizetype>> sentences; // start and length in searchableText()
    QHash<QString, std::vector<int>> sentencesWithWord;
    qsizetype approximateBytes = 0;

    qsizetype bytes() const { return approximateBytes; }
};

namespace {

// Tested in this order; matched as plain substrings of the folded sentence.
const QStringList& decisionCues()
{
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

// Whether a text, read with spaces for its line feeds (as sentences are), has
// at least `n` user-perceived characters. Below U+0300 there are no combining
// marks and no surrogates, and once line feeds are spaces no grapheme cluster
// holds two such units, so `n` of them settle it without the slow count.
bool hasAtLeastCharacters(QStringView text, qsizetype n)
{
    if (text.size() < n)
        return false;
    qsizetype simple = 0;
    for (const QChar c : text)
        if (c.unicode() < 0x300 && ++simple >= n)
            return true;
    return TextUtils::characterCount(text.toString().replace(QLatin1Char('\n'), QLatin1Char(' '))) >= n;
}

bool isWordCharacter(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); }

// Calls `f` with each run of letters, marks and digits of a folded text.
template <typename F>
void forEachRun(QStringView folded, F&& f)
{
    const qsizetype n = folded.size();
    const QChar* data = folded.data();
    qsizetype start = -1;
    auto flush = [&](qsizetype end) {
        if (start >= 0)
            f(QStringView(data + start, end - start));
        start = -1;
    };
    for (qsizetype i = 0; i < n;) {
        const char16_t unit = data[i].unicode();
        if (unit < 0x80) { // the common case, without a Unicode table look-up
            const bool word = (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z');
            if (word && start < 0)
                start = i;
            else if (!word)
                flush(i);
            ++i;
            continue;
        }
        char32_t c = unit;
        qsizetype len = 1;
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
    flush(n);
}

// Calls `f` with each word of a folded text: the runs of at least 3
// user-perceived characters.
template <typename F>
void forEachWord(QStringView folded, F&& f)
{
    forEachRun(folded, [&](QStringView run) {
        if (hasAtLeastCharacters(run, ExtractiveInsightsEngine::minimumWordCharacters))
            f(run);
    });
}

void appendWords(QStringView folded, QStringList& out)
{
    forEachWord(folded, [&](QStringView word) { out.append(word.toString()); });
}

// Ascending order of Unicode scalar values (UTF-16 order differs above U+FFFF).
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// The distinct words of a query with their multiplicity, for scoring many
// sentences. Queries hold a handful of words, so a linear look-up beats hashing.
class QueryWords {
public:
    explicit QueryWords(const QStringList& words)
    {
        for (const QString& w : words) {
            const auto it = std::find(m_words.begin(), m_words.end(), w);
            if (it == m_words.end()) {
                m_words.push_back(w);
                m_counts.push_back(1);
            } else {
                ++m_counts[size_t(it - m_words.begin())];
            }
        }
        m_seen.resize(m_words.size());
    }

    bool isEmpty() const { return m_words.empty(); }

    // Query words (repeats counted) that occur among the words of a folded text.
    int score(QStringView folded)
    {
        std::fill(m_seen.begin(), m_seen.end(), char(0));
        int total = 0;
        // A run equal to a query word is a word itself, so runs need no length rule here.
        forEachRun(folded, [&](QStringView run) {
            for (size_t i = 0; i < m_words.size(); ++i) {
                if (!m_seen[i] && m_words[i].size() == run.size() && QStringView(m_words[i]) == run) {
                    m_seen[i] = 1;
                    total += m_counts[i];
                }
            }
        });
        return total;
    }

private:
    std::vector<QString> m_words;
    std::vector<int> m_counts;
    std::vector<char> m_seen;
};

struct Sentence {
    QString text;
    QString folded;
    QStringList words;
};

void countTopicWords(const QStringList& words, QHash<QString, int>& counts)
{
    for (const QString& w : words)
        if (hasAtLeastCharacters(w, ExtractiveInsightsEngine::minimumTopicCharacters))
            ++counts[w];
}

QStringList rankTopics(const QHash<QString, int>& counts)
{
    std::vector<std::pair<QString, int>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= 2)
            ranked.emplace_back(it.key(), it.value());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : codePointLess(a.first, b.first);
    });
    QStringList topics;
    for (size_t i = 0; i < ranked.size() && i < size_t(ExtractiveInsightsEngine::topicLimit); ++i)
        topics.append(ranked[i].first);
    return topics;
}

// Calls `f` with each sentence of a text as a trimmed view, line feeds still
// in it: splitSentences turns them into spaces, which changes neither words nor
// trimming, so scoring can work on the view and copy only what it keeps.
template <typename F>
void forEachSentence(QStringView text, F&& f)
{
    SentenceSplitter::forEachPiece(text, [&](QStringView piece) {
        if (hasAtLeastCharacters(piece, ExtractiveInsightsEngine::minimumSentenceCharacters))
            f(piece);
    });
}

bool containsAny(const QString& folded, const QStringList& foldedCues)
{
    return std::any_of(foldedCues.begin(), foldedCues.end(), [&](const QString& cue) { return folded.contains(cue); });
}


// A quoted sentence as plain text: the notes are Markdown, and emphasis and code marks
// would show as literal marks inside the answer's own bullets.
QString withoutMarkdown(QStringView sentence)
{
    QString plain = sentence.toString();
    plain.remove(QStringLiteral("**"));
    plain.remove(QStringLiteral("__"));
    plain.remove(QLatin1Char('`'));
    return plain;
}

bool isInlineSpace(QChar c) { return c == u' ' || c == u'\t'; }

qsizetype skipInlineSpace(QStringView line, qsizetype i)
{
    while (i < line.size() && isInlineSpace(line[i]))
        ++i;
    return i;
}

// A Markdown heading names the lines under it: it is no evidence itself ("Próximos
// pasos" would otherwise answer every question about next steps from every meeting).
bool isMarkdownHeading(QStringView line)
{
    qsizetype i = skipInlineSpace(line, 0);
    const qsizetype hashes = i;
    while (i < line.size() && line[i] == u'#')
        ++i;
    return i > hashes && i - hashes <= 6 && (i == line.size() || isInlineSpace(line[i]));
}

// Where a Markdown line's text starts after its quote, list and task markers ("> ",
// "- ", "* ", "+ ", "1. ", "2) ", "- [ ] "), which are neither words nor sentence ends.
qsizetype markdownTextStart(QStringView line)
{
    qsizetype i = skipInlineSpace(line, 0);
    for (;;) {
        if (i < line.size() && line[i] == u'>') {
            i = skipInlineSpace(line, i + 1);
            continue;
        }
        if (i + 1 < line.size() && (line[i] == u'-' || line[i] == u'*' || line[i] == u'+') && isInlineSpace(line[i + 1])) {
            i = skipInlineSpace(line, i + 1);
            if (i + 3 < line.size() && line[i] == u'[' && (line[i + 1] == u' ' || line[i + 1] == u'x' || line[i + 1] == u'X')
                && line[i + 2] == u']' && isInlineSpace(line[i + 3]))
                i = skipInlineSpace(line, i + 3);
            continue;
        }
        qsizetype digits = i;
        while (digits < line.size() && digits - i < 4 && line[digits].isDigit())
            ++digits;
        if (digits > i && digits + 1 < line.size() && (line[digits] == u'.' || line[digits] == u')')
            && isInlineSpace(line[digits + 1])) {
            i = skipInlineSpace(line, digits + 1);
            continue;
        }
        return i;
    }
}

// Calls `f` with each sentence a meeting's answers may quote, as a view of its
// searchable text. Every line ends a sentence: notes and summaries are Markdown
// whose lines often carry no final stop, and a transcript line is one speaker's turn.
// The title is left out (it heads every answer line already, and a default title such
// as "Reunión 3 de junio" would make every meeting match "reunión"), and so are Markdown
// headings, list markers and speaker labels. Each participant is a sentence of its
// own; the tags are none (a list of words says nothing of what was said).
template <typename F>
void forEachAnswerSentence(const Meeting& meeting, QStringView text, F&& f)
{
    // The parts of the searchable text are joined with line feeds: the title first,
    // the participants (joined with spaces) and then the tags (likewise) last.
    const auto joinedSize = [](const auto& parts, auto size) {
        qsizetype total = parts.empty() ? 0 : qsizetype(parts.size()) - 1;
        for (const auto& part : parts)
            total += size(part);
        return total;
    };
    std::vector<qsizetype> people;
    for (const Participant& p : meeting.participants)
        people.push_back(p.searchableText().size());
    const qsizetype tagsStart = text.size() - joinedSize(meeting.tags, [](const QString& t) { return t.size(); });
    const qsizetype peopleStart = tagsStart - 1 - joinedSize(people, [](qsizetype n) { return n; });
    const qsizetype bodyStart = std::min(text.size(), meeting.title.size() + 1);
    const qsizetype bodyEnd = std::clamp(peopleStart - 1, bodyStart, text.size());
    const qsizetype transcriptStart = bodyStart + meeting.notes.size() + 1;
    const qsizetype transcriptEnd = transcriptStart + meeting.transcript.size();
    for (qsizetype lineStart = bodyStart; lineStart < bodyEnd;) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0 || lineEnd > bodyEnd)
            lineEnd = bodyEnd;
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        const bool spoken = lineStart >= transcriptStart && lineStart < transcriptEnd;
        if (spoken)
            forEachSentence(line, f); // the sentence splitter leaves out the speaker label
        else if (!isMarkdownHeading(line))
            forEachSentence(line.mid(markdownTextStart(line)), f);
        lineStart = lineEnd + 1;
    }
    if (peopleStart < bodyStart)
        return; // not the text this meeting's parts make
    qsizetype at = peopleStart;
    for (const qsizetype size : people) {
        forEachSentence(text.sliced(at, size), f);
        at += size + 1;
    }
}

MeetingAnswerText buildAnswerText(const Meeting& meeting, const TextFolder& folder)
{
    MeetingAnswerText out;
    const QString text = meeting.searchableText();
    QString folded;
    QString key; // a look-up key over the folded text, without copying it
    forEachAnswerSentence(meeting, text, [&](QStringView sentence) {
        const int index = int(out.sentences.size());
        out.sentences.emplace_back(sentence.data() - text.constData(), sentence.size());
        folder.foldInto(sentence, folded);
        forEachWord(folded, [&](QStringView word) {
            key.setRawData(word.data(), word.size());
            auto it = out.sentencesWithWord.find(key);
            if (it == out.sentencesWithWord.end()) {
                it = out.sentencesWithWord.insert(word.toString(), {});
                out.approximateBytes += word.size() * qsizetype(sizeof(QChar)) + 64;
            }
            if (it->empty() || it->back() != index) {
                it->push_back(index);
                out.approximateBytes += qsizetype(sizeof(int));
            }
        });
    });
    out.approximateBytes += qsizetype(out.sentences.size() * sizeof(out.sentences[0]));
    return out;
}

} // namespace

// The sentence indexes of the meetings last answered about, shared by the engine's copies.
struct ExtractiveInsightsEngine::AnswerMemo : MeetingTextMemo<MeetingAnswerText> {
    AnswerMemo()
        : MeetingTextMemo<MeetingAnswerText>(4096, qsizetype(192) << 20)
    {
    }
};

ExtractiveInsightsEngine::ExtractiveInsightsEngine(const QLocale& locale)
    : m_folder(std::make_shared<const TextFolder>(locale))
    , m_answers(std::make_shared<AnswerMemo>())
{
}

QString ExtractiveInsightsEngine::fold(QStringView text) const { return m_folder->fold(text); }

QStringList ExtractiveInsightsEngine::splitSentences(const QString& text)
{
    QStringList sentences;
    forEachSentence(text, [&](QStringView piece) {
        QString sentence = piece.toString();
        sentence.replace(QLatin1Char('\n'), QLatin1Char(' '));
        sentences.append(sentence);
    });
    return sentences;
}

QStringList ExtractiveInsightsEngine::words(const QString& text) const
{
    QStringList out;
    appendWords(fold(text), out);
    return out;
}

QStringList ExtractiveInsightsEngine::contentWords(const QString& text) const
{
    QStringList out = words(text);
    out.removeIf([](const QString& w) { return FunctionWords::contains(w); });
    return out;
}

int ExtractiveInsightsEngine::relevance(const QString& text, const QString& query) const
{
    QueryWords q(contentWords(query));
    return q.score(fold(text));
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

std::optional<MeetingSummary> ExtractiveInsightsEngine::summarize(const Meeting& meeting, Timestamp now,
                                                                  const std::optional<NoteTemplate>& noteTemplate) const
{
    const auto texts = meeting.readTexts();
    if (!texts)
        return std::nullopt;
    return summarize(meeting, *texts, now, noteTemplate);
}

MeetingSummary ExtractiveInsightsEngine::summarize(const Meeting& meeting, const Meeting::Texts& texts, Timestamp now,
                                                   const std::optional<NoteTemplate>& noteTemplate) const
{
    QString source;
    if (!texts.segments.empty()) {
        QStringList parts;
        parts.reserve(qsizetype(texts.segments.size()));
        for (const auto& segment : texts.segments)
            parts.append(segment.text);
        source = parts.join(QLatin1Char(' '));
    } else {
        source = texts.transcript;
    }

    // A sentence said again (same words, same order) is one sentence: notes,
    // decisions and tasks list it once.
    // Topics count every sentence, repeats included.
    std::vector<Sentence> sentences;
    QSet<QString> seen;
    QHash<QString, int> wordCounts;
    for (QString& text : splitSentences(source)) {
        Sentence s{std::move(text), {}, {}};
        s.folded = fold(s.text);
        appendWords(s.folded, s.words);
        countTopicWords(s.words, wordCounts);
        if (seen.contains(s.folded))
            continue;
        seen.insert(s.folded);
        sentences.push_back(std::move(s));
    }

    QStringList foldedDecisionCues, foldedActionCues;
    for (const QString& cue : decisionCues())
        foldedDecisionCues.append(fold(cue));
    for (const QString& cue : actionCues())
        foldedActionCues.append(fold(cue));

    QStringList decisionSentences;
    std::vector<ActionItem> actionItems;
    std::vector<char> isDecision(sentences.size()), isAction(sentences.size());
    for (size_t i = 0; i < sentences.size(); ++i) {
        const Sentence& s = sentences[i];
        if (containsAny(s.folded, foldedDecisionCues)) {
            decisionSentences.append(s.text);
            isDecision[i] = 1;
        }
        if (actionItems.size() < size_t(actionItemLimit) && containsAny(s.folded, foldedActionCues)) {
            actionItems.push_back(ActionItem{QUuid::createUuid(), s.text, std::nullopt, std::nullopt, false});
            isAction[i] = 1;
        }
    }

    const QStringList topics = rankTopics(wordCounts);

    // Every sentence is listed at most once in the notes.
    std::vector<char> listed(sentences.size());
    QStringList lines;
    const auto bullet = [](const QString& text) { return QStringLiteral("- ") + text; };
    if (noteTemplate) {
        // First each section takes the sentences that share a content word with it,
        // then a section left without any takes the first sentences nobody listed.
        const auto& sections = noteTemplate->sections;
        std::vector<std::vector<size_t>> picked(sections.size());
        for (size_t k = 0; k < sections.size(); ++k) {
            QueryWords query(contentWords(sections[k].title + QLatin1Char(' ') + sections[k].guidance));
            for (size_t i = 0; i < sentences.size() && picked[k].size() < size_t(sectionSentenceLimit); ++i)
                if (!listed[i] && query.score(sentences[i].folded) > 0) {
                    picked[k].push_back(i);
                    listed[i] = 1;
                }
        }
        for (auto& own : picked) {
            if (!own.empty())
                continue;
            for (size_t i = 0; i < sentences.size() && own.size() < size_t(sectionFallbackLimit); ++i)
                if (!listed[i]) {
                    own.push_back(i);
                    listed[i] = 1;
                }
        }
        for (size_t k = 0; k < sections.size(); ++k) {
            lines.append(QStringLiteral("### ") + sections[k].title);
            for (const size_t i : picked[k])
                lines.append(bullet(sentences[i].text));
            lines.append(QString());
        }
    } else {
        // Decisions and tasks keep their own sections; a sentence that is both is
        // listed as a decision. The summary takes the first of the other sentences.
        QStringList decisionLines, actionLines, summaryLines;
        for (size_t i = 0; i < sentences.size() && decisionLines.size() < markdownDecisionLimit; ++i)
            if (isDecision[i]) {
                decisionLines.append(bullet(sentences[i].text));
                listed[i] = 1;
            }
        for (size_t i = 0; i < sentences.size(); ++i)
            if (isAction[i] && !listed[i]) {
                actionLines.append(QStringLiteral("- [ ] ") + sentences[i].text);
                listed[i] = 1;
            }
        for (size_t i = 0; i < sentences.size() && summaryLines.size() < summarySentenceLimit; ++i)
            if (!listed[i])
                summaryLines.append(bullet(sentences[i].text));
        lines.append(QStringLiteral("### Resumen"));
        lines.append(summaryLines);
        lines.append(QString());
        lines.append(QStringLiteral("### Decisiones"));
        lines.append(decisionSentences.isEmpty() ? QStringList{noDecisionsLine} : decisionLines);
        lines.append(QString());
        lines.append(QStringLiteral("### Próximos pasos"));
        lines.append(actionItems.empty() ? QStringList{noActionsLine} : actionLines);
    }

    MeetingSummary summary;
    summary.markdown = lines.join(QLatin1Char('\n'));
    summary.decisions = decisionSentences.mid(0, decisionLimit);
    summary.actionItems = actionItems;
    summary.topics = topics;
    summary.followUpEmail = fallbackEmail(meeting.title, decisionSentences, actionItems);
    summary.generatedAt = now;
    summary.generator = generatorName;
    return summary;
}

void ExtractiveInsightsEngine::dropCachedText() const { m_answers->clear(); }

QString ExtractiveInsightsEngine::answer(const QString& question, const std::vector<Meeting>& meetings) const
{
    // The question's distinct words with how often each is asked.
    std::vector<std::pair<QString, int>> query;
    for (const QString& w : contentWords(question)) {
        const auto it = std::find_if(query.begin(), query.end(), [&](const auto& q) { return q.first == w; });
        if (it == query.end())
            query.emplace_back(w, 1);
        else
            ++it->second;
    }
    if (query.empty())
        return noEvidenceAnswer;

    // Only the 12 best are kept, in the order of a stable sort by score: a later
    // candidate displaces an earlier one only with a strictly higher score.
    struct Candidate {
        size_t meeting;
        int sentence;
        int score;
    };
    std::vector<Candidate> candidates;
    std::vector<std::shared_ptr<const MeetingAnswerText>> texts(meetings.size());
    const QString localeKey = m_folder->localeKey(m_folder->locale());
    const std::function<MeetingAnswerText(const Meeting&)> build = [&](const Meeting& m) {
        return buildAnswerText(m, *m_folder);
    };
    std::vector<std::pair<int, int>> scored; // sentence, score
    for (size_t mi = 0; mi < meetings.size(); ++mi) {
        texts[mi] = m_answers->get(meetings[mi], localeKey, build);
        const MeetingAnswerText& text = *texts[mi];
        scored.clear();
        for (const auto& [word, count] : query)
            if (const auto it = text.sentencesWithWord.constFind(word); it != text.sentencesWithWord.constEnd())
                for (const int sentence : *it)
                    scored.emplace_back(sentence, count);
        std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < scored.size();) {
            const int sentence = scored[i].first;
            int score = 0;
            for (; i < scored.size() && scored[i].first == sentence; ++i)
                score += scored[i].second;
            if (candidates.size() == size_t(answerLineLimit) && score <= candidates.back().score)
                continue;
            const auto at = std::upper_bound(candidates.begin(), candidates.end(), score,
                                             [](int s, const Candidate& c) { return s > c.score; });
            candidates.insert(at, Candidate{mi, sentence, score});
            if (candidates.size() > size_t(answerLineLimit))
                candidates.pop_back();
        }
    }
    if (candidates.empty())
        return noEvidenceAnswer;

    // Only the meetings that answer are joined again, for their sentences' text.
    QHash<size_t, QString> searchable;
    QStringList lines;
    for (const Candidate& c : candidates) {
        const Meeting& meeting = meetings[c.meeting];
        auto it = searchable.find(c.meeting);
        if (it == searchable.end())
            it = searchable.insert(c.meeting, meeting.searchableText());
        const auto [start, length] = texts[c.meeting]->sentences[size_t(c.sentence)];
        const QString sentence = withoutMarkdown(QStringView(*it).mid(start, length));
        lines.append(QStringLiteral("- **") + meeting.title + QStringLiteral(":** ") + sentence);
    }
    return lines.join(QLatin1Char('\n'));
}
