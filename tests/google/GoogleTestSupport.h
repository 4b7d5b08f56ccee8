#pragma once
// Runs a task to completion in a nested event loop. QCoro::waitFor needs a
// default-constructible result, which Expected is not.
#include <qcorotask.h>
#include <optional>

template <typename T>
T runTask(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}
