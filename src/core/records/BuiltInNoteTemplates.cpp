// The note templates every installation has. Meetings refer to them by their
// fixed identifiers, which must never change.
#include "LibraryModels.h"

#include <algorithm>

namespace {

// Holds bare pointers, which is enough because they point to string literals that last as long as
// the program.
struct SectionText {
    const char* title;
    const char* guidance;
};

// Filled by position in templateTexts(). The id, name and context are all of type const char*, so
// the compiler would not notice two of them swapped.
struct TemplateText {
    const char* id;
    const char* name;
    char32_t symbol;
    const char* meetingContext;
    std::vector<SectionText> sections;
};

// The order of this table is the order of NoteTemplate::builtIns(), and so is the order of the
// sections within each template.
const std::vector<TemplateText>& templateTexts()
{
    static const std::vector<TemplateText> texts{
        {"B3E43D7C-39B3-4BA8-B734-431EEB953C11", "Reunión general", U'\U0001F4DD',
         "Resume una reunión de forma breve, verificable y orientada a seguimiento.",
         {{"Resumen", "Los temas centrales y su contexto."},
          {"Decisiones", "Acuerdos explícitos y responsables."},
          {"Próximos pasos", "Tareas, responsables y fechas mencionadas."}}},
        {"253116FB-BE64-4418-B376-6AA60C16862E", "1 a 1", U'\U0001F465',
         "Organiza una conversación individual para facilitar continuidad y confianza.",
         {{"Prioridades", "Qué necesita atención inmediata."},
          {"Avances", "Progreso y resultados desde la conversación anterior."},
          {"Bloqueos", "Riesgos, dificultades y ayuda necesaria."},
          {"Feedback", "Comentarios entregados en ambas direcciones."},
          {"Compromisos", "Acciones concretas antes del próximo encuentro."}}},
        {"B90C5A83-40CB-4A04-AFC6-AC90F8DAAAB2", "Discovery con cliente", U'\U0001F50E',
         "Extrae necesidades y evidencia sin convertir hipótesis en hechos.",
         {{"Contexto", "Situación actual de la persona o empresa."},
          {"Problemas", "Dolores expresados y frecuencia o impacto."},
          {"Flujo actual", "Cómo resuelven hoy el problema."},
          {"Criterios de compra", "Restricciones, urgencia y decisión."},
          {"Seguimiento", "Próximos pasos acordados."}}},
        {"74510F04-D078-45D3-B1D9-BB67B406E6AA", "Reunión semanal", U'\U0001F4C5',
         "Resume el estado del equipo y deja responsables claros.",
         {{"Resultados", "Avances desde la semana anterior."},
          {"Métricas", "Números o cambios mencionados."},
          {"Riesgos", "Bloqueos y decisiones pendientes."},
          {"Semana siguiente", "Prioridades y responsables."}}},
        {"03A1A6EB-3853-4BA9-B951-798641981CA2", "Entrevista", U'\U0001F4BC',
         "Registra evidencia de una entrevista sin inventar evaluaciones.",
         {{"Experiencia relevante", "Ejemplos concretos compartidos."},
          {"Fortalezas", "Capacidades respaldadas por evidencia."},
          {"Dudas", "Información que falta validar."},
          {"Siguiente etapa", "Acciones posteriores acordadas."}}},
    };
    return texts;
}

} // namespace

const std::vector<NoteTemplate>& NoteTemplate::builtIns()
{
    // A function-local static is built exactly once, even with concurrent first readers.
    static const std::vector<NoteTemplate> list = [] {
        std::vector<NoteTemplate> out;
        for (const auto& t : templateTexts()) {
            NoteTemplate nt;
            // QUuid reports no error for malformed text but gives the null identifier, and
            // isBuiltInID() would then accept a null one. A new entry in the table needs a
            // well-formed UUID that no other entry has.
            nt.id = QUuid::fromString(QLatin1String(t.id));
            nt.name = QString::fromUtf8(t.name);
            // The length of 1 is needed because the symbol is a single code point with no
            // terminating zero after it. The string can still be longer than one QChar: U+1F4DD
            // becomes the surrogate pair D83D DCDD.
            nt.symbol = QString::fromUcs4(&t.symbol, 1);
            nt.meetingContext = QString::fromUtf8(t.meetingContext);
            // Section identifiers are random, unlike the template's own. They are drawn once,
            // while the list is built, so they hold for the life of the process and differ in the
            // next one; nothing stored should rely on them.
            for (const auto& s : t.sections)
                nt.sections.push_back({QUuid::createUuid(), QString::fromUtf8(s.title), QString::fromUtf8(s.guidance)});
            nt.isBuiltIn = true;
            out.push_back(std::move(nt));
        }
        return out;
    }();
    return list;
}

bool NoteTemplate::isBuiltInID(const QUuid& id)
{
    // Compares identifiers only, so a template whose name or sections were edited still counts as
    // built in while it keeps its id. The first call may be the one that builds the list.
    const auto& list = builtIns();
    return std::any_of(list.begin(), list.end(), [&](const NoteTemplate& t) { return t.id == id; });
}
