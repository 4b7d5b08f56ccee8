#pragma once
// Runs blocking audio work (connecting to the sound server, finishing a track
// file) on a thread of its own, so that awaiting it leaves the caller's event
// loop free. `keepAlive` (the capture backend) outlives the work and what the
// work holds, even when the work's owner is destroyed before it ends.
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <memory>
#include <thread>
#include <type_traits>

template <typename F>
auto runInBackground(F work, std::shared_ptr<void> keepAlive = {}) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    std::thread([promise, work = std::move(work), keepAlive = std::move(keepAlive)]() mutable {
        {
            F job = std::move(work);
            promise->addResult(job());
        }
        promise->finish();
    }).detach();
    return future;
}

// Calls `then(result)` on `owner`'s thread once `future` has its result, unless `owner`
// is gone by then: the call is owned by `owner` and goes with it. (A continuation with
// a context object must not outlive it.)
template <typename R, typename F>
void whenFinished(QObject* owner, const QFuture<R>& future, F then)
{
    auto* watcher = new QFutureWatcher<R>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        then(watcher->future().result());
    });
    watcher->setFuture(future);
}
