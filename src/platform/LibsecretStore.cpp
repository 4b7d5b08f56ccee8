#include "LibsecretStore.h"

// SecretService and SecretItem belong to the part of libsecret that is still marked
// unstable; they are needed to change an item's data without touching its label.
#define SECRET_API_SUBJECT_TO_CHANGE
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QStringDecoder>
#include <memory>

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

const char* LibsecretStore::schemaName() { return schema()->name; }

Expected<std::optional<QByteArray>, SecretStoreError> LibsecretStore::read(const QString& service,
                                                                            const QString& account)
{
    const Attributes attributes(service, account);
    GError* error = nullptr;
    ValuePtr value(secret_service_lookup_sync(nullptr, schema(), attributes.table(), nullptr, &error));
    if (error)
        return unexpected(takeError(error));
    if (!value)
        return std::optional<QByteArray>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<QByteArray>(QByteArray(bytes, static_cast<qsizetype>(length)));
}

Expected<void, SecretStoreError> LibsecretStore::store(const QString& service, const QString& account,
                                                       const QByteArray& data, const QString& label)
{
    const Attributes attributes(service, account);
    const ValuePtr value = makeValue(data);
    GError* error = nullptr;

    // Update first, so an existing item keeps its label; create only when there is none.
    GList* items = secret_service_search_sync(nullptr, schema(), attributes.table(), SECRET_SEARCH_UNLOCK, nullptr,
                                              &error);
    if (error)
        return unexpected(takeError(error));
    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        const bool ok = secret_item_set_secret_sync(item, value.get(), nullptr, &error);
        g_list_free_full(items, g_object_unref);
        if (!ok)
            return unexpected(takeError(error));
        return {};
    }

    const QByteArray labelBytes = label.toUtf8();
    if (!secret_service_store_sync(nullptr, schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                   labelBytes.constData(), value.get(), nullptr, &error))
        return unexpected(takeError(error));
    return {};
}

Expected<void, SecretStoreError> LibsecretStore::remove(const QString& service, const QString& account)
{
    const Attributes attributes(service, account);
    GError* error = nullptr;
    // False without an error means nothing matched: not a failure.
    secret_service_clear_sync(nullptr, schema(), attributes.table(), nullptr, &error);
    if (error)
        return unexpected(takeError(error));
    return {};
}
