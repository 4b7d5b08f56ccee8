#pragma once
// The value type of a sales playbook field. The raw values are the same in
// the library files and on the cloud intelligence wire.
#include "LocalJSONCoding.h"

enum class SalesFieldType { text, number, boolean, singleChoice, list };
MERIVANE_JSON_ENUM(SalesFieldType, {SalesFieldType::text, QStringLiteral("text")},
                   {SalesFieldType::number, QStringLiteral("number")},
                   {SalesFieldType::boolean, QStringLiteral("boolean")},
                   {SalesFieldType::singleChoice, QStringLiteral("singleChoice")},
                   {SalesFieldType::list, QStringLiteral("list")});

// "Texto", "Número", "Sí / no", "Opción única", "Lista".
QString displayName(SalesFieldType type);
