#pragma once
// Helpers for the intelligence tests.
#include "CloudAIService.h"

#include <QCoroTask>
#include <QTest>

#include <optional>

// Runs a coroutine to its end in a nested event loop. Unlike QCoro::waitFor it
// does not need a default-constructible result (Expected has none).
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}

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
