/*
 * Gives each sales field type its Spanish label through one switch; a value outside the
 * enumerators yields a null QString.
 */
#include "SalesFieldType.h"

QString displayName(SalesFieldType type)
{
    switch (type) {
    case SalesFieldType::text: return QStringLiteral("Texto");
    case SalesFieldType::number: return QStringLiteral("Número");
    case SalesFieldType::boolean: return QStringLiteral("Sí / no");
    case SalesFieldType::singleChoice: return QStringLiteral("Opción única");
    case SalesFieldType::list: return QStringLiteral("Lista");
    }
    return {};
}
