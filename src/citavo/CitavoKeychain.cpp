#include "CitavoKeychain.h"

#include "LibsecretStore.h"

QString CitavoKeychainError::description() const
{
    if (m_kind == Kind::invalidData)
        return QStringLiteral("El llavero del sistema devolvió una conexión de Citavo inválida.");
    if (m_status == SecretStoreError::noAnswer)
        return QStringLiteral("El llavero del sistema no respondió a tiempo: puede estar detenido o esperando que lo desbloquees. Merivane vuelve a leerlo cuando responda.");
    return QStringLiteral("El llavero del sistema no pudo guardar la conexión de Citavo (código ")
        + QString::number(m_status) + QStringLiteral(").");
}

QString CitavoKeychain::label() { return QStringLiteral("Merivane · Citavo"); }

CitavoKeychain::CitavoKeychain() : m_store(std::make_shared<LibsecretStore>()) {}

Expected<std::optional<CitavoCredentials>, CitavoKeychainError> CitavoKeychain::load() const
{
    const auto data = m_store->read(QLatin1String(service), QLatin1String(account));
    if (!data)
        return unexpected(CitavoKeychainError::security(data.error().code));
    if (!*data)
        return std::optional<CitavoCredentials>();
    // What was stored is used as it was stored; the reader's own error is not shown.
    auto credentials = LocalJSONCoding::decode<CitavoCredentials>(**data);
    if (!credentials)
        return unexpected(CitavoKeychainError::invalidData());
    return std::optional<CitavoCredentials>(std::move(*credentials));
}

Expected<void, CitavoKeychainError> CitavoKeychain::store(const CitavoCredentials& credentials) const
{
    const auto done = m_store->store(QLatin1String(service), QLatin1String(account),
                                     CitavoJson::encode(credentials.toJson()), label());
    if (!done)
        return unexpected(CitavoKeychainError::security(done.error().code));
    return {};
}

Expected<void, CitavoKeychainError> CitavoKeychain::remove() const
{
    const auto done = m_store->remove(QLatin1String(service), QLatin1String(account));
    if (!done)
        return unexpected(CitavoKeychainError::security(done.error().code));
    return {};
}
