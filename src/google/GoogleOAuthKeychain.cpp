/*
 * Keeps two things apart: the OAuth client credentials in a JSON file in the data folder, and the
 * tokens as one JSON item in the SecretStore. Nothing is cached here, so each load asks its source
 * again. The blocking and the *Later token methods differ only in how they call the store;
 * tokensFrom, tokenData and doneFrom do the conversion and error mapping for both. For loads, an
 * empty optional means that nothing is stored, while an error means that it could not be read or
 * decoded.
 */
#include "GoogleOAuthKeychain.h"

#include "store/FileIO.h"
#include "store/LocalLibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// service and tokenAccount together name the item in every read, store and removal; changing
// either would leave tokens stored earlier out of reach.
const QString GoogleOAuthKeychain::service = QStringLiteral("cl.varnel.tessaro.google-oauth");
const QString GoogleOAuthKeychain::tokenAccount = QStringLiteral("calendar-tokens");
const QString GoogleOAuthKeychain::tokenLabel = QStringLiteral("Merivane Google Calendar");
const QString GoogleOAuthKeychain::clientFileName = QStringLiteral("google-oauth-client.json");

namespace {
// Google gives every OAuth client identifier this domain.
const QString clientIDSuffix = QStringLiteral(".apps.googleusercontent.com");

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Unparsable JSON and a missing or mistyped key both come back as nothing; the callers report them
// alike as unexpectedData.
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
        // The store's "no answer" code has its own explanation; other codes are shown as numbers.
        if (code == SecretStoreError::noAnswer)
            return SecretStoreError::noAnswerDescription();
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
    // Only an absent argument selects the default folder. If the folder comes out empty,
    // m_configurationPath stays empty, which later makes loading answer "not configured" and
    // storing fail.
    const QString dir = configurationDirectory ? *configurationDirectory : defaultDirectory();
    if (!dir.isEmpty())
        m_configurationPath = QDir(dir).filePath(clientFileName);
}

QString GoogleOAuthKeychain::defaultDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty location is passed on as it is: QDir of an empty path is the current directory, and
    // the file would then be looked for below it.
    return data.isEmpty() ? QString() : QDir(data).filePath(LocalLibraryStore::libraryFolderName);
}

Expected<std::optional<GoogleOAuthClientCredentials>, GoogleOAuthKeychainError>
GoogleOAuthKeychain::loadClientCredentials() const
{
    // Without a data folder there is nowhere the file could be: not configured.
    if (m_configurationPath.isEmpty())
        return std::optional<GoogleOAuthClientCredentials>();
    // Read like every library file: a regular file only, never through a link.
    const QFileInfo file(m_configurationPath);
    auto data = FileIO::readIfPresent(file.absolutePath(), file.fileName());
    if (!data) {
        // A link, a special file or an oversized file gets its own clear reason.
        if (data.error().kind() == StoreError::Kind::refusedFile)
            return unexpected(GoogleOAuthKeychainError::fileSystem(data.error().description()));
        return unexpected(GoogleOAuthKeychainError::unexpectedData());
    }
    if (!data->has_value())
        return std::optional<GoogleOAuthClientCredentials>();
    auto credentials = decodeObject<GoogleOAuthClientCredentials>(**data);
    if (!credentials)
        return unexpected(GoogleOAuthKeychainError::unexpectedData());
    return std::optional<GoogleOAuthClientCredentials>(std::move(*credentials));
}

Expected<void, GoogleOAuthKeychainError>
GoogleOAuthKeychain::storeClientCredentials(const GoogleOAuthClientCredentials& credentials) const
{
    GoogleOAuthClientCredentials trimmed = credentials;
    // Trimming comes before the suffix check, so an identifier pasted with a trailing newline is
    // accepted and saved without it. The checks run before the disk is touched, so a refusal
    // leaves an existing file as it was.
    trimmed.clientID = credentials.clientID.trimmed();
    if (!trimmed.clientID.endsWith(clientIDSuffix, Qt::CaseSensitive))
        return unexpected(GoogleOAuthKeychainError::invalidCredentials());
    if (m_configurationPath.isEmpty())
        return unexpected(GoogleOAuthKeychainError::fileSystem(
            QStringLiteral("No hay una carpeta de datos del usuario donde guardar el archivo.")));

    // Missing folders are created owner-only, and the file is written owner-only
    // (0600) before it takes its name; a link in its place is replaced, never followed.
    const QFileInfo file(m_configurationPath);
    if (auto made = FileIO::makeDirectory(file.absolutePath()); !made)
        return unexpected(GoogleOAuthKeychainError::fileSystem(made.error().description()));
    if (auto written = FileIO::writeAtomically(file.absolutePath(), file.fileName(), compact(trimmed.toJson())); !written)
        return unexpected(GoogleOAuthKeychainError::fileSystem(written.error().description()));
    return {};
}

namespace {
using LoadedTokens = Expected<std::optional<GoogleOAuthTokens>, GoogleOAuthKeychainError>;

// Keeps three outcomes apart: the store failed (security with its code), no item exists (an empty
// optional), or an item exists but does not decode (unexpectedData).
LoadedTokens tokensFrom(const Expected<std::optional<QByteArray>, SecretStoreError>& data)
{
    if (!data)
        return unexpected(GoogleOAuthKeychainError::security(data.error().code));
    if (!data->has_value())
        return std::optional<GoogleOAuthTokens>();
    auto tokens = decodeObject<GoogleOAuthTokens>(**data);
    if (!tokens)
        return unexpected(GoogleOAuthKeychainError::unexpectedData());
    return std::optional<GoogleOAuthTokens>(std::move(*tokens));
}

// A JsonError thrown while encoding is caught here, so the callers get it as a returned error. It
// travels in the fileSystem kind, whose description() returns the detail text unchanged.
Expected<QByteArray, GoogleOAuthKeychainError> tokenData(const GoogleOAuthTokens& tokens)
{
    try {
        return compact(tokens.toJson());
    } catch (const JsonError& e) {
        return unexpected(GoogleOAuthKeychainError::fileSystem(e.description()));
    }
}

// Only the store's code is carried over; description() rebuilds the text from it, including the
// special case for noAnswer.
Expected<void, GoogleOAuthKeychainError> doneFrom(const Expected<void, SecretStoreError>& done)
{
    if (!done)
        return unexpected(GoogleOAuthKeychainError::security(done.error().code));
    return {};
}
} // namespace

LoadedTokens GoogleOAuthKeychain::loadTokens() const
{
    return tokensFrom(m_store->read(service, tokenAccount));
}

Expected<void, GoogleOAuthKeychainError> GoogleOAuthKeychain::storeTokens(const GoogleOAuthTokens& tokens) const
{
    // Encoding comes first: if it fails, the store has not been called and the item already there
    // stays.
    const auto data = tokenData(tokens);
    if (!data)
        return unexpected(data.error());
    return doneFrom(m_store->store(service, tokenAccount, *data, tokenLabel));
}

Expected<void, GoogleOAuthKeychainError> GoogleOAuthKeychain::deleteTokens() const
{
    return doneFrom(m_store->remove(service, tokenAccount));
}

QCoro::Task<LoadedTokens> GoogleOAuthKeychain::loadTokensLater() const
{
    const std::shared_ptr<SecretStore> store = m_store; // the keychain may be a copy that goes meanwhile
    // service and tokenAccount are static, so after the copy of m_store nothing here reads the
    // object again.
    co_return tokensFrom(co_await store->readLater(service, tokenAccount));
}

// tokens is taken by value, so the coroutine does not depend on the caller's object; the encoded
// data is likewise a local of the coroutine and lives until storeLater answers. An encoding
// failure ends it before the store is asked.
QCoro::Task<Expected<void, GoogleOAuthKeychainError>> GoogleOAuthKeychain::storeTokensLater(GoogleOAuthTokens tokens) const
{
    const std::shared_ptr<SecretStore> store = m_store;
    const auto data = tokenData(tokens);
    if (!data)
        co_return unexpected(data.error());
    co_return doneFrom(co_await store->storeLater(service, tokenAccount, *data, tokenLabel));
}

QCoro::Task<Expected<void, GoogleOAuthKeychainError>> GoogleOAuthKeychain::deleteTokensLater() const
{
    const std::shared_ptr<SecretStore> store = m_store;
    co_return doneFrom(co_await store->removeLater(service, tokenAccount));
}

// Removes the tokens first and stops if that fails, leaving the client file in place. If the file
// then cannot be removed, the tokens are already gone, so an error here does not mean that nothing
// changed. An absent file, or no configuration path, counts as done.
Expected<void, GoogleOAuthKeychainError> GoogleOAuthKeychain::deleteAll() const
{
    auto removed = deleteTokens();
    if (!removed)
        return removed;
    // A link in the file's place is removed itself, never what it points to.
    if (!m_configurationPath.isEmpty() && FileIO::exists(m_configurationPath)) {
        QFile file(m_configurationPath);
        if (!file.remove())
            return unexpected(GoogleOAuthKeychainError::fileSystem(file.errorString()));
    }
    return {};
}
