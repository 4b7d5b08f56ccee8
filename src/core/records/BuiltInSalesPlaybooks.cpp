// The sales playbooks every library has. Meetings, analyses and their results
// refer to these playbooks, criteria and fields by identifier across launches.
#include "SalesPlaybook.h"

namespace {

// Every identifier here shares the first four groups and differs only in the last, which must be
// 12 hex digits: "100000000001" gives 620C5D36-42AA-4A4D-AB2C-100000000001. Two equal endings
// would give two things the same identifier.
QUuid fixedID(const char* lastGroup)
{
    return QUuid::fromString(QLatin1String("620C5D36-42AA-4A4D-AB2C-") + QLatin1String(lastGroup));
}

// Criteria endings start with the number of their playbook and a 1, then count within it:
// "210000000003" is the third criterion of the second playbook. A new criterion takes the next
// free number, and existing ones keep theirs even if the order changes.
SalesPlaybookCriterion criterion(const char* id, const char* title, const char* guidance)
{
    return {fixedID(id), QString::fromUtf8(title), QString::fromUtf8(guidance)};
}

// Field endings follow the same scheme with a 2 in second place, so "320000000001" is the first
// field of the third playbook. The empty braces leave the member between guidance and isRequired
// at its default; the values go in by position, so they must follow the order of the struct.
SalesPlaybookField field(const char* id, const char* label, SalesFieldType type, const char* guidance, bool isRequired)
{
    return {fixedID(id), QString::fromUtf8(label), type, QString::fromUtf8(guidance), {}, isRequired};
}

// The lists are taken by value and moved on, so the temporaries written in each call below are
// handed over without another copy. The symbol is passed as a pointer with a length of 1, since a
// lone char32_t has no terminating zero.
SalesPlaybook playbook(const char* id, const char* name, char32_t symbol, const char* context,
                       std::vector<SalesPlaybookCriterion> criteria, std::vector<SalesPlaybookField> fields)
{
    return {fixedID(id), QString::fromUtf8(name), QString::fromUcs4(&symbol, 1), QString::fromUtf8(context),
            std::move(criteria), std::move(fields), true};
}

} // namespace

const std::vector<SalesPlaybook>& SalesPlaybook::builtIns()
{
    using T = SalesFieldType;
    // Built at the first call, once even if several threads arrive together, and then shared:
    // callers get a reference to this same list until the program ends. Wording may be edited
    // freely, but the endings passed as first arguments have to stay, as stored results are
    // matched by them.
    static const std::vector<SalesPlaybook> list{
        playbook("100000000001", "Descubrimiento", U'\u25C7',
                 "Primera conversación para entender problema, impacto, urgencia y proceso de decisión.",
                 {criterion("110000000001", "Problema concreto",
                            "La persona describe una situación actual y por qué necesita cambiarla."),
                  criterion("110000000002", "Impacto y urgencia",
                            "Se cuantifica o explica el costo de no resolver el problema y su plazo."),
                  criterion("110000000003", "Proceso de decisión",
                            "Quedan claros participantes, criterios y próximos pasos para decidir.")},
                 {field("120000000001", "Problema principal", T::text, "Exprésalo con las palabras de la persona.", true),
                  field("120000000002", "Urgencia confirmada", T::boolean, "", true),
                  field("120000000003", "Participantes de la decisión", T::list,
                        "Personas o roles nombrados durante la conversación.", false)}),
        playbook("100000000002", "Demo", U'\u25B6',
                 "Demostración conectada con necesidades verificadas, no un recorrido genérico.",
                 {criterion("210000000001", "Valor conectado",
                            "La demo vincula capacidades con dolores expresados por la persona."),
                  criterion("210000000002", "Reacción del comprador", "Se exploran dudas, objeciones y señales de interés."),
                  criterion("210000000003", "Siguiente compromiso",
                            "La conversación termina con responsable, acción y plazo verificables.")},
                 {field("220000000001", "Casos de uso priorizados", T::list, "", true),
                  field("220000000002", "Próximo paso acordado", T::text, "", true)}),
        playbook("100000000003", "Negociación", U'\u21C4',
                 "Conversación para resolver condiciones, riesgo y aprobación sin inventar intención de compra.",
                 {criterion("310000000001", "Objeción comprendida",
                            "Se identifica la causa real detrás de precio, plazo, riesgo o condiciones."),
                  criterion("310000000002", "Condiciones claras", "Quedan explícitas las condiciones necesarias para avanzar."),
                  criterion("310000000003", "Ruta de aprobación",
                            "Se acuerdan responsables, decisión pendiente y fecha del siguiente hito.")},
                 {field("320000000001", "Objeciones abiertas", T::list, "", true),
                  field("320000000002", "Fecha objetivo", T::text, "Solo si fue expresada explícitamente.", false)}),
        playbook("100000000004", "Seguimiento", U'\u2197',
                 "Revisión de compromisos, bloqueos y siguiente avance verificable.",
                 {criterion("410000000001", "Compromisos revisados", "Se verifica qué ocurrió con los acuerdos anteriores."),
                  criterion("410000000002", "Bloqueos visibles", "Los obstáculos y responsables quedan expresados con claridad."),
                  criterion("410000000003", "Avance acordado", "Existe una próxima acción específica con responsable o fecha.")},
                 {field("420000000001", "Bloqueos", T::list, "", false),
                  field("420000000002", "Siguiente hito", T::text, "", true)}),
    };
    // The reference is const, so a caller that wants to adapt a playbook has to work on a copy,
    // which carries the same identifiers until it is given new ones.
    return list;
}
