#pragma once
// Runs a coroutine to its end inside a local event loop and returns its value;
// unlike QCoro::waitFor it takes results that have no default value.
#include <QCoroTask>
#include <QEventLoop>
#include <optional>

template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        result.emplace(co_await task);
        loop.quit();
    };
    auto running = run();
    if (!result)
        loop.exec();
    return std::move(*result);
}
