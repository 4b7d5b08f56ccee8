#pragma once
// Runs blocking audio work (connecting to the sound server, finishing a track
// file) on a thread of its own, so that awaiting it leaves the caller's event
// loop free.
#include <QFuture>
#include <QPromise>
#include <memory>
#include <thread>
#include <type_traits>

template <typename F>
auto runInBackground(F work) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    std::thread([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    }).detach();
    return future;
}
