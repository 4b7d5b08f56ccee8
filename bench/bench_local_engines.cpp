// Median times of the on-device engines over synthetic Spanish material:
// the extractive summary of a three-hour transcript, a local answer over a
// library of 1,000 meetings and a local search of the same library.
// Usage: bench_local_engines [runs] [part of a case name]
#include "ExtractiveInsightsEngine.h"
#include "LibraryModels.h"
#include "LocalSearchEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <random>
#include <time.h>

namespace {

const QStringList vocabulary{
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

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// "wall ms (cpu ms)": medians of both, after a first run (shown apart: it
// builds what the engines keep per meeting). On a busy machine the processor
// time of this thread is the steadier figure.
QString medianMilliseconds(int runs, const std::function<void()>& work)
{
    ExtractiveInsightsEngine::dropCachedText();
    LocalSearchEngine::dropCachedText();
    QElapsedTimer first;
    first.start();
    work();
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMilliseconds();
        timer.start();
        work();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return QStringLiteral("%1 ms (processor %2 ms), first run %3 ms")
        .arg(wall[wall.size() / 2], 0, 'f', 1)
        .arg(cpu[cpu.size() / 2], 0, 'f', 1)
        .arg(firstMs, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 11;
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTextStream out(stdout);
    const QLocale chile(QLocale::Spanish, QLocale::Chile);
    Generator gen(20261214);

    Meeting longMeeting = gen.meeting(0, 30000);
    longMeeting.title = QStringLiteral("Taller de tres horas");
    qsizetype longChars = 0;
    for (const auto& s : longMeeting.transcriptSegments)
        longChars += s.text.size();

    std::vector<Meeting> library;
    qsizetype libraryChars = 0;
    for (int i = 0; i < 1000; ++i) {
        library.push_back(gen.meeting(i + 1, gen.between(1500, 7500)));
        libraryChars += library.back().searchableText().size();
    }
    const std::vector<MeetingFolder> folders{{QUuid::createUuid(), QStringLiteral("Clientes"), Timestamp{}},
                                             {QUuid::createUuid(), QStringLiteral("Equipo interno"), Timestamp{}}};
    const std::vector<NoteTemplate>& templates = NoteTemplate::builtIns();

    const ExtractiveInsightsEngine insights(chile);
    const LocalSearchEngine search(chile);

    out << "Synthetic three-hour transcript: " << longMeeting.transcriptSegments.size() << " segments, " << longChars
        << " characters\n";
    out << "Synthetic library: 1000 meetings, " << libraryChars << " characters of searchable text\n";
    out << "Median of " << runs << " runs, one thread:\n" << Qt::flush;

    const QString question = QStringLiteral("¿Qué acordamos sobre el precio?");
    const std::vector<Meeting> chatContext(library.begin(), library.begin() + 8);
    const std::vector<std::pair<QString, std::function<void()>>> cases{
        {"summarize (three hours)", [&] { insights.summarize(longMeeting); }},
        {"summarize with a template", [&] { insights.summarize(longMeeting, templates[2]); }},
        {"answer over 1000 meetings", [&] { insights.answer(question, library); }},
        {"answer over 8 meetings", [&] { insights.answer(question, chatContext); }},
        {"search 1000 meetings, one word", [&] { search.search(QStringLiteral("facturacion"), library, folders, templates, 30); }},
        {"search 1000 meetings, three words",
         [&] { search.search(QStringLiteral("propuesta precio ñuñoa"), library, folders, templates, 30); }},
    };
    for (const auto& [name, work] : cases)
        if (filter.isEmpty() || name.contains(filter))
            out << "  " << name.leftJustified(36) << medianMilliseconds(runs, work) << "\n" << Qt::flush;
    return 0;
}
