#pragma once
// Runs a task to completion in a nested event loop. QCoro::waitFor needs a
// default-constructible result, which Expected is not.
#include <qcorotask.h>
#include <QString>
#include <optional>

template <typename T>
T runTask(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}

// The failure's text, or nothing on success (QVERIFY2 evaluates its message either way).
template <typename R>
QString failureText(const R& result)
{
    return result.has_value() ? QString() : result.error().description();
}
