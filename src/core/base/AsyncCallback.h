#pragma once
// Awaits a request that answers through a completion callback, with a time-out.
//
//   Expected<Status, AsyncCallbackError> s =
//       co_await AsyncCallback::wait<Status>(30s, [](auto complete) { ask(complete); });
//
// The completion may be called from any thread, any number of times; the first answer
// or the time-out, whichever comes first, decides the outcome and later ones are dropped.
// The awaiting coroutine is resumed exactly once, on the thread it suspended on (through
// that thread's event loop), after the lock is released. The time-out runs on the boot-time
// clock, which keeps counting while the machine sleeps. Cancelling the awaiting task does
// not end the wait early.
#include "Expected.h"

#include <QString>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

enum class AsyncCallbackError { timedOut };
QString description(AsyncCallbackError error); // "La operación no respondió a tiempo."

namespace AsyncCallbackDetail {

class TimeoutTimer;

// The part of the shared box that does not depend on the answer's type.
class BoxBase : public std::enable_shared_from_this<BoxBase> {
public:
    BoxBase();
    virtual ~BoxBase();

    // On the waiting thread: keeps the waiter and arms the time-out.
    void install(std::coroutine_handle<> waiter, std::chrono::nanoseconds timeout);

protected:
    // Decides the outcome if nobody has; `store` runs under the lock, only for the winner.
    void finish(const std::function<void()>& store);
    std::mutex m_lock;

private:
    friend class TimeoutTimer;
    void timeoutFired();

    std::coroutine_handle<> m_continuation;
    std::unique_ptr<TimeoutTimer> m_timeoutTask;
    void* m_waiterThread = nullptr; // the QThread the waiter suspended on
    bool m_completed = false;
    bool m_timedOut = false;

protected:
    bool timedOutLocked() const { return m_timedOut; }
};

template <typename T>
class Box final : public BoxBase {
public:
    void answer(T value)
    {
        finish([&] { m_value.emplace(std::move(value)); });
    }
    Expected<T, AsyncCallbackError> outcome()
    {
        std::lock_guard guard(m_lock);
        if (m_value)
            return std::move(*m_value);
        return unexpected(AsyncCallbackError::timedOut);
    }

private:
    std::optional<T> m_value;
};

} // namespace AsyncCallbackDetail

namespace AsyncCallback {

template <typename T>
class Wait {
public:
    using Start = std::function<void(std::function<void(T)>)>;
    Wait(std::chrono::nanoseconds timeout, Start start)
        : m_box(std::make_shared<AsyncCallbackDetail::Box<T>>()), m_timeout(timeout), m_start(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_box->install(waiter, m_timeout);
        // The completion holds the box for as long as the request keeps it.
        std::function<void(T)> complete = [box = m_box](T value) { box->answer(std::move(value)); };
        m_start(std::move(complete));
    }
    Expected<T, AsyncCallbackError> await_resume() { return m_box->outcome(); }

private:
    std::shared_ptr<AsyncCallbackDetail::Box<T>> m_box;
    std::chrono::nanoseconds m_timeout;
    Start m_start;
};

template <typename T>
Wait<T> wait(std::chrono::nanoseconds timeout, typename Wait<T>::Start start)
{
    return Wait<T>(timeout, std::move(start));
}

} // namespace AsyncCallback
