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
#include <QStringDecoder>
#include <condition_variable>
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

struct LibsecretStore::Worker {
    std::mutex mutex;
    std::condition_variable wake;     // the thread: a job or the end
    std::condition_variable finished; // callers: their job's result, or the thread's end
    std::function<void()> job;
    bool busy = false;   // a call runs, or the service it was given up on has not answered since
    bool gaveUp = false; // the caller of the running call stopped waiting for it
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
            w->wake.wait(lock, [&] { return w->job || w->quit; });
            if (w->quit)
                break;
            const std::function<void()> next = std::move(w->job);
            w->job = nullptr;
            lock.unlock();
            next(); // frees the store itself when its caller still waits
            lock.lock();
            if (!w->gaveUp)
                continue;
            if (!w->quit) {
                lock.unlock();
                w->waitForAnswer();
                lock.lock();
            }
            w->gaveUp = false;
            w->busy = false;
            if (!w->quit && w->context && w->handler)
                QMetaObject::invokeMethod(w->context, w->handler, Qt::QueuedConnection);
        }
        w->exited = true;
        w->finished.notify_all();
    }
};

LibsecretStore::LibsecretStore(std::chrono::milliseconds answerWait)
    : m_context(std::make_unique<QObject>()), m_worker(std::make_shared<Worker>()), m_answerWait(answerWait)
{
    m_worker->context = m_context.get();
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
Expected<T, SecretStoreError> LibsecretStore::call(const QString& key,
                                                   std::function<Expected<T, SecretStoreError>(GCancellable*)> work)
{
    constexpr bool reads = std::is_same_v<T, std::optional<QByteArray>>;
    const auto noAnswer = [] {
        return unexpected(SecretStoreError{SecretStoreError::noAnswer, QStringLiteral("the Secret Service did not answer")});
    };
    auto result = std::make_shared<std::optional<Expected<T, SecretStoreError>>>();
    Worker* const w = m_worker.get();
    std::unique_lock lock(w->mutex);
    // Another thread's call that is still being waited for is let finish first.
    w->finished.wait_for(lock, m_answerWait, [&] { return !w->busy || w->gaveUp || w->quit; });
    if (w->busy || w->quit)
        return noAnswer();
    const auto late = w->lateReads.find(key);
    if (late != w->lateReads.end()) {
        const Worker::LateRead found = late->second;
        w->lateReads.erase(late); // read once, and never after a change
        if constexpr (reads) {
            if (std::chrono::steady_clock::now() - found.at < lateReadLife)
                return found.data;
        }
    }
    w->busy = true;
    w->job = [w, result, key, work = std::move(work)] {
        Expected<T, SecretStoreError> done = work(w->cancellable);
        const std::lock_guard lock(w->mutex);
        if constexpr (reads) {
            if (w->gaveUp && done)
                w->lateReads[key] = Worker::LateRead{*done, std::chrono::steady_clock::now()};
        }
        result->emplace(std::move(done));
        if (!w->gaveUp)
            w->busy = false; // the next call may start before this thread waits again
        w->finished.notify_all();
    };
    w->wake.notify_all();
    if (!w->finished.wait_for(lock, m_answerWait, [&] { return result->has_value(); })) {
        w->gaveUp = true;
        return noAnswer();
    }
    return std::move(**result);
}

const char* LibsecretStore::schemaName() { return schema()->name; }

Expected<std::optional<QByteArray>, SecretStoreError> LibsecretStore::read(const QString& service,
                                                                            const QString& account)
{
    using Result = Expected<std::optional<QByteArray>, SecretStoreError>;
    return call<std::optional<QByteArray>>(service + QLatin1Char('\n') + account, [service, account](GCancellable* cancellable) -> Result {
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
    });
}

Expected<void, SecretStoreError> LibsecretStore::store(const QString& service, const QString& account,
                                                       const QByteArray& data, const QString& label)
{
    using Result = Expected<void, SecretStoreError>;
    return call<void>(service + QLatin1Char('\n') + account, [service, account, data, label](GCancellable* cancellable) -> Result {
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
    });
}

Expected<void, SecretStoreError> LibsecretStore::remove(const QString& service, const QString& account)
{
    using Result = Expected<void, SecretStoreError>;
    return call<void>(service + QLatin1Char('\n') + account, [service, account](GCancellable* cancellable) -> Result {
        const Attributes attributes(service, account);
        GError* error = nullptr;
        // False without an error means nothing matched: not a failure.
        secret_service_clear_sync(nullptr, schema(), attributes.table(), cancellable, &error);
        if (error)
            return unexpected(takeError(error));
        return {};
    });
}
