#include "GoogleOAuthKeychain.h"

#include "LocalLibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

const QString GoogleOAuthKeychain::service = QStringLiteral("cl.varnel.tessaro.google-oauth");
const QString GoogleOAuthKeychain::tokenAccount = QStringLiteral("calendar-tokens");
const QString GoogleOAuthKeychain::tokenLabel = QStringLiteral("Merivane Google Calendar");
const QString GoogleOAuthKeychain::clientFileName = QStringLiteral("google-oauth-client.json");

namespace {
// Google gives every OAuth client identifier this domain.
const QString clientIDSuffix = QStringLiteral(".apps.googleusercontent.com");

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

template <typename T>
std::optional<T> decodeObject(const QByteArray& data)
{
    auto parsed = LocalJSONCoding::parseDocument(data);
    if (!parsed)
        return std::nullopt;
    try {
        return T::fromJson(JsonReader::fromValue(*parsed, QString()));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}
} // namespace

QString GoogleOAuthKeychainError::description() const
{
    switch (kind) {
    case Kind::security:
        return QStringLiteral("El llavero del sistema no pudo completar la operación (código %1).").arg(code);
    case Kind::invalidCredentials:
        return QStringLiteral("Las credenciales OAuth de Google están incompletas.");
    case Kind::unexpectedData:
        return QStringLiteral("El llavero del sistema devolvió datos OAuth inválidos.");
    case Kind::fileSystem:
        return detail;
    }
    return {};
}

QJsonObject GoogleOAuthClientCredentials::toJson() const
{
    return JsonWriter().set("clientID", clientID).set("clientSecret", clientSecret);
}

GoogleOAuthClientCredentials GoogleOAuthClientCredentials::fromJson(const JsonReader& r)
{
    return {r.required<QString>("clientID"), r.optional<QString>("clientSecret")};
}

QJsonObject GoogleOAuthTokens::toJson() const
{
    return JsonWriter()
        .set("accessToken", accessToken)
        .set("refreshToken", refreshToken)
        .set("expiresAt", expiresAt.seconds)
        .set("scope", scope)
        .set("tokenType", tokenType);
}

GoogleOAuthTokens GoogleOAuthTokens::fromJson(const JsonReader& r)
{
    GoogleOAuthTokens t;
    t.accessToken = r.required<QString>("accessToken");
    t.refreshToken = r.optional<QString>("refreshToken");
    // Any reader or writer of the item uses the number form; a date text is not accepted.
    t.expiresAt = Timestamp{r.required<double>("expiresAt")};
    t.scope = r.optional<QString>("scope");
    t.tokenType = r.required<QString>("tokenType");
    return t;
}

GoogleOAuthKeychain::GoogleOAuthKeychain(std::shared_ptr<SecretStore> store,
                                         std::optional<QString> configurationDirectory)
    : m_store(std::move(store))
{
    const QString dir = configurationDirectory ? *configurationDirectory : defaultDirectory();
    if (!dir.isEmpty())
        m_configurationPath = QDir(dir).filePath(clientFileName);
}

QString GoogleOAuthKeychain::defaultDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(LocalLibraryStore::libraryFolderName);
}

Expected<std::optional<GoogleOAuthClientCredentials>, GoogleOAuthKeychainError>
GoogleOAuthKeychain::loadClientCredentials() const
{
    // Without a data folder there is nowhere the file could be: not configured.
    if (m_configurationPath.isEmpty() || !QFileInfo::exists(m_configurationPath))
        return std::optional<GoogleOAuthClientCredentials>();
    QFile file(m_configurationPath);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(GoogleOAuthKeychainError::unexpectedData());
    auto credentials = decodeObject<GoogleOAuthClientCredentials>(file.readAll());
    if (!credentials)
        return unexpected(GoogleOAuthKeychainError::unexpectedData());
    return std::optional<GoogleOAuthClientCredentials>(std::move(*credentials));
}

Expected<void, GoogleOAuthKeychainError>
GoogleOAuthKeychain::storeClientCredentials(const GoogleOAuthClientCredentials& credentials) const
{
    GoogleOAuthClientCredentials trimmed = credentials;
    trimmed.clientID = credentials.clientID.trimmed();
    if (!trimmed.clientID.endsWith(clientIDSuffix, Qt::CaseSensitive))
        return unexpected(GoogleOAuthKeychainError::invalidCredentials());
    if (m_configurationPath.isEmpty())
        return unexpected(GoogleOAuthKeychainError::fileSystem(
            QStringLiteral("No hay una carpeta de datos del usuario donde guardar el archivo.")));

    // Create the missing folders one by one so that only those get owner-only access.
    const QString folder = QFileInfo(m_configurationPath).absolutePath();
    QStringList missing;
    for (QString f = folder; !QFileInfo::exists(f); f = QFileInfo(f).absolutePath()) {
        missing.prepend(f);
        if (QFileInfo(f).absolutePath() == f)
            break;
    }
    for (const QString& f : missing) {
        if (!QDir().mkdir(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return unexpected(GoogleOAuthKeychainError::fileSystem(
                QStringLiteral("No se pudo crear la carpeta ") + f));
    }

    QSaveFile file(m_configurationPath);
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(GoogleOAuthKeychainError::fileSystem(file.errorString()));
    // Owner-only before the file takes its name, so it is never readable by others.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return unexpected(GoogleOAuthKeychainError::fileSystem(QStringLiteral("No se pudieron ajustar los permisos de ")
                                                               + m_configurationPath));
    }
    const QByteArray data = compact(trimmed.toJson());
    if (file.write(data) != data.size() || !file.commit())
        return unexpected(GoogleOAuthKeychainError::fileSystem(file.errorString()));
    if (!QFile::setPermissions(m_configurationPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return unexpected(GoogleOAuthKeychainError::fileSystem(QStringLiteral("No se pudieron ajustar los permisos de ")
                                                               + m_configurationPath));
    return {};
}

Expected<std::optional<GoogleOAuthTokens>, GoogleOAuthKeychainError> GoogleOAuthKeychain::loadTokens() const
{
    auto data = m_store->read(service, tokenAccount);
    if (!data)
        return unexpected(GoogleOAuthKeychainError::security(data.error().code));
    if (!data->has_value())
        return std::optional<GoogleOAuthTokens>();
    auto tokens = decodeObject<GoogleOAuthTokens>(**data);
    if (!tokens)
        return unexpected(GoogleOAuthKeychainError::unexpectedData());
    return std::optional<GoogleOAuthTokens>(std::move(*tokens));
}

Expected<void, GoogleOAuthKeychainError> GoogleOAuthKeychain::storeTokens(const GoogleOAuthTokens& tokens) const
{
    QByteArray data;
    try {
        data = compact(tokens.toJson());
    } catch (const JsonError& e) {
        return unexpected(GoogleOAuthKeychainError::fileSystem(e.description()));
    }
    auto stored = m_store->store(service, tokenAccount, data, tokenLabel);
    if (!stored)
        return unexpected(GoogleOAuthKeychainError::security(stored.error().code));
    return {};
}

Expected<void, GoogleOAuthKeychainError> GoogleOAuthKeychain::deleteTokens() const
{
    auto removed = m_store->remove(service, tokenAccount);
    if (!removed)
        return unexpected(GoogleOAuthKeychainError::security(removed.error().code));
    return {};
}

Expected<void, GoogleOAuthKeychainError> GoogleOAuthKeychain::deleteAll() const
{
    auto removed = deleteTokens();
    if (!removed)
        return removed;
    if (!m_configurationPath.isEmpty() && QFileInfo::exists(m_configurationPath)) {
        QFile file(m_configurationPath);
        if (!file.remove())
            return unexpected(GoogleOAuthKeychainError::fileSystem(file.errorString()));
    }
    return {};
}
