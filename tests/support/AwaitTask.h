#pragma once
// Runs a coroutine to its end in a nested event loop and returns its value.
// Unlike QCoro::waitFor it does not need a default-constructible result
// (Expected<T, E> has none).
#include <QCoroTask>
#include <optional>
#include <utility>

template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}
