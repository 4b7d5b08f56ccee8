#pragma once
// A synthetic library for benchmarks: Spanish meetings of a few thousand words
// with participants, companies, tags and a summary, reproducible from a seed.
#include "Meeting.h"

#include <QStringList>
#include <QUuid>
#include <random>

namespace SyntheticLibrary {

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
        while (total < words) {
            QStringList sentences;
            for (int i = between(1, 3); i > 0; --i)
                sentences << sentence();
            const QString text = sentences.join(QLatin1Char(' '));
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
        m.endedAt = m.startedAt.addingSeconds(words / 2.2);
        m.transcriptSegments = segments(words);
        QStringList texts;
        for (const auto& s : m.transcriptSegments)
            texts << s.text;
        m.transcript = texts.join(QLatin1Char('\n'));
        m.notes = sentence() + QLatin1Char(' ') + sentence();
        m.summary = MeetingSummary{QStringLiteral("### Resumen\n- ") + sentence() + QStringLiteral("\n- ") + sentence(),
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
    std::mt19937 m_rng;
};

} // namespace SyntheticLibrary
