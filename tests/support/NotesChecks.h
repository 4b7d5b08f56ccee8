#pragma once
// What on-device notes must be whatever the transcript: each sentence listed once,
// only sentences of the transcript, and a template section either holds sentences
// that share a content word with it or the first sentences no section took.
// Header only: the tests that use it link the core.
#include "engines/ExtractiveInsightsEngine.h"
#include "engines/FunctionWords.h"

#include <QSet>
#include <optional>

namespace NotesChecks {

struct Section {
    QString title;
    QStringList sentences;
};

// The Markdown's sections and their sentences, without bullet and task marks or fallback lines.
inline std::vector<Section> sections(const QString& markdown)
{
    std::vector<Section> out;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("### ")))
            out.push_back({line.mid(4), {}});
        else if (line == ExtractiveInsightsEngine::noDecisionsLine || line == ExtractiveInsightsEngine::noActionsLine)
            continue;
        else if (!out.empty() && line.startsWith(QStringLiteral("- [ ] ")))
            out.back().sentences << line.mid(6);
        else if (!out.empty() && line.startsWith(QStringLiteral("- ")))
            out.back().sentences << line.mid(2);
    }
    return out;
}

inline bool sharesContentWord(const ExtractiveInsightsEngine& engine, const QString& a, const QString& b)
{
    const QStringList wa = engine.words(a), wb = engine.words(b);
    return std::any_of(wa.begin(), wa.end(), [&](const QString& w) { return !FunctionWords::contains(w) && wb.contains(w); });
}

// The first fault of a summary's notes for `source` (the text summarised), or an empty text.
inline QString fault(const ExtractiveInsightsEngine& engine, const MeetingSummary& summary, const QString& source,
                     const std::optional<NoteTemplate>& noteTemplate)
{
    const QStringList spoken = ExtractiveInsightsEngine::splitSentences(source);
    const std::vector<Section> found = sections(summary.markdown);
    QStringList titles;
    for (const Section& s : found)
        titles << s.title;
    QStringList expectedTitles{QStringLiteral("Resumen"), QStringLiteral("Decisiones"), QStringLiteral("Próximos pasos")};
    if (noteTemplate) {
        expectedTitles.clear();
        for (const TemplateSection& s : noteTemplate->sections)
            expectedTitles << s.title;
    }
    if (titles != expectedTitles)
        return QStringLiteral("headings: ") + titles.join(QStringLiteral(" | "));

    QSet<QString> listed;
    for (const Section& s : found)
        for (const QString& sentence : s.sentences) {
            if (!spoken.contains(sentence))
                return QStringLiteral("not in the transcript, under %1: %2").arg(s.title, sentence);
            if (listed.contains(sentence.toCaseFolded()))
                return QStringLiteral("listed twice, again under %1: %2").arg(s.title, sentence);
            listed.insert(sentence.toCaseFolded());
        }
    for (size_t i = 0; i < found.size(); ++i)
        for (size_t j = i + 1; j < found.size(); ++j)
            if (!found[i].sentences.isEmpty() && found[i].sentences == found[j].sentences)
                return QStringLiteral("%1 repeats %2").arg(found[j].title, found[i].title);

    if (!noteTemplate) {
        for (const QString& d : found[1].sentences)
            if (!summary.decisions.contains(d))
                return QStringLiteral("not a decision: ") + d;
        for (const QString& a : found[2].sentences)
            if (std::none_of(summary.actionItems.begin(), summary.actionItems.end(),
                             [&](const ActionItem& item) { return item.title == a; }))
                return QStringLiteral("not an action item: ") + a;
        return {};
    }

    // A section's own sentences share a content word with its title or guidance; a section
    // without any lists the first sentences that no section lists as its own.
    QSet<QString> own;
    QStringList fallbacks;
    for (size_t k = 0; k < found.size(); ++k) {
        const TemplateSection& ts = noteTemplate->sections[k];
        const QString query = ts.title + QLatin1Char(' ') + ts.guidance;
        const qsizetype matching = std::count_if(found[k].sentences.begin(), found[k].sentences.end(),
                                                 [&](const QString& s) { return sharesContentWord(engine, s, query); });
        if (matching == found[k].sentences.size()) {
            for (const QString& s : found[k].sentences)
                own.insert(s);
        } else if (matching == 0) {
            fallbacks << found[k].sentences;
        } else {
            return QStringLiteral("%1 mixes sentences of its own with others").arg(ts.title);
        }
    }
    QStringList rest;
    for (const QString& s : spoken)
        if (!own.contains(s) && !rest.contains(s, Qt::CaseInsensitive))
            rest << s;
    if (fallbacks != rest.mid(0, fallbacks.size()))
        return QStringLiteral("sections without a match do not list the first sentences left: ") + fallbacks.join(QStringLiteral(" | "));
    return {};
}

} // namespace NotesChecks
