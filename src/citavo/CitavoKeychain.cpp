/*
 * Saves, reads and removes the Citavo credentials as JSON under one fixed service and account pair
 * in a secret store. The blocking calls and their Later forms share two helpers, credentialsFrom()
 * and doneFrom(), which translate the store's results, so both forms report the same errors.
 */
#include "CitavoKeychain.h"

#include "platform/LibsecretStore.h"

QString CitavoKeychainError::description() const
{
    // The kind is tested first because invalidData carries status 0, which is no code from the
    // store.
    if (m_kind == Kind::invalidData)
        return QStringLiteral("El llavero del sistema devolvió una conexión de Citavo inválida.");
    if (m_status == SecretStoreError::noAnswer)
        return SecretStoreError::noAnswerDescription();
    return QStringLiteral("El llavero del sistema no pudo guardar la conexión de Citavo (código ")
        + QString::number(m_status) + QStringLiteral(").");
}

QString CitavoKeychain::label() { return QStringLiteral("Merivane · Citavo"); }

CitavoKeychain::CitavoKeychain() : m_store(std::make_shared<LibsecretStore>()) {}

namespace {
using Loaded = Expected<std::optional<CitavoCredentials>, CitavoKeychainError>;

// The result has two layers: the outer one says whether the store answered, the inner one whether
// it held an item.
Loaded credentialsFrom(const Expected<std::optional<QByteArray>, SecretStoreError>& data)
{
    // The store's code is kept as the status, which description() later compares with noAnswer.
    if (!data)
        return unexpected(CitavoKeychainError::security(data.error().code));
    // Nothing stored is a success without a value. It must be handled before decoding, which
    // dereferences the item.
    if (!*data)
        return std::optional<CitavoCredentials>();
    // What was stored is used as it was stored; the reader's own error is not shown.
    auto credentials = LocalJSONCoding::decode<CitavoCredentials>(**data);
    if (!credentials)
        return unexpected(CitavoKeychainError::invalidData());
    return std::optional<CitavoCredentials>(std::move(*credentials));
}

Expected<void, CitavoKeychainError> doneFrom(const Expected<void, SecretStoreError>& done)
{
    if (!done)
        return unexpected(CitavoKeychainError::security(done.error().code));
    return {};
}
} // namespace

Loaded CitavoKeychain::load() const
{
    return credentialsFrom(m_store->read(QLatin1String(service), QLatin1String(account)));
}

// The JSON written here is what credentialsFrom() decodes later, so a change to the written form
// must remain readable there.
Expected<void, CitavoKeychainError> CitavoKeychain::store(const CitavoCredentials& credentials) const
{
    return doneFrom(m_store->store(QLatin1String(service), QLatin1String(account),
                                   CitavoJson::encode(credentials.toJson()), label()));
}

Expected<void, CitavoKeychainError> CitavoKeychain::remove() const
{
    return doneFrom(m_store->remove(QLatin1String(service), QLatin1String(account)));
}

// The store is held by each call: the keychain may go while the keyring answers.
QCoro::Task<Loaded> CitavoKeychain::loadLater() const
{
    const std::shared_ptr<SecretStore> store = m_store;
    // After the wait only the local store pointer and free helpers are used, not the keychain's
    // members. The service and account strings are static, so their views stay valid throughout.
    co_return credentialsFrom(co_await store->readLater(QLatin1String(service), QLatin1String(account)));
}

QCoro::Task<Expected<void, CitavoKeychainError>> CitavoKeychain::storeLater(CitavoCredentials credentials) const
{
    // The credentials are a by-value copy and are encoded before the wait begins, so the caller
    // may drop its own at once.
    const std::shared_ptr<SecretStore> store = m_store;
    co_return doneFrom(co_await store->storeLater(QLatin1String(service), QLatin1String(account),
                                                  CitavoJson::encode(credentials.toJson()), label()));
}

QCoro::Task<Expected<void, CitavoKeychainError>> CitavoKeychain::removeLater() const
{
    const std::shared_ptr<SecretStore> store = m_store;
    co_return doneFrom(co_await store->removeLater(QLatin1String(service), QLatin1String(account)));
}
