#include "AsyncCallback.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <sys/timerfd.h>
#include <unistd.h>

QString description(AsyncCallbackError)
{
    return QStringLiteral("La operación no respondió a tiempo.");
}

namespace AsyncCallbackDetail {

// A one-shot timer on CLOCK_BOOTTIME (QTimer's monotonic clock stops while the machine
// sleeps), watched by the waiting thread's event loop.
class TimeoutTimer {
public:
    TimeoutTimer(std::weak_ptr<BoxBase> box, std::chrono::nanoseconds timeout)
    {
        m_fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0)
            m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0)
            qFatal("AsyncCallback: no timer available");
        const auto ns = std::max<std::chrono::nanoseconds::rep>(1, timeout.count()); // 0 would disarm
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(ns / 1000000000);
        spec.it_value.tv_nsec = long(ns % 1000000000);
        timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this, box] {
            uint64_t expirations = 0;
            if (::read(m_fd, &expirations, sizeof expirations) <= 0)
                return;
            m_notifier->setEnabled(false);
            if (auto b = box.lock())
                b->timeoutFired();
        });
    }
    ~TimeoutTimer()
    {
        // Normally destroyed on the waiting thread; otherwise let that thread delete the notifier.
        if (m_notifier->thread() == QThread::currentThread())
            delete m_notifier;
        else
            m_notifier->deleteLater();
        ::close(m_fd);
    }
    // Safe from any thread: the kernel timer stops; the notifier goes with the object.
    void disarm()
    {
        itimerspec off{};
        timerfd_settime(m_fd, 0, &off, nullptr);
    }

private:
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

BoxBase::BoxBase() = default;
BoxBase::~BoxBase() = default;

void BoxBase::install(std::coroutine_handle<> waiter, std::chrono::nanoseconds timeout)
{
    auto timer = std::make_unique<TimeoutTimer>(weak_from_this(), timeout);
    std::lock_guard guard(m_lock);
    m_continuation = waiter;
    m_waiterThread = QThread::currentThread();
    if (!m_completed)
        m_timeoutTask = std::move(timer);
}

void BoxBase::timeoutFired()
{
    finish([this] { m_timedOut = true; });
}

void BoxBase::finish(const std::function<void()>& store)
{
    std::coroutine_handle<> waiter;
    std::shared_ptr<TimeoutTimer> timer;
    QThread* thread = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_completed)
            return;
        m_completed = true;
        store();
        if (m_timeoutTask) {
            m_timeoutTask->disarm();
            timer = std::move(m_timeoutTask);
        }
        waiter = std::exchange(m_continuation, {});
        thread = static_cast<QThread*>(m_waiterThread);
    }
    if (!waiter)
        return;
    // Resume on the waiting thread, never inside the caller's callback or under the lock.
    auto resume = [waiter, timer, keep = shared_from_this()]() mutable {
        timer.reset();
        waiter.resume();
    };
    QAbstractEventDispatcher* dispatcher = thread ? QAbstractEventDispatcher::instance(thread) : nullptr;
    if (dispatcher)
        QMetaObject::invokeMethod(dispatcher, std::move(resume), Qt::QueuedConnection);
    else
        resume();
}

} // namespace AsyncCallbackDetail
