#pragma once
// Notes and chat answers made on this computer, without network or model: whole
// sentences of the transcript picked by fixed cue words and word overlap. This is
// the offline fallback of the cloud notes and answers, so nothing here waits or
// throws: missing material gives fixed Spanish texts or empty lists, and only a
// transcript that cannot be read gives no notes.
#include "records/LibraryModels.h"
#include "records/Meeting.h"

#include <QLocale>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TextFolder;

class ExtractiveInsightsEngine {
public:
    // Folding follows `locale`, the user's by default.
    explicit ExtractiveInsightsEngine(const QLocale& locale = QLocale());

    // Markdown notes (laid out by the template's sections when one is given),
    // decisions, action items, topics and a follow-up e-mail, made at `now` (the
    // summary's `generatedAt`); `generator` is "extractivo-local".
    // Nothing when the meeting's transcript cannot be read (Meeting::readTexts()):
    // notes are never made from no text.
    std::optional<MeetingSummary> summarize(const Meeting& meeting, Timestamp now,
                                            const std::optional<NoteTemplate>& noteTemplate = std::nullopt) const;
    // The same from the meeting's texts as read.
    MeetingSummary summarize(const Meeting& meeting, const Meeting::Texts& texts, Timestamp now,
                             const std::optional<NoteTemplate>& noteTemplate = std::nullopt) const;

    // The meetings' sentences that share the most content words with the question, as
    // up to 12 Markdown bullets under each meeting's title, or a fixed text when
    // nothing matches. Here a line break ends a sentence too, each participant is
    // one, and the title, Markdown headings, speaker labels and tags are never quoted.
    QString answer(const QString& question, const std::vector<Meeting>& meetings) const;
    // Forgets the sentence indexes kept from earlier answers (rebuilt as needed).
    // Copies of an engine share them.
    void dropCachedText() const;

    // --- The text routines both operations share (one definition each) ---

    // Cut where SentenceSplitter ends a sentence (".", "!" and "?" outside numbers,
    // addresses and abbreviations; before a speaker label, which is dropped); other
    // line feeds become spaces; pieces trimmed; pieces under 12 user-perceived
    // characters dropped; repeats kept.
    static QStringList splitSentences(const QString& text);
    // Folded text cut at every character that is not a letter, mark or digit;
    // pieces of at least 3 user-perceived characters, in order, repeats kept.
    QStringList words(const QString& text) const;
    // words() without the function words (FunctionWords): the words that carry content.
    QStringList contentWords(const QString& text) const;
    // How many of the query's content words (repeats counted) occur among the text's words.
    int relevance(const QString& text, const QString& query) const;
    // Folded words of at least 5 characters seen at least twice: most frequent
    // first, ties in code point order; at most 8.
    QStringList topicCandidates(const QStringList& sentences) const;
    static QString fallbackEmail(const QString& title, const QStringList& decisions, const std::vector<ActionItem>& actions);

    static const QString generatorName;     // "extractivo-local"
    static const QString noDecisionsLine;   // "- No se detectaron decisiones explícitas."
    static const QString noActionsLine;     // "- No se detectaron tareas explícitas."
    static const QString noEvidenceAnswer;  // "No encontré evidencia relacionada en tus reuniones locales."

    static constexpr int minimumSentenceCharacters = 12;
    static constexpr int minimumWordCharacters = 3;
    static constexpr int minimumTopicCharacters = 5;
    static constexpr int summarySentenceLimit = 8;
    static constexpr int sectionSentenceLimit = 6;
    static constexpr int sectionFallbackLimit = 8;
    static constexpr int markdownDecisionLimit = 10;
    static constexpr int decisionLimit = 12;
    static constexpr int actionItemLimit = 12;
    static constexpr int topicLimit = 8;
    static constexpr int emailDecisionLimit = 5;
    static constexpr int emailActionLimit = 8;
    static constexpr int answerLineLimit = 12;

private:
    QString fold(QStringView text) const;

    std::shared_ptr<const TextFolder> m_folder;
    struct AnswerMemo;
    std::shared_ptr<AnswerMemo> m_answers;
};
