#include "LibsecretStore.h"

// SecretService and SecretItem belong to the part of libsecret that is still marked
// unstable; they are needed to change an item's data without touching its label.
#define SECRET_API_SUBJECT_TO_CHANGE
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QObject>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <condition_variable>
#include <deque>
#include <map>
#include <type_traits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "cl.varnel.merivane.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// The attribute table of one item. The strings it points into live as long as it does.
class Attributes {
public:
    Attributes(const QString& service, const QString& account)
        : m_service(service.toUtf8()), m_account(account.toUtf8()), m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table, const_cast<char*>("service"), m_service.data());
        g_hash_table_insert(m_table, const_cast<char*>("account"), m_account.data());
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table() const { return m_table; }

private:
    QByteArray m_service;
    QByteArray m_account;
    GHashTable* m_table;
};

SecretStoreError takeError(GError* error)
{
    SecretStoreError e;
    e.code = error ? error->code : -1;
    if (error) {
        e.detail = QString::fromUtf8(g_quark_to_string(error->domain)) + QStringLiteral(": ")
            + QString::fromUtf8(error->message);
        g_error_free(error);
    }
    return e;
}

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

ValuePtr makeValue(const QByteArray& data)
{
    // Text lets the desktop's own tools show the item; anything else is kept as bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(data);
    const char* type = decoder.hasError() ? "application/octet-stream" : "text/plain";
    return ValuePtr(secret_value_new(data.constData(), data.size(), type));
}

} // namespace

// How long what a read given up on found stays for the next read of its item: the
// answering-again handler reads at once.
constexpr std::chrono::seconds lateReadLife{30};

// One call: what it found, whether its caller stopped waiting for it, and the
// future a caller that does not block waits on.
template <typename T>
struct Call {
    std::optional<Expected<T, SecretStoreError>> result;
    bool gaveUp = false;
    QPromise<void> answered;
};

SecretStoreError noAnswerError()
{
    return SecretStoreError{SecretStoreError::noAnswer, QStringLiteral("the Secret Service did not answer")};
}

struct LibsecretStore::Worker {
    std::mutex mutex;
    std::condition_variable wake;     // the thread: a job or the end
    std::condition_variable finished; // blocking callers: their job's result, or the thread's end
    std::deque<std::function<void(bool run)>> jobs; // run false: the store went first
    bool stalled = false; // a caller gave up on a call, and the service has not answered since
    bool quit = false;
    bool exited = false;
    std::function<void()> handler;
    QObject* context = nullptr; // cleared by the store before it deletes it
    struct LateRead {
        std::optional<QByteArray> data;
        std::chrono::steady_clock::time_point at;
    };
    std::map<QString, LateRead> lateReads; // by item: what reads given up on found
    GCancellable* cancellable = g_cancellable_new(); // cancelled when the store goes

    ~Worker() { g_object_unref(cancellable); }

    // Returns once the service answers a ping, is gone from the bus, or the store goes.
    // A stopped daemon answers everything it was sent as soon as it runs again.
    void waitForAnswer()
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
        if (!bus)
            return;
        for (;;) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping",
                nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancellable, &error);
            if (reply) {
                g_variant_unref(reply);
                break;
            }
            const bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
            g_error_free(error);
            if (!silent)
                break;
        }
        g_object_unref(bus);
    }

    static void run(std::shared_ptr<Worker> w)
    {
        std::unique_lock lock(w->mutex);
        for (;;) {
            w->wake.wait(lock, [&] { return !w->jobs.empty() || w->quit; });
            if (w->quit)
                break;
            const std::function<void(bool)> next = std::move(w->jobs.front());
            w->jobs.pop_front();
            lock.unlock();
            next(true);
            lock.lock();
            if (!w->stalled)
                continue;
            if (!w->quit) {
                lock.unlock();
                w->waitForAnswer();
                lock.lock();
            }
            w->stalled = false;
            if (!w->quit && w->context && w->handler)
                QMetaObject::invokeMethod(w->context, w->handler, Qt::QueuedConnection);
        }
        // Calls the store never ran are answered, so nobody waits for them.
        auto left = std::move(w->jobs);
        w->jobs.clear();
        lock.unlock();
        for (const auto& job : left)
            job(false);
        lock.lock();
        w->exited = true;
        w->finished.notify_all();
    }

    // Queues the work unless the service is known not to answer or the store goes;
    // false then. The result lands in `call`, and its future finishes, unless its
    // caller has given up on it. Called with the lock held.
    template <typename T>
    bool queueLocked(const QString& key, std::shared_ptr<Call<T>> call,
                     std::function<Expected<T, SecretStoreError>(GCancellable*)> work)
    {
        if (stalled || quit)
            return false;
        jobs.push_back([this, call, key, work = std::move(work)](bool run) {
            Expected<T, SecretStoreError> done = run ? work(cancellable) : Expected<T, SecretStoreError>(unexpected(noAnswerError()));
            const std::lock_guard lock(mutex);
            if constexpr (std::is_same_v<T, std::optional<QByteArray>>) {
                if (call->gaveUp && done)
                    lateReads[key] = LateRead{*done, std::chrono::steady_clock::now()};
            }
            if (!call->gaveUp) {
                call->result.emplace(std::move(done));
                call->answered.finish();
            }
            finished.notify_all();
        });
        wake.notify_all();
        return true;
    }

    // Gives up on a call not answered yet: other calls are failed at once until the
    // service answers again. Called with the lock held.
    template <typename T>
    void giveUpLocked(Call<T>& call)
    {
        if (call.result)
            return;
        call.gaveUp = true;
        stalled = true;
        call.result.emplace(unexpected(noAnswerError()));
        call.answered.finish();
    }

    // What a read given up on found, once, for the next read of its item; any
    // other call on the item forgets it. Called with the lock held.
    template <typename T>
    std::optional<Expected<T, SecretStoreError>> takeLateReadLocked(const QString& key)
    {
        const auto late = lateReads.find(key);
        if (late == lateReads.end())
            return std::nullopt;
        const LateRead found = late->second;
        lateReads.erase(late);
        if constexpr (std::is_same_v<T, std::optional<QByteArray>>) {
            if (std::chrono::steady_clock::now() - found.at < lateReadLife)
                return Expected<T, SecretStoreError>(found.data);
        }
        return std::nullopt;
    }
};

LibsecretStore::LibsecretStore(std::chrono::milliseconds answerWait)
    : m_context(std::make_unique<QObject>()), m_worker(std::make_shared<Worker>()), m_answerWait(answerWait)
{
    m_worker->context = m_context.get();
    // The types the store's thread uses are registered here, before it starts: one
    // registered by that thread while the calendar store registers the bus types on
    // this one can hold both threads in GLib's type locks for good (seen at start-up).
    g_type_ensure(G_TYPE_DBUS_CONNECTION);
    g_type_ensure(G_TYPE_DBUS_PROXY);
    g_type_ensure(SECRET_TYPE_SERVICE);
    g_type_ensure(SECRET_TYPE_COLLECTION);
    g_type_ensure(SECRET_TYPE_ITEM);
    g_type_ensure(SECRET_TYPE_PROMPT);
    std::thread(&Worker::run, m_worker).detach();
}

LibsecretStore::~LibsecretStore()
{
    std::unique_lock lock(m_worker->mutex);
    m_worker->quit = true;
    m_worker->handler = nullptr;
    m_worker->context = nullptr;
    m_worker->wake.notify_all();
    lock.unlock();
    // Ends a call still waiting on the service; the thread is not waited for longer
    // than a moment (it keeps the shared state alive on its own).
    g_cancellable_cancel(m_worker->cancellable);
    lock.lock();
    m_worker->finished.wait_for(lock, std::chrono::seconds(1), [&] { return m_worker->exited; });
}

void LibsecretStore::setAnsweringAgainHandler(std::function<void()> handler)
{
    const std::lock_guard lock(m_worker->mutex);
    m_worker->handler = std::move(handler);
}

template <typename T>
Expected<T, SecretStoreError> LibsecretStore::call(const QString& key, std::function<Expected<T, SecretStoreError>(GCancellable*)> work)
{
    Worker* const w = m_worker.get();
    auto call = std::make_shared<Call<T>>();
    call->answered.start();
    std::unique_lock lock(w->mutex);
    if (auto late = w->template takeLateReadLocked<T>(key))
        return std::move(*late);
    if (!w->queueLocked<T>(key, call, std::move(work)))
        return unexpected(noAnswerError());
    if (!w->finished.wait_for(lock, m_answerWait, [&] { return call->result.has_value(); }))
        w->giveUpLocked(*call);
    return std::move(*call->result);
}

template <typename T>
QCoro::Task<Expected<T, SecretStoreError>> LibsecretStore::callLater(QString key, std::function<Expected<T, SecretStoreError>(GCancellable*)> work)
{
    const std::shared_ptr<Worker> w = m_worker;
    auto call = std::make_shared<Call<T>>();
    call->answered.start();
    {
        const std::lock_guard lock(w->mutex);
        if (auto late = w->template takeLateReadLocked<T>(key))
            co_return std::move(*late);
        if (!w->queueLocked<T>(key, call, std::move(work)))
            co_return unexpected(noAnswerError());
    }
    // The bound runs on this thread's loop, which stays free meanwhile; a store gone
    // meanwhile still answers, as the service ends its calls at once.
    QTimer::singleShot(m_answerWait, m_context.get(), [w, call] {
        const std::lock_guard lock(w->mutex);
        w->giveUpLocked(*call);
    });
    co_await qCoro(call->answered.future()).waitForFinished();
    const std::lock_guard lock(w->mutex);
    co_return std::move(*call->result);
}

const char* LibsecretStore::schemaName() { return schema()->name; }

namespace {

using ReadResult = Expected<std::optional<QByteArray>, SecretStoreError>;
using DoneResult = Expected<void, SecretStoreError>;

QString itemKey(const QString& service, const QString& account) { return service + QLatin1Char('\n') + account; }

std::function<ReadResult(GCancellable*)> readWork(const QString& service, const QString& account)
{
    return [service, account](GCancellable* cancellable) -> ReadResult {
        const Attributes attributes(service, account);
        GError* error = nullptr;
        ValuePtr value(secret_service_lookup_sync(nullptr, schema(), attributes.table(), cancellable, &error));
        if (error)
            return unexpected(takeError(error));
        if (!value)
            return std::optional<QByteArray>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<QByteArray>(QByteArray(bytes, static_cast<qsizetype>(length)));
    };
}

std::function<DoneResult(GCancellable*)> storeWork(const QString& service, const QString& account, const QByteArray& data,
                                                   const QString& label)
{
    return [service, account, data, label](GCancellable* cancellable) -> DoneResult {
        const Attributes attributes(service, account);
        const ValuePtr value = makeValue(data);
        GError* error = nullptr;

        // Update first, so an existing item keeps its label; create only when there is none.
        GList* items = secret_service_search_sync(nullptr, schema(), attributes.table(), SECRET_SEARCH_UNLOCK,
                                                  cancellable, &error);
        if (error)
            return unexpected(takeError(error));
        if (items) {
            auto* item = static_cast<SecretItem*>(items->data);
            const bool ok = secret_item_set_secret_sync(item, value.get(), cancellable, &error);
            g_list_free_full(items, g_object_unref);
            if (!ok)
                return unexpected(takeError(error));
            return {};
        }

        const QByteArray labelBytes = label.toUtf8();
        if (!secret_service_store_sync(nullptr, schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                       labelBytes.constData(), value.get(), cancellable, &error))
            return unexpected(takeError(error));
        return {};
    };
}

std::function<DoneResult(GCancellable*)> removeWork(const QString& service, const QString& account)
{
    return [service, account](GCancellable* cancellable) -> DoneResult {
        const Attributes attributes(service, account);
        GError* error = nullptr;
        // False without an error means nothing matched: not a failure.
        secret_service_clear_sync(nullptr, schema(), attributes.table(), cancellable, &error);
        if (error)
            return unexpected(takeError(error));
        return {};
    };
}

} // namespace

ReadResult LibsecretStore::read(const QString& service, const QString& account)
{
    return call<std::optional<QByteArray>>(itemKey(service, account), readWork(service, account));
}

DoneResult LibsecretStore::store(const QString& service, const QString& account, const QByteArray& data, const QString& label)
{
    return call<void>(itemKey(service, account), storeWork(service, account, data, label));
}

DoneResult LibsecretStore::remove(const QString& service, const QString& account)
{
    return call<void>(itemKey(service, account), removeWork(service, account));
}

QCoro::Task<ReadResult> LibsecretStore::readLater(QString service, QString account)
{
    return callLater<std::optional<QByteArray>>(itemKey(service, account), readWork(service, account));
}

QCoro::Task<DoneResult> LibsecretStore::storeLater(QString service, QString account, QByteArray data, QString label)
{
    return callLater<void>(itemKey(service, account), storeWork(service, account, data, label));
}

QCoro::Task<DoneResult> LibsecretStore::removeLater(QString service, QString account)
{
    return callLater<void>(itemKey(service, account), removeWork(service, account));
}
