/*
 * Two generators assemble complete Meeting records in memory from one shared word list; a caller
 * constructs one, then asks it for meetings by index. The first draws words evenly and carries one
 * random engine from call to call, so its text depends on the seed and on the order of calls. The
 * second builds a large ranked lexicon once and reseeds for each meeting, so its text depends on
 * the index and length alone. Identifiers come from QUuid::createUuid, outside the seeds, and
 * differ between runs.
 */
#pragma once
// A synthetic library for benchmarks: Spanish meetings of a few thousand words
// with participants, companies, tags and a summary, reproducible from a seed.
#include "records/Meeting.h"

#include <QSet>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace SyntheticLibrary {

// The order matters. Both generators draw title words and the second tag from indices 0 to 44, the
// words before "el", and RealisticGenerator also takes a word's position as its frequency rank.
// Adding or moving a word changes the generated text.
inline const QStringList vocabulary{
    "reunión", "cliente", "propuesta", "presupuesto", "contrato", "equipo", "lanzamiento", "campaña", "soporte",
    "métricas", "conversión", "usuarios", "aplicación", "integración", "facturación", "precio", "descuento",
    "plazo", "semana", "mañana", "jueves", "viernes", "marzo", "abril", "Santiago", "Ñuñoa", "Valparaíso",
    "gerencia", "finanzas", "ventas", "pipeline", "roadmap", "feedback", "diseño", "riesgo", "problema",
    "solución", "datos", "reporte", "planilla", "licencias", "servidor", "seguridad", "acceso", "capacitación",
    "el", "la", "los", "las", "de", "del", "que", "y", "en", "un", "una", "para", "con", "por", "sobre", "pero",
    "es", "son", "hay", "tenemos", "necesitamos", "creo", "quizás", "también", "después", "antes", "muy",
    "revisar", "enviar", "preparar", "medir", "cerrar", "aprobar", "definir", "contratar", "mostrar", "validar",
    "debe", "vamos", "próximo", "pendiente", "acordamos", "decidimos", "tarea", "todos", "next", "okay",
    "15", "40%", "12,5", "2025", "3", "10:30"};

class Generator {
public:
    explicit Generator(unsigned seed)
        : m_rng(seed)
    {
    }

    // Both ends are inclusive, and low must not exceed high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

    QString sentence()
    {
        const int n = between(6, 18);
        QStringList words;
        for (int i = 0; i < n; ++i)
            words << vocabulary[between(0, int(vocabulary.size()) - 1)];
        words[0][0] = words[0][0].toUpper();
        static const QString ends[] = {".", ".", ".", "?", "!"};
        return words.join(QLatin1Char(' ')) + ends[between(0, 4)];
    }

    // Segments of a few sentences each until about `words` words.
    std::vector<TranscriptSegment> segments(int words)
    {
        std::vector<TranscriptSegment> out;
        double start = 0;
        int total = 0;
        // Whole segments are added, so the total can pass the target by up to 53 words (3
        // sentences of 18 words, less one). A target of zero or less gives no segments.
        while (total < words) {
            QStringList sentences;
            for (int i = between(1, 3); i > 0; --i)
                sentences << sentence();
            const QString text = sentences.join(QLatin1Char(' '));
            // No vocabulary entry contains a space, so the spaces plus one are the word count.
            total += int(text.count(QLatin1Char(' '))) + 1;
            out.push_back(TranscriptSegment{QUuid::createUuid(), out.size() % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                                            text, start, 6, 0.9f});
            start += 6;
        }
        return out;
    }

    Meeting meeting(int index, int words)
    {
        Meeting m;
        m.title = QStringLiteral("Reunión %1 con %2").arg(index).arg(vocabulary[between(0, 44)]);
        m.startedAt = Timestamp{780000000.0 + index * 86400.0};
        // At 2.2 words a second, 6600 words give about 3000 s.
        m.endedAt = m.startedAt.addingSeconds(words / 2.2);
        m.transcriptSegments = segments(words);
        QStringList texts;
        for (const auto& s : m.transcriptSegments.toVector())
            texts << s.text;
        m.transcript = texts.join(QLatin1Char('\n'));
        m.notes = sentence() + QLatin1Char(' ') + sentence();
        m.summary = MeetingSummary{QStringLiteral("### Resumen\n- ") + sentence() + QStringLiteral("\n- ") + sentence(),
                                   {}, {}, {}, {}, m.startedAt, QStringLiteral("extractivo-local")};
        for (int p = between(1, 4); p > 0; --p) {
            // The company follows from the person number, so a person who recurs keeps the same
            // name, address and company: 85 gives company 5. The id is new each time.
            const int person = between(0, 299);
            m.participants.push_back(Participant{QUuid::createUuid(), QStringLiteral("Persona %1").arg(person),
                                                 QStringLiteral("persona%1@empresa%2.cl").arg(person).arg(person % 40),
                                                 QStringLiteral("Empresa %1 S.A.").arg(person % 40)});
        }
        m.tags = {QStringLiteral("cliente"), vocabulary[between(0, 44)]};
        return m;
    }

private:
    // Every draw advances this engine, so an extra or reordered draw changes the text that follows
    // it.
    std::mt19937 m_rng;
};

// Meetings the size of real ones: 130 spoken words a minute over 150-350
// segments (more for a long meeting), drawn from a lexicon of some 30,000 word
// forms with the skew of real speech, so that each meeting has the spread of
// distinct words a transcript has. Meeting `index` is the same for every run.
class RealisticGenerator {
public:
    RealisticGenerator()
    {
        static const char* syllables[] = {"ba", "be", "ca", "co", "da", "de", "do", "fa", "ga", "go", "la", "le", "li",
                                          "lo", "ma", "me", "mi", "mo", "na", "ne", "no", "pa", "pe", "po", "ra", "re",
                                          "ri", "ro", "sa", "se", "si", "so", "ta", "te", "ti", "to", "va", "ve", "za",
                                          "ción", "mén", "rí", "ñu", "llo", "que", "gui", "tra", "pro", "con", "des"};
        const int count = int(sizeof(syllables) / sizeof(*syllables));
        std::mt19937 rng(7);
        for (const QString& w : vocabulary)
            m_lexicon << w;
        // Starts with the vocabulary because syllables can spell its words, as "pa" and "ra" make
        // "para"; a repeated word would hold two ranks.
        QSet<QString> seen(m_lexicon.begin(), m_lexicon.end());
        while (m_lexicon.size() < 30000) {
            QString w;
            for (int n = std::uniform_int_distribution<int>(2, 4)(rng); n > 0; --n)
                w += QString::fromUtf8(syllables[std::uniform_int_distribution<int>(0, count - 1)(rng)]);
            if (!seen.contains(w)) {
                seen.insert(w);
                m_lexicon << w;
            }
        }
        double sum = 0;
        // Running totals of the weight 1 / rank^1.05: rank 1 adds 1 and rank 2 about 0.483, so the
        // list begins 1, 1.483 and keeps rising, as the binary search in meeting() requires.
        for (qsizetype r = 0; r < m_lexicon.size(); ++r)
            m_cumulative.push_back(sum += 1.0 / std::pow(double(r + 1), 1.05));
    }

    Meeting meeting(int index, int minutes) const
    {
        // An engine of its own for each call lets meetings be generated singly or in any order
        // with the same text.
        std::mt19937 rng(20261214u + unsigned(index));
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        auto word = [&] {
            const double x = std::uniform_real_distribution<double>(0, m_cumulative.back())(rng);
            // The first running total above x picks the word, so words come up in proportion to
            // their weight: x = 0.9 picks index 0 and x = 1.2 picks index 1.
            return m_lexicon[qsizetype(std::upper_bound(m_cumulative.begin(), m_cumulative.end(), x) - m_cumulative.begin())];
        };
        auto sentence = [&] {
            QStringList words;
            for (int i = between(6, 18); i > 0; --i)
                words << word();
            words[0][0] = words[0][0].toUpper();
            static const QString ends[] = {".", ".", ".", "?", "!"};
            return words.join(QLatin1Char(' ')) + ends[between(0, 4)];
        };
        const int words = minutes * 130;
        // Above 60 minutes the count grows at five a minute, so 90 minutes give 450; up to 60 it
        // is drawn.
        const int segmentCount = minutes > 60 ? minutes * 5 : between(150, 350);
        Meeting m;
        m.title = QStringLiteral("Reunión %1 con %2").arg(index).arg(vocabulary[between(0, 44)]);
        m.startedAt = Timestamp{780000000.0 + index * 86400.0};
        m.endedAt = m.startedAt.addingSeconds(minutes * 60.0);
        // The segments divide the duration evenly and follow one another without gaps: 60 minutes
        // over 300 segments give 12 s each.
        const double length = minutes * 60.0 / segmentCount;
        QStringList texts;
        std::vector<TranscriptSegment> segments;
        for (int s = 0; s < segmentCount; ++s) {
            QStringList text;
            // Integer division sets the target: 7800 words over 300 segments is 26, and whole
            // sentences are added until it is reached. With fewer words than segments the target
            // is 0 and the text stays empty.
            for (int n = 0; n < words / segmentCount;) {
                text << sentence();
                n += int(text.back().count(QLatin1Char(' '))) + 1;
            }
            texts << text.join(QLatin1Char(' '));
            segments.push_back(TranscriptSegment{QUuid::createUuid(), s % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
                                                 texts.back(), s * length, length, 0.9f});
        }
        m.transcriptSegments = segments;
        m.transcript = texts.join(QLatin1Char('\n'));
        m.notes = sentence() + QLatin1Char(' ') + sentence();
        m.summary = MeetingSummary{QStringLiteral("### Resumen\n- ") + sentence() + QStringLiteral("\n- ") + sentence()
                                       + QStringLiteral("\n- ") + sentence(),
                                   {}, {}, {}, {}, m.startedAt, QStringLiteral("extractivo-local")};
        for (int p = between(1, 4); p > 0; --p) {
            const int person = between(0, 299);
            m.participants.push_back(Participant{QUuid::createUuid(), QStringLiteral("Persona %1").arg(person),
                                                 QStringLiteral("persona%1@empresa%2.cl").arg(person).arg(person % 40),
                                                 QStringLiteral("Empresa %1 S.A.").arg(person % 40)});
        }
        m.tags = {QStringLiteral("cliente"), vocabulary[between(0, 44)]};
        return m;
    }

private:
    QStringList m_lexicon;
    // Entry i belongs to m_lexicon[i], so the two must keep the same length and order.
    std::vector<double> m_cumulative;
};

} // namespace SyntheticLibrary
