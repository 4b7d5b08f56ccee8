/*
 * Lets QCOMPARE print both AIError values on a mismatch: kind as a number, status and quoted
 * description, in a qstrdup() copy that QTest frees with delete[].
 */
#pragma once
// Helpers for the intelligence tests.
#include "AwaitTask.h"
#include "intelligence/CloudAIService.h"

#include <QCoroTask>
#include <QTest>

#include <optional>

namespace QTest {
template <>
inline char* toString(const CloudAIService::AIError& e)
{
    return qstrdup(QStringLiteral("AIError(kind %1, status %2, \"%3\")")
                       .arg(int(e.kind()))
                       .arg(e.status())
                       .arg(e.description())
                       .toUtf8()
                       .constData());
}
} // namespace QTest
